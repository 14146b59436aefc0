#pragma once
// Shared fixtures of the settings tests: a fresh object registry with the
// engine's and the application layer's classes, the stored bytes of a build
// configuration written field by field (the tools' StoredBuildConfiguration,
// which the sample data shares), and settings files from the tools' writer
// served through an in-memory file system and the object-file manager.
//
// Managers of the first group whose class is not linked into the test stand
// in as base-only managers under the expected name and id; a real class
// registered under the id takes the slot instead.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "app/AppClasses.h"
#include "app/input/InputAxisManager.h"
#include "app/settings/BuildConfiguration.h"
#include "core/text/VersionNumber.h"
#include "files/AsyncFileRequest.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objectfiles/StoredBuildConfiguration.h"
#include "objects/entities/EngineClasses.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/files/SettingsManagers.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "objects/serialize/StringListTransfers.h"
#include "support/FakeFileSystem.h"

namespace engine::test {

using tools::Bytes16;
using tools::StoredBuildConfiguration;

inline Bytes16 bytes16(uint8_t first, uint8_t step = 1) {
    Bytes16 bytes{};
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<uint8_t>(first + i * step);
    return bytes;
}

inline Identifier16 toIdentifier(const Bytes16& bytes) {
    Identifier16 id;
    for (int i = 0; i < 16; ++i)
        id.bytes[i] = bytes[i];
    return id;
}

// A fresh object registry with the engine's and the application layer's classes.
class AppClassesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        addAppClassRegistrations();
        addLibraryClasses();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
    }

    void TearDown() override {
        for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot)
            setGlobalManager(slot, nullptr);
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live)
            destroyObjectIgnoringFiles(object);
        shutdownObjectRegistry();
    }

    // Libraries above the application layer add their classes here.
    virtual void addLibraryClasses() {}

    template <typename T>
    static T* make(const ClassDescriptor& descriptor) {
        return static_cast<T*>(createObjectOfClass(&descriptor, 0, kMemDefault, kCreateRegisterLocked));
    }
};

template <ClassId Id>
class StandInManager : public GlobalManagerBase {
public:
    using GlobalManagerBase::GlobalManagerBase;
    static inline ClassDescriptor descriptor;
    const ClassDescriptor* classDescriptor() const override { return &descriptor; }
};

template <ClassId Id>
void registerStandIn(const char* name) {
    if (findClassById(Id) != nullptr) return;
    registerClassRecord(makeClassRegistration(&StandInManager<Id>::descriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<StandInManager<Id>>, name, Id,
                                              sizeof(StandInManager<Id>), false));
}

// Runs after every real class registered.
inline void registerFirstGroupStandIns() {
    registerStandIn<kClassIdApplicationSettings>(kClassNameApplicationSettings);
    registerStandIn<kClassIdDefaultShaderTable>(kClassNameDefaultShaderTable);
    registerStandIn<kClassIdQualityLevelManager>(kClassNameQualityLevelManager);
    registerStandIn<kClassIdSceneLoadMethodTable>(kClassNameSceneLoadMethodTable);
}

// The first group's slots in load order.
constexpr int32_t kFirstGroupSlots[] = {0, 1, 10, 6, 11, 19};

// The fixture above plus an in-memory file system, the file-request thread and
// the object-file manager; settings files hold each manager at local id slot + 1.
class SettingsFileFixture : public AppClassesFixture {
protected:
    void SetUp() override {
        AppClassesFixture::SetUp();
        ASSERT_TRUE(startFileRequestThread());
        manager = createObjectFileManager();
        ASSERT_NE(manager, nullptr);
    }

    void TearDown() override {
        destroyObjectFileManager();
        AppClassesFixture::TearDown();
    }

    void addLibraryClasses() override {
        addAboveAppClasses();
        static bool added = false;
        if (!added) addClassRegistrationFunction(&registerFirstGroupStandIns);
        added = true;
    }
    virtual void addAboveAppClasses() {}

    // The manager of each slot's expected class, written by the runtime itself.
    static void addManager(tools::ObjectFileWriter& writer, int32_t slot) {
        const ClassDescriptor* expected = getGlobalManagerExpectedClass(slot);
        ASSERT_NE(expected, nullptr) << slot;
        addObjectOfClass(writer, slot + 1, *expected);
    }

    static void addObjectOfClass(tools::ObjectFileWriter& writer, int64_t localId, const ClassDescriptor& type) {
        ReflectedObject* object = createObjectOfClass(&type, 0, kMemDefault, kCreateRegisterLocked);
        writer.addObject(localId, writer.addType(type.classId), tools::writeObjectBytes(object));
        destroyObjectIgnoringFiles(object);
    }

    void addFile(const std::string& path, tools::ObjectFileWriter& writer) {
        writer.sortObjectsByPathId();
        const tools::Bytes bytes = writer.build();
        files.addFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    FakeFileSystem files;
    ObjectFileRegistry* manager = nullptr;
};

}  // namespace engine::test
