#pragma once
// The splash screen's part of the application settings: colours, flags, rates,
// the background aspects and sprites and the list of logos. A record inside
// ApplicationSettings, transferred with it; the splash code reads it.
//
// After every transfer of the part (every archive kind, the reference remap
// included) a negative background aspect becomes 0.
//
// Threads: the main thread, as its owner.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Color.h"
#include "objects/serialize/ObjectReference.h"
#include "objects/serialize/ValueRecords.h"

namespace engine {

class ApplicationSettings;

struct SplashLogoEntry {
    static constexpr const char* kTypeName = "SplashLogoEntry";
    ObjectReference sprite;
    float duration = 0.0f;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("sprite", sprite);
        kind.field("duration", duration);
        kind.align();
    }
};

// A normalised rectangle of a background texture: the whole texture by default.
struct SplashRect : FloatRect {
    SplashRect() : FloatRect{0.0f, 0.0f, 1.0f, 1.0f} {}
};

// Values of animationMode.
constexpr int32_t kSplashAnimationNone = 0;
constexpr int32_t kSplashAnimationFixedRates = 1;
constexpr int32_t kSplashAnimationCustom = 2;

struct SplashSettings {
    static constexpr const char* kTypeName = "SplashSettings";

    // Every default but the logos, which stay as they are.
    void resetToDefaults();
    // Negative background aspects become 0.
    void clampAspects();

    // The fields in stored order (ApplicationSettingsTransfer.cpp).
    template <typename Kind>
    void transferFields(Kind& kind);

    ColorRGBAf backgroundColour;
    uint8_t showSplash = 1;
    uint8_t showEngineLogo = 1;
    float overlayStrength = 1.0f;
    int32_t animationMode = kSplashAnimationFixedRates;
    int32_t splashStyle = 1;
    int32_t field07 = 0;
    float backgroundRate = 1.0f;
    float logoRate = 1.0f;
    float landscapeBackgroundAspect = 1.0f;
    float portraitBackgroundAspect = 1.0f;
    SplashRect splashRectA;
    SplashRect splashRectB;
    DynamicArray<SplashLogoEntry> logos = DynamicArray<SplashLogoEntry>(kMemSmallArray);
    ObjectReference landscapeBackgroundSprite;
    ObjectReference portraitBackgroundSprite;
    ObjectReference field17;

    // Not stored.
    ApplicationSettings* owner = nullptr;
};

// The default background colour of the splash.
ColorRGBAf defaultSplashBackgroundColour();

}  // namespace engine
