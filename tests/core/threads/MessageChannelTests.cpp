/*
 * Sends messages through a MessageChannel and checks which handlers ran, in what order and on what
 * bytes. A message waits in the channel's ring until the owner thread polls, or until the owner
 * itself sends into a full ring, and in both cases the handlers run on the owner. The handlers
 * here can therefore keep plain logs and counters without locks, which each test reads after
 * polling. Other threads may send, while their attempts to poll or remove a handler are refused
 * with a report.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/threads/MessageChannel.h"
#include "core/sync/ThreadIdentity.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

const MessageId kTestId = MessageId::fromWords(1, 2, 3, 4);
const MessageId kOtherId = MessageId::fromWords(9, 9, 9, 9);

// Records every call into a shared log as "name:firstPayloadByte".
struct RecordingHandler final : MessageHandler {
    // The log is borrowed, so it must outlive the handler. Sharing one log between handlers is
    // what makes the order across them visible.
    RecordingHandler(std::vector<std::string>* log, const char* name, MessageId id = kTestId)
        : log(log), name(name), id(id) {}
    void handle(const uint8_t* messageId, const uint8_t* payload) override {
        // Dispatch has to pass on the id the message was sent with, and it must equal the id this
        // handler returns from getId.
        EXPECT_TRUE(MessageId::fromBytes(messageId) == id);
        log->push_back(std::string(name) + ":" + std::to_string(payload[0]));
    }
    void getId(uint8_t* out) const override { id.toBytes(out); }
    std::vector<std::string>* log;
    const char* name;
    MessageId id;
};

// ASSERT_TRUE in a helper returns from the helper alone, so after a failed send the calling test
// is marked failed but still runs on.
void sendByte(MessageChannel& channel, const MessageId& id, uint8_t value) {
    uint8_t bytes[16];
    id.toBytes(bytes);
    ASSERT_TRUE(channel.send(bytes, &value, 1));
}

TEST(MessageChannelTest, IdsKeepTheirByteOrderAndSortByHalves) {
    uint8_t bytes[16];
    kMessageChannelInterfaceId.toBytes(bytes);
    // The layout is pinned byte by byte, so a change of word or byte order in toBytes shows up
    // here even if fromBytes changed to match it.
    const uint8_t expected[16] = {0x4D, 0x37, 0xAE, 0xF5, 0x47, 0xC3, 0x59, 0x99,
                                  0x7F, 0x9E, 0xF4, 0x8E, 0xFC, 0xE6, 0xAD, 0x9B};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    EXPECT_TRUE(MessageId::fromBytes(expected) == kMessageChannelInterfaceId);
    // The first two words form the half that is compared first: 5 in word 1 outweighs 6 in word 3,
    // so the left id is not smaller.
    EXPECT_FALSE(MessageId::fromWords(0, 5, 0, 0) < MessageId::fromWords(0, 0, 0, 6));
    EXPECT_FALSE(MessageId::fromWords(5, 0, 0, 0) < MessageId::fromWords(0, 0, 1, 0));
    EXPECT_TRUE(MessageId::fromWords(1, 0, 9, 9) < MessageId::fromWords(2, 0, 0, 0));
    // The first halves are equal here (1, 0), so the second half decides, 1 against 2.
    EXPECT_TRUE(MessageId::fromWords(1, 0, 1, 0) < MessageId::fromWords(1, 0, 2, 0));
}

TEST(MessageChannelTest, HandlersRunNewestFirstThenTheSoleHandler) {
    MessageChannel channel(4096);
    std::vector<std::string> log;
    RecordingHandler older(&log, "older"), newer(&log, "newer"), sole(&log, "sole"), other(&log, "other", kOtherId);
    RecordingHandler stranger(&log, "stranger");
    channel.addHandler(&older);
    channel.addHandler(&newer);
    // The sole handler is set before "other" is added and still comes last for its id. It gets
    // neither message 2 nor message 3, so it is bound to its own id and does not catch what others
    // leave.
    channel.setSoleHandler(&sole);
    channel.addHandler(&other);

    sendByte(channel, kTestId, 1);
    sendByte(channel, MessageId::fromWords(7, 7, 7, 7), 2);  // nobody listens: consumed silently
    // Queued behind the message nobody listens for, so its arrival shows that an unclaimed message
    // is taken off the ring and does not block the next one.
    sendByte(channel, kOtherId, 3);
    channel.poll();
    EXPECT_EQ(log, (std::vector<std::string>{"newer:1", "older:1", "sole:1", "other:3"}));

    log.clear();
    // The stranger has the same id as the registered handlers, so removal has to match the pointer
    // and not the id.
    channel.removeHandler(&stranger);  // never added: nothing changes
    channel.removeHandler(&newer);
    sendByte(channel, kTestId, 4);
    channel.poll();
    EXPECT_EQ(log, (std::vector<std::string>{"older:4", "sole:4"}));
    // Handlers are chained through their own nextHandler field, so removal must clear it or the
    // handler would keep a link into a list it has left.
    EXPECT_EQ(newer.nextHandler, nullptr);

    log.clear();
    channel.poll();
    EXPECT_TRUE(log.empty());
}

TEST(MessageChannelTest, OwnerSendingIntoAFullRingDrainsItFirst) {
    // This thread creates the channel and so owns it. Forty messages of 24 bytes make 960 bytes
    // for a 256-byte ring, and no other thread polls, so a send that merely waited for space would
    // hang. The sends run the handlers themselves, and the order must survive that.
    MessageChannel channel(256);
    std::vector<std::string> log;
    RecordingHandler handler(&log, "h");
    channel.addHandler(&handler);
    // Each message takes 4 + 16 + 4 bytes: the ring holds ten of them.
    for (int i = 0; i < 40; ++i) sendByte(channel, kTestId, static_cast<uint8_t>(i));
    channel.poll();
    ASSERT_EQ(log.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(log[i], "h:" + std::to_string(i));
}

TEST(MessageChannelTest, OversizeMessagesAndForeignThreadsAreRefused) {
    MessageChannel channel(1 << 16);
    struct Capture final : MessageHandler {
        void handle(const uint8_t*, const uint8_t* payload) override {
            ++calls;
            std::memcpy(&last, payload + MessageChannel::kMaxMessagePayload - 4, 4);
        }
        void getId(uint8_t* out) const override { kTestId.toBytes(out); }
        int calls = 0;
        uint32_t last = 0;
    } handler;
    channel.addHandler(&handler);
    uint8_t id[16];
    kTestId.toBytes(id);
    // The 64 spare bytes keep the source readable for the send that is one byte over the limit.
    std::vector<uint8_t> payload(MessageChannel::kMaxMessagePayload + 64, 0xAB);
    uint32_t tail = 0x12345678;
    // The marker sits in the last four bytes of the largest payload, so a delivery cut short at
    // the end changes what the handler reads.
    std::memcpy(payload.data() + MessageChannel::kMaxMessagePayload - 4, &tail, 4);

    test::ReportCapture capture;
    EXPECT_TRUE(channel.send(id, payload.data(), MessageChannel::kMaxMessagePayload));
    EXPECT_FALSE(channel.send(id, payload.data(), MessageChannel::kMaxMessagePayload + 1));
    EXPECT_TRUE(capture.contains("larger than the message channel can deliver"));
    channel.poll();
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(handler.last, tail) << "the largest payload arrives whole";

    // The message would need 4 + 16 + 48 = 68 bytes. Draining cannot help, so send has to return
    // false instead of waiting for space.
    MessageChannel small(64);
    EXPECT_FALSE(small.send(id, payload.data(), 48)) << "never fits a 64-byte ring";

    capture.clear();
    // The thread is joined before the channel is used again, so the test checks the ownership rule
    // without a real race on the handler list.
    std::thread foreign([&] {
        channel.poll();
        channel.removeHandler(&handler);
    });
    foreign.join();
    EXPECT_TRUE(capture.contains("poll was called from a thread other than its owner"));
    EXPECT_TRUE(capture.contains("removeHandler was called from a thread"));
    EXPECT_TRUE(channel.send(id, payload.data(), 4));
    channel.poll();
    EXPECT_EQ(handler.calls, 2) << "the refused removal left the handler in place";
}

TEST(MessageChannelTest, ManySendersArriveInOrderWhileTheOwnerPolls) {
    constexpr int kSenders = 4;
    constexpr uint32_t kPerSender = 3000;
    MessageChannel channel(1024);  // small: senders find it full and must wait for the owner
    struct Counter final : MessageHandler {
        void handle(const uint8_t*, const uint8_t* payload) override {
            uint32_t words[2];
            std::memcpy(words, payload, 8);
            // The range check comes first because words[0] indexes next. Each sender numbers its
            // messages from 0, so a lost, repeated or swapped one differs from the number expected
            // for that sender.
            if (words[0] >= kSenders || words[1] != next[words[0]]) {
                ++broken;
                return;
            }
            ++next[words[0]];
            ++received;
        }
        void getId(uint8_t* out) const override { kTestId.toBytes(out); }
        uint32_t next[kSenders] = {};
        uint32_t received = 0;
        int broken = 0;
    } counter;
    channel.addHandler(&counter);
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (uint32_t s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            uint8_t id[16];
            kTestId.toBytes(id);
            for (uint32_t i = 0; i < kPerSender; ++i) {
                uint32_t words[3] = {s, i, 0};
                // Lengths run from 8 to 12 bytes, within the three words, so messages of several
                // sizes and paddings mix in the ring.
                channel.send(id, words, 8 + (i % 5));
            }
            finished.fetch_add(1);
        });
    }
    // Polling has to go on until every sender is done. Joining first would deadlock, as senders
    // blocked on the full ring wait for this thread to drain it.
    while (finished.load() < kSenders) {
        channel.poll();
        std::this_thread::yield();
    }
    for (auto& sender : senders) sender.join();
    // A sender may queue its last message after the final poll of the loop and before the loop
    // sees the count, so one more poll is needed.
    channel.poll();
    EXPECT_EQ(counter.broken, 0);
    EXPECT_EQ(counter.received, kSenders * kPerSender);
}

TEST(MessageChannelTest, BuiltinMessagesRegisterHandlersFromOtherThreads) {
    MessageChannel channel(4096);
    std::vector<std::string> log;
    RecordingHandler handler(&log, "late");
    std::thread sender([&] {
        uint8_t id[16];
        MessageHandler* pointer = &handler;
        kAddHandlerMessageId.toBytes(id);
        // The payload is the handler's address itself, not the handler's contents, so the handler
        // must stay alive until the channel has dropped it.
        channel.send(id, &pointer, sizeof pointer);
        kTestId.toBytes(id);
        uint8_t value = 5;
        channel.send(id, &value, 1);
        kRemoveHandlerMessageId.toBytes(id);
        channel.send(id, &pointer, sizeof pointer);
        kTestId.toBytes(id);
        value = 6;
        channel.send(id, &value, 1);
    });
    // All four messages are queued before the poll, which then handles them in order: add, 5,
    // remove, 6. The 5 finds the handler registered and the 6 does not.
    sender.join();
    channel.poll();
    EXPECT_EQ(log, (std::vector<std::string>{"late:5"}));
}

TEST(MessageChannelTest, BuiltinMessagesOfTheWrongSizeAreRefused) {
    MessageChannel channel(4096);
    std::vector<std::string> log;
    RecordingHandler handler(&log, "never");
    MessageHandler* pointer = &handler;
    // Two pointers' worth of bytes back even the largest size below. Each slot holds a valid
    // address, so a wrongly accepted message would register the handler and show in the log.
    uint8_t bytes[2 * sizeof pointer];
    std::memcpy(bytes, &pointer, sizeof pointer);
    std::memcpy(bytes + sizeof pointer, &pointer, sizeof pointer);
    const uint32_t sizes[] = {0, 1, 4, sizeof pointer - 1, sizeof pointer + 1, 2 * sizeof pointer};
    test::ReportCapture capture;
    uint8_t id[16];
    for (const MessageId& builtin : {kAddHandlerMessageId, kRemoveHandlerMessageId}) {
        builtin.toBytes(id);
        // The send itself succeeds for any of these sizes; the size is checked when the owner
        // dispatches the message.
        for (uint32_t size : sizes) ASSERT_TRUE(channel.send(id, bytes, size));
    }
    channel.poll();
    // Six wrong sizes for each of two builtin ids give 12 errors, one per message.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2 * std::size(sizes));
    EXPECT_TRUE(capture.contains("add-handler handler carries 0 payload bytes"));
    EXPECT_TRUE(capture.contains("remove-handler handler carries 4 payload bytes"));
    // Nothing was added: a message for the handler's id reaches nobody.
    sendByte(channel, kTestId, 1);
    channel.poll();
    EXPECT_TRUE(log.empty());
}

TEST(MessageChannelTest, HandlerSendingIntoAFullRingKeepsItsOwnPayload) {
    MessageChannel channel(256);
    struct Echo final : MessageHandler {
        void handle(const uint8_t*, const uint8_t* payload) override {
            // This copy is compared with the payload after the nested sends. Draining the ring
            // inside handle dispatches further messages, and those must not overwrite the payload
            // the outer call is still using.
            uint8_t before[8];
            std::memcpy(before, payload, 8);
            if (payload[0] == 0) {
                // Fill the ring from inside the dispatch: the sends drain it themselves.
                uint8_t id[16];
                kTestId.toBytes(id);
                // Counting starts at 1 because a first byte of 0 would make the nested call send
                // another 30. At 28 bytes a message, 30 of them cannot fit 256 bytes, so some are
                // dispatched from within send.
                for (uint8_t i = 1; i <= 30; ++i) {
                    uint8_t bytes[8] = {i, i, i, i, i, i, i, i};
                    channel->send(id, bytes, 8);
                }
            }
            intact = intact && std::memcmp(before, payload, 8) == 0;
            ++calls;
        }
        void getId(uint8_t* out) const override { kTestId.toBytes(out); }
        MessageChannel* channel = nullptr;
        bool intact = true;
        int calls = 0;
    } echo;
    echo.channel = &channel;
    channel.addHandler(&echo);
    uint8_t id[16];
    kTestId.toBytes(id);
    uint8_t zero[8] = {};
    channel.send(id, zero, 8);
    channel.poll();
    channel.poll();
    EXPECT_TRUE(echo.intact);
    // One outer message plus the 30 sent from inside it.
    EXPECT_EQ(echo.calls, 31);
}

// The registrar is a plain function pointer without a context argument, so what it receives has to
// go into globals.
uint8_t gRegisteredId[16];
void* gRegisteredInterface = nullptr;
void recordRegistration(const uint8_t* id, void* interface) {
    std::memcpy(gRegisteredId, id, 16);
    gRegisteredInterface = interface;
}

TEST(MessageChannelTest, GlobalChannelIsPublishedUnderItsInterfaceId) {
    GlobalAllocator::instance();
    setPluginInterfaceRegistrar(&recordRegistration);
    // Asking for the channel does not create it. The check needs a process in which no channel is
    // alive at this point.
    ASSERT_EQ(getMessageChannel(), nullptr);
    MessageChannel* channel = ensureMessageChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(ensureMessageChannel(), channel);
    EXPECT_EQ(channel->memoryLabel(), kMemTags);
    EXPECT_EQ(channel->ownerThread(), currentThreadId());
    EXPECT_TRUE(MessageId::fromBytes(gRegisteredId) == kMessageChannelInterfaceId);
    EXPECT_EQ(gRegisteredInterface, channel);
    destroyMessageChannel();
    EXPECT_EQ(getMessageChannel(), nullptr);
    // The registrar is process-wide, so it is cleared to keep later channels from calling into
    // this test.
    setPluginInterfaceRegistrar(nullptr);
}

}  // namespace
}  // namespace engine
