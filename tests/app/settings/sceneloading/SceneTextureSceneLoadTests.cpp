/*
 * Loads scenes that carry texture settings and checks how the active settings object takes in an
 * added scene's data and gives up an unloaded scene's data. The fixture registers a stand-alone
 * renderer class, points the texture hooks at it and writes the scene files; the test loads two
 * scenes, unloads the first and follows the index words of two renderers through the change. The
 * hook table is shared state, so it is saved before the test and put back after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/AppClasses.h"
#include "app/settings/SceneTextureHooks.h"
#include "app/settings/SceneTextureSettings.h"
#include "loading/LoadSceneOperation.h"
#include "loading/SceneTestHelpers.h"
#include "objects/entities/EntityComponent.h"

namespace engine::test {
namespace {

// The hooks recognise a renderer by comparing this address, so the class must keep reporting this
// one descriptor.
inline ClassDescriptor gSceneRendererDescriptor;

// A renderer as the settings see it: a component with a texture-set index word.
class SceneRenderer final : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gSceneRendererDescriptor; }
    uint32_t indexWord = 0;
};

void registerSceneRendererClass() {
    registerLoadingTestClass(&gSceneRendererDescriptor, EntityComponent::staticDescriptor(),
                             &createObjectFactory<SceneRenderer>, "SceneRenderer", 391, sizeof(SceneRenderer), false);
}

class SceneTextureLoadTest : public SceneFileFixture {
protected:
    void SetUp() override {
        // The flag outlives the fixture object, so the registration functions are added once per
        // process, by whichever test runs first. They are added ahead of the base SetUp so that
        // they are in place when it runs.
        static bool added = false;
        if (!added) {
            addAppClassRegistrations();
            addClassRegistrationFunction(&registerSceneRendererClass);
        }
        added = true;
        SceneFileFixture::SetUp();
        // Copies the whole table before the reference below starts overwriting it in place.
        saved_ = sceneTextureHooks();
        SceneTextureHooks& hooks = sceneTextureHooks();
        // An arbitrary id that the test looks for later in the resolved pair textures.
        hooks.builtinBlackTextureId = [] { return 5u; };
        hooks.rendererClass = [] { return static_cast<const ClassDescriptor*>(&gSceneRendererDescriptor); };
        // Collects the renderers first and visits them afterwards, so a visit never runs in the
        // middle of the object search.
        hooks.forEachRenderer = [](void (*visit)(ReflectedObject*, void*), void* context) {
            DynamicArray<ReflectedObject*> renderers(kMemDefault);
            collectObjectsOfType(&gSceneRendererDescriptor, renderers, false);
            for (ReflectedObject* renderer : renderers) visit(renderer, context);
        };
        // Hands out the address of the word, which lets the caller rewrite the index in place; an
        // object of another class gives null.
        hooks.rendererTextureIndexWord = [](ReflectedObject* object) {
            return object->classDescriptor() == &gSceneRendererDescriptor ? &static_cast<SceneRenderer*>(object)->indexWord
                                                                           : nullptr;
        };
        SceneTextureSettings::registerSceneCallbacks();
    }
    void TearDown() override {
        // Scenes are unloaded while the callbacks are registered and the hooks still lead to the
        // test renderer. Reversing the order would unload them without either.
        list->unloadAll();
        SceneTextureSettings::unregisterSceneCallbacks();
        sceneTextureHooks() = saved_;
        SceneFileFixture::TearDown();
    }

    // A scene file holding only its texture settings: `pairs` pairs of the
    // black texture and `systems` GI systems of one placement and entry each.
    void writeSettingsFile(const std::string& path, int32_t pairs, int32_t systems) {
        auto* settings = static_cast<SceneTextureSettings*>(
            createObjectOfClass(SceneTextureSettings::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        // This local hides the fixture's scene list of the same name for the rest of the function.
        DynamicArray<TexturePair> list(kMemSmallArray);
        list.resize(pairs);
        settings->setTexturePairs(list);
        RealtimeGISceneData& data = settings->realtimeGIData();
        // Indices are local to the file being written: with two systems, system 1 has placement 1
        // and texture entry 1, and both point back to system 1. Appending to another scene's data
        // has to rebase them.
        for (int32_t s = 0; s < systems; ++s) {
            RealtimeGISystem system;
            system.firstPlacement = s;
            system.placementCount = 1;
            system.realtimeEntryIndex = s;
            data.systems.push_back(system);
            RendererPlacement placement;
            placement.systemIndex = s;
            data.rendererPlacements.push_back(placement);
            RealtimeTextureEntry entry;
            entry.systemIndex = s;
            data.realtimeTextureEntries.push_back(entry);
        }
        tools::ObjectFileWriter writer;
        writer.addObject(1, writer.addType(kClassIdSceneTextureSettings), tools::writeObjectBytes(settings));
        // The object was needed for its bytes alone, and is gone before a scene is loaded from
        // them.
        destroyObjectIgnoringFiles(settings);
        const tools::Bytes bytes = writer.build();
        disk.addFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    SceneEntry* load(const char* path, const char* file, int32_t index, int32_t mode) {
        SceneEntry* scene = nullptr;
        LoadSceneOperation* operation = list->beginSceneLoad(path, file, "", nullptr, index, mode, false, &scene);
        // Runs the queued work to its end, so the load is finished when this helper returns and no
        // test has to wait for it.
        getPreloadQueue()->completeAll();
        EXPECT_TRUE(operation->isDone());
        operation->release();
        return scene;
    }

    static SceneTextureSettings* settingsOf(SceneEntry* scene) {
        ReflectedObject* object =
            findLiveObject(scene->perSceneManager(kSceneTextureSettingsSlot - kFirstPerSceneManagerSlot));
        return object != nullptr && object->isDerivedFrom(*SceneTextureSettings::staticDescriptor())
                   ? static_cast<SceneTextureSettings*>(object)
                   : nullptr;
    }

    static SceneRenderer* makeRenderer(uint16_t low, uint16_t high) {
        auto* renderer = static_cast<SceneRenderer*>(
            createObjectOfClass(&gSceneRendererDescriptor, 0, kMemDefault, kCreateRegisterLocked));
        // The low half is an index into the texture pairs and the high half one into the realtime
        // data. Low 3 and high 2 give 0x00020003.
        renderer->indexWord = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
        return renderer;
    }

private:
    SceneTextureHooks saved_;
};

TEST_F(SceneTextureLoadTest, AnAddedSceneAppendsItsDataAndUnloadingTheFirstShiftsTheRendererIndicesBack) {
    // The two files differ in both counts, so the sums 5 and 3 and the shifts 2 and 1 checked
    // below cannot be confused.
    writeSettingsFile("menu", 2, 1);
    writeSettingsFile("forest", 3, 2);
    list->createAndActivateEmptyScene();
    SceneEntry* menu = load("Content/Menu.scene", "menu", 0, kSceneLoadReplace);
    ASSERT_NE(menu, nullptr);
    SceneTextureSettings* active = getSceneTextureSettings();
    ASSERT_NE(active, nullptr);
    ASSERT_EQ(active, settingsOf(menu)) << "a replacing load's manager is the active one";
    ASSERT_EQ(active->pairRanges().size(), 1);
    EXPECT_EQ(active->pairRanges()[0].sceneHandle, menu->handle());
    ASSERT_EQ(active->realtimeGIData().systemRanges.size(), 1);

    SceneEntry* forest = load("Content/Forest.scene", "forest", 1, kSceneLoadAdd);
    ASSERT_NE(forest, nullptr);
    EXPECT_EQ(getSceneTextureSettings(), active) << "an added scene does not become active";
    EXPECT_EQ(active->texturePairs().size(), 5);
    EXPECT_EQ(active->resolvedTexturesBlock()->pairTextureIds.size(), 5);
    EXPECT_EQ(active->resolvedTexturesBlock()->pairTextureIds[4].second, 5u) << "the black texture";
    ASSERT_EQ(active->pairRanges().size(), 2);
    EXPECT_EQ(active->pairRanges()[1].sceneHandle, forest->handle());
    // The forest's run begins behind the menu's two pairs.
    EXPECT_EQ(active->pairRanges()[1].start, 2);
    EXPECT_EQ(active->realtimeGIData().systems.size(), 3);
    // The forest's second system was stored with entry 1; the menu's single entry ahead of it
    // makes that 2.
    EXPECT_EQ(active->realtimeGIData().systems[2].realtimeEntryIndex, 2);

    // A renderer of the forest and one of the menu, made while both are loaded.
    SceneRenderer* ofForest = makeRenderer(3, 2);
    SceneRenderer* ofMenu = makeRenderer(1, 0);
    // Ids are kept instead of relying on the pointers, and the objects are looked up again after
    // the unload.
    const InstanceId forestRenderer = ofForest->getInstanceId();
    const InstanceId menuRenderer = ofMenu->getInstanceId();

    // The menu goes: the forest becomes active and takes the settings (list 47),
    // then the menu's runs leave them (list 2) and the renderers behind move back.
    ASSERT_TRUE(list->unloadSceneNow(menu));
    SceneTextureSettings* now = getSceneTextureSettings();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now, settingsOf(forest));
    EXPECT_EQ(now->texturePairs().size(), 3);
    ASSERT_EQ(now->pairRanges().size(), 1);
    EXPECT_EQ(now->pairRanges()[0].sceneHandle, forest->handle());
    EXPECT_EQ(now->pairRanges()[0].start, 0);
    EXPECT_EQ(now->realtimeGIData().systems.size(), 2);
    // Back to the value in the file: 0 when stored, 1 while the menu's entry was in front, 0 again
    // now.
    EXPECT_EQ(now->realtimeGIData().systems[0].realtimeEntryIndex, 0);
    auto* forestNow = static_cast<SceneRenderer*>(findLiveObject(forestRenderer));
    auto* menuNow = static_cast<SceneRenderer*>(findLiveObject(menuRenderer));
    ASSERT_NE(forestNow, nullptr);
    ASSERT_NE(menuNow, nullptr);
    // Both halves lose the length of the menu's runs: pair index 3 - 2 = 1 and realtime index 2 -
    // 1 = 1.
    EXPECT_EQ(forestNow->indexWord & 0xFFFF, 1u);
    EXPECT_EQ(forestNow->indexWord >> 16, 1u);
    EXPECT_EQ(menuNow->indexWord & 0xFFFF, 1u) << "below the removed run's end: unchanged";
    // The test made these renderers itself, so it destroys them itself.
    destroyObjectIgnoringFiles(forestNow);
    destroyObjectIgnoringFiles(menuNow);
}

}  // namespace
}  // namespace engine::test
