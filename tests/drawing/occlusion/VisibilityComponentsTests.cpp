// The four visibility classes: their stored forms against hand-written bytes,
// the data asset's hand-over of its blob to the service, the settings'
// obsolete embedded data and the gates' state.

#include "drawing/occlusion/VisibilityComponents.h"

#include <gtest/gtest.h>

#include "OcclusionTestHelpers.h"
#include "drawing/occlusion/OcclusionData.h"
#include "loading/RecordArrayTransfers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using VisibilityComponents = OcclusionFixture;

// A streamed object reference: the id, then eight bytes the stream keeps empty.
void reference(ByteBuilder& b, InstanceId id) { b.u32(static_cast<uint32_t>(id)).u64(0); }

void vector3(ByteBuilder& b, float x, float y, float z) { b.f32(x).f32(y).f32(z); }

// A region stores size, centre and then its one-byte flag, while a gate stores the flag first, so
// the gate's padding falls before its vectors. The six region numbers all differ, so exchanging
// size and centre, or two axes, would change the bytes.
TEST_F(VisibilityComponents, RegionAndGateStoreTheirFieldsInTheirOwnOrders) {
    auto* region = create<OcclusionRegion>(*OcclusionRegion::staticDescriptor());
    region->regionSize = Vector3{2, 3, 4};
    region->regionCentre = Vector3{-1, 0, 1};
    region->regionFlag = 0;
    ByteBuilder regionBytes;
    // The object was created on its own, without an entity, so the leading reference carries id 0.
    reference(regionBytes, 0);
    vector3(regionBytes, 2, 3, 4);
    vector3(regionBytes, -1, 0, 1);
    regionBytes.u8(0).align();
    EXPECT_EQ(writeStreamed(region, 0), regionBytes.bytes);

    auto* gate = create<VisibilityGate>(*VisibilityGate::staticDescriptor());
    gate->open = 0;
    gate->gateCentre = Vector3{5, 6, 7};
    ByteBuilder gateBytes;
    reference(gateBytes, 0);
    gateBytes.u8(0).align();
    vector3(gateBytes, 5, 6, 7);
    // The test never sets the gate's size, so these bytes also pin the 1, 1, 1 that a new gate
    // starts with.
    vector3(gateBytes, 1, 1, 1);
    EXPECT_EQ(writeStreamed(gate, 0), gateBytes.bytes);

    // Big-endian bytes of the same gate read back into a fresh one.
    ByteBuilder swapped(true);
    // The builder swaps the numbers it is given, so the calls name the same values as for the
    // native form and only the byte order differs.
    reference(swapped, 0);
    swapped.u8(1).align();
    vector3(swapped, 5, 6, 7);
    // The size differs from the default 1, 1, 1, so the check below can pass only if the vector
    // was really read.
    vector3(swapped, 1, 2, 3);
    auto* read = create<VisibilityGate>(*VisibilityGate::staticDescriptor());
    readStreamed(read, swapped.bytes, 0, true);
    EXPECT_EQ(read->open, 1);
    EXPECT_EQ(read->gateCentre, (Vector3{5, 6, 7}));
    EXPECT_EQ(read->gateSize, (Vector3{1, 2, 3}));
}

// The version is taken from the schema that each class generates for itself. Changing a class's
// stored fields together with its version therefore means changing the number here too.
TEST_F(VisibilityComponents, SchemaVersionsAreTwoOneTwoOne) {
    struct Case {
        const ClassDescriptor* type;
        int32_t version;
    };
    for (const Case& c : {Case{OcclusionRegion::staticDescriptor(), 2}, Case{VisibilityGate::staticDescriptor(), 1},
                          Case{SceneVisibilitySettings::staticDescriptor(), 2},
                          Case{VisibilityDataAsset::staticDescriptor(), 1}}) {
        // The object is made from its descriptor alone, so one loop can handle four unrelated
        // classes through their common base.
        ReflectedObject* object = create<ReflectedObject>(*c.type);
        SchemaTree tree(kMemSchema);
        generateSchemaForObject(object, &tree, 0);
        // The root node stands for the object itself, so its version is the one the class declares
        // for its whole stored form.
        EXPECT_EQ(tree.root().node().version, c.version) << c.type->name;
    }
}

TEST_F(VisibilityComponents, SettingsStoreTheSceneIdWordByWordBeforeTheirReferences) {
    auto* settings = create<SceneVisibilitySettings>(*SceneVisibilitySettings::staticDescriptor());
    // The bytes within each word differ and the two middle words stay zero, so a reversed word
    // (0x04030201) or a reversed word order would both be noticed.
    settings->sceneId.words[0] = 0x01020304u;
    settings->sceneId.words[3] = 0xA0B0C0D0u;
    settings->visibilityData.instanceId = 77;
    settings->staticRenderers.push_back(ObjectReference{5});
    settings->staticRenderers.push_back(ObjectReference{6});
    settings->gates.push_back(ObjectReference{9});
    // The expected layout is 16 bytes of scene id, a 12-byte reference, then each array as a
    // 32-bit count followed by its 12-byte references. With two renderers and one gate that makes
    // 16 + 12 + 4 + 24 + 4 + 12 = 72 bytes.
    ByteBuilder b;
    b.u32(0x01020304u).u32(0).u32(0).u32(0xA0B0C0D0u);
    reference(b, 77);
    b.u32(2);
    reference(b, 5);
    reference(b, 6);
    b.u32(1);
    reference(b, 9);
    EXPECT_EQ(writeStreamed(settings, 0), b.bytes);

    ByteBuilder swapped(true);
    swapped.u32(0x01020304u).u32(0).u32(0).u32(0xA0B0C0D0u);
    reference(swapped, 77);
    swapped.u32(1);
    reference(swapped, 5);
    // An empty array is stored as its zero count and nothing else.
    swapped.u32(0);
    auto* read = create<SceneVisibilitySettings>(*SceneVisibilitySettings::staticDescriptor());
    readStreamed(read, swapped.bytes, 0, true);
    EXPECT_EQ(read->sceneId, settings->sceneId);
    EXPECT_EQ(read->visibilityData.instanceId, 77);
    ASSERT_EQ(read->staticRenderers.size(), 1);
    EXPECT_TRUE(read->gates.empty());
}

// The asset's stored form: the name, the blob and its records.
std::vector<uint8_t> assetBytes(bool bigEndian, const std::vector<uint8_t>& blob,
                                const std::vector<SceneVisibilityRecord>& records) {
    // The same helper builds the input for reads and the expected output of writes, in either byte
    // order. The blob's bytes go in one by one and are therefore not swapped by the builder; a
    // big-endian blob has to arrive here already swapped.
    ByteBuilder b(bigEndian);
    b.text("data").align();
    b.u32(static_cast<uint32_t>(blob.size()));
    for (uint8_t byte : blob) b.u8(byte);
    // A blob may have a length that is not a multiple of the alignment, so padding follows it
    // before the record count.
    b.align();
    b.u32(static_cast<uint32_t>(records.size()));
    for (const SceneVisibilityRecord& r : records) {
        // A record takes 32 bytes: four 32-bit numbers for the two ranges, then the four words of
        // the scene id.
        b.u32(r.firstRenderer).u32(r.rendererCount).u32(r.firstGate).u32(r.gateCount);
        for (uint32_t word : r.sceneId.words) b.u32(word);
    }
    return b.bytes;
}

// Two layers are swapped by different code. The transfer turns the records and the counts, but
// treats the blob as plain bytes, and the service turns the blob's contents when it takes them
// over.
TEST_F(VisibilityComponents, TheSwappedReadHandsTheBlobOnAsStoredAndSwapsTheRecords) {
    OcclusionDataDescription data;
    data.staticTable = {1, 0};
    data.swapped = true;
    const std::vector<uint8_t> swappedBlob = writeOcclusionData(data);
    const SceneVisibilityRecord r = record(0x11223344u, 0, 2, 0, 0);
    auto* asset = create<VisibilityDataAsset>(*VisibilityDataAsset::staticDescriptor());
    readStreamed(asset, assetBytes(true, swappedBlob, {r}), 0, true);
    ASSERT_NE(asset->dataHandle, 0u) << "the service turns swapped data itself";
    // The handle is the address of the service's data, so its first word can be read directly.
    // Seeing it in native order proves that the copy was turned.
    EXPECT_EQ(readOcclusionWord(reinterpret_cast<const void*>(asset->dataHandle), 0), 0xD6000012u);
    EXPECT_EQ(service().getStaticRendererTableIndex(asset->dataHandle, 0), 1);
    ASSERT_EQ(asset->sceneRecords.size(), 1);
    EXPECT_EQ(asset->sceneRecords[0].rendererCount, 2);
    EXPECT_EQ(asset->sceneRecords[0].sceneId.words[0], 0x11223344u);
    // Written again natively: the service's (turned) copy, then the records.
    data.swapped = false;
    // Only the description's byte order changes, so the expected blob is the native form of the
    // same data. The write has to come from the service's copy, since the bytes that were read
    // were big-endian.
    EXPECT_EQ(writeStreamed(asset, 0), assetBytes(false, writeOcclusionData(data), {r}));
}

// Three reads go into the same asset, so each one must also deal with what the previous one left:
// a valid handle, then none.
TEST_F(VisibilityComponents, AnEmptyBlobReleasesTheHandleAndARefusedOneWritesAnEmptyArray) {
    const std::vector<uint8_t> blob = writeOcclusionData(OcclusionDataDescription{});
    auto* asset = create<VisibilityDataAsset>(*VisibilityDataAsset::staticDescriptor());
    readStreamed(asset, assetBytes(false, blob, {}), 0, false);
    ASSERT_NE(asset->dataHandle, 0u);
    // An empty blob is a real value and replaces the old data. A stored form that lacks the field
    // altogether behaves differently and leaves the handle alone.
    readStreamed(asset, assetBytes(false, {}, {}), 0, false);
    EXPECT_EQ(asset->dataHandle, 0u);

    OcclusionDataDescription bad;
    // The first word differs by one from the 0xD6000012 of accepted data, which is enough for the
    // blob to be refused.
    bad.word0 = 0xD6000013u;
    ReportCapture capture;
    readStreamed(asset, assetBytes(false, writeOcclusionData(bad), {}), 0, false);
    EXPECT_EQ(asset->dataHandle, 0u);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    // With no handle there is nothing to copy, so the blob is written as a count of zero and the
    // rest of the asset is still stored normally.
    EXPECT_EQ(writeStreamed(asset, 0), assetBytes(false, {}, {}));
}

// The stored settings of version 1, which carried the blob themselves.
struct OldSettings {
    VisibilitySceneId sceneId;
    ObjectReference visibilityData;
    DynamicArray<ObjectReference> staticRenderers{kMemDefault};
    DynamicArray<ObjectReference> gates{kMemDefault};
    DynamicArray<uint8_t> dataBlob = DynamicArray<uint8_t>(kMemDefault);
    template <typename Kind>
    void transferFields(Kind& kind) {
        // The lower version, together with the extra field below, is what makes this an old form
        // of the settings.
        kind.setVersion(1);
        kind.field("sceneId", sceneId);
        kind.field("visibilityData", visibilityData);
        kind.field("staticRenderers", staticRenderers);
        kind.field("gates", gates);
        kind.field("dataBlob", dataBlob);
        // The byte array can end at any offset, so the record is padded after it.
        kind.align();
    }
};

// The run without a blob is the control: old settings alone cause no error, so the single error of
// the second run comes from the embedded bytes.
TEST_F(VisibilityComponents, VersionOneSettingsWithEmbeddedDataReportItAndKeepNone) {
    for (bool withBlob : {false, true}) {
        OldSettings old;
        old.sceneId.words[1] = 42;
        old.staticRenderers.push_back(ObjectReference{3});
        if (withBlob) old.dataBlob.push_back(1);
        // The record is stored under the real class name, so the conversion treats it as older
        // data of that class.
        StoredObject stored = storeRecord(old, "SceneVisibilitySettings");
        auto* settings = create<SceneVisibilitySettings>(*SceneVisibilitySettings::staticDescriptor());
        ReportCapture capture;
        convertObject(stored, settings);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), withBlob ? 1u : 0u)
            << (capture.messages().empty() ? std::string() : capture.messages()[0]);
        EXPECT_EQ(settings->sceneId.words[1], 42u);
        EXPECT_EQ(settings->staticRenderers.size(), 1);
        // The embedded bytes are dropped, and no asset is made from them: the reference stays
        // empty while the other fields arrive as usual.
        EXPECT_EQ(settings->visibilityData.instanceId, 0);
    }
}

// A stored form of the asset with its records but no blob field, for the converting read below.
struct RecordsOnly {
    DynamicArray<SceneVisibilityRecord> sceneRecords{kMemDefault};
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(1);
        kind.field("sceneRecords", sceneRecords);
    }
};

// A field that is absent must not be taken for an empty blob, because an empty blob releases the
// handle. The records are present and are still replaced.
TEST_F(VisibilityComponents, AConvertingReadWithoutTheBlobFieldKeepsTheHandle) {
    auto* asset = makeAsset(OcclusionDataDescription{}, {});
    const uintptr_t handle = asset->dataHandle;
    ASSERT_NE(handle, 0u);
    RecordsOnly stored;
    stored.sceneRecords.push_back(record(3, 0, 1, 0, 0));
    StoredObject object = storeRecord(stored, "VisibilityDataAsset");
    convertObject(object, asset);
    EXPECT_EQ(asset->dataHandle, handle);
    ASSERT_EQ(asset->sceneRecords.size(), 1);
    EXPECT_EQ(asset->sceneRecords[0].sceneId.words[0], 3u);
}

// The three renderer ranges are 0 to 1, 2 to 4 and 5 to 8, so the table size is 2 + 3 + 4 = 9. Two
// records share an id, and a first renderer of 2 rather than 5 shows that the earlier one was
// found.
TEST_F(VisibilityComponents, RecordLookUpsGiveTheFirstOfEqualIdsAndTheTableSizeSumsTheCounts) {
    auto* asset = makeAsset(OcclusionDataDescription{},
                            {record(1, 0, 2, 0, 0), record(2, 2, 3, 0, 0), record(2, 5, 4, 0, 0)});
    VisibilitySceneId two;
    two.words[0] = 2;
    ASSERT_NE(asset->findSceneRecord(two), nullptr);
    EXPECT_EQ(asset->findSceneRecord(two)->firstRenderer, 2);
    // Only the last word changes, so a comparison that stopped after the first word would still
    // find a record.
    two.words[3] = 1;
    EXPECT_EQ(asset->findSceneRecord(two), nullptr) << "all four words count";
    EXPECT_EQ(asset->getRendererTableSize(), 9);
    asset->releaseData();
    EXPECT_EQ(asset->dataHandle, 0u);
}

// The stored flag decides only while the gate has an active entity. In both other cases the flag
// is 0 and the gate still counts as open.
TEST_F(VisibilityComponents, AGateOutsideTheDataOnlyStoresItsFlagAndAnInactiveOneCountsAsOpen) {
    VisibilityGate* gate = makeGate(true);
    EXPECT_TRUE(gate->isLinked());
    EXPECT_EQ(getVisibilityGateList(), gate);
    ReportCapture capture;
    gate->setOpen(false);
    EXPECT_EQ(gate->open, 0);
    EXPECT_FALSE(gate->isOpen());
    // Closing a gate that the data does not cover is a normal case, so nothing may be reported.
    EXPECT_EQ(capture.count(), 0u);
    gate->getEntity()->setActiveFlag(false);
    // Changing the flag is followed by an explicit refresh, which brings the entity's activation
    // up to date before the gate is asked again.
    gate->getEntity()->refreshActivation();
    EXPECT_TRUE(gate->isOpen());
    auto* loose = create<VisibilityGate>(*VisibilityGate::staticDescriptor());
    loose->open = 0;
    EXPECT_TRUE(loose->isOpen()) << "no entity";
}

}  // namespace
}  // namespace engine::test
