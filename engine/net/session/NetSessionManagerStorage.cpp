// The session manager as a stored setting: its class, its three stored fields
// in every archive kind, its frame update and its part of the quit sequence.

#include "app/input/InputAxisManager.h"
#include "app/time/TimeKeeper.h"
#include "net/session/NetSessionManager.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine::net {

namespace {

// Carries the manager's log level, send rate and asset prefab table through streamed reads in
// either byte order, streamed writes, schema building, converting reads and reference remapping.
// Each transfer method runs the base class's part first and wraps its archive in a kind object;
// transferFields then takes the fields in order and picks the transferTable overload for that
// kind, while remapping goes straight to the table. finishSetup derives prefabAssets_, the reverse
// lookup, from the table. The rest feeds elapsed time to the frame update, resets the connection
// state at quit and registers the class.
ClassDescriptor gNetSessionManagerDescriptor;

constexpr const char kLogLevelField[] = "logLevel";
constexpr const char kSendRateField[] = "sendRate";
constexpr const char kAssetPrefabsField[] = "assetPrefabs";
// The scalar settings carry meta flags 4, the table's node meta flags 1.
constexpr uint32_t kSettingMetaFlags = 4;
constexpr uint32_t kTableMetaFlags = 1;
// The streamed size of one pair: four words, then a reference.
constexpr uint32_t kStreamedPairSize = 16 + kStreamedReferenceSize;

// One pair of the table as its archive kinds see it.
struct AssetIdFields {
    static constexpr const char* kTypeName = "AssetId";
    AssetId& id;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("word0", id.words[0]);
        kind.field("word1", id.words[1]);
        kind.field("word2", id.words[2]);
        kind.field("word3", id.words[3]);
    }
};

// Holds id and reference by value because AssetIdFields needs an id it can write to: a reader
// fills a pair and then inserts it, and the writer copies the map's const key into one.
struct AssetPrefabPair {
    static constexpr const char* kTypeName = kSchemaPairType;
    AssetId key;
    ObjectReference prefab;
    template <typename Kind>
    void transferFields(Kind& kind) {
        AssetIdFields keyFields{key};
        kind.field(kSchemaFirstName, keyFields);
        kind.field(kSchemaSecondName, prefab);
    }
};

template <bool Swapped>
void transferTable(StreamReadKind<Swapped>& kind, AssetPrefabMap& table) {
    // Cleared before the count is checked, so a rejected count leaves the table empty instead of
    // holding its old entries.
    table.clear();
    const uint32_t count = readStoredCount<Swapped>(kind.reader);
    if (!acceptStoredCount(kind.reader, count, kStreamedPairSize, "asset prefab table")) return;
    for (uint32_t i = 0; i < count; ++i) {
        AssetPrefabPair pair;
        readField<Swapped>(kind.reader, pair);
        // When two stored pairs share a key, the later one replaces the earlier, so the table can
        // end up smaller than count.
        table.insert_or_assign(pair.key, pair.prefab);
    }
}

void transferTable(StreamWriteKind& kind, AssetPrefabMap& table) {
    kind.writer.writeValue(static_cast<uint32_t>(table.size()));
    for (const auto& [key, prefab] : table) {
        AssetPrefabPair pair{key, prefab};
        writeField(kind.writer, pair);
    }
}

void transferTable(SchemaKind& kind, AssetPrefabMap& table) {
    schemaBeginContainer(kind.builder, kAssetPrefabsField, kSchemaMapType, &table, kTableMetaFlags);
    // A schema describes the shape of an element and not the contents, so one default pair serves
    // for the whole table, even an empty one.
    const AssetPrefabPair element{};
    schemaField(kind.builder, kSchemaElementName, element, 0);
    schemaEndContainer(kind.builder);
}

void transferTable(ConvertingReadKind& kind, AssetPrefabMap& table) {
    uint32_t count = 0;
    if (!convertBeginContainer(kind.reader, kAssetPrefabsField, kSchemaMapType, &count)) return;
    // Cleared only once the container has opened: when convertBeginContainer returns false, the
    // table keeps the entries it had.
    table.clear();
    for (uint32_t i = 0; i < count; ++i) {
        AssetPrefabPair pair;
        convertField(kind.reader, kSchemaElementName, pair);
        table.insert_or_assign(pair.key, pair.prefab);
    }
    convertEndContainer(kind.reader);
}

void transferTable(RemapKind& kind, AssetPrefabMap& table) {
    kind.remapper.pushFlags(kTableMetaFlags);
    // Only the prefab side is an object reference; the key is four plain words, which remapping
    // leaves alone.
    for (auto& entry : table) remapField(kind.remapper, entry.second, 0);
    kind.remapper.popFlags();
}

}  // namespace

// Orders ids by their first differing word, with word 0 counting most: {1, 9, 0, 0} comes before
// {2, 0, 0, 0} because 1 < 2 decides at once. Equal ids give false both ways, as a strict ordering
// requires.
bool assetIdLess(const AssetId& a, const AssetId& b) {
    for (int i = 0; i < 4; ++i) {
        if (a.words[i] != b.words[i]) return a.words[i] < b.words[i];
    }
    return false;
}

ClassDescriptor* NetSessionManager::staticDescriptor() { return &gNetSessionManagerDescriptor; }
const ClassDescriptor* NetSessionManager::classDescriptor() const { return &gNetSessionManagerDescriptor; }

// The streamed write and both streamed reads pass through here, which keeps them agreed on the
// order log level, send rate, table. Moving a field changes the stored layout, so data written
// earlier would be read back wrongly.
template <typename Kind>
void NetSessionManager::transferFields(Kind& kind) {
    kind.field(kLogLevelField, logLevel_, kSettingMetaFlags);
    kind.field(kSendRateField, sendRate_, kSettingMetaFlags);
    transferTable(kind, assetPrefabs_);
}

void NetSessionManager::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void NetSessionManager::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void NetSessionManager::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void NetSessionManager::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void NetSessionManager::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void NetSessionManager::transferRemap(ReferenceRemapper& transfer) {
    GlobalManagerBase::transferRemap(transfer);
    RemapKind kind{transfer};
    // The log level and send rate hold no references, so remapping skips transferFields.
    transferTable(kind, assetPrefabs_);
}

void NetSessionManager::resetToDefaults() {
    GlobalManagerBase::resetToDefaults();
    logLevel_ = 0;
    sendRate_ = kDefaultSendRate;
    assetPrefabs_.clear();
}

void NetSessionManager::finishSetup(int32_t mode) {
    GlobalManagerBase::finishSetup(mode);
    // The lookup is not among the transferred fields, so it has to be rebuilt once the table has
    // its loaded contents.
    rebuildPrefabLookup();
}

void NetSessionManager::rebuildPrefabLookup() {
    prefabAssets_.clear();
    // If several ids name the same prefab, the id visited last is the one the lookup keeps.
    for (const auto& [key, prefab] : assetPrefabs_) prefabAssets_.insert_or_assign(prefab.instanceId, key);
}

void NetSessionManager::update() {
    const TimeKeeper* keeper = getTimeKeeper();
    update(keeper != nullptr ? static_cast<float>(keeper->secondsSinceStart()) : 0.0f);
}

void NetSessionManager::onApplicationQuit() {
    const InputAxisManager* input = getInputAxisManager();
    // Nothing is torn down unless the input manager exists and at least one of its two quit flags
    // is set.
    if (input == nullptr || (input->quitFlags[0] == 0 && input->quitFlags[1] == 0)) return;
    // Comes before the relay settings are reset below, so the disconnect still sees the values the
    // session ran with.
    disconnect(100, true);
    minimumViewIds_ = 100;
    setNatEnabled(false);
    facilitatorAddress_ = SystemAddress{0, kFacilitatorPort, 0xFFFF};
    // Assigned directly because setTesterAddress would create a tester when none exists, only for
    // the next line to release it.
    testerAddress_ = SystemAddress{0, kTesterPort, 0xFFFF};
    releaseTester();
    pingThread_.join(true);
    relayHost_.clear();
    relayAddress_ = SystemAddress{0, kRelayPort, 0xFFFF};
    useRelay_ = false;
    relayPassword_.clear();
}

void registerNetSessionManagerClass() {
    // No class hooks; the class waits unnumbered until the registry numbers it.
    registerClassRecord(makeClassRegistration(&gNetSessionManagerDescriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<NetSessionManager>, kClassNameNetSessionManager,
                                              kClassIdNetSessionManager, sizeof(NetSessionManager), false));
}

NetSessionManager* getNetSessionManager() {
    return static_cast<NetSessionManager*>(
        getGlobalManagerOfClass(kNetSessionManagerSlot, gNetSessionManagerDescriptor));
}

}  // namespace engine::net
