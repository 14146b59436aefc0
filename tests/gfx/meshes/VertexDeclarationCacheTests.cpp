/*
 * Checks the cache that turns a vertex layout, a mask of requested channels and an optional extra
 * layout into a device declaration. The fixture installs a null device that records the layouts it
 * is asked to declare, so tests can compare the channel records the cache produced and count its
 * misses. Channels missing from a mesh come from default streams, governed by the
 * keptVertexChannels capability, and the binding tests check that those streams are appended in
 * the order the declarations number them. The last test calls one entry from eight threads.
 */
#include "gfx/meshes/VertexDeclarationCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "core/log/Report.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Keeps every layout it is asked to declare and counts its constant-stream
// requests; safe to call from several threads.
class DeclarationRecordingDevice final : public NullDevice {
public:
    DeclarationRecordingDevice() : NullDevice(0) {}
    DeviceVertexDeclaration* createVertexDeclaration(const VertexLayout* layout) override {
        // Guards the list, since the threaded test can create declarations from several threads at
        // once.
        std::lock_guard<std::mutex> hold(mutex);
        // Stores a copy, so the recorded layout does not depend on how long the caller keeps its
        // own.
        layouts.push_back(*layout);
        return NullDevice::createVertexDeclaration(layout);
    }
    size_t declarationCount() {
        std::lock_guard<std::mutex> hold(mutex);
        return layouts.size();
    }
    std::mutex mutex;
    std::vector<VertexLayout> layouts;
};

constexpr uint32_t kP = 1u << kChannelPosition;
constexpr uint32_t kN = 1u << kChannelNormal;
constexpr uint32_t kC = 1u << kChannelColor;
constexpr uint32_t kUV0 = 1u << kChannelUV0;
constexpr uint32_t kUV1 = 1u << kChannelUV1;
constexpr uint32_t kT = 1u << kChannelTangent;

// Starts from zeroed channel records and packs the masked channels into stream 0 in their default
// formats.
VertexLayout packedLayout(uint32_t mask) {
    VertexLayout layout{};
    computeChannelOffsets(mask, defaultChannelFormats, layout);
    return layout;
}

bool sameChannel(const ChannelInfo& a, const ChannelInfo& b) {
    return a.stream == b.stream && a.offset == b.offset && a.format == b.format && a.dimension == b.dimension;
}

class VertexDeclarationCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetNullDevicePreset();
        // The device is made current before the cache is created, and TearDown destroys the cache
        // before the device is taken away again.
        setCurrentGraphicsDevice(&device);
        VertexDeclarationCache::createIfMissing();
        cache = getVertexDeclarationCache();
    }
    void TearDown() override {
        VertexDeclarationCache::destroy();
        setCurrentGraphicsDevice(nullptr);
        // The tests write to the shared capabilities; without the reset one test's default
        // channels would leak into the next.
        getGpuCaps()->resetToDefaults();
    }

    DeclarationRecordingDevice device;
    VertexDeclarationCache* cache = nullptr;
};

TEST_F(VertexDeclarationCacheTest, LayoutsGetEntriesInOrderAndAnEqualLayoutItsFirst) {
    VertexLayoutEntry* first = cache->findOrInsertLayout(packedLayout(kP | kN));
    VertexLayoutEntry* second = cache->findOrInsertLayout(packedLayout(kP | kUV0));
    // Ids begin at 1. A declaration key holds the extra entry's id in its upper half, so 0 there
    // is free to mean that there is no extra entry.
    EXPECT_EQ(first->id, 1u);
    EXPECT_EQ(second->id, 2u);
    EXPECT_EQ(first->channelMask, kP | kN);
    EXPECT_EQ(cache->findOrInsertLayout(packedLayout(kP | kN)), first);
    EXPECT_EQ(cache->entryCount(), 2u);
}

struct DeclarationCase {
    const char* name;
    // Written to keptVertexChannels: the channels that a default stream may supply.
    uint32_t defaults;
    VertexLayout layout;
    uint32_t requested;
    // {channel, expected record}; every other channel must be zero.
    std::vector<std::pair<int32_t, ChannelInfo>> expected;
};

TEST_F(VertexDeclarationCacheTest, DeclarationsPlaceRequestedChannels) {
    VertexLayout twoStreams = packedLayout(kP | kUV0);
    // Moves UV0 to stream 1, so the default colour has to land in stream 2.
    twoStreams.channels[kChannelUV0] = {1, 0, kVertexFormatFloat32, 2};
    const VertexLayout pnuv = packedLayout(kP | kN | kUV0);
    const ChannelInfo uv0 = pnuv.channels[kChannelUV0];
    // Default streams follow the entry's highest stream. Normal and tangent share one, at offsets
    // 0 and 4, and the colour has the next to itself: with only stream 0 in use they get 1 and 2.
    // When the colour is the only default needed, it takes the first free stream. A missing UV set
    // is no default: it reuses the record of the set below, if there is one.
    const std::vector<DeclarationCase> cases = {
        {"a missing UV set repeats the one below", 0, pnuv, kP | kN | kUV0 | kUV1,
         {{kChannelPosition, pnuv.channels[0]}, {kChannelNormal, pnuv.channels[1]}, {kChannelUV0, uv0},
          {kChannelUV1, uv0}}},
        {"colour from the default mask follows the highest stream", kC, twoStreams, kC,
         {{kChannelColor, {2, 0, kVertexFormatUNorm8, 4}}}},
        {"normal, colour and tangent from the defaults", kN | kC | kT, packedLayout(kP), kN | kC | kT,
         {{kChannelNormal, {1, 0, kVertexFormatUNorm8, 4}},
          {kChannelColor, {2, 0, kVertexFormatUNorm8, 4}},
          {kChannelTangent, {1, 4, kVertexFormatUNorm8, 4}}}},
        {"a channel neither present, a UV set nor a default stays out", kC, packedLayout(kP), kP | kN | kT,
         {{kChannelPosition, packedLayout(kP).channels[0]}}},
        {"UV sets with nothing below stay out", 0, packedLayout(kP), kP | kUV1,
         {{kChannelPosition, packedLayout(kP).channels[0]}}},
    };
    for (const DeclarationCase& c : cases) {
        // Set before the lookup, because the defaults take part in choosing the channels and the
        // key.
        getGpuCaps()->keptVertexChannels = static_cast<int32_t>(c.defaults);
        VertexLayoutEntry* entry = cache->findOrInsertLayout(c.layout);
        const size_t before = device.declarationCount();
        EXPECT_NE(VertexDeclarationCache::getOrCreate(entry, c.requested, nullptr), nullptr) << c.name;
        // Each case has to miss the cache. The last three share the entry for kP, so their keys
        // must differ; the UV1 bit stays in the key even though the channel is left out of the
        // layout.
        ASSERT_EQ(device.declarationCount(), before + 1) << c.name;
        const VertexLayout& got = device.layouts.back();
        for (int32_t ch = 0; ch < kVertexChannelCount; ++ch) {
            // Stays zero for a channel that the case does not list, so an extra channel in the
            // declaration fails too.
            ChannelInfo want{};
            for (const auto& [channel, record] : c.expected) {
                if (channel == ch) want = record;
            }
            EXPECT_TRUE(sameChannel(got.channels[ch], want)) << c.name << ", channel " << ch;
        }
    }
}

TEST_F(VertexDeclarationCacheTest, ExtraStreamsFollowTheEntrysStreams) {
    getGpuCaps()->keptVertexChannels = static_cast<int32_t>(kC);
    VertexLayoutEntry* mesh = cache->findOrInsertLayout(packedLayout(kP | kN));
    VertexLayoutEntry* extra = cache->findOrInsertLayout(packedLayout(kUV1));
    VertexDeclarationCache::getOrCreate(mesh, kP | kN | kC | kUV1, extra);
    const VertexLayout& got = device.layouts.back();
    EXPECT_TRUE(sameChannel(got.channels[kChannelPosition], packedLayout(kP | kN).channels[kChannelPosition]));
    // The extra layout has UV1 in its own stream 0, which becomes stream 1 behind the mesh's only
    // stream. The default colour comes after both, in stream 2.
    EXPECT_TRUE(sameChannel(got.channels[kChannelUV1], {1, 0, kVertexFormatFloat32, 2}));
    EXPECT_TRUE(sameChannel(got.channels[kChannelColor], {2, 0, kVertexFormatUNorm8, 4}));
}

TEST_F(VertexDeclarationCacheTest, TheKeyIsTheEffectiveMaskAndTheExtraEntry) {
    getGpuCaps()->keptVertexChannels = 0;
    VertexLayoutEntry* mesh = cache->findOrInsertLayout(packedLayout(kP | kN));
    VertexLayoutEntry* extraA = cache->findOrInsertLayout(packedLayout(kUV0));
    VertexLayoutEntry* extraB = cache->findOrInsertLayout(packedLayout(kUV1));
    DeviceVertexDeclaration* plain = VertexDeclarationCache::getOrCreate(mesh, kP | kN, nullptr);
    // Colour and tangent are neither present nor defaults: the same effective mask.
    EXPECT_EQ(VertexDeclarationCache::getOrCreate(mesh, kP | kN | kC | kT, nullptr), plain);
    DeviceVertexDeclaration* withA = VertexDeclarationCache::getOrCreate(mesh, kP | kN, extraA);
    DeviceVertexDeclaration* withB = VertexDeclarationCache::getOrCreate(mesh, kP | kN, extraB);
    // Neither extra's channel is requested, yet the id of the extra entry alone makes a separate
    // declaration.
    EXPECT_NE(withA, plain);
    EXPECT_NE(withB, withA);
    EXPECT_EQ(VertexDeclarationCache::getOrCreate(mesh, kP | kN, extraA), withA);
    // Five lookups and three creations: the plain one, and one for each extra.
    EXPECT_EQ(device.declarationCount(), 3u);
    ASSERT_EQ(mesh->declarations.size(), 3u);
    for (size_t i = 1; i < mesh->declarations.size(); ++i) {
        EXPECT_LT(mesh->declarations[i - 1].key, mesh->declarations[i].key);
    }
    // The mesh has id 1 and the extras 2 and 3, so the keys are 3, (2 << 32) | 3 and (3 << 32) |
    // 3. The list is kept in ascending order, which puts extraB last.
    EXPECT_EQ(mesh->declarations[2].key, (uint64_t(extraB->id) << 32) | (kP | kN));
}

TEST_F(VertexDeclarationCacheTest, DefaultStreamsAppendInOrderOfFirstNeedUpToFour) {
    getGpuCaps()->keptVertexChannels = static_cast<int32_t>(kN | kC | kT);
    DrawStreamBindings bindings;
    bindings.streamCount = 1;
    bindDefaultChannelStreams(&device, bindings, 10, kP | kN | kC | kT, kP);
    ASSERT_EQ(bindings.streamCount, 3);
    // Constant stream 1 serves normal and tangent, constant stream 0 the colour. They are appended
    // in that order, matching streams 1 and 2 in the declaration for the same request; a change to
    // one order needs the same change in the other.
    EXPECT_EQ(bindings.streams[1].buffer, device.getConstantVertexStream(1, 10).buffer);
    EXPECT_EQ(bindings.streams[2].buffer, device.getConstantVertexStream(0, 10).buffer);
    EXPECT_NE(bindings.streams[1].buffer, bindings.streams[2].buffer);

    // Only the channels requested and missing get a stream.
    DrawStreamBindings colorOnly;
    bindDefaultChannelStreams(&device, colorOnly, 4, kP | kC, kP | kN);
    EXPECT_EQ(colorOnly.streamCount, 1);

    // The report is raised only once, so an earlier occurrence has to be forgotten before it can
    // be counted.
    clearReportOnce();
    ReportCapture capture;
    DrawStreamBindings full;
    // One place is left of four. The normal takes it, the colour finds none and is reported, and
    // the second call finds the bindings full without reporting again.
    full.streamCount = 3;
    bindDefaultChannelStreamsForRange(&device, full, DrawRange{0, 0, 0, 2, 3, 5, {0, 0}}, kN | kC, 0);
    bindDefaultChannelStreams(&device, full, 8, kN | kC, 0);
    EXPECT_EQ(full.streamCount, DrawStreamBindings::kMaxStreams);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("more than four vertex streams"));
}

TEST_F(VertexDeclarationCacheTest, PredefinedLayoutsGetTheirEntries) {
    // Needs the cache that SetUp created, since the layouts take their entries from it.
    rebuildPredefinedVertexLayouts();
    const PredefinedVertexLayout* layouts[] = {&gLayoutPosition, &gLayoutPositionColor, &gLayoutPositionUV0,
                                               &gLayoutPositionColorUV0, &gLayoutPositionNormalUV0,
                                               &gLayoutPreviousPosition};
    for (const PredefinedVertexLayout* layout : layouts) {
        ASSERT_NE(layout->entry, nullptr);
        EXPECT_EQ(layout->entry->channelMask, layout->channelMask);
        // Looking up an equal layout finds the same entry and adds none, so the count below stays
        // at six.
        EXPECT_EQ(layout->entry, cache->findOrInsertLayout(packedLayout(layout->channelMask)));
    }
    EXPECT_EQ(gLayoutPositionNormalUV0.entry->layout.channels[kChannelUV0].offset, 24);
    EXPECT_EQ(cache->entryCount(), 6u);
}

TEST_F(VertexDeclarationCacheTest, HitsAndMissesFromEightThreads) {
    getGpuCaps()->keptVertexChannels = static_cast<int32_t>(kC);
    VertexLayoutEntry* entry = cache->findOrInsertLayout(packedLayout(kP | kN | kUV0 | kUV1));
    // Goes with the real device set on the next line, which is the same recording device as the
    // current one.
    entry->useRealDevice = true;
    setRealGraphicsDevice(&device);
    constexpr int32_t kThreads = 8;
    constexpr uint32_t kMasks = 32;  // every subset of P, N, C, UV0, UV1
    // Sized before the threads start. Each thread writes only its own row, so the rows need no
    // lock.
    std::vector<std::vector<DeviceVertexDeclaration*>> seen(kThreads, std::vector<DeviceVertexDeclaration*>(kMasks));
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int32_t round = 0; round < 50; ++round) {
                for (uint32_t m = 0; m < kMasks; ++m) {
                    // 7 and 32 have no common factor, so m from 0 to 31 reaches each mask once per
                    // round. Adding t shifts the start: thread 0 asks for 0, 7, 14 and thread 1
                    // for 1, 8, 15, which mixes hits with misses on different keys.
                    const uint32_t mask = (m * 7 + uint32_t(t)) % kMasks;
                    DeviceVertexDeclaration* got = VertexDeclarationCache::getOrCreate(entry, mask, nullptr);
                    // A null result is accepted in the first round only; from the second on, this
                    // thread has already asked for the mask once.
                    if (round > 0) {
                        EXPECT_NE(got, nullptr);
                    }
                    seen[t][mask] = got;
                }
            }
        });
    }
    // Joined before the list is read, so nothing changes it during the checks.
    for (std::thread& thread : threads) thread.join();
    setRealGraphicsDevice(nullptr);
    // Threads that miss on the same mask together must still leave a single stored declaration for
    // it.
    ASSERT_EQ(entry->declarations.size(), kMasks);
    // After the first round every thread sees the stored declaration.
    for (uint32_t m = 0; m < kMasks; ++m) {
        const uint64_t key = m;
        // The five channel bits are bits 0 to 4 and there is no extra entry, so each key equals
        // its mask and, in ascending order, its position in the list.
        const auto& stored = entry->declarations[m];
        EXPECT_EQ(stored.key, key);
        for (int32_t t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t][m], stored.declaration);
    }
}

}  // namespace
}  // namespace engine::test
