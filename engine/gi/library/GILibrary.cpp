/*
 * Supplies the services and entry points of a GI library: heap blocks with a hidden header,
 * formatted error reports, stepwise work, and objects loaded from a stream. Objects and their
 * entries come from giLibraryAllocate and go back through giLibraryFree, so the live block count
 * covers both. The allocation budget and the counters are process-wide atomics that small
 * functions set or read. The input objects are made in two calls: a size function first, then a
 * create function that fills memory of that size provided by the caller.
 */
#include "gi/library/GILibrary.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log/Report.h"

namespace engine::gi {
namespace {

// Every block starts this many bytes after the pointer malloc returned, which
// is kept just before the block with a mark.
constexpr uint64_t kBlockMark = 0x6B636F6C42494721ull;
struct BlockHeader {
    void* base;
    uint64_t mark;
};

std::atomic<int64_t> liveBlocks{0};
// Allocations still allowed; -1 means no limit.
std::atomic<int64_t> allocationsLeft{-1};
std::atomic<int32_t> errorCount{0};
std::atomic<int32_t> lastErrorCode{0};
std::atomic<int32_t> hookCalls[4];
GIPlatformInterface* installedPlatform = nullptr;

bool takeAllocation() {
    int64_t left = allocationsLeft.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) return false;
        if (allocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    }
    return true;
}

int32_t blockSize(const GIBlobArray& block) { return block.size > 0 ? block.size : 0; }

// The zeroed object opens with its size and its kind, 4 bytes each; no block contents are copied
// from the record.
void writeObjectStart(void* memory, size_t size, GIRecordKind kind) {
    std::memset(memory, 0, size);
    uint32_t words[2] = {static_cast<uint32_t>(size), static_cast<uint32_t>(kind)};
    std::memcpy(memory, words, sizeof(words));
}

}  // namespace

void* giLibraryAllocate(size_t size, size_t alignment, const char*, int32_t, const char*) {
    if (!takeAllocation()) return nullptr;
    if (alignment < alignof(BlockHeader)) alignment = alignof(BlockHeader);
    if ((alignment & (alignment - 1)) != 0) return nullptr;
    size_t extra = sizeof(BlockHeader) + alignment;
    if (size > SIZE_MAX - extra) return nullptr;
    void* base = std::malloc(size + extra);
    if (!base) return nullptr;
    // Rounds up past room for a header, so the header fits before the block and the block's end
    // stays within size + extra. With a 16-byte header, alignment 64 and base 0x1010, the block
    // starts at 0x1040 and its header at 0x1030.
    uintptr_t start = (reinterpret_cast<uintptr_t>(base) + sizeof(BlockHeader) + alignment - 1) & ~(uintptr_t)(alignment - 1);
    BlockHeader* header = reinterpret_cast<BlockHeader*>(start) - 1;
    header->base = base;
    header->mark = kBlockMark;
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<void*>(start);
}

// A block whose mark does not match is reported and left alone. That report goes straight to
// reportError, so the library's error count does not change.
void giLibraryFree(void* block, const char* source, int32_t line, const char*) {
    if (!block) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->mark != kBlockMark) {
        reportError("The GI library was asked to free a block it did not allocate", kGIErrorBadData, source, line,
                    kReportError, 0);
        return;
    }
    header->mark = 0;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(header->base);
}

void giLibraryReportError(int32_t code, const char* message, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, message);
    // Longer messages are cut to 511 characters.
    std::vsnprintf(text, sizeof(text), message, arguments);
    va_end(arguments);
    errorCount.fetch_add(1, std::memory_order_relaxed);
    lastErrorCode.store(code, std::memory_order_relaxed);
    reportError(text, code, __FILE__, __LINE__, kReportError, 0);
}

// Only the pointer is kept, without synchronisation: install before other threads ask for it, and
// keep the platform alive while it is installed.
void giLibraryInstallPlatform(GIPlatformInterface* platform) { installedPlatform = platform; }
GIPlatformInterface* giLibraryInstalledPlatform() { return installedPlatform; }

// Runs one step and tells whether more remain, so 3 steps return true, true, false. A null step
// function still uses up its turn.
bool giLibraryRunWork(void* context, void* argument) {
    auto* work = static_cast<GIWorkContext*>(context);
    if (!work || work->steps <= 0) return false;
    if (work->step) work->step(argument);
    --work->steps;
    return work->steps > 0;
}

int64_t giLibraryLiveBlocks() { return liveBlocks.load(std::memory_order_relaxed); }
int32_t giLibraryErrorCount() { return errorCount.load(std::memory_order_relaxed); }
int32_t giLibraryLastErrorCode() { return lastErrorCode.load(std::memory_order_relaxed); }
// With 2, the next two requests may pass and later ones return null until this is called again; a
// negative count lifts the limit.
void giLibraryFailAllocationsAfter(int64_t count) { allocationsLeft.store(count < 0 ? -1 : count); }
int32_t giLibraryHookCalls(GIRecordKind kind) { return hookCalls[static_cast<int32_t>(kind)].load(); }

void giLibraryInitRecord(GIRecordKind kind, void* record) {
    if (kind == GIRecordKind::V37) std::memset(static_cast<GIRecordV37*>(record)->header, 0, sizeof(GIRecordV37::header));
    if (kind == GIRecordKind::V30) std::memset(static_cast<GIRecordV30*>(record)->header, 0, sizeof(GIRecordV30::header));
}
void giLibraryRecordHeaderHook(GIRecordKind kind, int32_t, void*) { hookCalls[static_cast<int32_t>(kind)].fetch_add(1); }
void giLibraryRecordFinalHook(GIRecordKind kind, int32_t, void*) { hookCalls[static_cast<int32_t>(kind)].fetch_add(1); }
void giLibrarySizedPayloadHook(int32_t, void*) {}

GILibraryObject* giLibraryCreateObject() {
    void* memory = giLibraryAllocate(sizeof(GILibraryObject), alignof(GILibraryObject), __FILE__, __LINE__, "object");
    if (!memory) return nullptr;
    return new (memory) GILibraryObject{0, nullptr};
}

// Reads two 32-bit words, a count and that many 32-bit entries. A bad header leaves the object's
// old entries in place; a failure after that leaves the object empty.
bool giLibraryLoadObject(GILibraryObject* object, GIStream& stream, int32_t) {
    if (!object) return false;
    uint32_t head[2] = {0, 0};
    int32_t count = 0;
    if (stream.read(head, 4, 2) != 2 || stream.read(&count, 4, 1) != 1) {
        giLibraryReportError(kGIErrorBadData, "GI object '%s' ends inside its header", stream.name());
        return false;
    }
    if (head[0] != kGIObjectMagic || head[1] != kGIObjectVersion) {
        giLibraryReportError(kGIErrorBadData, "'%s' is not a GI object of version %u", stream.name(), kGIObjectVersion);
        return false;
    }
    // Tested before allocating, so a corrupt count cannot ask for memory the stream could not
    // fill. The product is 64-bit and cannot wrap; 10 entries need 40 bytes left.
    if (count < 0 || static_cast<uint64_t>(count) * 4u > stream.bytesLeft()) {
        giLibraryReportError(kGIErrorBadData, "GI object '%s' holds %d entries, more than its %llu bytes left",
                             stream.name(), count, static_cast<unsigned long long>(stream.bytesLeft()));
        return false;
    }
    giLibraryFree(object->entries, __FILE__, __LINE__, "object entries");
    object->entries = nullptr;
    object->entryCount = 0;
    if (count == 0) return stream.isOk();
    auto* entries = static_cast<uint32_t*>(
        giLibraryAllocate(static_cast<size_t>(count) * 4u, 16, __FILE__, __LINE__, "object entries"));
    if (!entries) {
        giLibraryReportError(kGIErrorBadData, "GI object '%s': no memory for %d entries", stream.name(), count);
        return false;
    }
    if (stream.read(entries, 4, static_cast<size_t>(count)) != static_cast<size_t>(count)) {
        giLibraryFree(entries, __FILE__, __LINE__, "object entries");
        giLibraryReportError(kGIErrorBadData, "GI object '%s' ends inside its entries", stream.name());
        return false;
    }
    object->entries = entries;
    object->entryCount = count;
    return true;
}

void giLibraryDestroyObject(GILibraryObject* object) {
    if (!object) return;
    giLibraryFree(object->entries, __FILE__, __LINE__, "object entries");
    giLibraryFree(object, __FILE__, __LINE__, "object");
}

// Shows the entries as one row of 4-byte pixels: 10 entries give 10 x 1 with a pitch of 40. The
// pixels are borrowed from the object and go away when its entries are replaced or it is
// destroyed.
bool giLibraryObjectImage(const GILibraryObject* object, GILibraryImage* out) {
    if (!object || !out || object->entryCount < 1 || !object->entries) return false;
    out->width = object->entryCount;
    out->height = 1;
    out->rowPitch = object->entryCount * 4;
    out->pixels = reinterpret_cast<const uint8_t*>(object->entries);
    return true;
}

// Level 1 is the stored size; each further level halves it, rounding up and stopping at 1. A 5 x 1
// atlas at level 3 goes 5, 3, 2 in width and stays 1 high.
bool giLibraryAtlasSize(const GIRecordV37* record, int32_t level, int32_t* outWidth, int32_t* outHeight) {
    if (!record || level < 1) return false;
    int32_t size[2];
    std::memcpy(size, record->header + 16, sizeof(size));
    for (int32_t i = 1; i < level; ++i) {
        size[0] = size[0] > 1 ? (size[0] + 1) / 2 : 1;
        size[1] = size[1] > 1 ? (size[1] + 1) / 2 : 1;
    }
    *outWidth = size[0];
    *outHeight = size[1];
    return true;
}

size_t giLibraryInputStateSize(const GIRecordV12* record) { return 16u + blockSize(record->blocks[0]); }
// memory needs the bytes giLibraryInputStateSize returns for this record, with its block size
// unchanged in between.
void giLibraryCreateInputState(void* memory, const GIRecordV12* record) {
    writeObjectStart(memory, giLibraryInputStateSize(record), GIRecordKind::V12);
}
size_t giLibraryAlbedoInputSize(const GIRecordV16* record) { return 32u + blockSize(record->blocks[0]); }
void giLibraryCreateAlbedoInput(void* memory, const GIRecordV16* record) {
    writeObjectStart(memory, giLibraryAlbedoInputSize(record), GIRecordKind::V16);
}
// Measures block 1 where the albedo form measures block 0. Both objects carry kind V16, so the
// kind alone does not tell them apart.
size_t giLibraryEmissionInputSize(const GIRecordV16* record) { return 32u + blockSize(record->blocks[1]); }
void giLibraryCreateEmissionInput(void* memory, const GIRecordV16* record) {
    writeObjectStart(memory, giLibraryEmissionInputSize(record), GIRecordKind::V16);
}

}  // namespace engine::gi
