#pragma once
// Which two reflection probes a renderer samples and how they mix: chosen
// from the manager's flat tables for the renderer's box, never from the probe
// objects. The render paths run it per render node and copy the record.
//
// Ordering of candidates: the higher importance first; at equal importance
// the larger overlap, unless the two overlaps are within the epsilon, and
// then the probe whose box centre is nearer to the renderer's centre. Equal
// candidates may come in any order.
//
// Pure functions of their inputs (any thread, no allocation), except
// resolveProbeAnchor, which reads entities and probes (main thread or node
// jobs that run while the scene does not change), and collectProbesForRenderer.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "lighting/probes/ProbeBlendData.h"
#include "lighting/probes/ProbeTables.h"
#include "math/Bounds.h"

namespace engine {

class CubemapCaptureProbe;
class TransformComponent;

enum ProbeBlendMode : int32_t {
    probeBlendOff = 0,
    probeBlendPair = 1,
    probeBlendWithDefault = 2,
    probeBlendFirstOnly = 3,
};

// The smallest overlap volume, and the squared difference under which two
// overlaps count as equal.
constexpr float kProbeOverlapEpsilon = 1.0e-4f;

struct ProbeCandidate {
    int32_t slot = -1;
    float overlap = 0.0f;
    int32_t importance = -1;
};

// -1 when the boxes do not meet (touching boxes meet); else the volume of
// their intersection, at least the epsilon.
float probeOverlapVolume(const AABB& probeBox, const AABB& rendererBox);

// The weight of the first probe. overlap1 <= 0 means there is no second
// probe: then 1, or in probeBlendWithDefault the first probe's share of the
// renderer's volume (0..1).
float probeBlendWeight(const AABB& rendererBox, const AABB& box0, float overlap0, int32_t importance0,
                       const AABB& box1, float overlap1, int32_t importance1, int32_t mode);

// True when a goes before b for a renderer centred at `centre`; boxes are the
// probes' boxes.
bool compareProbesForRenderer(const ProbeCandidate& a, const AABB& boxA, const ProbeCandidate& b,
                              const AABB& boxB, const Vector3& centre);

// The record for a renderer box. forcedSlot (-1 none) names the cube probe
// the renderer's anchor carries, which then is the only candidate with
// factor 1. mode is not probeBlendOff. Box-projected entries grow to hold the
// renderer box.
void selectCaptureProbes(const ProbeTables& tables, const AABB& rendererBox, int32_t forcedSlot,
                         int32_t forcedImportance, int32_t mode, ProbeBlendData& out);

// The box a renderer selects by and the probe its anchor forces. Slot and
// importance start at -1. No anchor: the renderer box. An anchor carrying a
// registered cube probe: the renderer box, that probe's slot and importance,
// and the probe. An anchor with the render extension's anchor component: the
// extension's box. Otherwise the renderer box's extents around the anchor's
// world position.
CubemapCaptureProbe* resolveProbeAnchor(TransformComponent* anchor, const AABB& rendererBox, AABB& outBox,
                                        int32_t& outSlot, int32_t& outImportance);

struct ProbeWeight {
    CubemapCaptureProbe* probe = nullptr;
    float weight = 0.0f;
};

// The probes a renderer's shaders would mix, for scripts. Mode 0 leaves `out`
// as it is. Otherwise `out` is refilled: the anchor's probe alone with weight
// 1; else every registered probe whose world box overlaps the selection box,
// ordered as above, the first two weighted as the selection weights them and
// the rest 0 (probeBlendFirstOnly: 1 for the first). Main thread only.
void collectProbesForRenderer(TransformComponent* anchor, const AABB& rendererBox, int32_t mode,
                              DynamicArray<ProbeWeight>& out);

}  // namespace engine
