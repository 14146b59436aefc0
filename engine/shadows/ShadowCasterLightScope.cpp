/*
 * Puts a light position and matrix into the device's built-in values for as long as a scope is
 * open, and brings back the earlier values and keyword state when it closes.
 */
#include "shadows/ShadowCasterLightScope.h"

#include <cstring>

#include "gfx/device/BuiltinShaderProperties.h"

namespace engine {

ShadowCasterLightScope::ShadowCasterLightScope(GraphicsDevice& device, ShaderPassContext& context,
                                               const Vector3& position, const Matrix4x4& matrix)
    : device_(device), context_(context) {
    BuiltinValueBlock& values = device.builtinValues();
    // Both values must be copied out before set() below overwrites them.
    std::memcpy(savedPosition_, values.vectors[kBuiltinVectorLightPosition0], sizeof(savedPosition_));
    std::memcpy(savedMatrix_, values.matrices[kBuiltinMatrixWorldToLight], sizeof(savedMatrix_));
    savedKeyword_ = context.keywords.isEnabled(kKeywordShadowCasterLight);
    set(position, matrix);
}

void ShadowCasterLightScope::set(const Vector3& position, const Matrix4x4& matrix) {
    // After close() a late call must not write over the values just restored.
    if (!open_) return;
    BuiltinValueBlock& values = device_.builtinValues();
    float* vector = values.vectors[kBuiltinVectorLightPosition0];
    vector[0] = position.x;
    vector[1] = position.y;
    vector[2] = position.z;
    vector[3] = 1.0f;
    std::memcpy(values.matrices[kBuiltinMatrixWorldToLight], matrix.m, sizeof(savedMatrix_));
    context_.keywords.enable(kKeywordShadowCasterLight);
}

void ShadowCasterLightScope::close() {
    if (!open_) return;
    // Cleared first, so that the destructor after an explicit close() does not restore a second
    // time over values written since.
    open_ = false;
    BuiltinValueBlock& values = device_.builtinValues();
    std::memcpy(values.vectors[kBuiltinVectorLightPosition0], savedPosition_, sizeof(savedPosition_));
    std::memcpy(values.matrices[kBuiltinMatrixWorldToLight], savedMatrix_, sizeof(savedMatrix_));
    // The keyword returns to its earlier state rather than simply off, which lets one scope open
    // inside another.
    if (savedKeyword_) {
        context_.keywords.enable(kKeywordShadowCasterLight);
    } else {
        context_.keywords.disable(kKeywordShadowCasterLight);
    }
}

}  // namespace engine
