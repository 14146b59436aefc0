/*
 * Keeps a package's raw bytes and a cache of linked programs in one reference-counted block, and
 * reads and writes the bytes as a serialized asset. The asset creates the block and holds one
 * reference, so the block can outlive it while others hold theirs. Programs are copied into the
 * cache once per generator name and stay until the last reference goes. The block may be missing
 * when memory ran out, so the asset's methods check for null before using it. Only the package
 * bytes are serialized, not the cache.
 */
#include "procedural/materials/GeneratorPackage.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "core/memory/Memory.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {
ClassDescriptor gGeneratorPackageDescriptor{};
constexpr size_t kLinkedAlignment = 32;
}  // namespace

// The block is allocated under kMemProcedural, the label releaseData frees it with; the two must
// stay the same. Null when memory runs out.
GeneratorPackageData* createGeneratorPackageData() {
    void* block = memAllocate(sizeof(GeneratorPackageData), 16, kMemProcedural, kAllocQuiet, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) GeneratorPackageData() : nullptr;
}

// Pointers handed out by findLinked die here, so whoever uses one must hold a reference to the
// data.
GeneratorPackageData::~GeneratorPackageData() {
    for (auto& [name, program] : linked_) memFree(program.bytes, kMemProcedural);
    linked_.clear();
    linkNames.clear();
}

// The cache keeps ownership of the returned bytes. Entries are never replaced or removed one by
// one, so the pointer stays valid as long as the data does.
const uint8_t* GeneratorPackageData::findLinked(const StdString& name) const {
    auto found = linked_.find(name);
    return found != linked_.end() ? static_cast<const uint8_t*>(found->second.bytes) : nullptr;
}

// 0 stands for an absent name but also for a program stored with size 0; hasLinked tells them
// apart.
size_t GeneratorPackageData::linkedSize(const StdString& name) const {
    auto found = linked_.find(name);
    return found != linked_.end() ? found->second.size : 0;
}

bool GeneratorPackageData::storeLinked(const StdString& name, const void* bytes, size_t size) {
    // Refusing a second program under the same name keeps pointers already given out valid.
    if (linked_.count(name) != 0) {
        const StdString text = formatString("A linked program for generator '%s' is cached already", name.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, ownerId);
        return false;
    }
    void* copy = memAllocate(size, kLinkedAlignment, kMemProcedural, kAllocQuiet, ENGINE_MEM_SITE);
    if (copy == nullptr) {
        const StdString text = formatString("No memory to cache the linked program of generator '%s'", name.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, ownerId);
        return false;
    }
    // The caller keeps its own bytes. The size check matters because memcpy must not be given a
    // null pointer, even for zero bytes.
    if (size) std::memcpy(copy, bytes, size);
    linked_[name] = LinkedProgram{copy, size};
    return true;
}

GeneratorPackage::GeneratorPackage(MemoryLabel label, int32_t mode)
    : NamedAsset(label, mode), data_(createGeneratorPackageData()) {}

GeneratorPackage::~GeneratorPackage() {
    if (data_ != nullptr) data_->releaseData();
    data_ = nullptr;
}

ClassDescriptor* GeneratorPackage::staticDescriptor() { return &gGeneratorPackageDescriptor; }
const ClassDescriptor* GeneratorPackage::classDescriptor() const { return &gGeneratorPackageDescriptor; }

void GeneratorPackage::registerClass() {
    registerClassRecord(makeClassRegistration(&gGeneratorPackageDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<GeneratorPackage>, kClassNameGeneratorPackage,
                                              kClassIdGeneratorPackage, sizeof(GeneratorPackage), false));
}

void registerGeneratorPackageClass() { GeneratorPackage::registerClass(); }

// Copies the instance id into the shared data, so that storeLinked's warnings can name this
// package.
void GeneratorPackage::finishSetup(int32_t mode) {
    NamedAsset::finishSetup(mode);
    if (data_ != nullptr) data_->ownerId = getInstanceId();
}

// The source must not lie inside packageBytes, which is resized before the copy. The size has to
// fit an int32_t.
void GeneratorPackage::setBytes(const void* bytes, size_t size) {
    if (data_ == nullptr) return;
    data_->packageBytes.resizeZeroed(static_cast<int32_t>(size), kMemSmallArray);
    if (size) std::memcpy(data_->packageBytes.data(), bytes, size);
}

template <typename Kind>
void GeneratorPackage::transferFields(Kind& kind) {
    // A package without data reads its bytes into a scratch array.
    DynamicArray<uint8_t> none(kMemSmallArray);
    // Without data, writing stores an empty array, so the layout stays the same.
    kind.field("packageBytes", data_ != nullptr ? data_->packageBytes : none);
    // Pads the stream to a multiple of 4: bytes ending at offset 13 are followed by 3 bytes of
    // padding.
    kind.align();
}

// Like the other transfers, runs the base class first, because its fields come first in the stored
// layout.
void GeneratorPackage::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void GeneratorPackage::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void GeneratorPackage::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void GeneratorPackage::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void GeneratorPackage::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

}  // namespace engine
