/*
 * Exchanges keys between two SecureSession objects and moves sealed packets between them by hand,
 * with no socket involved. Pair performs the handshake, sealText and opens wrap the two packet
 * calls, and a test body decides which packet arrives, in what order and on which channel. A
 * sealed packet starts with an eight-byte counter followed by the ciphertext, and several tests
 * index into those bytes directly. Replay state lives in the receiving session, so the order of
 * opens calls within a test is part of what it checks.
 */
#include "net/peer/SecureSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PacketCrypto.h"
#include "support/BrokenLibraryPath.h"

namespace engine::test {
namespace {

using namespace engine::net;

// Both begin calls come before either finish, because each finish needs the public key that the
// other side's begin produced. The two finish calls take opposite flags, so the sides agree on who
// sends with which key. The chain stops at the first failure and leaves ready false, which is why
// tests assert on it before sealing anything.
struct Pair {
    SecureSession initiator;
    SecureSession acceptor;
    bool ready = false;
    Pair() {
        ready = initiator.begin() && acceptor.begin() && acceptor.finish(initiator.publicKey(), false) &&
                initiator.finish(acceptor.publicKey(), true);
    }
};

// The length comes from strlen, so the terminating null is not sealed: "password: hunter2" counts
// as 17 bytes.
std::vector<uint8_t> sealText(SecureSession& session, const char* text, uint8_t channel = 0) {
    std::vector<uint8_t> sealed;
    EXPECT_TRUE(session.seal(channel, reinterpret_cast<const uint8_t*>(text), std::strlen(text), &sealed));
    return sealed;
}

// Returns the outcome instead of asserting it, since many callers expect a refusal. When plain is
// given it is overwritten even if the packet was refused.
bool opens(SecureSession& session, const std::vector<uint8_t>& sealed, uint8_t channel = 0,
           std::vector<uint8_t>* plain = nullptr) {
    std::vector<uint8_t> out;
    const bool opened = session.open(channel, sealed.data(), sealed.size(), &out);
    if (plain != nullptr) *plain = out;
    return opened;
}

TEST(SecureSessionTest, WithoutTheCryptoLibraryNoSessionBeginsAndTheReasonNamesIt) {
    BrokenLibraryPath broken(platform::packetCryptoLibraryName());
    // The threadsafe style starts the test program again for the child, so the child tries to load
    // the library itself, with the broken path in place, and does not inherit one this process has
    // loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SecureSession session;
            uint8_t out[64] = {};
            const uint8_t key[platform::kAeadKeySize] = {1};
            const uint8_t nonce[platform::kAeadNonceSize] = {};
            const bool anyCall = session.begin() || platform::hkdfSha256(key, sizeof key, nullptr, 0, nullptr, 0, out, 32) ||
                                 platform::sealChaCha20Poly1305(key, nonce, nullptr, 0, out, 8, out + 8);
            const char* failure = platform::packetCryptoFailure();
            std::fprintf(stderr, "calls: %s, failure: %s\n", anyCall ? "some succeeded" : "all failed",
                         failure != nullptr ? failure : "none");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "calls: all failed, failure: The crypto library lib[^ ]+ could not be loaded: [^\n]*broken-library-");
    // The block above ran only in the child, so its failed load must leave no trace in this
    // process.
    EXPECT_EQ(platform::packetCryptoFailure(), nullptr) << "this process has the library";
}

TEST(SecureSessionTest, BothDirectionsOpenWhatTheOtherSealed) {
    Pair pair;
    ASSERT_TRUE(pair.ready);
    const std::vector<uint8_t> there = sealText(pair.initiator, "password: hunter2");
    ASSERT_EQ(there.size(), 17 + SecureSession::kOverhead);
    EXPECT_EQ(std::vector<uint8_t>(there.begin(), there.begin() + 8), std::vector<uint8_t>(8, 0)) << "counter 0";
    EXPECT_EQ(std::search(there.begin(), there.end(), "hunter2", "hunter2" + 7), there.end()) << "no plain text";
    std::vector<uint8_t> plain;
    ASSERT_TRUE(opens(pair.acceptor, there, 0, &plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "password: hunter2");

    const std::vector<uint8_t> back = sealText(pair.acceptor, "welcome");
    ASSERT_TRUE(opens(pair.initiator, back, 0, &plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "welcome");
    // Each direction has its own key: a side cannot open its own packet.
    EXPECT_FALSE(opens(pair.initiator, sealText(pair.initiator, "echo")));
}

TEST(SecureSessionTest, TheCounterRisesSoNoNonceRepeats) {
    Pair pair;
    ASSERT_TRUE(pair.ready);
    const std::vector<uint8_t> first = sealText(pair.initiator, "same");
    const std::vector<uint8_t> second = sealText(pair.initiator, "same");
    // Byte 7 is the last of the eight counter bytes; a 1 there on the second packet shows the most
    // significant byte comes first.
    EXPECT_EQ(second[7], 1);
    // The comparison skips the counter, which differs anyway. What must differ is the ciphertext
    // and tag of two equal texts.
    EXPECT_NE(std::vector<uint8_t>(first.begin() + 8, first.end()), std::vector<uint8_t>(second.begin() + 8, second.end()));
}

TEST(SecureSessionTest, DamagedReplayedAndStalePacketsAreDropped) {
    Pair pair;
    ASSERT_TRUE(pair.ready);
    // Sealed in order 0..1499; delivered out of order below.
    std::vector<std::vector<uint8_t>> sent;
    // A fresh session counts from 0, so an index into sent is also that packet's counter.
    for (int i = 0; i < 1500; ++i) sent.push_back(sealText(pair.initiator, "move", 3));

    struct Row {
        const char* name;
        int index;
        int flipAt;  // -1: unchanged
        uint8_t channel;
        bool accepted;
    };
    // The rows share one acceptor and build on each other. The forgeries of packet 11 must not
    // mark its counter as seen, or the genuine one would be refused after them. After 1400 is
    // accepted, 400 lies 1000 behind and still opens, while 300 lies 1100 behind and does not.
    const Row rows[] = {
        {"first delivery", 10, -1, 3, true},
        {"replayed", 10, -1, 3, false},
        {"tampered ciphertext", 11, 9, 3, false},
        {"tampered tag", 11, -2, 3, false},
        {"tampered counter", 11, 6, 3, false},
        {"moved to another channel", 11, -1, 4, false},
        {"the untampered one after its forgeries", 11, -1, 3, true},
        {"cut short", 12, -3, 3, false},
        {"far ahead slides the window", 1400, -1, 3, true},
        {"older but inside the window", 400, -1, 3, true},
        {"inside the window twice", 400, -1, 3, false},
        {"behind the window", 300, -1, 3, false},
        {"never delivered, before the window", 12, -1, 3, false},
        {"the newest", 1499, -1, 3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> packet = sent[static_cast<size_t>(row.index)];
        // Offset 9 hits the second ciphertext byte. Offset 6 hits the counter and turns 11 into
        // 256 + 11 = 267, so the tag no longer matches the packet.
        if (row.flipAt >= 0) packet[static_cast<size_t>(row.flipAt)] ^= 0x01;
        if (row.flipAt == -2) packet.back() ^= 0x80;
        // One byte less than the overhead cannot hold even an empty message, so the size has to be
        // checked before any field is read.
        if (row.flipAt == -3) packet.resize(SecureSession::kOverhead - 1);
        EXPECT_EQ(opens(pair.acceptor, packet, row.channel), row.accepted);
    }
}

TEST(SecureSessionTest, APacketHeldBackOnOneChannelIsNotPushedOutByAnother) {
    Pair pair;
    ASSERT_TRUE(pair.ready);
    const std::vector<uint8_t> reliable = sealText(pair.initiator, "resent later", 0);
    // Twice the window's width passes on channel 1 while the channel 0 packet waits. A single
    // window shared by the channels would have moved past it.
    for (uint64_t i = 0; i < 2 * SecureSession::kReplayWindow; ++i) {
        ASSERT_TRUE(opens(pair.acceptor, sealText(pair.initiator, "unordered", 1), 1));
    }
    EXPECT_TRUE(opens(pair.acceptor, reliable, 0));
    EXPECT_FALSE(opens(pair.acceptor, reliable, 0)) << "still once only";
}

TEST(SecureSessionTest, ADegeneratePublicKeyIsRefused) {
    // Points of small order give a shared secret of all zeros whatever the private key.
    const uint8_t zero[32] = {};
    uint8_t one[32] = {1};
    // The casts give both entries one pointer type; the arrays differ in constness, and the list
    // needs a single element type.
    for (const uint8_t* key : {static_cast<const uint8_t*>(zero), static_cast<const uint8_t*>(one)}) {
        SecureSession session;
        ASSERT_TRUE(session.begin());
        EXPECT_FALSE(session.finish(key, true));
        EXPECT_FALSE(session.established());
        std::vector<uint8_t> sealed;
        EXPECT_FALSE(session.seal(0, reinterpret_cast<const uint8_t*>("x"), 1, &sealed)) << "no keys, nothing sealed";
    }
}

TEST(SecureSessionTest, KeysAreFreshForEveryConnection) {
    SecureSession a, b;
    ASSERT_TRUE(a.begin() && b.begin());
    EXPECT_NE(std::memcmp(a.publicKey(), b.publicKey(), SecureSession::kPublicKeySize), 0);
}

}  // namespace
}  // namespace engine::test
