#pragma once
// What scene emitters ask of the lens-flare manager: an entry handle taken
// when they start running, the entry rewritten on every change and released
// when they stop. The flare manager installs itself here once flare assets
// exist; until then there is no manager and emitters keep no entry.
//
// Threads: the main thread. The slot does not own the manager.

#include <cstdint>

#include "math/Color.h"
#include "math/Vector3.h"
#include "objects/model/InstanceId.h"

namespace engine {

class FlareEntries {
public:
    // A free entry's index, -1 when none can be had.
    virtual int32_t allocateEntry() = 0;
    // Writes every field of the entry; `flareAsset` 0 for none.
    virtual void setEntry(int32_t index, InstanceId flareAsset, const Vector3& positionOrDirection, bool directional,
                          float brightness, const ColorRGBAf& color, float fadeSpeed, uint32_t layerBit,
                          uint32_t ignoreMask) = 0;
    virtual void releaseEntry(int32_t index) = 0;

protected:
    ~FlareEntries() = default;
};

// Null until the flare manager is installed.
FlareEntries* getFlareManager();
void installFlareManager(FlareEntries* manager);

}  // namespace engine
