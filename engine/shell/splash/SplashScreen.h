#pragma once
// The splash screen: a sequence of logo sprites over a background, each
// fading in, growing and fading out in its own time slot, the engine's logo
// alone, among the listed logos or in a band of its own, and at the end a
// fade of the whole splash over the running game. What it shows comes from
// the application settings' splash part. Whoever drives it calls
// renderSplashFrame once per frame until isSplashFinished.
//
// A SplashScreen reads its time, sprites and textures and draws its quads
// through a SplashEnvironment; the engine's own (defaultSplashEnvironment)
// reads the real-time clock, resolves references through the object registry
// and draws with the splash material on the current device.
//
// Threads: the main thread (it draws through the main graphics device).

#include <cstdint>

#include "objects/serialize/ObjectReference.h"

namespace engine {

struct SplashSettings;
class TextureBase;

// Seconds.
constexpr float kSplashMinimumLogoDuration = 2.0f;
constexpr float kSplashDefaultTotalDuration = 2.0f;
constexpr float kSplashFadeOutDuration = 0.5f;
constexpr float kSplashLogoFadeDuration = 0.5f;
// Of the fade-out curve: u = elapsed x rate, s = c u^2 - rate u^3 (smoothstep).
constexpr float kSplashFadeRate = 2.0f;
constexpr float kSplashCurveConstant = 3.0f;
// Colour channels past this are bright; also the fade-out's elapsed time once the fade is over.
constexpr float kSplashContrastThreshold = 0.5f;
constexpr float kSplashEndAlpha = 0.0f;
// Multiplies the growth and zoom rates where they are used.
constexpr float kSplashZoom = 0.05f;
// The rates of the fixed-rate animation mode.
constexpr float kSplashFixedLogoGrowthRate = 1.0f;
constexpr float kSplashFixedBackgroundZoomRate = 1.0f;
// A logo's size as a fraction of its area.
constexpr float kSplashLogoBaseSize = 0.6f;
// With the engine logo in a band of its own: the current logo's band from a
// quarter of the logo area's height up, the engine logo's lower down.
constexpr float kSplashLogoBandHeight = 0.5f;
constexpr float kSplashEngineBandOffset = 0.05f;
constexpr float kSplashEngineBandHeight = 0.15f;
// What the splash shader multiplies the colour by: the device gets half of it.
constexpr float kSplashColourScale = 0.5f;

// The splash shader (found by name) and its texture property.
constexpr const char kSplashShaderName[] = "Engine/Splash Quad";
constexpr const char kSplashTextureProperty[] = "_MainTex";

enum class SplashPhase : int32_t { notStarted = 0, showingLogos = 1, fadingOut = 2, finished = 3 };

// A resolved sprite: its texture, its texture rectangle over the texture's
// size, its width / height, and what tells two sprites apart.
struct SplashImage {
    TextureBase* texture = nullptr;
    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float aspect = 1.0f;
    const void* identity = nullptr;
};

struct SplashEnvironment {
    // Seconds of the real-time clock.
    double (*now)();
    // False when the reference names no sprite.
    bool (*resolveSprite)(const ObjectReference& sprite, SplashImage& out);
    // False when the built-in engine logo is missing.
    bool (*findEngineLogo)(SplashImage& out);
    // A background: the sprite's texture, or the texture the reference names; null when neither.
    TextureBase* (*resolveBackground)(const ObjectReference& reference);
    // One quad (drawSplashQuad); texture null: the built-in white texture.
    void (*drawQuad)(const float uv[4], const float rect[4], float z, TextureBase* texture, const float colour[4]);
    // The screen's size.
    int32_t (*screenWidth)();
    int32_t (*screenHeight)();
};

const SplashEnvironment& defaultSplashEnvironment();

class SplashScreen {
public:
    SplashScreen(const SplashSettings& settings, const SplashEnvironment& environment)
        : settings_(&settings), environment_(&environment) {}

    void start();
    // Advances, draws one frame and rebinds the display target; the answer of
    // a stereo display that takes over, or of the device's recovery when it
    // is not ready, else true.
    bool renderFrame(bool clearFirst);
    bool isFinished();
    bool isFading() const { return phase_ == SplashPhase::fadingOut || phase_ == SplashPhase::finished; }
    bool isEnabled() const;

    void advance();
    void drawBackground();
    void drawLogos();

    // The background's colour as drawn, its texture rectangle for a screen, and its texture.
    void backgroundColour(float out[4]) const;
    void backgroundUvRect(const float screen[4], float out[4]) const;
    TextureBase* chooseBackground() const;
    float backgroundAspect() const;

    SplashPhase phase() const { return phase_; }
    int32_t logoIndex() const { return logoIndex_; }
    TextureBase* logoTexture() const { return logoTexture_; }
    double phaseDuration() const { return phaseDuration_; }
    float totalDuration() const { return totalDuration_; }
    bool engineLogoAdded() const { return engineLogoAdded_; }

private:
    void prepare();
    bool selectLogo(int32_t index);
    void useEngineLogo(const float* entryDuration);
    void beginFadeOut();
    void drawFadingSprite(TextureBase* texture, const float uv[4], const float rect[4], const float tint[4],
                          float aspect, float baseSize, bool grow, double now, double start, double end);
    const float* logoColour() const;

    const SplashSettings* settings_;
    const SplashEnvironment* environment_;
    SplashPhase phase_ = SplashPhase::notStarted;
    double phaseStart_ = 0.0;
    double phaseDuration_ = 0.0;
    double splashStart_ = 0.0;
    float totalDuration_ = 0.0f;
    int32_t logoIndex_ = 0;
    TextureBase* logoTexture_ = nullptr;
    float logoUv_[4] = {};
    float logoAspect_ = 0.0f;
    float logoTint_[4] = {};
    bool hasEngineLogo_ = false;
    SplashImage engineLogo_;
    float engineLogoAspect_ = 0.0f;
    bool engineLogoAdded_ = false;
    float logoGrowthRate_ = 0.0f;
    float backgroundZoomRate_ = 0.0f;
};

// s = c t^2 - 2 t^3 with t clamped to [0, 1]; a blended towards b by s.
float smoothBlend(float a, float b, float t);

// The engine's splash over the application settings' splash part and the
// default environment: what the script bindings drive.
void startSplash();
bool renderSplashFrame(bool clearFirst);
bool isSplashFinished();
bool isSplashFading();
bool isSplashEnabled();
// Forgets the splash's state and material (shut-down).
void resetSplash();

// Draws one quad of the splash material with the texture: four vertices,
// each a texture coordinate then a position, at depth z, in the colour times
// kSplashColourScale. Nothing without a device or pass context.
void drawSplashQuad(const float uv[4], const float rect[4], float z, TextureBase* texture, const float colour[4]);

}  // namespace engine
