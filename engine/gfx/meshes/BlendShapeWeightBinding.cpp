/*
 * Connects animated attributes to blend-shape weights. A name is first reduced to a hash in the
 * binding record, the hash is then looked up in the target's mesh to get a channel index, and
 * reads and writes go straight to that index. Other methods translate between named and indexed
 * attribute text. A single instance, held in a file-level pointer, is created and registered on
 * request and destroyed explicitly.
 */
#include "gfx/meshes/BlendShapeWeightBinding.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/hash/Hash.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "gfx/meshes/MeshAsset.h"
#include "objects/model/ClassIds.h"
#include "objects/model/PrimitiveTypes.h"

namespace engine {

namespace {

BlendShapeWeightBinding* gBinding = nullptr;

bool startsWith(const char* text, const char* prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// For "blendShape.smile" the hash is that of "smile". The indexed form "blendShapeWeights[0]" is
// refused here, since it has a W where the prefix has its dot.
bool BlendShapeWeightBinding::bind(const char* path, bool flag, PropertyBinding* binding) {
    if (flag || !startsWith(path, kBlendShapeWeightPrefix)) return false;
    binding->nameId = int32_t(computeNameHash(path + std::strlen(kBlendShapeWeightPrefix)));
    return true;
}

// outIndex is written only on success; on -1 it keeps its earlier value.
int32_t BlendShapeWeightBinding::resolveBinding(void* renderer, PropertyBinding* binding, int32_t& outIndex) {
    BlendShapeWeightTarget* target = cast_ != nullptr ? cast_(renderer) : nullptr;
    MeshAsset* mesh = target != nullptr ? target->blendShapeMesh() : nullptr;
    if (mesh == nullptr) return -1;
    const int32_t channel = mesh->blendShapes().findChannelByHash(uint32_t(binding->nameId));
    if (channel < 0) return -1;
    outIndex = channel;
    return kPrimitiveFloat;
}

// Needs the hash that bind stored, and stores the index that getFloat and setFloat use without
// looking at the hash again.
int32_t BlendShapeWeightBinding::valueType(PropertyBinding* binding) {
    return resolveBinding(binding->target, binding, binding->index);
}

// An object that is not a suitable target reads as 0, and setFloat ignores it.
float BlendShapeWeightBinding::getFloat(const PropertyBinding* binding) {
    BlendShapeWeightTarget* target = cast_ != nullptr ? cast_(binding->target) : nullptr;
    return target != nullptr ? target->getBlendShapeWeight(binding->index) : 0.0f;
}

void BlendShapeWeightBinding::setFloat(const PropertyBinding* binding, float value) {
    BlendShapeWeightTarget* target = cast_ != nullptr ? cast_(binding->target) : nullptr;
    if (target != nullptr) target->setBlendShapeWeight(binding->index, value);
}

EngineString BlendShapeWeightBinding::getChannelAttributeName(void* renderer, int32_t index) const {
    BlendShapeWeightTarget* target = cast_ != nullptr ? cast_(renderer) : nullptr;
    MeshAsset* mesh = target != nullptr ? target->blendShapeMesh() : nullptr;
    if (mesh == nullptr || index < 0 || size_t(index) >= mesh->blendShapes().channels.size()) return EngineString();
    const StdString text = formatString("%s%s", kBlendShapeWeightPrefix, mesh->blendShapes().getChannelName(index));
    return EngineString(text.c_str(), text.size());
}

// With channel 3 called "smile", "blendShapeWeights[3]" becomes "blendShape.smile".
EngineString BlendShapeWeightBinding::convertIndexedAttributeName(void* renderer, const char* name) const {
    if (!startsWith(name, kBlendShapeIndexedPrefix)) return EngineString();
    const char* digits = name + std::strlen(kBlendShapeIndexedPrefix);
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    const long index = std::strtol(digits, &end, 10);
    // Where long has 64 bits, a value can parse well and still not fit the int32_t cast below.
    if (end == digits || errno != 0 || index < 0 || index > INT32_MAX) return EngineString();
    return getChannelAttributeName(renderer, int32_t(index));
}

EngineString BlendShapeWeightBinding::makeIndexedAttributeName(const PropertyBinding* binding) {
    const StdString text = formatString("%s%d]", kBlendShapeIndexedPrefix, binding->index);
    return EngineString(text.c_str(), text.size());
}

void createBlendShapeWeightBinding(BlendShapeTargetCast cast) {
    MeshModuleInterface* module = getMeshModuleInterface();
    if (module == nullptr || gBinding != nullptr) return;
    void* block = memAllocateSimple(sizeof(BlendShapeWeightBinding), kMemPropertyBinding, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return;
    // Built in place in a labelled block, so destruction calls the destructor by hand and frees
    // with the same label.
    gBinding = new (block) BlendShapeWeightBinding(cast);
    module->registerPropertyBinder(kClassIdDeformableMeshRenderer, kBlendShapeWeightBindingKind, gBinding);
}

void destroyBlendShapeWeightBinding() {
    if (gBinding == nullptr) return;
    gBinding->~BlendShapeWeightBinding();
    memFree(gBinding, kMemPropertyBinding);
    // Cleared so that a later create call can make a new instance and a second destroy does
    // nothing.
    gBinding = nullptr;
}

BlendShapeWeightBinding* getBlendShapeWeightBinding() { return gBinding; }

}  // namespace engine
