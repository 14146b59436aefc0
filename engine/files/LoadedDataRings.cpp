/*
 * Sets the chunk size of each ring and frees the chunks of both together.
 */
#include "files/LoadedDataRings.h"

namespace engine {

LoadedDataRings::LoadedDataRings()
    : idRing(kIdChunkSize, kMemSerialization), uploadRing(kUploadChunkSize, kMemSerialization) {}

void LoadedDataRings::release() {
    idRing.freeChunks();
    uploadRing.freeChunks();
}

}  // namespace engine
