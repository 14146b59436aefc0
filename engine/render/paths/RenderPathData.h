#pragma once
// A camera's render-path holder: what the render paths keep per camera between
// renders. For now the two lists of script-side image effects (the opaque
// stage's and the final stage's) by instance id; the built-in targets and the
// effect chain come with the render entry.
//
// Main thread only. Owned by its camera.

#include "core/containers/DynamicArray.h"
#include "objects/model/InstanceId.h"

namespace engine {

constexpr int32_t kRenderPathEffectListCount = 2;

struct RenderPathData {
    DynamicArray<InstanceId> effectLists[kRenderPathEffectListCount] = {DynamicArray<InstanceId>(kMemSmallArray),
                                                                         DynamicArray<InstanceId>(kMemSmallArray)};
};

}  // namespace engine
