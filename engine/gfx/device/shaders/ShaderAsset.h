#pragma once
// The persistent asset of one shader. It arrives from an object file with its
// parsed description, the embedded blobs of the one program set the renderer
// needs and the references to the shaders it needs (StoredShaderForm.h); its
// set-up builds the runtime data (ShaderRuntime.h) and drops the parsed form
// and the blobs. A shader that cannot be used renders with the shared runtime
// data of the built-in fallback shader instead; so do shaders whose programs
// later fail on the device, once the support queues are processed.
//
// Threads: main thread (loading integration, frame loop, script bindings),
// except the queue functions, which any drawing thread may call.
// Memory: the parsed form and own runtime data with kMemShaderRuntime, the
// name with kMemString, the blobs with kMemSmallArray.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "gfx/device/shaders/ProgramSource.h"
#include "gfx/device/shaders/StoredShaderForm.h"
#include "objects/entities/NamedAsset.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class PropertyTable;
class ShaderPass;
class ShaderRuntime;

class ShaderAsset final : public NamedAsset, public ProgramSource {
public:
    // The runtime data is the shared fallback data until set-up builds its own;
    // creation mode 1 resolves nothing yet.
    ShaderAsset(MemoryLabel label, int32_t mode);
    // Clears the cached fallback shader when it is this one; frees the lists
    // and the name. Leaves runtimeData to prepareForDestruction.
    ~ShaderAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Destroys the own runtime data and the parsed form; materials built for
    // this shader are pointed at the fallback shader.
    void prepareForDestruction() override;
    void finishSetup(int32_t mode) override;
    // The same steps as finishSetup: builds when a parsed form waits, when a
    // rebuild was asked for, or when there is no runtime data.
    void ensureRuntimeData();
    void buildRuntimeData();
    // The own runtime data; on the shared fallback data the asset lets go of it
    // (null, and the next ensureRuntimeData builds again).
    ShaderRuntime* getOwnRuntimeData();

    // The shader's own name text (empty until a build from a named form).
    const char* getName() const override { return shaderName_.c_str(); }
    void setName(const char* text) override;

    // ProgramSource.
    const char* programSourceName() const override { return getName(); }
    int32_t programSourceInstanceId() const override { return getInstanceId(); }
    // Start and length of embedded blob `index` (null and 0, false, when absent).
    bool getEmbeddedBlob(int32_t index, const uint8_t** start, uint32_t* length) const override {
        return embeddedBlobs_.getBlob(index, start, length);
    }

    // Queries. Without runtime data (no fallback shader exists) they answer
    // null with index 0, 0, -1 and an empty table.
    bool isSupported() const;
    int32_t getActiveSubShaderIndex() const;
    ShaderPass* findShadowCasterPass(int32_t subShaderIndex, int32_t* passIndex) const;
    int32_t findSubShaderByTag(int32_t tagId, int32_t valueId) const;
    // The first pass of the active subshader whose tag tagId holds valueId; -1 for none.
    int32_t findPassByTag(int32_t tagId, int32_t valueId) const;
    // The shader the runtime data's dependency of that key names, or null.
    ShaderAsset* findDependencyShader(const char* key);
    // A new table (kMemShaderRuntime; release it) of the default property values.
    PropertyTable* createDefaultPropertyTable(MemoryLabel label) const;
    // Runs the subshader choice again when the level differs from the override.
    void setLevelOverride(int32_t level);

    ShaderRuntime* runtimeData() const { return runtimeData_; }
    ShaderPass* shadowCasterPass() const { return shadowCasterPass_; }
    ParsedShaderForm* parsedForm() { return parsedForm_; }
    const EmbeddedBlobTable& embeddedBlobs() const { return embeddedBlobs_; }
    DynamicArray<ObjectReference>& dependencies() { return dependencies_; }
    bool dependenciesComplete() const { return dependenciesComplete_; }

    // Stored form (StoredShaderForm.h) after the NamedAsset part.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    friend void processShaderSupportQueues();
    friend ShaderAsset* getFallbackShader();
    friend void releaseFallbackRuntimeData();

    StoredShaderFields storedFields() {
        return {parsedForm_, &embeddedBlobs_, &dependencies_, &dependenciesComplete_};
    }
    bool ownsRuntimeData() const;
    void destroyParsedForm();
    // Destroys the own runtime data (not the shared data) and clears the pointers.
    void destroyOwnRuntimeData();
    void resolveAndFindShadowCaster();

    ShaderRuntime* runtimeData_ = nullptr;
    ShaderPass* shadowCasterPass_ = nullptr;
    int32_t shadowCasterPassIndex_ = 0;
    EngineString shaderName_;
    EmbeddedBlobTable embeddedBlobs_;
    DynamicArray<ObjectReference> dependencies_ = DynamicArray<ObjectReference>(kMemShaderRuntime);
    bool dependenciesComplete_ = false;
    bool rebuildRequested_ = false;
    ParsedShaderForm* parsedForm_ = nullptr;
};

// Registers the class and installs the shader runtime's services that the
// assets answer (finding shaders by name, the fallback data, the queues),
// keeping the runtime's other services.
void registerShaderAssetClass();
void installShaderAssetServices();

// The first pass, over the subshaders in order, whose mode tag names `mode`
// (any case); null and index 0 when none.
ShaderPass* findFirstPassByMode(const ShaderRuntime& runtime, int32_t mode, int32_t* passIndex);

// ---- The built-in shaders ----

// The cached fallback shader, else the built-in one looked up (and cached, its
// runtime data becoming the shared fallback data); null when there is none,
// and the next call looks again. The first call is made at start-up, so that
// drawing code later only reads the cache.
ShaderAsset* getFallbackShader();
ShaderAsset* getCachedFallbackShader();
// The runtime data every unusable shader shares; null before the fallback shader is found.
ShaderRuntime* getSharedFallbackRuntimeData();
void preloadFallbackShader();
// The built-in quad shader, its active subshader of 8 passes; null when there is none.
ShaderAsset* getBuiltinQuadShader();
// At shut-down: every shader on the shared data lets go of it, then the data
// is destroyed and the shader level's one-time set-up re-armed.
void releaseFallbackRuntimeData();

// ---- Levels ----

int32_t getGlobalShaderLevel();
// Resolves the subshaders of every live shader again; nothing when unchanged.
void setGlobalShaderLevel(int32_t level);

// ---- Support queues (any thread; processed on the main thread) ----

void queueShaderRecheck(const ShaderAsset* shader);
void queueShaderFallback(const ShaderAsset* shader);
// Rechecks the queued shaders' subshaders, moves those left with none (and
// the fallback queue's) onto the shared fallback data, refreshes the materials.
void processShaderSupportQueues();
void clearShaderQueues();

// ---- Slots filled by higher subsystems ----

// The script bindings' immediate-drawing shader: the shader they name and the
// object they derived from it, which is dropped whenever that shader's
// runtime data is destroyed or replaced.
struct ScriptDrawingShaderState {
    ObjectReference shader;
    void* derived = nullptr;
};
// Not owned; null clears.
void setScriptDrawingShaderState(ScriptDrawingShaderState* state);
// The materials' refresh after a shader's runtime data changed (null: every
// material; a shader: also repoint what was built for it).
using ShaderReplacedHandler = void (*)(ShaderAsset* shader);
void setShaderReplacedHandler(ShaderReplacedHandler handler);

}  // namespace engine
