#pragma once
// The GI library's calls, as the engine makes them.
//
// The closed real-time GI solver is not part of this source tree: what is built
// here is a stand-in behind the same calls, so that the engine side (data files,
// store, runtime buffers, worker pool, queued commands) can be built and tested.
// It computes no real global illumination. Everything it does is deterministic
// and written down here, so that tests can compute its results:
//
// - Memory: giLibraryAllocate serves blocks from the process heap with a small
//   header of its own; giLibraryFree frees only such blocks (null is ignored).
//   giLibraryLiveBlocks counts blocks not yet freed. giLibraryFailAllocationsAfter
//   (a stand-in option) makes every allocation after the next `count` fail.
// - Errors: giLibraryReportError reports the formatted message through the
//   engine's reporter as an error with the code, and counts it
//   (giLibraryErrorCount, giLibraryLastErrorCode).
// - Work: a work context is a GIWorkContext; giLibraryRunWork runs one step of it
//   (the step function with the argument, once per call) and returns true while
//   steps remain.
// - Records: the initialiser of the V37 and V30 kinds zeroes the header; the
//   header and final hooks count their calls per kind and change nothing.
// - Atlas size (V37 record, level): header words 4 and 5, halved (rounded up,
//   at least 1) for each level above 1; false for level 0 or a null record.
// - Runtime objects of a system: the input state of a V12 record takes
//   16 + (size of block 1) bytes, the albedo and emission encoded inputs of a V16
//   record 32 + (size of block 1) and 32 + (size of block 2) bytes (negative
//   block sizes count 0); each constructor writes the object's byte size as a
//   uint32 and the record kind as a uint32 at its start and zeroes the rest.
// - Library objects: the file layout (little-endian) is
//     uint32 magic kGIObjectMagic, uint32 version kGIObjectVersion,
//     int32 entry count N, then N entries of 4 bytes;
//   load(stream, -1) refuses another magic or version (library error code 16), a
//   negative count or one whose entries do not fit in the bytes left in the
//   stream (library error naming the stream), and a short read.
// - A library object's precomputed image (giLibraryObjectImage): one row of
//   N texels of 4 bytes, the entries' bytes in memory order (pitch N x 4);
//   none for a null object or one without entries.
// - The update manager, system outputs and the input, cluster and light
//   queries: GIUpdateManager.h.

#include <cstddef>
#include <cstdint>

#include "gi/library/GIRecords.h"
#include "gi/library/GIStream.h"

namespace engine::gi {

// Services.
void* giLibraryAllocate(size_t size, size_t alignment, const char* source, int32_t line, const char* description);
void giLibraryFree(void* block, const char* source, int32_t line, const char* description);
void giLibraryReportError(int32_t code, const char* message, ...) __attribute__((format(printf, 2, 3)));

class GIPlatformInterface {
public:
    virtual ~GIPlatformInterface() = default;
};
// Once at module start, null at stop.
void giLibraryInstallPlatform(GIPlatformInterface* platform);
GIPlatformInterface* giLibraryInstalledPlatform();

struct GIWorkContext {
    void (*step)(void* argument) = nullptr;
    int32_t steps = 0;  // steps that remain
};
bool giLibraryRunWork(void* context, void* argument);

// Stand-in queries and options, for tests.
int64_t giLibraryLiveBlocks();
int32_t giLibraryErrorCount();
int32_t giLibraryLastErrorCode();
// A negative count lets every allocation succeed (the default).
void giLibraryFailAllocationsAfter(int64_t count);
int32_t giLibraryHookCalls(GIRecordKind kind);

// Record hooks: the initialiser (V37, V30), the header hook (V16, V37, V30) and
// the final hook (all four), each with (0, record).
void giLibraryInitRecord(GIRecordKind kind, void* record);
void giLibraryRecordHeaderHook(GIRecordKind kind, int32_t zero, void* record);
void giLibraryRecordFinalHook(GIRecordKind kind, int32_t zero, void* record);
// The hook for sized payloads, with (0, payload).
void giLibrarySizedPayloadHook(int32_t zero, void* payload);

// Library objects.
constexpr uint32_t kGIObjectMagic = 0x4A424F47u;  // "GOBJ"
constexpr uint32_t kGIObjectVersion = 1;
struct GILibraryObject {
    int32_t entryCount;
    uint32_t* entries;
};
GILibraryObject* giLibraryCreateObject();
bool giLibraryLoadObject(GILibraryObject* object, GIStream& stream, int32_t argument);
void giLibraryDestroyObject(GILibraryObject* object);
struct GILibraryImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowPitch = 0;
    const uint8_t* pixels = nullptr;
};
bool giLibraryObjectImage(const GILibraryObject* object, GILibraryImage* out);

// Queries.
bool giLibraryAtlasSize(const GIRecordV37* record, int32_t level, int32_t* outWidth, int32_t* outHeight);
size_t giLibraryInputStateSize(const GIRecordV12* record);
void giLibraryCreateInputState(void* memory, const GIRecordV12* record);
size_t giLibraryAlbedoInputSize(const GIRecordV16* record);
void giLibraryCreateAlbedoInput(void* memory, const GIRecordV16* record);
size_t giLibraryEmissionInputSize(const GIRecordV16* record);
void giLibraryCreateEmissionInput(void* memory, const GIRecordV16* record);

}  // namespace engine::gi
