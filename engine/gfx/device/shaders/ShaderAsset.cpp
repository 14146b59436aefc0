#include "gfx/device/shaders/ShaderAsset.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ContainerTransfers.h"

namespace engine {

namespace {

ClassDescriptor gShaderAssetDescriptor;

// Null when the allocation fails.
ParsedShaderForm* createParsedForm() {
    void* block = memAllocate(sizeof(ParsedShaderForm), 16, kMemShaderRuntime, kAllocQuiet, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) ParsedShaderForm() : nullptr;
}

}  // namespace

ShaderAsset::ShaderAsset(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {
    embeddedBlobs_.bytes = DynamicArray<uint8_t>(kMemSmallArray);
    parsedForm_ = createParsedForm();
}

ShaderAsset::~ShaderAsset() { destroyParsedForm(); }

ClassDescriptor* ShaderAsset::staticDescriptor() { return &gShaderAssetDescriptor; }
const ClassDescriptor* ShaderAsset::classDescriptor() const { return &gShaderAssetDescriptor; }

void ShaderAsset::setName(const char* text) {
    if (text == nullptr) text = "";
    shaderName_.assign(text, std::strlen(text));
}

void ShaderAsset::destroyParsedForm() {
    if (parsedForm_ == nullptr) return;
    parsedForm_->~ParsedShaderForm();
    memFree(parsedForm_, kMemShaderRuntime);
    parsedForm_ = nullptr;
}

void ShaderAsset::prepareForDestruction() { destroyParsedForm(); }

void ShaderAsset::finishSetup(int32_t) { ensureRuntimeData(); }

void ShaderAsset::ensureRuntimeData() {
    if (!rebuildRequested_ && runtimeData_ != nullptr) return;
    buildRuntimeData();
}

void ShaderAsset::buildRuntimeData() {
    rebuildRequested_ = false;
    if (parsedForm_ != nullptr && !parsedForm_->name.empty()) shaderName_ = parsedForm_->name;
    destroyParsedForm();
    embeddedBlobs_.bytes = DynamicArray<uint8_t>(kMemSmallArray);
    shadowCasterPass_ = nullptr;
    shadowCasterPassIndex_ = 0;
}

// ---- Stored form ----

void ShaderAsset::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    convertStoredShaderForm(transfer, storedFields());
}

void ShaderAsset::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    schemaStoredShaderForm(transfer, storedFields());
}

void ShaderAsset::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    readStoredShaderForm<true>(transfer, storedFields());
}

void ShaderAsset::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    readStoredShaderForm<false>(transfer, storedFields());
}

void ShaderAsset::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    writeStoredShaderForm(transfer, storedFields());
}

// Only the dependency list holds references.
void ShaderAsset::transferRemap(ReferenceRemapper& transfer) {
    NamedAsset::transferRemap(transfer);
    remapField(transfer, dependencies_, 0);
}

void registerShaderAssetClass() {
    registerClassRecord(makeClassRegistration(&gShaderAssetDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<ShaderAsset>, kClassNameShaderAsset,
                                              kClassIdShaderAsset, sizeof(ShaderAsset), false));
}

}  // namespace engine
