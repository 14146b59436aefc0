#include "gfx/meshes/VertexDeclarationCache.h"

#include "core/log/Report.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/meshes/VertexLayoutDesc.h"

namespace engine {

namespace {

constexpr int32_t kFloatBytes = 4;
constexpr int32_t kColorBytes = 4;

constexpr VertexLayoutDesc kBuiltinLayouts[kBuiltinVertexLayoutCount] = {
    {kVertexChannelPosition, 3 * kFloatBytes},
    {kVertexChannelPosition | kVertexChannelColor, 3 * kFloatBytes + kColorBytes},
    {kVertexChannelPosition | kVertexChannelTexCoord0, 5 * kFloatBytes},
    {kVertexChannelPosition | kVertexChannelColor | kVertexChannelTexCoord0, 5 * kFloatBytes + kColorBytes},
    {kVertexChannelPosition | kVertexChannelNormal | kVertexChannelTexCoord0, 8 * kFloatBytes},
};

DeviceVertexDeclaration* builtinDeclarations[kBuiltinVertexLayoutCount] = {};
bool builtinsCreated = false;

}  // namespace

void VertexDeclarationCache::createBuiltinLayouts() {
    if (builtinsCreated) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) {
        reportError("The built-in vertex layouts need a graphics device", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    for (int32_t i = 0; i < kBuiltinVertexLayoutCount; ++i) {
        builtinDeclarations[i] = device->createVertexDeclaration(&kBuiltinLayouts[i]);
    }
    builtinsCreated = true;
}

void VertexDeclarationCache::releaseBuiltinLayouts() {
    for (DeviceVertexDeclaration*& declaration : builtinDeclarations) declaration = nullptr;
    builtinsCreated = false;
}

DeviceVertexDeclaration* VertexDeclarationCache::builtinLayout(int32_t index) {
    if (index < 0 || index >= kBuiltinVertexLayoutCount) {
        reportError("There is no built-in vertex layout of that index", 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    return builtinDeclarations[index];
}

}  // namespace engine
