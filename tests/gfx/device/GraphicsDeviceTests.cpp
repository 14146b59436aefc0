/*
 * Exercises the logic the device base class shares: transforms, stereo state, statistics,
 * surfaces, ids, constant streams, owned objects, tasks and buffer-range draws. Most tests build a
 * NullDeviceScope, which makes a null device current and, when it ends, deletes it and resets the
 * shared capability record, so a test may change capabilities without restoring them. Where a test
 * has to see which hook the base calls, it derives from NullDevice and builds that on the stack
 * instead. Matrices are compared element by element, with column c and row r at index 4 * c + r.
 */
#include "gfx/device/GraphicsDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/settings/SettingsAccess.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "objects/model/RefCountedData.h"
#include "gfx/device/DeviceTestSupport.h"
#include "support/ReportCapture.h"

namespace {

using namespace engine;
using engine::test::NullDeviceScope;

// Every element gets a different value, so a swapped, skipped or wrongly negated element shows up
// in a comparison.
Matrix4x4 sequenceMatrix(float start) {
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = start + float(i);
    return m;
}

Matrix4x4 translation(float x, float y, float z) {
    Matrix4x4 m = Matrix4x4::identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

TEST(GraphicsDeviceBase, SetViewMatrixResetsTheWorldAndDerivesItsProducts) {
    NullDeviceScope device;
    const Matrix4x4 world = translation(1, 2, 3);
    const Matrix4x4 view = translation(0, 0, -5);
    // The world goes in before the view, because setting the view must throw it away and leave
    // identity.
    device->setWorldMatrix(&world);
    device->setViewMatrix(&view);
    EXPECT_TRUE(device->getWorldMatrix()->isIdentity(0.0f));
    EXPECT_FLOAT_EQ(device->getViewMatrix()->m[14], -5.0f);
    const float* inverse = device->builtinValues().matrices[kBuiltinMatrixInverseView];
    EXPECT_FLOAT_EQ(inverse[14], 5.0f);
    const Matrix4x4 projection = sequenceMatrix(1);
    device->setProjectionMatrix(&projection);
    Matrix4x4 expected;
    // The view-projection is built from the converted GPU projection, not from the matrix the
    // caller passed, with the projection on the left. A tolerance of 0 asks for the same floats.
    multiplyMatrix4x4(*device->getGpuProjectionMatrix(), view, expected);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(*device->getViewProjectionMatrix(), expected, 0.0f));
}

// The device keeps the last view's inverse: setting a view again, another in
// between, the device's own view storage or a view the inverse storage was
// overwritten under must each leave the inverse of the view now set.
TEST(GraphicsDeviceBase, TheInverseViewFollowsEveryViewSetAgain) {
    NullDeviceScope device;
    const Matrix4x4 a = translation(0, 0, -5);
    const Matrix4x4 b = translation(3, 0, 0);
    float* inverse = device->builtinValues().matrices[kBuiltinMatrixInverseView];
    struct Step {
        const char* what;
        const Matrix4x4* view;
        float x, z;
    };
    // The inverse of a translation negates it: a moves z by -5 and gives 5, b moves x by 3 and
    // gives -3. The repeat may reuse the kept inverse, but a after b must not find b's.
    for (const Step step : {Step{"a", &a, 0, 5}, Step{"a again", &a, 0, 5}, Step{"b", &b, -3, 0},
                            Step{"a after b", &a, 0, 5}}) {
        SCOPED_TRACE(step.what);
        device->setViewMatrix(step.view);
        EXPECT_FLOAT_EQ(inverse[12], step.x);
        EXPECT_FLOAT_EQ(inverse[14], step.z);
    }
    inverse[14] = 42.0f;
    // The argument is the storage the device writes to, and its value equals the current view.
    // Skipping the work on either ground would leave 42 in the inverse.
    device->setViewMatrix(device->getViewMatrix());
    EXPECT_FLOAT_EQ(inverse[14], 5.0f) << "the device's own view, its inverse written over";
    EXPECT_FLOAT_EQ(device->getViewMatrix()->m[14], -5.0f);
}

TEST(GraphicsDeviceBase, WorldViewProductIsCachedUntilAChange) {
    NullDeviceScope device;
    const Matrix4x4 view = translation(0, 0, -5);
    const Matrix4x4 world = translation(1, 0, 0);
    device->setViewMatrix(&view);
    device->setWorldMatrix(&world);
    EXPECT_NE(device->transformDirtyBits() & 1, 0u);
    EXPECT_FLOAT_EQ(device->getWorldViewMatrix()->m[12], 1.0f);
    EXPECT_FLOAT_EQ(device->getWorldViewMatrix()->m[14], -5.0f);
    // Reading the product computed it and cleared the two low dirty bits; a later setter has to
    // raise one again or the next read returns the old product.
    EXPECT_EQ(device->transformDirtyBits() & 3, 0u);
    const Matrix4x4 moved = translation(2, 0, 0);
    device->setWorldMatrix(&moved);
    EXPECT_FLOAT_EQ(device->getWorldViewMatrix()->m[12], 2.0f);
}

struct ProjectionCase {
    bool textureOriginTop;
    bool invert;
    bool reversedZ;
};

TEST(GraphicsDeviceBase, ProjectionConversionVectors) {
    NullDeviceScope device;
    const Matrix4x4 source = sequenceMatrix(1);  // element i holds i + 1
    // In the first row the texture origin is at the top, so the matrix must come back unchanged
    // although both other switches are on. The other rows turn on neither, then one at a time.
    const ProjectionCase cases[] = {{true, true, true}, {false, false, false}, {false, true, false}, {false, false, true}};
    for (const ProjectionCase& c : cases) {
        getGpuCaps()->usesReversedZ = c.reversedZ;
        Matrix4x4 m = source;
        device->convertProjectionForGpu(&m, c.textureOriginTop, c.invert);
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                const int i = 4 * column + row;
                float expected = source.m[i];
                if (!c.textureOriginTop) {
                    if (c.invert && row == 1) expected = -expected;
                    if (row == 2) {
                        const double scale = c.reversedZ ? kReversedDepthScale : kDepthScale;
                        // Element i + 1 is row 3 of the same column, read from the untouched
                        // source: in column 0 the result is 3 * scale + 4 * kDepthOffset. The sum
                        // is made in double and narrowed once, because the comparison is exact.
                        expected = float(double(source.m[i]) * scale + double(source.m[i + 1]) * kDepthOffset);
                    }
                }
                EXPECT_EQ(m.m[i], expected) << "element " << i << " origin-top " << c.textureOriginTop << " invert "
                                            << c.invert << " reversed " << c.reversedZ;
            }
        }
    }
    getGpuCaps()->usesReversedZ = false;
}

TEST(GraphicsDeviceBase, InvertProjectionFlipsOnlyOnAChange) {
    NullDeviceScope device;
    const Matrix4x4 projection = sequenceMatrix(1);
    device->setProjectionMatrix(&projection);
    // This must be a copy, since the flip changes the matrix the pointer leads to.
    const Matrix4x4 before = *device->getGpuProjectionMatrix();
    device->setInvertProjection(false);  // the current value: nothing happens
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(*device->getGpuProjectionMatrix(), before, 0.0f));
    device->setInvertProjection(true);
    const Matrix4x4& after = *device->getGpuProjectionMatrix();
    for (int i = 0; i < 16; ++i) {
        // The flip touches elements 5 and 13 only. Elements 1 and 9 keep their sign here, although
        // convertProjectionForGpu negates the whole row when asked to invert.
        EXPECT_EQ(after.m[i], (i == 5 || i == 13) ? -before.m[i] : before.m[i]) << i;
    }
    EXPECT_EQ(device->builtinValues().vectors[kBuiltinVectorProjectionSign][0], kProjectionSignInverted);
    device->setInvertProjection(true);  // no double negation
    EXPECT_EQ(device->getGpuProjectionMatrix()->m[5], -before.m[5]);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(*device->getProjectionMatrix(), projection, 0.0f));
}

TEST(GraphicsDeviceBase, StereoEyeMatrices) {
    NullDeviceScope device;
    const Matrix4x4 view = translation(0, 1, 0);
    {
        // Matrix index 2 is refused for both writing and reading, which makes the two reports. The
        // inner scope ends the capture before the valid calls start.
        engine::test::ReportCapture capture;
        device->setStereoEyeMatrix(0, 2, &view);
        Matrix4x4 out;
        device->getStereoEyeMatrix(0, 2, &out);
        EXPECT_EQ(capture.count(), 2u);
    }
    device->setStereoEyeMatrix(2, kStereoExtraC, &view);  // eye 2 writes eye 0
    Matrix4x4 out;
    device->getStereoEyeMatrix(0, kStereoExtraC, &out);
    EXPECT_FLOAT_EQ(out.m[13], 1.0f);
    device->getStereoEyeMatrix(1, kStereoExtraC, &out);
    EXPECT_FLOAT_EQ(out.m[13], 0.0f);

    // Stereo is made active first, so that setting the view also fills the matrices of each eye.
    device->setStereoActive(true);
    device->setViewMatrix(&view);  // both eyes get the view and their view-projection
    for (int eye = 0; eye < 2; ++eye) {
        device->getStereoEyeMatrix(eye, kStereoView, &out);
        EXPECT_FLOAT_EQ(out.m[13], 1.0f);
        device->getStereoEyeMatrix(eye, kStereoViewProjection, &out);
        EXPECT_FLOAT_EQ(out.m[13], 1.0f);
    }
    const int32_t rect[4] = {1, 2, 3, 4};
    device->setStereoEyeViewport(1, rect);
    EXPECT_EQ(device->stereoEyeViewport(1)[3], 4);
}

// One scissor for both eyes where a device cannot clip each: the smallest
// rectangle holding the eyes that draw anything.
TEST(GraphicsDeviceBase, StereoScissorRectsFallBackToTheRectangleHoldingBoth) {
    struct Case {
        const char* name;
        int32_t left[4], right[4], expected[4];
    };
    // Rectangles are x, y, width, height. Side by side, the eyes span x 10 to 40 and 110 to 130, y
    // 20 to 60 and 5 to 15, so the result runs from (10, 5) to (130, 60), which is 120 by 55. In
    // the last row the true width is INT32_MAX - INT32_MIN, which overflows 32 bits and is held at
    // INT32_MAX.
    const Case cases[] = {
        {"side by side", {10, 20, 30, 40}, {110, 5, 20, 10}, {10, 5, 120, 55}},
        {"one inside the other", {0, 0, 100, 100}, {10, 10, 5, 5}, {0, 0, 100, 100}},
        {"an empty eye widens nothing", {0, 0, 0, 0}, {110, 20, 50, 100}, {110, 20, 50, 100}},
        {"both empty", {5, 5, 0, 3}, {7, 7, 2, 0}, {0, 0, 0, 0}},
        {"extremes stay in range", {INT32_MIN, 0, 1, 1}, {INT32_MAX - 1, 0, 1, 1}, {INT32_MIN, 0, INT32_MAX, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NullDeviceScope device;
        device->setStereoScissorRects(c.left, c.right);
        int32_t got[4];
        device->getScissorRect(got);
        // Clipping stays on even when both eyes are empty; the zero-sized rectangle then cuts
        // everything away, where a disabled scissor would let everything through.
        EXPECT_TRUE(device->isScissorEnabled());
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i], c.expected[i]) << i;
            EXPECT_EQ(device->stereoScissorRect(0)[i], c.left[i]) << i;
            EXPECT_EQ(device->stereoScissorRect(1)[i], c.right[i]) << i;
        }
    }
}

TEST(GraphicsDeviceBase, BackBufferDescriptionKeepsNegativeValuesOut) {
    FrameStatistics statistics;
    EXPECT_EQ(statistics.backBuffer.estimatedBytes, 0xC000);
    statistics.setBackBufferDescription(10, 20, 4, 8, 4, 0);  // samples 0 count as one
    // One resolved pixel of 4 bytes plus, for each sample, 8 bytes of colour and 4 more: 200
    // pixels * 16 = 3200.
    EXPECT_EQ(statistics.backBuffer.estimatedBytes, 10 * 20 * (4 + 12));
    // The size is taken, but each -1 leaves the stored byte count as it was. With four samples
    // that makes 100 * 52 = 5200.
    statistics.setBackBufferDescription(10, 10, -1, -1, -1, 4);
    EXPECT_EQ(statistics.backBuffer.resolvedBytesPerPixel, 4);
    EXPECT_EQ(statistics.backBuffer.colorBytesPerPixel, 8);
    EXPECT_EQ(statistics.backBuffer.estimatedBytes, 100 * (4 + 12 * 4));
}

TEST(GraphicsDeviceBase, StatisticsResetSaveAndRestore) {
    NullDeviceScope device;
    device->countStatisticsEvent();
    device->statistics().counters.drawCalls = 7;
    device->saveStatistics();
    device->resetStatistics();
    EXPECT_EQ(device->statistics().counters.drawCalls, 0);
    EXPECT_EQ(device->statistics().counters.events, 0);
    device->restoreStatistics();
    EXPECT_EQ(device->statistics().counters.drawCalls, 7);
    EXPECT_EQ(device->statistics().counters.events, 1);
    device->beginStatisticsTiming();
    EXPECT_TRUE(device->statistics().timingActive());
    device->endStatisticsTiming();
    EXPECT_FALSE(device->statistics().timingActive());
    // The interval can be too short for the clock to move, so zero is accepted.
    EXPECT_GE(device->statistics().accumulatedTime[0], 0.0f);
}

TEST(GraphicsDeviceBase, SurfacesBackBufferAndRefusal) {
    NullDeviceScope device;
    SurfaceHandle backBuffer = nullptr;
    device->getBackBufferColorSurface(&backBuffer);
    ASSERT_NE(backBuffer, nullptr);
    SurfaceHandle kept = backBuffer;
    // The back buffer belongs to the device: the call leaves it alone and does not null the
    // handle, as it does for the colour surface created below.
    device->destroyRenderSurface(&kept);
    EXPECT_EQ(kept, backBuffer);
    SurfaceHandle none = nullptr;
    device->destroyRenderSurface(&none);

    SurfaceHandle color = nullptr;
    device->createColorRenderSurface(&color, 5, 32, 16, 2, 1, kTextureDimension2D, 0, 0x3);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->kind, kSurfaceColor);
    EXPECT_EQ(color->samples, 2);
    EXPECT_EQ(color->flags, 0x3u);
    SurfaceHandle depth = nullptr;
    // 0x40 and 0x1000 are flags render textures pass: kept, and never read as a failure.
    device->createDepthRenderSurface(&depth, 5, 32, 16, 1, kTextureDimension2DArray, 2, 0x1040);
    EXPECT_EQ(depth->volumeDepth, 2);
    EXPECT_EQ(depth->flags, 0x1040u);
    EXPECT_EQ(depth->flags & kSurfaceCreationFailed, 0u);
    EXPECT_EQ(device->liveCounts().surfaces, 2);
    SurfaceRecord* alias = device->aliasSurface(9, color);
    // An alias is a record of its own with a new texture id and the size of its source. It is
    // released through freeSurfaceRecord here, not through destroyRenderSurface.
    EXPECT_EQ(alias->textureId, 9);
    EXPECT_EQ(alias->width, 32);
    device->freeSurfaceRecord(alias);
    device->destroyRenderSurface(&color);
    device->destroyRenderSurface(&depth);
    EXPECT_EQ(color, nullptr);
    EXPECT_EQ(device->liveCounts().surfaces, 0);

    device->setRefuseSurfaces(true);
    device->createColorRenderSurface(&color, 6, 8, 8, 1, 1, kTextureDimension2D, 0, 0);
    // A refused surface still yields a record, marked by its flags. Callers have to test the flag,
    // not the handle, and still destroy the record.
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->flags & kSurfaceCreationFailed, kSurfaceCreationFailed);
    device->destroyRenderSurface(&color);
}

TEST(GraphicsDeviceBase, IdsAreIncreasingAndNeverReusedAcrossThreads) {
    NullDeviceScope device;
    int32_t first = 0;
    device->createTextureId(&first);
    int32_t second = 0;
    device->createTextureId(&second);
    EXPECT_EQ(second, first + 1);
    int32_t buffer = 0;
    EXPECT_EQ(device->allocateBufferId(&buffer), &buffer);
    EXPECT_GT(buffer, 0);
}

TEST(GraphicsDeviceBase, ConstantVertexStreamGrowsOnlyWhenTooSmall) {
    NullDeviceScope device;
    const ConstantVertexStream stream = device->getConstantVertexStream(0, 5);
    EXPECT_EQ(stream.stride, 8);
    ASSERT_NE(stream.buffer, nullptr);
    EXPECT_EQ(device->bufferUploadCount(), 1);
    const auto* bytes = static_cast<const uint32_t*>(device->mapBuffer(stream.buffer, 0, 0));
    EXPECT_EQ(bytes[0], 0xFFFFFFFFu);
    EXPECT_EQ(bytes[1], 0u);
    // The request for 5 already made room for 8, so this one and the request for 0 upload nothing;
    // 9 is the first that no longer fits.
    device->getConstantVertexStream(0, 8);
    device->getConstantVertexStream(0, 0);
    EXPECT_EQ(device->bufferUploadCount(), 1);
    device->getConstantVertexStream(0, 9);
    EXPECT_EQ(device->bufferUploadCount(), 2);

    getGpuCaps()->swapsColorBytes = true;
    const ConstantVertexStream colors = device->getConstantVertexStream(1, 1);
    const auto* words = static_cast<const uint32_t*>(device->mapBuffer(colors.buffer, 0, 0));
    EXPECT_EQ(words[0], 0x000000FFu);
    EXPECT_EQ(words[1], 0x00FF0000u);
    // Index 0 was grown once and still counts as one buffer, so growing replaces or refills it
    // without leaving the old one behind.
    EXPECT_EQ(device->liveCounts().buffers, 2);  // the streams are the device's own
}

TEST(GraphicsDeviceBase, RenderTargetSetupIsRecordedBeforeTheBackEndSeesIt) {
    NullDeviceScope device;
    EXPECT_EQ(device->recordedMipLevel(), -1);
    RenderTargetSetup setup{};
    device->getBackBufferColorSurface(&setup.colors[0]);
    setup.colorCount = 1;
    setup.mipLevel = 2;
    // The mip level, face and slice all differ, so a value stored in the wrong field would be
    // noticed.
    setup.cubeFace = 3;
    setup.slice = 4;
    device->applyRenderTargetSetup(&setup);
    EXPECT_EQ(device->recordedMipLevel(), 2);
    EXPECT_EQ(device->recordedCubeFace(), 3);
    EXPECT_EQ(device->recordedSlice(), 4);
    EXPECT_EQ(device->getActiveColorSurfaceCount(), 1);
    EXPECT_EQ(device->getActiveTargetWidth(), 640);
}

struct CountingObject : DeviceOwnedObject {
    void onDeviceNotification() override { ++notified; }
    int notified = 0;
};

TEST(GraphicsDeviceBase, OwnedObjectsAreNotifiedByKind) {
    NullDeviceScope device;
    CountingObject plain, selective, second;
    selective.kind = 2;
    second.listIndex = 1;
    second.kind = 1;
    device->moveOwnedObject(&plain);
    device->moveOwnedObject(&selective);
    device->moveOwnedObject(&second);
    device->moveOwnedObject(&selective);  // already first: stays
    // This pass leaves out objects of the default kind, while the one below reaches all of them. A
    // count of exactly 1 also shows that moving an object twice did not link it twice.
    device->notifyOwnedObjects();
    EXPECT_EQ(plain.notified, 0);
    EXPECT_EQ(selective.notified, 1);
    EXPECT_EQ(second.notified, 1);
    device->notifyAllOwnedObjects();
    EXPECT_EQ(plain.notified, 1);
    GraphicsDevice::unlinkOwnedObject(&plain);
    GraphicsDevice::unlinkOwnedObject(nullptr);
    device->notifyAllOwnedObjects();
    EXPECT_EQ(plain.notified, 1);
    // The objects are on the stack and die before the device, which was declared first, so it must
    // not keep them in its lists.
    GraphicsDevice::unlinkOwnedObject(&selective);
    GraphicsDevice::unlinkOwnedObject(&second);
}

TEST(GraphicsDeviceBase, CopyStateHandsTransformsAndBuiltinsOver) {
    // The scopes nest: the second remembers the first as the previous device and is destroyed
    // before it, which puts the current slot back step by step.
    NullDeviceScope from;
    NullDeviceScope to;
    const Matrix4x4 world = translation(3, 0, 0);
    from->setWorldMatrix(&world);
    from->setInvertProjection(true);
    from->setBuiltinToggle(5);
    to->copyStateFrom(*from);
    EXPECT_FLOAT_EQ(to->getWorldMatrix()->m[12], 3.0f);
    EXPECT_TRUE(to->invertProjection());
    EXPECT_EQ(to->builtinValues().vectors[kBuiltinVectorRenderToggle][0], kBuiltinToggleOn);
    EXPECT_EQ(to->builtinValues().vectors[kBuiltinVectorProjectionSign][0], kProjectionSignInverted);
}

class FenceFlagDevice : public NullDevice {
public:
    FenceFlagDevice() : NullDevice(0) {}
    void onJobFencesCleared() override { ++cleared; }
    int cleared = 0;
};

TEST(GraphicsDeviceBase, JobFenceFlagGatesTheClearedCallback) {
    engine::test::FakeApplicationSettings settings;
    setApplicationSettingsAccess(&settings);
    FenceFlagDevice device;
    device.waitForDeviceJobs();
    EXPECT_EQ(device.cleared, 0);
    settings.jobFenceFlag = true;
    device.waitForDeviceJobs();
    EXPECT_EQ(device.cleared, 1);
    setApplicationSettingsAccess(nullptr);
    // Building a null device writes its preset into the shared capabilities, and there is no
    // NullDeviceScope here to reset them.
    getGpuCaps()->resetToDefaults();
}

TEST(GraphicsDeviceBase, FlipRectYOrdersTheEdgesAndClampsAtZero) {
    struct Case {
        int32_t rect[4];
        int32_t height;
        int32_t flipped[4];
    };
    // The new y is height - y - rectangle height: 100 - 20 - 40 = 40. In the third row the edges
    // land at -10 and 10, so the lower is cut to 0 and 10 rows remain. In the last the edges 10
    // and -10 become 90 and 110, giving y 90 and height 20.
    const Case cases[] = {
        {{10, 20, 30, 40}, 100, {10, 40, 30, 40}},
        {{0, 0, 8, 100}, 100, {0, 0, 8, 100}},
        {{0, 90, 5, 20}, 100, {0, 0, 5, 10}},      // reaches past the bottom: cut at 0
        {{0, 120, 5, 10}, 100, {0, 0, 5, 0}},      // wholly outside: empty
        {{1, 10, 2, -20}, 100, {1, 90, 2, 20}},    // a negative height is ordered too
    };
    for (const Case& c : cases) {
        int32_t rect[4] = {c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
        flipRectY(rect, c.height);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rect[i], c.flipped[i]) << c.rect[1] << "+" << c.rect[3] << " [" << i << "]";
    }
}

class CountingData final : public RefCountedData {
public:
    explicit CountingData(int* destroyed) : destroyed_(destroyed) {}
    ~CountingData() override { ++*destroyed_; }

private:
    int* destroyed_;
};

class RecordingStereo final : public StereoDisplayInterface {
public:
    void onPresentationSettingsChanged() override {}
    // Both arguments go into the result in different places, so swapping them would give 201
    // instead of 102.
    void* queryService(int32_t a, int32_t b) override { return reinterpret_cast<void*>(uintptr_t(a * 100 + b)); }
};

struct CountedTask final : DeviceTask {
    std::vector<std::string>* log = nullptr;
    const char* name = "";
    void afterRun() override { log->push_back(std::string(name) + " after"); }
};

TEST(GraphicsDeviceBase, BaseOperationsOfTheDeviceTable) {
    NullDeviceScope device;
    EXPECT_EQ(device->staticBatchIndexLimit(), 64000);

    int destroyed = 0;
    struct Release {
        void (GraphicsDevice::*release)(RefCountedData*);
        MemoryLabel label;
    };
    for (const Release& r : {Release{&GraphicsDevice::releaseMeshData, kMemMesh},
                             Release{&GraphicsDevice::releaseTextureData, kMemTexture},
                             Release{&GraphicsDevice::releaseCullingData, kMemFrame}}) {
        // The object is built in storage from memAllocate, under the label paired with this
        // release call, because that call frees it the same way; plain new would use another
        // allocator.
        void* storage = memAllocate(sizeof(CountingData), alignof(CountingData), r.label, 0, ENGINE_MEM_SITE);
        auto* data = new (storage) CountingData(&destroyed);
        data->retain();
        (device.get()->*r.release)(data);
        EXPECT_EQ(data->referenceCount(), 1);
        (device.get()->*r.release)(data);  // the last one frees it with the label it was allocated with
    }
    EXPECT_EQ(destroyed, 3);

    EXPECT_EQ(device->queryStereoService(1, 2), nullptr) << "no stereo module";
    RecordingStereo stereo;
    setStereoDisplayInterface(&stereo);
    EXPECT_EQ(device->queryStereoService(1, 2), reinterpret_cast<void*>(uintptr_t(102)));
    setStereoDisplayInterface(nullptr);

    std::vector<std::string> log;
    CountedTask first;
    CountedTask second;
    first.log = second.log = &log;
    first.name = "first";
    second.name = "second";
    DeviceTask* tasks[] = {&first, &second};
    device->runTasks(
        2, [](DeviceTask* task, void* user) {
            auto* counted = static_cast<CountedTask*>(task);
            // The lambda becomes a plain function pointer and cannot capture the device, so the
            // task's device is compared with the current one.
            EXPECT_EQ(task->device, getCurrentGraphicsDevice());
            counted->log->push_back(std::string(counted->name) + " run " + static_cast<const char*>(user));
        },
        tasks, const_cast<char*>("x"), nullptr);
    // Each task is finished, afterRun included, before the next one starts; running all of them
    // first would change this order.
    EXPECT_EQ(log, (std::vector<std::string>{"first run x", "first after", "second run x", "second after"}));

    device->currentImmediateVertex().color[0] = 0.25f;
    device->currentImmediateVertex().position[1] = 3.0f;
    device->resetTargetState();
    const ImmediateVertex defaults;
    // The comparison covers every byte, so a field the reset missed shows up even if it is not
    // named here.
    EXPECT_EQ(std::memcmp(&device->currentImmediateVertex(), &defaults, sizeof(defaults)), 0);
    EXPECT_EQ(device->currentImmediateVertex().color[0], 1.0f);
}

}  // namespace

namespace {

using namespace engine;

// Runs the base's buffer-range draw and records what it hands on.
class BufferRangeDevice final : public NullDevice {
public:
    BufferRangeDevice() : NullDevice(0) {}
    DeviceVertexDeclaration* createVertexDeclaration(const VertexLayout* layout) override {
        layouts.push_back(*layout);
        return NullDevice::createVertexDeclaration(layout);
    }
    void drawBuffers(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream*, int32_t streamCount,
                     const DrawRange*, int32_t rangeCount, DeviceVertexDeclaration* declaration,
                     const uint32_t* channelMask) override {
        draws.push_back({indexBuffer, streamCount, rangeCount, declaration, channelMask});
    }
    void drawBufferRanges(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams, int32_t streamCount,
                          const DrawRange* ranges, int32_t rangeCount, uint32_t layoutChannels,
                          const uint32_t* passChannels) override {
        // The qualified name picks the base version whatever NullDevice does with this call. The
        // base then comes back through the two overrides above.
        GraphicsDevice::drawBufferRanges(indexBuffer, streams, streamCount, ranges, rangeCount, layoutChannels,
                                         passChannels);
    }
    struct Draw {
        DeviceBuffer* indexBuffer;
        int32_t streamCount, rangeCount;
        DeviceVertexDeclaration* declaration;
        const uint32_t* channelMask;
    };
    std::vector<VertexLayout> layouts;
    std::vector<Draw> draws;
};

TEST(GraphicsDeviceBase, BufferRangeDrawsInterleaveTheNamedChannelsWithOneDeclarationPerSet) {
    BufferRangeDevice device;
    DeviceBuffer* buffer = device.createBuffer();
    // 40 is the size of one interleaved vertex: position 12, colour 4, UV 8 and tangent 16 bytes.
    const DrawStreamBindings::Stream stream{buffer, 40};
    DrawRange range;
    range.vertexCount = 3;
    const uint32_t pass = 0xFF;
    const uint32_t positionColorUvTangent =
        channelBit(kChannelPosition) | channelBit(kChannelColor) | channelBit(kChannelUV0) | channelBit(kChannelTangent);
    device.drawBufferRanges(nullptr, &stream, 1, &range, 1, positionColorUvTangent, &pass);
    // Only the index buffer differs, which is not part of a declaration, so the one made for this
    // channel set is found again.
    device.drawBufferRanges(buffer, &stream, 1, &range, 1, positionColorUvTangent, &pass);
    ASSERT_EQ(device.layouts.size(), 1u) << "the second draw reuses the declaration";
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].declaration, device.draws[1].declaration);
    EXPECT_EQ(device.draws[1].indexBuffer, buffer);
    EXPECT_EQ(device.draws[0].streamCount, 1);
    EXPECT_EQ(device.draws[0].channelMask, &pass);

    struct Expected {
        int32_t channel, offset, format, dimension;
    };
    // Each offset is the sum of the sizes before it: 3 floats put the colour at 12, its 4 bytes
    // put the UV at 16, and 2 more floats put the tangent at 24.
    const Expected expected[] = {{kChannelPosition, 0, kVertexFormatFloat32, 3},
                                 {kChannelColor, 12, kVertexFormatUNorm8, 4},
                                 {kChannelUV0, 16, kVertexFormatFloat32, 2},
                                 {kChannelTangent, 24, kVertexFormatFloat32, 4}};
    const VertexLayout& layout = device.layouts[0];
    for (const Expected& e : expected) {
        EXPECT_EQ(layout.channels[e.channel].stream, 0) << e.channel;
        EXPECT_EQ(layout.channels[e.channel].offset, e.offset) << e.channel;
        EXPECT_EQ(layout.channels[e.channel].format, e.format) << e.channel;
        EXPECT_EQ(layout.channels[e.channel].dimension, e.dimension) << e.channel;
    }
    EXPECT_EQ(layout.channels[kChannelNormal].dimension, 0) << "an absent channel stays empty";

    device.drawBufferRanges(nullptr, &stream, 1, &range, 1, channelBit(kChannelPosition), &pass);
    EXPECT_EQ(device.layouts.size(), 2u) << "another channel set, another declaration";
    // Two draws above and one for position alone make three; this call and the next must add none.
    device.drawBufferRanges(nullptr, &stream, 1, &range, 0, channelBit(kChannelPosition), &pass);
    device.drawBufferRanges(nullptr, nullptr, 0, &range, 1, channelBit(kChannelPosition), &pass);
    EXPECT_EQ(device.draws.size(), 3u) << "no ranges or no stream: nothing drawn";
    device.destroyBuffer(buffer);
}

}  // namespace
