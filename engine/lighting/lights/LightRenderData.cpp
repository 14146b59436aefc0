/*
 * Turns light records into what shaders read: built-in vectors and matrices on the device, a
 * light-kind keyword and a light texture in the pass context, and scissor rectangles.
 * setupForwardAddLight prepares one light for its own pass, while the setVertexLights functions
 * fill the slots for several lights at once. The functions at the end estimate a light's color at
 * an object's bounds and add it to spherical harmonics. Nothing here changes a light's record;
 * faded colors are computed on copies.
 */
#include "lighting/lights/LightRenderData.h"

#include <cmath>
#include <cstring>

#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/PixelRect.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/TextureBase.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightSharedData.h"
#include "math/MathUtils.h"
#include "math/SphericalHarmonics.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

constexpr PropertyNameId kLightTextureProperty =
    static_cast<PropertyNameId>(kPropertyIdTextureTag | static_cast<uint32_t>(kBuiltinTextureMainLightTexture));
// Below this squared distance an object sits on its light: no direction.
constexpr float kLightDirectionEpsilon = 1e-6f;

// Writes straight into the device's table of built-in values; the index must be a valid vector
// slot, as it is not checked here.
void storeVector(GraphicsDevice& device, int32_t index, const Vector4& value) {
    float* slot = device.builtinValues().vectors[index];
    slot[0] = value.x;
    slot[1] = value.y;
    slot[2] = value.z;
    slot[3] = value.w;
}

void storeMatrix(GraphicsDevice& device, int32_t index, const Matrix4x4& value) {
    std::memcpy(device.builtinValues().matrices[index], value.m, sizeof(value.m));
}

Vector4 scaledColor(const Vector4& color, float factor) {
    return Vector4(color.x * factor, color.y * factor, color.z * factor, color.w * factor);
}

}  // namespace

// The argument is a squared distance divided by the squared range, so 1 lies at the edge of the
// range. The plain curve would still be 1 / 26 there, so from the fade start on it is multiplied
// by a factor that falls linearly from 1, and beyond 1 the result is 0.
float computeLightAttenuation(float u) {
    const float curve = 1.0f / (1.0f + kLightAttenuationFactor * u);
    if (u < kLightAttenuationFadeStart) return curve;
    if (u > 1.0f) return 0.0f;
    return (1.0f - (u - kLightAttenuationFadeStart) / kLightAttenuationFadeWidth) * curve;
}

// Builds the matrix from world space to the light's texture space. Where a case returns early, and
// for area lights, the output is left untouched, so the caller must put a usable matrix in it
// first.
void LightSharedData::computeMatrix(Matrix4x4& out) const {
    switch (lightType) {
        case kLightSpot: {
            // Both values are divisors below; the negated form also rejects NaN.
            if (!(range > 0.0f) || !(spotCotangent > 0.0f)) return;
            Matrix4x4 projection;
            projection.setIdentity();
            // Makes w proportional to depth along the light's axis, with no constant part, so that
            // dividing by w projects the cookie as a cone.
            projection.get(3, 2) = kSpotLightMatrixFactor / spotCotangent;
            projection.get(3, 3) = 0.0f;
            Matrix4x4 scale;
            scale.setScale(Vector3(1.0f / range, 1.0f / range, 1.0f / range));
            out = projection;
            // The products apply from right to left: a point goes to light space, is scaled by the
            // range and is then projected.
            out.multiplyInPlace(scale);
            out.multiplyInPlace(worldToLocal);
            return;
        }
        case kLightDirectional: {
            if (hasCookie == 0 || !(cookieSize > 0.0f)) return;
            Matrix4x4 translate;
            // The offset is leftmost and so applied last, after the scaling; the other way round
            // it would be divided by the cookie size too. With a cookie size of 10, a point 5
            // units off the axis lands at 0.5 plus the offset.
            translate.setTranslate(Vector3(kCookieTextureOffset, kCookieTextureOffset, 0.0f));
            Matrix4x4 scale;
            scale.setScale(Vector3(1.0f / cookieSize, 1.0f / cookieSize, 0.0f));
            out = translate;
            out.multiplyInPlace(scale);
            out.multiplyInPlace(worldToLocal);
            return;
        }
        case kLightPoint: {
            if (!(range > 0.0f)) return;
            out.setScale(Vector3(1.0f / range, 1.0f / range, 1.0f / range));
            out.multiplyInPlace(worldToLocal);
            return;
        }
        default:
            return;
    }
}

void setLightKindKeyword(const LightSharedData& light, ShaderPassContext& context) {
    uint32_t& word = context.keywords.words[0];
    // Clears the whole group first, so that a kind left by an earlier light cannot stay set beside
    // the new one. An area light ends with no kind bit, and a spot light has the same bit with or
    // without a cookie.
    word &= ~kLightKindMask;
    const bool cookie = light.hasCookie != 0;
    switch (light.lightType) {
        case kLightSpot:
            word |= kLightKindSpot;
            break;
        case kLightDirectional:
            word |= cookie ? kLightKindDirectionalCookie : kLightKindDirectional;
            break;
        case kLightPoint:
            word |= cookie ? kLightKindPointCookie : kLightKindPoint;
            break;
        default:
            break;
    }
}

const BindableTexture* resolveLightCookie(const ActiveLight& light) {
    if (light.hasCookie == 0 || light.cookieTextureId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(light.cookieTextureId);
    // The id may name an object of another class, so the type is checked before the cast.
    if (object == nullptr || !object->isDerivedFrom(*TextureBase::staticDescriptor())) return nullptr;
    return static_cast<const TextureBase*>(object);
}

// The fade scales all four color components. A directional light without a cookie has no default
// texture, so the texture property keeps what it held.
void bindLightColorAndTexture(const ActiveLight& light, float fade, ShaderPassContext& context,
                              GraphicsDevice& device, const BindableTexture* cookie, const BindableTexture* defaultSpot,
                              const BindableTexture* defaultPoint) {
    storeVector(device, kBuiltinVectorMainLightColor, scaledColor(light.light->gpuRecord.color, fade));
    const BindableTexture* texture = cookie;
    if (texture == nullptr) {
        if (light.lightType == kLightSpot) texture = defaultSpot;
        if (light.lightType == kLightPoint) texture = defaultPoint;
    }
    if (texture != nullptr) context.properties.setTexture(kLightTextureProperty, texture);
}

void setupForwardAddLight(const ActiveLight& light, float fade, ShaderPassContext& context, GraphicsDevice& device,
                          const BindableTexture* defaultSpot, const BindableTexture* defaultPoint) {
    const LightSharedData& data = *light.light;
    // With w = 0 the vector is the direction towards the light, the negated forward axis; with w =
    // 1 it is a position.
    if (data.lightType == kLightDirectional) {
        const Vector3 forward = data.getForward();
        storeVector(device, kBuiltinVectorMainLightWorldPosition, Vector4(-forward.x, -forward.y, -forward.z, 0.0f));
    } else {
        storeVector(device, kBuiltinVectorMainLightWorldPosition, Vector4(data.getPosition(), 1.0f));
    }
    Matrix4x4 matrix;
    // computeMatrix may leave its output alone, for example for a directional light without a
    // cookie, and the identity is then what gets stored.
    matrix.setIdentity();
    data.computeMatrix(matrix);
    storeMatrix(device, kBuiltinMatrixWorldToLight, matrix);
    setLightKindKeyword(data, context);
    bindLightColorAndTexture(light, fade, context, device, resolveLightCookie(light), defaultSpot, defaultPoint);
}

// Fills all vertex light slots from records, with positions and directions taken to view space.
// The count is clamped to 0..kMaxVertexLights, so the records array must hold at least that many
// entries.
void setVertexLights(int32_t count, const LightGpuRecord* records, ShaderPassContext& context,
                     GraphicsDevice& device) {
    if (count < 0) count = 0;
    if (count > kMaxVertexLights) count = kMaxVertexLights;
    const Matrix4x4* view = device.getViewMatrix();
    Matrix4x4 identity;
    identity.setIdentity();
    // Without a view matrix the values stay in world space.
    const Matrix4x4& v = view != nullptr ? *view : identity;
    bool anySpot = false;
    bool anyLocal = false;
    for (int32_t i = 0; i < count; ++i) {
        const LightGpuRecord& r = records[i];
        storeVector(device, kBuiltinVectorLightColor0 + i, r.color);
        const Vector3 p(r.position.x, r.position.y, r.position.z);
        if (r.type == kLightDirectional) {
            // For a directional light the record's position field is used as a direction: it is
            // rotated without translation and negated to point at the light.
            const Vector3 d = v.multiplyVector3(p);
            storeVector(device, kBuiltinVectorLightPosition0 + i, Vector4(-d.x, -d.y, -d.z, 0.0f));
        } else {
            storeVector(device, kBuiltinVectorLightPosition0 + i, Vector4(v.multiplyPoint3(p), 1.0f));
            anyLocal = true;
        }
        const float rangeSquared = r.range * r.range;
        if (r.spotAngle > 0.0f) {
            anySpot = true;
            const Vector3 d = v.multiplyVector3(Vector3(r.spotDirection.x, r.spotDirection.y, r.spotDirection.z));
            storeVector(device, kBuiltinVectorLightSpotDirection0 + i, Vector4(-d.x, -d.y, -d.z, 0.0f));
            // The cone is stored as the cosine of its half angle: a 60 degree spot gives cos 30,
            // about 0.866. The scale is the reciprocal of the step from the outer to the inner
            // cosine, and 1 when both are equal, which avoids a division by zero.
            const float a = degreesToRadians(r.spotAngle);
            const float cosOuter = std::cos(a * 0.5f);
            const float cosInner = std::cos(a * kVertexSpotInnerFraction);
            const float difference = cosInner - cosOuter;
            const float spotScale = difference != 0.0f ? 1.0f / difference : 1.0f;
            storeVector(device, kBuiltinVectorLightAttenuation0 + i,
                        Vector4(cosOuter, spotScale, r.attenuation, rangeSquared));
        } else {
            storeVector(device, kBuiltinVectorLightSpotDirection0 + i, Vector4(0.0f, 0.0f, 1.0f, 0.0f));
            // A cosine of -1 belongs to a half angle of 180 degrees, so the cone of a light
            // without a spot angle takes in all directions.
            storeVector(device, kBuiltinVectorLightAttenuation0 + i, Vector4(-1.0f, 1.0f, r.attenuation, rangeSquared));
        }
    }
    // Slots past the count are set to black, so a light from an earlier draw does not remain in
    // them.
    for (int32_t i = count; i < kMaxVertexLights; ++i) {
        storeVector(device, kBuiltinVectorLightColor0 + i, Vector4(0.0f, 0.0f, 0.0f, 0.0f));
        storeVector(device, kBuiltinVectorLightPosition0 + i, Vector4(0.0f, 0.0f, 1.0f, 0.0f));
    }
    storeVector(device, kBuiltinVectorVertexLightCount, Vector4(static_cast<float>(count), 0.0f, 1.0f, 0.0f));
    uint32_t& word = context.keywords.words[0];
    word &= ~kLightKindMask;
    // One keyword covers the whole set, and a single spot light is enough to select the spot kind.
    // With directional lights alone, or no lights, no kind bit is set.
    if (anySpot) {
        word |= kLightKindSpot;
    } else if (anyLocal) {
        word |= kLightKindPoint;
    }
}

void setVertexLightsFromActiveLights(const ActiveLight* const* lights, int32_t count, ShaderPassContext& context,
                                     GraphicsDevice& device) {
    LightGpuRecord records[kMaxVertexLights];
    int32_t used = 0;
    for (int32_t i = 0; i < count && used < kMaxVertexLights; ++i) {
        const ActiveLight& light = *lights[i];
        LightGpuRecord& r = records[used++];
        // Works on a copy, because the fade belongs to this camera's view of the light and must
        // not reach the shared record. Alpha is set to 1 rather than faded.
        r = light.light->gpuRecord;
        r.color = Vector4(r.color.x * light.fade, r.color.y * light.fade, r.color.z * light.fade, 1.0f);
    }
    setVertexLights(used, records, context, device);
}

void setVertexLightsFromComponents(const LightComponent* const* lights, int32_t count, ShaderPassContext& context,
                                   GraphicsDevice& device) {
    // The scene's ambient term of vertex lighting; without live settings the
    // device keeps what it has.
    if (const SceneEnvironmentSettings* environment = getSceneEnvironmentSettings()) {
        const ColorRGBAf ambient = environment->getDeviceAmbientColour();
        storeVector(device, kBuiltinVectorAmbientColor, Vector4(ambient.r, ambient.g, ambient.b, ambient.a));
    }
    LightGpuRecord records[kMaxVertexLights];
    int32_t used = 0;
    for (int32_t i = 0; i < count && used < kMaxVertexLights; ++i) {
        // A skipped light takes no slot, so the records stay packed and lights further along can
        // still be used. No fade is applied on this path.
        if (lights[i] == nullptr || lights[i]->sharedDataPointer() == nullptr) continue;
        records[used++] = lights[i]->sharedData().gpuRecord;
    }
    setVertexLights(used, records, context, device);
}

void applyScissor(bool enable, const int32_t rect[4], GraphicsDevice& device) {
    if (enable) {
        device.setScissorRect(rect);
    } else {
        device.disableScissor();
    }
}

void setLightScissorRect(const ActiveLight& light, int32_t eye, const int32_t viewport[4], bool viewportIsOffset,
                         GraphicsDevice& device) {
    const float width = static_cast<float>(viewport[2]);
    const float height = static_cast<float>(viewport[3]);
    // When the viewport offset is already accounted for, the rectangle starts at 0 instead of at
    // the viewport's corner.
    const float originX = viewportIsOffset ? 0.0f : static_cast<float>(viewport[0]);
    const float originY = viewportIsOffset ? 0.0f : static_cast<float>(viewport[1]);
    if (device.stereoMode() == kStereoModeSingleTarget) {
        // Both eyes in one target: each eye's rectangle lands in its half.
        const float half = width * 0.5f;
        int32_t pixels[2][4];
        for (int32_t e = 0; e < 2; ++e) {
            // A light without separate eye rectangles uses the first one for both halves. The eye
            // argument plays no part in this branch.
            const LightScreenRect& r = light.screenRects[e == 1 && light.isStereo != 0 ? 1 : 0];
            // In a 2000 pixel wide target at origin 0, a rectangle with x 0.25 and width 0.5
            // covers 250 to 750 for the first eye and 1250 to 1750 for the second.
            float rect[4] = {originX + static_cast<float>(e) * half + r.x * half, originY + r.y * height,
                             r.width * half, r.height * height};
            roundRectToPixels(rect, pixels[e]);
        }
        device.setStereoScissorRects(pixels[0], pixels[1]);
        return;
    }
    int32_t pixels[4];
    lightScissorPixels(light, eye, viewport, viewportIsOffset, pixels);
    device.setScissorRect(pixels);
}

void lightScissorPixels(const ActiveLight& light, int32_t eye, const int32_t viewport[4], bool viewportIsOffset,
                        int32_t pixels[4]) {
    const float width = static_cast<float>(viewport[2]);
    const float height = static_cast<float>(viewport[3]);
    const float originX = viewportIsOffset ? 0.0f : static_cast<float>(viewport[0]);
    const float originY = viewportIsOffset ? 0.0f : static_cast<float>(viewport[1]);
    const LightScreenRect& r = light.screenRects[eye == 1 && light.isStereo != 0 ? 1 : 0];
    // Scales the normalized rectangle to the viewport: x 0.25 and width 0.5 in a viewport at 100
    // that is 800 wide give a start of 300 and a width of 400.
    float rect[4] = {originX + r.x * width, originY + r.y * height, r.width * width, r.height * height};
    roundRectToPixels(rect, pixels);
}

// Estimates one color for a whole object. Directional lights are not attenuated, and for the
// others there is no cut at the range, so a distant light still adds a little.
ColorRGBAf lightColorAtBounds(const LightSharedData& light, const AABB& bounds) {
    if (light.lightType == kLightDirectional) return light.linearColor;
    const float range = light.getEffectiveRange();
    const float rangeSquared = range * range;
    // A light without a range reaches nothing.
    if (!(rangeSquared > 0.0f)) return ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    const Vector3 offset = bounds.center - light.getPosition();
    const float distanceSquared = dot(offset, offset);
    const float extentSquared = dot(bounds.extent, bounds.extent);
    // The squared distance is never taken below the squared extent, so a light inside a large
    // object does not light all of it at full strength.
    const float nearest = distanceSquared > extentSquared ? distanceSquared : extentSquared;
    float a = 1.0f / (nearest * kLightAttenuationFactor / rangeSquared + 1.0f);
    // Dims further when the object is larger than the light's reach: a squared range of 100
    // against a squared extent of 400 multiplies by 0.25.
    if (rangeSquared < extentSquared) a *= rangeSquared / extentSquared;
    const ColorRGBAf& c = light.linearColor;
    return ColorRGBAf(c.r * a, c.g * a, c.b * a, c.a * a);
}

void addLightToSphericalHarmonics(const AABB& bounds, const LightSharedData& light, SphericalHarmonicsL2& sh,
                                  float weight) {
    Vector3 direction(0.0f, 0.0f, 0.0f);
    if (light.lightType == kLightDirectional) {
        const Vector3 forward = light.getForward();
        direction = Vector3(-forward.x, -forward.y, -forward.z);
    } else {
        const Vector3 toLight = light.getPosition() - bounds.center;
        const float squared = dot(toLight, toLight);
        // Below the limit, a distance of 0.001, the direction stays zero, which avoids dividing by
        // a length near 0. The light's color is still added, with that zero direction.
        if (squared >= kLightDirectionEpsilon) direction = toLight * (1.0f / std::sqrt(squared));
    }
    const ColorRGBAf c = lightColorAtBounds(light, bounds);
    sh.addDirectionalLight(Vector4(direction, 0.0f), ColorRGBAf(c.r * weight, c.g * weight, c.b * weight, c.a * weight));
}

}  // namespace engine
