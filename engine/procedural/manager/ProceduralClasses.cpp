#include "procedural/manager/ProceduralClasses.h"

#include "objects/entities/EngineClasses.h"
#include "procedural/manager/ProceduralMaterialManager.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/GeneratorPackage.h"

namespace engine {

namespace {

// The manager comes with the second start-up phase and goes at shut-down.
void createManagerHook() { createProceduralMaterialManager(); }
void destroyManagerHook() { destroyProceduralMaterialManager(); }

void registerGeneratedMaterialWithHooks() { GeneratedMaterial::registerClass(&createManagerHook, &destroyManagerHook); }

}  // namespace

void addProceduralClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    addClassRegistrationFunction(&registerGeneratorPackageClass);
    addClassRegistrationFunction(&registerGeneratedMaterialWithHooks);
}

}  // namespace engine
