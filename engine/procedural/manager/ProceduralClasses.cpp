#include "procedural/manager/ProceduralClasses.h"

#include "gfx/textures/TextureClasses.h"
#include "objects/entities/EngineClasses.h"
#include "procedural/manager/ProceduralMaterialManager.h"
#include "procedural/materials/GeneratedMaterial.h"
#include "procedural/materials/GeneratedTexture.h"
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
    // The generated texture's base class registers first.
    addTextureClassRegistrations();
    addClassRegistrationFunction(&registerGeneratorPackageClass);
    addClassRegistrationFunction(&registerGeneratedMaterialWithHooks);
    addClassRegistrationFunction(&registerGeneratedTextureClass);
}

}  // namespace engine
