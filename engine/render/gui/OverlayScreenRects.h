#pragma once
// The screen rectangles overlay elements are laid out in and hit-tested
// against: a camera's pixel rectangle, or the whole display without a camera;
// and whether a screen point lies in an element's rectangle (the left and
// bottom edges inside, the right and top edges outside).
//
// Threads: the main thread.

#include "math/Vector2.h"
#include "objects/serialize/ValueRecords.h"

namespace engine {

class CameraComponent;
class ScreenOverlayElement;

// The camera's pixel rectangle; null: {0, 0, display width, display height}
// (an empty rectangle without a display).
FloatRect getCameraScreenRect(const CameraComponent* camera);
bool elementContainsScreenPoint(const ScreenOverlayElement& element, const Vector2& point,
                                const FloatRect& cameraRect);

}  // namespace engine
