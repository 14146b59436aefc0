#pragma once
// The shader constants that differ from object to object, cached per draw
// job: lightmap scale-offsets, spherical-harmonics lighting, the blended
// reflection probes, the probe-lighting volume and the detail-level fade. Each cache writes the device only when an object's value
// differs from the last one written, so that objects with equal lighting keep
// one batch; a write first draws the batch still open. Also the light-probe
// lookups that interpolate harmonics and baked occlusion at a position.
//
// Values go to the device's built-in store and, with a batcher, into its
// per-draw properties under the built-in vector's property id.
//
// Threads: one set of caches per draw job, on the job's thread.

#include <cstdint>

#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceTypes.h"
#include "lighting/lights/ObjectLightSetup.h"
#include "lighting/probes/ProbeBlendData.h"
#include "lighting/probes/ProbeVolumeRenderRecord.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

namespace engine {

class GraphicsDevice;
class NodeDrawBatcher;
struct CameraRenderParams;
struct LightProbeInterpolation;
struct ProbeTables;
struct ProbeTetrahedron;
struct RenderNode;
struct ShaderPassContext;
struct SphericalHarmonicsL2;

// The harmonics' scale of the sixth coefficient in the second vector.
constexpr float kShQuadraticScale = 3.0f;
// Fade quantisation: level = floor(|x| * kFadeLevels), at most kFadeMaxLevel,
// written as level * kFadeLevelStep.
constexpr float kFadeLevels = 16.0f;
constexpr int32_t kFadeMaxLevel = 15;
constexpr float kFadeLevelStep = 1.0f / 16.0f;
constexpr float kFadeEpsilon = 1e-4f;
// Pass-context flag bits (ShaderPassContext::value) of the fade's sign.
constexpr int32_t kPassContextFadeNegative = 1 << 22;
constexpr int32_t kPassContextFadePositive = 1 << 23;

// Where the caches write: the device's built-in store, and the batcher that
// is flushed before a write and gets the values as per-draw properties (null:
// the device only).
struct DrawStateTarget {
    GraphicsDevice* device = nullptr;
    NodeDrawBatcher* batcher = nullptr;

    void flushDraws() const;
    void writeVector(BuiltinVector index, const Vector4& value) const;
    void storeVector(BuiltinVector index, const Vector4& value) const;
};

class LightmapScaleOffsetCache {
public:
    // Marks the default as current and stores (1, 1, 0, 0) for both.
    void init(const DrawStateTarget& target);
    // Nodes without lightmaps or in a static batch get the default pair,
    // written only when it is not current; others their own pair, always.
    void setForNode(const RenderNode& node);
    // The default pair, for a caller that knows the node uses it.
    void setDefault();
    static bool usesDefault(const RenderNode& node);

private:
    DrawStateTarget target_;
    bool defaultCurrent_ = false;
};

// The device's built-in lightmap matrix (the texture transform the vertex-lit
// lightmapped modes read): identity with the x and y scale and translation of
// the node's static scale-offset, (1, 1, 0, 0) for the nodes the cache gives
// the default pair.
void applyLightmapMatrix(const RenderNode& node, GraphicsDevice& device);

class ShCoefficientCache {
public:
    void init(const DrawStateTarget& target);
    const float* lastWritten() const { return last_; }
    int32_t writeCount() const { return writeCount_; }

private:
    friend void applyShCoefficients(ShCoefficientCache& cache, const float* coefficients);
    DrawStateTarget target_;
    bool valid_ = false;
    float last_[27] = {};
    int32_t writeCount_ = 0;
};

// Packs 27 channel-major coefficients into seven vectors, per channel with
// k0..k8: A = (k3, k1, k2, k0 - k6), B = (k4, k5, k6 * S, k7); C = (red k8,
// green k8, blue k8, 1); written A r, g, b, B r, g, b, C when any word differs.
void applyShCoefficients(ShCoefficientCache& cache, const float* coefficients);

// True when two records differ in any word.
bool probeBlendRecordsDiffer(const ProbeBlendData& a, const ProbeBlendData& b);

class ProbeBlendCache {
public:
    // Nothing written yet: the first record is written whatever it holds.
    void init(const DrawStateTarget& target);
    int32_t writeCount() const { return writeCount_; }

private:
    friend void applyProbeBlend(ProbeBlendCache& cache, const ProbeBlendData& data);
    friend void resetProbeBlend(ProbeBlendCache& cache);
    DrawStateTarget target_;
    bool valid_ = false;
    ProbeBlendData last_{};
    int32_t writeCount_ = 0;
};

// How a node finds its reflection-probe blend: the camera's default record
// and the selection among the camera's capture probes (null: none yet, every
// node takes the default).
struct ReflectionProbeContext {
    const ProbeBlendData* defaultRecord = nullptr;
    void (*selectCaptureProbes)(const void* probes, const RenderNode& node, ProbeBlendData& out) = nullptr;
    const void* probes = nullptr;
};
// The node's blend record: the default one when its reflection-probe mode is
// 0 or nothing selects, else the selection for its box, anchor and mode. A
// cleared record without a default.
void getNodeReflectionData(const ReflectionProbeContext& context, const RenderNode& node, ProbeBlendData& out);
// True when every node's record is the one of mode 0 whatever its mode,
// anchor and box: nothing selects, or the context's tables hold no cube probe.
// Reads the tables as the selection does (while no one rebuilds them).
bool everyNodeTakesDefaultReflection(const ReflectionProbeContext& context);
// The context over the reflection-probe tables: their default record, and a
// node selecting among their probes by its selection box, anchor probe and
// mode. An empty context for null tables.
ReflectionProbeContext reflectionProbeContextOf(const ProbeTables* tables);

// Both probes' boxes as minimum (centre - extents; probe 0's w the blend
// factor, else 1) and maximum (w 1), their decode and position vectors and
// cube textures; only when the record differs from the last one written.
void applyProbeBlend(ProbeBlendCache& cache, const ProbeBlendData& data);
// Writes a cleared record (a job's start).
void resetProbeBlend(ProbeBlendCache& cache);

// scale = kProbeVolumeScaleFactor / extents: one over the box's size.
constexpr float kProbeVolumeScaleFactor = 0.5f;
// Extents at or under this count as an empty box: the scale stays 1.
constexpr float kProbeVolumeMinExtent = 1e-5f;

class ProbeVolumeCache {
public:
    // Writes the default record, disabled.
    void init(const DrawStateTarget& target);
    // The volume-list index of the record last written (-1: none yet).
    int32_t volumeIndex() const { return volumeIndex_; }
    void setVolumeIndex(int32_t index) { volumeIndex_ = index; }
    // The world-to-volume matrix and the volume texture last written. The
    // built-in store has no slots for them; the volume's draw reads them here.
    const ProbeVolumeRenderRecord& lastRecord() const { return last_; }
    bool lastEnabled() const { return lastEnabled_; }
    int32_t writeCount() const { return writeCount_; }

private:
    friend void applyProbeVolume(ProbeVolumeCache& cache, const ProbeVolumeRenderRecord& record, bool enabled);
    DrawStateTarget target_;
    int32_t volumeIndex_ = -1;
    bool valid_ = false;
    bool lastEnabled_ = false;
    ProbeVolumeRenderRecord last_;
    int32_t writeCount_ = 0;
};

// minimum = centre - extents (w 0); inverse size = K / extents per axis when
// enabled and no extent is (almost) zero, else (1, 1, 1) (w 0); parameters =
// (enabled, local-space flag, texel width, 0). Only when the record or the
// flag differs from the last one written.
void applyProbeVolume(ProbeVolumeCache& cache, const ProbeVolumeRenderRecord& record, bool enabled);

class FadeValueCache {
public:
    void init(const DrawStateTarget& target);
    // instanced: the batcher draws with per-draw instanced properties.
    void setFadeValue(float value, bool instanced);
    float lastValue() const { return last_; }
    int32_t writeCount() const { return writeCount_; }

private:
    DrawStateTarget target_;
    float last_ = 0.0f;
    int32_t writeCount_ = 0;
};

// sign -1 sets the negative bit, 1 the positive bit, anything else neither.
void setFadeBits(ShaderPassContext& context, int32_t sign);
int32_t fadeLevel(float value);

// The probe data the lookups read, with the length of every array: cells
// and stored data may name probes past the end of a short array.
struct ProbeOcclusionRecord {
    int32_t lightIndex = -2;
    float occlusion = 1.0f;
};
struct ProbeSampleSource {
    const ProbeTetrahedron* tetrahedra = nullptr;
    int32_t tetrahedronCount = 0;
    const SphericalHarmonicsL2* coefficients = nullptr;
    int32_t coefficientCount = 0;
    const SphericalHarmonicsL2* realtimeCoefficients = nullptr;
    int32_t realtimeCount = 0;
    float realtimeWeight = 0.0f;
    const ProbeOcclusionRecord* occlusion = nullptr;
    int32_t occlusionCount = 0;
    const float* ambientHarmonics = nullptr;  // 27 floats, or null for zero
};

// out = the weighted sum over the cell's 3 (fourth index negative) or 4
// probes; nothing when the lookup's cell is negative or past the cells.
void interpolateProbeSh(const ProbeSampleSource& source, const LightProbeInterpolation& lookup,
                        SphericalHarmonicsL2& out);
// With cells, the interpolation; else the ambient harmonics.
void probeShAt(const ProbeSampleSource& source, const LightProbeInterpolation& lookup, SphericalHarmonicsL2& out);
void probeShOfProbe(const ProbeSampleSource& source, int32_t probe, SphericalHarmonicsL2& out);
// lightBakeIndex: the light's bake index, or -1 for no light. 1 without
// occlusion data or a valid cell; a probe past the occlusion array counts
// as fully visible.
float probeOcclusionAt(const ProbeSampleSource& source, const LightProbeInterpolation& lookup,
                       int32_t lightBakeIndex);
float probeOcclusionOfProbe(const ProbeSampleSource& source, int32_t probe, int32_t lightBakeIndex);

// The source over a camera parameter block's probe set (its arrays read in
// place) and its ambient harmonics.
ProbeSampleSource probeSampleSourceFromParams(const CameraRenderParams& params);
// The probe lighting at a world position for the volume sampling: the walk
// from `cell` (left where it ended), then the blend of its probes; the
// ambient harmonics without cells.
void evaluateProbeLightingAt(const CameraRenderParams& params, const Vector3& position, int32_t& cell,
                             SphericalHarmonicsL2& out);

// The per-object light set-up's reads of a probe source; the source must
// outlive it.
class ProbeSampleLighting final : public ObjectProbeLighting {
public:
    explicit ProbeSampleLighting(const ProbeSampleSource& source) : source_(source) {}
    void shAt(const LightProbeInterpolation& lookup, SphericalHarmonicsL2& out) const override {
        probeShAt(source_, lookup, out);
    }
    void shOfProbe(int32_t probe, SphericalHarmonicsL2& out) const override { probeShOfProbe(source_, probe, out); }
    float occlusionAt(const LightProbeInterpolation& lookup, int32_t lightBakeIndex) const override {
        return probeOcclusionAt(source_, lookup, lightBakeIndex);
    }
    float occlusionOfProbe(int32_t probe, int32_t lightBakeIndex) const override {
        return probeOcclusionOfProbe(source_, probe, lightBakeIndex);
    }

private:
    const ProbeSampleSource& source_;
};

}  // namespace engine
