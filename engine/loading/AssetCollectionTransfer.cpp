// AssetCollection's stored form, class version 3, the same field order in
// every archive kind: the asset's name, the preload table, the container
// (path -> {preload index, preload count, asset}), the main asset, the
// version (schema meta flag 4), the collection name (a string, interned on
// read), the dependency names and the scene flag, then alignment.
//
// Older versions, through the converting read: version 1 stored each entry
// and the main asset as a plain reference, which become {0, 0, reference};
// versions 1 and 2 stored no version field, which then keeps its 1.

#include "loading/AssetCollection.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

constexpr uint32_t kMetaVersionField = 0x4;

void entriesFromReferences(const StringToReferenceMap& old, StringToEntryMultimap& entries) {
    entries.clear();
    for (const auto& [path, reference] : old) {
        AssetCollectionEntry entry;
        entry.asset = reference;
        entries.emplace(path, entry);
    }
}

}  // namespace

template <typename Kind>
void AssetCollection::transferFields(Kind& kind) {
    kind.setVersion(kClassVersion);
    kind.field("preloadTable", lookup_.referenceList);
    if (kind.versionEquals(1)) {
        StringToReferenceMap oldEntries;
        kind.field("container", oldEntries);
        entriesFromReferences(oldEntries, lookup_.pathMap);
        ObjectReference oldMain;
        kind.field("mainAsset", oldMain);
        mainAsset_ = AssetCollectionEntry{};
        mainAsset_.asset = oldMain;
    } else {
        kind.field("container", lookup_.pathMap);
        kind.field("mainAsset", mainAsset_);
    }
    if (!kind.versionEquals(1) && !kind.versionEquals(2)) kind.field("version", collectionVersion_, kMetaVersionField);
    kind.field("collectionName", collectionName_);
    kind.field("dependencies", dependencyNames_);
    kind.field("isSceneCollection", sceneFlag_);
    kind.align();
}

void AssetCollection::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
    lookup_.rebuildIndexes();
}

void AssetCollection::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
    lookup_.rebuildIndexes();
}

void AssetCollection::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
    lookup_.rebuildIndexes();
}

void AssetCollection::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
    lookup_.rebuildIndexes();
}

void AssetCollection::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
    lookup_.rebuildIndexes();
}

void AssetCollection::transferRemap(ReferenceRemapper& transfer) {
    NamedAsset::transferRemap(transfer);
    RemapKind kind{transfer};
    transferFields(kind);
}

}  // namespace engine
