#pragma once
// Shared fixtures of the object-file tests: test classes, a fake script
// runtime, fixture files built with the tools' writer, and a fixture that sets
// up the object registry, an in-memory file system, the file-request thread
// and the object-file manager.
//
// Test classes:
//   FileNode (360, ContentObject): value, weight, a followed reference, a flag byte.
//   FileNodeChild (361, FileNode).
//   TestScriptComponent (114 "ScriptComponent"): its script reference field.
//   TestScriptAsset (115 "ScriptAsset").
//   TestSceneManagementAsset (150 "SceneManagementAsset"): a list of references.
//   Managers under the settings' expected names, each with one value.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/AsyncFileRequest.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/entities/ContentObject.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/ManagerBase.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/files/ObjectFileReader.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "support/FakeFileSystem.h"
#include "support/ReportCapture.h"
#include "support/TestTransfers.h"

namespace engine::test {

constexpr ClassId kFileNodeId = 360;
constexpr ClassId kFileNodeChildId = 361;

// What the test objects' hooks did: "afterRead 4", "finishSetup 3 id=4", ...
inline std::vector<std::string>& fileEvents() {
    static std::vector<std::string> events;
    return events;
}
inline std::mutex& fileEventsMutex() {
    static std::mutex mutex;
    return mutex;
}
inline void logFileEvent(const std::string& event) {
    std::lock_guard<std::mutex> lock(fileEventsMutex());
    fileEvents().push_back(event);
}


inline ClassDescriptor gFileNodeDescriptor;
inline ClassDescriptor gFileNodeChildDescriptor;
inline ClassDescriptor gTestScriptComponentDescriptor;
inline ClassDescriptor gTestScriptAssetDescriptor;
inline ClassDescriptor gTestSceneManagementDescriptor;

// Records its hooks; the persistent bit and the companions it was read with.
class RecordingObject : public ContentObject {
public:
    using ContentObject::ContentObject;
    void afterRead() override { logFileEvent("afterRead " + std::to_string(getInstanceId())); }
    void finishSetup(int32_t mode) override {
        logFileEvent("finishSetup " + std::to_string(mode) + " id=" + std::to_string(getInstanceId()));
    }
    void transferRead(ArchiveReader& transfer) override {
        readFlags = transfer.flags;
        sawCompanion = transfer.stream.companionBlobs[0] != nullptr;
    }
    void transferReadSwapped(ArchiveReader& transfer) override {
        readFlags = transfer.flags;
        sawCompanion = transfer.stream.companionBlobs[0] != nullptr;
        readSwapped = true;
    }
    uint32_t readFlags = 0;
    bool sawCompanion = false;
    bool readSwapped = false;
};

class FileNode : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    const ClassDescriptor* classDescriptor() const override { return &gFileNodeDescriptor; }

    int32_t value = 0;
    float weight = 0;
    ObjectReference next;
    uint8_t flag = 0;

    // A test that needs each transfer to take a while sets this (microseconds).
    static inline std::atomic<int> transferDelayMicros{0};

    template <typename Kind>
    void transferFields(Kind& kind) {
        if (const int delay = transferDelayMicros.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        }
        kind.field("value", value);
        kind.field("weight", weight);
        kind.field("next", next, kMetaFollowReference);
        kind.field("flag", flag);
        kind.align();
    }
    // The widths of its stored values, in order, for big-endian fixtures.
    static std::vector<uint8_t> swapPlan() { return {4, 4, 4, 8, 1, 1, 1, 1}; }

    ENGINE_TEST_TRANSFERS(RecordingObject)
};

class FileNodeChild : public FileNode {
public:
    using FileNode::FileNode;
    const ClassDescriptor* classDescriptor() const override { return &gFileNodeChildDescriptor; }
};

class TestScriptComponent : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    const ClassDescriptor* classDescriptor() const override { return &gTestScriptComponentDescriptor; }
    ObjectReference scriptAsset;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(kScriptFieldName, scriptAsset);
    }
    ENGINE_TEST_TRANSFERS(RecordingObject)
};

class TestScriptAsset : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    const ClassDescriptor* classDescriptor() const override { return &gTestScriptAssetDescriptor; }
    int32_t value = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("value", value);
    }
    ENGINE_TEST_TRANSFERS(RecordingObject)
};

class TestSceneManagementAsset : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    const ClassDescriptor* classDescriptor() const override { return &gTestSceneManagementDescriptor; }
    DynamicArray<ObjectReference> objects{kMemDefault};
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("objects", objects);
    }
    ENGINE_TEST_TRANSFERS(RecordingObject)
};

// A manager registered under one of the settings' expected class names.
template <ClassId Id>
class TestManager : public GlobalManagerBase {
public:
    using GlobalManagerBase::GlobalManagerBase;
    static inline ClassDescriptor descriptor;
    const ClassDescriptor* classDescriptor() const override { return &descriptor; }
    void finishSetup(int32_t mode) override {
        logFileEvent("finishSetup " + std::to_string(mode) + " id=" + std::to_string(getInstanceId()));
    }
    int32_t value = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("value", value);
    }
    ENGINE_TEST_TRANSFERS(GlobalManagerBase)
};


template <ClassId Id>
void registerTestManager(const char* name) {
    registerClassRecord(makeClassRegistration(&TestManager<Id>::descriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<TestManager<Id>>, name, Id,
                                              sizeof(TestManager<Id>), false));
}

// Other fixtures of this executable register classes under the same ids; each
// registers its own only while its tests run.
inline bool& fileTestClassesWanted() {
    static bool wanted = false;
    return wanted;
}

inline void registerFileTestClasses() {
    if (!fileTestClassesWanted()) return;
    registerClassRecord(makeClassRegistration(&gFileNodeDescriptor, ContentObject::staticDescriptor(),
                                              &createObjectFactory<FileNode>, "FileNode", kFileNodeId,
                                              sizeof(FileNode), false));
    registerClassRecord(makeClassRegistration(&gFileNodeChildDescriptor, &gFileNodeDescriptor,
                                              &createObjectFactory<FileNodeChild>, "FileNodeChild", kFileNodeChildId,
                                              sizeof(FileNodeChild), false));
    registerClassRecord(makeClassRegistration(&gTestScriptComponentDescriptor, ContentObject::staticDescriptor(),
                                              &createObjectFactory<TestScriptComponent>, kClassNameScriptComponent,
                                              kClassIdScriptComponent, sizeof(TestScriptComponent), false));
    registerClassRecord(makeClassRegistration(&gTestScriptAssetDescriptor, ContentObject::staticDescriptor(),
                                              &createObjectFactory<TestScriptAsset>, kClassNameScriptAsset,
                                              kClassIdScriptAsset, sizeof(TestScriptAsset), false));
    registerClassRecord(makeClassRegistration(&gTestSceneManagementDescriptor, ContentObject::staticDescriptor(),
                                              &createObjectFactory<TestSceneManagementAsset>,
                                              kClassNameSceneManagementAsset, kClassIdSceneManagementAsset,
                                              sizeof(TestSceneManagementAsset), false));
    registerTestManager<kClassIdApplicationSettings>(kClassNameApplicationSettings);
    registerTestManager<kClassIdInputAxisManager>(kClassNameInputAxisManager);
    registerTestManager<kClassIdBuildConfiguration>(kClassNameBuildConfiguration);
    registerTestManager<kClassIdDefaultShaderTable>(kClassNameDefaultShaderTable);
    registerTestManager<kClassIdQualityLevelManager>(kClassNameQualityLevelManager);
    registerTestManager<kClassIdSceneLoadMethodTable>(kClassNameSceneLoadMethodTable);
    registerTestManager<kClassIdTimeKeeper>(kClassNameTimeKeeper);
}

// Stands in for the script runtime: buckets and order keys by table, and a
// record of every script component bound at load.
class FakeScriptRuntime : public ScriptRuntimeServices {
public:
    int32_t newScriptHandle(ScriptObject*) override { return -1; }
    void freeScriptHandle(int32_t) override {}
    void detachScriptObject(ScriptObject*, int32_t) override {}
    int32_t integrationBucketForClass(int32_t classIndex) override {
        auto found = buckets.find(classIndex);
        return found != buckets.end() ? found->second : 14;
    }
    int32_t integrationOrderKey(InstanceId id, const ClassDescriptor*) override {
        auto found = orderKeys.find(id);
        return found != orderKeys.end() ? found->second : 0;
    }
    void bindLoadedScriptComponent(ReflectedObject* component, InstanceId scriptAssetId,
                                   ReflectedObject* scriptAsset) override {
        static_cast<TestScriptComponent*>(component)->scriptAsset.instanceId = scriptAssetId;
        bound.push_back({component, scriptAssetId, scriptAsset});
    }
    struct Binding {
        ReflectedObject* component;
        InstanceId assetId;
        ReflectedObject* asset;
    };
    std::map<int32_t, int32_t> buckets;
    std::map<InstanceId, int32_t> orderKeys;
    std::vector<Binding> bound;
};

// The bytes of one FileNode as the runtime writes them, in the asked byte order.
inline tools::Bytes nodeBytes(int32_t value, StoredObjectReference next = {}, bool bigEndian = false,
                              float weight = 0.5f, uint8_t flag = 1) {
    FileNode node(kMemDefault, 0);
    node.value = value;
    node.weight = weight;
    node.flag = flag;
    node.next.instanceId = next.pathId != 0 ? 77 : 0;
    tools::Bytes bytes = tools::writeObjectBytes(&node, {{77, next}});
    return bigEndian ? tools::swapValues(bytes, FileNode::swapPlan()) : bytes;
}

// A file of FileNodes at path ids 1 .. count, node i with value 10 x i and a
// reference to node i + 1 (the last to nothing).
// Below version 13 every type carries its schema tree; from 13 only when asked.
// The tree's root names the class: the object must be of a registered class.
inline tools::Bytes nodeSchemaBlob(uint32_t version, bool bigEndian) {
    ReflectedObject* node = createObjectOfClass(&gFileNodeDescriptor, 0, kMemObjectCreation, kCreateRegisterLocked);
    tools::Bytes blob = tools::schemaBlobFor(node, version, bigEndian);
    destroyObjectIgnoringFiles(node);
    return blob;
}

inline tools::ObjectFileWriter nodeFile(uint32_t version, bool bigEndian, int32_t count = 3, bool trees = false) {
    tools::ObjectFileWriter writer;
    writer.version = version;
    writer.bigEndian = bigEndian;
    writer.schemaTreesPresent = trees;
    const int32_t type = writer.addType(kFileNodeId);
    if (trees || version < 13) writer.types[type].schemaTree = nodeSchemaBlob(version, bigEndian);
    for (int32_t i = 1; i <= count; ++i) {
        const StoredObjectReference next = i < count ? StoredObjectReference{0, i + 1} : StoredObjectReference{};
        writer.addObject(i, type, nodeBytes(10 * i, next, bigEndian));
    }
    return writer;
}

// Whether the instance-id map holds the id, asking nobody else.
inline bool isMappedId(InstanceId id) {
    InstanceId probe = id;
    removeRegisteredIds(&probe, 1);
    return id != 0 && probe == 0;
}

inline std::vector<uint8_t> toBytes(const tools::Bytes& bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

// A fresh object registry with the engine's and the test classes, an in-memory
// file system, the file-request thread and the object-file manager.
class ObjectFilesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerFileTestClasses);
            added = true;
        }
        fileTestClassesWanted() = true;
        {
            std::lock_guard<std::mutex> lock(fileEventsMutex());
            fileEvents().clear();
        }
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        ASSERT_TRUE(startFileRequestThread());
        manager = createObjectFileManager();
        ASSERT_NE(manager, nullptr);
    }

    void TearDown() override {
        destroyObjectFileManager();
        installScriptRuntimeServices(nullptr);
        for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) setGlobalManager(slot, nullptr);
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        shutdownObjectRegistry();
        fileTestClassesWanted() = false;
    }

    void addFile(const std::string& path, const tools::ObjectFileWriter& writer) {
        files.addFile(path, toBytes(writer.build()));
    }

    static std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(fileEventsMutex());
        return fileEvents();
    }

    FakeFileSystem files;
    ObjectFileRegistry* manager = nullptr;
};

}  // namespace engine::test
