/*
 * Checks the screen drawing helpers on a null device that logs immediate geometry and keeps the
 * last target setup. The tests cover when a clear has to be drawn as a quad, the texture
 * coordinates of a screen quad, how a bind takes over the surfaces' pending actions, and how the
 * parameters of several program stages are packed into one buffer. The fixture makes its device
 * the current one and resets the global capability flags before and after each test, so a flag
 * changed in one does not reach the next.
 */
#include "render/ScreenDrawing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/GpuProgramParameters.h"
#include "math/Vector4.h"

namespace engine {
namespace {

// A null device that logs its immediate geometry and keeps the last binding.
class RecordingDevice final : public NullDevice {
public:
    RecordingDevice() : NullDevice(0) {}
    // The mask comes by pointer, and a null one is logged as 0.
    void immediateBegin(int32_t kind, const uint32_t* mask) override {
        log.push_back("begin " + std::to_string(kind) + " " + std::to_string(mask != nullptr ? *mask : 0));
    }
    void immediateColor(float r, float g, float b, float a) override { log.push_back("colour " + text({r, g, b, a})); }
    void immediateTexCoord(float u, float v, float w) override { log.push_back("uv " + text({u, v, w})); }
    void immediateVertex(float x, float y, float z) override { log.push_back("vertex " + text({x, y, z})); }
    void immediateEnd() override { log.push_back("end"); }
    // The setup is copied by value, so it can still be read after the bind returns. It is then
    // passed on to the base class, or the null device would not learn of the new targets.
    void applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) override {
        lastSetup = *setup;
        NullDevice::applyRenderTargetSetupToBackend(setup);
    }

    // Joins the values with single spaces; the first gets none because the output is still empty.
    // %g drops trailing zeros, so 1.0f becomes "1" and 0.5f becomes "0.5", the form the expected
    // log lines are written in.
    static std::string text(std::initializer_list<float> values) {
        std::string out;
        for (float value : values) {
            char number[32];
            std::snprintf(number, sizeof(number), "%s%g", out.empty() ? "" : " ", value);
            out += number;
        }
        return out;
    }

    std::vector<std::string> log;
    RenderTargetSetup lastSetup{};
};

class ScreenDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetNullDevicePreset();
        getGpuCaps()->resetToDefaults();
        setCurrentGraphicsDevice(&device);
    }
    void TearDown() override {
        // The device is a member of the fixture, so the global pointer is cleared before the
        // device is destroyed.
        setCurrentGraphicsDevice(nullptr);
        getGpuCaps()->resetToDefaults();
    }

    // Binds the device's own colour and depth surfaces at the given mip level, with face, slice
    // and flags at 0.
    void bindBackBufferAtLevel(int32_t level) {
        SurfaceHandle colour = nullptr;
        SurfaceHandle depth = nullptr;
        device.getBackBufferColorSurface(&colour);
        device.getBackBufferDepthSurface(&depth);
        bindRenderTargets(device, 1, &colour, depth, level, 0, 0, 0);
    }

    RecordingDevice device;
};

TEST_F(ScreenDrawingTest, AClearIsDrawnForPartOfATargetOrWhenEveryClearMustBe) {
    // Read before a case binds another level, so these are the full sizes from which the table
    // derives its smaller viewports.
    const int32_t width = device.getActiveTargetWidth();
    const int32_t height = device.getActiveTargetHeight();
    struct Case {
        bool clearsPartialTargets;
        bool requiresDrawnClears;
        int32_t mipLevel;
        int32_t viewport[4];
        bool drawn;
    };
    // Without partial clears, the viewport has to start at 0, 0 and match the size of the bound
    // level. One pixel less in width, or an origin of 1, already needs a quad. Level 1 halves both
    // sides, so the half-size viewport matches and the full one does not; at level 20 the size
    // stops at 1 x 1 instead of reaching 0. The last row shows that requiresDrawnClears wins even
    // when partial clears are allowed and the viewport is full.
    const Case cases[] = {
        {true, false, 0, {0, 0, 10, 10}, false},
        {false, false, 0, {0, 0, width, height}, false},
        {false, false, 0, {0, 0, width - 1, height}, true},
        {false, false, 0, {1, 0, width, height}, true},
        {false, false, 1, {0, 0, width / 2, height / 2}, false},
        {false, false, 1, {0, 0, width, height}, true},
        {false, false, 20, {0, 0, 1, 1}, false},
        {true, true, 0, {0, 0, width, height}, true},
    };
    for (const Case& c : cases) {
        getGpuCaps()->clearsPartialTargets = c.clearsPartialTargets;
        getGpuCaps()->requiresDrawnClears = c.requiresDrawnClears;
        bindBackBufferAtLevel(c.mipLevel);
        device.setViewport(c.viewport);
        EXPECT_EQ(clearNeedsQuad(device), c.drawn)
            << "level " << c.mipLevel << " viewport " << c.viewport[0] << " " << c.viewport[2] << " x "
            << c.viewport[3];
    }
}

TEST_F(ScreenDrawingTest, TheDeviceClearsTheCurrentTarget) {
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    clearRenderTarget(kClearAll, colour, 1.0f, 0, nullptr);
    uint8_t pixel[4];
    ASSERT_TRUE(device.readBackForScreenshot(0, 0, 1, 1, pixel));
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);

    // A clear that must be drawn goes to the clear quad, which without the
    // clear shader draws nothing: the device's own clear is not taken instead.
    getGpuCaps()->requiresDrawnClears = true;
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    clearRenderTarget(kClearAll, red, 1.0f, 0, nullptr);
    ASSERT_TRUE(device.readBackForScreenshot(0, 0, 1, 1, pixel));
    // The red channel would read 255 had the device cleared; 0 means the green from the first
    // clear is still there.
    EXPECT_EQ(pixel[0], 0);
    EXPECT_TRUE(device.log.empty());
    setCurrentGraphicsDevice(nullptr);
    clearRenderTarget(kClearAll, colour, 1.0f, 0, nullptr);  // no device: nothing
}

TEST_F(ScreenDrawingTest, TheScreenQuadTakesItsTextureCoordinatesFromTheRectangle) {
    // The rectangle is x, y, width, height: u runs from 0.25 to 0.25 + 0.5 = 0.75 and v from 0.5
    // to 0.5 + 0.25 = 0.75.
    const float rect[4] = {0.25f, 0.5f, 0.5f, 0.25f};
    const uint32_t channels = 0x9;
    struct Case {
        bool flip;
        const char* bottom;
        const char* top;
    };
    // Flipping swaps just the two v values: the bottom corners take 0.75 and the top ones 0.5,
    // while u and the positions stay the same.
    for (const Case& c : {Case{false, "0.5", "0.75"}, Case{true, "0.75", "0.5"}}) {
        device.log.clear();
        drawScreenQuadUv(device, &channels, c.flip, rect);
        const std::string b = c.bottom;
        const std::string t = c.top;
        // The corners run bottom left, top left, top right, bottom right. Each texture coordinate
        // must come before its vertex, because a vertex in immediate mode takes the values current
        // at that moment; the one colour at the start therefore serves all four.
        EXPECT_EQ(device.log, (std::vector<std::string>{"begin 2 9", "colour 1 1 1 1", "uv 0.25 " + b + " 0",
                                                        "vertex 0 0 0.1", "uv 0.25 " + t + " 0", "vertex 0 1 0.1",
                                                        "uv 0.75 " + t + " 0", "vertex 1 1 0.1", "uv 0.75 " + b + " 0",
                                                        "vertex 1 0 0.1", "end"}))
            << "flip " << c.flip;
    }
}

TEST_F(ScreenDrawingTest, BindingTakesEachSurfacesPendingActions) {
    // Ten surfaces are two more than a bind can take. The load values 1 to 10 and store values 20
    // to 29 are all different and not 0, so a swapped surface shows up, and a 0 afterwards can
    // only come from the bind.
    SurfaceRecord surfaces[10] = {};
    SurfaceHandle colours[10];
    for (int i = 0; i < 10; ++i) {
        surfaces[i].pendingLoadAction = uint8_t(i + 1);
        surfaces[i].pendingStoreAction = uint8_t(i + 20);
        colours[i] = &surfaces[i];
    }
    SurfaceRecord depth = {};
    depth.pendingLoadAction = 2;
    depth.pendingStoreAction = 1;

    // Level, face, slice and flags get four different numbers, so arguments passed on in the wrong
    // order are noticed.
    bindRenderTargets(device, 10, colours, &depth, 3, 4, 5, 6);

    const RenderTargetSetup& setup = device.lastSetup;
    EXPECT_EQ(setup.colorCount, kMaxColorTargets) << "at most eight colour targets";
    for (int i = 0; i < kMaxColorTargets; ++i) {
        EXPECT_EQ(setup.colors[i], &surfaces[i]);
        EXPECT_EQ(setup.colorLoadActions[i], i + 1);
        EXPECT_EQ(setup.colorStoreActions[i], i + 20);
        // A pending action counts for one bind: it moves into the setup and the surface goes back
        // to 0, so the next bind does not repeat it.
        EXPECT_EQ(surfaces[i].pendingLoadAction, 0) << i;
        EXPECT_EQ(surfaces[i].pendingStoreAction, 0) << i;
    }
    EXPECT_EQ(surfaces[8].pendingLoadAction, 9) << "a surface past the eighth is not touched";
    EXPECT_EQ(setup.depth, &depth);
    EXPECT_EQ(setup.depthLoadAction, 2);
    EXPECT_EQ(setup.depthStoreAction, 1);
    EXPECT_EQ(depth.pendingLoadAction, 0);
    EXPECT_EQ(setup.mipLevel, 3);
    EXPECT_EQ(setup.cubeFace, 4);
    EXPECT_EQ(setup.slice, 5);
    EXPECT_EQ(setup.flags, 6);
    // Shows that the setup also reached the base class through the forwarding override.
    EXPECT_EQ(device.recordedMipLevel(), 3);
}

TEST_F(ScreenDrawingTest, StageParametersFollowEachOtherInOneBuffer) {
    // Names are turned into ids through this registry, so it has to exist before the first
    // propertyIdOf. The inner block ends the life of the programs, tables and context before the
    // registry is destroyed.
    createPropertyNameRegistry();
    {
        const DynamicArray<uint8_t> noBytecode(kMemDefault);
        GpuProgram vertex("vertex", 0, noBytecode, nullptr, KeywordSet{});
        GpuProgram fragment("fragment", 0, noBytecode, nullptr, KeywordSet{});
        vertex.parameters->addValueParam("_Tint", 0, 0, 0, 4, -1, nullptr);
        vertex.parameters->finalize();
        fragment.parameters->addValueParam("_Weight", 0, 0, 0, 1, -1, nullptr);
        fragment.parameters->addValueParam("_Tint", 16, 0, 0, 4, -1, nullptr);
        fragment.parameters->finalize();
        GpuProgramStages stages;
        // Slot 1 is the vertex stage and slot 4 the fragment stage; the others stay empty, and the
        // gathered result must have entries at the same two places.
        stages.programs[1] = &vertex;
        stages.programs[4] = &fragment;
        PropertyTable pass(kMemShaderRuntime);
        // The two values come from different sources, _Tint from the pass and _Weight from the
        // context, so the fragment stage needs both to be complete.
        pass.setVector(propertyIdOf("_Tint"), Vector4{1, 2, 3, 4}, 0);
        ShaderPassContext context;
        context.properties.setFloat(propertyIdOf("_Weight"), 0.5f, 0);

        DynamicArray<uint8_t> buffer(kMemDefault);
        buffer.push_back(0xEE);  // what the buffer held before stays in front
        GatheredStageParameters gathered;
        gatherStageParameters(buffer, stages, &pass, context, gathered);

        // Each stage is packed again on its own from the same sources, which gives the expected
        // bytes and also the offset at which the second stage must begin.
        DynamicArray<uint8_t> first(kMemDefault);
        vertex.parameters->packForPass(&pass, &context.properties, first, 1, nullptr, nullptr);
        DynamicArray<uint8_t> second(kMemDefault);
        fragment.parameters->packForPass(&pass, &context.properties, second, 0, nullptr, nullptr);
        ASSERT_EQ(buffer.size(), 1 + first.size() + second.size());
        EXPECT_EQ(buffer[0], 0xEE);
        EXPECT_EQ(std::memcmp(buffer.data() + 1, first.data(), first.size()), 0);
        EXPECT_EQ(std::memcmp(buffer.data() + 1 + first.size(), second.data(), second.size()), 0);
        for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
            const bool present = stage == 1 || stage == 4;
            EXPECT_EQ(gathered.parameters[stage] != nullptr, present) << stage;
            EXPECT_EQ(gathered.values[stage] != nullptr, present) << stage;
        }
        EXPECT_EQ(gathered.parameters[4], fragment.parameters);
        // The values must point into the buffer's final storage: the vertex stage at byte 1,
        // behind the old content, and the fragment stage first.size() bytes later. A pointer taken
        // before the second stage was appended would be wrong as soon as that append moved the
        // buffer.
        EXPECT_EQ(gathered.values[1], buffer.data() + 1);
        EXPECT_EQ(gathered.values[4], buffer.data() + 1 + first.size());
        EXPECT_EQ(gathered.programs[1], vertex.deviceProgram());
    }
    destroyPropertyNameRegistry();
}

}  // namespace
}  // namespace engine
