#pragma once
// What the loading code needs of the texture upload queue: an object's
// upload that is still running, whether it has finished, and the per-frame push
// of the upload settings. The texture code implements this interface and
// installs it at start-up; until then no object has a pending upload and the
// settings step does nothing.
//
// Threads: installed on the main thread while no load runs. getPendingUpload
// is called on the loading thread, the others on the main thread.

#include <cstdint>

namespace engine {

class ReflectedObject;

struct PendingUpload {
    const void* uploadRecord = nullptr;
    int32_t fenceValue = 0;  // 0: nothing to wait for
};

class PendingUploadQueries {
public:
    // For an object of the flat-texture family, the pair its own query gives;
    // {null, 0} for null and for other objects.
    virtual PendingUpload getPendingUpload(ReflectedObject* object) = 0;
    // True when the record's current fence differs from `fenceValue`: the upload has finished.
    virtual bool isOtherFence(const void* uploadRecord, int32_t fenceValue) = 0;
    // Passes the quality level's upload time slice and buffer size on to the device.
    virtual void applyUploadSettings() = 0;
    // Main thread, while a load is completed at once and waits for an upload:
    // one step of the uploads, as the device's frame step takes it (the frames
    // that would step them do not run meanwhile). Nothing by default.
    virtual void stepUploads() {}

protected:
    ~PendingUploadQueries() = default;
};

// Null until the texture code installs itself.
PendingUploadQueries* getPendingUploadQueries();
void installPendingUploadQueries(PendingUploadQueries* queries);

}  // namespace engine
