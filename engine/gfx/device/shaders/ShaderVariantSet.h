#pragma once
// An asset listing the shader variants a game wants prepared before they are
// first drawn: per shader (by instance id, ascending), a sorted list of
// distinct (pass mode, keyword set) entries. Warming a set up (ShaderWarmUp.h)
// draws a degenerate triangle with every listed variant.
//
// Threads: the main thread. Memory: the map and its lists with kMemShaderRuntime.
// Stored form (ShaderVariantSetTransfer.cpp): the named-asset part, the shader
// count, then per shader its reference, the entry count and per entry the
// keyword names as text (aligned) and the pass mode.

#include <cstdint>
#include <map>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/ShaderWarmUp.h"
#include "objects/entities/NamedAsset.h"

namespace engine {

class ShaderAsset;

constexpr int32_t kShaderVariantPassModeCount = 13;

struct ShaderVariantEntry {
    KeywordSet keywords;
    int32_t passMode = 0;
};

// Pass mode first (signed), then the keyword sets as 256-bit numbers with word 7 most significant.
bool shaderVariantEntryLess(const ShaderVariantEntry& a, const ShaderVariantEntry& b);
bool operator==(const ShaderVariantEntry& a, const ShaderVariantEntry& b);

// Sorts the list and drops repeated entries.
void sortShaderVariantEntries(DynamicArray<ShaderVariantEntry>& entries);

class ShaderVariantSet : public NamedAsset {
public:
    using EntryList = DynamicArray<ShaderVariantEntry>;
    using ShaderMap = std::map<int32_t, EntryList, std::less<int32_t>,
                               LabelAllocator<std::pair<const int32_t, EntryList>, kMemShaderRuntime>>;

    ShaderVariantSet(MemoryLabel label, int32_t mode);
    ~ShaderVariantSet() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // False for a null shader or a pass mode outside 0..12 (nothing changes);
    // the shader gets its (maybe empty) list either way otherwise.
    bool add(const ShaderAsset* shader, int32_t passMode, const KeywordSet& keywords);
    // False as for add, and when the shader or the entry is not listed; no
    // shader is added. A shader's emptied list stays.
    bool remove(const ShaderAsset* shader, int32_t passMode, const KeywordSet& keywords);
    bool contains(const ShaderAsset* shader, int32_t passMode, const KeywordSet& keywords) const;
    int32_t getVariantCount() const;
    void clear();

    // Warms the entries up once (until the next change); ShaderWarmUp.cpp.
    void warmUp();
    // Calls the visitor for every entry whose shader is loaded (or loads) with
    // a runtime and has a normal pass of the entry's mode, in key order, with
    // a copy of the global pass context.
    void forEachVariant(WarmUpVisitor visitor, DynamicGeometryBuffer* geometry, GeometryChunk& chunk) const;

    bool isWarmedUp() const { return isWarmedUp_; }
    void setWarmedUp(bool warmedUp) { isWarmedUp_ = warmedUp; }
    const ShaderMap& variantsByShader() const { return variantsByShader_; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    // Every list sorted and without repeats: a file's lists follow the keyword
    // order of the run that wrote it, which need not be this run's.
    void normalizeLists();

    ShaderMap variantsByShader_;
    bool isWarmedUp_ = false;
};

// The keyword set of UTF-8 names, each trimmed of spaces and tabs at both
// ends; empty names are skipped, unknown ones registered.
KeywordSet keywordSetFromNames(const char* const* names, int32_t count);

void registerShaderVariantSetClass();

}  // namespace engine
