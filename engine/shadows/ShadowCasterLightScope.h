#pragma once
// The shadow-caster light values a caster pass reads: the light position
// (w 1) and the world-to-light matrix in the device's built-in values, and the
// caster keyword of the pass context. Opening saves them and sets them from
// the given position and matrix; set() replaces them while open (one cascade
// after another); closing writes the saved values back.
//
// Threads: the thread drawing with the device and the context; each render
// context opens its own scope.

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "math/Matrix4x4.h"

namespace engine {

// The caster keyword: set while a scope is open.
constexpr int32_t kKeywordShadowCasterLight = 24;

class ShadowCasterLightScope {
public:
    ShadowCasterLightScope(GraphicsDevice& device, ShaderPassContext& context, const Vector3& position,
                           const Matrix4x4& matrix);
    ~ShadowCasterLightScope() { close(); }
    ShadowCasterLightScope(const ShadowCasterLightScope&) = delete;
    ShadowCasterLightScope& operator=(const ShadowCasterLightScope&) = delete;

    void set(const Vector3& position, const Matrix4x4& matrix);
    // Restores the saved values; later calls do nothing.
    void close();

private:
    GraphicsDevice& device_;
    ShaderPassContext& context_;
    float savedPosition_[4] = {};
    float savedMatrix_[16] = {};
    bool savedKeyword_ = false;
    bool open_ = true;
};

}  // namespace engine
