#pragma once
// The persistent asset of one shader. It arrives from an object file with its
// parsed description, the embedded blobs of the one program set the renderer
// needs and the references to the shaders it needs (StoredShaderForm.h); its
// set-up builds the runtime data and drops the parsed form and the blobs. A
// shader that cannot be used renders with the shared runtime data of the
// built-in fallback shader instead.
//
// Threads: main thread (loading integration, frame loop, script bindings),
// except where a function says otherwise.
// Memory: the parsed form and own runtime data with kMemShaderRuntime, the
// name with kMemString, the blobs with kMemSmallArray.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "gfx/device/shaders/StoredShaderForm.h"
#include "objects/entities/NamedAsset.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class ShaderRuntime;
class ShaderPass;

class ShaderAsset final : public NamedAsset {
public:
    ShaderAsset(MemoryLabel label, int32_t mode);
    // Clears the cached fallback shader when it is this one; frees the lists
    // and the name. Leaves runtimeData to prepareForDestruction.
    ~ShaderAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    void prepareForDestruction() override;
    void finishSetup(int32_t mode) override;
    // The same steps as finishSetup, for callers that need the runtime data now.
    void ensureRuntimeData();
    void buildRuntimeData();

    // The shader's own name text (empty until a build from a named form).
    const char* getName() const override { return shaderName_.c_str(); }
    void setName(const char* text) override;

    // Start and length of embedded blob `index` (null and 0, false, when absent).
    bool getEmbeddedBlob(int32_t index, const uint8_t** start, uint32_t* length) const {
        return embeddedBlobs_.getBlob(index, start, length);
    }

    ShaderRuntime* runtimeData() const { return runtimeData_; }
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
    StoredShaderFields storedFields() {
        return {parsedForm_, &embeddedBlobs_, &dependencies_, &dependenciesComplete_};
    }
    void destroyParsedForm();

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

void registerShaderAssetClass();

}  // namespace engine
