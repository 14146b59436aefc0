// Reads arbitrary bytes as a camera's stored form, natively or byte-swapped:
// the toggleable component's fields (the owner reference and the enabled
// byte), then the camera's twenty fields with their two alignment points.
// Whatever the bytes, the read must end without a crash or an out-of-bounds
// access, the camera must write again, and the repairs after loading must
// leave a path in -1..3 and a far plane beyond the near one (or a NaN the
// repairs cannot order).
//
// Input: one selector byte (bit 0: byte-swapped), then the stream. One live
// entity is made first, so the seeds' owner reference names it; the read
// camera only holds a link to it, which is cleared before the repairs.
// Seeds: the writer's streams of a reset camera and of one with every stored
// field changed, owned by the entity.

#include <cmath>
#include <cstdint>

#include "objects/FuzzOwnerEntity.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/GameEntity.h"
#include "render/RenderClasses.h"
#include "render/camera/CameraComponent.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

GameEntity* owner() { return fuzzOwnerEntity<&addRenderClassRegistrations>("owner"); }

CameraComponent* createCamera() {
    owner();
    auto* camera = static_cast<CameraComponent*>(
        createObjectOfClass(CameraComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    camera->resetToDefaults();
    return camera;
}

void finish(CameraComponent* camera) {
    camera->setEntity(nullptr);
    camera->finishLoad();
    ENGINE_FUZZ_CHECK(camera->renderPathSetting >= -1 && camera->renderPathSetting <= 3);
    ENGINE_FUZZ_CHECK(std::isnan(camera->nearClip) || std::isnan(camera->farClip) ||
                      camera->farClip >= camera->nearClip);
    ENGINE_FUZZ_CHECK(owner()->componentCount() == 0);
    destroyObjectIgnoringFiles(camera);
}

}  // namespace

void writeFuzzSeeds() {
    CameraComponent* reset = createCamera();
    fuzz::addStreamSeeds("camera-defaults", 0, reset);
    finish(reset);

    CameraComponent* changed = createCamera();
    changed->setEntity(owner());
    changed->clearMode = kCameraClearSolidColor;
    changed->clearColor = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    changed->viewportRect = FloatRect{0.5f, 0.0f, 0.5f, 1.0f};
    changed->nearClip = 0.0f;
    changed->farClip = 0.0f;
    changed->fieldOfView = 90.0f;
    changed->orthographic = 1;
    changed->orthoHalfHeight = 12.0f;
    changed->depth = 4.0f;
    changed->cullingMask = 0x8000ff01u;
    changed->renderPathSetting = 7;
    changed->targetTexture.instanceId = owner()->getInstanceId();
    changed->displayIndex = 2;
    changed->stereoEyeMask = 1;
    changed->highRangeAllowed = 1;
    changed->occlusionCullingOn = 0;
    changed->eyeConvergence = 3.0f;
    changed->eyeSeparation = 0.1f;
    changed->renderFirstEyeOnly = 1;
    fuzz::addStreamSeeds("camera-every-field", 0, changed);
    finish(changed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    CameraComponent* camera = createCamera();
    fuzz::readStreamedThenWrite(camera, bytes, swapped);
    finish(camera);
    return 0;
}
