/*
 * Puts the registration functions of the two procedural classes on the class registration list
 * once; a static flag makes repeated calls do nothing.
 */
#include "procedural/materials/ProceduralClasses.h"

#include "objects/entities/EngineClasses.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/GeneratorPackage.h"

namespace engine {

void addProceduralClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    addClassRegistrationFunction(&registerGeneratorPackageClass);
    addClassRegistrationFunction(&registerGeneratedMaterialClass);
}

}  // namespace engine
