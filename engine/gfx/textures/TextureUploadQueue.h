#pragma once
// The process's queue of texture uploads that run asynchronously on the
// graphics device, and the upload limits it hands the device. No texture
// queues an upload yet; the queue keeps the limits it last passed on.
//
// Threads: the main thread.

#include <cstdint>

namespace engine {

class TextureUploadQueue {
public:
    // The limits last passed to a device, -1 before the first.
    int32_t appliedTimeSlice() const { return appliedTimeSlice_; }
    int32_t appliedBufferSize() const { return appliedBufferSize_; }
    void recordAppliedLimits(int32_t timeSlice, int32_t bufferSize) {
        appliedTimeSlice_ = timeSlice;
        appliedBufferSize_ = bufferSize;
    }

private:
    int32_t appliedTimeSlice_ = -1;
    int32_t appliedBufferSize_ = -1;
};

// The process-wide queue; it lives as long as the process.
TextureUploadQueue* getTextureUploadQueue();

// Passes the current quality level's upload time slice and upload buffer size
// (megabytes) to the calling thread's graphics device. Nothing without a
// quality-level manager or a device; a null queue is reported.
void applyAsyncUploadSettings(TextureUploadQueue* queue);

}  // namespace engine
