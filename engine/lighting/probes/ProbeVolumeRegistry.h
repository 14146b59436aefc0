#pragma once
// The registry of probe-lighting volumes. It exists from the scene
// environment class's first hook to its shut-down hook; the volumes join it
// later, until then it holds nothing.
//
// Threads: the main thread.

#include <cstdint>

namespace engine {

class ProbeVolumeRegistry {
public:
    int32_t volumeCount() const { return 0; }
};

// Null before createProbeVolumeRegistry and after the destroy.
ProbeVolumeRegistry* getProbeVolumeRegistry();
// A second call while one exists does nothing.
void createProbeVolumeRegistry();
void destroyProbeVolumeRegistry();

}  // namespace engine
