#pragma once
// Names the engine's three small vocabularies: tags (seven built in, the
// project's own numbered from 20000), the 32 layers (0-7 reserved for the
// engine, 8-31 the project's) and the ordered draw groups, whose order is the
// position relative to the default group (id 0). Loaded from the settings
// file with the other global managers (slot 2).
//
// Main thread only. Duplicate names or ids are warnings: the first
// registration wins and loading goes on.

#include <cstdint>
#include <map>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"
#include "objects/entities/ManagerBase.h"

namespace engine {

struct DrawGroup {
    EngineString name;
    int32_t id = 1;
    uint8_t flag = 0;  // not stored
};

constexpr int32_t kFirstProjectTagId = 20000;
constexpr int32_t kLastProjectTagId = 30000;
constexpr int32_t kFirstProjectLayer = 8;

class TagLayerManager : public GlobalManagerBase {
public:
    using NameToId = std::map<EngineString, int32_t, std::less<EngineString>,
                              LabelAllocator<std::pair<const EngineString, int32_t>, kMemTags>>;
    using IdToName = std::map<int32_t, EngineString, std::less<int32_t>,
                              LabelAllocator<std::pair<const int32_t, EngineString>, kMemTags>>;
    using DrawGroupList = std::vector<DrawGroup, LabelAllocator<DrawGroup, kMemTags>>;

    // The built-in vocabulary.
    TagLayerManager(MemoryLabel label, int32_t mode);
    ~TagLayerManager() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    void resetToDefaults() override;

    void addNameEntry(int32_t id, const EngineString& name);
    void addLayerName(int32_t index, const EngineString& name);
    void resetDefaults();
    void ensureDefaultDrawGroup();

    // -1 when the name is not registered.
    int32_t tagIdForName(const EngineString& name) const;
    // The shared empty string when the id is not registered.
    const EngineString& tagNameForId(int32_t id) const;
    int32_t layerIndexForName(const EngineString& name) const;
    // Indexes outside 0-31 are reported and give the empty string.
    const EngineString& getLayerName(int32_t index) const;

    int32_t getDrawGroupCount() const { return static_cast<int32_t>(drawGroups_.size()); }
    // Positions outside the list are reported and give 0.
    int32_t getDrawGroupIdAt(int32_t position) const;
    bool isDrawGroupId(int32_t id) const;
    // Position minus the default group's position; 0 for the default and for unknown ids.
    int32_t getDrawGroupOrder(int32_t id) const;
    int32_t getDrawGroupOrderForName(const EngineString& name) const;
    // 0 for an empty or unknown name.
    int32_t findDrawGroupId(const EngineString& name) const;
    const char* getDrawGroupName(int32_t id) const;
    int32_t defaultDrawGroupIndex() const { return defaultDrawGroupIndex_; }
    const DrawGroupList& drawGroups() const { return drawGroups_; }

    const IdToName& tagNamesById() const { return *tagNamesById_; }

    // The tag names, the 32 layer names and the draw groups (TagLayerManagerTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    // After the defaults were reset and the groups read: names the tags and
    // the project's layers, and puts the default group in place.
    void applyStoredNames(const DynamicArray<EngineString>& tags, const DynamicArray<EngineString>& layers);
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    int32_t positionOfGroup(int32_t id) const;
    int32_t positionOfGroupNamed(const EngineString& name) const;
    void warn(const char* prefix, const EngineString& name) const;

    NameToId* tagIdsByName_;
    IdToName* tagNamesById_;
    void* reservedBlock_;
    NameToId* layerIndexByName_;
    EngineString layerNames_[32];
    DrawGroupList drawGroups_;
    int32_t defaultDrawGroupIndex_ = 0;
};

void registerTagLayerManagerClass();

}  // namespace engine
