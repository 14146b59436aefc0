#pragma once
// The per-camera culling of local lights as jobs: the lights split into
// chunks of at least 16, one job per chunk writing only its own lights'
// slots (class, fade, rectangles, eye mask) and handing the chunk to an
// installed occlusion service, then a combining step that lists the visible
// and the near lights in input order.
//
// Threads: started and waited for on the main thread; the chunks run on job
// workers (inline without a scheduler). The job reads the camera and the
// input until waitForLightCulling returns; neither may change before.
// Memory: the arrays use the label given at construction (per-frame).

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/threads/JobChunks.h"
#include "core/threads/JobScheduler.h"
#include "lighting/lights/ActiveLightSet.h"

namespace engine {

constexpr int32_t kLightCullingMinimumChunk = 16;

struct LightCullingCamera {
    const Plane* planes = nullptr;  // the camera's culling planes, facing in
    int32_t planeCount = 0;
    Plane nearPlane{};                  // the camera's near plane in world space, facing the view
    Matrix4x4 viewProjection[2];        // per eye
    int32_t eyeCount = 1;
};

class LightCullingJob {
public:
    explicit LightCullingJob(MemoryLabel label);
    LightCullingJob(const LightCullingJob&) = delete;
    LightCullingJob& operator=(const LightCullingJob&) = delete;
    ~LightCullingJob() { waitForLightCulling(); }

    // Nothing without local lights.
    void start(const LocalLightInput& local, const LightCullingCamera& camera);
    void waitForLightCulling() { waitForJobAndClear(fence_); }

    // What the occlusion service's light culling reads after each chunk
    // (it may clear eyeMasks bits of the chunk's lights): the input lights,
    // their spheres and shadow flags.
    const LocalLightInput& input() const { return *local_; }
    const LightCullingCamera& camera() const { return *camera_; }

    // After the wait: input indices in order.
    DynamicArray<int32_t> visible;
    DynamicArray<int32_t> nearby;
    // Per input light.
    DynamicArray<float> fades;
    DynamicArray<LightScreenRect> rects;  // two per light
    DynamicArray<uint8_t> eyeMasks;

private:
    static void runChunk(void* data, uint32_t index);
    static void combine(void* data);

    DynamicArray<uint8_t> classes_;  // 0 dropped, 1 visible, 2 near
    const LocalLightInput* local_ = nullptr;
    const LightCullingCamera* camera_ = nullptr;
    JobChunk chunks_[16];
    int32_t chunkCount_ = 0;
    JobFence fence_;
};

}  // namespace engine
