/*
 * Registers tag, layer and draw group names and answers lookups over them. Tags sit in two maps,
 * by name and by id; layers in a map by name and a 32-entry array; draw groups in an ordered list.
 * The constructor and resetToDefaults both go through resetDefaults, which empties all of these
 * and adds the built-in names through addNameEntry and addLayerName, the same calls that loading
 * uses for stored names. Draw group orders are positions relative to defaultDrawGroupIndex_, so
 * that index must be brought up to date whenever the list changes.
 */
#include "objects/entities/TagLayerManager.h"

#include <new>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/ClassIds.h"

namespace engine {

namespace {

ClassDescriptor gTagLayerManagerDescriptor;

struct BuiltinName {
    int32_t id;
    const char* text;
};

// In registration order (7 before 6); tag 4 and layers 3, 6 and 7 have no name.
constexpr BuiltinName kBuiltinTags[] = {
    {0, "NoTagSet"}, {1, "Spawner"}, {2, "Target"}, {3, "ToolsGroup"},
    {5, "ViewCamera"}, {7, "SessionControl"}, {6, "Avatar"},
};
constexpr BuiltinName kBuiltinLayers[] = {
    {0, "General"}, {1, "OverlayEffect"}, {2, "SkipRayQueries"}, {4, "Fluid"}, {5, "2D"},
};
constexpr const char* kDefaultDrawGroupName = "Standard";
constexpr const char* kUnknownDrawGroupName = "<unknown group>";

template <typename Map>
Map* createMap() {
    // Only the map object is placed in this kMemManagers block; its nodes come from the map's own
    // allocator. The block must go back through destroyMap, not through delete.
    return new (memAllocateSimple(sizeof(Map), kMemManagers, 16, ENGINE_MEM_SITE)) Map();
}

template <typename Map>
void destroyMap(Map* map) {
    // The destructor releases the nodes first; memFree then returns only the block that held the
    // map object.
    map->~Map();
    memFree(map, kMemManagers);
}

}  // namespace

TagLayerManager::TagLayerManager(MemoryLabel label, int32_t mode)
    : GlobalManagerBase(label, mode),
      tagIdsByName_(createMap<NameToId>()),
      tagNamesById_(createMap<IdToName>()),
      reservedBlock_(memAllocateSimple(4, kMemManagers, 16, ENGINE_MEM_SITE)),
      layerIndexByName_(createMap<NameToId>()) {
    // The maps must exist by now, since resetDefaults clears them through their pointers.
    resetDefaults();
}

TagLayerManager::~TagLayerManager() {
    destroyMap(tagIdsByName_);
    destroyMap(tagNamesById_);
    destroyMap(layerIndexByName_);
    memFree(reservedBlock_, kMemManagers);
}

ClassDescriptor* TagLayerManager::staticDescriptor() { return &gTagLayerManagerDescriptor; }
const ClassDescriptor* TagLayerManager::classDescriptor() const { return &gTagLayerManagerDescriptor; }

void TagLayerManager::resetToDefaults() { resetDefaults(); }

void TagLayerManager::warn(const char* prefix, const EngineString& name) const {
    StdString text = formatString("%s '%s'; the first registration is kept", prefix, name.c_str());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportMessage, getInstanceId());
}

void TagLayerManager::addNameEntry(int32_t id, const EngineString& name) {
    // The two maps are filled independently. If 20000 and 20001 are both "Foo", the name leads to
    // 20000, yet both ids give "Foo". Unnamed tags share the empty key, so that clash is expected
    // and stays silent.
    if (!tagIdsByName_->emplace(name, id).second && !name.empty()) warn("Two tags are named", name);
    if (!tagNamesById_->emplace(id, name).second) warn("A tag id is given twice, the second time for", name);
}

void TagLayerManager::addLayerName(int32_t index, const EngineString& name) {
    // Checked before either container is touched, because the index is used directly on the
    // 32-entry array below.
    if (index < 0 || index >= 32) {
        StdString text = formatString("Layer index %d of layer name '%s' is outside 0 to 31", index, name.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    if (!layerIndexByName_->emplace(name, index).second && !name.empty()) warn("Two layers are named", name);
    // An empty slot counts as unnamed, so an empty name leaves the layer open for a later one.
    if (layerNames_[index].empty()) {
        layerNames_[index] = name;
    } else {
        warn("A layer that has a name already is given another one,", name);
    }
}

void TagLayerManager::resetDefaults() {
    tagIdsByName_->clear();
    tagNamesById_->clear();
    layerIndexByName_->clear();
    // addLayerName fills only empty slots, so without this a second reset would warn about each
    // built-in layer.
    for (EngineString& name : layerNames_) name.assign("", 0);
    drawGroups_.clear();
    // The id 0 is given explicitly because a default-constructed DrawGroup has id 1.
    drawGroups_.push_back(DrawGroup{EngineString(kDefaultDrawGroupName), 0, 0});
    defaultDrawGroupIndex_ = 0;
    for (const BuiltinName& tag : kBuiltinTags) addNameEntry(tag.id, EngineString(tag.text));
    for (const BuiltinName& layer : kBuiltinLayers) addLayerName(layer.id, EngineString(layer.text));
}

void TagLayerManager::ensureDefaultDrawGroup() {
    if (positionOfGroup(0) >= 0) return;
    // Inserting at the front keeps the order of the other groups and makes them positive: ids {5,
    // 9} become {0, 5, 9}, with orders 1 and 2.
    drawGroups_.insert(drawGroups_.begin(), DrawGroup{EngineString(kDefaultDrawGroupName), 0, 0});
    defaultDrawGroupIndex_ = 0;
}

int32_t TagLayerManager::tagIdForName(const EngineString& name) const { return findIntByString(*tagIdsByName_, name); }
const EngineString& TagLayerManager::tagNameForId(int32_t id) const { return findStringByKey(*tagNamesById_, id); }
int32_t TagLayerManager::layerIndexForName(const EngineString& name) const {
    return findIntByString(*layerIndexByName_, name);
}

const EngineString& TagLayerManager::getLayerName(int32_t index) const {
    if (index < 0 || index >= 32) {
        StdString text = formatString("Layer %d does not exist; layers are 0 to 31", index);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return emptyEngineString();
    }
    return layerNames_[index];
}

int32_t TagLayerManager::getDrawGroupIdAt(int32_t position) const {
    if (position < 0 || position >= getDrawGroupCount()) {
        StdString text = formatString("There is no draw group at position %d; there are %d", position,
                                      getDrawGroupCount());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        // This is also the default group's id, so the result alone does not tell a caller that the
        // position was wrong.
        return 0;
    }
    return drawGroups_[static_cast<size_t>(position)].id;
}

int32_t TagLayerManager::positionOfGroup(int32_t id) const {
    for (size_t i = 0; i < drawGroups_.size(); ++i) {
        if (drawGroups_[i].id == id) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TagLayerManager::positionOfGroupNamed(const EngineString& name) const {
    // A stored group may have an empty name, but it can't be found by it.
    if (name.empty()) return -1;
    for (size_t i = 0; i < drawGroups_.size(); ++i) {
        if (drawGroups_[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

// The default id is accepted without a search, so it is valid even while the list lacks it.
bool TagLayerManager::isDrawGroupId(int32_t id) const { return id == 0 || positionOfGroup(id) >= 0; }

int32_t TagLayerManager::getDrawGroupOrder(int32_t id) const {
    if (id == 0) return 0;
    const int32_t position = positionOfGroup(id);
    // With ids {4, 0, 9} the default index is 1, so group 4 has order -1 and group 9 has order 1.
    return position >= 0 ? position - defaultDrawGroupIndex_ : 0;
}

int32_t TagLayerManager::getDrawGroupOrderForName(const EngineString& name) const {
    const int32_t position = positionOfGroupNamed(name);
    return position >= 0 ? position - defaultDrawGroupIndex_ : 0;
}

int32_t TagLayerManager::findDrawGroupId(const EngineString& name) const {
    const int32_t position = positionOfGroupNamed(name);
    return position >= 0 ? drawGroups_[position].id : 0;
}

const char* TagLayerManager::getDrawGroupName(int32_t id) const {
    // The default group answers with the constant, whatever name its list entry was loaded with.
    if (id == 0) return kDefaultDrawGroupName;
    const int32_t position = positionOfGroup(id);
    // The pointer belongs to the list entry's string, so it must not be kept across a reset or a
    // load.
    return position >= 0 ? drawGroups_[position].name.c_str() : kUnknownDrawGroupName;
}

void registerTagLayerManagerClass() {
    ClassRegistration record = makeClassRegistration(
        &gTagLayerManagerDescriptor, GlobalManagerBase::staticDescriptor(), &createObjectFactory<TagLayerManager>,
        kClassNameTagLayerManager, kClassIdTagLayerManager, sizeof(TagLayerManager), false);
    record.extraFlag = 1;
    registerClassRecord(record);
}

}  // namespace engine
