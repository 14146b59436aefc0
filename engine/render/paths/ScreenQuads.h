#pragma once
// The screen-rectangle quad of the screen-space passes (the motion pass's
// camera motion, the deferred paths' full-screen draws): one immediate quad
// whose corners carry their screen position and the camera-space position at
// a given depth, so that a shader can rebuild the view ray of every pixel.
//
// Threads: the thread that renders the camera, with its device.

#include <cstdint>

namespace engine {

class CameraComponent;
class GraphicsDevice;

// Modes of drawScreenRectQuad: 0 and 1 draw one eye of a two-eye pass; 2 is mono.
constexpr int32_t kScreenQuadLeftEye = 0;
constexpr int32_t kScreenQuadRightEye = 1;
constexpr int32_t kScreenQuadMono = 2;
// The eye mask of both eyes, set again after a one-eye quad.
constexpr uint32_t kBothEyesMask = 3u;

// rect: normalised {x, y, width, height}. Corners (x, y), (x + w, y),
// (x + w, y + h), (x, y + h); texture unit 0 the screen position, unit 1 the
// camera-space position at `depth`, vertex position (x, y, 0).
// passChannels: what the applied pass returned (its vertex-channel record).
void drawScreenRectQuad(GraphicsDevice& device, CameraComponent& camera, const uint32_t* passChannels,
                        const float rect[4], float depth, int32_t mode);
// Both eyes in turn when the device draws them in one pass, else once mono.
void drawFullScreenQuad(GraphicsDevice& device, CameraComponent& camera, const uint32_t* passChannels,
                        const float rect[4], float depth);

}  // namespace engine
