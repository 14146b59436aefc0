/*
 * Builds the fixture that replaces the settings' hooks with functions whose results can be worked
 * out by hand, and restores the old hooks afterwards. Renderers are real registered components
 * with a public index word, found through the object system, so shifts can be read straight from
 * them. Calls to the render extension and the quality listener are kept as strings in the fixture
 * for comparison. Free helpers build GI tables whose cross-references agree with one another.
 */
#pragma once
// Shared fixtures of the per-scene texture settings tests: stand-ins for what
// the texture, mesh and lighting libraries hand the settings (texture objects
// with GPU ids, a renderer component class whose objects carry index words,
// probe counts), installed in the settings' hooks for the test's life.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/settings/ApplicationSettingsTestHelpers.h"
#include "app/settings/SceneTextureHooks.h"
#include "app/settings/SceneTextureSettings.h"
#include "core/services/ServiceSlots.h"
#include "objects/entities/EntityComponent.h"

namespace engine::test {

constexpr ClassId kTestRendererId = 390;
// Test textures have ids that are ten times an instance id and therefore even. This value is odd,
// so it cannot be taken for a resolved texture.
constexpr uint32_t kBlackTextureId = 7777;

// Filled in by registerTestRendererClass. The hooks recognise a renderer by comparing against this
// object's address, so there must be a single instance, which inline ensures across source files.
inline ClassDescriptor gTestRendererDescriptor;

// A renderer as the settings see it: a component with a texture-set index word.
class TestRenderer final : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestRendererDescriptor; }
    // The low 16 bits index the texture pairs and the high 16 bits the real-time entries.
    uint32_t indexWord = 0;
};

inline void registerTestRendererClass() {
    registerTestClass(&gTestRendererDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<TestRenderer>, "TestRenderer", kTestRendererId, sizeof(TestRenderer),
                      false);
}

struct RecordingRenderExtension final : RenderExtensionInterface {
    void onRendererIndicesShifted(int32_t lowStart, int32_t lowDelta, int32_t highStart, int32_t highDelta) override {
        calls.push_back("shifted " + std::to_string(lowStart) + " " + std::to_string(lowDelta) + " " +
                        std::to_string(highStart) + " " + std::to_string(highDelta));
    }
    // The queue is left out of the text, so tests check only the two deltas.
    void onAddedRenderersShifted(LoadIntegrationQueue*, int32_t lowDelta, int32_t highDelta) override {
        calls.push_back("added " + std::to_string(lowDelta) + " " + std::to_string(highDelta));
    }
    std::vector<std::string> calls;
};

struct RecordingQualityListener final : QualityListenerInterface {
    void onSceneLoaded(int32_t sceneHandle) override { calls.push_back("loaded " + std::to_string(sceneHandle)); }
    void onSceneDataChanged(const char* text) override { calls.push_back(std::string("changed '") + text + "'"); }
    std::vector<std::string> calls;
};

// Texture objects are TestLabels: their GPU id is ten times their instance id.
inline bool fakeTextureGpuId(ReflectedObject* object, uint32_t* outId) {
    // Anything other than a TestLabel is refused, and outId is then left untouched.
    if (object->classDescriptor() != &gTestLabelDescriptor) return false;
    *outId = static_cast<uint32_t>(object->getInstanceId()) * 10u;
    return true;
}

inline std::map<ReflectedObject*, int32_t>& fakeProbeCounts() {
    // The map lives as long as the process and is keyed by object address. SetUp clears it,
    // because a later object could get the address of a destroyed one.
    static std::map<ReflectedObject*, int32_t> counts;
    return counts;
}

// Overwrites the shared hook table, so the caller has to save the old contents first.
inline void installFakeSceneTextureHooks() {
    SceneTextureHooks& hooks = sceneTextureHooks();
    hooks.textureGpuId = &fakeTextureGpuId;
    hooks.builtinBlackTextureId = [] { return kBlackTextureId; };
    hooks.defaultDecodeVector = [](ReflectedObject* texture, bool linear, float out[4]) {
        // The first two components encode the arguments, so a test can tell from the vector
        // whether a texture was passed and which colour space was given.
        out[0] = texture != nullptr ? 1.0f : 0.0f;
        out[1] = linear ? 1.0f : 0.0f;
        out[2] = out[3] = 0.5f;
    };
    hooks.rendererClass = [] { return static_cast<const ClassDescriptor*>(&gTestRendererDescriptor); };
    hooks.forEachRenderer = [](void (*visit)(ReflectedObject*, void*), void* context) {
        // All renderers are collected before the first visit, so the callback never runs while the
        // search is still going on.
        DynamicArray<ReflectedObject*> renderers(kMemDefault);
        collectObjectsOfType(&gTestRendererDescriptor, renderers, false);
        for (ReflectedObject* renderer : renderers) visit(renderer, context);
    };
    // Hands out the address of the word so that the settings can change it in place, and null for
    // an object of another class.
    hooks.rendererTextureIndexWord = [](ReflectedObject* renderer) {
        return renderer->classDescriptor() == &gTestRendererDescriptor ? &static_cast<TestRenderer*>(renderer)->indexWord
                                                                       : nullptr;
    };
    hooks.probeCount = [](ReflectedObject* set) {
        auto found = fakeProbeCounts().find(set);
        // A set without an entry counts as having no probes. As hasProbeCells is always false
        // here, such a set is treated as empty.
        return found != fakeProbeCounts().end() ? found->second : 0;
    };
    hooks.hasProbeCells = [](ReflectedObject*) { return false; };
}

class SceneTextureFixture : public SettingsFixture {
protected:
    void SetUp() override {
        static bool added = false;
        // The static flag adds the registration function once per process, although SetUp runs for
        // each test. It is added ahead of the base SetUp so that it is in place when that runs.
        if (!added) addClassRegistrationFunction(&registerTestRendererClass);
        added = true;
        SettingsFixture::SetUp();
        // The copy must be taken before the test hooks go in, or TearDown would restore the test
        // hooks themselves.
        saved_ = sceneTextureHooks();
        installFakeSceneTextureHooks();
        fakeProbeCounts().clear();
        setRenderExtensionInterface(&extension);
        setQualityListenerInterface(&quality);
    }
    void TearDown() override {
        // The recorders are members of the fixture, so the global pointers to them are cleared
        // before the fixture is destroyed.
        setRenderExtensionInterface(nullptr);
        setQualityListenerInterface(nullptr);
        sceneTextureHooks() = saved_;
        SettingsFixture::TearDown();
    }

    SceneTextureSettings* makeManager() {
        return create<SceneTextureSettings>(*SceneTextureSettings::staticDescriptor());
    }
    TestRenderer* makeRenderer(uint16_t low, uint16_t high) {
        auto* renderer = create<TestRenderer>(gTestRendererDescriptor);
        // Low 3 and high 1 give 0x00010003.
        renderer->indexWord = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
        return renderer;
    }
    static uint16_t lowOf(const TestRenderer* r) { return static_cast<uint16_t>(r->indexWord & 0xFFFF); }
    static uint16_t highOf(const TestRenderer* r) { return static_cast<uint16_t>(r->indexWord >> 16); }

    // n pairs whose references are 0 (the black texture) or the given ids.
    static DynamicArray<TexturePair> pairs(int32_t n, InstanceId first = 0, InstanceId second = 0) {
        DynamicArray<TexturePair> list(kMemSmallArray);
        for (int32_t i = 0; i < n; ++i) {
            TexturePair pair;
            pair.first.instanceId = first;
            pair.second.instanceId = second;
            list.push_back(pair);
        }
        return list;
    }

    RecordingRenderExtension extension;
    RecordingQualityListener quality;

private:
    SceneTextureHooks saved_;
};

// One GI system of `placements` placements and one real-time entry per system.
inline void addSystems(RealtimeGISceneData& data, int32_t systems, int32_t placementsEach, InstanceId firstRenderer) {
    for (int32_t s = 0; s < systems; ++s) {
        RealtimeGISystem system;
        system.firstPlacement = data.rendererPlacements.size();
        system.placementCount = placementsEach;
        system.realtimeEntryIndex = data.realtimeTextureEntries.size();
        system.systemHash.bytes[0] = static_cast<uint8_t>(data.systems.size() + 1);
        for (int32_t p = 0; p < placementsEach; ++p) {
            RendererPlacement placement;
            placement.renderer.instanceId = firstRenderer++;
            placement.systemIndex = data.systems.size();
            data.rendererPlacements.push_back(placement);
        }
        RealtimeTextureEntry entry;
        entry.systemIndex = data.systems.size();
        data.realtimeTextureEntries.push_back(entry);
        RealtimeGISystemLink link;
        link.systemIndex = data.systems.size();
        data.systemLinks.push_back(link);
        // The system is pushed last: until then systems.size() is the index of the system being
        // built, which the placements, entry and link above store.
        data.systems.push_back(system);
    }
    // The lookup does not follow the direct pushes, so findPlacement needs this rebuild.
    data.rebuildLookup();
}

}  // namespace engine::test
