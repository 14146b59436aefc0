/*
 * Computes the expected blend record for a renderer box from probe tables, and makes the random
 * tables and boxes to try it on. selectBySorting collects the overlapping slots, orders them with
 * the engine's own compareProbesForRenderer, turns the first two into entries and takes the factor
 * from probeBlendWeight. The overlap, the order and the weight are therefore shared with the
 * engine, and a comparison checks how candidates are gathered, ranked and written out. Boxes on
 * which the order is not settled have to be filtered out first with hasAmbiguousOrder.
 */
#pragma once
// The selection as the plain reading of its rules: every overlapping probe a
// candidate, all of them sorted with std::sort, the first two used. The tests
// compare the engine's selection with it, and the benchmark runs beside it.

#include <algorithm>
#include <random>
#include <vector>

#include "lighting/probes/ReflectionProbeSelection.h"

namespace engine::test {

inline AABB referenceBox(const ProbeCubeBounds& b) {
    return AABB{Vector3(b.centre[0], b.centre[1], b.centre[2]), Vector3(b.extents[0], b.extents[1], b.extents[2])};
}

// Copies one table slot into an entry with its box as stored; growing the box for projection is
// left to the end of selectBySorting, because the blend weight needs the stored box.
inline ProbeBlendEntry referenceEntry(const ProbeTables& tables, int32_t slot) {
    ProbeBlendEntry entry;
    const ProbeCubeBounds& b = tables.cubeBounds[slot];
    const ProbeCubeParams& p = tables.cubeParams[slot];
    for (int32_t i = 0; i < 3; ++i) {
        entry.boxCentre[i] = b.centre[i];
        entry.boxExtents[i] = b.extents[i];
        entry.position[i] = p.position[i];
    }
    entry.textureId = p.textureId;
    for (int32_t i = 0; i < 4; ++i) entry.decode[i] = p.decode[i];
    entry.boxProjection = p.boxProjection;
    return entry;
}

// `candidates` is scratch storage, kept by the caller so that no call allocates.
inline void selectBySorting(const ProbeTables& tables, const AABB& box, int32_t mode, ProbeBlendData& out,
                            std::vector<ProbeCandidate>& candidates) {
    candidates.clear();
    candidates.reserve(static_cast<size_t>(tables.cubeBounds.size()));
    for (int32_t slot = 0; slot < tables.cubeBounds.size(); ++slot) {
        const float overlap = probeOverlapVolume(referenceBox(tables.cubeBounds[slot]), box);
        // A gap between the boxes gives a negative overlap and drops the probe, while boxes that
        // merely touch give a small positive one and stay candidates.
        if (overlap > 0.0f) candidates.push_back(ProbeCandidate{slot, overlap, tables.cubeParams[slot].importance});
    }
    // With no candidate the whole default record is taken, factor included, and the box growth
    // below is skipped.
    if (candidates.empty()) {
        out.copy(tables.defaultBlendData);
        return;
    }
    std::sort(candidates.begin(), candidates.end(), [&](const ProbeCandidate& a, const ProbeCandidate& b) {
        return compareProbesForRenderer(a, referenceBox(tables.cubeBounds[a.slot]), b,
                                        referenceBox(tables.cubeBounds[b.slot]), box.center);
    });
    out.entries[0] = referenceEntry(tables, candidates[0].slot);
    const bool two = candidates.size() > 1;
    // A lone probe is paired with the second default entry, so the record has two filled entries
    // either way.
    out.entries[1] = two ? referenceEntry(tables, candidates[1].slot) : tables.defaultBlendData.entries[1];
    if (mode == probeBlendFirstOnly) {
        out.blendFactor = 1.0f;
    } else {
        // The weight is told that there is no second probe by overlap 0 and importance -1, which
        // lies below the importances 0 to 2 of the random tables; the empty box is just a filler.
        const AABB box1 = two ? referenceBox(tables.cubeBounds[candidates[1].slot]) : AABB{};
        out.blendFactor = probeBlendWeight(box, referenceBox(tables.cubeBounds[candidates[0].slot]),
                                           candidates[0].overlap, candidates[0].importance, box1,
                                           two ? candidates[1].overlap : 0.0f, two ? candidates[1].importance : -1,
                                           mode);
    }
    // This runs after the blend factor, which must see the boxes as stored. The entry's box
    // becomes the union with the renderer's box: on one axis, a probe at 0.9 with extent 0.1 and a
    // renderer at 0 with extent 1 give lo = -1 and hi = 1, so centre 0 and extent 1.
    for (ProbeBlendEntry& entry : out.entries) {
        if (entry.boxProjection <= 0.0f) continue;
        for (int32_t i = 0; i < 3; ++i) {
            const float lo = std::min(entry.boxCentre[i] - entry.boxExtents[i], box.center[i] - box.extent[i]);
            const float hi = std::max(entry.boxCentre[i] + entry.boxExtents[i], box.center[i] + box.extent[i]);
            entry.boxCentre[i] = (lo + hi) * 0.5f;
            entry.boxExtents[i] = (hi - lo) * 0.5f;
        }
    }
}

// Probes in a 40-unit cube, boxes of 2..12 units, importance 0..2, every
// third box-projected.
inline void fillRandomProbeTables(ProbeTables& tables, std::mt19937& random, int32_t count) {
    std::uniform_real_distribution<float> where(-20.0f, 20.0f), size(1.0f, 6.0f);
    std::uniform_int_distribution<int32_t> importance(0, 2);
    for (int32_t slot = 0; slot < count; ++slot) {
        // Braced initialisers are evaluated from left to right, so the order in which these
        // numbers are drawn is fixed.
        ProbeCubeBounds bounds{{where(random), where(random), where(random)}, {size(random), size(random), size(random)}};
        ProbeCubeParams params{};
        // The texture id names the slot, so a record shows which probe was chosen, and 0 stays
        // free.
        params.textureId = 1 + slot;
        params.decode[0] = 1.0f;
        for (int32_t i = 0; i < 3; ++i) params.position[i] = bounds.centre[i];
        params.boxProjection = slot % 3 == 0 ? 1.0f : 0.0f;
        params.importance = importance(random);
        tables.cubeBounds.push_back(bounds);
        tables.cubeParams.push_back(params);
    }
}

inline AABB randomRendererBox(std::mt19937& random) {
    std::uniform_real_distribution<float> where(-22.0f, 22.0f), size(0.1f, 3.0f);
    return AABB{Vector3(where(random), where(random), where(random)), Vector3(size(random), size(random), size(random))};
}

// Two candidates of equal importance whose overlaps are within the epsilon:
// the order then hangs on a rule that is not transitive, and any order of
// such a run is allowed.
inline bool hasAmbiguousOrder(const ProbeTables& tables, const AABB& box) {
    std::vector<ProbeCandidate> candidates;
    for (int32_t slot = 0; slot < tables.cubeBounds.size(); ++slot) {
        const float overlap = probeOverlapVolume(referenceBox(tables.cubeBounds[slot]), box);
        if (overlap > 0.0f) candidates.push_back(ProbeCandidate{slot, overlap, tables.cubeParams[slot].importance});
    }
    // Each pair is looked at once, not just neighbours, since a close pair anywhere in the list
    // can upset the sort.
    for (size_t a = 0; a < candidates.size(); ++a) {
        for (size_t b = a + 1; b < candidates.size(); ++b) {
            const float d = candidates[a].overlap - candidates[b].overlap;
            if (candidates[a].importance == candidates[b].importance && d * d <= 4.0f * kProbeOverlapEpsilon)
                return true;
        }
    }
    return false;
}

}  // namespace engine::test
