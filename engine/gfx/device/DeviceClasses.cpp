#include "gfx/device/DeviceClasses.h"

#include "gfx/device/compute/ComputeProgram.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

void addDeviceClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerComputeProgramClass);
}

}  // namespace engine
