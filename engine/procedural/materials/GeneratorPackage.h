#pragma once
// The generator package asset (class 184): the bytes the generation
// library's linker reads, held in a shared GeneratorPackageData that
// generated materials reference and that caches linked programs by
// generator name.
//
// Stored after the named asset's fields: the package bytes (a byte array
// named "packageBytes"), aligned to 4.
//
// Threads: created, read and destroyed on the main thread; the bytes and the
// linked cache are read and written by the procedural worker during a link
// while the data stays alive through the materials' references.

#include <cstdint>
#include <map>
#include <set>

#include "core/containers/DynamicArray.h"
#include "core/memory/MemoryLabel.h"
#include "core/text/StringUtils.h"
#include "objects/entities/NamedAsset.h"
#include "objects/model/InstanceId.h"
#include "objects/model/RefCountedData.h"

namespace engine {

class GeneratorPackageData final : public RefCountedData {
public:
    GeneratorPackageData() = default;

    // The cached program for a generator name; null when absent.
    const uint8_t* findLinked(const StdString& name) const;
    size_t linkedSize(const StdString& name) const;
    // True when the name is cached (once, as names are unique keys).
    bool hasLinked(const StdString& name) const { return linked_.count(name) == 1; }
    // False, with a warning, when the name is cached already or memory runs out.
    bool storeLinked(const StdString& name, const void* bytes, size_t size);

    // Holders: retain; the last release destroys and frees the block.
    void releaseData() { release(kMemProcedural); }

    InstanceId ownerId = 0;
    DynamicArray<uint8_t> packageBytes = DynamicArray<uint8_t>(kMemSmallArray);
    uint8_t added = 0;
    std::multiset<StdString> linkNames;

private:
    ~GeneratorPackageData() override;
    struct LinkedProgram {
        void* bytes = nullptr;
        size_t size = 0;
    };
    std::map<StdString, LinkedProgram> linked_;
};

GeneratorPackageData* createGeneratorPackageData();

class GeneratorPackage final : public NamedAsset {
public:
    GeneratorPackage(MemoryLabel label, int32_t mode);
    ~GeneratorPackage() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    void finishSetup(int32_t mode) override;

    // Null when the data could not be made.
    GeneratorPackageData* data() const { return data_; }
    void setBytes(const void* bytes, size_t size);

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);

    DynamicArray<uint8_t> spareBytes_ = DynamicArray<uint8_t>(kMemSmallArray);
    GeneratorPackageData* data_ = nullptr;
};

void registerGeneratorPackageClass();

}  // namespace engine
