#pragma once
// Everything a light knows about itself, shared by reference count between its
// component and the render code that holds it for a frame: colour, type,
// intensity, range, spot and area shape, cookie, shadow settings, the rigid
// matrices of its transform and the terms derived from them.
//
// The component copies the record before it writes (LightComponent::
// makeSharedDataUnique); a holder never writes. The last release runs the
// destructor and frees the record with its stored label.
//
// Threads: written on the main thread; references are taken and dropped on
// any thread. Errors: validate reports a spot cookie that is not square,
// naming the owner, and drops it; every other repair is silent.

#include <cstdint>

#include "core/memory/MemoryLabel.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "objects/model/InstanceId.h"
#include "objects/model/RefCountedData.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class CameraEventCommandLists;
class TransformComponent;

struct LightShadowSettings {
    int32_t shadowType = 0;          // 0 none, 1 hard, 2 soft
    int32_t resolution = -1;         // 0..3, -1 = the quality level's
    int32_t customResolution = -1;   // > 0: an explicit size
    float strength = 1.0f;           // 0..1
    float bias = 0.0f;
    float normalBias = 0.0f;
    float nearPlane = 0.0f;

    void reset();

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("shadowType", shadowType);
        kind.field("resolution", resolution);
        kind.field("customResolution", customResolution);
        kind.field("strength", strength);
        kind.field("bias", bias);
        kind.field("normalBias", normalBias);
        kind.field("nearPlane", nearPlane);
    }
    static constexpr const char* kTypeName = "LightShadowSettings";
};
static_assert(sizeof(LightShadowSettings) == 28);

// What shaders read of one light.
struct LightGpuRecord {
    Vector4 position;       // spot, point: world position, w 1; directional: forward, w 0
    Vector4 spotDirection;  // spot: forward, w 0; else (1, 0, 0, 0)
    Vector4 color;          // rgb x intensity (linearised in linear colour space), a x intensity
    float range = 0.0f;     // effective range
    float attenuation = 0.0f;
    float spotAngle = 0.0f;  // degrees; -1 for non-spot lights
    int32_t type = 0;
};
static_assert(sizeof(LightGpuRecord) == 64);

// The render command lists of a light live with the render library; it hands
// these operations down so that the record can make, copy and free them
// without linking it. Until they are installed a light holds no lists.
struct LightCommandListOperations {
    CameraEventCommandLists* (*create)(int32_t eventCount, MemoryLabel label);
    // The copy a record takes before a write (the source keeps copies of its lists).
    CameraEventCommandLists* (*duplicate)(CameraEventCommandLists& source, MemoryLabel label);
    void (*releaseAll)(CameraEventCommandLists& lists);
    void (*destroy)(CameraEventCommandLists* lists, MemoryLabel label);
};
void installLightCommandListOperations(const LightCommandListOperations* operations);

class LightSharedData final : public RefCountedData {
public:
    // Reference count 1, owner 0, index word -1, no cookie, shadow defaults,
    // the GPU record's construction values, four events of command lists,
    // both matrices identity. The shape fields wait for resetToDefaults.
    explicit LightSharedData(MemoryLabel label);
    // Every field copied; the command lists duplicated list by list.
    LightSharedData(LightSharedData& source, MemoryLabel label);
    ~LightSharedData() override;

    static LightSharedData* create(MemoryLabel label);
    static LightSharedData* createCopy(LightSharedData& source, MemoryLabel label);
    // Drops one reference; the last frees the record with its label.
    void releaseReference() { release(memoryLabel); }

    void resetShadowSettings() { shadowSettings.reset(); }
    void resetToDefaults();
    void validate();
    void updateDerived();
    void fillGpuRecord();
    // The light-space matrix of cookie and attenuation lookups (spot, point,
    // and directional with a cookie); other lights leave `out` unchanged.
    void computeMatrix(Matrix4x4& out) const;
    void setTransform(const TransformComponent& transform);
    void releaseCommandLists();

    int32_t getShadowResolutionLevel() const;
    float getEffectiveRange() const { return lightType == 3 ? areaRange : range; }
    float getRange() const { return getEffectiveRange(); }
    Vector3 getPosition() const { return {localToWorld.m[12], localToWorld.m[13], localToWorld.m[14]}; }
    Vector3 getForward() const { return {localToWorld.m[8], localToWorld.m[9], localToWorld.m[10]}; }

    MemoryLabel memoryLabel;
    InstanceId ownerInstanceId = 0;
    ColorRGBAf color{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t cullingMask = 0xffffffffu;
    int32_t lightType = 2;
    float intensity = 1.0f;
    float range = 0.0f;
    Vector2 areaSize{1.0f, 1.0f};
    float spotAngle = 0.0f;
    float cookieSize = 0.0f;
    float spotCotangent = 0.0f;
    float spotSecant = 0.0f;
    int32_t renderMode = 0;
    int32_t bakeMode = 4;
    uint8_t hasCookie = 0;
    uint8_t glowEnabled = 0;
    int32_t bakeIndex = -1;
    ObjectReference cookieTexture;
    LightShadowSettings shadowSettings;
    LightGpuRecord gpuRecord;
    ColorRGBAf linearColor{0.0f, 0.0f, 0.0f, 0.0f};
    float areaRange = 0.0f;
    CameraEventCommandLists* eventCommandLists = nullptr;
    Matrix4x4 localToWorld;
    Matrix4x4 worldToLocal;
};

// sqrt(intensity / Ka - 1) x max(width, height) x Kc; 0 where intensity <= Ka.
float computeAreaLightRange(float intensity, const Vector2& areaSize);

}  // namespace engine
