#include <gtest/gtest.h>

#include "ObjectFileTestHelpers.h"
#include "objects/files/SettingsManagers.h"

namespace engine::test {
namespace {

using tools::ObjectFileWriter;

constexpr int32_t kCoreSlots[] = {0, 1, 10, 6, 11, 19};

ClassId expectedClassId(int32_t slot) {
    const ClassDescriptor* expected = getGlobalManagerExpectedClass(slot);
    return expected != nullptr ? expected->classId : -1;
}

// A settings file with a manager of the slot's expected class at local id slot + 1.
ObjectFileWriter settingsFile(std::initializer_list<int32_t> slots) {
    ObjectFileWriter writer;
    for (int32_t slot : slots) writer.addObject(slot + 1, writer.addType(expectedClassId(slot)), tools::Bytes(4, 0));
    writer.sortObjectsByPathId();
    return writer;
}

class SettingsManagersTest : public ObjectFilesFixture {
protected:
    void TearDown() override {
        setSceneManagementIdsHook(nullptr);
        ObjectFilesFixture::TearDown();
    }
};

TEST_F(SettingsManagersTest, TheFirstGroupTakesItsSlots) {
    addFile("settings", settingsFile({0, 1, 10, 6, 11, 19}));
    EXPECT_STREQ(loadCoreManagersFromSettingsFile("settings").c_str(), "");
    for (int32_t slot : kCoreSlots) {
        ASSERT_NE(getGlobalManager(slot), nullptr) << slot;
        EXPECT_TRUE(getGlobalManager(slot)->isDerivedFrom(*getGlobalManagerExpectedClass(slot)));
    }
}

TEST_F(SettingsManagersTest, AWrongClassFailsItsSlotAndLeavesTheEarlierOnesBound) {
    ObjectFileWriter writer = settingsFile({0, 1, 6, 11, 19});
    writer.addObject(11, writer.addType(kFileNodeId), nodeBytes(1));
    writer.sortObjectsByPathId();
    addFile("settings", writer);
    const EngineString error = loadCoreManagersFromSettingsFile("settings");
    const std::string text = error.c_str();
    EXPECT_NE(text.find("BuildConfiguration"), std::string::npos) << text;
    EXPECT_NE(text.find("slot 10"), std::string::npos) << text;
    EXPECT_NE(getGlobalManager(0), nullptr);
    EXPECT_NE(getGlobalManager(1), nullptr);
    EXPECT_EQ(getGlobalManager(10), nullptr);  // never the wrong object
    EXPECT_EQ(getGlobalManager(6), nullptr);

    addFile("partial", settingsFile({0}));
    EXPECT_NE(std::string(loadCoreManagersFromSettingsFile("partial").c_str()).find("slot 1: the object is missing"),
              std::string::npos);
}

TEST_F(SettingsManagersTest, TheRestBindOnlyRegisteredClassesOfTheRightKind) {
    // Slot 3 has no registered class; slot 7 (time keeper) holds its own; slot 2
    // (tags and layers) holds an object of another class.
    ObjectFileWriter writer = settingsFile({7});
    writer.addObject(4, writer.addType(kClassIdTimeKeeper), tools::Bytes(4, 0));
    writer.addObject(3, writer.addType(kFileNodeId), nodeBytes(1));
    writer.sortObjectsByPathId();
    addFile("settings", writer);

    ObjectFileWriter resources;
    tools::Bytes list;
    {
        TestSceneManagementAsset asset(kMemDefault, 0);
        asset.objects.push_back(ObjectReference{77});
        list = tools::writeObjectBytes(&asset, {{77, StoredObjectReference{0, 5}}});
    }
    resources.addObject(1, resources.addType(kClassIdSceneManagementAsset), list);
    resources.addObject(5, resources.addType(kFileNodeId), nodeBytes(50));
    resources.addObject(6, 1, nodeBytes(60));
    addFile("resources", resources);

    {
        ReportCapture capture;
        const EngineString error = loadRemainingManagers("settings", "resources", 0xffffffffu);
        EXPECT_NE(std::string(error.c_str()).find("lacks its scene management asset"), std::string::npos);
        EXPECT_TRUE(capture.contains("manager slot 2"));
    }
    EXPECT_EQ(getGlobalManager(3), nullptr);
    EXPECT_EQ(getGlobalManager(2), nullptr);
    ASSERT_NE(getGlobalManager(7), nullptr);
    EXPECT_EQ(getGlobalManager(7)->classDescriptor()->classId, kClassIdTimeKeeper);

    setSceneManagementIdsHook([](ReflectedObject* asset, DynamicArray<InstanceId>& out) {
        for (const ObjectReference& reference : static_cast<TestSceneManagementAsset*>(asset)->objects) {
            out.push_back(reference.instanceId);
        }
    });
    ReportCapture capture;
    EXPECT_TRUE(loadRemainingManagers("settings", "resources", 1u << 7).empty());
    auto* listed = static_cast<FileNode*>(resolveInstanceId(manager->instanceIdForFileObject("resources", 5)));
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->value, 50);
    EXPECT_TRUE(isMappedId(manager->instanceIdForFileObject("resources", 6)));
    EXPECT_FALSE(capture.contains("manager slot 2"));  // the mask leaves slot 2 alone
}

}  // namespace
}  // namespace engine::test
