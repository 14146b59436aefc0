/*
 * Passes the registration functions of the eight texture classes to addClassRegistrationFunction,
 * once per process however often it is called.
 */
#include "gfx/textures/TextureClasses.h"

#include "gfx/textures/CubemapArrayTexture.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/FlatTextureArray.h"
#include "gfx/textures/PartiallyResidentTexture.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

void addTextureClassRegistrations() {
    static bool added = false;
    // The flag is set before the first function is handed over, so a nested or later call returns
    // here and no class is added twice. A new texture class needs its own line in the list below.
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerTextureBaseClass);
    addClassRegistrationFunction(&registerFlatTextureClass);
    addClassRegistrationFunction(&registerFlatTextureArrayClass);
    addClassRegistrationFunction(&registerVolumeTextureClass);
    addClassRegistrationFunction(&registerPartiallyResidentTextureClass);
    addClassRegistrationFunction(&registerRenderTargetTextureClass);
    addClassRegistrationFunction(&registerCubemapTextureClass);
    addClassRegistrationFunction(&registerCubemapArrayTextureClass);
}

}  // namespace engine
