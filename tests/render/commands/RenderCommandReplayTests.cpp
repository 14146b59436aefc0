/*
 * Plays recorded lists through prepare and execute on the fixture's device and checks what arrives
 * there, in the shader pass context and in the temporary pool. Since execute puts the active
 * target back at its end, what was bound in the middle of a list is seen through blits:
 * TargetProbe sits in the blit slot and notes the state each time a blit runs. The context table,
 * the device log and the memory of reports already made last from one replay to the next within a
 * test, so a test that replays a list twice can expect a single report.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyTable.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "render/commands/CommandListFixture.h"
#include "render/commands/RenderCommandStream.h"

namespace engine::test {
namespace {

// Notes the active target and the stencil flag whenever a blit runs, so a
// blit shows what the list has bound at that point.
class TargetProbe final : public TextureBlits {
public:
    // Binds and draws nothing, so the commands after a probe run as if it were not there.
    void blitToRenderTarget(ShaderPassContext& context, TextureBase* source, TextureBase* destination) override {
        seen.push_back({getActiveRenderTargetTexture(0), source, destination, context.applyStencilState});
    }
    void blitWithMaterial(ShaderPassContext& context, TextureBase* source, TextureBase* destination,
                          MaterialSharedData*, int32_t, ShaderAsset*, int32_t, int32_t) override {
        blitToRenderTarget(context, source, destination);
    }
    struct Seen {
        TextureBase* active;
        TextureBase* source;
        TextureBase* destination;
        uint8_t applyStencilState;
    };
    std::vector<Seen> seen;
};

class RenderCommandReplayTest : public CommandListFixture {
protected:
    void SetUp() override {
        CommandListFixture::SetUp();
        installTextureBlits(&probe);
        context = getShaderPassContext();
    }

    // Both phases are given the same queue, since prepare reserves nodes in it for the draws. The
    // queue ends with the call, but temporaries stay with the list until releaseTemporaries, so a
    // test can still inspect them afterwards.
    void replay(RenderCommandList& commands) {
        RenderItemQueue queue(kMemRenderRecords);
        commands.prepare(*context, queue);
        commands.execute(*context, queue);
    }
    // A blit that only shows what is bound when it runs.
    void probeTargets() { list->blit(builtin(kTargetActive), builtin(kTargetActive), nullptr, 0); }

    TargetProbe probe;
    ShaderPassContext* context = nullptr;
};

TEST_F(RenderCommandReplayTest, AnEmptyListSavesAndRestoresNothing) {
    // Later counts are compared with these, so bindings made during set-up do not matter.
    const int32_t bindings = device->targetBindings;
    const int32_t writes = device->matrixWrites;
    replay(*list);
    list->applyGlobalValues(*context);
    EXPECT_EQ(device->targetBindings, bindings);
    EXPECT_EQ(device->matrixWrites, writes);
}

TEST_F(RenderCommandReplayTest, ExecutePutsBackTargetsFaceMatricesAndTheStencilFlag) {
    RenderTargetTexture* before = makeTarget();
    RenderTargetTexture* inside = makeTarget(16, 16);
    ASSERT_TRUE(setActiveRenderTarget(before, 0, -1, 0, 0));
    Matrix4x4 world = Matrix4x4::identity();
    world.m[12] = 3.0f;
    Matrix4x4 view = Matrix4x4::identity();
    view.m[13] = 4.0f;
    device->setViewMatrix(&view);
    device->setWorldMatrix(&world);
    // Starts at 0 so that both changes show: the probe sees 1 while the list runs and the check at
    // the end finds 0 again.
    context->applyStencilState = 0;

    list->setRenderTarget(byObject(inside), 0, 2, 0);
    probeTargets();
    Matrix4x4 other = Matrix4x4::identity();
    other.m[0] = 9.0f;
    list->drawProcedural(other, nullptr, -1, 0, 3, 1, nullptr);  // no material: skipped, nothing changes
    list->setRenderTarget(builtin(kTargetCameraTarget), 0, -1, 0);  // ends on the back buffer
    replay(*list);

    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_EQ(probe.seen[0].active, inside);
    EXPECT_EQ(probe.seen[0].applyStencilState, 1);
    // The list's last target was the back buffer, so finding this texture bound again means that
    // execute restored it.
    EXPECT_EQ(getActiveRenderTargetTexture(0), before);
    EXPECT_EQ(device->recordedCubeFace(), -1);
    EXPECT_EQ(device->getWorldMatrix()->m[12], 3.0f);
    EXPECT_EQ(device->getViewMatrix()->m[13], 4.0f);
    EXPECT_EQ(context->applyStencilState, 0);
}

TEST_F(RenderCommandReplayTest, AnUnknownKindIsReportedOnceWithThePreviousKindAndEndsTheWalk) {
    // atStart puts the bad kind into the first record, where no kind came before and the message
    // names the bad kind itself as the previous one; the other case has a clear, kind 8, in front.
    struct Case {
        bool atStart;
        const char* expected;
    };
    for (const Case& c : {Case{true, "unknown command kind 21 (after kind 21)"},
                          Case{false, "unknown command kind 30 (after kind 8)"}}) {
        // Stream, log and report memory would carry over from the first case. Clearing the list
        // keeps its name, which the report is still expected to contain.
        list->clear();
        device->log.clear();
        clearReportOnce();
        const float colour[4] = {0.5f, 0, 0, 1};
        list->clearRenderTarget(1, colour, 1.0f, 0);
        list->issueDeviceEvent(1, 2);
        list->clearRenderTarget(2, colour, 1.0f, 0);
        // The clear record takes 4 + 28 = 32 bytes, so the device event's kind lies at offset 32.
        const size_t second = alignRecordOffset(4 + sizeof(ClearPayload));
        const int32_t bad = c.atStart ? 21 : 30;
        // Only the kind is overwritten. Without a known kind there is no payload size and so no
        // way to find the next record, which is why the walk has to end here and the last clear
        // never reaches the log.
        std::memcpy(list->stream().data() + (c.atStart ? 0 : second), &bad, 4);

        ReportCapture capture;
        replay(*list);
        replay(*list);
        EXPECT_TRUE(capture.contains(c.expected)) << c.expected;
        EXPECT_TRUE(capture.contains("'frame'"));
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(device->log.size(), c.atStart ? 0u : 2u);  // the first clear, once per replay
    }
}

TEST_F(RenderCommandReplayTest, BuiltinVectorAndMatrixNamesGoToTheDeviceSlotsAndOutOfRangeOnesAreSkipped) {
    const PropertyNameId vector5 = static_cast<PropertyNameId>(kPropertyIdVectorTag | 5);
    const PropertyNameId matrixName = static_cast<PropertyNameId>(kPropertyIdMatrixTag | kBuiltinMatrixWorldToLight);
    // The count itself is the first index past the end, as valid ones run from 0 to count - 1;
    // vectorFar takes the largest index that the mask lets through.
    const PropertyNameId vectorPastEnd = static_cast<PropertyNameId>(kPropertyIdVectorTag | kBuiltinVectorCount);
    const PropertyNameId matrixPastEnd = static_cast<PropertyNameId>(kPropertyIdMatrixTag | kBuiltinMatrixCount);
    const PropertyNameId vectorFar = static_cast<PropertyNameId>(kPropertyIdVectorTag | kPropertyIdIndexMask);
    Matrix4x4 matrix = Matrix4x4::identity();
    matrix.m[14] = 6.0f;
    const BuiltinValueBlock untouched = device->builtinValues();

    list->setGlobalVector(vector5, Vector4(1, 2, 3, 4));
    list->setGlobalMatrix(matrixName, matrix);
    list->setGlobalVector(matrixName, Vector4(7, 7, 7, 7));  // a matrix name given to kind 12: a table value
    list->setGlobalVector(vectorPastEnd, Vector4(8, 8, 8, 8));
    list->setGlobalVector(vectorFar, Vector4(8, 8, 8, 8));
    list->setGlobalMatrix(matrixPastEnd, matrix);
    ReportCapture capture;
    replay(*list);
    replay(*list);

    const BuiltinValueBlock& values = device->builtinValues();
    EXPECT_EQ(values.vectors[5][3], 4.0f);
    EXPECT_EQ(values.matrices[kBuiltinMatrixWorldToLight][14], 6.0f);
    EXPECT_FALSE(context->properties.contains(vector5));
    // contains alone would be true here, because kind 12 stored a vector under this same name;
    // what must be missing is an entry of matrix kind.
    EXPECT_FALSE(context->properties.contains(matrixName) && context->properties.findEntry(kPropertyMatrix, matrixName) >= 0);
    EXPECT_GE(context->properties.findEntry(kPropertyVector, matrixName), 0);
    // Nothing past the slots was written, and each bad index was reported once.
    EXPECT_EQ(std::memcmp(values.textures, untouched.textures, sizeof values.textures), 0);
    EXPECT_EQ(std::memcmp(values.vectors[kBuiltinVectorCount - 1], untouched.vectors[kBuiltinVectorCount - 1], 16), 0);
    // Two vector indices and one matrix index are bad, so three reports come from six bad writes
    // over two replays.
    EXPECT_EQ(capture.count(), 3u);
    EXPECT_TRUE(capture.contains(("built-in vector " + std::to_string(kBuiltinVectorCount)).c_str()));
    EXPECT_TRUE(capture.contains("built-in matrix 19"));
}

TEST_F(RenderCommandReplayTest, ValueCommandsSetTheContextTable) {
    const PropertyNameId scale = propertyIdOf("_Scale");
    const PropertyNameId weights = propertyIdOf("_Weights");
    const PropertyNameId offsets = propertyIdOf("_Offsets");
    const PropertyNameId buffer = propertyIdOf("_Data");
    const float floats[3] = {1, 2, 3};
    const Vector4 vectors[2] = {Vector4(1, 1, 1, 1), Vector4(2, 2, 2, 2)};
    list->setGlobalFloat(scale, 2.5f);
    list->setGlobalFloatArray(weights, floats, 3);
    list->setGlobalVectorArray(offsets, vectors, 2);
    list->setGlobalBuffer(buffer, 42);
    replay(*list);
    PropertyTable& table = context->properties;
    EXPECT_EQ(table.getFloatAt(table.findEntry(kPropertyFloat, scale)), 2.5f);
    // An array is filed under the kind of its elements, so the float array is looked up the same
    // way as a single float.
    EXPECT_EQ(table.getArrayAt(table.findEntry(kPropertyFloat, weights)).count, 3);
    const PropertyArrayRef offsetArray = table.getArrayAt(table.findEntry(kPropertyVector, offsets));
    ASSERT_EQ(offsetArray.count, 2);
    EXPECT_EQ(static_cast<const float*>(offsetArray.data)[4], 2.0f);
    EXPECT_GE(table.findBufferOffset(buffer), 0);
}

TEST_F(RenderCommandReplayTest, TemporariesServeLaterCommandsByNameUntilReleased) {
    const PropertyNameId name = propertyIdOf("_Blurred");
    list->getTemporaryRenderTexture(name, 64, 32, 0, 2, 0, 0, 1);
    list->setRenderTarget(byName(name), 0, -1, 0);
    probeTargets();
    list->releaseTemporaryRenderTexture(name);  // no effect of its own
    probeTargets();
    // Taken after recording, so the increase seen below comes from the replay and not from
    // recording the command.
    const int32_t inUse = pool->inUseCount();
    replay(*list);

    ASSERT_EQ(list->temporaries().size(), 1);
    RenderTargetTexture* temporary = list->temporaries()[0].texture;
    EXPECT_EQ(temporary->getWidth(), 64);
    EXPECT_EQ(temporary->getHeight(), 32);
    ASSERT_EQ(probe.seen.size(), 2u);
    EXPECT_EQ(probe.seen[0].active, temporary);
    EXPECT_EQ(probe.seen[1].active, temporary);
    const int32_t position = context->properties.findEntry(kPropertyTexture, name);
    ASSERT_GE(position, 0);
    // Still in use after the recorded release command; the call to releaseTemporaries below is
    // what returns it.
    EXPECT_EQ(pool->inUseCount(), inUse + 1);
    list->releaseTemporaries();
    EXPECT_EQ(pool->inUseCount(), inUse);
    EXPECT_EQ(list->temporaries().size(), 0);
}

TEST_F(RenderCommandReplayTest, TargetsThatDoNotResolveWarnOnceAndChangeNothing) {
    RenderTargetTexture* before = makeTarget();
    RenderTargetTexture* other = makeTarget(16, 16);
    const PropertyNameId known = propertyIdOf("_Known");
    const PropertyNameId missing = propertyIdOf("_Missing");
    ASSERT_TRUE(setActiveRenderTarget(before, 0, -1, 0, 0));
    list->getTemporaryRenderTexture(known, 8, 8, 0, 0, 0, 0, 1);
    // One of the two colours resolves and one does not, and the depth target is a real texture: a
    // single missing target is enough to drop the whole command, with nothing bound in part.
    const RenderTargetIdentifier colours[2] = {byName(known), byName(missing)};
    list->setRenderTargets(2, colours, byObject(other), 0, -1, 0);
    probeTargets();
    list->setRenderTarget(builtin(7), 0, -1, 0);  // no camera: built-in 7 is absent
    probeTargets();

    ReportCapture capture;
    replay(*list);
    replay(*list);
    ASSERT_EQ(probe.seen.size(), 4u);
    for (const TargetProbe::Seen& seen : probe.seen) EXPECT_EQ(seen.active, before);
    // Each replay meets both bad targets, which makes four failures but only one report for each
    // target.
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_TRUE(capture.contains("_Missing"));
    EXPECT_TRUE(capture.contains("built-in render target 7"));
    EXPECT_TRUE(capture.contains("'frame'"));
}

TEST_F(RenderCommandReplayTest, BuiltinTargetsComeFromTheCameraBeingRendered) {
    FakeCamera camera;
    RenderTargetTexture* gbuffer = makeTarget();
    RenderTargetTexture* cameraTarget = makeTarget(48, 48);
    camera.targets[5] = gbuffer;
    installCommandListCameraSource(&camera);
    list->setRenderTarget(builtin(5), 0, -1, 0);
    probeTargets();
    list->setRenderTarget(builtin(kTargetCameraTarget), 0, -1, 0);  // none: the back buffer
    probeTargets();
    replay(*list);
    ASSERT_EQ(probe.seen.size(), 2u);
    EXPECT_EQ(probe.seen[0].active, gbuffer);
    EXPECT_EQ(probe.seen[1].active, nullptr);
    EXPECT_EQ(list->builtinTarget(5), gbuffer);

    // Set between the replays: prepare asks the camera again each time, so the same recorded
    // command now binds this texture instead of the back buffer.
    camera.targets[kTargetCameraTarget] = cameraTarget;
    probe.seen.clear();
    replay(*list);
    ASSERT_EQ(probe.seen.size(), 2u);
    EXPECT_EQ(probe.seen[1].active, cameraTarget);

    // The targets are captured at prepare: a camera that goes away takes them along.
    installCommandListCameraSource(nullptr);
    RenderItemQueue queue(kMemRenderRecords);
    // No execute follows, so the change can only come from prepare.
    list->prepare(*context, queue);
    EXPECT_EQ(list->builtinTarget(5), nullptr);
}

TEST_F(RenderCommandReplayTest, SeveralTargetsBindTogetherAndUnresolvedOnesFallBackToTheBackBuffer) {
    RenderTargetTexture* first = makeTarget();
    RenderTargetTexture* second = makeTarget();
    const RenderTargetIdentifier colours[2] = {byObject(first), byObject(second)};
    list->setRenderTargets(2, colours, byObject(first), 0, -1, 0);
    probeTargets();
    replay(*list);
    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_EQ(probe.seen[0].active, first);
    EXPECT_EQ(getActiveRenderTargetTexture(0), nullptr);  // put back: the back buffer
}

TEST_F(RenderCommandReplayTest, ClearsAndDeviceEventsReachTheDeviceInOrder) {
    const float colour[4] = {0.25f, 0, 0, 1};
    list->clearRenderTarget(7, colour, 0.5f, 3);
    list->issueDeviceEvent(11, 12);
    replay(*list);
    ASSERT_EQ(device->log.size(), 2u);
    // The entry shows the flags, the first colour component, the depth and the last argument, so
    // 0.25 stands for the whole colour.
    EXPECT_EQ(device->log[0], "clear 7 0.250000 0.500000 3");
    EXPECT_EQ(device->log[1], "event 11 12");
}

TEST_F(RenderCommandReplayTest, ExecutingAtOnceRunsTheListAndGivesItsTemporariesBack) {
    const PropertyNameId name = propertyIdOf("_Now");
    const float colour[4] = {1, 1, 1, 1};
    list->getTemporaryRenderTexture(name, 8, 8, 0, 0, 0, 0, 1);
    list->setRenderTarget(byName(name), 0, -1, 0);
    list->clearRenderTarget(1, colour, 1.0f, 0);
    const int32_t inUse = pool->inUseCount();
    // Takes neither context nor queue and needs no releaseTemporaries after it: preparing, running
    // and giving back happen in the one call.
    list->executeNow();
    ASSERT_EQ(device->log.size(), 1u);
    EXPECT_EQ(device->log[0].substr(0, 7), "clear 1");
    EXPECT_EQ(pool->inUseCount(), inUse);
    EXPECT_EQ(list->temporaries().size(), 0);
    // Giving the texture back leaves its entry in the context table, so an entry there does not
    // mean that the list still holds the texture.
    EXPECT_GE(context->properties.findEntry(kPropertyTexture, name), 0);
}

TEST_F(RenderCommandReplayTest, BlitsResolveSourceAndDestinationAndCopyWithoutAMaterial) {
    FakeBlits blits;
    installTextureBlits(&blits);
    RenderTargetTexture* source = makeTarget();
    RenderTargetTexture* destination = makeTarget();
    const PropertyNameId name = propertyIdOf("_Half");
    list->getTemporaryRenderTexture(name, 16, 16, 0, 0, 0, 0, 1);
    list->blit(byObject(source), byName(name), nullptr, 0);
    list->blit(byName(name), byObject(destination), nullptr, 0);
    // Resolved when the blit runs, not when it is recorded: the target is bound only further down,
    // before the replay.
    list->blit(builtin(kTargetActive), byObject(destination), nullptr, 0);
    ASSERT_TRUE(setActiveRenderTarget(source, 0, -1, 0, 0));
    replay(*list);
    ASSERT_EQ(blits.log.size(), 3u);
    RenderTargetTexture* temporary = list->temporaries()[0].texture;
    EXPECT_EQ(blits.log[0].kind, "copy");
    EXPECT_EQ(blits.log[0].source, source);
    EXPECT_EQ(blits.log[0].destination, temporary);
    EXPECT_EQ(blits.log[1].source, temporary);
    EXPECT_EQ(blits.log[1].destination, destination);
    EXPECT_EQ(blits.log[2].source, source);  // the active target when the blit runs
    EXPECT_EQ(getActiveRenderTargetTexture(0), source);
}

TEST_F(RenderCommandReplayTest, OnlyTheLastShadowSamplingChangeIsUndone) {
    RenderTargetTexture* first = makeTarget(16, 16, 3);
    RenderTargetTexture* second = makeTarget(16, 16, 3);
    RenderTargetTexture* colour = makeTarget(16, 16, 0);
    const int32_t colourMode = colour->shadowSamplingMode();
    first->setFilterMode(1);
    second->setFilterMode(2);
    list->setShadowSamplingMode(byObject(first), 1);
    list->setShadowSamplingMode(byObject(second), 1);
    // Were this one remembered as the last change, the second map would not be put back at the
    // end, so a skipped texture leaves the remembered one alone.
    list->setShadowSamplingMode(byObject(colour), 1);  // not a shadow map: untouched
    replay(*list);
    // There is room for one change only: the command on second replaces what was kept for first,
    // which therefore stays at mode 1 with its filter moved from 1 to 0, while second returns to
    // mode 0 and filter 2.
    EXPECT_EQ(first->shadowSamplingMode(), 1);
    EXPECT_EQ(first->samplerSettings().filterMode, 0);
    EXPECT_EQ(second->shadowSamplingMode(), 0);
    EXPECT_EQ(second->samplerSettings().filterMode, 2);
    EXPECT_EQ(colour->shadowSamplingMode(), colourMode);
}

TEST_F(RenderCommandReplayTest, GlobalValuesAloneSkipEverythingElse) {
    const float colour[4] = {};
    const PropertyNameId scale = propertyIdOf("_Scale");
    list->clearRenderTarget(1, colour, 1.0f, 0);
    list->issueDeviceEvent(1, 2);
    list->applyGlobalValues(*context);  // no value commands yet: nothing at all
    list->setGlobalFloat(scale, 3.0f);
    // Targets are still resolved in this walk, as the report for the unknown name shows, although
    // clears and device events are passed over.
    list->setRenderTarget(byName(propertyIdOf("_Absent")), 0, -1, 0);
    ReportCapture capture;
    list->applyGlobalValues(*context);
    EXPECT_TRUE(device->log.empty());
    EXPECT_GE(context->properties.findEntry(kPropertyFloat, scale), 0);
    EXPECT_TRUE(capture.contains("_Absent"));
}

TEST_F(RenderCommandReplayTest, DrawsOfMissingObjectsReserveTheirItemsAndDrawNothing) {
    const Matrix4x4 matrix = Matrix4x4::identity();
    list->drawRenderer(nullptr, nullptr, 0, -1);
    list->drawMesh(matrix, nullptr, nullptr, 0, -1, nullptr);
    list->drawMeshInstanced(nullptr, 0, nullptr, -1, matrix.m, 1, nullptr);
    RenderItemQueue queue(kMemRenderRecords);
    // Two nodes are in the queue beforehand, so the list's three must be added behind them, at 2,
    // 3 and 4.
    queue.resize(2);
    list->prepare(*context, queue);
    EXPECT_EQ(queue.nodeCount(), 5);
    // A node without a callback draws nothing. Reserving it anyway means that a missing object
    // does not shift the nodes of the draws after it.
    for (int32_t i = 2; i < 5; ++i) EXPECT_EQ(queue.node(i).drawCallback, nullptr);
    EXPECT_EQ(list->execute(*context, queue), 0);
    EXPECT_EQ(list->heldSharedDataCount(), 0);
}

}  // namespace
}  // namespace engine::test
