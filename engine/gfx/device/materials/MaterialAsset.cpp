/*
 * Keeps a material's state in two forms: saved values that belong to the object, and a
 * reference-counted block with the property table, keywords, tag overrides and cached passes. The
 * block is built on first need from the shader's defaults with the saved values laid over them.
 * Setters write both forms where a saved entry exists, and take a private copy of the block first
 * if someone else holds it. A change that affects render state or the shadow pass only sets a
 * flag; applying a pass settles it.
 */
#include "gfx/device/materials/MaterialAsset.h"

#include <algorithm>
#include <cstring>

#include "core/hash/Crc32.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/BindableTexture.h"
#include "gfx/device/shaders/RenderStates.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

const char* const kDefaultMaterialShaderName = "Lit/Base";
const char* const kSecondaryDefaultMaterialShaderName = "Internal/Flat-Colour-Sprites";
const char* const kResetTagName = "RenderKind";
const char* const kInstanceNameSuffix = " (Copy)";

namespace {

ClassDescriptor gMaterialDescriptor;
MaterialAsset* gPlaceholderMaterial = nullptr;
MaterialAsset* gDefaultMaterial = nullptr;
MaterialAsset* gSecondaryDefaultMaterial = nullptr;

const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const Vector4 kDefaultVectorValue(0.0f, 0.0f, 0.0f, 0.0f);

// The id is looked up and its class checked on each call, so an object that is gone, or one of
// another class, gives null instead of a bad cast.
ShaderAsset* resolveShader(const ObjectReference& reference) {
    if (reference.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    if (object == nullptr || !object->isDerivedFrom(*ShaderAsset::staticDescriptor())) return nullptr;
    return static_cast<ShaderAsset*>(object);
}

const PropertyTable* globalContextProperties() {
    ShaderPassContext* context = getShaderPassContext();
    return context != nullptr ? &context->properties : nullptr;
}

}  // namespace

// ---- Lifecycle ----

MaterialAsset::MaterialAsset(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {}

MaterialAsset::~MaterialAsset() {
    // The process-wide pointers do not keep their materials alive. Clearing them here prevents
    // dangling pointers and lets the two default materials be created anew at the next request.
    if (gPlaceholderMaterial == this) gPlaceholderMaterial = nullptr;
    if (gDefaultMaterial == this) gDefaultMaterial = nullptr;
    if (gSecondaryDefaultMaterial == this) gSecondaryDefaultMaterial = nullptr;
    releaseSharedData();
}

ClassDescriptor* MaterialAsset::staticDescriptor() { return &gMaterialDescriptor; }
const ClassDescriptor* MaterialAsset::classDescriptor() const { return &gMaterialDescriptor; }

MaterialAsset* createMaterialObject(int32_t mode, MemoryLabel label) {
    auto* material = static_cast<MaterialAsset*>(
        createObjectOfClass(&gMaterialDescriptor, 0, label, kCreateRegisterLocked));
    if (material == nullptr) return nullptr;
    material->resetToDefaults();
    material->finishSetup(mode);
    return material;
}

MaterialAsset* MaterialAsset::createForShader(ShaderAsset* shader, uint32_t objectFlags) {
    MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    if (material == nullptr) return nullptr;
    material->setAuxFlags(objectFlags);
    material->setName(shader != nullptr ? shader->getName() : "");
    material->shaderRef_.instanceId = ReflectedObject::readInstanceId(shader);
    material->ensureSharedData();
    material->unshareData();
    material->shared_->shader = material->shaderOrFallback();
    // The object went through its set-up before it had this shader, so its properties are built a
    // second time now that the reference is set.
    material->rebuildProperties();
    return material;
}

MaterialAsset* MaterialAsset::createCopy(MaterialAsset* source, uint32_t objectFlags) {
    MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    if (material == nullptr) return nullptr;
    material->setAuxFlags(objectFlags);
    material->setName(source->getName());
    // The property table is not taken over but rebuilt from saved values. Matrices, arrays and
    // buffers, which their setters write to the table alone, are therefore not carried to the
    // copy; instantiateFor copies the block instead.
    material->shaderRef_ = source->shaderRef_;
    mergeMissingSavedProperties(material->saved_, source->saved_);
    material->rebuildProperties();
    material->copySettingsFrom(*source);
    return material;
}

MaterialAsset* MaterialAsset::createInstanceCopy() {
    return createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
}

MaterialAsset* MaterialAsset::instantiateFor(MaterialAsset* material, ReflectedObject* owner, bool silent) {
    if (material == nullptr) material = getDefaultMaterial();
    if (material == nullptr) return nullptr;
    const InstanceId ownerId = ReflectedObject::readInstanceId(owner);
    // A material that already belongs to this owner is returned as it is, so repeated calls do not
    // pile up copies.
    if (material->ownerInstanceId_ == ownerId) return material;
    if (!silent) {
        const StdString text = formatString(
            "Instantiating material '%s' for its owner; the copy is private to that object", material->getName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, ownerId);
    }
    material->ensureBuilt();
    MaterialAsset* copy = material->createInstanceCopy();
    // If no copy can be made, the caller gets the original back, which is usable but still shared.
    if (copy == nullptr) return material;
    StdString name(material->getName());
    name += kInstanceNameSuffix;
    copy->setName(name.c_str());
    copy->shaderRef_ = material->shaderRef_;
    copy->ownerInstanceId_ = ownerId;
    if (material->shared_ != nullptr) {
        MaterialSharedData* block = copyMaterialSharedData(*material->shared_);
        if (block != nullptr) {
            // The block the copy got from its own set-up is released before the duplicate takes
            // its place; otherwise its reference would leak. If the duplicate cannot be made, the
            // block from the set-up stays.
            copy->releaseSharedData();
            block->materialInstanceId = copy->getInstanceId();
            copy->shared_ = block;
        }
    }
    copy->copySettingsFrom(*material);
    copy->saved_ = material->saved_;
    return copy;
}

void MaterialAsset::finishSetup(int32_t mode) {
    NamedAsset::finishSetup(mode);
    ensureSharedData();
    if (shared_ == nullptr) return;
    unshareData();
    // The text is the stored form of the keywords. It must be parsed before the rebuild, because
    // re-evaluation hashes the shadow pass with the parsed set. If no shader is ready yet, the
    // block stays unbuilt and ensureBuilt tries again later.
    keywordSetFromString(keywordText_.c_str(), &shared_->keywords);
    shared_->properties.clear(false);
    shared_->clearPassCache();
    shared_->flags &= ~kMaterialBuilt;
    rebuildProperties();
}

void MaterialAsset::ensureSharedData() {
    if (shared_ == nullptr) shared_ = createMaterialSharedData();
}

void MaterialAsset::unshareData() {
    // Copy on write: other holders, such as callers of acquireSharedData, keep the old block as it
    // was. shared_ may point elsewhere afterwards, so a pointer read before the call must be read
    // again. If the copy fails, the shared block stays in use.
    if (shared_ == nullptr || shared_->referenceCount() == 1) return;
    MaterialSharedData* copy = copyMaterialSharedData(*shared_);
    if (copy == nullptr) return;
    shared_->release(kMemRefCountedData);
    shared_ = copy;
}

void MaterialAsset::releaseSharedData() {
    if (shared_ == nullptr) return;
    shared_->release(kMemRefCountedData);
    shared_ = nullptr;
}

void MaterialAsset::invalidateSharedData() {
    // The flag is cleared on the block itself without taking a private copy, so other holders also
    // see it as unbuilt.
    if (shared_ != nullptr) shared_->flags &= ~kMaterialBuilt;
    releaseSharedData();
}

void MaterialAsset::releaseGpuState() {
    if (shared_ == nullptr) return;
    unshareData();
    // The saved values stay, so the next ensureBuilt can fill the table again. Values that were
    // only in the table are lost.
    shared_->properties.clear(false);
    shared_->clearPassCache();
    shared_->flags &= ~kMaterialBuilt;
}

// ---- Building ----

ShaderAsset* MaterialAsset::ownShader() const { return resolveShader(shaderRef_); }

ShaderAsset* MaterialAsset::shaderOrFallback() const {
    ShaderAsset* shader = ownShader();
    return shader != nullptr ? shader : getFallbackShader();
}

void MaterialAsset::ensureBuilt() {
    // A built block can still have a null shader, because onShaderReplaced may store a missing
    // fallback there. The rebuild can also give up when no shader is ready, so callers still have
    // to test shared_ afterwards.
    if (shared_ == nullptr || !shared_->isBuilt() || shared_->shader == nullptr) rebuildProperties();
}

void MaterialAsset::rebuildProperties() {
    ShaderAsset* shader = shaderOrFallback();
    // Returns before touching the block, so whatever was built earlier remains while no shader
    // with runtime data can be found.
    if (shader == nullptr || shader->runtimeData() == nullptr) return;
    ensureSharedData();
    if (shared_ == nullptr) return;
    unshareData();
    const PropertyTable* defaults = shader->runtimeData()->defaultProperties;
    if (defaults != nullptr) {
        // Order decides which value wins: the defaults are copied first and the saved values are
        // applied over them below. With a default of 0.5 and a saved 0.8 the table ends with 0.8.
        shared_->properties.copyFrom(*defaults);
        addMissingShaderDefaults(saved_, *defaults);
    } else {
        shared_->properties.clear(true);
    }
    applySavedPropertiesToTable(saved_, shared_->properties);
    // Must be set before reevaluateShaderState, which returns early on an unbuilt block and would
    // leave both hashes at 0.
    shared_->flags |= kMaterialBuilt;
    shared_->shader = shader;
    shared_->materialInstanceId = getInstanceId();
    reevaluateShaderState();
}

void MaterialAsset::reevaluateShaderState() {
    if (shared_ == nullptr) return;
    unshareData();
    // The flag and both hashes are reset before the early exits. A material without a shader of
    // its own thus keeps hashes of 0 and is not evaluated again until something flags or rebuilds
    // it.
    shared_->flags &= ~kMaterialNeedsReevaluation;
    shared_->shadowCasterHash = 0;
    shared_->stateHash = 0;
    ShaderAsset* shader = ownShader();
    if (shader == nullptr || !shared_->isBuilt()) return;
    ShaderRuntime* runtime = shader->runtimeData();
    if (runtime == nullptr) return;
    ShaderPassContext* global = getShaderPassContext();
    const PropertyTable* globalTable = globalContextProperties();
    // The shadow hash needs both a caster pass and the global context; without either it stays 0.
    if (shader->shadowCasterPass() != nullptr && global != nullptr) {
        shared_->shadowCasterHash = shader->shadowCasterPass()->hashProgramParameters(
            shader, shared_->keywords, &shared_->properties, *global);
    }
    shared_->stateHash = hashStatePropertyValues(runtime->statePropertyIds, &shared_->properties, globalTable);
    // The hash just computed serves as the key, so materials whose state properties have equal
    // values ask the runtime for the same state.
    runtime->prepareStateForKey(static_cast<int32_t>(shared_->stateHash), &shared_->properties, globalTable);
}

void MaterialAsset::markDirtyIfStateProperty(PropertyNameId id) {
    ShaderAsset* shader = ownShader();
    if (shader == nullptr || shared_ == nullptr || !shared_->isBuilt()) return;
    unshareData();
    shared_->shader = shader;
    ShaderPass* caster = shader->shadowCasterPass();
    // A property matters here if the shadow caster pass lists it or a render state takes its value
    // from it. Only a flag is set, so a run of setter calls costs one evaluation at the next
    // applied pass.
    bool stateProperty = caster != nullptr && caster->propertyIds.contains(id);
    if (!stateProperty && shader->runtimeData() != nullptr) {
        for (PropertyNameId stateId : shader->runtimeData()->statePropertyIds) {
            if (stateId == id) {
                stateProperty = true;
                break;
            }
        }
    }
    if (stateProperty) shared_->flags |= kMaterialNeedsReevaluation;
}

// ---- Setters ----

bool MaterialAsset::beginTableChange() {
    // The steps depend on each other. Building comes first so that the write lands in a finished
    // table, and ensureSharedData covers the case where no shader was ready and no block exists.
    // The block is then made private so that other holders do not see the change, and the cached
    // passes, made from the old values, are dropped. After a false result shared_ is null and must
    // not be used.
    ensureBuilt();
    ensureSharedData();
    if (shared_ == nullptr) return false;
    unshareData();
    shared_->clearPassCache();
    return true;
}

void MaterialAsset::setFloat(PropertyNameId id, float value) {
    // The saved value is changed only where an entry exists. Such a value survives a rebuild; one
    // for an id without an entry lives in the table alone and is lost when the table is built
    // again. The vector and texture setters keep the same rule.
    if (auto it = saved_.floats.find(id); it != saved_.floats.end()) it->second = value;
    if (!beginTableChange()) return;
    shared_->properties.setFloat(id, value, 0);
    markDirtyIfStateProperty(id);
}

void MaterialAsset::setVector(PropertyNameId id, const Vector4& value) {
    if (auto it = saved_.colors.find(id); it != saved_.colors.end()) it->second = value;
    if (!beginTableChange()) return;
    shared_->properties.setVector(id, value, 0);
    markDirtyIfStateProperty(id);
}

void MaterialAsset::setVectorComponent(PropertyNameId id, int32_t component, float value) {
    if (component < 0 || component > 3) return;
    // The vector is indexed as four floats from x on, with 3 as w, which is why other components
    // are turned away above.
    if (auto it = saved_.colors.find(id); it != saved_.colors.end()) (&it->second.x)[component] = value;
    if (!beginTableChange()) return;
    shared_->properties.setVectorComponent(id, component, value, kDefaultVectorValue, 0);
    markDirtyIfStateProperty(id);
}

void MaterialAsset::setMatrix(PropertyNameId id, const float* values) {
    // Matrices have no saved form, so this value lasts only until the next rebuild; the same is
    // true of the array and buffer setters below.
    if (!beginTableChange()) return;
    shared_->properties.setMatrix(id, values, 0);
    markDirtyIfStateProperty(id);
}

void MaterialAsset::setFloatArray(PropertyNameId id, const float* values, int32_t count) {
    if (!beginTableChange()) return;
    shared_->properties.setValues(id, kPropertyFloat, values, 4, count);
    markDirtyIfStateProperty(id);
}

void MaterialAsset::setVectorArray(PropertyNameId id, const Vector4* values, int32_t count) {
    if (!beginTableChange()) return;
    shared_->properties.setValues(id, kPropertyVector, values, 16, count);
    markDirtyIfStateProperty(id);
}

void MaterialAsset::setMatrixArray(PropertyNameId id, const float* values, int32_t count) {
    if (!beginTableChange()) return;
    // The element size is in bytes: 4 for a float, 16 for a vector, 64 for a matrix. count is in
    // elements, so 3 matrices take 192 bytes, or 48 floats, from values.
    shared_->properties.setValues(id, kPropertyMatrix, values, 64, count);
    markDirtyIfStateProperty(id);
}

void MaterialAsset::setBuffer(PropertyNameId id, uint32_t handle) {
    if (!beginTableChange()) return;
    shared_->properties.setBuffer(id, handle, 0);
    markDirtyIfStateProperty(id);
}

void MaterialAsset::setTexture(PropertyNameId id, ReflectedObject* texture) {
    if (auto it = saved_.textures.find(id); it != saved_.textures.end()) {
        it->second.texture.instanceId = ReflectedObject::readInstanceId(texture);
    }
    ShaderAsset* shader = ownShader();
    // Unlike the other setters, this one leaves the table alone until the material's own shader
    // has runtime data. Until then only the saved reference changes, and the next build applies
    // it.
    if (shader != nullptr && shader->runtimeData() != nullptr && beginTableChange()) {
        // An object that is not a bindable texture becomes null for the table, while the saved
        // entry keeps its instance id.
        const BindableTexture* bindable = texture != nullptr ? dynamic_cast<const BindableTexture*>(texture) : nullptr;
        shared_->properties.setTexture(id, bindable);
    }
    markDirtyIfStateProperty(id);
}

void MaterialAsset::setTextureScaleOffset(PropertyNameId id, Vector2 scale, Vector2 offset) {
    if (auto it = saved_.textures.find(id); it != saved_.textures.end()) {
        it->second.scale = scale;
        it->second.offset = offset;
    }
    if (!beginTableChange()) return;
    shared_->properties.setTextureScaleOffsetVector(id, scale.x, scale.y, offset.x, offset.y);
    markDirtyIfStateProperty(id);
}

void MaterialAsset::setTextureScaleOffsetComponent(PropertyNameId id, int32_t component, float value) {
    if (component < 0 || component > 3) return;
    if (auto it = saved_.textures.find(id); it != saved_.textures.end()) {
        // Components 0 and 1 are the scale and 2 and 3 the offset, so component 2 sets offset.x.
        // This is the order in which getTextureScaleOffset packs its vector.
        float* parts[4] = {&it->second.scale.x, &it->second.scale.y, &it->second.offset.x, &it->second.offset.y};
        *parts[component] = value;
    }
    if (!beginTableChange()) return;
    shared_->properties.setTextureScaleOffsetComponent(id, component, value);
    markDirtyIfStateProperty(id);
}

// ---- Getters ----

float MaterialAsset::getFloat(PropertyNameId id) {
    ensureBuilt();
    if (shared_ == nullptr) return 0.0f;
    const int32_t at = shared_->properties.findEntry(kPropertyFloat, id);
    // A missing property reads as 0, just like a stored 0; hasProperty tells the two apart.
    return at >= 0 ? shared_->properties.getFloatAt(at) : 0.0f;
}

Vector4 MaterialAsset::getVector(PropertyNameId id) {
    ensureBuilt();
    if (shared_ == nullptr) return Vector4();
    const int32_t at = shared_->properties.findEntry(kPropertyVector, id);
    return at >= 0 ? shared_->properties.getVectorAt(at) : Vector4();
}

const float* MaterialAsset::getMatrix(PropertyNameId id) {
    ensureBuilt();
    if (shared_ == nullptr) return kIdentityMatrix;
    const int32_t at = shared_->properties.findEntry(kPropertyMatrix, id);
    // The pointer leads into the property table, so use it before the material is changed or
    // rebuilt. The identity returned for a missing matrix is a constant and stays valid.
    return at >= 0 ? static_cast<const float*>(shared_->properties.valueAt(at)) : kIdentityMatrix;
}

ReflectedObject* MaterialAsset::getTexture(PropertyNameId id) {
    // Reads the saved entry and does not build the block. A texture set for an id without a saved
    // entry is therefore not found here, though the table may hold it.
    auto it = saved_.textures.find(id);
    if (it == saved_.textures.end() || it->second.texture.instanceId == 0) return nullptr;
    return resolveInstanceId(it->second.texture.instanceId);
}

Vector4 MaterialAsset::getTextureScaleOffset(PropertyNameId id) {
    ensureBuilt();
    if (shared_ != nullptr) {
        const int32_t at = shared_->properties.findEntry(kPropertyTexture, id);
        if (at >= 0) return textureScaleOffsetAt(shared_->properties, at);
    }
    // Reached when the table has no such texture. The saved entry comes next, and after it scale 1
    // and offset 0, which leave coordinates unchanged.
    auto it = saved_.textures.find(id);
    if (it != saved_.textures.end()) {
        return Vector4(it->second.scale.x, it->second.scale.y, it->second.offset.x, it->second.offset.y);
    }
    return Vector4(1.0f, 1.0f, 0.0f, 0.0f);
}

bool MaterialAsset::hasProperty(PropertyNameId id) {
    ensureBuilt();
    return shared_ != nullptr && shared_->properties.contains(id);
}

void MaterialAsset::copySettingsFrom(MaterialAsset& other) {
    other.ensureBuilt();
    keywordText_ = other.keywordText_;
    customRenderQueue_ = other.customRenderQueue_;
    optionWord_ = other.optionWord_;
    ensureSharedData();
    if (shared_ == nullptr) return;
    unshareData();
    if (other.shared_ != nullptr) {
        // The keyword text was copied above and the parsed set is copied here, because they are
        // two forms of one setting: set-up and shader changes parse the text, while rendering uses
        // the set.
        shared_->keywords = other.shared_->keywords;
        shared_->tagOverrides = other.shared_->tagOverrides;
    }
}

void MaterialAsset::copyPropertiesFrom(MaterialAsset& other) {
    saved_ = other.saved_;
    ensureSharedData();
    if (shared_ == nullptr) return;
    unshareData();
    other.ensureBuilt();
    // Copies the table itself, so values without a saved form come along too. The shader reference
    // of this material is not changed.
    if (other.shared_ != nullptr) shared_->properties.copyFrom(other.shared_->properties);
    shared_->clearPassCache();
    // Marks the copied table as finished, so that ensureBuilt does not replace it with defaults,
    // provided the block already names a shader.
    shared_->flags |= kMaterialBuilt;
    copySettingsFrom(other);
    shared_->flags |= kMaterialNeedsReevaluation;
}

// ---- Shader and keywords ----

void MaterialAsset::setShader(ShaderAsset* shader) {
    // The saved values are kept, so properties that the new shader shares with the old one carry
    // their values over. resetToShader drops them instead.
    shaderRef_.instanceId = ReflectedObject::readInstanceId(shader);
    resetShaderSettings();
}

void MaterialAsset::resetShaderSettings() {
    // A negative queue means that the shader's own is used; see getRenderQueue.
    customRenderQueue_ = -1;
    ensureSharedData();
    if (shared_ == nullptr) return;
    unshareData();
    // findTagValue ignores negative overrides, so -1 brings back the shader's value for this tag.
    shared_->setTagOverride(tagNameToId(kResetTagName), -1);
    keywordSetFromString(keywordText_.c_str(), &shared_->keywords);
    rebuildProperties();
}

void MaterialAsset::resetToShader(ShaderAsset* shader) {
    ensureSharedData();
    if (shared_ == nullptr) return;
    unshareData();
    shared_->properties.clear(false);
    shared_->clearPassCache();
    shared_->flags &= ~kMaterialBuilt;
    // With the saved values gone, the rebuild starts from the shader's defaults alone.
    saved_.clear();
    shared_->shader = shader;
    // With neither a shader nor a cached fallback there is nothing to build from. The material
    // then stays cleared and unbuilt, and keeps its custom queue and tag override.
    if (shader != nullptr || getCachedFallbackShader() != nullptr) resetShaderSettings();
}

void MaterialAsset::resetToCurrentShader() { resetToShader(ownShader()); }

void MaterialAsset::keywordsChanged() {
    // Writes the set back to the text, which later set-ups parse; without this the change would be
    // undone by the next one. The flag is needed because the shadow hash depends on the keywords.
    // Callers must have made the block private first.
    keywordSetToString(shared_->keywords, keywordText_);
    shared_->flags |= kMaterialNeedsReevaluation;
}

void MaterialAsset::enableKeyword(const char* name) {
    ensureSharedData();
    if (shared_ == nullptr) return;
    unshareData();
    const int32_t index = keywordIndexForName(name);
    // An unknown name, or a keyword that is already on, leaves the text and the flag alone and so
    // causes no re-evaluation.
    if (index < 0 || shared_->keywords.isEnabled(index)) return;
    shared_->keywords.enable(index);
    keywordsChanged();
}

void MaterialAsset::disableKeyword(const char* name) {
    ensureSharedData();
    if (shared_ == nullptr) return;
    unshareData();
    const int32_t index = keywordIndexForName(name);
    if (index < 0 || !shared_->keywords.isEnabled(index)) return;
    shared_->keywords.disable(index);
    keywordsChanged();
}

bool MaterialAsset::isKeywordEnabled(const char* name) {
    const int32_t index = keywordIndexForName(name);
    return index >= 0 && shared_ != nullptr && shared_->keywords.isEnabled(index);
}

void MaterialAsset::setKeywordSet(const KeywordSet& set) {
    ensureSharedData();
    // The comparison comes before unshareData, so setting an equal set neither copies a shared
    // block nor flags it.
    if (shared_ == nullptr || shared_->keywords == set) return;
    unshareData();
    shared_->keywords = set;
    keywordsChanged();
}

void MaterialAsset::setKeywordNames(const StringList& names) {
    StringList sorted = names;
    // joinSortedNames is given sorted names, so the order in which the caller lists them does not
    // affect the text.
    std::sort(sorted.begin(), sorted.end());
    StdString text;
    joinSortedNames(sorted, text);
    KeywordSet set;
    keywordSetFromString(text.c_str(), &set);
    setKeywordSet(set);
}

StringList MaterialAsset::getKeywordNames() {
    StringList names;
    if (shared_ != nullptr) keywordSetToNames(shared_->keywords, names);
    return names;
}

int32_t MaterialAsset::getRenderQueue() const {
    // Zero counts as a custom queue; only negative values fall through to the shader.
    if (customRenderQueue_ >= 0) return customRenderQueue_;
    ShaderAsset* shader = shaderOrFallback();
    return shader != nullptr && shader->runtimeData() != nullptr ? shader->runtimeData()->renderQueue
                                                                  : kDefaultRenderQueue;
}

// ---- Tags ----

int32_t MaterialAsset::findTagValue(int32_t tag, bool activeOnly) {
    if (shared_ != nullptr) {
        const int32_t value = shared_->findTagOverride(tag);
        // An override wins over the shader's tag, and activeOnly has no bearing on it.
        if (value >= 0) return value;
    }
    ShaderAsset* shader = shaderOrFallback();
    if (shader == nullptr || shader->runtimeData() == nullptr) return -1;
    return shader->runtimeData()->getTag(tag, activeOnly);
}

const char* MaterialAsset::getTag(const char* tag, bool activeOnly, const char* defaultText) {
    const int32_t value = findTagValue(tagNameToId(tag), activeOnly);
    return value == -1 ? defaultText : tagIdToName(value);
}

void MaterialAsset::setTagOverride(int32_t tag, int32_t value) {
    ensureSharedData();
    if (shared_ == nullptr) return;
    unshareData();
    shared_->setTagOverride(tag, value);
}

void MaterialAsset::setTag(const char* tag, const char* value) {
    // A null or empty value is stored as -1, which lookups skip, so the shader's own tag shows
    // again.
    setTagOverride(tagNameToId(tag), value == nullptr || value[0] == 0 ? -1 : tagNameToId(value));
}

// ---- Passes ----

namespace {

const SubShaderRuntime* activeSubShaderOf(const ShaderAsset* shader) {
    if (shader == nullptr || shader->runtimeData() == nullptr) return nullptr;
    return shader->runtimeData()->activeSubShaderRuntime();
}

}  // namespace

int32_t MaterialAsset::getPassCount() const {
    const SubShaderRuntime* subShader = activeSubShaderOf(shaderOrFallback());
    return subShader != nullptr ? subShader->passes.size() : 0;
}

const char* MaterialAsset::getPassName(int32_t index) const {
    ShaderAsset* shader = shaderOrFallback();
    const SubShaderRuntime* subShader = activeSubShaderOf(shader);
    if (subShader == nullptr) {
        const StdString text = formatString("Pass %d of material '%s' asked for, but it has no shader", index, getName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return "";
    }
    if (index < 0 || index >= subShader->passes.size()) {
        const StdString text = formatString("Pass %d of material '%s' asked for, but its shader has %d passes", index,
                                            getName(), subShader->passes.size());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return "";
    }
    // The text belongs to the pass, so the pointer is good only while the shader keeps that pass.
    return subShader->passes[index]->name.c_str();
}

int32_t MaterialAsset::findPass(const char* name) const {
    const SubShaderRuntime* subShader = activeSubShaderOf(shaderOrFallback());
    if (subShader == nullptr) {
        const StdString text = formatString("Pass '%s' of material '%s' looked for, but it has no shader", name, getName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return -1;
    }
    for (int32_t i = 0; i < subShader->passes.size(); ++i) {
        // The match is exact and case-sensitive, and the first hit wins. A name that is not found
        // gives -1 without a report, unlike a missing shader. name must not be null.
        if (std::strcmp(subShader->passes[i]->name.c_str(), name) == 0) return i;
    }
    return -1;
}

// ---- Rendering ----

const uint32_t* MaterialAsset::applyPass(int32_t passIndex, ShaderPassContext& context, int32_t subShaderIndex,
                                         bool useCache) {
    // A built block's shader is the one the reference resolved to (or the
    // fallback): setShader rebuilds and a replaced shader repoints it, so the
    // instance-id look-up is only needed before the first build.
    ShaderAsset* shader = shared_ != nullptr && shared_->isBuilt() && shared_->shader != nullptr ? shared_->shader
                                                                                            : shaderOrFallback();
    if (shader == nullptr || shader->runtimeData() == nullptr) return nullptr;
    const ShaderRuntime& runtime = *shader->runtimeData();
    // This index runs over all sub-shaders of the runtime, while getPassCount and findPass look at
    // the active one. A pass index from those fits here only when subShaderIndex names the same
    // sub-shader.
    if (subShaderIndex < 0 || subShaderIndex >= runtime.subShaderCount()) return nullptr;
    const SubShaderRuntime* subShader = runtime.subShaders[subShaderIndex];
    if (passIndex < 0 || passIndex >= subShader->passes.size()) return nullptr;
    return applyPassWithKeywords(subShader->passes[passIndex], context, shader, passIndex, useCache);
}

const uint32_t* MaterialAsset::applyPassWithKeywords(ShaderPass* pass, ShaderPassContext& context, ShaderAsset* shader,
                                                     int32_t passIndex, bool useCache) {
    ensureSharedData();
    if (shared_ == nullptr) return nullptr;
    // The scope lives until the function returns, so it covers the build, the re-evaluation and
    // the pass itself.
    PassKeywordScope scope(shared_->keywords, context);
    ensureBuilt();
    // Settles what the setters put off. It has to follow ensureBuilt, since re-evaluation does
    // nothing useful on an unbuilt block.
    if ((shared_->flags & kMaterialNeedsReevaluation) != 0) reevaluateShaderState();
    return shared_->applyPassCached(context, shader, pass, passIndex, useCache, nullptr, nullptr);
}

MaterialSharedData* MaterialAsset::acquireSharedData() {
    ensureBuilt();
    ensureSharedData();
    // The caller gets a reference of its own and must release it. While it is held, the material's
    // setters write to a new copy, so the caller's block keeps the values it had.
    if (shared_ != nullptr) shared_->retain();
    return shared_;
}

MaterialSharedData* MaterialAsset::tryAcquireSharedData() {
    // Never builds or evaluates: a block that would need either gives null, and the caller has to
    // take the full path through acquireSharedData or an applied pass.
    if (shared_ == nullptr || !shared_->isBuilt() || (shared_->flags & kMaterialNeedsReevaluation) != 0) return nullptr;
    shared_->retain();
    return shared_;
}

namespace {

// Gathers the hashed records into one buffer so that the CRC runs over long
// spans (its folded form needs 64 bytes and more).
class CrcGatherer {
public:
    void add(const void* data, size_t size) {
        // With 1000 bytes used, a 24-byte record still fits exactly; the next one flushes first. A
        // single record must not exceed the 1024 bytes, as the copy below does not test for that.
        // Where the flushes fall does not change the result, because the CRC is carried on from
        // one to the next.
        if (used_ + size > sizeof(buffer_)) flush();
        std::memcpy(buffer_ + used_, data, size);
        used_ += size;
    }
    uint32_t finish() {
        flush();
        return crcFinalize(crc_);
    }

private:
    void flush() {
        crc_ = crcUpdate(crc_, buffer_, used_);
        used_ = 0;
    }
    uint32_t crc_ = kCrcStart;
    size_t used_ = 0;
    uint8_t buffer_[1024];
};

}  // namespace

uint32_t MaterialAsset::computeHash() const {
    CrcGatherer crc;
    // The hash covers the shader reference, the keywords and the saved values. Tag overrides, the
    // custom queue and values held only in the table are left out, so materials that differ just
    // in those hash alike.
    crc.add(&shaderRef_.instanceId, 4);
    const KeywordSet keywords = shared_ != nullptr ? shared_->keywords : KeywordSet();
    crc.add(keywords.words, sizeof(keywords.words));
    for (const auto& [id, texture] : saved_.textures) {
        // Fields are packed by hand so that no padding bytes get into the hash: id at 0, scale at
        // 4, offset at 12 and texture id at 20, 24 bytes in all.
        uint8_t bytes[24];
        std::memcpy(bytes, &id, 4);
        std::memcpy(bytes + 4, &texture.scale, 8);
        std::memcpy(bytes + 12, &texture.offset, 8);
        std::memcpy(bytes + 20, &texture.texture.instanceId, 4);
        crc.add(bytes, sizeof(bytes));
    }
    for (const auto& [id, value] : saved_.floats) {
        uint8_t bytes[8];
        std::memcpy(bytes, &id, 4);
        // The bits are hashed, not the number, so 0.0 and -0.0 give different hashes.
        std::memcpy(bytes + 4, &value, 4);
        crc.add(bytes, sizeof(bytes));
    }
    for (const auto& [id, value] : saved_.colors) {
        uint8_t bytes[20];
        std::memcpy(bytes, &id, 4);
        std::memcpy(bytes + 4, &value, 16);
        crc.add(bytes, sizeof(bytes));
    }
    return crc.finish();
}

uint32_t MaterialAsset::getMemorySize() const {
    uint32_t size = sizeof(MaterialAsset);
    // The block is counted in full even when others hold it too, so sums over several holders can
    // exceed the memory really used.
    if (shared_ != nullptr && shared_->isBuilt()) size += shared_->properties.serializedSize() + 96;
    return size;
}

// ---- Process-wide materials ----

namespace {

void createPlaceholderMaterial() {
    if (gPlaceholderMaterial != nullptr) return;
    gPlaceholderMaterial = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
    if (gPlaceholderMaterial != nullptr) gPlaceholderMaterial->setAuxFlags(kEngineMaterialFlags);
}

// Added once however often the start-up phase runs (tests start several engines).
void materialStartupHook() {
    getCallbackHub().engineInitialized().remove(&createPlaceholderMaterial);
    getCallbackHub().engineInitialized().add(&createPlaceholderMaterial);
}

void materialShutdownHook() {
    getCallbackHub().engineInitialized().remove(&createPlaceholderMaterial);
    // Only the pointers are dropped; the materials are not destroyed here. Null pointers let a
    // later start-up create new ones.
    gPlaceholderMaterial = nullptr;
    gDefaultMaterial = nullptr;
    gSecondaryDefaultMaterial = nullptr;
}

MaterialAsset* defaultMaterialFor(MaterialAsset*& cached, const char* shaderName) {
    if (cached != nullptr) return cached;
    ShaderNameRegistry* registry = getShaderNameRegistry();
    ShaderAsset* shader = registry != nullptr ? registry->findShader(shaderName) : nullptr;
    // The outcome is cached with the material: once it was made with the fallback, it is not made
    // again when the named shader turns up later. A failed creation leaves null and is retried at
    // the next call.
    if (shader == nullptr) shader = getFallbackShader();
    cached = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    return cached;
}

}  // namespace

MaterialAsset* getPlaceholderMaterial() { return gPlaceholderMaterial; }
MaterialAsset* getDefaultMaterial() { return defaultMaterialFor(gDefaultMaterial, kDefaultMaterialShaderName); }
MaterialAsset* getSecondaryDefaultMaterial() {
    return defaultMaterialFor(gSecondaryDefaultMaterial, kSecondaryDefaultMaterialShaderName);
}

void onShaderReplaced(ShaderAsset* shader) {
    DynamicArray<ReflectedObject*> materials(kMemScratch);
    collectObjectsOfType(&gMaterialDescriptor, materials, false);
    for (ReflectedObject* object : materials) {
        auto* material = static_cast<MaterialAsset*>(object);
        if (material->sharedData() == nullptr) continue;
        material->unshareData();
        // Read again after unshareData, which may have put a new block in place.
        MaterialSharedData* shared = material->sharedData();
        // A material on the replaced shader moves to the cached fallback; if that is null,
        // ensureBuilt resolves the reference again. Cached passes are dropped for each material
        // with a block, whichever shader it uses, and a null shader does only that.
        if (shader != nullptr && shared->shader == shader) shared->shader = getCachedFallbackShader();
        shared->clearPassCache();
    }
}

void releaseAllMaterialGpuState() {
    DynamicArray<ReflectedObject*> materials(kMemScratch);
    collectObjectsOfType(&gMaterialDescriptor, materials, false);
    // Each material builds its table again from the saved values when it is next used.
    for (ReflectedObject* object : materials) static_cast<MaterialAsset*>(object)->releaseGpuState();
}

void registerMaterialAssetClass() {
    ClassRegistration record =
        makeClassRegistration(&gMaterialDescriptor, NamedAsset::staticDescriptor(), &createObjectFactory<MaterialAsset>,
                              kClassNameMaterialAsset, kClassIdMaterialAsset, sizeof(MaterialAsset), false);
    // The hooks are part of the record, so they are filled in before it is registered.
    record.startupHook = &materialStartupHook;
    record.shutdownHook = &materialShutdownHook;
    registerClassRecord(record);
    setShaderReplacedHandler(&onShaderReplaced);
}

}  // namespace engine
