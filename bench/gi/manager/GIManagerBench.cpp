// GIManager::update on a scene of 100 running point lights and 500 GI
// systems (50 atlases of 10) with nothing changed since the last frame,
// beside a plain loop doing the same work the same way: each light's hash
// chain and the flat-ambient environment chain with spookyHash128 over the
// same bytes, the lights' records sorted and their content hash chained and
// compared with the last frame's, and the same library step. Both build the
// frame's list of wanted lights afresh, as the manager's short-lived set is.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/hash/SpookyHash.h"
#include "files/vfs/FileSystem.h"
#include "gi/library/GILibrary.h"
#include "gi/manager/GIEnvironment.h"
#include "gi/manager/GIManager.h"
#include "gidata/GIDataWriter.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightTestHelpers.h"
#include "math/ColorSpace.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine::gi {
namespace {

constexpr int32_t kLights = 100;
constexpr int32_t kSystems = 500;
constexpr int32_t kSystemsPerAtlas = 10;

// Copies the 16 bytes unchanged, so an id in the scene description matches the hash the files were
// written with.
Identifier16 id16(const Hash128& hash) {
    Identifier16 id;
    std::memcpy(id.bytes, hash.bytes, 16);
    return id;
}

// The tag separates families of hashes and n separates members within one, so system 3's 0x40 and
// 0x80 hashes differ although they share the number.
Hash128 numbered(uint8_t tag, int32_t n) {
    Hash128 hash;
    hash.bytes[0] = tag;
    std::memcpy(hash.bytes + 4, &n, 4);
    hash.bytes[15] = 0x5A;
    return hash;
}

// SetUp and TearDown are called from the constructor and destructor because no test runner drives
// this object; TestBody is empty for the same reason.
class Scene final : public test::LightFixture {
public:
    Scene() {
        SetUp();
        vfs::createFileSystem();
        giLibraryUseAsynchronousUpdateThread(false);
        folder = std::filesystem::temp_directory_path().string() + "/engine_gi_manager_bench";
        // Clears files left by an earlier run, so the folder holds just the systems written below.
        std::filesystem::remove_all(folder);
        settings = make<SceneTextureSettings>(*SceneTextureSettings::staticDescriptor());
        setGlobalManager(kSceneTextureSettingsSlot, settings);
        environment = make<SceneEnvironmentSettings>(*SceneEnvironmentSettings::staticDescriptor());
        environment->setAmbientMode(3);
        environment->setAmbientSkyColour(ColorRGBAf(0.2f, 0.3f, 0.4f, 1.0f));
        setGlobalManager(kSceneEnvironmentSettingsSlot, environment);
        RealtimeGISceneData& description = settings->embeddedRecord();
        for (int32_t i = 0; i < kSystems; ++i) {
            tools::GISystemContents contents;
            contents.systemHash = numbered(0x80, i);
            tools::writeGISystemFiles(folder, numbered(0x40, i), contents, tools::kGINoKind, tools::kGINoKind,
                                      tools::GIDamage::None);
            RealtimeTextureEntry block;
            // `value` is 80 for each entry, and ten consecutive systems share an entryHash. System
            // 23 gets the hash numbered 23 / 10 = 2 and an extra0 of 8 * 3 = 24.
            block.value = 8 * kSystemsPerAtlas;
            block.entryHash = id16(numbered(0xC0, i / kSystemsPerAtlas));
            block.systemIndex = i;
            description.realtimeTextureEntries.push_back(block);
            RealtimeGISystem system;
            system.realtimeEntryIndex = i;
            system.extra0 = 8 * (i % kSystemsPerAtlas);
            // The names cross over here: `sourceHash` takes the hash stored in the contents (tag
            // 0x80), while `systemHash` takes the one passed to writeGISystemFiles beside the
            // folder (tag 0x40). Swapping them would break the match with the written files.
            system.sourceHash = id16(contents.systemHash);
            system.systemHash = id16(numbered(0x40, i));
            description.systems.push_back(system);
        }
        for (int32_t i = 0; i < kLights; ++i) {
            // The x position is the one property that differs between the lights. It reaches the
            // hash through localToWorld and gives 100 distinct keys.
            LightComponent* light = makeRunningLight("bench light", Vector3(float(i), 1.0f, 2.0f));
            light->setRange(5.0f);
            light->setColor(ColorRGBAf(1.0f, 0.9f, 0.8f, 1.0f));
            lights.push_back(light);
        }
        // The manager comes last, once the settings are registered, the system files written and
        // the lights running. The update after loading absorbs the first-frame changes, so the
        // timed updates find nothing new.
        manager = std::make_unique<GIManager>(4);
        manager->loadSceneData(folder.c_str());
        manager->update();  // the lights and the environment reach the library
    }
    // Takes things down in reverse: the manager goes first, while the settings, lights and files
    // it was built on still exist.
    ~Scene() override {
        manager.reset();
        setGlobalManager(kSceneTextureSettingsSlot, nullptr);
        setGlobalManager(kSceneEnvironmentSettingsSlot, nullptr);
        TearDown();
        std::filesystem::remove_all(folder);
    }
    void TestBody() override {}

    std::string folder;
    SceneTextureSettings* settings = nullptr;
    SceneEnvironmentSettings* environment = nullptr;
    std::vector<LightComponent*> lights;
    std::unique_ptr<GIManager> manager;
};

// Built on first use, before a timed loop begins, and shared by both benchmarks, which therefore
// step the same updateManager.
Scene& scene() {
    static Scene* made = new Scene();
    return *made;
}

// spookyHash128 reads the two words as its seed and overwrites them with the result, so the order
// of chain calls is part of the hash. It covers the raw bytes of T: a value's width matters, and a
// type with padding would bring in undefined bytes. Arrays are taken by reference and hashed
// whole, so four floats give 16 bytes.
template <typename T>
void chain(uint64_t words[2], const T& value) {
    spookyHash128(&value, sizeof(value), &words[0], &words[1]);
}

void BM_GIManagerUpdateNothingChanged(benchmark::State& state) {
    Scene& s = scene();
    // Read before the loop because the Scene's own update and earlier runs may already have
    // advanced the counter; the check below needs one step per iteration, counted from here.
    const int64_t steps = s.manager->updateManager->stepCount();
    for (auto _ : state) s.manager->update();
    if (s.manager->liveLights.size() != kLights || s.manager->systemsById.size() != size_t(kSystems) ||
        s.manager->updateManager->stepCount() - steps != state.iterations()) {
        state.SkipWithError("the update did not run as measured");
    }
}

// `hash` is the sort key and the part that is compared; `id` is carried along, as a live record
// needs it, but stays out of the content hash.
struct PlainRecord {
    Hash128 hash;
    int32_t id;
};

void BM_PlainHashesDiffAndStep(benchmark::State& state) {
    Scene& s = scene();
    uint64_t lastLights[2] = {0, 0};
    uint64_t lastEnvironment[2] = {0, 0};
    size_t hashed = 0;
    // The last-frame words start at zero, so the first iteration sees a difference that isn't a
    // real change. This flag keeps it from being reported.
    bool first = true;
    for (auto _ : state) {
        // A fresh list each frame, as the manager's wanted set is.
        std::vector<PlainRecord> records;
        // The count of active lights is an upper bound, since the filters below can only drop
        // some, so the vector allocates at most once per frame.
        records.reserve(static_cast<size_t>(getActiveLightList()->count()));
        // The environment: the flat ambient colour, linearised, then the mode and the constant.
        uint64_t env[2] = {0, 0};
        const ColorRGBAf& c = s.environment->getAmbientSkyColour();
        // Red, green and blue are linearised; alpha is passed through.
        const float linear[4] = {gammaToLinear(c.r), gammaToLinear(c.g), gammaToLinear(c.b), c.a};
        chain(env, linear);
        chain(env, s.environment->ambientMode());
        chain(env, kGIEnvironmentHashConstant);
        const bool environmentChanged = env[0] != lastEnvironment[0] || env[1] != lastEnvironment[1];
        std::memcpy(lastEnvironment, env, sizeof(env));
        // The lights that take part, each light's chain over the same bytes.
        for (const ActiveLightNode* node = getActiveLightList()->first(); node != getActiveLightList()->head();
             node = node->next) {
            LightComponent* light = node->light;
            if (light->isPersistent() || !light->running() || !light->getEntity()->isActiveWithParents()) continue;
            const LightSharedData& d = light->sharedData();
            // Passes when bakeMode has no bit set besides 4: 0 and 4 are kept, while 1 (1 & 4 = 0)
            // and 6 (6 & 4 = 4) are skipped.
            if ((d.bakeMode & 4) != d.bakeMode) continue;
            uint64_t words[2] = {0, 0};
            chain(words, d.lightType);
            int32_t q[16];
            for (int32_t i = 0; i < 16; ++i) {
                // Scaled in double and cut to an integer, so matrix differences too small to reach
                // another step leave the hash alone.
                q[i] = static_cast<int32_t>(static_cast<double>(d.localToWorld.m[i]) * kGIQuantizeScale +
                                            kGIQuantizeOffset);
            }
            // The 64 quantised bytes are hashed from a zero seed of their own, and the 16-byte
            // result goes into the light's chain. Feeding `q` straight into `words` would give a
            // different key.
            uint64_t matrix[2] = {0, 0};
            spookyHash128(q, sizeof(q), &matrix[0], &matrix[1]);
            chain(words, matrix);
            chain(words, d.range);
            chain(words, d.spotAngle);
            chain(words, d.color);
            chain(words, d.intensity);
            chain(words, light->scale());
            chain(words, d.shadowSettings.shadowType);
            const uint8_t zeros[8] = {};
            // Three separate calls, because each one seeds the next: a single call over 16 zero
            // bytes would not give the same words.
            spookyHash128(zeros, 4, &words[0], &words[1]);
            spookyHash128(zeros, 4, &words[0], &words[1]);
            spookyHash128(zeros, 8, &words[0], &words[1]);
            PlainRecord record;
            std::memcpy(record.hash.bytes, words, 16);
            record.id = light->getInstanceId();
            records.push_back(record);
        }
        // The diff: sorted by key, the keys' chain compared with the last frame's.
        std::sort(records.begin(), records.end(),
                  [](const PlainRecord& a, const PlainRecord& b) { return hash128Less(a.hash, b.hash); });
        uint64_t content[2] = {0, 0};
        for (const PlainRecord& record : records) spookyHash128(record.hash.bytes, 16, &content[0], &content[1]);
        const bool lightsChanged = content[0] != lastLights[0] || content[1] != lastLights[1];
        std::memcpy(lastLights, content, sizeof(content));
        if (!first && (lightsChanged || environmentChanged)) state.SkipWithError("a change was seen");
        first = false;
        // The step runs in each iteration even though nothing changed, to match the one step per
        // update that the manager benchmark checks for.
        s.manager->updateManager->step();
        hashed = records.size();
    }
    // Checked after timing: if a filter had dropped a light, the loop would have done less work
    // than the manager and the comparison would not hold.
    if (hashed != size_t(kLights)) state.SkipWithError("not every light was hashed");
}

BENCHMARK(BM_GIManagerUpdateNothingChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainHashesDiffAndStep)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine::gi
