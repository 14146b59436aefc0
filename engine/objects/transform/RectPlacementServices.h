#pragma once
// What cloning needs of the rect layout transform (class id 224): its world
// position and rect size, and their restoring without a notification. The
// rect layout class installs the service at registration; cloning asks for it
// and, without it, places rects as plain transforms. Both sides include this
// file and neither includes the other.
//
// Main thread: installed at class registration, read while cloning.

#include "math/Vector2.h"
#include "math/Vector3.h"

namespace engine {

class TransformComponent;

struct RectPlacement {
    Vector3 worldPosition;
    Vector2 size;
};

class RectPlacementServices {
public:
    virtual RectPlacement savePlacement(TransformComponent& rect) = 0;
    virtual void restorePlacement(TransformComponent& rect, const RectPlacement& placement, bool notify) = 0;

protected:
    ~RectPlacementServices() = default;
};

// Not owned; null uninstalls.
void installRectPlacementServices(RectPlacementServices* services);
// Null until the rect layout class installs its service.
RectPlacementServices* getRectPlacementServices();

}  // namespace engine
