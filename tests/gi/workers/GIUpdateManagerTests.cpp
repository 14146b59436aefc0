/*
 * Drives the GI library through its update manager and checks what comes out. Records, encoded
 * images, lights and environments go in by direct calls or queued commands, step() computes, and
 * output images, probe coefficients and refresh flags are read back. StandIn keeps one system's
 * records, inputs and destination images together, and its addSystem fixes the order of setup.
 * Further tests cover handles, removal, shutdown, clusters, the encoders and failing allocations.
 * Several compare giLibraryLiveBlocks before and after, so whatever they create must be gone by
 * the last count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gi/library/GILibrary.h"
#include "gi/library/GIUpdateManager.h"
#include "gi/outputs/GIOutputs.h"
#include "gi/workers/GICommands.h"
#include "gi/workers/GIEngineObjects.h"

namespace engine::gi {
namespace {

constexpr int32_t kWidth = 4;
constexpr int32_t kHeight = 3;
// The destination image is wider than the system's cell: the library must
// keep to the cell and to the descriptor's pitch.
constexpr int32_t kImageWidth = 7;
// Bytes per image row: 28, against the 16 bytes that one row of the cell covers.
constexpr int32_t kPitch = kImageWidth * 4;
// The cell covers columns 2 to 5 of 7 and rows 1 to 3 of 6, which leaves a margin on all four
// sides to catch stray writes.
constexpr int32_t kCellX = 2;
constexpr int32_t kCellY = 1;
constexpr uint8_t kUntouched = 0xEE;

// Both words depend on low, so different small numbers give keys that differ in both halves.
Hash128 key(uint64_t low) {
    Hash128 hash;
    hash.words64[0] = low;
    hash.words64[1] = low * 31;
    return hash;
}

struct LightCase {
    int32_t kind;  // 0 spot, 1 point, 2 directional
    float colour[3];
};

// Fills the raw descriptor by byte offset: the kind at 0, the colour at 48 for a spot light and at
// 32 for the other kinds. A failed ASSERT leaves only this helper; the calling test goes on.
void postLight(GIUpdateThread& thread, const Hash128& hash, const LightCase& light) {
    uint8_t descriptor[96] = {};
    std::memcpy(descriptor, &light.kind, 4);
    float colour[4] = {light.colour[0], light.colour[1], light.colour[2], 1.0f};
    std::memcpy(descriptor + (light.kind == 0 ? 48 : 32), colour, sizeof(colour));
    if (light.kind == 0) {
        GISpotLightCommand command(descriptor, hash, 0, 1, 0, 1);
        ASSERT_TRUE(giPostToUpdateThread(thread, command));
    } else {
        GILightCommand command(descriptor, hash, 0, 1, 0, 1);
        ASSERT_TRUE(giPostToUpdateThread(thread, command));
    }
}

// One system's records, inputs and output images, and the manager they go to.
class StandIn {
public:
    StandIn(int32_t poolThreads, bool asynchronous) {
        // The thread mode is a library-wide setting, so it is chosen before the manager is
        // created, and the destructor sets it back to true for the tests that follow.
        giLibraryUseAsynchronousUpdateThread(asynchronous);
        GIUpdateManagerDesc desc;
        // Zero threads means no pool at all. A pool that is given belongs to the manager, which
        // destroys it.
        desc.pool = poolThreads > 0 ? createGIWorkerPool(poolThreads) : nullptr;
        manager = GIUpdateManager::create(desc);
        std::memset(&v16, 0, sizeof(v16));
        std::memset(&v12, 0, sizeof(v12));
        std::memset(&v37, 0, sizeof(v37));
        v16.blocks[2].size = 48;  // three clusters
        v12.blocks[0].size = 24;
        albedo.assign(kWidth * kHeight * 4, 0);
        emission.assign(kWidth * kHeight * 4, 0);
        for (auto& image : images) image.assign(kPitch * 6, kUntouched);
    }
    ~StandIn() {
        // The manager goes first, because a system it still holds may refer to the input objects
        // freed on the next line.
        if (manager) manager->destroy();
        for (void* object : objects) giLibraryFree(object, __FILE__, __LINE__, "test");
        giLibraryUseAsynchronousUpdateThread(true);
    }

    // The destructor frees this memory, so callers must not free it themselves.
    void* object(size_t size) {
        void* memory = giLibraryAllocate(size, 16, __FILE__, __LINE__, "test");
        objects.push_back(memory);
        return memory;
    }

    // Creates, activates, gives outputs and inputs to the system `id`.
    GISystemObject* addSystem(const Hash128& id, GIOutputTextureSet* textures) {
        // createSystem is given no id. The id travels in the first 16 bytes of this header,
        // followed by the cell size, and the system answers to it once the output made from the
        // record is attached.
        std::memcpy(v37.header, id.bytes, 16);
        int32_t size[2] = {kWidth, kHeight};
        std::memcpy(v37.header + 16, size, sizeof(size));
        auto* system = static_cast<GISystemObject*>(manager->createSystem(&v16, nullptr, 1));
        if (!system || !manager->activateSystem(system)) return nullptr;
        GIOutputHolder* holders[2];
        for (int32_t i = 0; i < 2; ++i) {
            // The pointer already includes the cell's corner, 1 x 28 + 2 x 4 = 36 bytes in, so the
            // library counts texels from the cell and not from the image.
            uint8_t* destination = images[i].data() + kCellY * kPitch + kCellX * 4;
            // The second argument, which the descriptor stores as gpuTextureId_, carries the row
            // pitch in bytes here.
            holders[i] = createGIOutputHolder(createGIOutputDescriptor(3, kPitch, destination, kWidth, kHeight, 0, 5, i));
        }
        GISystemOutputSet* output = manager->createSystemOutput(&v37, holders[0], holders[1], 6);
        if (!output) return nullptr;
        giLibraryAttachOutput(*manager, system, output);
        system->outputTextures = textures;
        // Removing the system drops two references, so two are added here.
        if (textures) textures->referenceCount.fetch_add(2);

        inputState = object(giLibraryInputStateSize(&v12));
        giLibraryCreateInputState(inputState, &v12);
        void* albedoInput = object(giLibraryAlbedoInputSize(&v16));
        giLibraryCreateAlbedoInput(albedoInput, &v16);
        void* emissionInput = object(giLibraryEmissionInputSize(&v16));
        giLibraryCreateEmissionInput(emissionInput, &v16);
        GIInputImage albedoImage{albedo.data(), kWidth, kHeight, kWidth * 4};
        GIInputImage emissionImage{emission.data(), kWidth, kHeight, kWidth * 4};
        // Encoding must be finished before the command below hands the objects over, since the
        // update thread may run at the same time.
        if (!giLibraryEncodeAlbedo(inputState, &v12, albedoImage, 1, albedoInput)) return nullptr;
        if (!giLibraryEncodeEmission(inputState, &v12, emissionImage, emissionScale, 1, emissionInput)) return nullptr;
        // The command finds its system by id, so it can only be posted after the output has been
        // attached.
        GISetSystemInputCommand input(id, &GISystem::setInput, albedoInput, emissionInput);
        if (!giPostToUpdateThread(manager->updateThread(), input)) return nullptr;
        return system;
    }

    // Coordinates count from the cell's corner. An x of -1 or kWidth is allowed and reaches into
    // the margin of the same image row.
    const uint8_t* outputTexel(int32_t output, int32_t x, int32_t y) const {
        return images[output].data() + (kCellY + y) * kPitch + (kCellX + x) * 4;
    }

    GIUpdateManager* manager = nullptr;
    GIRecordV16 v16;
    GIRecordV12 v12;
    GIRecordV37 v37;
    std::vector<uint8_t> albedo;
    std::vector<uint8_t> emission;
    std::vector<uint8_t> images[2];
    float emissionScale = 1.0f;
    void* inputState = nullptr;
    std::vector<void*> objects;
};

// The two environment colours are read only when environment is true.
struct OutputCase {
    const char* name;
    int32_t poolThreads;
    bool asynchronous;
    bool environment;
    float environmentLow[3];   // the cube's faces alternate between these
    float environmentHigh[3];
    std::vector<LightCase> lights;
    float emissionScale;
};

TEST(GIStandInUpdateManager, OutputTexelsAreAlbedoTimesLightPlusEmission) {
    // Thread count and thread mode change from case to case as well, since the result must not
    // depend on them.
    const OutputCase cases[] = {
        {"no light at all", 1, false, false, {}, {}, {}, 1.0f},
        {"environment only", 2, true, true, {0.2f, 0.4f, 0.0f}, {0.6f, 0.0f, 1.0f}, {}, 1.0f},
        {"a spot light", 1, true, false, {}, {}, {{0, {0.5f, 0.25f, 1.0f}}}, 1.0f},
        {"three kinds of lights and the environment", 3, false, true, {0.1f, 0.1f, 0.1f}, {0.3f, 0.3f, 0.3f},
         {{0, {0.1f, 0.2f, 0.3f}}, {1, {0.2f, 0.0f, 0.1f}}, {2, {0.05f, 0.3f, 0.0f}}}, 0.5f},
        {"light beyond 1 saturates", 4, true, false, {}, {}, {{2, {3.0f, 2.0f, 1.5f}}}, 2.0f},
    };
    for (const OutputCase& test : cases) {
        SCOPED_TRACE(test.name);
        StandIn standIn(test.poolThreads, test.asynchronous);
        ASSERT_NE(standIn.manager, nullptr);
        standIn.emissionScale = test.emissionScale;
        for (int32_t i = 0; i < kWidth * kHeight * 4; ++i) {
            // The product wraps at 256, but 37 is odd, so all 48 bytes stay different and a
            // swapped texel or channel shows. Emission stays at 96 or below.
            standIn.albedo[i] = static_cast<uint8_t>(i * 37 + 11);
            standIn.emission[i] = static_cast<uint8_t>((i * 13) % 97);
        }
        GIOutputTextureSet textures;
        GISystemObject* system = standIn.addSystem(key(7), &textures);
        ASSERT_NE(system, nullptr);

        float light[3] = {0, 0, 0};
        if (test.environment) {
            std::vector<float> cube(6 * 8 * 8 * 4);
            for (int32_t texel = 0; texel < 6 * 64; ++texel) {
                // Each face has 64 texels, so faces 1, 3 and 5 get the high colour and the others
                // the low one. The mean is then half their sum: 0.2 and 0.6 give 0.4.
                const float* colour = texel / 64 % 2 ? test.environmentHigh : test.environmentLow;
                for (int32_t c = 0; c < 3; ++c) cube[texel * 4 + c] = colour[c];
            }
            const int64_t id[2] = {0, 8};
            ASSERT_TRUE(standIn.manager->setEnvironment(id, 8, cube.data()));
            for (int32_t c = 0; c < 3; ++c) light[c] = (test.environmentLow[c] + test.environmentHigh[c]) / 2;
        }
        for (size_t i = 0; i < test.lights.size(); ++i) {
            // The keys start at 100 to stay clear of the system's key 7.
            postLight(standIn.manager->updateThread(), key(100 + i), test.lights[i]);
            for (int32_t c = 0; c < 3; ++c) light[c] += test.lights[i].colour[c];
        }
        // The system is activated but has produced no output yet.
        EXPECT_FALSE(system->isReady());
        // One step must pick up the inputs, the lights and the environment given above and write
        // both images.
        standIn.manager->step();

        for (int32_t output = 0; output < 2; ++output) {
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const uint8_t* texel = standIn.outputTexel(output, x, y);
                    for (int32_t c = 0; c < 3; ++c) {
                        int32_t at = (y * kWidth + x) * 4 + c;
                        // For the spot light, green of texel 0 has albedo 48 and emission 13: 48 x
                        // 0.25 + 13 = 25 in byte units.
                        float value = standIn.albedo[at] / 255.0f * light[c] +
                                      standIn.emission[at] / 255.0f * test.emissionScale;
                        int32_t expected = static_cast<int32_t>(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255));
                        // One step of tolerance leaves room for different rounding in the library.
                        ASSERT_NEAR(texel[c], expected, 1) << "output " << output << " texel " << x << "," << y;
                    }
                    ASSERT_EQ(texel[3], 255);
                }
            }
            // Outside the cell nothing is written.
            size_t written = 0;
            for (uint8_t byte : standIn.images[output]) written += byte != kUntouched;
            // A computed byte may happen to equal kUntouched and go uncounted, so only the upper
            // bound is certain.
            EXPECT_LE(written, static_cast<size_t>(kWidth * kHeight * 4));
            EXPECT_EQ(standIn.outputTexel(output, kWidth, 0)[0], kUntouched);
            EXPECT_EQ(standIn.outputTexel(output, -1, 0)[0], kUntouched);
        }
        // The step's output notification raised the refresh flags of slots 0 and 1.
        EXPECT_EQ(textures.refreshFlags[0], 1);
        EXPECT_EQ(textures.refreshFlags[1], 1);
        EXPECT_EQ(textures.refreshFlags[2], 0);
        EXPECT_FALSE(system->output.hasNewOutput()) << "the notification takes the output";
        EXPECT_TRUE(system->isReady());
        EXPECT_EQ(standIn.manager->stepCountWord(), 1);
        // Locals die in reverse order, textures before standIn. Removing the system now keeps the
        // manager from dropping references on a set that no longer exists.
        standIn.manager->removeSystem(key(7), 0);
        EXPECT_EQ(textures.referenceCount.load(), 0);
    }
}

TEST(GIStandInUpdateManager, ProbeSetsGetTheEnvironmentMeanInTheFirstCoefficientOfEachChannel) {
    StandIn standIn(2, true);
    GIRecordV30 v30;
    std::memset(&v30, 0, sizeof(v30));
    // The probe set takes its id from the record's header; the bind command and the removal below
    // find it by key(3).
    std::memcpy(v30.header, key(3).bytes, 16);
    const Hash128 probes[3] = {key(1), key(2), key(3)};
    // Each probe has 3 channels of 9 coefficients, 27 floats. The extra float at index 81 is a
    // guard against writing too far.
    std::vector<float> results(3 * 27 + 1, -1.0f);
    GIProbeSet* probeSet = standIn.manager->createProbeSet(&v30, 0, probes, 3, 9, results.data());
    ASSERT_NE(probeSet, nullptr);
    ASSERT_TRUE(standIn.manager->activateProbeSet(probeSet));
    // A probe set can be activated only once.
    EXPECT_FALSE(standIn.manager->activateProbeSet(probeSet));
    EXPECT_FALSE(probeSet->takeNewResults());

    std::vector<float> cube(6 * 2 * 2 * 4, 0.0f);
    for (int32_t texel = 0; texel < 24; ++texel) {
        cube[texel * 4 + 0] = static_cast<float>(texel);  // mean 11.5
        cube[texel * 4 + 1] = 0.5f;
        cube[texel * 4 + 2] = texel < 12 ? 1.0f : 0.0f;  // mean 0.5
    }
    const int64_t id[2] = {0, 2};
    ASSERT_TRUE(standIn.manager->setEnvironment(id, 2, cube.data()));
    standIn.manager->step();
    const float firsts[3] = {11.5f, 0.5f, 0.5f};
    for (int32_t probe = 0; probe < 3; ++probe) {
        for (int32_t i = 0; i < 27; ++i) {
            // The first coefficients of the channels sit at offsets 0, 9 and 18 of a probe; the
            // rest must be zero.
            float expected = i % 9 == 0 ? firsts[i / 9] : 0.0f;
            EXPECT_FLOAT_EQ(results[probe * 27 + i], expected) << "probe " << probe << " float " << i;
        }
    }
    EXPECT_EQ(results[81], -1.0f) << "wrote past the last probe";
    // Asking takes the news away, so the second call says no although the results are still there.
    EXPECT_TRUE(probeSet->takeNewResults());
    EXPECT_FALSE(probeSet->takeNewResults());

    // A cleared environment gives zeros; the environment id the probe set is
    // bound to comes through the queued command.
    standIn.manager->clearEnvironment(id);
    GIBindEnvironmentCommand bind(key(3), 0, 2);
    giPostToUpdateThread(standIn.manager->updateThread(), bind);
    standIn.manager->step();
    EXPECT_EQ(results[0], 0.0f);
    EXPECT_EQ(probeSet->environmentId[1], 2);
    // Counted after the last step, so the difference is due to the removal alone. The results live
    // in the test's own vector and are not part of it.
    int64_t blocks = giLibraryLiveBlocks();
    standIn.manager->removeProbeSet(key(3), 0);
    EXPECT_EQ(giLibraryLiveBlocks(), blocks - 1) << "the probe set was not freed";
}

TEST(GIStandInUpdateManager, HandlesAreThirtyTwoBitsAndReleasedOnRequest) {
    StandIn standIn(0, false);
    GISystem* first = standIn.manager->createSystem(&standIn.v16, nullptr, 1);
    GISystem* second = standIn.manager->createSystem(&standIn.v16, nullptr, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->currentHandle(), 1u);
    EXPECT_EQ(second->currentHandle(), 2u);
    EXPECT_EQ(standIn.manager->liveHandleCount(), 2);
    // Handle 99 was never given out and must be ignored: the count falls from 2 to 1, not to 0.
    const uint32_t release[2] = {2, 99};
    standIn.manager->releaseHandles(release, 2);
    EXPECT_EQ(standIn.manager->liveHandleCount(), 1);
    // An index outside the table gives 0.
    for (int32_t index : {-1, 1, GISystem::kHandleCapacity}) {
        second->handleIndex = index;
        EXPECT_EQ(second->currentHandle(), 0u) << index;
    }
    static_assert(sizeof(first->currentHandle()) == 4);
}

TEST(GIStandInUpdateManager, RemovingASystemDestroysItAndItsOutputsAndDropsItsTwoReferences) {
    int64_t before = giLibraryLiveBlocks();
    {
        // The inner scope ends before the final count, so StandIn's destructor has freed its
        // manager and input objects by then.
        StandIn standIn(1, true);
        GIOutputTextureSet textures;
        textures.referenceCount = 1;  // a reference the set keeps for another holder
        ASSERT_NE(standIn.addSystem(key(5), &textures), nullptr);
        EXPECT_EQ(textures.referenceCount.load(), 3);
        EXPECT_TRUE(standIn.manager->isSystemInUse(key(5)));
        EXPECT_FALSE(standIn.manager->isSystemInUse(key(6)));
        standIn.manager->removeSystem(key(6), 0);  // unknown: nothing happens
        // Another output under another id: the system answers only to the new one.
        GISystem* system = standIn.manager->updateThread().findSystem(key(5));
        // Replaces the system's output by one made under the given id. The destinations are null,
        // which suits this test because it never steps.
        auto attachUnder = [&](const Hash128& id) {
            std::memcpy(standIn.v37.header, id.bytes, 16);
            GIOutputHolder* holders[2];
            for (GIOutputHolder*& holder : holders) {
                holder = createGIOutputHolder(createGIOutputDescriptor(3, kPitch, nullptr, kWidth, kHeight, 0, 5, 0));
            }
            giLibraryAttachOutput(*standIn.manager, system,
                                  standIn.manager->createSystemOutput(&standIn.v37, holders[0], holders[1], 6));
        };
        attachUnder(key(8));
        EXPECT_EQ(standIn.manager->updateThread().findSystem(key(5)), nullptr);
        EXPECT_EQ(standIn.manager->updateThread().findSystem(key(8)), system);
        attachUnder(key(5));
        // Exchanging outputs leaves the texture references alone: still one from the other holder
        // and two from the system.
        EXPECT_EQ(textures.referenceCount.load(), 3);
        int64_t blocks = giLibraryLiveBlocks();
        standIn.manager->removeSystem(key(5), 0);
        EXPECT_EQ(textures.referenceCount.load(), 1);
        EXPECT_FALSE(standIn.manager->isSystemInUse(key(5)));
        // The system, its output set and both holders with their descriptors.
        EXPECT_EQ(giLibraryLiveBlocks(), blocks - 6);
        // A command for the removed system finds nothing.
        int32_t result = -1;
        GISystemCallCommand call(key(5), &GISystem::requestFullUpdate, &result);
        giPostToUpdateThread(standIn.manager->updateThread(), call);
        // The queue has to be drained before result is read, or an asynchronous thread might just
        // not have reached the command yet.
        standIn.manager->flush();
        EXPECT_EQ(result, -1);
    }
    EXPECT_EQ(giLibraryLiveBlocks(), before) << "the manager, the pool or a system leaked";
}

TEST(GIStandInUpdateManager, ShutdownRemovesEverythingAndInvalidateAsksForNewOutput) {
    StandIn standIn(2, false);
    GIOutputTextureSet textures;
    GISystemObject* system = standIn.addSystem(key(9), &textures);
    ASSERT_NE(system, nullptr);
    standIn.manager->step();
    EXPECT_TRUE(system->isReady());
    // The output already written no longer counts: the system is not ready again until the next
    // step has run.
    standIn.manager->invalidate(-1);
    EXPECT_FALSE(system->isReady());
    EXPECT_EQ(standIn.manager->invalidateCount(), 1);
    standIn.manager->step();
    EXPECT_TRUE(system->isReady());
    // StandIn's destructor still calls destroy() afterwards, so a manager must bear being
    // destroyed after its shutdown.
    standIn.manager->shutdown();
    EXPECT_FALSE(standIn.manager->isSystemInUse(key(9)));
    EXPECT_EQ(textures.referenceCount.load(), 0);
}

TEST(GIStandInUpdateManager, ALightRemovedOrAnEnvironmentClearedNoLongerLights) {
    StandIn standIn(1, true);
    // With full albedo and zero emission a texel shows the light itself: 0.5 + 0.25 gives 0.75 x
    // 255 = 191.25, stored as 191.
    std::fill(standIn.albedo.begin(), standIn.albedo.end(), 255);
    ASSERT_NE(standIn.addSystem(key(4), nullptr), nullptr);
    postLight(standIn.manager->updateThread(), key(40), {1, {0.5f, 0.5f, 0.5f}});
    std::vector<float> cube(6 * 4, 0.25f);
    const int64_t id[2] = {0, 1};
    standIn.manager->setEnvironment(id, 1, cube.data());
    standIn.manager->step();
    EXPECT_EQ(standIn.outputTexel(0, 0, 0)[0], 191);  // 0.75
    // Only the light goes; the environment's 0.25 x 255 = 63.75 remains and is stored as 64.
    standIn.manager->removeLight(key(40));
    standIn.manager->step();
    EXPECT_EQ(standIn.outputTexel(0, 0, 0)[0], 64);  // 0.25
    standIn.manager->clearEnvironment(id);
    standIn.manager->step();
    EXPECT_EQ(standIn.outputTexel(0, 0, 0)[0], 0);
    // The environment refuses texels it cannot read.
    EXPECT_FALSE(standIn.manager->setEnvironment(id, 0, cube.data()));
    EXPECT_FALSE(standIn.manager->setEnvironment(id, 1, nullptr));
}

TEST(GIStandInUpdateManager, ClustersAreRunsOfSixteenTexelsColouredByTheirMeanAlbedo) {
    StandIn standIn(0, true);
    for (int32_t i = 0; i < kWidth * kHeight * 4; ++i) standIn.albedo[i] = static_cast<uint8_t>(i * 5);
    ASSERT_NE(standIn.addSystem(key(2), nullptr), nullptr);
    ASSERT_EQ(giLibraryClusterCount(&standIn.v16), 3);  // 48 bytes of block 3
    // The result object comes from the system on the update thread.
    uintptr_t resultWord = 0;
    // The query runs on the update thread and writes its answer into resultWord, so the word may
    // be read only after the flush below.
    GISystemQueryCommand query(key(2), &GISystem::clusterResultWord, &resultWord);
    ASSERT_TRUE(giPostToUpdateThread(standIn.manager->updateThread(), query));
    standIn.manager->flush();
    void* results = reinterpret_cast<void*>(resultWord);
    ASSERT_NE(results, nullptr);
    // 12 texels: cluster 0 holds them all (the 4 missing count as black), the others none.
    for (int32_t cluster = 0; cluster < 3; ++cluster) {
        GIClusterRecord record;
        ASSERT_TRUE(giLibraryClusterData(&standIn.v16, cluster, &record));
        EXPECT_EQ(record.lead, static_cast<uint32_t>(cluster));
        float colour[4];
        ASSERT_TRUE(giLibraryClusterColour(&standIn.v16, cluster, results, colour));
        for (int32_t c = 0; c < 4; ++c) {
            double sum = 0;
            // The sum stops at the 12 texels there are, yet the division is by 16. Red of cluster
            // 0 adds up to 1320, which gives 1320 / 16 / 255, about 0.324.
            for (int32_t t = cluster * 16; t < cluster * 16 + 16 && t < kWidth * kHeight; ++t) sum += standIn.albedo[t * 4 + c];
            EXPECT_FLOAT_EQ(colour[c], static_cast<float>(sum / 16 / 255)) << cluster << " " << c;
        }
    }
    float colour[4];
    EXPECT_FALSE(giLibraryClusterColour(&standIn.v16, 3, results, colour));
    GIClusterRecord record;
    EXPECT_FALSE(giLibraryClusterData(&standIn.v16, -1, &record));
    // The result object belongs to whoever asked for it, so the test frees it.
    giLibraryFree(results, __FILE__, __LINE__, "test");
    GIRecordV16 none;
    std::memset(&none, 0, sizeof(none));
    // A negative block size counts as no clusters, not as a negative number of them.
    none.blocks[2].size = -5;
    EXPECT_EQ(giLibraryClusterCount(&none), 0);
    EXPECT_EQ(giLibraryClusterCount(nullptr), 0);
}

TEST(GIStandInQueries, EncodersRefuseWhatTheyCannotRead) {
    GIRecordV12 v12;
    std::memset(&v12, 0, sizeof(v12));
    GIRecordV16 v16;
    std::memset(&v16, 0, sizeof(v16));
    alignas(16) uint8_t state[64] = {};
    giLibraryCreateInputState(state, &v12);  // 16 bytes: too small for instance emission
    std::vector<uint8_t> encoded(giLibraryAlbedoInputSize(&v16));
    giLibraryCreateAlbedoInput(encoded.data(), &v16);
    uint8_t texels[16] = {};
    struct Case {
        const char* name;
        GIInputImage image;
        void* object;
        bool accepted;
    };
    // A row of two texels needs 8 bytes, so a pitch of 8 is enough and 7 is not. A pitch larger
    // than the row is fine.
    const Case cases[] = {
        {"a whole image", {texels, 2, 2, 8}, encoded.data(), true},
        {"a wider pitch", {texels, 1, 2, 8}, encoded.data(), true},
        {"no texels", {nullptr, 2, 2, 8}, encoded.data(), false},
        {"width 0", {texels, 0, 2, 8}, encoded.data(), false},
        {"height -1", {texels, 2, -1, 8}, encoded.data(), false},
        {"pitch below the width", {texels, 2, 2, 7}, encoded.data(), false},
        {"no object", {texels, 2, 2, 8}, nullptr, false},
    };
    // Both encoders must give the same verdict on each image and object.
    for (const Case& test : cases) {
        EXPECT_EQ(giLibraryEncodeAlbedo(state, &v12, test.image, 1, test.object), test.accepted) << test.name;
        EXPECT_EQ(giLibraryEncodeEmission(state, &v12, test.image, 2.0f, 1, test.object), test.accepted) << test.name;
    }
    GIInputImage image{texels, 2, 2, 8};
    EXPECT_FALSE(giLibraryEncodeAlbedo(nullptr, &v12, image, 1, encoded.data())) << "no input state";
    EXPECT_FALSE(giLibraryEncodeAlbedo(state, nullptr, image, 1, encoded.data())) << "no layout";
    // An object smaller than the encoder's header is refused.
    uint32_t small[8] = {16, 1};
    EXPECT_FALSE(giLibraryEncodeAlbedo(state, &v12, image, 1, small));
}

TEST(GIStandInQueries, CombineAndInstanceEmissionWriteTheInputState) {
    GIRecordV12 v12;
    std::memset(&v12, 0, sizeof(v12));
    v12.blocks[0].size = 24;
    std::vector<uint32_t> state(giLibraryInputStateSize(&v12) / 4);
    giLibraryCreateInputState(state.data(), &v12);
    uint8_t emission[32] = {};
    // The count runs on across tests, so only its growth is compared.
    int32_t prepared = giLibraryPrepareCount();
    EXPECT_TRUE(giLibraryPrepareInput());
    EXPECT_EQ(giLibraryPrepareCount(), prepared + 1);
    EXPECT_TRUE(giLibraryCombineInput(state.data(), &v12, emission));
    EXPECT_TRUE(giLibraryCombineInput(state.data(), &v12, emission));
    // Word 2 of the input state counts the combines done so far.
    EXPECT_EQ(state[2], 2u);
    EXPECT_FALSE(giLibraryCombineInput(state.data(), &v12, nullptr));
    EXPECT_FALSE(giLibraryCombineInput(nullptr, &v12, emission));

    ASSERT_EQ(giLibraryInstanceEmissionScratchSize(&v12), 16u);
    uint8_t scratch[16];
    const float vector[4] = {1, 1, 1, 1};
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_TRUE(giLibraryBeginInstanceEmission(state.data(), &v12, 77, vector, vector, scratch));
    // The scratch block remembers the renderer it was begun for, so begin has to come first and
    // with the same id, here 77.
    EXPECT_FALSE(giLibrarySetInstanceEmission(state.data(), &v12, 78, vector, vector, scratch, colour))
        << "a scratch block begun for another renderer";
    ASSERT_TRUE(giLibrarySetInstanceEmission(state.data(), &v12, 77, vector, vector, scratch, colour));
    // Word 3 keeps the renderer's id and words 4 to 7 its colour, copied without rounding, hence
    // the exact comparison.
    EXPECT_EQ(state[3], 77u);
    float stored[4];
    std::memcpy(stored, &state[4], sizeof(stored));
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(stored[c], colour[c]);
    // An input state too small to hold the words is refused.
    GIRecordV12 bare;
    std::memset(&bare, 0, sizeof(bare));
    // Four words end right before the place of the colour at word 4, and a layout without blocks
    // asks for no more.
    uint32_t small[4];
    giLibraryCreateInputState(small, &bare);
    EXPECT_FALSE(giLibraryBeginInstanceEmission(small, &bare, 1, vector, vector, scratch));
    EXPECT_FALSE(giLibraryCombineInput(small, &bare, emission));
}

TEST(GIStandInQueries, TheFalloffTableIsSixtyFourZeroedBytes) {
    alignas(8) uint8_t memory[64];
    // Filling with a non-zero pattern first proves that the zeros come from the constructor.
    std::memset(memory, 0xAB, sizeof(memory));
    GIFalloffTable* table = giLibraryConstructFalloffTable(memory);
    // The table is built in place: the caller's memory is returned and stays the caller's to
    // manage.
    ASSERT_EQ(static_cast<void*>(table), static_cast<void*>(memory));
    for (uint8_t byte : memory) EXPECT_EQ(byte, 0);
    EXPECT_EQ(giLibraryConstructFalloffTable(nullptr), nullptr);
}

TEST(GIEngineObjects, FactoriesGiveNullWhenTheAllocatorRefuses) {
    giLibraryFailAllocationsAfter(0);
    EXPECT_EQ(GISystemObject::create(), nullptr);
    GIUpdateManagerDesc desc;
    EXPECT_EQ(GIUpdateManager::create(desc), nullptr);
    // Failures must be off again before anything below allocates.
    giLibraryFailAllocationsAfter(-1);

    // A system without a readiness object (not activated) counts as ready.
    int64_t before = giLibraryLiveBlocks();
    auto* system = static_cast<GISystemObject*>(GISystemObject::create());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->outputTextures, nullptr);
    EXPECT_EQ(system->readinessObject(), nullptr);
    EXPECT_TRUE(system->isReady());
    // The accessors read the library part through the engine's subclass.
    GISystem* base = system;
    // Written through the engine's subclass and read back through the library's base pointer; both
    // must mean the same fields.
    system->environmentId[0] = 0x123456789ll;
    system->flags = GISystem::kEnvironmentChangedFlag;
    system->pendingWork = 3;
    EXPECT_EQ(base->environmentWord(), 0x123456789ll);
    EXPECT_EQ(base->flagsWord(), 2);
    EXPECT_EQ(base->pendingWorkWord(), 3);
    system->flags = 0;
    // The new source goes into slot 0, the id the system was bound to goes into slot 1, and the
    // changed flag is raised.
    base->handEnvironment(77);
    EXPECT_EQ(system->environmentSource[0], 77);
    EXPECT_EQ(system->environmentSource[1], 0x123456789ll);
    EXPECT_EQ(system->flags, GISystem::kEnvironmentChangedFlag);
    // Without new output the notification says no and touches nothing.
    GIOutputTextureSet textures;
    // Destroying the system takes two references, which addSystem would have added; here they are
    // set by hand so the count ends at 0.
    textures.referenceCount = 2;
    system->outputTextures = &textures;
    EXPECT_FALSE(system->checkOutput());
    EXPECT_EQ(textures.refreshFlags[0], 0);
    // One new output raises two refresh flags, one for each of the first two texture slots.
    system->output.markNew();
    EXPECT_TRUE(system->checkOutput());
    EXPECT_EQ(textures.refreshFlags[0] + textures.refreshFlags[1], 2);
    destroyLibraryObject(base);
    EXPECT_EQ(textures.referenceCount.load(), 0);
    EXPECT_TRUE(textures.isUnused());
    EXPECT_EQ(giLibraryLiveBlocks(), before);
}

TEST(GIEngineObjects, TheManagerDestroysItsPoolAndItselfAndTheNextStepRunsOnThePool) {
    int64_t before = giLibraryLiveBlocks();
    giLibraryUseAsynchronousUpdateThread(false);
    GIUpdateManagerDesc desc;
    // The test creates the pool but does not destroy it: destroy() on the manager does, which the
    // final block count confirms.
    desc.pool = createGIWorkerPool(3);
    ASSERT_NE(desc.pool, nullptr);
    GIUpdateManager* manager = GIUpdateManager::create(desc);
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->updateThread().isAsynchronous());
    EXPECT_EQ(manager->pool(), desc.pool);
    EXPECT_FALSE(manager->isBusy());
    // Steps are counted even when the manager holds no system.
    manager->step();
    manager->step();
    EXPECT_EQ(manager->stepCountWord(), 2);
    GISceneLightingParams params;
    params.mode = 2;
    params.constant = 0.5f;
    manager->setSceneLightingParams(&params);
    EXPECT_EQ(manager->sceneParams().mode, 2);
    EXPECT_EQ(manager->sceneParams().flags[1], 16842752);
    manager->destroy();
    // The thread mode outlives the manager, so it is put back by hand for later tests.
    giLibraryUseAsynchronousUpdateThread(true);
    EXPECT_EQ(giLibraryLiveBlocks(), before);
}

}  // namespace
}  // namespace engine::gi
