/*
 * Picks the cube probes that light a renderer box and works out how the first two mix, from
 * importance, overlap volume and centre distance. Two paths share the overlap, ordering and weight
 * functions: selectCaptureProbes reads the flat tables and writes a blend record, while
 * collectProbesForRenderer walks the manager's registered probes and writes a weighted list. An
 * anchor can force one probe or move the box. The list path resolves the anchor itself, whereas
 * the record path takes the box, slot and importance as arguments. With no usable probe, the
 * record becomes the tables' default and the list stays empty.
 */
#include "lighting/probes/ReflectionProbeSelection.h"

#include <algorithm>

#include "core/services/ServiceSlots.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

AABB boxOf(const ProbeCubeBounds& bounds) {
    return AABB{Vector3(bounds.centre[0], bounds.centre[1], bounds.centre[2]),
                Vector3(bounds.extents[0], bounds.extents[1], bounds.extents[2])};
}

// Left squared because it only ranks distances, and the root would not change the order.
float sqrDistance(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

void fillEntry(const ProbeCubeBounds& bounds, const ProbeCubeParams& params, ProbeBlendEntry& out) {
    for (int32_t i = 0; i < 3; ++i) {
        out.boxCentre[i] = bounds.centre[i];
        out.boxExtents[i] = bounds.extents[i];
        out.position[i] = params.position[i];
    }
    out.textureId = params.textureId;
    for (int32_t i = 0; i < 4; ++i) out.decode[i] = params.decode[i];
    out.boxProjection = params.boxProjection;
}

// The smallest box holding the entry's box and the renderer's.
void growEntryBox(ProbeBlendEntry& entry, const AABB& rendererBox) {
    // Works on corners because a union is simple there. On one axis, an entry at 0 with extent 5
    // and a renderer at 6 with extent 1 span -5 to 7, so the entry becomes centre 1, extent 6. The
    // probe's position is left alone.
    CornerBox box;
    for (int32_t i = 0; i < 3; ++i) {
        box.min[i] = entry.boxCentre[i] - entry.boxExtents[i];
        box.max[i] = entry.boxCentre[i] + entry.boxExtents[i];
    }
    // Two opposite corners are enough, as both boxes are axis-aligned.
    encapsulatePoint(box, rendererBox.center - rendererBox.extent);
    encapsulatePoint(box, rendererBox.center + rendererBox.extent);
    AABB grown;
    minMaxToAABB(grown, box);
    for (int32_t i = 0; i < 3; ++i) {
        entry.boxCentre[i] = grown.center[i];
        entry.boxExtents[i] = grown.extent[i];
    }
}

// The shared box of a missing second probe.
const AABB kNoProbeBox{Vector3::zero(), Vector3::zero()};

}  // namespace

float probeOverlapVolume(const AABB& probeBox, const AABB& rendererBox) {
    float volume = 1.0f;
    for (int32_t i = 0; i < 3; ++i) {
        const float aMin = probeBox.center[i] - probeBox.extent[i];
        const float aMax = probeBox.center[i] + probeBox.extent[i];
        const float bMin = rendererBox.center[i] - rendererBox.extent[i];
        const float bMax = rendererBox.center[i] + rendererBox.extent[i];
        // Strict comparisons let touching boxes through with a zero side. The final clamp then
        // returns the epsilon, so callers can test overlap > 0 for "meets".
        if (aMin > bMax || bMin > aMax) return -1.0f;
        const float low = aMin > bMin ? aMin : bMin;
        const float high = aMax < bMax ? aMax : bMax;
        volume *= high - low;
    }
    return volume > kProbeOverlapEpsilon ? volume : kProbeOverlapEpsilon;
}

float probeBlendWeight(const AABB& rendererBox, const AABB& box0, float overlap0, int32_t importance0,
                       const AABB& box1, float overlap1, int32_t importance1, int32_t mode) {
    // Extents are half sizes, hence the factor 8. A flat renderer has volume 0 and is raised to
    // the epsilon; its overlap is raised likewise, so the ratio becomes 1 instead of a division by
    // zero.
    float volume = 8.0f * rendererBox.extent.x * rendererBox.extent.y * rendererBox.extent.z;
    if (!(volume > kProbeOverlapEpsilon)) volume = kProbeOverlapEpsilon;
    if (overlap1 > 0.0f) {
        // The more important probe takes the share of the renderer it covers and the other gets
        // the rest: with extents of 1 the volume is 8, so an overlap of 6 gives 0.75.
        if (importance1 < importance0) return overlap0 / volume;
        if (importance1 > importance0) return 1.0f - overlap1 / volume;
        if (boxInsideBox(box0, box1)) return overlap0 / volume;
        if (boxInsideBox(box1, box0)) return 1.0f - overlap1 / volume;
        // Equal importance and no nesting: the overlaps are weighed against each other, so 6 and 2
        // give 0.75 whatever the renderer's volume.
        return overlap0 / (overlap0 + overlap1);
    }
    if (mode != probeBlendWithDefault) return 1.0f;
    // A single probe covering 2 of a volume of 8 gets 0.25, which leaves 0.75 for the default
    // entry that selectCaptureProbes puts second.
    const float share = overlap0 / volume;
    return share < 0.0f ? 0.0f : (share > 1.0f ? 1.0f : share);
}

bool compareProbesForRenderer(const ProbeCandidate& a, const AABB& boxA, const ProbeCandidate& b,
                              const AABB& boxB, const Vector3& centre) {
    if (a.importance != b.importance) return a.importance > b.importance;
    // The squared difference is tested, so overlaps closer than about 0.01 count as equal: 1.000
    // and 1.005 fall through to the distance, 1.00 and 1.02 do not.
    const float difference = a.overlap - b.overlap;
    if (difference * difference > kProbeOverlapEpsilon) return a.overlap > b.overlap;
    return sqrDistance(boxA.center, centre) < sqrDistance(boxB.center, centre);
}

void selectCaptureProbes(const ProbeTables& tables, const AABB& rendererBox, int32_t forcedSlot,
                         int32_t forcedImportance, int32_t mode, ProbeBlendData& out) {
    // The smaller size bounds the slots, so that each slot below it is valid in both tables.
    const int32_t count = tables.cubeBounds.size() < tables.cubeParams.size() ? tables.cubeBounds.size()
                                                                              : tables.cubeParams.size();
    if (count == 0) {
        out.copy(tables.defaultBlendData);
        return;
    }
    // Only the first two of the ordering are used: they are kept in one pass
    // instead of sorting every candidate.
    ProbeCandidate best[2];
    int32_t found = 0;
    if (forcedSlot != -1) {
        if (forcedSlot < 0 || forcedSlot >= count) {
            out.copy(tables.defaultBlendData);
            return;
        }
        // The overlap of 1 is a filler: the mode set below skips the weight computation that would
        // read it.
        best[0] = ProbeCandidate{forcedSlot, 1.0f, forcedImportance};
        found = 1;
        mode = probeBlendFirstOnly;
    } else {
        const Vector3& centre = rendererBox.center;
        for (int32_t slot = 0; slot < count; ++slot) {
            const AABB box = boxOf(tables.cubeBounds[slot]);
            const float overlap = probeOverlapVolume(box, rendererBox);
            // Rejects the -1 of boxes that do not meet; touching boxes pass with the epsilon.
            if (!(overlap > 0.0f)) continue;
            const ProbeCandidate candidate{slot, overlap, tables.cubeParams[slot].importance};
            if (found == 0) {
                best[0] = candidate;
                found = 1;
            } else if (compareProbesForRenderer(candidate, box, best[0], boxOf(tables.cubeBounds[best[0].slot]),
                                                centre)) {
                // The old first moves down before it is overwritten. Overlapping slots 0, 1, 2
                // with importances 1, 3, 2 leave slot 0, then 1 and 0, then 1 and 2. An equal
                // candidate does not displace an earlier slot.
                best[1] = best[0];
                best[0] = candidate;
                found = 2;
            } else if (found == 1 || compareProbesForRenderer(candidate, box, best[1],
                                                              boxOf(tables.cubeBounds[best[1].slot]), centre)) {
                best[1] = candidate;
                found = 2;
            }
        }
    }
    if (found == 0) {
        out.copy(tables.defaultBlendData);
        return;
    }
    fillEntry(tables.cubeBounds[best[0].slot], tables.cubeParams[best[0].slot], out.entries[0]);
    if (found == 2) {
        fillEntry(tables.cubeBounds[best[1].slot], tables.cubeParams[best[1].slot], out.entries[1]);
    } else {
        // The second entry is still filled, so the record holds no leftovers from an earlier
        // selection.
        out.entries[1] = tables.defaultBlendData.entries[1];
    }
    if (mode == probeBlendFirstOnly) {
        out.blendFactor = 1.0f;
    } else {
        // The weight uses the probes' own table boxes, not the entries enlarged below.
        const AABB box0 = boxOf(tables.cubeBounds[best[0].slot]);
        const AABB box1 = found == 2 ? boxOf(tables.cubeBounds[best[1].slot]) : kNoProbeBox;
        const float overlap1 = found == 2 ? best[1].overlap : 0.0f;
        // An overlap of 0 marks the missing second probe, so this importance and the empty box are
        // not consulted.
        const int32_t importance1 = found == 2 ? best[1].importance : -1;
        out.blendFactor = probeBlendWeight(rendererBox, box0, best[0].overlap, best[0].importance, box1, overlap1,
                                           importance1, mode);
    }
    // Growth changes the record's copies, leaving the tables as they are. It also applies to a
    // default second entry that is box-projected.
    for (ProbeBlendEntry& entry : out.entries) {
        if (entry.boxProjection > 0.0f) growEntryBox(entry, rendererBox);
    }
}

namespace {

// The entity's cube probe that holds a table slot (the manager's registered ones).
CubemapCaptureProbe* findAnchorCubeProbe(const GameEntity& entity) {
    // The first match in component order wins. A slot of -1 means unregistered, and such a probe
    // cannot be forced because the selection addresses probes by slot.
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        EntityComponent* component = entity.componentAt(i);
        if (component == nullptr || !component->isDerivedFrom(*CubemapCaptureProbe::staticDescriptor())) continue;
        auto* probe = static_cast<CubemapCaptureProbe*>(component);
        if (probe->type() == probeTypeCube && probe->tableSlot() != -1) return probe;
    }
    return nullptr;
}

AABB worldBoxOf(const CubemapCaptureProbe& probe) {
    AABB box;
    probe.getWorldBounds(box.center, box.extent);
    return box;
}

}  // namespace

CubemapCaptureProbe* resolveProbeAnchor(TransformComponent* anchor, const AABB& rendererBox, AABB& outBox,
                                        int32_t& outSlot, int32_t& outImportance) {
    // The outputs are set before any return, so callers can read them on each path.
    outSlot = -1;
    outImportance = -1;
    outBox = rendererBox;
    // An anchor outside a hierarchy has no world position: none.
    GameEntity* entity = anchor != nullptr && anchor->hierarchy() != nullptr ? anchor->getEntity() : nullptr;
    if (entity == nullptr) return nullptr;
    if (CubemapCaptureProbe* probe = findAnchorCubeProbe(*entity)) {
        outSlot = probe->tableSlot();
        outImportance = probe->importance();
        return probe;
    }
    // Asked only when the entity has no usable probe; the arrays are read only if the call reports
    // success.
    if (RenderExtensionInterface* extension = getRenderExtensionInterface()) {
        float centre[3], extents[3];
        if (extension->probeAnchorBox(entity, centre, extents)) {
            outBox = AABB{Vector3(centre[0], centre[1], centre[2]), Vector3(extents[0], extents[1], extents[2])};
            return nullptr;
        }
    }
    outBox = AABB{anchor->getWorldPosition(), rendererBox.extent};
    return nullptr;
}

void collectProbesForRenderer(TransformComponent* anchor, const AABB& rendererBox, int32_t mode,
                              DynamicArray<ProbeWeight>& out) {
    // Returns ahead of the clear, which is what keeps the caller's list intact in this mode.
    if (mode == probeBlendOff) return;
    out.clear();
    out.shrinkToSize();
    AABB box;
    int32_t slot = -1, importance = -1;
    if (CubemapCaptureProbe* forced = resolveProbeAnchor(anchor, rendererBox, box, slot, importance)) {
        out.push_back(ProbeWeight{forced, 1.0f});
        return;
    }
    CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager();
    if (manager == nullptr) return;
    for (CubemapCaptureProbe* probe : manager->registeredProbes()) {
        const float overlap = probeOverlapVolume(worldBoxOf(*probe), box);
        // The weight field carries the overlap until the sort and the blend have used it; only
        // then is it replaced by the final weight.
        if (overlap > 0.0f) out.push_back(ProbeWeight{probe, overlap});
    }
    if (out.empty()) return;
    const Vector3 centre = box.center;
    std::sort(out.begin(), out.end(), [&](const ProbeWeight& a, const ProbeWeight& b) {
        // The comparison does not read the slot, so -1 stands in for it.
        return compareProbesForRenderer(ProbeCandidate{-1, a.weight, a.probe->importance()}, worldBoxOf(*a.probe),
                                        ProbeCandidate{-1, b.weight, b.probe->importance()}, worldBoxOf(*b.probe),
                                        centre);
    });
    if (mode == probeBlendFirstOnly) {
        for (ProbeWeight& entry : out) entry.weight = 0.0f;
        out[0].weight = 1.0f;
        return;
    }
    const bool two = out.size() > 1;
    const AABB box1 = two ? worldBoxOf(*out[1].probe) : kNoProbeBox;
    // Computed before the loop below zeroes the weights, since they still hold the overlaps.
    const float first = probeBlendWeight(box, worldBoxOf(*out[0].probe), out[0].weight, out[0].probe->importance(), box1,
                                         two ? out[1].weight : 0.0f, two ? out[1].probe->importance() : -1, mode);
    for (ProbeWeight& entry : out) entry.weight = 0.0f;
    out[0].weight = first;
    // The two weights add up to 1. A lone probe under probeBlendWithDefault may stay below 1, and
    // the remainder is not listed.
    if (two) out[1].weight = 1.0f - first;
}

}  // namespace engine
