// SceneManagementAsset's stored form, the same in every archive kind after
// the asset's name: the preload list (u32 count, 12-byte references), the
// dependency names (u32 count, each a u32 length and characters, aligned).

#include "loading/SceneManagementAsset.h"

#include "objects/files/SettingsManagers.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

// The class's identity: the type check below, both descriptor getters and the registration use
// this one address.
ClassDescriptor gSceneManagementAssetDescriptor;

// Aux flags of the loading code's assets: flags-word bits 13 and 15-18.
constexpr uint32_t kLoadedAssetAuxFlags = 0x3d;

// Accepts whatever object the settings loader passes in; null or an object of another class adds
// nothing to the output.
void appendSceneManagementIds(ReflectedObject* asset, DynamicArray<InstanceId>& out) {
    if (asset == nullptr || !asset->isDerivedFrom(*SceneManagementAsset::staticDescriptor())) return;
    static_cast<const SceneManagementAsset*>(asset)->appendPreloadIds(out);
}

}  // namespace

SceneManagementAsset::SceneManagementAsset(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {
    // The aux field starts at bit 13 of the flags word: 0x3d has bits 0 and 2 to 5 set, which land
    // on bits 13 and 15 to 18.
    setAuxFlagsField(kLoadedAssetAuxFlags);
}

SceneManagementAsset::~SceneManagementAsset() = default;

ClassDescriptor* SceneManagementAsset::staticDescriptor() { return &gSceneManagementAssetDescriptor; }
const ClassDescriptor* SceneManagementAsset::classDescriptor() const { return &gSceneManagementAssetDescriptor; }

void SceneManagementAsset::appendPreloadIds(DynamicArray<InstanceId>& out) const {
    // Adds to what the caller's array already holds, and keeps duplicates.
    for (const ObjectReference& reference : preloadList_) out.push_back(reference.instanceId);
}

// The safe read, the schema, both stream reads and the write share this order, so a field added or
// moved here changes all of them together and with them the stored form.
template <typename Kind>
void SceneManagementAsset::transferFields(Kind& kind) {
    kind.field("preloadList", preloadList_);
    kind.field("dependencies", dependencyNames_);
}

void SceneManagementAsset::transferSafeRead(ConvertingReader& transfer) {
    // The base goes first in each transfer because the asset's name precedes these fields in the
    // stored form.
    NamedAsset::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void SceneManagementAsset::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void SceneManagementAsset::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void SceneManagementAsset::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void SceneManagementAsset::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void SceneManagementAsset::transferRemap(ReferenceRemapper& transfer) {
    NamedAsset::transferRemap(transfer);
    RemapKind kind{transfer};
    // The names are plain text with no references to remap. The remap doesn't go through
    // transferFields, so a new field that holds references must be listed here as well.
    kind.field("preloadList", preloadList_);
}

void registerSceneManagementAssetClass() {
    registerClassRecord(makeClassRegistration(&gSceneManagementAssetDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<SceneManagementAsset>,
                                              kClassNameSceneManagementAsset, kClassIdSceneManagementAsset,
                                              sizeof(SceneManagementAsset), false));
    setSceneManagementIdsHook(&appendSceneManagementIds);
}

}  // namespace engine
