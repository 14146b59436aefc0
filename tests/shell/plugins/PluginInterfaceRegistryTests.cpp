// The interface registry: its order on the two little-endian halves, the first
// registration of an id winning, the engine's graphics interface, the message
// channel registering itself, and life without a registry.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "PluginTestHelpers.h"
#include "core/log/CallbackHub.h"
#include "core/threads/MessageChannel.h"

namespace engine::test {
namespace {

class PluginInterfaceRegistryTest : public PluginTest {};

int gMarkers[16];

TEST_F(PluginInterfaceRegistryTest, IdsDifferingOnlyInByteOrderAreDistinctAndOrderedByTheirHalves) {
    // The same bytes in another order: memcmp order and half order disagree.
    const PluginInterfaceId ids[] = {
        {{0x00000001u, 0x00000000u, 0x000000AAu, 0u}},  // first half 1
        {{0x01000000u, 0x00000000u, 0x000000AAu, 0u}},  // first half 0x01000000: byte-swapped word 0
        {{0x00000000u, 0x00000001u, 0x000000AAu, 0u}},  // first half 1 << 32
        {{0x00000001u, 0x00000000u, 0xAA000000u, 0u}},  // first half 1, second half larger
        {{0x00000000u, 0x01000000u, 0u, 0u}},           // first half 1 << 56
    };
    for (size_t i = 0; i < std::size(ids); ++i) registerPluginInterface(ids[i], &gMarkers[i]);
    for (size_t i = 0; i < std::size(ids); ++i) {
        EXPECT_EQ(findPluginInterface(ids[i]), &gMarkers[i]) << "id " << i;
    }
    std::vector<PluginInterfaceKey> keys;
    for (const PluginInterfaceId& id : ids) keys.push_back(pluginInterfaceKey(id));
    EXPECT_EQ(keys[0].first, 1u);
    EXPECT_EQ(keys[0].second, 0xAAu);
    EXPECT_EQ(keys[3].second, 0xAA000000u);
    EXPECT_EQ(keys[4].first, uint64_t{1} << 56);
    // The registry's own order, among whatever else is registered.
    std::vector<size_t> order;
    PluginInterfaceKey key{};
    for (int32_t i = 0; getPluginInterfaceKeyAt(i, &key); ++i) {
        for (size_t j = 0; j < keys.size(); ++j) {
            if (keys[j].first == key.first && keys[j].second == key.second) order.push_back(j);
        }
    }
    EXPECT_EQ(order, (std::vector<size_t>{0, 3, 1, 2, 4}));
    EXPECT_FALSE(getPluginInterfaceKeyAt(getPluginInterfaceCount(), &key));
    // From bytes: the words in memory order, little-endian.
    const uint8_t bytes[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0, 0, 0, 0, 0, 0, 0};
    const PluginInterfaceKey fromBytes = pluginInterfaceKeyFromBytes(bytes);
    EXPECT_EQ(fromBytes.first, keys[0].first);
    EXPECT_EQ(fromBytes.second, keys[0].second);
}

TEST_F(PluginInterfaceRegistryTest, ManyIdsInAnyOrderAreAllFound) {
    std::vector<PluginInterfaceId> ids;
    for (uint32_t i = 0; i < 300; ++i) {
        const uint32_t scrambled = i * 2654435761u;
        ids.push_back({{scrambled, i % 3, ~scrambled, 0x5000u + i}});
    }
    static int markers[300];
    for (size_t i = 0; i < ids.size(); ++i) registerPluginInterface(ids[(i * 7) % ids.size()], &markers[(i * 7) % 300]);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(findPluginInterface(ids[i]), &markers[i]) << i;
    EXPECT_EQ(findPluginInterface({{1u, 2u, 3u, 0x7777u}}), nullptr);
}

TEST_F(PluginInterfaceRegistryTest, ASecondRegistrationKeepsTheFirstPointerAndUnknownIdsGiveNull) {
    const PluginInterfaceId id = {{0xC0FFEEu, 1u, 2u, 3u}};
    EXPECT_EQ(findPluginInterface(id), nullptr);
    registerPluginInterface(id, &gMarkers[10]);
    registerPluginInterface(id, &gMarkers[11]);
    EXPECT_EQ(findPluginInterface(id), &gMarkers[10]);
    // The table plug-ins receive does the same.
    PluginInterfaceTable& table = PluginInterfaceTable::get();
    ASSERT_NE(table.getInterface, nullptr);
    ASSERT_NE(table.registerInterface, nullptr);
    table.registerInterface(id, &gMarkers[12]);
    EXPECT_EQ(table.getInterface(id), &gMarkers[10]);
}

void recordPluginEvent(uintptr_t event) { deviceLog().push_back("event " + std::to_string(event)); }

TEST_F(PluginInterfaceRegistryTest, TheGraphicsInterfaceIsRegisteredUnderItsWords) {
    auto* graphics = static_cast<EngineGraphicsInterface*>(
        findPluginInterface({{0x3e5f7a21u, 0x9c04d6b8u, 0x51a2e7c3u, 0xd48b0f96u}}));
    ASSERT_EQ(graphics, &getEngineGraphicsInterface());
    setRecordedDeviceType(17);
    EXPECT_EQ(graphics->getRecordedDeviceType(), 17);

    CallbackList& events = getCallbackHub().pluginEvents();
    const uint32_t before = events.size();
    graphics->addDeviceEventCallback(&recordPluginEvent);
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_TRUE(events.isRegisteredWithoutUserData(&recordPluginEvent));
    deviceLog().clear();
    events.invokeWithArgument(3);
    EXPECT_EQ(deviceLog(), std::vector<std::string>{"event 3"});
    graphics->removeDeviceEventCallback(&recordPluginEvent);
    EXPECT_EQ(events.size(), before);
    EXPECT_FALSE(events.isRegisteredWithoutUserData(&recordPluginEvent));
}

TEST_F(PluginInterfaceRegistryTest, TheMessageChannelRegistersItselfWhileTheRegistryExists) {
    destroyMessageChannel();
    MessageChannel* channel = createMessageChannel(kMemDefault);
    ASSERT_NE(channel, nullptr);
    uint8_t bytes[16];
    kMessageChannelInterfaceId.toBytes(bytes);
    EXPECT_NE(findPluginInterfaceByKey(pluginInterfaceKeyFromBytes(bytes)), nullptr);
    destroyMessageChannel();
}

TEST_F(PluginInterfaceRegistryTest, WithoutTheRegistryLookupsGiveNullAndRegistrationsDoNothing) {
    const PluginInterfaceId id = {{0xD00Du, 0u, 0u, 0u}};
    registerPluginInterface(id, &gMarkers[13]);
    destroyPluginInterfaceRegistry();
    EXPECT_EQ(findPluginInterface(id), nullptr);
    EXPECT_EQ(findPluginInterface(kEngineGraphicsInterfaceId), nullptr);
    registerPluginInterface(id, &gMarkers[14]);
    EXPECT_EQ(PluginInterfaceTable::get().getInterface(id), nullptr);
    // The channel no longer finds a registrar.
    destroyMessageChannel();
    ASSERT_NE(createMessageChannel(kMemDefault), nullptr);
    destroyMessageChannel();

    ASSERT_TRUE(createPluginInterfaceRegistry());
    EXPECT_EQ(findPluginInterface(id), nullptr) << "a new registry starts empty";
    registerEngineGraphicsInterface();
    EXPECT_NE(findPluginInterface(kEngineGraphicsInterfaceId), nullptr);
}

TEST_F(PluginInterfaceRegistryTest, RegistrationsAndLookupsFromSeveralThreads) {
    constexpr uint32_t kPerThread = 200;
    static int markers[4][kPerThread];
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (uint32_t i = 0; i < kPerThread; ++i) {
                const PluginInterfaceId id = {{i, t, 0xABCDu, 0x9000u}};
                registerPluginInterface(id, &markers[t][i]);
                EXPECT_EQ(findPluginInterface(id), &markers[t][i]);
                EXPECT_NE(findPluginInterface(kEngineGraphicsInterfaceId), nullptr);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (uint32_t t = 0; t < 4; ++t) {
        for (uint32_t i = 0; i < kPerThread; ++i) {
            EXPECT_EQ(findPluginInterface({{i, t, 0xABCDu, 0x9000u}}), &markers[t][i]);
        }
    }
}

}  // namespace
}  // namespace engine::test
