#include "lighting/SkyMeshes.h"

namespace engine {

void destroySkyMeshes() {
    // The sky code caches no mesh yet.
}

int32_t cachedSkyMeshCount() { return 0; }

}  // namespace engine
