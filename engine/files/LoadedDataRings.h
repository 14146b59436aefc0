#pragma once
// The two rings through which a background load hands its objects to the main
// thread: the id ring (an instance id per entry: objects waiting for their
// set-up) and the upload ring (objects whose texture upload must finish first).
// The loading thread pushes, the main thread peeks and consumes; see
// LoadedDataRing for the threading rules. Both rings have no byte limit and
// create their first chunk on construction; chunks use the serialization label.

#include <cstdint>

#include "files/LoadedDataRing.h"

namespace engine {

// An object whose upload is still running: the upload record and fence value
// the texture upload queue gave for it, and the object's instance id.
struct UploadRingEntry {
    const void* uploadRecord;
    int32_t fenceValue;
    int32_t instanceId;
};
// A pointer and two 32-bit words: 12 bytes on 32-bit targets, 16 on 64-bit ones
// (1024 entries per chunk there, so the upload ring never pads).
static_assert(sizeof(UploadRingEntry) == sizeof(void*) + 8);

class LoadedDataRings {
public:
    static constexpr uint32_t kIdChunkSize = 4096;
    static constexpr uint32_t kUploadChunkSize = 0x3000;

    LoadedDataRings();

    bool pushId(int32_t instanceId) { return idRing.push4(&instanceId); }
    const int32_t* peekId() { return static_cast<const int32_t*>(idRing.peek4()); }
    void consumeId() { idRing.consume4(); }

    bool pushUpload(const UploadRingEntry& entry) { return uploadRing.push(&entry, sizeof(UploadRingEntry)); }
    const UploadRingEntry* peekUpload() {
        return static_cast<const UploadRingEntry*>(uploadRing.peek(sizeof(UploadRingEntry)));
    }
    void consumeUpload() { uploadRing.consume(sizeof(UploadRingEntry)); }

    // Both rings' used bytes are 0.
    bool isEmpty() const { return idRing.usedBytes() == 0 && uploadRing.usedBytes() == 0; }

    // Frees the chunks of both rings; the rings are not used afterwards.
    void release();

    LoadedDataRing idRing;
    LoadedDataRing uploadRing;
};

}  // namespace engine
