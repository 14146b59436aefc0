#pragma once
// The registry of running probe-lighting volumes (ProbeLightingVolumeList).
// It exists from the scene environment class's first hook to its shut-down
// hook. Volumes join when they start running and leave when they stop; the
// frame update (ProbeVolumeSampling.h) rewrites each volume's list index and
// this frame's render records, one per volume in list order, and `enabled`
// (volumes are sampled this frame). Renderers and cameras copy the records
// and the flag each frame.
//
// While it exists the list is registered in the callback hub's
// lightProbesChanged list (automatic-refresh volumes are marked for a
// resample) and answers the render nodes' volume lookup.
//
// Threads: the main thread.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "lighting/probes/ProbeVolumeRenderRecord.h"

namespace engine {

class ProbeLightingVolume;

class ProbeLightingVolumeList {
public:
    // Appends without looking for an earlier entry.
    void add(ProbeLightingVolume* volume);
    // The volume's list index becomes -1; when listed, the last entry moves
    // into its place.
    void remove(ProbeLightingVolume* volume);

    int32_t volumeCount() const { return volumes_.size(); }
    ProbeLightingVolume* volumeAt(int32_t index) const { return volumes_[index]; }
    DynamicArray<ProbeVolumeRenderRecord>& records() { return records_; }
    const DynamicArray<ProbeVolumeRenderRecord>& records() const { return records_; }
    bool enabled() const { return enabled_ != 0; }
    void setEnabled(bool value) { enabled_ = value ? 1 : 0; }

private:
    DynamicArray<ProbeLightingVolume*> volumes_{kMemSmallArray};
    DynamicArray<ProbeVolumeRenderRecord> records_{kMemRenderRecords};
    uint8_t enabled_ = 0;
};

// Null before createProbeVolumeRegistry and after the destroy.
ProbeLightingVolumeList* getProbeLightingVolumeList();
// A second call while one exists does nothing.
void createProbeVolumeRegistry();
void destroyProbeVolumeRegistry();

// Sets needsRefresh on every listed volume in refresh mode 0.
void markAutomaticProbeVolumesForRefresh();

}  // namespace engine
