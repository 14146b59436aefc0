// The sync component as a stored object: its class, its stored form in every
// archive kind, and the view ids components take when they are activated.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/sync/SyncTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using Bytes = std::vector<uint8_t>;
using net::NetSyncComponent;
using net::NetworkViewId;

// No owner, enabled, syncMode 2, observed 0x2A, view id number 7 of kind 1 (scene).
const Bytes kStored = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // owner
    0x01, 0x00, 0x00, 0x00,                                                  // enabled, aligned
    0x02, 0x00, 0x00, 0x00,                                                  // syncMode
    0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // observed
    0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                          // number, kind
};
// The values of kStored with the bytes of each four-byte field reversed: syncMode 2 is 00 00 00 02
// here. The enabled flag is a single byte, so it stays first, ahead of its padding.
const Bytes kStoredSwapped = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01,
};

// The page source reads from a DynamicArray, so the bytes are copied into one. The copy is skipped
// for empty input, where data() may be null.
DynamicArray<uint8_t> toArray(const Bytes& bytes) {
    DynamicArray<uint8_t> out(kMemDefault);
    out.resizeZeroed(int32_t(bytes.size()), kMemDefault);
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// The stored form in the machine's own byte order, whatever order the object was read from.
Bytes written(ReflectedObject* source) {
    DynamicArray<uint8_t> out(kMemDefault);
    writeObjectToBuffer(source, &out, 0);
    return Bytes(out.begin(), out.end());
}

class SyncStorageTest : public SyncFixture {
protected:
    NetSyncComponent* fresh() { return make<NetSyncComponent>(*NetSyncComponent::staticDescriptor()); }
    // The array and the page source are locals that the reader only points to, so the stream is
    // detached before they go out of scope. swapped has to agree in two places: the flag given to
    // the reader and the transfer method called.
    static void readStreamed(NetSyncComponent* target, const Bytes& bytes, bool swapped) {
        DynamicArray<uint8_t> array = toArray(bytes);
        ByteArrayPageSource source(&array);
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, target->getMemoryLabel());
        reader.stream.attach(&source, 0, uint32_t(array.size()));
        if (swapped) target->transferReadSwapped(reader);
        else target->transferRead(reader);
        reader.stream.detach();
    }
    // The observed reference is not checked here. The streamed test covers it by comparing the
    // written bytes, and the remap test by reading its byte.
    static void expectStored(const NetSyncComponent& read) {
        EXPECT_EQ(read.getSyncMode(), 2);
        EXPECT_EQ(read.getViewId(), NetworkViewId::makeScene(7));
        EXPECT_TRUE(read.isEnabled());
    }
};

TEST_F(SyncStorageTest, TheClassIs148OnTheToggleableComponentAndItsHookMarksIt) {
    const ClassDescriptor* type = findClassById(kClassIdNetSyncComponent);
    ASSERT_EQ(type, NetSyncComponent::staticDescriptor());
    EXPECT_STREQ(type->name, "NetSyncComponent");
    EXPECT_TRUE(type->isDerivedFrom(*ToggleableComponent::staticDescriptor()));
    // The flag is checked on the descriptor, so this fails if the class registers without its hook
    // having run.
    EXPECT_NE(type->markFlag, 0) << "the class hook sets the registry's marker";
    NetSyncComponent* sync = fresh();
    // What a component holds before any read. The values differ from those in kStored (mode 1
    // against 2, a zero id against scene 7), so expectStored cannot pass on an object that was
    // never read. Only the enabled flag is the same in both.
    EXPECT_TRUE(sync->isEnabled());
    EXPECT_EQ(sync->getSyncMode(), 1);
    EXPECT_TRUE(sync->getViewId().isZero());
    EXPECT_EQ(sync->getGroup(), 0);
}

TEST_F(SyncStorageTest, StreamedReadsInBothOrdersAndTheWriteGiveTheFieldsInOrder) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        NetSyncComponent* read = fresh();
        readStreamed(read, swapped ? kStoredSwapped : kStored, swapped);
        expectStored(*read);
        // Both passes compare with kStored, not with their own input: the swapped read must have
        // turned the values round for the write to match.
        EXPECT_EQ(written(read), kStored);
    }
}

TEST_F(SyncStorageTest, TheConvertingReadFindsTheFieldsByName) {
    NetSyncComponent* read = fresh();
    // The schema is generated from the object itself, so the names and types in the tree are those
    // of the current class, and the read shows that each stored field is found again through the
    // tree.
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(read, &tree, 0);
    DynamicArray<uint8_t> array = toArray(kStored);
    ByteArrayPageSource source(&array);
    ConvertingReader reader;
    reader.prepare(tree.root(), 0, uint32_t(array.size()), 0, read->getMemoryLabel())
        .attach(&source, 0, uint32_t(array.size()));
    transferSafeReadAsRoot(read, reader);
    reader.stream.detach();
    expectStored(*read);
}

// Records the ids it is given and returns each one moved by 100, so a stored result can be told
// from the id that was read.
class RemapCounter : public ReferenceFunctor {
public:
    InstanceId operator()(InstanceId id, uint32_t) override {
        seen.push_back(id);
        return id + 100;
    }
    std::vector<InstanceId> seen;
};

TEST_F(SyncStorageTest, TheRemapPassesTheObservedReferenceAndStoresTheResult) {
    NetSyncComponent* read = fresh();
    readStreamed(read, kStored, false);
    RemapCounter functor;
    ReferenceRemapper remapper(0, true);
    remapper.functor = &functor;
    read->transferRemap(remapper);
    // The observed reference is the last one the component passes, so it is looked for at the
    // back. The assertion comes first because back() on an empty vector is undefined.
    ASSERT_FALSE(functor.seen.empty());
    EXPECT_EQ(functor.seen.back(), 0x2A);
    const Bytes bytes = written(read);
    // observed starts at byte 20: 12 for the owner, 4 for the enabled flag with its padding and 4
    // for syncMode. 0x2A + 100 is 142, which still fits in the one byte compared.
    EXPECT_EQ(bytes[20], 0x2A + 100) << "observed comes back remapped";
}

// Activated components take scene ids: none stored gives the next one, a
// stored id another view has is reported and renumbered.
TEST_F(SyncStorageTest, ActivatedComponentsTakeFreeSceneIds) {
    struct Row {
        const char* name;
        NetworkViewId firstStored, secondStored;
        NetworkViewId firstGets, secondGets;
        bool reported;
    };
    const Row rows[] = {
        {"none stored", {}, {}, NetworkViewId::makeScene(1), NetworkViewId::makeScene(2), false},
        {"distinct ids", NetworkViewId::makeScene(4), NetworkViewId::makeScene(9), NetworkViewId::makeScene(4),
         NetworkViewId::makeScene(9), false},
        {"the same id", NetworkViewId::makeScene(5), NetworkViewId::makeScene(5), NetworkViewId::makeScene(5),
         NetworkViewId::makeScene(6), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransformComponent* a = moving("a");
        TransformComponent* b = moving("b");
        auto* first = fresh();
        auto* second = fresh();
        Bytes stored = kStored;
        // The view id is the last field: its number is at byte 32 (20 plus the 12 bytes of
        // observed) and its kind at 36. Both components share one buffer, which works because each
        // has been read before the next id is written into it.
        for (auto [sync, id] : {std::pair{first, row.firstStored}, std::pair{second, row.secondStored}}) {
            std::memcpy(&stored[32], &id.number, 4);
            std::memcpy(&stored[36], &id.kind, 4);
            readStreamed(sync, stored, false);
        }
        // Read first: the stored owner (none) would take them off their entities.
        a->getEntity()->addComponentRaw(first);
        b->getEntity()->addComponentRaw(second);
        ReportCapture capture;
        // The order decides who keeps a contested id. With 5 stored in both, the first keeps 5 and
        // the second gets 6.
        first->finishSetup(kSetupActivated);
        second->finishSetup(kSetupActivated);
        EXPECT_EQ(first->getViewId(), row.firstGets);
        EXPECT_EQ(second->getViewId(), row.secondGets);
        EXPECT_EQ(capture.contains("taken"), row.reported);
        // The lookup has to reach the second component under the id it ended up with, not the one
        // it was stored with.
        EXPECT_EQ(session->findView(row.secondGets), second);
        // The rows share one session, and a new id is one past the highest in use. If the 9 of the
        // second row stayed, the third row would get 10 where it expects 6.
        destroyObjectIgnoringFiles(first);
        destroyObjectIgnoringFiles(second);
    }
}

}  // namespace
}  // namespace engine::test
