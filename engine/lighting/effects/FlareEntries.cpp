/*
 * Holds the single slot through which emitters reach whichever flare manager is installed.
 */
#include "lighting/effects/FlareEntries.h"

namespace engine {

namespace {
FlareEntries* gFlareManager = nullptr;
}

FlareEntries* getFlareManager() { return gFlareManager; }
void installFlareManager(FlareEntries* manager) { gFlareManager = manager; }

}  // namespace engine
