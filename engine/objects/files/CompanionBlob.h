#pragma once
// Companion files: data kept beside an object file (path, separator, suffix)
// that some transfers read instead of the object file itself. A companion is
// read whole into memory and handed to the reader of its object file, which
// gives it to the streams of objects read in the runtime's byte order.
//
// Memory: the holder is allocated under kMemFiles, the bytes under kMemManagers.
// Threads: any; the blob belongs to whoever holds the holder.

#include <cstdint>

namespace engine {

struct CompanionBlob {
    uint8_t* bytes;
    uint32_t size;
};

// Reads the file at `path` whole into a new holder. A missing file gives null
// silently; a file that does not read gives null after an error report (its
// block is freed, nothing unread is handed on).
CompanionBlob* loadCompanionBlob(const char* path);
// Frees the bytes and the holder; null is ignored.
void freeCompanionBlob(CompanionBlob* blob);

}  // namespace engine
