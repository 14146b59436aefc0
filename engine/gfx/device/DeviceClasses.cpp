/*
 * Queues the registration functions of this library's five classes with the engine's class
 * registration, once per process however often it is called.
 */
#include "gfx/device/DeviceClasses.h"

#include "gfx/device/compute/ComputeProgram.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/ShaderVariantSet.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

void addDeviceClassRegistrations() {
    // Set before the first function is added and not reset, so a later call returns without adding
    // the same classes again.
    static bool added = false;
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerComputeProgramClass);
    addClassRegistrationFunction(&registerShaderAssetClass);
    addClassRegistrationFunction(&registerShaderNameRegistryClass);
    addClassRegistrationFunction(&registerMaterialAssetClass);
    addClassRegistrationFunction(&registerShaderVariantSetClass);
}

}  // namespace engine
