// The reflection probe's stored form and load repairs, its texture by mode,
// its script setters and its activation.

#include "lighting/probes/CubemapCaptureProbe.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gfx/device/GpuCaps.h"
#include "lighting/probes/ProbeCaptureTestHelpers.h"
#include "math/ColorSpace.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The values a stored probe carries, written out by hand.
struct StoredProbe {
    // The numbers 1, 2, 1 and 2 are the ones the first test below expects back as the card type,
    // custom mode, each-frame refresh and no slicing. The remaining values mostly differ from
    // their neighbours, so two fields read in the wrong order show up as a wrong value.
    int32_t type = 1, mode = 2, refresh = 1, slicing = 2, resolution = 64, reserved = 7;
    float box[3] = {2, 4, 6};
    float offset[3] = {0.5f, -1, 0};
    float nearClip = 0.5f, farClip = 80, shadow = 30;
    int32_t clearMode = 2;
    float colour[4] = {0.25f, 0.5f, 0.75f, 1};
    uint32_t mask = 0x00FF00FFu;
    float intensity = 1.5f, blend = 2;
    uint8_t hdr = 0, boxProjection = 1, reservedFlag = 1, occlusion = 0;
    // The two bytes differ on purpose: a swap left out would give 0x0201, and a 32-bit swap would
    // pull in bytes that belong to the padding.
    uint16_t importance = 0x0102;
    InstanceId custom = 0, baked = 0;

    // Builds the stream field by field instead of calling the probe's own writer, so a mistake
    // shared by its reader and writer cannot cancel out. The order of the calls is the stored
    // order and must change together with the class's stored form.
    std::vector<uint8_t> bytes(bool swapped) const {
        ByteBuilder b(swapped);
        b.u8(1).align();
        for (int32_t v : {type, mode, refresh, slicing, resolution, reserved}) b.u32(uint32_t(v));
        for (float v : box) b.f32(v);
        for (float v : offset) b.f32(v);
        b.f32(nearClip).f32(farClip).f32(shadow).u32(uint32_t(clearMode));
        for (float v : colour) b.f32(v);
        b.u32(mask).f32(intensity).f32(blend);
        // Four flags and a 16-bit importance take 6 bytes, so the align adds 2 bytes of padding
        // before the first reference.
        b.u8(hdr).u8(boxProjection).u8(reservedFlag).u8(occlusion).u16(importance).align();
        // Each reference takes 12 bytes: a 32-bit instance id followed by a 64-bit zero.
        b.u32(uint32_t(custom)).u64(0).u32(uint32_t(baked)).u64(0);
        return b.bytes;
    }
};

class ProbeComponentTest : public ProbeFixture {
protected:
    // The tests compare these textures by instance id alone, so no size or image is set.
    CubemapTexture* makeCubemap() { return make<CubemapTexture>(*CubemapTexture::staticDescriptor()); }
};

// Reads the hand-written bytes in both byte orders and checks each value through its getter. The
// two textures are separate objects, so references read in exchanged order would fail the id
// checks at the end.
TEST_F(ProbeComponentTest, TheStoredFormIsVersionTwoWithImportanceAlignedBeforeTheReferences) {
    CubemapTexture* custom = makeCubemap();
    CubemapTexture* baked = makeCubemap();
    StoredProbe stored;
    stored.custom = custom->getInstanceId();
    stored.baked = baked->getInstanceId();
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        const std::vector<uint8_t> bytes = stored.bytes(swapped);
        // 4 + 6 x 4 + 6 x 4 + 4 x 4 + 4 x 4 + 3 x 4 + 4 + 2, aligned to 4, + 2 x 12.
        EXPECT_EQ(bytes.size(), 128u);
        CubemapCaptureProbe* read = makeProbe("read");
        readStreamed(read, bytes, kArchiveMemoryCopy, swapped);
        EXPECT_EQ(read->type(), probeTypeCard);
        EXPECT_EQ(read->mode(), probeModeCustom);
        EXPECT_EQ(read->refreshMode(), refreshEachFrame);
        EXPECT_EQ(read->timeSlicing(), sliceNone);
        EXPECT_EQ(read->resolution(), 64);
        EXPECT_EQ(read->reservedValue(), 7);
        EXPECT_EQ(read->boxSize().y, 4.0f);
        EXPECT_EQ(read->boxOffset().x, 0.5f);
        EXPECT_EQ(read->nearClip(), 0.5f);
        EXPECT_EQ(read->farClip(), 80.0f);
        EXPECT_EQ(read->shadowDistance(), 30.0f);
        EXPECT_EQ(read->clearMode(), 2);
        EXPECT_EQ(read->clearColor().b, 0.75f);
        EXPECT_EQ(read->cullingMask(), 0x00FF00FFu);
        EXPECT_EQ(read->intensity(), 1.5f);
        EXPECT_EQ(read->blendDistance(), 2.0f);
        EXPECT_FALSE(read->hdr());
        EXPECT_TRUE(read->boxProjection());
        EXPECT_FALSE(read->occlusionCullingOn());
        EXPECT_EQ(read->importance(), 0x0102) << "the 16-bit importance is swapped as 16 bits";
        EXPECT_EQ(read->customTexture().instanceId, custom->getInstanceId());
        EXPECT_EQ(read->bakedTexture().instanceId, baked->getInstanceId());
        // The writer is given no byte order, so its output is compared in the unswapped round
        // only. This comparison also covers the reserved flag, which no check above reads.
        if (!swapped) {
            EXPECT_EQ(writeStreamed(read, kArchiveMemoryCopy), bytes);
        }
    }
}

// Reading and repairing are separate steps here: readStreamed fills the probe with the stored
// values, and checkConsistency then brings them into range.
TEST_F(ProbeComponentTest, ALoadRepairsOutOfRangeValuesSilently) {
    struct Row {
        const char* what;
        int32_t resolution;
        uint16_t importance;
        float nearClip, farClip, shadow, intensity;
        int32_t wantResolution;
        int16_t wantImportance;
        float wantNear, wantFar, wantShadow, wantIntensity;
    };
    const float n = kProbeMinimumNear;
    const float g = kProbeMinimumClipGap;
    // Each row lists six stored values and then the six expected after the repair. The far plane
    // is repaired against the near plane that has already been repaired: in the last row near goes
    // from 0 to n, and far from 0 to n + g rather than to g.
    const Row rows[] = {
        {"in range", 64, 4, 0.5f, 50, 20, 2, 64, 4, 0.5f, 50, 20, 2},
        {"resolution 1, importance -3", 1, uint16_t(-3), 0.5f, 50, 20, 1, 2, 0, 0.5f, 50, 20, 1},
        {"far equal to near", 128, 1, 2, 2, 20, 1, 128, 1, 2, 2 + g, 20, 1},
        {"near at the minimum is raised past it", 128, 1, n, 10, 0, -1, 128, 1, n, 10, 0, 0},
        {"nothing positive", 128, 1, 0, 0, -5, 1, 128, 1, n, n + g, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StoredProbe stored;
        stored.resolution = row.resolution;
        stored.importance = row.importance;
        stored.nearClip = row.nearClip;
        stored.farClip = row.farClip;
        stored.shadow = row.shadow;
        stored.intensity = row.intensity;
        // A negative reserved value is expected back as 0 in every row, whatever the other fields
        // hold.
        stored.reserved = -4;
        CubemapCaptureProbe* p = makeProbe();
        readStreamed(p, stored.bytes(false), kArchiveMemoryCopy, false);
        // The capture starts after the read, so the count of zero speaks for the repairs alone.
        ReportCapture capture;
        p->checkConsistency();
        EXPECT_EQ(capture.count(), 0u);
        EXPECT_EQ(p->resolution(), row.wantResolution);
        EXPECT_EQ(p->importance(), row.wantImportance);
        EXPECT_EQ(p->reservedValue(), 0);
        EXPECT_FLOAT_EQ(p->nearClip(), row.wantNear);
        EXPECT_FLOAT_EQ(p->farClip(), row.wantFar);
        EXPECT_FLOAT_EQ(p->shadowDistance(), row.wantShadow);
        EXPECT_FLOAT_EQ(p->intensity(), row.wantIntensity);
    }
}

// Both rounds convert bytes written by the current writer and differ only in the version put on
// the root node. A difference in the resulting intensity can therefore come only from the version
// check in the conversion.
TEST_F(ProbeComponentTest, AVersionOneProbeReadsItsIntensityThroughLinearToGamma) {
    for (int32_t version : {1, 2}) {
        SCOPED_TRACE(version);
        CubemapCaptureProbe* p = makeProbe();
        // A gamma curve leaves 0 and 1 where they are, so a value between them is needed to tell a
        // converted intensity from an untouched one.
        p->setIntensity(0.5f);
        p->setImportance(3);
        StoredObject stored;
        {
            SchemaTreeBuilder builder(0, &stored.tree, p, int32_t(sizeof(CubemapCaptureProbe)));
            transferSchemaAsRoot(p, builder);
        }
        ASSERT_EQ(stored.tree.nodes[0].version, 2);
        // Records that the field was found at all; without it a renamed cullingMask would skip
        // every check in the loop and the test would still pass.
        bool mask = false;
        for (int32_t i = 0; i < stored.tree.nodes.size(); ++i) {
            SchemaTreeIterator at{&stored.tree, i};
            if (std::strcmp(at.fieldName(), "cullingMask") != 0) continue;
            mask = true;
            EXPECT_EQ(stored.tree.nodes[i].version, 2);
            EXPECT_EQ(stored.tree.nodes[i + 1].metaFlags, 0x400001u);
        }
        EXPECT_TRUE(mask);
        // Only the root node is relabelled, after the checks on the generated tree. Doing it
        // earlier would break the expectation that the class describes itself as version 2.
        stored.tree.nodes[0].version = static_cast<int16_t>(version);
        writeObjectToBuffer(p, &stored.bytes, 0);
        CubemapCaptureProbe* copy = makeProbe("copy");
        convertObject(stored, copy);
        EXPECT_FLOAT_EQ(copy->intensity(), version == 1 ? linearToGamma(0.5f) : 0.5f);
        EXPECT_EQ(copy->importance(), 3);
    }
}

TEST_F(ProbeComponentTest, TheTextureFollowsTheMode) {
    CubemapTexture* baked = makeCubemap();
    CubemapTexture* custom = makeCubemap();
    CubemapCaptureProbe* p = makeProbe();
    // Both textures are set before any mode is tried, so a wrong choice returns the other id and
    // not just an empty reference. The first check relies on the mode that resetToDefaults leaves.
    p->setBakedTexture(baked);
    p->setCustomTexture(custom);
    EXPECT_EQ(p->getTexture().instanceId, baked->getInstanceId());
    p->setMode(probeModeCustom);
    EXPECT_EQ(p->getTexture().instanceId, custom->getInstanceId());

    // Live: the baked texture until a capture is stored.
    p->setMode(probeModeLive);
    // With HDR off, the activation on the next line does not depend on which HDR formats the
    // device can render.
    p->setHdr(false);
    p->finishSetup(0);
    EXPECT_EQ(p->getTexture().instanceId, baked->getInstanceId());
    // A caller's target that resolves wins; once it is gone the probe's own capture shows.
    RenderTargetTexture* target = p->createRenderTarget(false);
    ASSERT_NE(target, nullptr);
    // The capture is looked at only after runFrame, which advances the clock and updates the
    // manager. With sliceNone a single such frame is enough for the checks that follow.
    p->renderFaces(sliceNone, target, true);
    runFrame();
    EXPECT_EQ(p->getTexture().instanceId, target->getInstanceId());
    EXPECT_EQ(p->realtimeTexture(), nullptr) << "a capture into a target keeps no texture of its own";
    p->renderFaces(sliceNone, nullptr, true);
    runFrame();
    ASSERT_NE(p->realtimeTexture(), nullptr);
    EXPECT_EQ(p->getTexture().instanceId, p->realtimeTexture()->getInstanceId());
    p->releaseRealtimeTexture();
    EXPECT_EQ(p->getTexture().instanceId, baked->getInstanceId());

    // Mode 3 matches none of the known modes: the probe then yields an empty reference with id 0
    // and a report that names the number.
    ReportCapture capture;
    p->setMode(3);
    EXPECT_EQ(p->getTexture().instanceId, 0);
    EXPECT_TRUE(capture.contains("unknown mode 3"));
}

// Unlike the repair after a load, which corrects a negative importance silently, the setter
// reports it and names the probe. The valid 5 comes first to show that an ordinary value reports
// nothing.
TEST_F(ProbeComponentTest, ANegativeScriptImportanceReportsAndStoresZero) {
    CubemapCaptureProbe* p = makeProbe("named probe");
    ReportCapture capture;
    p->setImportance(5);
    EXPECT_EQ(p->importance(), 5);
    EXPECT_EQ(capture.count(), 0u);
    p->setImportance(-2);
    EXPECT_EQ(p->importance(), 0);
    EXPECT_TRUE(capture.contains("named probe"));
}

TEST_F(ProbeComponentTest, ALiveHdrProbeOnADeviceThatCannotRenderHdrWarnsAndCapturesWithoutIt) {
    GpuCaps* caps = getGpuCaps();
    ASSERT_NE(caps, nullptr);
    const int32_t hdrFormat = device->getDefaultHdrRenderTargetFormat();
    // The caps outlive this test's probes and the fixture does not restore this entry, so the old
    // value is kept here and put back after the loop.
    const bool before = caps->renderTextureFormatSupported[hdrFormat];
    for (bool renderable : {true, false}) {
        SCOPED_TRACE(renderable);
        caps->renderTextureFormatSupported[hdrFormat] = renderable;
        // Each round needs a new probe, because activation without support turns the probe's own
        // HDR setting off. The test never sets HDR itself and relies on the reset probe having it
        // on.
        CubemapCaptureProbe* p = makeProbe();
        p->setMode(probeModeLive);
        ReportCapture capture;
        p->finishSetup(0);
        EXPECT_EQ(p->hdr(), renderable);
        EXPECT_EQ(capture.contains("HDR"), !renderable);
    }
    caps->renderTextureFormatSupported[hdrFormat] = before;
}

TEST_F(ProbeComponentTest, BoxesAreCentredOnThePositionPlusTheOffsetAndNeverScaled) {
    CubemapCaptureProbe* p = makeProbe("probe", {1, 2, 3});
    // The centre is (1, 2, 3) + (1, 0, -1) = (2, 2, 2). The negative edge of -4 still gives a
    // positive half extent of 2.
    p->setBox(Vector3(-4, 2, 6), Vector3(1, 0, -1));
    Vector3 centre, extents;
    p->getWorldBounds(centre, extents);
    EXPECT_EQ(centre.x, 2.0f);
    EXPECT_EQ(centre.y, 2.0f);
    EXPECT_EQ(centre.z, 2.0f);
    EXPECT_EQ(extents.x, 2.0f) << "half the absolute edge";
    EXPECT_EQ(extents.y, 1.0f);
    EXPECT_EQ(extents.z, 3.0f);
}

}  // namespace
}  // namespace engine::test
