// The session manager as a stored setting: its class, its stored form in every
// archive kind, the frame's update through the manager base and the quit step.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/AppClasses.h"
#include "app/input/InputAxisManager.h"
#include "app/time/TimeKeeper.h"
#include "app/time/TimeSource.h"
#include "net/NetClasses.h"
#include "net/session/NetSessionManager.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/ReportCapture.h"

namespace engine::net {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ReportCapture;

// logLevel 2, sendRate 10.0, two pairs stored out of order: the key with word
// 0 = 0x80000000 (prefab 0x2A) before the key with word 0 = 1 (prefab 0x2B).
const Bytes kStored = {
    0x02, 0x00, 0x00, 0x00,                          // logLevel
    0x00, 0x00, 0x20, 0x41,                          // sendRate 10.0f
    0x02, 0x00, 0x00, 0x00,                          // 2 pairs
    0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00,  // key words 0, 1
    0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // key words 2, 3
    0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // reference
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
    0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
const Bytes kStoredSwapped = {
    0x00, 0x00, 0x00, 0x02,
    0x41, 0x20, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x02,
    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04,
    0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09,
    0x00, 0x00, 0x00, 0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
// What the write gives: the pairs in key order, word 0 compared unsigned.
const Bytes kWritten = {
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x41, 0x02, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
    0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

const AssetId kHighKey{{0x80000000u, 2, 3, 4}};
const AssetId kLowKey{{1, 0, 0, 9}};

void prepareClasses() {
    static const bool ready = [] {
        addAppClassRegistrations();
        addNetClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        return true;
    }();
    (void)ready;
}

template <typename T>
T* newObject() {
    prepareClasses();
    return static_cast<T*>(createObjectOfClass(T::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

DynamicArray<uint8_t> toArray(const Bytes& bytes) {
    DynamicArray<uint8_t> out(kMemDefault);
    out.resizeZeroed(int32_t(bytes.size()), kMemDefault);
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

void readStreamed(NetSessionManager* target, const Bytes& bytes, bool swapped) {
    DynamicArray<uint8_t> array = toArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, target->getMemoryLabel());
    reader.stream.attach(&source, 0, uint32_t(array.size()));
    if (swapped) {
        target->transferReadSwapped(reader);
    } else {
        target->transferRead(reader);
    }
    reader.stream.detach();
}

Bytes written(NetSessionManager* source) {
    DynamicArray<uint8_t> out(kMemDefault);
    writeObjectToBuffer(source, &out, 0);
    return Bytes(out.begin(), out.end());
}

void expectStoredValues(NetSessionManager& read) {
    EXPECT_EQ(read.getLogLevel(), 2);
    EXPECT_EQ(read.getSendRate(), 10.0f);
    ASSERT_EQ(read.assetPrefabs().size(), 2u);
    EXPECT_EQ(read.assetPrefabs().at(kHighKey).instanceId, 0x2A);
    EXPECT_EQ(read.assetPrefabs().at(kLowKey).instanceId, 0x2B);
}

TEST(NetSessionManagerClass, IsRegisteredAsAGlobalManagerAndFoundInItsSlot) {
    prepareClasses();
    const ClassDescriptor* type = findClassById(kClassIdNetSessionManager);
    ASSERT_EQ(type, NetSessionManager::staticDescriptor());
    EXPECT_STREQ(type->name, "NetSessionManager");
    EXPECT_TRUE(type->isDerivedFrom(*GlobalManagerBase::staticDescriptor()));
    EXPECT_EQ(getGlobalManagerExpectedClass(kNetSessionManagerSlot), type);

    NetSessionManager* manager = newObject<NetSessionManager>();
    EXPECT_EQ(getNetSessionManager(), nullptr) << "the settings loader fills the slot, not the constructor";
    setGlobalManager(kNetSessionManagerSlot, manager);
    EXPECT_EQ(getNetSessionManager(), manager);
    destroyObject(manager);
    EXPECT_EQ(getGlobalManager(kNetSessionManagerSlot), nullptr) << "a destroyed manager leaves its slot";
}

TEST(NetSessionManagerStoredForm, StreamedReadsInBothOrdersThenTheWriteGiveTheKeyOrderedBytes) {
    for (bool swapped : {false, true}) {
        NetSessionManager* read = newObject<NetSessionManager>();
        readStreamed(read, swapped ? kStoredSwapped : kStored, swapped);
        expectStoredValues(*read);
        EXPECT_EQ(written(read), kWritten) << swapped;
        destroyObject(read);
    }
}

TEST(NetSessionManagerStoredForm, TheConvertingReadFindsTheFieldsByName) {
    NetSessionManager* read = newObject<NetSessionManager>();
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(read, &tree, 0);
    DynamicArray<uint8_t> array = toArray(kWritten);
    ByteArrayPageSource source(&array);
    ConvertingReader reader;
    reader.prepare(tree.root(), 0, uint32_t(array.size()), 0, read->getMemoryLabel())
        .attach(&source, 0, uint32_t(array.size()));
    read->assetPrefabs()[AssetId{{7, 7, 7, 7}}] = ObjectReference{5};
    transferSafeReadAsRoot(read, reader);
    reader.stream.detach();
    expectStoredValues(*read);
    EXPECT_EQ(read->assetPrefabs().count(AssetId{{7, 7, 7, 7}}), 0u) << "the table is emptied first";
    destroyObject(read);
}

TEST(NetSessionManagerStoredForm, APairCountTheBytesCannotHoldIsRefusedWithAReport) {
    const Bytes damaged = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x41, 0xFF, 0xFF, 0xFF, 0x7F,
                           0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    ReportCapture capture;
    NetSessionManager* read = newObject<NetSessionManager>();
    read->assetPrefabs()[kLowKey] = ObjectReference{5};
    readStreamed(read, damaged, false);
    EXPECT_TRUE(read->assetPrefabs().empty());
    EXPECT_GE(capture.count(), 1u);
    destroyObject(read);
}

class CountingFunctor : public ReferenceFunctor {
public:
    InstanceId operator()(InstanceId id, uint32_t flags) override {
        seen.push_back({id, flags});
        return id + 100;
    }
    std::vector<std::pair<InstanceId, uint32_t>> seen;
};

TEST(NetSessionManagerStoredForm, TheRemapVisitsEveryPrefabAndTheLookupIsRebuiltAfterLoading) {
    NetSessionManager* manager = newObject<NetSessionManager>();
    readStreamed(manager, kStored, false);
    CountingFunctor functor;
    ReferenceRemapper remapper(0, true);
    remapper.functor = &functor;
    manager->transferRemap(remapper);
    ASSERT_EQ(functor.seen.size(), 2u);
    EXPECT_EQ(functor.seen[0].second & 1u, 1u) << "the table's meta flags";
    EXPECT_EQ(manager->assetPrefabs().at(kLowKey).instanceId, 0x2B + 100);

    EXPECT_TRUE(manager->prefabAssets().empty());
    manager->finishSetup(kSetupAfterLoad);
    ASSERT_EQ(manager->prefabAssets().size(), 2u);
    EXPECT_EQ(manager->prefabAssets().at(0x2A + 100), kHighKey);
    EXPECT_EQ(manager->prefabAssets().at(0x2B + 100), kLowKey);

    manager->resetToDefaults();
    EXPECT_EQ(manager->getLogLevel(), 0);
    EXPECT_EQ(manager->getSendRate(), NetSessionManager::kDefaultSendRate);
    EXPECT_TRUE(manager->assetPrefabs().empty());
    destroyObject(manager);
}

class SteppedClock : public TimeSource {
public:
    double readSeconds() override { return now; }
    void sleep(double) override {}
    double now = 10.0;
};

bool pumpUntil(NetSessionManager& a, NetSessionManager& b, bool (*done)(NetSessionManager&, NetSessionManager&)) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        a.update(0.0f);
        b.update(0.0f);
        if (done(a, b)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(NetSessionManagerFrame, TheFrameUpdateSendsAtTheTimeKeepersSeconds) {
    ReportCapture quiet;
    prepareClasses();
    SteppedClock clock;
    setTimeSource(&clock);
    TimeKeeper* keeper = newObject<TimeKeeper>();
    setGlobalManager(kTimeKeeperSlot, keeper);
    NetSessionManager server, client;
    ASSERT_EQ(server.initializeServer(4, 0, false), 0);
    ASSERT_EQ(client.connect("127.0.0.1", server.getListenPort(), 0, ""), 0);
    ASSERT_TRUE(pumpUntil(server, client, [](NetSessionManager& s, NetSessionManager& c) {
        return s.getPlayerCount() == 1 && c.isClient();
    }));
    clock.now = 52.5;
    GlobalManagerBase& asManager = server;
    asManager.update();
    EXPECT_EQ(server.getLastSendTime(), 42.5f) << "seconds since the keeper's start, not a passed time";
    setGlobalManager(kTimeKeeperSlot, nullptr);
    destroyObject(keeper);
    setTimeSource(nullptr);
}

TEST(NetSessionManagerQuit, TheQuitStepRunsOnlyWhenTheQuitGoesOn) {
    ReportCapture quiet;
    prepareClasses();
    InputAxisManager* input = newObject<InputAxisManager>();
    setGlobalManager(kInputAxisManagerSlot, input);
    NetSessionManager manager;
    manager.setRelay("127.0.0.1", 4000, "secret", true);
    ASSERT_EQ(manager.initializeServer(4, 0, false), 0);
    GlobalManagerBase& asManager = manager;

    input->quitFlags[0] = input->quitFlags[1] = 0;
    asManager.onApplicationQuit();
    EXPECT_TRUE(manager.isServer()) << "a refused quit leaves the session";

    input->quitFlags[1] = 1;
    asManager.onApplicationQuit();
    EXPECT_FALSE(manager.isServer());
    EXPECT_FALSE(manager.isUsingRelay());
    EXPECT_EQ(manager.getRelayAddress().port, NetSessionManager::kRelayPort);
    EXPECT_EQ(manager.getFacilitatorAddress().port, NetSessionManager::kFacilitatorPort);
    setGlobalManager(kInputAxisManagerSlot, nullptr);
    destroyObject(input);
}

}  // namespace
}  // namespace engine::net
