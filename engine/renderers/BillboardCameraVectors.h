#pragma once
// The camera vectors the billboard shaders turn cards with: the camera's
// right axis flattened onto the ground plane, the card normal that faces the
// camera (flat forward) and the view angle about the vertical axis that picks
// the atlas image.
//
// The camera code publishes them into the device's built-in values before it
// renders; a pass drawn from another viewpoint (a shadow map) opens a
// BillboardCameraScope, applies its own camera and gets the previous values
// back when the scope closes.
//
// Threads: the device's thread.

#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

struct BuiltinValueBlock;
struct KeywordSet;

// The up vector cards stand along.
constexpr Vector3 kBillboardUp{0.0f, 1.0f, 0.0f};
// A squared length of right below this means the camera looks along the up vector.
constexpr float kBillboardParallelTolerance = 1e-6f;

struct BillboardCameraVectors {
    Vector3 right;
    Vector3 flatForward;
    // 0 <= viewAngle < 2 pi.
    float viewAngle = 0.0f;
};

// From the world-to-camera matrix: F is its third row; right = normalise(F x
// up), or the camera's first axis when F is (anti)parallel to up; flat
// forward = normalise(up x right); the angle = atan2(-right.x, right.z) in [0, 2 pi).
BillboardCameraVectors computeBillboardCameraVectors(const Matrix4x4& worldToCamera);

// The billboard keyword's bit in `keywords` follows `enabled`; the built-ins
// get flat forward (w 0), right (w 0) and (camera position, view angle).
void publishBillboardCameraVectors(KeywordSet& keywords, BuiltinValueBlock& builtins, bool enabled,
                                   const Matrix4x4& worldToCamera, const Vector3& cameraPosition);

// Keeps the keyword bit and the three vectors as they were at construction;
// once apply has run, the destructor puts them back.
class BillboardCameraScope {
public:
    BillboardCameraScope(KeywordSet& keywords, BuiltinValueBlock& builtins);
    ~BillboardCameraScope();
    BillboardCameraScope(const BillboardCameraScope&) = delete;
    BillboardCameraScope& operator=(const BillboardCameraScope&) = delete;

    void apply(bool enabled, const Matrix4x4& worldToCamera, const Vector3& cameraPosition);

private:
    KeywordSet& keywords_;
    BuiltinValueBlock& builtins_;
    bool keywordWasEnabled_;
    bool changed_ = false;
    float saved_[3][4];
};

// The bit of the billboard keyword (the batcher's, else looked up by name).
int32_t billboardKeywordIndex();

}  // namespace engine
