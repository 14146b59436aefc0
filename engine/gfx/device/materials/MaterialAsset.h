#pragma once
// The persistent material: a shader reference, the saved property values, the
// keyword text, the render queue and the tag overrides. What rendering reads
// lives in a MaterialSharedData block that copies share until one of them
// changes; every writer unshares first, so a block a render job holds is
// never changed under it.
//
// Threads: changed on the main thread; render jobs take a block through
// acquireSharedData and apply passes from it (MaterialSharedData.h).
// Memory: the block with kMemRefCountedData.

#include <cstdint>

#include "core/containers/EngineString.h"
#include "core/text/StringUtils.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/materials/SavedMaterialProperties.h"
#include "math/Vector4.h"
#include "objects/entities/NamedAsset.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class BindableTexture;
class ShaderAsset;
class ShaderPass;
struct ShaderPassContext;

// The handling flags of materials the engine makes for itself.
constexpr uint32_t kEngineMaterialFlags = 61;
constexpr int32_t kMaterialClassVersion = 6;

class MaterialAsset : public NamedAsset {
public:
    MaterialAsset(MemoryLabel label, int32_t mode);
    ~MaterialAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Creation.
    static MaterialAsset* createForShader(ShaderAsset* shader, uint32_t objectFlags);
    static MaterialAsset* createCopy(MaterialAsset* source, uint32_t objectFlags);
    // Null material: the default material; the material itself when it was
    // made for this owner; else a copy for the owner (a warning unless silent).
    static MaterialAsset* instantiateFor(MaterialAsset* material, ReflectedObject* owner, bool silent);

    // Values.
    void setFloat(PropertyNameId id, float value);
    void setVector(PropertyNameId id, const Vector4& value);
    void setVectorComponent(PropertyNameId id, int32_t component, float value);
    void setMatrix(PropertyNameId id, const float* values);
    void setFloatArray(PropertyNameId id, const float* values, int32_t count);
    void setVectorArray(PropertyNameId id, const Vector4* values, int32_t count);
    void setMatrixArray(PropertyNameId id, const float* values, int32_t count);
    void setBuffer(PropertyNameId id, uint32_t handle);
    void setTexture(PropertyNameId id, ReflectedObject* texture);
    void setTextureScaleOffset(PropertyNameId id, Vector2 scale, Vector2 offset);
    void setTextureScaleOffsetComponent(PropertyNameId id, int32_t component, float value);
    // Missing ids give 0, (0, 0, 0, 0), the identity matrix or null, silently.
    float getFloat(PropertyNameId id);
    Vector4 getVector(PropertyNameId id);
    const float* getMatrix(PropertyNameId id);
    ReflectedObject* getTexture(PropertyNameId id);
    Vector4 getTextureScaleOffset(PropertyNameId id);
    bool hasProperty(PropertyNameId id);
    void copySettingsFrom(MaterialAsset& other);
    void copyPropertiesFrom(MaterialAsset& other);

    // Shader and keywords.
    void setShader(ShaderAsset* shader);
    ShaderAsset* shaderOrFallback() const;
    const ObjectReference& getShaderRef() const { return shaderRef_; }
    void enableKeyword(const char* name);
    void disableKeyword(const char* name);
    bool isKeywordEnabled(const char* name);
    void setKeywordSet(const KeywordSet& set);
    void setKeywordNames(const StringList& names);
    StringList getKeywordNames();
    const StdString& keywordText() const { return keywordText_; }
    int32_t getRenderQueue() const;
    void setCustomRenderQueue(int32_t queue) { customRenderQueue_ = queue; }
    int32_t customRenderQueue() const { return customRenderQueue_; }
    void setOptionWord(int32_t word) { optionWord_ = word; }
    int32_t optionWord() const { return optionWord_; }
    int32_t findTagValue(int32_t tag, bool activeOnly);
    const char* getTag(const char* tag, bool activeOnly, const char* defaultText);
    void setTagOverride(int32_t tag, int32_t value);
    void setTag(const char* tag, const char* value);
    int32_t getPassCount() const;
    const char* getPassName(int32_t index) const;
    int32_t findPass(const char* name) const;

    // Rendering.
    const uint32_t* applyPass(int32_t passIndex, ShaderPassContext& context, int32_t subShaderIndex, bool useCache);
    const uint32_t* applyPassWithKeywords(ShaderPass* pass, ShaderPassContext& context, ShaderAsset* shader,
                                          int32_t passIndex, bool useCache);
    MaterialSharedData* acquireSharedData();
    MaterialSharedData* tryAcquireSharedData();
    uint32_t computeHash() const;
    uint32_t getMemorySize() const;

    // Maintenance.
    void unshareData();
    void rebuildProperties();
    void reevaluateShaderState();
    void finishSetup(int32_t mode) override;
    void resetToShader(ShaderAsset* shader);
    void resetToCurrentShader();
    void releaseGpuState();
    void releaseSharedData();
    void invalidateSharedData();
    // Generated materials make their own copies.
    virtual MaterialAsset* createInstanceCopy();

    MaterialSharedData* sharedData() const { return shared_; }
    SavedMaterialProperties& savedProperties() { return saved_; }
    InstanceId ownerInstanceId() const { return ownerInstanceId_; }

    // Stored form (MaterialTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <bool Swapped>
    void readStreamed(ArchiveReader& reader);
    void ensureBuilt();
    void ensureSharedData();
    void markDirtyIfStateProperty(PropertyNameId id);
    // Saved entry (when present), build, unshare, clear the cache; false
    // when there is no table to change.
    bool beginTableChange();
    void keywordsChanged();
    void resetShaderSettings();
    ShaderAsset* ownShader() const;

    ObjectReference shaderRef_;
    int32_t customRenderQueue_ = -1;
    InstanceId ownerInstanceId_ = 0;
    SavedMaterialProperties saved_;
    StdString keywordText_;
    int32_t optionWord_ = 5;
    MaterialSharedData* shared_ = nullptr;
};

void registerMaterialAssetClass();

// createObjectOfClass, reset and set-up with the mode.
MaterialAsset* createMaterialObject(int32_t mode, MemoryLabel label);
MaterialAsset* getPlaceholderMaterial();
MaterialAsset* getDefaultMaterial();
MaterialAsset* getSecondaryDefaultMaterial();
// For every material: unshare, repoint what was built for the shader at the
// cached fallback shader, clear the pass cache.
void onShaderReplaced(ShaderAsset* shader);
// Every material's GPU state goes (scene teardown at shut-down).
void releaseAllMaterialGpuState();

// The fixed texts.
extern const char* const kDefaultMaterialShaderName;
extern const char* const kSecondaryDefaultMaterialShaderName;
extern const char* const kResetTagName;
extern const char* const kInstanceNameSuffix;

}  // namespace engine
