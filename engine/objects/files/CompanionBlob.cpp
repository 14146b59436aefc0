/*
 * Loads a companion file into two blocks, a holder and its bytes, and frees both. Failures once
 * the holder exists go through freeCompanionBlob, so the memory labels must match in both
 * functions.
 */
#include "objects/files/CompanionBlob.h"

#include "core/io/FileHelpers.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"

namespace engine {

CompanionBlob* loadCompanionBlob(const char* path) {
    if (!isFile(path)) return nullptr;
    const uint64_t size = fileSize(path);
    // The limit of 2147483647 bytes also keeps the cast to the 32-bit size field below lossless.
    if (size > 0x7fffffffu) {
        StdString text = formatString("The companion file '%s' is too large to hold in memory (%llu bytes)", path,
                                      static_cast<unsigned long long>(size));
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    auto* blob = static_cast<CompanionBlob*>(memAllocate(sizeof(CompanionBlob), 16, kMemFiles, 0, ENGINE_MEM_SITE));
    if (blob == nullptr) return nullptr;
    blob->size = static_cast<uint32_t>(size);
    // An empty file still gets a 1-byte block, so null here means only a failed allocation; its
    // blob has size 0.
    blob->bytes = static_cast<uint8_t*>(memAllocate(size ? size : 1, 16, kMemManagers, 0, ENGINE_MEM_SITE));
    if (blob->bytes == nullptr || (size != 0 && !readFileRange(path, blob->bytes, 0, size))) {
        StdString text = formatString("The companion file '%s' could not be read; its objects read without it", path);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        freeCompanionBlob(blob);
        return nullptr;
    }
    return blob;
}

void freeCompanionBlob(CompanionBlob* blob) {
    if (blob == nullptr) return;
    memFree(blob->bytes, kMemManagers);
    memFree(blob, kMemFiles);
}

}  // namespace engine
