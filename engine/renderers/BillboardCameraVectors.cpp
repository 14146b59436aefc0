/*
 * Derives the card-facing vectors from a camera matrix, writes them to the built-in values and
 * switches the billboard keyword. The scope class captures the keyword bit and the three vectors
 * at construction, publishes another camera through the same path on apply, and restores them when
 * destroyed. The keyword set and value block it refers to must outlive it.
 */
#include "renderers/BillboardCameraVectors.h"

#include <cmath>
#include <cstring>

#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "math/MathUtils.h"
#include "renderers/BillboardCardRenderer.h"

namespace engine {

namespace {

// These must be the same vectors that publishing overwrites, and saved_ has one row for each; the
// constructor and destructor both walk this table.
constexpr int32_t kSavedVectors[3] = {kBuiltinVectorBillboardNormal, kBuiltinVectorBillboardTangent,
                                      kBuiltinVectorBillboardCameraParams};

void writeVector(BuiltinValueBlock& builtins, int32_t index, const Vector3& v, float w) {
    float* out = builtins.vectors[index];
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = w;
}

}  // namespace

BillboardCameraVectors computeBillboardCameraVectors(const Matrix4x4& worldToCamera) {
    const Vector3 forward{worldToCamera.get(2, 0), worldToCamera.get(2, 1), worldToCamera.get(2, 2)};
    BillboardCameraVectors out;
    Vector3 right = cross(forward, kBillboardUp);
    // For a unit third row the squared length is x * x + z * z, so the fallback starts when its
    // horizontal part is about 0.001 or less. It also keeps the plain normalize away from a
    // near-zero vector.
    if (sqrMagnitude(right) <= kBillboardParallelTolerance) {
        right = Vector3{worldToCamera.get(0, 0), worldToCamera.get(0, 1), worldToCamera.get(0, 2)};
    } else {
        right = normalize(right);
    }
    out.right = right;
    out.flatForward = normalizeSafe(cross(kBillboardUp, right));
    // A third row of (0, 0, -1) gives right (1, 0, 0) and an angle of -pi/2, which the next line
    // turns into 3 pi/2.
    float angle = std::atan2(-right.x, right.z);
    if (angle < 0.0f) angle += kTwoPi;
    // -0 and a rounding of a tiny negative angle up to 2 pi stay inside [0, 2 pi).
    if (!(angle < kTwoPi)) angle = 0.0f;
    out.viewAngle = angle;
    return out;
}

int32_t billboardKeywordIndex() {
    const BillboardCardBatcher* batcher = getBillboardCardBatcher();
    return batcher != nullptr ? batcher->keywordIndex : keywordIndexForName(kBillboardKeywordName);
}

void publishBillboardCameraVectors(KeywordSet& keywords, BuiltinValueBlock& builtins, bool enabled,
                                   const Matrix4x4& worldToCamera, const Vector3& cameraPosition) {
    const int32_t bit = billboardKeywordIndex();
    if (enabled) {
        keywords.enable(bit);
    } else {
        keywords.disable(bit);
    }
    // The vectors are written even when the keyword is switched off.
    const BillboardCameraVectors vectors = computeBillboardCameraVectors(worldToCamera);
    writeVector(builtins, kBuiltinVectorBillboardNormal, vectors.flatForward, 0.0f);
    writeVector(builtins, kBuiltinVectorBillboardTangent, vectors.right, 0.0f);
    writeVector(builtins, kBuiltinVectorBillboardCameraParams, cameraPosition, vectors.viewAngle);
}

BillboardCameraScope::BillboardCameraScope(KeywordSet& keywords, BuiltinValueBlock& builtins)
    : keywords_(keywords), builtins_(builtins), keywordWasEnabled_(keywords.isEnabled(billboardKeywordIndex())) {
    for (int i = 0; i < 3; ++i) std::memcpy(saved_[i], builtins.vectors[kSavedVectors[i]], sizeof(saved_[i]));
}

BillboardCameraScope::~BillboardCameraScope() {
    // Without an apply nothing is written back, so changes made by others during the scope's life
    // stay.
    if (!changed_) return;
    const int32_t bit = billboardKeywordIndex();
    if (keywordWasEnabled_) {
        keywords_.enable(bit);
    } else {
        keywords_.disable(bit);
    }
    for (int i = 0; i < 3; ++i) std::memcpy(builtins_.vectors[kSavedVectors[i]], saved_[i], sizeof(saved_[i]));
}

void BillboardCameraScope::apply(bool enabled, const Matrix4x4& worldToCamera, const Vector3& cameraPosition) {
    publishBillboardCameraVectors(keywords_, builtins_, enabled, worldToCamera, cameraPosition);
    // The saved values date from construction, so several applies in one scope still end with the
    // state from before the first.
    changed_ = true;
}

}  // namespace engine
