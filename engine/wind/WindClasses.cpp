/*
 * Adds the registration functions of both wind classes to the engine's list, with a static flag
 * that makes repeated calls harmless.
 */
#include "wind/WindClasses.h"

#include "objects/entities/EngineClasses.h"
#include "wind/WindResponder.h"
#include "wind/WindSource.h"

namespace engine {

void addWindClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    addClassRegistrationFunction(&registerWindSourceClass);
    addClassRegistrationFunction(&registerWindResponderClass);
}

}  // namespace engine
