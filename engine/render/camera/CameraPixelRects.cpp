// The size of what a camera renders into, its pixel rectangles on it, and the
// conversions between world points, screen points (pixels of the target, z =
// distance in front of the camera) and viewport points (0..1 over the pixel
// rectangle). Conversions never fail: a point that cannot be projected or
// unprojected gives the zero point, and a pixel rectangle without width or
// height gives viewport coordinate 0 on that axis.

#include <cmath>

#include "app/display/DisplayManager.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/PixelRect.h"
#include "gfx/device/ViewProjection.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraConstants.h"

namespace engine {

namespace {

void viewportOf(const CameraPixelRect& r, int32_t out[4]) {
    out[0] = r.x;
    out[1] = r.y;
    out[2] = r.width;
    out[3] = r.height;
}

// A singular matrix gives all zeros. unprojectClipPoint then finds w = 0 and returns the zero
// point instead of dividing by it.
Matrix4x4 inverseOf(const Matrix4x4& m) {
    Matrix4x4 inverse;
    if (!Matrix4x4::invert(m, inverse)) inverse.setZero();
    return inverse;
}

// The inverse projection applied to a clip point, divided by w; the zero point
// when |w| is below the corner epsilon.
Vector3 unprojectClipPoint(const Matrix4x4& inverse, float x, float y, float z) {
    // The matrix is stored by columns, so elements 3, 7, 11 and 15 form the row that yields w.
    const float* m = inverse.m;
    const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (std::fabs(w) < kCameraCornerEpsilon) return Vector3::zero();
    return Vector3((m[0] * x + m[4] * y + m[8] * z + m[12]) / w, (m[1] * x + m[5] * y + m[9] * z + m[13]) / w,
                   (m[2] * x + m[6] * y + m[10] * z + m[14]) / w);
}

}  // namespace

// The inverse is recomputed only when changeCount_ differs from the stamp of the last computation,
// so whatever alters the view must also move that counter. The returned reference points at the
// cache, whose contents a later call may replace.
const Matrix4x4& CameraComponent::cameraToWorldCached() {
    const Matrix4x4& view = getWorldToCameraMatrix();
    if (cameraToWorldStamp_ != changeCount_) {
        // Falls back to identity, unlike the two other cached inverses, which become zero when the
        // matrix cannot be inverted.
        if (!Matrix4x4::invert(view, cameraToWorldCache_)) cameraToWorldCache_.setIdentity();
        cameraToWorldStamp_ = changeCount_;
    }
    return cameraToWorldCache_;
}

const Matrix4x4& CameraComponent::clipToWorldCached() {
    // Fetched before the stamp is compared, so that a counter moved by the getter is already seen
    // by the test.
    const Matrix4x4& worldToClip = getWorldToClipMatrix();
    if (clipToWorldStamp_ != changeCount_) {
        clipToWorldCache_ = inverseOf(worldToClip);
        clipToWorldStamp_ = changeCount_;
    }
    return clipToWorldCache_;
}

// Keeps its own stamp, so the three inverses are refreshed independently, each on first use after
// a change.
const Matrix4x4& CameraComponent::getInverseProjectionMatrix() {
    const Matrix4x4& projection = getProjectionMatrix();
    if (inverseProjectionStamp_ != changeCount_) {
        inverseProjectionCache_ = inverseOf(projection);
        inverseProjectionStamp_ = changeCount_;
    }
    return inverseProjectionCache_;
}

// Cached by target size and viewport rectangle instead of changeCount_. The target size is read
// afresh on each call, so a resized display or texture is noticed even if nothing on the camera
// changed.
void CameraComponent::roundedViewport(int32_t out[4]) {
    const FloatRect target = getTargetSize();
    if (!(target == roundedForTarget_) || !(viewportRect == roundedForViewport_)) {
        viewportOf(computeRoundedPixelRect(), rounded_);
        roundedForTarget_ = target;
        roundedForViewport_ = viewportRect;
    }
    for (int32_t i = 0; i < 4; ++i) out[i] = rounded_[i];
}

// The first match decides: target texture, then a colour buffer that is not built in, then the eye
// texture of an active stereo display, then the main display. With no display manager the size is
// zero, and the pixel rectangles shrink to nothing with it.
FloatRect CameraComponent::getTargetSize() const {
    if (const RenderTargetTexture* texture = getTargetTexture()) {
        return FloatRect{0.0f, 0.0f, static_cast<float>(texture->getWidth()), static_cast<float>(texture->getHeight())};
    }
    const SurfaceHandle first = targetColorBuffers[0];
    if (first != nullptr && first->builtIn == 0) {
        return FloatRect{0.0f, 0.0f, static_cast<float>(first->width), static_cast<float>(first->height)};
    }
    // A secondary display's size comes from the display information service,
    // which this platform does not offer: every camera sizes to the main display.
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    if (stereo != nullptr && stereo->isActive() && isStereoActive()) {
        return FloatRect{0.0f, 0.0f, static_cast<float>(stereo->eyeTextureWidth()),
                         static_cast<float>(stereo->eyeTextureHeight())};
    }
    const DisplayManager* display = getDisplayManager();
    if (display == nullptr) return FloatRect{0.0f, 0.0f, 0.0f, 0.0f};
    return FloatRect{0.0f, 0.0f, static_cast<float>(display->getWidth()), static_cast<float>(display->getHeight())};
}

FloatRect CameraComponent::computePixelRect(bool clamp) const {
    const FloatRect target = getTargetSize();
    const FloatRect& v = viewportRect;
    float left = v.x * target.width + target.x;
    float bottom = v.y * target.height + target.y;
    float right = left + v.width * target.width;
    float top = bottom + v.height * target.height;
    if (!clamp) return FloatRect{left, bottom, right - left, top - bottom};
    // The edges are clamped, not the size, so the part beyond the target is cut off. On a target
    // 800 wide, x = -0.25 and width 0.5 give edges -200 and 200, which become 0 and 200.
    if (left < target.x) left = target.x;
    if (bottom < target.y) bottom = target.y;
    if (right > target.x + target.width) right = target.x + target.width;
    if (top > target.y + target.height) top = target.y + target.height;
    const float width = right - left;
    const float height = top - bottom;
    // A rectangle wholly outside ends up with crossed edges: x = 1.5 on a width of 800 leaves left
    // at 1200 and right at 800. The negative size is raised to zero.
    return FloatRect{left, bottom, width > 0.0f ? width : 0.0f, height > 0.0f ? height : 0.0f};
}

CameraPixelRect CameraComponent::computeRoundedPixelRect() const {
    const FloatRect rect = computePixelRect();
    const float values[4] = {rect.x, rect.y, rect.width, rect.height};
    int32_t rounded[4];
    roundRectToPixels(values, rounded);
    return CameraPixelRect{rounded[0], rounded[1], rounded[2], rounded[3]};
}

FloatRect CameraComponent::getTargetPixelRect() const {
    // When the current target is neither the camera's first buffer texture nor its target texture,
    // the viewport rectangle is not applied and the whole of that target is used.
    if (currentTarget != nullptr && currentTarget != targetBufferTextures[0] && currentTarget != getTargetTexture()) {
        return FloatRect{0.0f, 0.0f, static_cast<float>(currentTarget->getWidth()),
                         static_cast<float>(currentTarget->getHeight())};
    }
    return computePixelRect();
}

FloatRect getPixelRectOrScreen(const CameraComponent* camera) {
    if (camera != nullptr) return camera->computePixelRect();
    const DisplayManager* display = getDisplayManager();
    if (display == nullptr) return FloatRect{0.0f, 0.0f, 0.0f, 0.0f};
    return FloatRect{0.0f, 0.0f, static_cast<float>(display->getWidth()), static_cast<float>(display->getHeight())};
}

Vector3 CameraComponent::worldToScreenPoint(const Vector3& p, bool* inFront) {
    int32_t viewport[4];
    roundedViewport(viewport);
    Vector3 out;
    const Matrix4x4& worldToClip = getWorldToClipMatrix();
    const bool projected = projectWorldToScreen(p, cameraToWorldCached(), worldToClip, viewport, out);
    // The flag is optional and passes on whether the projection succeeded; the point is returned
    // either way.
    if (inFront != nullptr) *inFront = projected;
    return out;
}

Vector3 CameraComponent::screenToWorldPoint(const Vector3& p) {
    int32_t viewport[4];
    roundedViewport(viewport);
    Vector3 out;
    const Matrix4x4& clipToWorld = clipToWorldCached();
    unprojectScreenToWorld(p, cameraToWorldCached(), clipToWorld, viewport, out);
    return out;
}

// The viewport and matrices are fetched once for the whole batch, so they stay the same for all
// its points. A count of zero writes nothing.
void CameraComponent::worldToScreenPoints(const Vector3* points, int32_t count, Vector3* out) {
    int32_t viewport[4];
    roundedViewport(viewport);
    // Local copies: the output cannot alias them, so the loop keeps them in registers.
    const Matrix4x4 worldToClip = getWorldToClipMatrix();
    const Matrix4x4 cameraToWorld = cameraToWorldCached();
    for (int32_t i = 0; i < count; ++i) projectWorldToScreen(points[i], cameraToWorld, worldToClip, viewport, out[i]);
}

void CameraComponent::screenToWorldPoints(const Vector3* points, int32_t count, Vector3* out) {
    int32_t viewport[4];
    roundedViewport(viewport);
    const Matrix4x4 clipToWorld = clipToWorldCached();
    const Matrix4x4 cameraToWorld = cameraToWorldCached();
    for (int32_t i = 0; i < count; ++i) {
        unprojectScreenToWorld(points[i], cameraToWorld, clipToWorld, viewport, out[i]);
    }
}

Vector3 CameraComponent::screenToViewportPoint(const Vector3& p) const {
    const FloatRect r = computePixelRect();
    // With a rectangle starting at 100 and 400 wide, screen x = 300 becomes 0.5. Depth passes
    // through unchanged, and the zero test avoids a division for an empty rectangle.
    return Vector3(r.width != 0.0f ? (p.x - r.x) / r.width : 0.0f, r.height != 0.0f ? (p.y - r.y) / r.height : 0.0f,
                   p.z);
}

Vector3 CameraComponent::viewportToScreenPoint(const Vector3& p) const {
    const FloatRect r = computePixelRect();
    // Reverses screenToViewportPoint: 0.5 on a rectangle starting at 100 and 400 wide gives 300.
    // If the width is zero, every x lands on the left edge.
    return Vector3(r.x + p.x * r.width, r.y + p.y * r.height, p.z);
}

Vector3 CameraComponent::worldToViewportPoint(const Vector3& p) { return screenToViewportPoint(worldToScreenPoint(p)); }

Vector3 CameraComponent::viewportToWorldPoint(const Vector3& p) { return screenToWorldPoint(viewportToScreenPoint(p)); }

// The ray starts on the near plane under the screen point. Only x and y of the point are used; its
// z is ignored.
CameraRay CameraComponent::screenPointToRay(const Vector3& p) {
    int32_t viewport[4];
    roundedViewport(viewport);
    const Matrix4x4 clipToWorld = clipToWorldCached();
    const Matrix4x4 cameraToWorld = cameraToWorldCached();
    Vector3 nearPoint;
    if (unprojectScreenToWorld(Vector3(p.x, p.y, nearClip), cameraToWorld, clipToWorld, viewport, nearPoint)) {
        if (orthographic) {
            // The camera looks along its negative z axis, so forward is the negated third column.
            // Orthographic rays are all parallel, and no second point is needed.
            const Vector3 forward(-cameraToWorld.m[8], -cameraToWorld.m[9], -cameraToWorld.m[10]);
            return CameraRay{nearPoint, normalizeSafe(forward, Vector3(0.0f, 0.0f, 1.0f))};
        }
        Vector3 farPoint;
        // For perspective the direction comes from a second point at the same pixel,
        // kCameraRayOffset deeper than the first.
        if (unprojectScreenToWorld(Vector3(p.x, p.y, nearClip + kCameraRayOffset), cameraToWorld, clipToWorld,
                                   viewport, farPoint)) {
            return CameraRay{nearPoint, normalizeSafe(farPoint - nearPoint, Vector3(0.0f, 0.0f, 1.0f))};
        }
    }
    // Reached when either unprojection fails: the caller still gets a usable unit direction, world
    // +z from the camera's position.
    return CameraRay{getPosition(), Vector3(0.0f, 0.0f, 1.0f)};
}

CameraRay CameraComponent::viewportPointToRay(const Vector3& p) { return screenPointToRay(viewportToScreenPoint(p)); }

// The corners are in camera space, because only the projection is undone and not the view. They
// run bottom left, top left, top right, bottom right.
void CameraComponent::computeFrustumCorners(const FloatRect& viewport, float distance, int32_t eye, Vector3 out[4]) {
    const Matrix4x4& projection = eye == kCameraNoEye ? getProjectionMatrix() : getStereoProjectionMatrix(eye);
    const Matrix4x4 inverse = inverseOf(projection);
    // Maps 0..1 to the clip range -1..1: x = 0.25 with width 0.5 gives -0.5 and 0.5.
    const float x0 = 2.0f * viewport.x - 1.0f;
    const float y0 = 2.0f * viewport.y - 1.0f;
    const float x1 = x0 + 2.0f * viewport.width;
    const float y1 = y0 + 2.0f * viewport.height;
    const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    for (int32_t i = 0; i < 4; ++i) {
        Vector3 corner = unprojectClipPoint(inverse, corners[i][0], corners[i][1], kCameraCornerClipDepth);
        corner.z = -corner.z;
        // The flipped z is positive in front of the camera, and scaling the whole vector slides
        // the corner along its line from the origin until z equals distance. A corner with z = 0
        // is left as it is, since it cannot be scaled.
        if (corner.z != 0.0f) corner = corner * (distance / corner.z);
        out[i] = corner;
    }
}

// Measured as the distance between the two lower corners of the pixel rectangle, both unprojected
// at depth farClip.
float CameraComponent::getFarPlaneWidth() {
    const FloatRect r = computePixelRect();
    const Vector3 left = screenToWorldPoint(Vector3(r.x, r.y, farClip));
    const Vector3 right = screenToWorldPoint(Vector3(r.x + r.width, r.y, farClip));
    return magnitude(right - left);
}

Vector3 CameraComponent::clipToWorldPoint(const Vector3& p) {
    const Matrix4x4 inverse = inverseOf(getProjectionMatrix());
    const float z = 2.0f * (p.z - nearClip) / farClip - 1.0f;
    Vector3 point = unprojectClipPoint(inverse, 2.0f * p.x - 1.0f, 2.0f * p.y - 1.0f, z);
    // The unprojected depth is dropped in favour of the caller's z, even when x and y came back as
    // zero.
    point.z = p.z;
    return point;
}

}  // namespace engine
