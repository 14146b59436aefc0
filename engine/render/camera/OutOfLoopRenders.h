#pragma once
// What the renders outside the frame loop (CameraComponent::renderImmediately,
// renderToCubemap, renderStereo) wrap around a camera's cull and render: the
// device state they save and put back, and the device frame they open only
// when none is open. The backup also answers the texture library's render
// state saver (gfx/textures/targets/RenderStateBackup.h), installed by the render loop's
// module start.
//
// Main thread only. The records live on the caller's stack.

#include <cstdint>

#include "gfx/device/properties/PropertyTable.h"
#include "math/Matrix4x4.h"
#include "objects/model/InstanceId.h"

namespace engine {

class TextureBase;
struct ShaderPassContext;

// The entry a backup holds for a texture property it has not captured.
constexpr TextureEntry kEmptySavedTextureEntry{0, 1, -1, -1, -1, -1, -1, -1};

// The device state around an out-of-loop render. Construction zeroes it;
// capture fills it from the device, the camera manager and the shader state;
// restore puts it back (camera first, then target, output, viewport and
// scissor, matrices, and the camera depth textures).
struct RenderStateBackup {
    RenderStateBackup();
    void capture(ShaderPassContext* context);
    void restore(ShaderPassContext* context);

    int32_t viewport[4];
    int32_t scissor[4];
    uint8_t scissorEnabled;
    InstanceId currentCamera;
    // 0: the back buffer.
    InstanceId activeTarget;
    uint8_t linearColorOutput;
    Matrix4x4 world;
    Matrix4x4 view;
    Matrix4x4 projection;
    // The camera depth texture and the camera depth+normals texture.
    TextureEntry depthTexture;
    TextureEntry depthNormalsTexture;
};

// Opening begins a device frame when none is open; ready is then the
// device's answer. Closing ends only a frame it began. Closes on destruction.
struct DeviceFrameScope {
    DeviceFrameScope();
    ~DeviceFrameScope() { close(); }
    DeviceFrameScope(const DeviceFrameScope&) = delete;
    DeviceFrameScope& operator=(const DeviceFrameScope&) = delete;
    void close();

    uint8_t ready = 1;
    uint8_t begun = 0;
};

// The format of the texture's pixel data when it has some, else its declared
// format; -1 declared reads as 5. -1 for a texture that is not a flat texture
// or a class built on one.
int32_t effectiveTextureFormat(const TextureBase* texture);

// The render state saver of the texture library, backed by RenderStateBackup.
void installRenderStateBackupSaver();
void removeRenderStateBackupSaver();

}  // namespace engine
