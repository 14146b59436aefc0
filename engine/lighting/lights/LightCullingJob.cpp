/*
 * Sorts local lights by their bounding spheres against the camera's planes into visible, near and
 * dropped ones. start sizes the per-light arrays and splits the lights into chunks; runChunk fills
 * the slots of its own range, and combine then builds the two index lists. Since the chunks write
 * to separate slots, they need no lock, and the lists are left to the single combining step.
 */
#include "lighting/lights/LightCullingJob.h"

#include "core/services/ServiceSlots.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"

namespace engine {

LightCullingJob::LightCullingJob(MemoryLabel label)
    : visible(label), nearby(label), fades(label), rects(label), eyeMasks(label), classes_(label) {}

void LightCullingJob::start(const LocalLightInput& local, const LightCullingCamera& camera) {
    // A previous run may still be using the arrays, so it has to end before they are cleared and
    // resized.
    waitForLightCulling();
    visible.clear();
    nearby.clear();
    const int32_t count = local.lights.size();
    // With no lights both lists stay empty, while the per-light arrays keep their former contents.
    if (count == 0) return;
    local_ = &local;
    camera_ = &camera;
    classes_.resize(count);
    fades.resize(count);
    rects.resize(count * 2);
    eyeMasks.resize(count);
    chunkCount_ = splitParallelForRange(chunks_, count, kLightCullingMinimumChunk);
    if (!jobSchedulerExists()) {
        for (int32_t i = 0; i < chunkCount_; ++i) runChunk(this, static_cast<uint32_t>(i));
        combine(this);
        return;
    }
    scheduleJobForEach(fence_, &LightCullingJob::runChunk, this, static_cast<uint32_t>(chunkCount_),
                       &LightCullingJob::combine);
}

void LightCullingJob::runChunk(void* data, uint32_t index) {
    LightCullingJob& job = *static_cast<LightCullingJob*>(data);
    const LightCullingCamera& camera = *job.camera_;
    const JobChunk& chunk = job.chunks_[index];
    for (int32_t i = chunk.start; i < chunk.start + chunk.size; ++i) {
        const Sphere& sphere = job.local_->spheres[i];
        const float d = distanceOutsidePlanes(sphere.center, camera.planes, camera.planeCount);
        job.eyeMasks[i] = 0;
        job.rects[2 * i] = job.rects[2 * i + 1] = LightScreenRect{};
        // With d the distance outside the planes, a light is visible while its radius exceeds d
        // and near while twice its radius does.
        if (sphere.radius > d) {
            job.classes_[i] = 1;
            job.fades[i] = 1.0f;
            for (int32_t eye = 0; eye < camera.eyeCount && eye < 2; ++eye) {
                if (computeLightScreenRect(*job.local_->lights[i], camera.nearPlane, camera.viewProjection[eye],
                                           &job.rects[2 * i + eye])) {
                    job.eyeMasks[i] |= static_cast<uint8_t>(1u << eye);
                }
            }
        } else if (2.0f * sphere.radius > d) {
            job.classes_[i] = 2;
            // Fades from 1 at d = radius towards 0 at d = 2 x radius: radius 4 and d 6 give 1 - 2
            // / 4 = 0.5. The radius is above 0 in this branch, so the division is defined.
            job.fades[i] = 1.0f - (d - sphere.radius) / sphere.radius;
        } else {
            job.classes_[i] = 0;
            job.fades[i] = 0.0f;
        }
    }
    // Baked visibility may hide lights the planes let through: the service
    // clears their eye masks, and they stay only as lights near the view.
    if (OcclusionServiceInterface* service = getOcclusionService()) {
        service->cullLights(&job, chunk.start, chunk.start + chunk.size);
    }
}

void LightCullingJob::combine(void* data) {
    LightCullingJob& job = *static_cast<LightCullingJob*>(data);
    // Walking the classes in index order keeps both lists in input order, however the chunks were
    // scheduled.
    for (int32_t i = 0; i < job.classes_.size(); ++i) {
        if (job.classes_[i] == 1) job.visible.push_back(i);
        if (job.classes_[i] == 2) job.nearby.push_back(i);
    }
}

}  // namespace engine
