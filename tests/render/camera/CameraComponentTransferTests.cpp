// The camera's stored form against bytes written out by hand, the converting
// read of older data, the repairs after loading and the copy from another camera.

#include <gtest/gtest.h>

#include <cstring>

#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "render/paths/RenderPathData.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraConstants.h"
#include "render/camera/CameraStoredForm.h"
#include "render/camera/CameraTestHelpers.h"

namespace engine::test {
namespace {

using CameraTransferTest = CameraFixture;

// Every stored field away from its default.
void setStoredFields(CameraComponent* camera) {
    // Values that sit side by side differ where they can, so two swapped fields show up. A new
    // stored field needs a line here, in expectStoredFields and in expectedBytes, which all
    // describe the same state.
    camera->clearMode = kCameraClearDepthOnly;
    camera->clearColor = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    camera->viewportRect = FloatRect{0.1f, 0.2f, 0.5f, 0.6f};
    camera->nearClip = 0.7f;
    camera->farClip = 321.0f;
    camera->fieldOfView = 45.0f;
    camera->orthographic = 1;
    camera->orthoHalfHeight = 2.5f;
    camera->depth = -3.0f;
    // The bytes of this mask read differently from either end, f0 00 ff 00 against 00 ff 00 f0, so
    // a missed byte swap is noticed.
    camera->cullingMask = 0x00ff00f0u;
    camera->renderPathSetting = 2;
    camera->targetTexture.instanceId = 0x1234;
    camera->displayIndex = 3;
    camera->stereoEyeMask = 2;
    camera->highRangeAllowed = 1;
    camera->occlusionCullingOn = 0;
    camera->eyeConvergence = 12.0f;
    camera->eyeSeparation = 0.05f;
    camera->renderFirstEyeOnly = 1;
}

void expectStoredFields(const CameraComponent* camera) {
    // The checks do not stop at the first mismatch, so one run shows every field that went wrong.
    // Of the colour, just the first and last channels are compared here.
    EXPECT_EQ(camera->clearMode, kCameraClearDepthOnly);
    EXPECT_FLOAT_EQ(camera->clearColor.r, 0.1f);
    EXPECT_FLOAT_EQ(camera->clearColor.a, 0.4f);
    EXPECT_EQ(camera->viewportRect, (FloatRect{0.1f, 0.2f, 0.5f, 0.6f}));
    EXPECT_FLOAT_EQ(camera->nearClip, 0.7f);
    EXPECT_FLOAT_EQ(camera->farClip, 321.0f);
    EXPECT_FLOAT_EQ(camera->fieldOfView, 45.0f);
    EXPECT_EQ(camera->orthographic, 1);
    EXPECT_FLOAT_EQ(camera->orthoHalfHeight, 2.5f);
    EXPECT_FLOAT_EQ(camera->depth, -3.0f);
    EXPECT_EQ(camera->cullingMask, 0x00ff00f0u);
    EXPECT_EQ(camera->renderPathSetting, 2);
    EXPECT_EQ(camera->targetTexture.instanceId, 0x1234);
    EXPECT_EQ(camera->displayIndex, 3);
    EXPECT_EQ(camera->stereoEyeMask, 2);
    EXPECT_EQ(camera->highRangeAllowed, 1);
    EXPECT_EQ(camera->occlusionCullingOn, 0);
    EXPECT_FLOAT_EQ(camera->eyeConvergence, 12.0f);
    EXPECT_FLOAT_EQ(camera->eyeSeparation, 0.05f);
    EXPECT_EQ(camera->renderFirstEyeOnly, 1);
}

// The bytes of setStoredFields in a memory copy (the base is the enabled byte, aligned).
std::vector<uint8_t> expectedBytes(bool swapped) {
    // The chain follows the stored order, and swapped changes the byte order within a value but
    // not the order or the padding. The target texture takes two entries: its instance id and a
    // 64-bit zero. Two flag bytes share one padding step near the end, and the final byte has no
    // padding after it.
    return ByteBuilder(swapped)
        .u8(1).align()
        .u32(kCameraClearDepthOnly)
        .f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f)
        .f32(0.1f).f32(0.2f).f32(0.5f).f32(0.6f)
        .f32(0.7f).f32(321.0f).f32(45.0f)
        .u8(1).align()
        .f32(2.5f).f32(-3.0f)
        .u32(0x00ff00f0u)
        .u32(2)
        .u32(0x1234).u64(0)
        .u32(3).u32(2)
        .u8(1).u8(0).align()
        .f32(12.0f).f32(0.05f)
        .u8(1)
        .bytes;
}

// The twenty are the nineteen fields of setStoredFields and the enabled byte that the base writes
// in front of them.
TEST_F(CameraTransferTest, TheStreamedFormHoldsTheTwentyFieldsInOrder) {
    CameraComponent* camera = makeCamera();
    setStoredFields(camera);
    EXPECT_EQ(writeStreamed(camera, kArchiveMemoryCopy), expectedBytes(false));
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        CameraComponent* read = makeCamera("read");
        // The layer distance and the texture request get values that the data does not hold, so a
        // read that reset or overwrote them would be noticed.
        read->layerFarDistances[4] = 9.0f;
        read->depthTextureRequest = kCameraDepthNormalsTexture;
        // Builds the matrices so that their flags are clear. The flags found raised at the end
        // must then come from the read.
        read->getWorldToClipMatrix();
        // The swapped value goes in twice, once to produce the bytes and once to tell the reader
        // how to take them.
        readStreamed(read, expectedBytes(swapped), kArchiveMemoryCopy, swapped);
        expectStoredFields(read);
        EXPECT_FLOAT_EQ(read->layerFarDistances[4], 9.0f) << "not stored";
        EXPECT_EQ(read->depthTextureRequest, kCameraDepthNormalsTexture) << "not stored";
        EXPECT_TRUE(read->projectionDirty && read->worldToClipDirty) << "a read dirties the matrices";
    }
}

TEST_F(CameraTransferTest, WriteThenReadRestoresTheFieldsAndNothingElse) {
    CameraComponent* camera = makeCamera();
    setStoredFields(camera);
    // These three differ from the defaults in the source but are not part of the stored form. The
    // second camera must therefore keep its own 0, 0 and 1.
    camera->layerFarDistances[0] = 50.0f;
    camera->depthTextureRequest = kCameraDepthTexture;
    camera->aspect = 3.0f;
    CameraComponent* read = makeCamera("read");
    // Uses flags of 0 on both sides, so the round trip is also covered without the memory copy
    // flag of the test before.
    readStreamed(read, writeStreamed(camera, 0), 0, false);
    expectStoredFields(read);
    EXPECT_FLOAT_EQ(read->layerFarDistances[0], 0.0f);
    EXPECT_EQ(read->depthTextureRequest, 0);
    EXPECT_FLOAT_EQ(read->aspect, 1.0f);
}

TEST_F(CameraTransferTest, TheSchemaPadsOnlyAfterTheTwoMarkedBytes) {
    CameraComponent* camera = makeCamera();
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(camera, &tree, 0);
    std::vector<std::string> aligned;
    const char* last = nullptr;
    // Walks the direct children of the root in stored order. The variable last keeps the name from
    // the latest step and stays null if the tree has no fields.
    for (SchemaTreeIterator field = tree.root().firstChild(); field.tree != nullptr; field = field.nextSibling()) {
        if (field.node().metaFlags & kMetaAlignAfter) aligned.push_back(field.fieldName());
        last = field.fieldName();
    }
    // The first name belongs to the base, the other two to the camera. The high range byte is not
    // in the list because the occlusion byte follows it directly and the padding comes after both.
    EXPECT_EQ(aligned, (std::vector<std::string>{"enabled", kCameraOrthographicField, kCameraOcclusionCullingField}));
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last, kCameraFirstEyeOnlyField);
}

TEST_F(CameraTransferTest, AConvertingReadFindsTheFormerNameAndKeepsMissingFields) {
    CameraComponent* camera = makeCamera();
    setStoredFields(camera);
    StoredObject stored;
    // Schema and bytes are made with the same flags, so the tree describes exactly the bytes
    // stored next to it.
    generateSchemaForObject(camera, &stored.tree, 0);
    stored.bytes = toByteArray(writeStreamed(camera, 0));
    struct Rename {
        const char* from;
        const char* to;
    };
    // Older data: `orthographic` under its former name; the separation under a name this camera does not know.
    for (const Rename& rename : {Rename{kCameraOrthographicField, kCameraFormerOrthographicField},
                                 Rename{kCameraEyeSeparationField, "unknownField"}}) {
        // Changes names in the schema alone and leaves the bytes as they are. The converting read
        // must then find each field by its name and not by its position.
        for (int32_t i = 0; i < stored.tree.nodes.size(); ++i) {
            SchemaTreeIterator at{&stored.tree, i};
            if (std::strcmp(at.fieldName(), rename.from) == 0) stored.tree.setFieldName(at, rename.to);
        }
    }
    CameraComponent* read = makeCamera("read");
    // Differs from the 0.05 in the data, so the check can tell a kept value from one that was
    // read.
    read->eyeSeparation = 0.5f;
    // The whole input counts as consumed, so the bytes of the unknown field are stepped over and
    // the fields around it still land in the right place.
    EXPECT_EQ(convertObject(stored, read), stored.bytes.size());
    EXPECT_EQ(read->orthographic, 1) << "read through the alias";
    EXPECT_FLOAT_EQ(read->eyeSeparation, 0.5f) << "missing: kept";
    EXPECT_EQ(read->cullingMask, 0x00ff00f0u);
    EXPECT_EQ(read->viewportRect, (FloatRect{0.1f, 0.2f, 0.5f, 0.6f}));
    EXPECT_FLOAT_EQ(read->clearColor.b, 0.3f);
    EXPECT_EQ(read->targetTexture.instanceId, 0x1234);
}

TEST_F(CameraTransferTest, FinishingTheLoadRepairsPathAndClipping) {
    struct Case {
        const char* name;
        int32_t path;
        bool orthographic;
        float nearClip;
        float farClip;
        int32_t expectedPath;
        float expectedNear;
        float expectedFar;
    };
    // The path is limited to the range -1 to 3, so 7 becomes 3 and -5 becomes -1. Near is raised
    // to the minimum for a perspective camera, while an orthographic one may keep 0 or -10. Far is
    // then measured against the repaired near: 0 and 0 in perspective end at the minimum and the
    // minimum plus the gap, and 5 with 2 ends at 5 plus the gap.
    const Case cases[] = {
        {"path 7", 7, false, 1, 100, 3, 1, 100},
        {"path -5", -5, false, 1, 100, -1, 1, 100},
        {"perspective near 0", 0, false, 0, 0, 0, kCameraMinimumNearClip,
         kCameraMinimumNearClip + kCameraMinimumNearFarGap},
        {"orthographic near 0", 1, true, 0, 0, 1, 0, kCameraMinimumNearFarGap},
        {"orthographic negative near", 1, true, -10, 10, 1, -10, 10},
        {"far behind near", 1, false, 5, 2, 1, 5, 5 + kCameraMinimumNearFarGap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraComponent* camera = makeCamera();
        // The fields are written directly, the way a load leaves them, so that finishLoad meets
        // the unrepaired values.
        camera->renderPathSetting = c.path;
        camera->orthographic = c.orthographic;
        camera->nearClip = c.nearClip;
        camera->farClip = c.farClip;
        ReportCapture capture;
        camera->finishLoad();
        EXPECT_EQ(camera->renderPathSetting, c.expectedPath);
        EXPECT_FLOAT_EQ(camera->nearClip, c.expectedNear);
        EXPECT_FLOAT_EQ(camera->farClip, c.expectedFar);
        EXPECT_EQ(capture.count(), 0u) << "repairs are silent";
    }
}

// Records what the remap visits.
struct RecordingFunctor final : ReferenceFunctor {
    // Returns the id unchanged, so the remap can be observed without altering the references it
    // visits.
    InstanceId operator()(InstanceId id, uint32_t) override {
        visited.push_back(id);
        return id;
    }
    std::vector<InstanceId> visited;
};

TEST_F(CameraTransferTest, TheRemapVisitsTheTargetTextureAfterTheBase) {
    CameraComponent* camera = makeCamera();
    camera->targetTexture.instanceId = 77;
    // The replacement shader gets an id as well, to show that the remap passes it by: just the
    // entity and the target texture are visited.
    camera->replacementShader.instanceId = 78;
    RecordingFunctor functor;
    ReferenceRemapper remapper(0, false);
    remapper.functor = &functor;
    camera->transferRemap(remapper);
    // Stops the test here if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(functor.visited.size(), 2u);
    EXPECT_EQ(functor.visited[0], camera->getEntity()->getInstanceId());
    EXPECT_EQ(functor.visited[1], 77);
}

TEST_F(CameraTransferTest, CopyingTakesPlacementAndStateButNotTheHolders) {
    CameraComponent* source = makeCamera("source");
    TransformComponent* from = source->getEntity()->getTransform();
    from->setLocalPosition(Vector3(1, 2, 3));
    from->setLocalRotation(Quaternion{0, 0, 0.70710678f, 0.70710678f});
    from->setLocalScale(Vector3(2, 3, 4));
    source->getEntity()->setLayer(5);
    setStoredFields(source);
    Matrix4x4 custom = Matrix4x4::identity();
    // With the copied position and rotation, an automatic view would have 1 in this element.
    // Finding 4 in the copy proves that the custom matrix itself came across.
    custom.m[13] = 4.0f;
    source->setWorldToCameraMatrix(custom);
    source->depthTextureRequest = kCameraDepthNormalsTexture;
    source->layerFarDistances[31] = 8.0f;
    source->setReplacementShader(12, "RenderType");
    CameraEffectEntry effect;
    // The callback does nothing because the effect is not run. It is there to give the source
    // something that the copy must not receive.
    effect.callback = [](EntityComponent*, TextureBase*, TextureBase*) {};
    effect.opaqueStage = 1;
    source->addEffect(effect);

    CameraComponent* copy = makeCamera("copy");
    // Remembered before the copy, so the later comparison shows that the camera kept its own
    // holder and does not share the source's.
    RenderPathData* holder = copy->renderPathData;
    copy->copyFrom(*source);
    TransformComponent* to = copy->getEntity()->getTransform();
    EXPECT_TRUE(approximatelyEqual(to->getWorldPosition(), Vector3(1, 2, 3), 1e-5f));
    EXPECT_TRUE(approximatelyEqual(to->getLocalScale(), Vector3(2, 3, 4), 1e-5f));
    EXPECT_NEAR(to->getWorldRotation().z, 0.70710678f, 1e-5f);
    // The layer belongs to the entity and not to the camera, yet copyFrom carries it over together
    // with the placement.
    EXPECT_EQ(copy->getEntity()->getLayer(), 5);
    expectStoredFields(copy);
    EXPECT_EQ(copy->autoWorldToCamera, 0);
    EXPECT_FLOAT_EQ(copy->getWorldToCameraMatrix().m[13], 4.0f);
    EXPECT_EQ(copy->depthTextureRequest, kCameraDepthNormalsTexture);
    EXPECT_FLOAT_EQ(copy->layerFarDistances[31], 8.0f);
    EXPECT_STREQ(copy->replacementTag.c_str(), "RenderType");
    EXPECT_EQ(copy->renderPathData, holder);
    EXPECT_TRUE(copy->renderPathData->effectChain.empty()) << "the effect lists are not copied";
}

}  // namespace
}  // namespace engine::test
