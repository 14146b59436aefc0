#pragma once
// The rect layout module's outside operations: four calls whose work lies
// with a layout system outside the engine, and two on the cube-map capture
// probe manager. Each is a slot, empty by default; an empty slot answers
// null or 0.
//
// Threads: filled at start-up on the main thread; called on the script's thread.

#include <cstdint>

namespace engine {

class CubemapCaptureProbeManager;
class ReflectedObject;

struct RectLayoutOutsideHooks {
    ReflectedObject* (*first)(ReflectedObject* receiver) = nullptr;
    int32_t (*second)(ReflectedObject* receiver, ReflectedObject* other) = nullptr;
    int32_t (*third)(ReflectedObject* receiver) = nullptr;
    int32_t (*fourth)(ReflectedObject* receiver, int32_t value) = nullptr;
    int32_t (*firstManagerOperation)(CubemapCaptureProbeManager* manager) = nullptr;
    int32_t (*secondManagerOperation)(CubemapCaptureProbeManager* manager) = nullptr;
};
RectLayoutOutsideHooks& rectLayoutOutsideHooks();

}  // namespace engine
