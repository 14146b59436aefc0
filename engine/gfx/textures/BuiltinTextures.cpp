/*
 * Builds a fixed set of small textures (plain colours, lookup tables, dither patterns) in CPU
 * memory, applies them, and hands their ids to the default entry per texture dimension and to the
 * current device's slots. createBuiltinTextures does this once, guarded by a flag in gBuiltins,
 * and ends with bindBuiltinTextures, which can be called again alone to fill another device's
 * slots. The light attenuation function has to be set before creation, because it is sampled only
 * while its texture is being filled. forgetBuiltinTextures resets the shared state so that the
 * next creation starts afresh; it does not destroy the texture objects.
 */
#include "gfx/textures/BuiltinTextures.h"

#include <cmath>
#include <cstring>

#include "core/memory/MemoryLabel.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"
#include "gfx/textures/CubemapArrayTexture.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/FlatTextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/images/TextureFormat.h"
#include "math/ColorSpace.h"
#include "objects/model/ClassDescriptor.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

constexpr uint32_t kFilledTextureHandling = 125;
constexpr uint32_t kBuiltinHandling = 61;
constexpr int32_t kSetupMode = 4;
constexpr int32_t kDimensionKinds = 7;
constexpr int32_t kDeviceBindingCount = 20;
// The four bytes are 128 each, the last one included, so byte order does not matter. The separate
// b.grey texture uses 127 instead.
constexpr uint32_t kGrey = 0x80808080u;
constexpr float kTwoPi = 6.28318530717958647692f;

// The power lookup: row parameter range before the logarithm, exponent base
// numerator, the power on the column and the exponent, the gamma-space
// normaliser and the row below which the last column fades.
constexpr float kPowerRowScale = 0.98f;
// Together with the scale this keeps the logarithm's argument between about 0.018 in the last row
// and 0.99 in row 0. At 1 the logarithm would be 0 and the division by it would fail; at 0 it
// would be infinite.
constexpr float kPowerRowBias = 0.01f;
constexpr float kPowerExponentBase = 1.0f;
constexpr float kPowerGamma = 2.2f;
constexpr float kPowerNormaliser = 0.5f;
constexpr float kPowerFadeRow = 0.125f;

// This is 2 to the power of -23. It maps a 23-bit integer to 0 up to, but not including, 1, and a
// float holds every such value exactly.
constexpr float kRotationScale = 1.0f / 8388608.0f;
constexpr uint32_t kRotationSeed[4] = {123456789u, 362436069u, 521288629u, 88675123u};

// Threshold per texel of a 4 x 4 dither block; a level L lights those below L.
constexpr uint8_t kDitherThresholds[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};

// The initial values are the state before creation, and forgetBuiltinTextures assigns a fresh
// instance to get back to it. The random state lives here too, so a rebuild restarts from the seed
// and gives the same rotations.
struct Builtins {
    bool created = false;
    FlatTexture* flatNormal = nullptr;
    FlatTexture* white = nullptr;
    FlatTexture* black = nullptr;
    FlatTexture* randomRotations = nullptr;
    FlatTexture* red = nullptr;
    FlatTexture* grey = nullptr;
    FlatTexture* ramp = nullptr;
    FlatTexture* radialFalloff = nullptr;
    FlatTexture* attenuation = nullptr;
    CubemapTexture* blackCubemap = nullptr;
    FlatTexture* ditherPattern = nullptr;
    VolumeTexture* ditherVolume = nullptr;
    FlatTexture* powerLookup = nullptr;
    // Indexed by dimension kind; 0 means no texture and stays in place for kinds the GPU does not
    // support.
    TextureId defaultIds[kDimensionKinds] = {};
    uint32_t random[4] = {kRotationSeed[0], kRotationSeed[1], kRotationSeed[2], kRotationSeed[3]};
};
Builtins gBuiltins;
// Kept outside Builtins, so forgetting the textures leaves it set and a rebuild samples the same
// function.
LightAttenuationFunction gAttenuation = nullptr;

// The object comes back registered and set up but without size or pixels; the caller still has to
// call create on it before filling it.
template <typename T>
T* newBuiltinObject(uint32_t handling) {
    auto* texture = static_cast<T*>(
        createObjectOfClass(T::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    if (texture == nullptr) return nullptr;
    texture->resetToDefaults();
    texture->finishSetup(kSetupMode);
    texture->setAuxFlags(handling);
    return texture;
}

// Writes the lowest byte first on any host, so a constant gives the same texel everywhere:
// 0x000000FF becomes 255, 0, 0, 0.
void storeLE32(uint8_t* texel, uint32_t value) {
    texel[0] = static_cast<uint8_t>(value);
    texel[1] = static_cast<uint8_t>(value >> 8);
    texel[2] = static_cast<uint8_t>(value >> 16);
    texel[3] = static_cast<uint8_t>(value >> 24);
}

// The colour is a template argument because the fill signature has no room for it; each colour
// thus becomes a plain function whose address can be passed. It writes four bytes, so the format
// must have four-byte texels.
template <uint32_t Value>
void fillConstant(FlatTexture*, uint8_t* texel, int32_t, int32_t, int32_t, int32_t) {
    storeLE32(texel, Value);
}

// Column x gets the value x in its four bytes, so column 200 holds 200 throughout. This relies on
// the width of 256: memset keeps the low eight bits, and column 256 would start again at 0.
void fillRamp(FlatTexture*, uint8_t* texel, int32_t x, int32_t, int32_t, int32_t) {
    std::memset(texel, x, 4);
}

// An xorshift generator with four words of state: the words move down one place and the new one is
// both stored last and returned. The state must not be all zero, or it would give zeros for good.
uint32_t nextRandom() {
    uint32_t* r = gBuiltins.random;
    const uint32_t t = r[0] ^ (r[0] << 11);
    r[0] = r[1];
    r[1] = r[2];
    r[2] = r[3];
    r[3] = r[3] ^ (r[3] >> 19) ^ t ^ (t >> 8);
    return r[3];
}

// Packs the rotation matrix (c, -s, s, c) into four bytes, moving -1..1 to 0..1. Angle 0 gives 1,
// 0.5, 0.5, 1 before the conversion to bytes. Each texel draws one number, so the result depends
// on the order in which texels are filled.
void fillRandomRotation(FlatTexture*, uint8_t* texel, int32_t, int32_t, int32_t, int32_t) {
    const float u = static_cast<float>(nextRandom() & 0x7FFFFFu) * kRotationScale;
    const float angle = u * kTwoPi;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    texel[0] = static_cast<uint8_t>(floatToByteRounded(0.5f * c + 0.5f));
    texel[1] = static_cast<uint8_t>(floatToByteRounded(0.5f - 0.5f * s));
    texel[2] = static_cast<uint8_t>(floatToByteRounded(0.5f * s + 0.5f));
    texel[3] = static_cast<uint8_t>(floatToByteRounded(0.5f * c + 0.5f));
}

// The half added to the coordinates samples texel centres and makes the result symmetric: at width
// 64, column 0 gives -0.984 and column 63 gives 0.984. Width and height must be at least 2, as
// their halves are divisors.
void fillRadialFalloff(FlatTexture*, uint8_t* texel, int32_t x, int32_t y, int32_t width, int32_t height) {
    const float hx = static_cast<float>(width / 2);
    const float hy = static_cast<float>(height / 2);
    const float u = (static_cast<float>(x) - hx + 0.5f) / hx;
    const float v = (static_cast<float>(y) - hy + 0.5f) / hy;
    float d = u * u + v * v;
    // In the corners the squared distance nears 2; without the limit the value would be negative
    // and would not fit a byte.
    if (d > 1.0f) d = 1.0f;
    *texel = static_cast<uint8_t>((1.0f - d) * 255.0f + 0.5f);
}

// Dividing by the width means the function is never asked for 1: the last of 1024 columns samples
// 1023/1024. With no function set the texture is filled with zeros.
float attenuationAt(int32_t x, int32_t width) {
    return gAttenuation != nullptr ? gAttenuation(static_cast<float>(x) / static_cast<float>(width)) : 0.0f;
}

// The function has to answer within 0..1 to fit: 1 becomes 65535.5 and is cut to 65535.
void fillAttenuation16(FlatTexture*, uint16_t* texel, int32_t x, int32_t, int32_t width, int32_t) {
    *texel = static_cast<uint16_t>(static_cast<int32_t>(attenuationAt(x, width) * 65535.0f + 0.5f));
}

void fillAttenuation8(FlatTexture*, uint8_t* texel, int32_t x, int32_t, int32_t width, int32_t) {
    *texel = static_cast<uint8_t>(static_cast<int32_t>(attenuationAt(x, width) * 255.0f + 0.5f));
}

// The power lookup's size, and its terms that depend on one coordinate only:
// worked out once per column and once per row instead of once per texel, with
// the same operations in the same order, so every texel comes out as before.
constexpr int32_t kPowerLookupWidth = 256;
constexpr int32_t kPowerLookupHeight = 64;

class PowerLookupTerms {
public:
    // Column and row are scaled differently. Columns divide by 255, so the last is exactly 1 and
    // stays 1 under any power; rows divide by 63.5, so the last is about 0.992 and never reaches
    // 1.
    PowerLookupTerms() : normaliser_(gammaToLinear(kPowerNormaliser)) {
        for (int32_t x = 0; x < kPowerLookupWidth; ++x) {
            const float s = static_cast<float>(x) / static_cast<float>(kPowerLookupWidth - 1);
            column_[x] = std::pow(s, kPowerGamma);
        }
        for (int32_t y = 0; y < kPowerLookupHeight; ++y) {
            const float t = static_cast<float>(y) / (static_cast<float>(kPowerLookupHeight) - 0.5f);
            const float a = (1.0f - t) * kPowerRowScale + kPowerRowBias;
            // The exponent falls steeply down the rows: row 0 has a logarithm of about -0.0145 and
            // an exponent near 10460, the last row about -5.8 and 0.065. Squaring removes the
            // logarithm's negative sign.
            const float base = kPowerExponentBase / std::log2(a);
            row_[y] = t;
            exponent_[y] = base * base * kPowerGamma;
        }
    }

    float value(int32_t x, int32_t y) const {
        const float e = exponent_[y];
        const float p = std::pow(column_[x], e);
        float v = p * (e + 2.0f) / kTwoPi / normaliser_;
        // For large exponents the term (e + 2) / 2π runs far above 1, about 1666 in row 0 of the
        // last column, so it is limited first. The fills multiply the result by 65535 or 255 and
        // rely on it staying within 0..1.
        v = linearToGamma(clampUnitFloat(&v));
        // Affects the last column in rows 0 to 7, since 7/63.5 is still below 0.125 and 8/63.5 is
        // not. Row 0 becomes 0 and row 4 is scaled by about 0.5.
        if (row_[y] <= kPowerFadeRow && x >= kPowerLookupWidth - 1) v = (row_[y] / kPowerFadeRow) * v;
        return v;
    }

private:
    float normaliser_;
    float column_[kPowerLookupWidth];
    float row_[kPowerLookupHeight];
    float exponent_[kPowerLookupHeight];
};

// Leaves the texture unapplied: the caller writes level 0 through the returned pixel pointer and
// then calls apply. The pointer is null when there is no image data, and it is not written at all
// when the function returns null, so callers initialise it themselves.
FlatTexture* newFlatTexture(const char* name, int32_t width, int32_t height, int32_t format, int32_t colorSpaceFlag,
                            bool mipChain, uint32_t handling, uint8_t** pixels) {
    FlatTexture* texture = newBuiltinObject<FlatTexture>(handling);
    if (texture == nullptr) return nullptr;
    texture->create(width, height, format, mipChain ? kFlatTextureMips : 0, 1, -1, nullptr);
    texture->setColorSpaceFlagNoApply(colorSpaceFlag);
    if (name != nullptr) texture->setName(name);
    texture->setAnisoLevel(0);
    // Level 0 of image 0, rows packed; not through an ImageRef, which has no 16-bit view.
    texture->unshareImageData();
    *pixels = texture->imageData() != nullptr ? texture->imageData()->mipData(0, 0) : nullptr;
    return texture;
}

// Calls the fill row by row, left to right, handing it the address of each texel. Texel must suit
// the format, because the step between texels comes from the format and not from the type.
template <typename Texel, typename Fill>
FlatTexture* createFilled(const char* name, int32_t width, int32_t height, int32_t format, Fill fill,
                          int32_t colorSpaceFlag, bool mipChain) {
    uint8_t* pixels = nullptr;
    FlatTexture* texture =
        newFlatTexture(name, width, height, format, colorSpaceFlag, mipChain, kFilledTextureHandling, &pixels);
    if (texture == nullptr) return nullptr;
    if (pixels != nullptr) {
        int32_t step = bytesPerPixel(format);
        // An even step keeps the address on a two-byte boundary for the 16-bit writes; the
        // two-byte step of R16 is unchanged by it.
        if (sizeof(Texel) == 2) step &= ~1;
        uint8_t* texel = pixels;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x, texel += step)
                fill(texture, reinterpret_cast<Texel*>(texel), x, y, width, height);
        }
    }
    texture->apply(mipChain, false);
    return texture;
}

CubemapTexture* createFilledCubemap(int32_t size, const char* name, uint32_t value, int32_t colorSpaceFlag) {
    CubemapTexture* cube = newBuiltinObject<CubemapTexture>(kBuiltinHandling);
    if (cube == nullptr) return nullptr;
    cube->create(size, size, kTexFormatRGBA32, 0, 6, -1, nullptr);
    cube->setColorSpaceFlagNoApply(colorSpaceFlag);
    cube->setName(name);
    for (int32_t face = 0; face < 6; ++face) {
        ImageRef level;
        // A face without a writable image is passed over and the others are still filled. Rows are
        // then addressed one at a time through the image, so they need not be packed.
        if (!cube->getWritableMipImage(face, 0, &level)) continue;
        for (int32_t y = 0; y < level.height; ++y)
            fillTexelRows(reinterpret_cast<uint32_t*>(level.row(y)), 1, 1, level.width, value);
    }
    cube->apply(false, false);
    cube->setSamplerField3(1);
    cube->applySamplerSettings();
    return cube;
}

// Treats the whole storage as one run of 32-bit words, slices included, so it suits formats with
// four-byte texels.
void fillRawTexture(RawPixelTexture* texture, uint32_t value) {
    if (texture->writableData() == nullptr) return;
    fillTexelRows(reinterpret_cast<uint32_t*>(texture->writableData()), 1, 1,
                  static_cast<int32_t>(texture->dataSize() / 4), value);
}

// Answers the id rather than the object, since the defaults are kept by id; 0 stands for a failed
// creation, the same as for an unsupported kind.
TextureId createDefaultVolumeTexture(const char* name, uint32_t value, int32_t colorSpaceFlag) {
    VolumeTexture* volume = newBuiltinObject<VolumeTexture>(kBuiltinHandling);
    if (volume == nullptr || !volume->create(1, 1, 1, kTexFormatRGBA32, false)) return 0;
    volume->setColorSpaceFlagNoApply(colorSpaceFlag);
    volume->setName(name);
    fillRawTexture(volume, value);
    volume->apply(false);
    return volume->getTextureId();
}

TextureId createDefaultTextureArray(const char* name, uint32_t value, int32_t colorSpaceFlag) {
    FlatTextureArray* array = newBuiltinObject<FlatTextureArray>(kBuiltinHandling);
    if (array == nullptr || !array->create(1, 1, 1, kTexFormatRGBA32, false)) return 0;
    array->setColorSpaceFlagNoApply(colorSpaceFlag);
    array->setName(name);
    fillRawTexture(array, value);
    array->apply(false);
    return array->getTextureId();
}

TextureId createDefaultCubemapArray(const char* name, uint32_t value, int32_t colorSpaceFlag) {
    CubemapArrayTexture* cubes = newBuiltinObject<CubemapArrayTexture>(kBuiltinHandling);
    if (cubes == nullptr || !cubes->create(1, 1, 1, kTexFormatRGBA32, false)) return 0;
    cubes->setColorSpaceFlagNoApply(colorSpaceFlag);
    cubes->setName(name);
    // Takes the value apart lowest byte first, as storeLE32 does, so the same constant gives the
    // same colour here as in the other defaults.
    const Color32 texel(static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24));
    for (int32_t face = 0; face < 6; ++face)
        cubes->setPixels32(1, &texel, face, 0, 0);
    cubes->apply(false);
    return cubes->getTextureId();
}

// Builds 16 blocks of 4 x 4 texels, stacked as 64 rows for the flat pattern and used as 16 slices
// for the volume. Blocks 0 to 7 have as many lit texels as their number; blocks 15 down to 8 are
// their inverses with 16 down to 9 lit, so no block has exactly 8.
void createDitherTextures() {
    uint8_t pixels[4 * 64];
    for (int32_t level = 0; level < 8; ++level) {
        for (int32_t j = 0; j < 4; ++j) {
            for (int32_t c = 0; c < 4; ++c) {
                // Levels end at 7, so texels with threshold 9 (and the one with 7) are not lit in
                // the lower half, just in the inverted blocks.
                const bool lit = kDitherThresholds[4 * j + c] < level;
                pixels[(4 * level + j) * 4 + c] = lit ? 255 : 0;
                // The inverse of level 0 starts at row 60 and that of level 7 at row 32, so the
                // two halves meet without overlapping and all 256 bytes are written.
                pixels[(60 - 4 * level + j) * 4 + c] = lit ? 0 : 255;
            }
        }
    }
    uint8_t* level = nullptr;
    FlatTexture* pattern =
        newFlatTexture("Built-in dither pattern", 4, 64, kTexFormatAlpha8, 0, false, kBuiltinHandling, &level);
    if (pattern == nullptr) return;
    pattern->setFilterMode(0);
    pattern->applySamplerSettings();
    if (level != nullptr) std::memcpy(level, pixels, sizeof(pixels));
    // Without volume support ditherVolume stays null, and bindBuiltinTextures then writes id 0 to
    // its slot.
    if (getGpuCaps()->supportsVolumeTextures) {
        VolumeTexture* volume = newBuiltinObject<VolumeTexture>(kBuiltinHandling);
        if (volume != nullptr && volume->create(4, 4, 16, kTexFormatAlpha8, false)) {
            volume->setName("Built-in dither volume");
            volume->setAnisoLevel(0);
            volume->setFilterMode(0);
            volume->applySamplerSettings();
            if (volume->writableData() != nullptr && volume->dataSize() >= sizeof(pixels))
                std::memcpy(volume->writableData(), pixels, sizeof(pixels));
            volume->apply(false);
            gBuiltins.ditherVolume = volume;
        }
    }
    pattern->apply(true, false);
    gBuiltins.ditherPattern = pattern;
}

// Accepts null so that the result of a failed creation can be passed straight in.
void setWrapped(TextureBase* texture) {
    if (texture == nullptr) return;
    texture->setSamplerField3(1);
    texture->applySamplerSettings();
}

TextureId idOf(const TextureBase* texture) { return texture != nullptr ? texture->getTextureId() : 0; }

}  // namespace

void setLightAttenuationFunction(LightAttenuationFunction function) { gAttenuation = function; }

// Writes outer * inner * wordsPerRun words one after another with no gap between runs: 2, 3 and 4
// give 24 words. The buffer must hold that many; a count of 0 writes nothing.
void fillTexelRows(uint32_t* pixels, int32_t outer, int32_t inner, int32_t wordsPerRun, uint32_t value) {
    for (int32_t o = 0; o < outer; ++o)
        for (int32_t i = 0; i < inner; ++i)
            for (int32_t w = 0; w < wordsPerRun; ++w) {
                uint8_t bytes[4];
                storeLE32(bytes, value);
                std::memcpy(pixels++, bytes, 4);
            }
}

// The fill gets a byte pointer and may write no more bytes than one texel of the format: four for
// RGBA32, one for Alpha8.
FlatTexture* createFilledTexture(const char* name, int32_t width, int32_t height, int32_t format, TexelFill32 fill,
                                 int32_t colorSpaceFlag, bool mipChain) {
    return createFilled<uint8_t>(name, width, height, format, fill, colorSpaceFlag, mipChain);
}

FlatTexture* createFilledTexture16(const char* name, int32_t width, int32_t height, int32_t format, TexelFill16 fill,
                                   int32_t colorSpaceFlag, bool mipChain) {
    return createFilled<uint16_t>(name, width, height, format, fill, colorSpaceFlag, mipChain);
}

// Unlike newBuiltinObject, this leaves the finish mode and memory label to the caller and sets no
// auxiliary flags.
FlatTexture* createFlatTextureObject(int32_t finishMode, MemoryLabel label) {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, label, kCreateRegisterLocked));
    if (texture == nullptr) return nullptr;
    texture->resetToDefaults();
    texture->finishSetup(finishMode);
    return texture;
}

void createBuiltinTextures() {
    Builtins& b = gBuiltins;
    if (b.created) return;
    // Set before the work starts, so a call that comes in during creation returns at once, and
    // textures that failed are not tried again until forgetBuiltinTextures runs.
    b.created = true;
    const GpuCaps& caps = *getGpuCaps();
    // Decides the format of both the attenuation and the power lookup: 65535 steps with R16, 255
    // with Alpha8.
    const bool sixteenBit = caps.textureFormatSupported[kTexFormatR16];

    // Stored as bytes 127, 127, 255, 127: x and y near the middle of their range, z at its top.
    b.flatNormal = createFilledTexture("Built-in flat normal", 4, 4, kTexFormatRGBA32, &fillConstant<0x7FFF7F7Fu>, 0,
                                       false);
    b.white = createFilledTexture("Built-in white", 4, 4, kTexFormatRGBA32, &fillConstant<0xFFFFFFFFu>, 1, false);
    b.black = createFilledTexture("Built-in black", 4, 4, kTexFormatRGBA32, &fillConstant<0u>, 1, false);
    b.randomRotations =
        createFilledTexture("Built-in random rotations", 16, 16, kTexFormatRGBA32, &fillRandomRotation, 0, false);
    b.red = createFilledTexture("Built-in red", 4, 4, kTexFormatRGBA32, &fillConstant<0x000000FFu>, 1, true);
    b.grey = createFilledTexture("Built-in grey", 4, 4, kTexFormatRGBA32, &fillConstant<0x7F7F7F7Fu>, 1, false);
    b.ramp = createFilledTexture("Built-in ramp", 256, 2, kTexFormatRGBA32, &fillRamp, 0, false);
    setWrapped(b.ramp);
    b.radialFalloff =
        createFilledTexture("Built-in radial falloff", 64, 64, kTexFormatAlpha8, &fillRadialFalloff, 0, false);
    setWrapped(b.radialFalloff);
    b.attenuation = sixteenBit ? createFilledTexture16("Built-in attenuation", 1024, 1, kTexFormatR16,
                                                       &fillAttenuation16, 0, false)
                               : createFilledTexture("Built-in attenuation", 1024, 1, kTexFormatAlpha8,
                                                     &fillAttenuation8, 0, false);
    setWrapped(b.attenuation);
    b.blackCubemap = createFilledCubemap(1, "Built-in black cube map", 0, 1);

    // Kept by id in the defaults rather than in a field of Builtins, and distinct from b.grey in
    // size and value.
    FlatTexture* grey2D =
        createFilledTexture("Built-in grey 2D", 16, 16, kTexFormatRGBA32, &fillConstant<kGrey>, 1, false);
    const TextureId grey2DId = idOf(grey2D);
    b.defaultIds[kTextureDimension2D] = grey2DId;
    if (caps.supportsVolumeTextures)
        b.defaultIds[kTextureDimension3D] = createDefaultVolumeTexture("Built-in grey volume", kGrey, 1);
    if (caps.supportsTextureArrays)
        b.defaultIds[kTextureDimension2DArray] = createDefaultTextureArray("Built-in grey array", kGrey, 1);
    if (caps.supportsCubemapArrays)
        b.defaultIds[kTextureDimensionCubeArray] = createDefaultCubemapArray("Built-in grey cube array", kGrey, 1);
    b.defaultIds[kTextureDimensionCube] = idOf(createFilledCubemap(1, "Built-in grey cube map", kGrey, 1));

    const PropertyNameId defaultName = propertyIdOf("_DefaultTexture");
    for (int32_t kind = 0; kind < kDimensionKinds; ++kind)
        checkTextureDimension(writableDefaultTextureEntry(kind), b.defaultIds[kind], kind, 0, defaultName);

    createDitherTextures();
    // Lives until the end of this function, which outlasts the fills: createFilled calls the
    // lambdas before it returns, so capturing by reference is enough. Those lambdas capture, so
    // they can't become the plain function pointers createFilledTexture takes, and the template is
    // called directly.
    const PowerLookupTerms power;
    if (sixteenBit) {
        b.powerLookup = createFilled<uint16_t>(
            "Built-in power lookup", kPowerLookupWidth, kPowerLookupHeight, kTexFormatR16,
            [&power](FlatTexture*, uint16_t* texel, int32_t x, int32_t y, int32_t, int32_t) {
                *texel = static_cast<uint16_t>(static_cast<int32_t>(power.value(x, y) * 65535.0f + 0.5f));
            },
            0, false);
    } else {
        b.powerLookup = createFilled<uint8_t>(
            "Built-in power lookup", kPowerLookupWidth, kPowerLookupHeight, kTexFormatAlpha8,
            [&power](FlatTexture*, uint8_t* texel, int32_t x, int32_t y, int32_t, int32_t) {
                *texel = static_cast<uint8_t>(static_cast<int32_t>(power.value(x, y) * 255.0f + 0.5f));
            },
            0, false);
    }
    setWrapped(b.powerLookup);
    // Set after the loop above, so checkTextureDimension got id 0 for this kind, while
    // getDefaultTextureIdForDimension answers the 2D grey.
    b.defaultIds[kTextureDimensionAny] = grey2DId;
    // Has to come last, because it copies the ids of textures made just above, the dither and
    // power lookup ones among them.
    bindBuiltinTextures();
}

// Without a device the textures stay as they are and this can be called again once there is one.
void bindBuiltinTextures() {
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device == nullptr) return;
    const Builtins& b = gBuiltins;
    // The position in this list is the slot number in the device's block, so entries must not be
    // moved: ditherVolume is slot 15 and powerLookup slot 18. Several slots share a texture. The
    // attenuation and radial falloff textures have no slot and are reached through their getters.
    const TextureBase* const bound[kDeviceBindingCount] = {
        b.white, b.black, b.red,   b.grey,  b.grey,  b.ramp,         b.ramp,          b.flatNormal,
        b.blackCubemap, b.black, b.black, b.black, b.black, b.black, b.black, b.ditherVolume,
        b.ditherPattern, b.randomRotations, b.powerLookup, b.blackCubemap};
    for (int32_t n = 0; n < kDeviceBindingCount; ++n) {
        BuiltinTextureSlot& slot = device->builtinValues().textures[n];
        const TextureBase* texture = bound[n];
        slot.textureId = idOf(texture);
        // A texture that was not created gives id 0 and kind 0, which overwrites whatever the slot
        // held before.
        slot.dimensionKind = texture != nullptr ? texture->getDimensionKind() : 0;
        slot.auxiliary = 0;
    }
}

TextureBase* getBuiltinWhiteTexture() { return gBuiltins.white; }
TextureBase* getBuiltinBlackTexture() { return gBuiltins.black; }
TextureBase* getBuiltinAttenuationTexture() { return gBuiltins.attenuation; }
TextureBase* getBuiltinFalloffTexture() { return gBuiltins.radialFalloff; }
TextureBase* getBuiltinBlackCubemap() { return gBuiltins.blackCubemap; }
TextureId getBuiltinBlackTextureId() { return idOf(gBuiltins.black); }
TextureId getBuiltinBlackCubemapId() { return idOf(gBuiltins.blackCubemap); }
// The kind is used as an index without a check and must lie within 0 to 6.
TextureId getDefaultTextureIdForDimension(int32_t kind) { return gBuiltins.defaultIds[kind]; }
const TextureEntry* getDefaultTextureForDimension(int32_t kind) { return defaultTextureEntry(kind); }

void resetBuiltinTexturesForTests() { forgetBuiltinTextures(); }

// Also rewrites the default entries with id 0, so they no longer name the dropped textures. The
// device's slots are not touched here and keep the earlier ids until the next bind.
void forgetBuiltinTextures() {
    gBuiltins = Builtins();
    for (int32_t kind = 0; kind < kDimensionKinds; ++kind)
        checkTextureDimension(writableDefaultTextureEntry(kind), 0, kind, 0, kNoPropertyId);
}

}  // namespace engine
