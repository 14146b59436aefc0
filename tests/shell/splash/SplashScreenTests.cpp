// The splash screen over a fake world: a clock the test sets, sprites and
// textures that are only addresses, and the quads it draws recorded. The
// frame's device steps run on a null device that logs them.

#include "shell/splash/SplashScreen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/settings/SplashSettings.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/null/NullDevice.h"

namespace engine {
namespace {

// Stand-ins: only their addresses are used.
alignas(16) char gTextures[8][16];
TextureBase* fakeTexture(int32_t i) { return reinterpret_cast<TextureBase*>(gTextures[i]); }

struct Quad {
    float uv[4];
    float rect[4];
    float colour[4];
    TextureBase* texture;
};

struct FakeWorld {
    double now = 100.0;
    std::map<InstanceId, SplashImage> sprites;
    std::map<InstanceId, TextureBase*> backgrounds;
    bool hasEngineLogo = true;
    SplashImage engineLogo;
    std::vector<Quad> quads;
    int32_t width = 800;
    int32_t height = 600;
};
FakeWorld gWorld;

constexpr SplashEnvironment kFakeEnvironment{
    [] { return gWorld.now; },
    [](const ObjectReference& sprite, SplashImage& out) {
        auto found = gWorld.sprites.find(sprite.instanceId);
        if (found == gWorld.sprites.end()) return false;
        out = found->second;
        return true;
    },
    [](SplashImage& out) {
        out = gWorld.engineLogo;
        return gWorld.hasEngineLogo;
    },
    [](const ObjectReference& reference) {
        auto found = gWorld.backgrounds.find(reference.instanceId);
        return found != gWorld.backgrounds.end() ? found->second : static_cast<TextureBase*>(nullptr);
    },
    [](const float uv[4], const float rect[4], float, TextureBase* texture, const float colour[4]) {
        Quad quad{};
        for (int32_t i = 0; i < 4; ++i) {
            quad.uv[i] = uv[i];
            quad.rect[i] = rect[i];
            quad.colour[i] = colour[i];
        }
        quad.texture = texture;
        gWorld.quads.push_back(quad);
    },
    [] { return gWorld.width; },
    [] { return gWorld.height; },
};

// Sprite ids: 1 the engine logo (listed), 2 and 3 other logos, 9 names nothing.
constexpr InstanceId kEngineLogoId = 1;

SplashImage image(int32_t texture, float aspect) {
    SplashImage result;
    result.texture = fakeTexture(texture);
    result.aspect = aspect;
    result.identity = gTextures[texture];
    result.uv[0] = 0.25f;
    result.uv[2] = 0.5f;
    return result;
}

class SplashScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        gWorld = FakeWorld();
        gWorld.engineLogo = image(1, 4.0f);
        gWorld.sprites[kEngineLogoId] = gWorld.engineLogo;
        gWorld.sprites[2] = image(2, 2.0f);
        gWorld.sprites[3] = image(3, 1.0f);
        settings.resetToDefaults();
        settings.logos.clear();
        settings.animationMode = kSplashAnimationNone;
    }

    void list(std::initializer_list<std::pair<InstanceId, float>> logos) {
        for (const auto& [id, duration] : logos) {
            SplashLogoEntry entry;
            entry.sprite.instanceId = id;
            entry.duration = duration;
            settings.logos.push_back(entry);
        }
    }

    // The quads of one frame's drawing at the given time.
    std::vector<Quad> drawAt(SplashScreen& splash, double seconds) {
        gWorld.now = 100.0 + seconds;
        gWorld.quads.clear();
        splash.advance();
        splash.drawBackground();
        splash.drawLogos();
        return gWorld.quads;
    }

    SplashSettings settings;
};

// One step of a run: at this time the splash is in this phase and draws the
// background plus these logo textures (0: none).
struct Step {
    double seconds;
    SplashPhase phase;
    std::vector<int32_t> logos;
};

struct RunCase {
    const char* name;
    std::vector<std::pair<InstanceId, float>> logos;
    bool showEngineLogo;
    std::vector<Step> steps;
};

TEST_F(SplashScreenTest, PhasesAndLogosOverTime) {
    using P = SplashPhase;
    const RunCase cases[] = {
        {"the engine logo alone, shown once for the minimum duration",
         {},
         true,
         {{0.0, P::showingLogos, {}}, {0.3, P::showingLogos, {1}}, {1.9, P::showingLogos, {1}},
          {2.0, P::fadingOut, {}}, {2.4, P::fadingOut, {}}, {2.5, P::finished, {}}}},
        {"no logo at all: the fade begins at the first advance after the start",
         {},
         false,
         {{0.0, P::showingLogos, {}}, {0.0, P::fadingOut, {}}, {0.6, P::finished, {}}}},
        {"a duration of 0 lasts the minimum; the listed engine logo is not added again",
         {{2, 0.0f}, {kEngineLogoId, 3.0f}},
         true,
         {{0.0, P::showingLogos, {}}, {0.3, P::showingLogos, {2}}, {1.99, P::showingLogos, {2}}, {2.0, P::showingLogos, {}},
          {2.3, P::showingLogos, {1}}, {4.9, P::showingLogos, {1}}, {5.0, P::fadingOut, {}}}},
        {"an unlisted engine logo gets a band of its own over the whole sequence",
         {{2, 2.5f}, {3, 2.5f}},
         true,
         {{0.0, P::showingLogos, {}}, {0.3, P::showingLogos, {2, 1}}, {2.5, P::showingLogos, {1}}, {2.8, P::showingLogos, {3, 1}},
          {5.0, P::fadingOut, {}}}},
        {"a sprite that names nothing leaves an empty slot of its duration",
         {{9, 3.0f}, {3, 2.0f}},
         false,
         {{0.0, P::showingLogos, {}}, {0.3, P::showingLogos, {}}, {2.9, P::showingLogos, {}}, {3.0, P::showingLogos, {}},
          {3.3, P::showingLogos, {3}}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        settings.showEngineLogo = c.showEngineLogo ? 1 : 0;
        for (const auto& [id, duration] : c.logos) list({{id, duration}});
        SplashScreen splash(settings, kFakeEnvironment);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.seconds);
            const std::vector<Quad> quads = drawAt(splash, step.seconds);
            EXPECT_EQ(splash.phase(), step.phase);
            if (step.phase == P::finished) {
                EXPECT_TRUE(quads.empty());
                continue;
            }
            ASSERT_EQ(quads.size(), 1 + step.logos.size());
            EXPECT_EQ(quads[0].texture, nullptr) << "the plain background";
            for (size_t i = 0; i < step.logos.size(); ++i) EXPECT_EQ(quads[1 + i].texture, fakeTexture(step.logos[i]));
        }
    }
}

TEST_F(SplashScreenTest, FinishedBeforeAnyFrameOnlyWhenDisabled) {
    settings.showSplash = 0;
    EXPECT_TRUE(SplashScreen(settings, kFakeEnvironment).isFinished());
    settings.showSplash = 1;
    SplashScreen enabled(settings, kFakeEnvironment);
    EXPECT_FALSE(enabled.isFinished());
    EXPECT_EQ(enabled.phase(), SplashPhase::notStarted) << "the query before a frame starts nothing";
}

TEST_F(SplashScreenTest, AMissingEngineLogoSkipsThePreparation) {
    gWorld.hasEngineLogo = false;
    list({{2, 5.0f}});
    SplashScreen splash(settings, kFakeEnvironment);
    splash.start();
    EXPECT_EQ(splash.totalDuration(), 0.0f);
    EXPECT_EQ(splash.logoTexture(), nullptr);
    EXPECT_EQ(splash.phaseDuration(), 0.0);
}

TEST_F(SplashScreenTest, LogosFadeInAndOutFittedAndCentredInTheirArea) {
    list({{2, 4.0f}});
    settings.showEngineLogo = 0;
    settings.splashStyle = 1;
    SplashScreen splash(settings, kFakeEnvironment);
    struct { double seconds; float alpha; } rows[] = {{0.0, -1}, {0.125, 0.25f}, {0.25, 0.5f}, {2.0, 1.0f},
                                                       {3.75, 0.5f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.seconds);
        const std::vector<Quad> quads = drawAt(splash, row.seconds);
        if (row.alpha < 0) {
            EXPECT_EQ(quads.size(), 1u) << "nothing at the very start of its slot";
            continue;
        }
        ASSERT_EQ(quads.size(), 2u);
        const Quad& logo = quads[1];
        EXPECT_FLOAT_EQ(logo.colour[3], row.alpha);
        EXPECT_FLOAT_EQ(logo.colour[0], 1.0f) << "the light logo colour";
        // 800 x 600: the area is 700 x 600 centred; the base size takes 420 x 360,
        // fitted to aspect 2 as 420 x 210, centred.
        EXPECT_FLOAT_EQ(logo.rect[2], 420.0f);
        EXPECT_FLOAT_EQ(logo.rect[3], 210.0f);
        EXPECT_FLOAT_EQ(logo.rect[0] + logo.rect[2] / 2, 400.0f);
        EXPECT_FLOAT_EQ(logo.rect[1] + logo.rect[3] / 2, 300.0f);
        EXPECT_FLOAT_EQ(logo.uv[0], 0.25f);
        EXPECT_FLOAT_EQ(logo.uv[2], 0.5f);
    }
}

TEST_F(SplashScreenTest, GrowthShrinksTheLogoByTheRemainingTime) {
    list({{3, 4.0f}});
    settings.showEngineLogo = 0;
    settings.animationMode = kSplashAnimationCustom;
    settings.logoRate = 10.0f;
    settings.backgroundRate = 0.0f;
    SplashScreen splash(settings, kFakeEnvironment);
    drawAt(splash, 0.0);
    const std::vector<Quad> quads = drawAt(splash, 2.0);
    ASSERT_EQ(quads.size(), 2u);
    // scale 1 / (2 s x 10 x zoom + 1); a square logo takes the smaller side of the area.
    const float scale = 1.0f / (2.0f * 10.0f * kSplashZoom + 1.0f);
    EXPECT_FLOAT_EQ(quads[1].rect[2], 600.0f * scale * kSplashLogoBaseSize);
}

TEST_F(SplashScreenTest, TheFadeOutTakesTheBackgroundAlphaAlongTheCurve) {
    SplashScreen splash(settings, kFakeEnvironment);
    settings.showEngineLogo = 0;
    drawAt(splash, 0.0);
    drawAt(splash, 1.0);  // the fade begins here
    ASSERT_EQ(splash.phase(), SplashPhase::fadingOut);
    struct { double elapsed; float alpha; } rows[] = {{0.0, 1.0f}, {0.125, 0.84375f}, {0.25, 0.5f}, {0.49, 0.0012f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.elapsed);
        gWorld.now = 101.0 + row.elapsed;
        gWorld.quads.clear();
        splash.drawBackground();
        ASSERT_EQ(gWorld.quads.size(), 1u);
        EXPECT_NEAR(gWorld.quads[0].colour[3], row.alpha, 1e-3f);
    }
}

TEST_F(SplashScreenTest, TheBackgroundIsCroppedToTheScreenAndZoomsIn) {
    gWorld.backgrounds[20] = fakeTexture(5);
    gWorld.backgrounds[21] = fakeTexture(6);
    settings.landscapeBackgroundSprite.instanceId = 20;
    settings.landscapeBackgroundAspect = 2.0f;
    settings.portraitBackgroundAspect = 0.5f;
    settings.splashRectB.x = 0.5f;
    settings.splashRectB.width = 0.5f;
    struct Row {
        int32_t width, height;
        bool portrait;
        TextureBase* texture;
        float uv[4];
    };
    const Row rows[] = {
        // Wider than the texture: full width, height cropped about the centre.
        {1000, 250, false, fakeTexture(5), {0.0f, 0.25f, 1.0f, 0.5f}},
        // Narrower: full height, width cropped.
        {400, 400, false, fakeTexture(5), {0.25f, 0.0f, 0.5f, 1.0f}},
        // Taller than wide with a portrait texture: its own rectangle and aspect.
        {200, 800, true, fakeTexture(6), {0.625f, 0.0f, 0.25f, 1.0f}},
        // Taller than wide without one: the landscape texture.
        {200, 800, false, fakeTexture(5), {0.4375f, 0.0f, 0.125f, 1.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        gWorld.width = row.width;
        gWorld.height = row.height;
        settings.portraitBackgroundSprite.instanceId = row.portrait ? 21 : 0;
        SplashScreen splash(settings, kFakeEnvironment);
        EXPECT_EQ(splash.chooseBackground(), row.texture);
        const float screen[4] = {0, 0, float(row.width), float(row.height)};
        float uv[4];
        splash.backgroundUvRect(screen, uv);
        for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(uv[i], row.uv[i]) << i;
    }

    // The zoom: f = (remaining r + 1) / (total r + 1), about the centre.
    gWorld.width = 400;
    gWorld.height = 400;
    settings.portraitBackgroundSprite.instanceId = 0;
    settings.animationMode = kSplashAnimationCustom;
    settings.backgroundRate = 20.0f;
    list({{2, 4.0f}});
    SplashScreen splash(settings, kFakeEnvironment);
    const std::vector<Quad> quads = drawAt(splash, 0.0);
    drawAt(splash, 0.0);
    const std::vector<Quad> later = drawAt(splash, 2.0);
    const float r = 20.0f * kSplashZoom;
    const float f = (2.0f * r + 1.0f) / (4.0f * r + 1.0f);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later[0].texture, fakeTexture(5));
    EXPECT_FLOAT_EQ(later[0].uv[2], 0.5f * f);
    EXPECT_FLOAT_EQ(later[0].uv[3], 1.0f * f);
    EXPECT_FLOAT_EQ(later[0].uv[0] + later[0].uv[2] / 2, 0.5f);
    EXPECT_FLOAT_EQ(later[0].colour[0], 1.0f) << "a textured background is drawn in the light colour";
    EXPECT_FLOAT_EQ(quads[0].uv[2], 0.5f) << "no zoom at the start";
}

TEST_F(SplashScreenTest, ThePlainBackgroundIsPushedAwayFromTheLogoColour) {
    struct Row {
        int32_t style;
        float strength;
        float colour[3];
        float expected[3];
    };
    const Row rows[] = {
        // Light logos: a bright background is darkened, g = (1 - 0.5 / 0.8) x 1 = 0.375.
        {1, 1.0f, {0.8f, 0.4f, 0.2f}, {0.5f, 0.25f, 0.125f}},
        {1, 0.0f, {0.8f, 0.4f, 0.2f}, {0.8f, 0.4f, 0.2f}},
        {1, 1.0f, {0.5f, 0.4f, 0.2f}, {0.5f, 0.4f, 0.2f}},
        // Dark logos: a dark background is lightened, g = (1 - 0.5 / 0.8) = 0.375.
        {0, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.75f, 0.9375f}},
        {0, -2.0f, {0.2f, 0.6f, 0.9f}, {0.2f, 0.6f, 0.9f}},
        {0, 1.0f, {0.5f, 0.6f, 0.9f}, {0.5f, 0.6f, 0.9f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.style) + " " + std::to_string(row.strength));
        settings.splashStyle = row.style;
        settings.overlayStrength = row.strength;
        settings.backgroundColour = ColorRGBAf(row.colour[0], row.colour[1], row.colour[2], 1.0f);
        float colour[4];
        SplashScreen(settings, kFakeEnvironment).backgroundColour(colour);
        for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(colour[i], row.expected[i], 1e-6f) << i;
        EXPECT_EQ(colour[3], 1.0f);
    }
}

TEST(EngineSplash, WithoutApplicationSettingsThereIsNoSplash) {
    resetSplash();
    EXPECT_TRUE(isSplashFinished());
    EXPECT_FALSE(isSplashEnabled());
    EXPECT_FALSE(isSplashFading());
    EXPECT_FALSE(renderSplashFrame(true));
}

TEST(SplashBlend, SmoothBlendClampsAndFollowsSmoothstep) {
    EXPECT_FLOAT_EQ(smoothBlend(2.0f, 4.0f, -1.0f), 2.0f);
    EXPECT_FLOAT_EQ(smoothBlend(2.0f, 4.0f, 0.5f), 3.0f);
    EXPECT_FLOAT_EQ(smoothBlend(2.0f, 4.0f, 0.25f), 2.0f + 2.0f * 0.15625f);
    EXPECT_FLOAT_EQ(smoothBlend(2.0f, 4.0f, 3.0f), 4.0f);
}

// ---- The frame on a device ----

class FrameDevice final : public NullDevice {
public:
    FrameDevice() : NullDevice(0) {}
    void clear(uint32_t flags, const float colour[4], float depth, int32_t stencil) override {
        log.push_back("clear " + std::to_string(flags) + " " + number(colour[0]) + " " + number(depth) + " " +
                      std::to_string(stencil));
    }
    void beginFrame() override {
        log.push_back("begin frame");
        NullDevice::beginFrame();
    }
    void endFrame() override {
        log.push_back("end frame");
        NullDevice::endFrame();
    }
    bool isValidState() override { return valid; }
    bool handleInvalidState() override {
        log.push_back("recover");
        return recovers;
    }
    void setSrgbWrite(bool enabled) override {
        log.push_back(std::string("srgb ") + (enabled ? "on" : "off"));
        NullDevice::setSrgbWrite(enabled);
    }
    void resetOutputBinding(int32_t) override { log.push_back("rebind"); }
    void immediateBegin(int32_t kind, const uint32_t*) override { log.push_back("quads " + std::to_string(kind)); }
    void immediateColor(float r, float g, float b, float a) override {
        log.push_back("colour " + number(r) + " " + number(g) + " " + number(b) + " " + number(a));
    }
    void immediateTexCoord(float u, float v, float) override { log.push_back("uv " + number(u) + " " + number(v)); }
    void immediateVertex(float x, float y, float z) override {
        log.push_back("at " + number(x) + " " + number(y) + " " + number(z));
    }
    void immediateEnd() override { log.push_back("end quads"); }

    static std::string number(float value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", value);
        return text;
    }

    std::vector<std::string> log;
    bool valid = true;
    bool recovers = false;
};

class TakingOverStereo final : public StereoDisplayInterface {
public:
    void onPresentationSettingsChanged() override {}
    bool takesOverFirstScene() override { return true; }
};

class SplashFrameTest : public SplashScreenTest {
protected:
    void SetUp() override {
        SplashScreenTest::SetUp();
        resetNullDevicePreset();
        getGpuCaps()->resetToDefaults();
        setCurrentGraphicsDevice(&device);
        createShaderPassContext();
        settings.backgroundColour = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    }
    void TearDown() override {
        destroyShaderPassContext();
        setCurrentGraphicsDevice(nullptr);
        setStereoDisplayInterface(nullptr);
    }

    bool logged(const std::string& line) const {
        for (const std::string& entry : device.log) {
            if (entry == line) return true;
        }
        return false;
    }

    FrameDevice device;
};

TEST_F(SplashFrameTest, AFrameClearsDrawsAndRebindsInLinearOverlaySpace) {
    SplashScreen splash(settings, kFakeEnvironment);
    device.NullDevice::setSrgbWrite(true);
    EXPECT_TRUE(splash.renderFrame(true));
    const std::vector<std::string> expected = {"begin frame", "clear 7 0.25 1 0", "end frame", "srgb off", "rebind",
                                               "srgb on"};
    EXPECT_EQ(device.log, expected) << "the gamma-space overlay flag is set around the rebind and restored";
    EXPECT_EQ(gWorld.quads.size(), 1u) << "the background (the engine logo starts fully faded)";

    // Inside a pass already begun: no pass of its own; no clear without clearFirst.
    device.log.clear();
    device.NullDevice::beginFrame();
    EXPECT_TRUE(splash.renderFrame(false));
    EXPECT_FALSE(logged("begin frame"));
    EXPECT_FALSE(logged("end frame"));
    EXPECT_FALSE(logged("clear 7 0.25 1 0"));
    EXPECT_TRUE(device.insideFrame());
}

TEST_F(SplashFrameTest, AStereoTakeOverOrADeviceNotReadyDrawsNothing) {
    TakingOverStereo stereo;
    setStereoDisplayInterface(&stereo);
    SplashScreen splash(settings, kFakeEnvironment);
    EXPECT_TRUE(splash.renderFrame(true));
    EXPECT_TRUE(device.log.empty());
    EXPECT_EQ(splash.phase(), SplashPhase::notStarted) << "not even advanced";
    setStereoDisplayInterface(nullptr);

    device.valid = false;
    for (bool recovers : {false, true}) {
        device.recovers = recovers;
        device.log.clear();
        EXPECT_EQ(splash.renderFrame(true), recovers);
        EXPECT_EQ(device.log, std::vector<std::string>{"recover"});
        EXPECT_TRUE(gWorld.quads.empty());
    }
}

TEST_F(SplashFrameTest, ASplashQuadIsTexCoordThenPositionForEachCornerInHalfColour) {
    const float uv[4] = {0.1f, 0.2f, 0.5f, 0.25f};
    const float rect[4] = {10, 20, 30, 40};
    const float colour[4] = {1.0f, 0.5f, 0.25f, 0.8f};
    drawSplashQuad(uv, rect, 0.0f, nullptr, colour);
    const std::vector<std::string> expected = {
        "quads 2",    "colour 0.5 0.25 0.125 0.4", "uv 0.1 0.2",  "at 10 20 0", "uv 0.1 0.45", "at 10 60 0",
        "uv 0.6 0.45", "at 40 60 0",               "uv 0.6 0.2",  "at 40 20 0", "end quads"};
    EXPECT_EQ(device.log, expected);
}

}  // namespace
}  // namespace engine
