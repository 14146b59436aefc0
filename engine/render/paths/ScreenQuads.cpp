/*
 * Draws a rectangle as one immediate quad whose corners carry a screen position and a
 * camera-derived position at the given depth. For a single eye it first points the device at that
 * eye with its own matrices, and afterwards puts back the eye index and the two-eye mask. The
 * full-screen variant picks between two one-eye quads and one mono quad.
 */
#include "render/paths/ScreenQuads.h"

#include "gfx/device/GraphicsDevice.h"
#include "math/Vector3.h"
#include "objects/serialize/ValueRecords.h"
#include "render/camera/CameraComponent.h"

namespace engine {
namespace {

// The immediate geometry's quad primitive.
constexpr int32_t kImmediateQuadPrimitive = 2;

}  // namespace

void drawScreenRectQuad(GraphicsDevice& device, CameraComponent& camera, const uint32_t* passChannels,
                        const float rect[4], float depth, int32_t mode) {
    const float x = rect[0];
    const float y = rect[1];
    // Counter-clockwise as the camera sees it, the winding of front faces: the
    // light passes cull back faces, in a target drawn upside down too (the
    // device turns the front face over with the projection).
    const float screen[4][2] = {{x, y}, {x + rect[2], y}, {x + rect[2], y + rect[3]}, {x, y + rect[3]}};
    Vector3 cameraSpace[4];
    const bool oneEye = mode == kScreenQuadLeftEye || mode == kScreenQuadRightEye;
    int32_t savedEye = 0;
    if (oneEye) {
        savedEye = device.currentStereoEye();
        device.setCurrentStereoEye(mode);
        // The mask has one bit per eye: mode 0 gives 1, mode 1 gives 2, and the two together make
        // the 3 set again at the end.
        device.setStereoActiveEyes(1u << mode);
        Matrix4x4 projection;
        // Maps 0 to 1 onto the whole target, so the normalised corners serve directly as vertex
        // positions; their z of 0 lies inside the -1 to 100 depth range. The mono branch sets no
        // matrices and draws with those the device already has.
        projection.setOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
        const Matrix4x4 identity = Matrix4x4::identity();
        device.setStereoEyeMatrix(mode, kStereoProjection, &projection);
        device.setStereoEyeMatrix(mode, kStereoView, &identity);
        device.setWorldMatrix(&identity);
        FloatRect viewport;
        viewport.x = rect[0];
        viewport.y = rect[1];
        viewport.width = rect[2];
        viewport.height = rect[3];
        // The loop below pairs these corners with the screen array by index, so both must run in
        // the same order.
        camera.computeFrustumCorners(viewport, depth, mode, cameraSpace);
    } else {
        for (int32_t i = 0; i < 4; ++i) cameraSpace[i] = camera.clipToWorldPoint(Vector3(screen[i][0], screen[i][1], depth));
    }

    device.immediateBegin(kImmediateQuadPrimitive, passChannels);
    for (int32_t i = 0; i < 4; ++i) {
        device.immediateMultiTexCoord(0, screen[i][0], screen[i][1], 0.0f);
        device.immediateMultiTexCoord(1, cameraSpace[i].x, cameraSpace[i].y, cameraSpace[i].z);
        device.immediateVertex(screen[i][0], screen[i][1], 0.0f);
    }
    device.immediateEnd();

    if (oneEye) {
        device.setCurrentStereoEye(savedEye);
        device.setStereoActiveEyes(kBothEyesMask);
    }
}

void drawFullScreenQuad(GraphicsDevice& device, CameraComponent& camera, const uint32_t* passChannels,
                        const float rect[4], float depth) {
    // Other stereo modes fall through to the single mono quad.
    if (device.stereoActive() && device.stereoMode() == 1) {
        drawScreenRectQuad(device, camera, passChannels, rect, depth, kScreenQuadLeftEye);
        drawScreenRectQuad(device, camera, passChannels, rect, depth, kScreenQuadRightEye);
        return;
    }
    drawScreenRectQuad(device, camera, passChannels, rect, depth, kScreenQuadMono);
}

}  // namespace engine
