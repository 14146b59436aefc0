#pragma once
// The project's list of shaders that must be findable by name (global manager
// slot 4, read from the settings files) and the look-ups on top of it. Both
// look-ups take former names too: a fixed table (RenamedShaders.inc) sends an
// old name that finds nothing to the current one, never the reverse.
//
// Stored form, every archive kind: unless the archive carries
// kArchiveOmitsShaderList and keepListFlag is 0, the list as a map of
// {shader reference, name text} pairs (count, then reference and aligned text);
// then keepListFlag, one byte, align. Every read rebuilds the index.
//
// Main thread only; look-ups may load shaders synchronously and report nothing.

#include <cstdint>
#include <map>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "core/text/StringUtils.h"
#include "objects/entities/ManagerBase.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class ShaderAsset;

// An archive option under which the list is stored only when keepListFlag is set.
constexpr uint32_t kArchiveOmitsShaderList = 0x2000000;
// Objects whose flags word holds all of these bits lose a tie of equal names.
constexpr uint32_t kEngineMadeObjectMark = 0x7A000;

class ShaderNameRegistry final : public GlobalManagerBase {
public:
    using NameMap = std::map<InstanceId, StdString, std::less<InstanceId>,
                             LabelAllocator<std::pair<const InstanceId, StdString>, kMemString>>;
    using NameIndex = std::multimap<StdString, InstanceId, std::less<StdString>,
                                    LabelAllocator<std::pair<const StdString, InstanceId>, kMemString>>;

    ShaderNameRegistry(MemoryLabel label, int32_t mode) : GlobalManagerBase(label, mode) {}
    // Leaves its settings slot.
    ~ShaderNameRegistry() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // By name through the index; an old name that finds nothing tries its new name.
    ShaderAsset* findShader(const char* name);
    // The candidates of one name: the last that does not carry all of
    // kEngineMadeObjectMark, else the first; null when none loads.
    ShaderAsset* findInIndex(const char* name);
    // Empties the index and inserts every listed pair in list order.
    void rebuildIndex();

    // Lists the shader under the name (replacing its former name); the index follows.
    void setShaderName(InstanceId shader, const char* name);
    const NameMap& nameMap() const { return nameMap_; }
    bool keepListFlag() const { return keepListFlag_ != 0; }
    void setKeepListFlag(bool keep) { keepListFlag_ = keep ? 1 : 0; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    bool storesList(uint32_t archiveFlags) const {
        return (archiveFlags & kArchiveOmitsShaderList) == 0 || keepListFlag_ != 0;
    }
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);

    uint8_t keepListFlag_ = 0;
    NameMap nameMap_;
    NameIndex nameIndex_;
};

// Slot 4; null until the settings are loaded.
ShaderNameRegistry* getShaderNameRegistry();
void registerShaderNameRegistryClass();

// The current name of a renamed shader, or null.
const char* lookupRenamedShaderName(const char* name);

// The shader a shader asks for by name. With dependenciesOnly, only the listed
// shaders are searched (by name, or by the current name of an old one); without
// it, the registry is asked and a found shader is appended to the list once.
// A found shader has its runtime data built.
ShaderAsset* findShaderByName(const char* name, DynamicArray<ObjectReference>& dependencies, bool dependenciesOnly);

}  // namespace engine
