#include "lighting/LightingClasses.h"

#include "lighting/DefaultShaderTable.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

void addLightingClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerDefaultShaderTableClass);
}

}  // namespace engine
