/*
 * Runs the splash as a small state machine and draws it: the logos one after another, then a
 * fade-out, then finished. start stamps the clocks and prepares rates, durations and the first
 * logo; from then on advance, called from renderFrame and isFinished, moves the phases by elapsed
 * time. Each frame draws the background and then the logos through the SplashEnvironment, whose
 * engine version ends in drawSplashQuad. The free functions at the end work on one shared
 * SplashScreen, which engineSplash builds when first needed and again when the settings object
 * changes.
 */
#include "shell/splash/SplashScreen.h"

#include <algorithm>
#include <new>

#include "app/display/DisplayManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/SettingsAccess.h"
#include "app/settings/SplashSettings.h"
#include "core/services/HighResolutionClock.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ScreenProjection.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/TextureBase.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/model/ObjectRegistry.h"
#include "render/ScreenDrawing.h"
#include "renderers/sprites/SpriteAsset.h"
#include "shell/WindowState.h"

namespace engine {
namespace {

constexpr float kLightLogoColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kDarkLogoColour[4] = {0.13f, 0.13f, 0.13f, 1.0f};


// ---- The engine's environment ----

bool imageOfSprite(const SpriteAsset& sprite, SplashImage& out) {
    out = SplashImage();
    // The sprite's address is its identity; prepare and selectLogo compare it to recognise the
    // engine logo among the listed entries.
    out.identity = &sprite;
    const float* rect = sprite.rect();
    // Width over height. A sprite without height counts as square, which avoids a division by
    // zero.
    out.aspect = rect[3] != 0.0f ? rect[2] / rect[3] : 1.0f;
    out.texture = sprite.resolveTexture();
    if (out.texture != nullptr) {
        const float width = float(out.texture->getWidth());
        const float height = float(out.texture->getHeight());
        // The rectangle is in texels and becomes a fraction of the texture, stored as origin and
        // size, not as two corners. A rect of {64, 0, 128, 128} in a 256 by 256 texture gives uv
        // {0.25, 0, 0.5, 0.5}.
        const float* textureRect = sprite.getRenderDataRecord().textureRect;
        out.uv[0] = width > 0.0f ? textureRect[0] / width : 0.0f;
        out.uv[1] = height > 0.0f ? textureRect[1] / height : 0.0f;
        out.uv[2] = width > 0.0f ? textureRect[2] / width : 0.0f;
        out.uv[3] = height > 0.0f ? textureRect[3] / height : 0.0f;
    }
    // Succeeds even when the texture is null. Such a logo keeps its time slot, and
    // drawFadingSprite draws nothing for it.
    return true;
}

// A checked downcast: null for a null object or one of another type, so callers can pass on any
// resolved reference.
SpriteAsset* spriteOf(ReflectedObject* object) {
    return object != nullptr && object->isDerivedFrom(*SpriteAsset::staticDescriptor()) ? static_cast<SpriteAsset*>(object)
                                                                                        : nullptr;
}

bool resolveSpriteReference(const ObjectReference& reference, SplashImage& out) {
    // Instance id 0 stands for an empty reference and is not looked up.
    SpriteAsset* sprite = spriteOf(reference.instanceId != 0 ? resolveInstanceId(reference.instanceId, true) : nullptr);
    return sprite != nullptr && imageOfSprite(*sprite, out);
}

bool findBuiltinEngineLogo(SplashImage& out) {
    BuiltinResourceTable* table = getBuiltinResourceTable();
    SpriteAsset* sprite = spriteOf(table != nullptr ? table->find(SpriteAsset::staticDescriptor(), kBuiltinLogoName)
                                                    : nullptr);
    return sprite != nullptr && imageOfSprite(*sprite, out);
}

TextureBase* resolveBackgroundReference(const ObjectReference& reference) {
    ReflectedObject* object = reference.instanceId != 0 ? resolveInstanceId(reference.instanceId, true) : nullptr;
    // A background may be a sprite or a plain texture. For a sprite just its texture is taken; the
    // part to show comes from the settings' splash rectangles in backgroundUvRect.
    if (SpriteAsset* sprite = spriteOf(object)) return sprite->resolveTexture();
    if (object != nullptr && object->isDerivedFrom(*TextureBase::staticDescriptor())) {
        return static_cast<TextureBase*>(object);
    }
    return nullptr;
}

int32_t displayWidth() {
    DisplayManager* display = getDisplayManager();
    return display != nullptr ? display->getWidth() : 0;
}

int32_t displayHeight() {
    DisplayManager* display = getDisplayManager();
    return display != nullptr ? display->getHeight() : 0;
}

// Initialised by position. displayWidth and displayHeight have the same signature, so swapping
// them would compile and turn the layout round.
constexpr SplashEnvironment kEngineEnvironment{&getRealTimeSeconds,          &resolveSpriteReference,
                                               &findBuiltinEngineLogo,       &resolveBackgroundReference,
                                               &drawSplashQuad,              &displayWidth,
                                               &displayHeight};

// ---- The splash material ----

InstanceId gSplashMaterialId = 0;
PropertyNameId gMainTextureId = kNoPropertyId;

MaterialAsset* splashMaterial() {
    // The material is remembered by instance id, not by pointer, so one that was destroyed
    // elsewhere is noticed here and created again.
    if (gSplashMaterialId != 0) {
        if (ReflectedObject* live = resolveInstanceId(gSplashMaterialId)) return static_cast<MaterialAsset*>(live);
    }
    ShaderNameRegistry* registry = getShaderNameRegistry();
    ShaderAsset* shader = registry != nullptr ? registry->findShader(kSplashShaderName) : nullptr;
    if (shader == nullptr) shader = getFallbackShader();
    if (shader == nullptr) return nullptr;
    MaterialAsset* material = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    // A failed creation stores 0, so the next quad tries again.
    gSplashMaterialId = material != nullptr ? material->getInstanceId() : 0;
    return material;
}

// ---- The engine's splash ----

alignas(SplashScreen) unsigned char gSplashStorage[sizeof(SplashScreen)];
SplashScreen* gSplash = nullptr;
// The address of the settings that gSplash was built from, compared in engineSplash to detect a
// new settings object.
const SplashSettings* gSplashSettings = nullptr;

SplashScreen* engineSplash() {
    ApplicationSettings* settings = getApplicationSettings();
    if (settings == nullptr) return nullptr;
    if (gSplash == nullptr || gSplashSettings != &settings->splashSettings) {
        gSplashSettings = &settings->splashSettings;
        // Built in static storage, so no heap memory is needed. A rebuilt splash occupies the same
        // address as the one before, and progress is not carried over.
        gSplash = new (gSplashStorage) SplashScreen(settings->splashSettings, kEngineEnvironment);
    }
    return gSplash;
}

}  // namespace

const SplashEnvironment& defaultSplashEnvironment() { return kEngineEnvironment; }

float smoothBlend(float a, float b, float t) {
    t = clamp01(t);
    // The weight is 0 at t = 0 and kSplashCurveConstant - 2 at t = 1, so b is reached exactly when
    // the constant is 3.
    const float s = kSplashCurveConstant * t * t - 2.0f * t * t * t;
    return (1.0f - s) * a + s * b;
}

// ---- Phases ----

void SplashScreen::start() {
    phase_ = SplashPhase::showingLogos;
    // Both clocks begin at the same instant. phaseStart_ moves with each phase, while splashStart_
    // stays put for the background zoom and the engine logo's own fade.
    phaseStart_ = splashStart_ = environment_->now();
    prepare();
}

bool SplashScreen::isEnabled() const { return settings_->showSplash != 0; }

void SplashScreen::prepare() {
    // The rates are settled before the logo search, because the background zoom needs them even
    // when no engine logo is found. Modes other than these two stand still.
    if (settings_->animationMode == kSplashAnimationFixedRates) {
        logoGrowthRate_ = kSplashFixedLogoGrowthRate;
        backgroundZoomRate_ = kSplashFixedBackgroundZoomRate;
    } else if (settings_->animationMode == kSplashAnimationCustom) {
        logoGrowthRate_ = settings_->logoRate;
        backgroundZoomRate_ = settings_->backgroundRate;
    } else {
        logoGrowthRate_ = 0.0f;
        backgroundZoomRate_ = 0.0f;
    }
    hasEngineLogo_ = environment_->findEngineLogo(engineLogo_);
    // Without an engine logo the preparation ends here, so the total duration, the logo index and
    // the selected logo keep their present values.
    if (!hasEngineLogo_) return;
    engineLogoAspect_ = engineLogo_.aspect;
    float total = 0.0f;
    bool listed = false;
    for (const SplashLogoEntry& entry : settings_->logos) {
        // Uses the same lower limit as selectLogo, so the total matches the sum of the phases.
        // With a minimum of 2, entries of 1 and 3 seconds would count as 2 + 3 = 5.
        total += std::max(entry.duration, kSplashMinimumLogoDuration);
        SplashImage image;
        if (environment_->resolveSprite(entry.sprite, image) && image.identity == engineLogo_.identity) listed = true;
    }
    // Each entry adds at least the minimum, so it is an empty list that falls back to the default.
    totalDuration_ = total < kSplashMinimumLogoDuration ? kSplashDefaultTotalDuration : total;
    // The engine logo gets a band of its own beside the others, unless it is already one of the
    // entries and would appear twice.
    engineLogoAdded_ = settings_->showEngineLogo != 0 && !listed;
    logoIndex_ = 0;
    selectLogo(0);
    // With no entries the engine logo becomes the main logo and takes the whole area. The band is
    // switched off so that it is not drawn a second time.
    if (settings_->logos.empty() && settings_->showEngineLogo != 0) {
        engineLogoAdded_ = false;
        useEngineLogo(nullptr);
    }
}

const float* SplashScreen::logoColour() const {
    return settings_->splashStyle != 0 ? kLightLogoColour : kDarkLogoColour;
}

bool SplashScreen::selectLogo(int32_t index) {
    // Running past the last entry is the normal end of the list: advance takes false as the signal
    // to fade out.
    if (index < 0 || index >= settings_->logos.size()) {
        logoTexture_ = nullptr;
        return false;
    }
    const SplashLogoEntry& entry = settings_->logos[index];
    SplashImage image;
    if (!environment_->resolveSprite(entry.sprite, image)) {
        // An entry whose sprite can't be resolved still returns true and keeps its duration, so it
        // shows as a pause without a logo.
        logoTexture_ = nullptr;
    } else if (hasEngineLogo_ && image.identity == engineLogo_.identity) {
        useEngineLogo(&entry.duration);
    } else {
        logoAspect_ = image.aspect;
        logoTexture_ = image.texture;
        // A white tint leaves a listed logo in its own colours; the engine logo is tinted by the
        // splash style in useEngineLogo.
        std::copy(kLightLogoColour, kLightLogoColour + 4, logoTint_);
        std::copy(image.uv, image.uv + 4, logoUv_);
    }
    phaseDuration_ = std::max(entry.duration, kSplashMinimumLogoDuration);
    return true;
}

void SplashScreen::useEngineLogo(const float* entryDuration) {
    // A null duration means that no entry stands behind the logo, which then gets the minimum.
    phaseDuration_ = std::max(kSplashMinimumLogoDuration, entryDuration != nullptr ? *entryDuration : 0.0f);
    logoAspect_ = engineLogoAspect_;
    logoTexture_ = engineLogo_.texture;
    const float* colour = logoColour();
    std::copy(colour, colour + 4, logoTint_);
    std::copy(engineLogo_.uv, engineLogo_.uv + 4, logoUv_);
}

void SplashScreen::beginFadeOut() {
    phase_ = SplashPhase::fadingOut;
    phaseDuration_ = kSplashFadeOutDuration;
    phaseStart_ = environment_->now();
}

// Takes at most one step per call, so a long stall never skips a logo.
void SplashScreen::advance() {
    if (phase_ == SplashPhase::notStarted) {
        start();
        return;
    }
    if (phase_ == SplashPhase::finished) return;
    const double now = environment_->now();
    // Subtracted in double and narrowed afterwards; a float clock would lose fractions of a second
    // after a long run time.
    if (static_cast<float>(now - phaseStart_) < phaseDuration_) return;
    if (phase_ == SplashPhase::showingLogos) {
        logoIndex_ += 1;
        if (!selectLogo(logoIndex_)) {
            beginFadeOut();
            // beginFadeOut has set phaseStart_ itself, so the common update below is skipped.
            return;
        }
    } else {
        phase_ = SplashPhase::finished;
    }
    // Counted from now, not from when the phase was due. A 2-second logo noticed at 2.5 seconds
    // hands over at 2.5, and the next logo still gets its full time.
    phaseStart_ = now;
}

// Not a plain query: once started, it advances the phases, so polling it finishes the splash even
// when no frame is drawn. Before the start it doesn't begin anything and reports true only for a
// disabled splash.
bool SplashScreen::isFinished() {
    if (phase_ == SplashPhase::notStarted) return !isEnabled();
    advance();
    return phase_ == SplashPhase::finished;
}

// ---- The background ----

TextureBase* SplashScreen::chooseBackground() const {
    TextureBase* landscape = environment_->resolveBackground(settings_->landscapeBackgroundSprite);
    // The landscape image is required; a portrait image alone is ignored and the plain colour is
    // used.
    if (landscape == nullptr) return nullptr;
    TextureBase* portrait = environment_->resolveBackground(settings_->portraitBackgroundSprite);
    // A square screen takes the landscape image, since the height must be strictly greater.
    if (portrait != nullptr && environment_->screenHeight() > environment_->screenWidth()) return portrait;
    return landscape;
}

float SplashScreen::backgroundAspect() const {
    TextureBase* landscape = environment_->resolveBackground(settings_->landscapeBackgroundSprite);
    TextureBase* chosen = chooseBackground();
    // The textures are compared, so if both references lead to the same texture the landscape
    // values apply.
    return chosen != nullptr && chosen != landscape ? settings_->portraitBackgroundAspect
                                                    : settings_->landscapeBackgroundAspect;
}

void SplashScreen::backgroundUvRect(const float screen[4], float out[4]) const {
    const float aspect = backgroundAspect();
    TextureBase* landscape = environment_->resolveBackground(settings_->landscapeBackgroundSprite);
    TextureBase* chosen = chooseBackground();
    const FloatRect& source = chosen != nullptr && chosen != landscape ? settings_->splashRectB : settings_->splashRectA;
    float x = source.x, y = source.y, width = source.width, height = source.height;
    const float screenWidth = screen[2];
    const float screenHeight = screen[3];
    // The image covers the screen and the excess is cropped equally on both sides. On a 2000 by
    // 1000 screen with aspect 1 and a full source rect, the height becomes 1000 / 2000 = 0.5 and y
    // becomes 0.25. With aspect 2 on a 1000 by 1000 screen, the width is halved in the same way.
    if (screenWidth > screenHeight * aspect) {
        const float scaled = screenWidth > 0.0f ? height * (screenHeight * aspect) / screenWidth : height;
        y += (height - scaled) * 0.5f;
        height = scaled;
    } else {
        const float denominator = screenHeight * aspect;
        const float scaled = denominator > 0.0f ? width * screenWidth / denominator : width;
        x += (width - scaled) * 0.5f;
        width = scaled;
    }
    out[0] = x;
    out[1] = y;
    out[2] = width;
    out[3] = height;
}

void SplashScreen::backgroundColour(float out[4]) const {
    // With an image the colour is white, so the texture is shown unchanged and the overlay
    // adjustment is not applied.
    if (chooseBackground() != nullptr) {
        std::copy(kLightLogoColour, kLightLogoColour + 4, out);
        return;
    }
    const ColorRGBAf& colour = settings_->backgroundColour;
    out[0] = colour.r;
    out[1] = colour.g;
    out[2] = colour.b;
    out[3] = colour.a;
    const float strength = std::max(0.0f, settings_->overlayStrength);
    if (!(strength > 0.0f)) return;
    if (settings_->splashStyle == 1) {
        const float m = std::max({out[0], out[1], out[2]});
        if (!(m > kSplashContrastThreshold)) return;
        // Style 1 has light logos, so a bright background is pulled down in proportion to its
        // brightest channel. For white at strength 1, g = 1 - 0.5 / 1 = 0.5, which halves each
        // channel before the small end term is added.
        const float g = (1.0f - 0.5f / m) * strength;
        for (int32_t c = 0; c < 3; ++c) out[c] = out[c] * (1.0f - g) + g * kSplashEndAlpha;
    } else {
        const float m = std::min({out[0], out[1], out[2]});
        if (!(m < kSplashContrastThreshold)) return;
        // The opposite case lifts a dark background towards white. At strength 1 the darkest
        // channel lands on 0.5: for m = 0.25, g = 1 - 0.5 / 0.75 = 1/3, and 0.25 * 2/3 + 1/3 =
        // 0.5. Alpha is left alone in both cases.
        const float g = (1.0f - 0.5f / (1.0f - m)) * strength;
        for (int32_t c = 0; c < 3; ++c) out[c] = out[c] * (1.0f - g) + g;
    }
}

void SplashScreen::drawBackground() {
    if (phase_ == SplashPhase::finished) return;
    float colour[4];
    backgroundColour(colour);
    const double now = environment_->now();
    if (phase_ == SplashPhase::fadingOut) {
        float x = static_cast<float>(now - phaseStart_);
        if (x > kSplashFadeOutDuration) x = kSplashContrastThreshold;
        const float u = clamp01(x * kSplashFadeRate);
        const float s = kSplashCurveConstant * u * u - kSplashFadeRate * u * u * u;
        // Replaces the alpha from backgroundColour; the fade begins at 1 whatever the settings
        // hold.
        colour[3] = (1.0f - s) * 1.0f + s * kSplashEndAlpha;
    }
    const float screen[4] = {0.0f, 0.0f, float(environment_->screenWidth()), float(environment_->screenHeight())};
    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    TextureBase* texture = chooseBackground();
    if (texture != nullptr) {
        backgroundUvRect(screen, uv);
        const float r = backgroundZoomRate_ * kSplashZoom;
        const float remaining = totalDuration_ - static_cast<float>(now - splashStart_);
        // The share of the image still visible, which slowly zooms in. It is 1 at the start and 1
        // / (total * r + 1) when the total has run out: if total * r is 0.25, it goes from 1 to
        // 0.8. In the fade-out remaining is negative, so the zoom carries on without a jump. A
        // rate of 0 keeps it at 1.
        const float f = (remaining * r + 1.0f) / (totalDuration_ * r + 1.0f);
        const float width = uv[2] * f;
        const float height = uv[3] * f;
        // Half of the lost size is added to the origin, so the zoom stays centred.
        uv[0] += (uv[2] - width) * 0.5f;
        uv[1] += (uv[3] - height) * 0.5f;
        uv[2] = width;
        uv[3] = height;
    }
    environment_->drawQuad(uv, screen, 0.0f, texture, colour);
}

// ---- The logos ----

void SplashScreen::drawFadingSprite(TextureBase* texture, const float uv[4], const float rect[4], const float tint[4],
                                    float aspect, float baseSize, bool grow, double now, double start, double end) {
    if (texture == nullptr) return;
    // Rises from the start and falls towards the end, whichever is nearer. A logo shown for
    // exactly one fade duration peaks at 0.5 and never becomes opaque.
    const float a = static_cast<float>(std::min(now - start, end - now)) / kSplashLogoFadeDuration;
    // Zero or negative means that now is outside the interval, so nothing is drawn.
    if (!(a > 0.0f)) return;
    // A growing logo reaches full size at its end: where the product in the divisor is 0.25 the
    // scale is 0.8, and with no time left it is 1.
    const float scale = grow ? 1.0f / (static_cast<float>(end - now) * logoGrowthRate_ * kSplashZoom + 1.0f) : 1.0f;
    float width = rect[2] * scale * baseSize;
    float height = rect[3] * scale * baseSize;
    if (aspect > 0.0f && height > 0.0f) {
        // Fits the logo inside the box without distortion. A 400 by 200 box gives 200 by 200 for
        // aspect 1 and 400 by 100 for aspect 4.
        if (width > height * aspect) {
            width = height * aspect;
        } else {
            height = width / aspect;
        }
    }
    // Centred in the unscaled rect, so a growing logo expands from its middle.
    const float fitted[4] = {rect[0] + (rect[2] - width) * 0.5f, rect[1] + (rect[3] - height) * 0.5f, width, height};
    const float colour[4] = {tint[0], tint[1], tint[2], tint[3] * std::min(a, 1.0f)};
    environment_->drawQuad(uv, fitted, 0.0f, texture, colour);
}

void SplashScreen::drawLogos() {
    if (phase_ != SplashPhase::showingLogos) return;
    const float width = float(environment_->screenWidth());
    const float height = float(environment_->screenHeight());
    const float m = std::min(width, height);
    // Half of the excess on the longer side is left as margin. A 1920 by 1080 screen gives an area
    // of 1500 by 1080 at x = 210, y = 0.
    const float areaWidth = (width + m) * 0.5f;
    const float areaHeight = (height + m) * 0.5f;
    const float area[4] = {(width - areaWidth) * 0.5f, (height - areaHeight) * 0.5f, areaWidth, areaHeight};
    const double now = environment_->now();
    if (!engineLogoAdded_) {
        drawFadingSprite(logoTexture_, logoUv_, area, logoTint_, logoAspect_, kSplashLogoBaseSize, true, now,
                         phaseStart_, phaseStart_ + phaseDuration_);
        return;
    }
    const float band[4] = {area[0], area[1] + area[3] * 0.25f, area[2], area[3] * kSplashLogoBandHeight};
    drawFadingSprite(logoTexture_, logoUv_, band, logoTint_, logoAspect_, kSplashLogoBaseSize, true, now, phaseStart_,
                     phaseStart_ + phaseDuration_);
    const float engineBand[4] = {area[0], area[1] + area[3] * kSplashEngineBandOffset, area[2],
                                 area[3] * kSplashEngineBandHeight};
    // Timed by the whole splash instead of the current phase and drawn without growth, so it stays
    // steady while the other logos change.
    drawFadingSprite(engineLogo_.texture, engineLogo_.uv, engineBand, logoColour(), engineLogoAspect_,
                     kSplashLogoBaseSize, false, now, splashStart_, splashStart_ + totalDuration_);
}

// ---- One frame ----

bool SplashScreen::renderFrame(bool clearFirst) {
    // When the stereo display takes over the first scene, the frame counts as rendered, but the
    // phases don't advance here.
    if (StereoDisplayInterface* stereo = getStereoDisplayInterface()) {
        if (stereo->takesOverFirstScene()) return true;
    }
    // Comes before the device checks, so the splash keeps its timing even when nothing can be
    // drawn.
    advance();
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return false;
    if (!device->isValidState()) return device->handleInvalidState();
    // The caller may already be inside a frame; only a frame begun here is ended here.
    const bool beganPass = !device->insideFrame();
    if (beganPass) device->beginFrame();
    if (clearFirst) {
        const ColorRGBAf& colour = settings_->backgroundColour;
        const float background[4] = {colour.r, colour.g, colour.b, colour.a};
        clearRenderTarget(kClearAll, background, kClearDepthFar, 0, getShaderPassContext());
    }
    SavedMatrixState saved;
    // The pixel projection is for the quads alone. The caller's matrices are put back before the
    // frame ends.
    saved.capture(*device);
    setScreenPixelProjection(*device);
    drawBackground();
    drawLogos();
    saved.restore();
    if (beganPass) device->endFrame();

    // The flag follows the colour space just while the display target is bound again, then returns
    // to its earlier value.
    const bool overlay = device->getSrgbWrite();
    device->setSrgbWrite(getActiveColorSpace() == 1);
    rebindDisplayTarget();
    device->setSrgbWrite(overlay);
    return true;
}

// ---- The quad ----

void drawSplashQuad(const float uv[4], const float rect[4], float z, TextureBase* texture, const float colour[4]) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = getShaderPassContext();
    if (device == nullptr || context == nullptr) return;
    // With a white texture the quad shows its plain colour, which is how a background without an
    // image is drawn.
    if (texture == nullptr) texture = getBuiltinWhiteTexture();
    const uint32_t* channels = nullptr;
    if (MaterialAsset* material = splashMaterial()) {
        if (gMainTextureId == kNoPropertyId) gMainTextureId = propertyIdOf(kSplashTextureProperty);
        // All quads share one material, so the texture is set on each call, and before applyPass,
        // which uses the material's present state.
        material->setTexture(gMainTextureId, texture);
        const ShaderAsset* shader = material->shaderOrFallback();
        const int32_t subShader =
            shader != nullptr && shader->runtimeData() != nullptr ? shader->runtimeData()->activeSubShader : 0;
        channels = material->applyPass(0, *context, subShader, true);
    }
    const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    const float u = uv[0], v = uv[1], uw = uv[2], vh = uv[3];
    device->immediateBegin(kPrimitiveQuads, channels);
    device->immediateColor(colour[0] * kSplashColourScale, colour[1] * kSplashColourScale,
                           colour[2] * kSplashColourScale, colour[3] * kSplashColourScale);
    // The corners run round the outline, as a quad needs; listed row by row they would form a
    // crossed shape. Each holds u, v, x, y.
    const float corners[4][4] = {{u, v, x, y}, {u, v + vh, x, y + h}, {u + uw, v + vh, x + w, y + h}, {u + uw, v, x + w, y}};
    for (const float* corner : corners) {
        device->immediateTexCoord(corner[0], corner[1], 0.0f);
        device->immediateVertex(corner[2], corner[3], z);
    }
    device->immediateEnd();
}

// ---- The engine's splash ----

void startSplash() {
    if (SplashScreen* splash = engineSplash()) splash->start();
}

bool renderSplashFrame(bool clearFirst) {
    SplashScreen* splash = engineSplash();
    return splash != nullptr && splash->renderFrame(clearFirst);
}

bool isSplashFinished() {
    SplashScreen* splash = engineSplash();
    // Without settings there is no splash, which counts as finished so that a caller waiting for
    // the end can go on.
    return splash == nullptr || splash->isFinished();
}

bool isSplashFading() {
    SplashScreen* splash = engineSplash();
    return splash != nullptr && splash->isFading();
}

bool isSplashEnabled() {
    SplashScreen* splash = engineSplash();
    return splash != nullptr && splash->isEnabled();
}

void resetSplash() {
    // Clearing the pointer makes engineSplash build a new one on the next call. The material is
    // merely forgotten here, not destroyed.
    gSplash = nullptr;
    gSplashSettings = nullptr;
    gSplashMaterialId = 0;
}

}  // namespace engine
