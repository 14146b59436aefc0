#pragma once
// One side of an encrypted connection. Each side makes an ephemeral X25519 key
// pair when the connection starts; with the other side's public key both derive,
// through HKDF-SHA256 over the shared secret and both public keys, one
// ChaCha20-Poly1305 key per direction. A sealed packet is the sender's 64-bit
// counter (network order; the nonce, never used twice) then the ciphertext and
// its tag; the channel is authenticated with it. A receiver accepts each counter
// once, within a sliding window of the last kReplayWindow counters it accepted
// on the same channel; anything older, seen before or failing its tag is
// refused, and refusals leave the window as it was. One window per channel, so
// a reliable packet held back on its channel by a resend is not pushed out by
// traffic on the others (an ordered channel delivers its counters rising).
//
// The keys are not pinned to anything: this keeps the traffic from eavesdroppers,
// not from an attacker on the path who answers both sides with keys of its own.
//
// Threads: one thread at a time per session.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::net {

class SecureSession {
public:
    static constexpr size_t kPublicKeySize = 32;
    static constexpr size_t kOverhead = 8 + 16;
    static constexpr uint64_t kReplayWindow = 1024;

    SecureSession() = default;
    ~SecureSession();
    SecureSession(const SecureSession&) = delete;
    SecureSession& operator=(const SecureSession&) = delete;

    // Makes the key pair; false when the crypto library fails.
    bool begin();
    const uint8_t* publicKey() const { return publicKey_; }
    // Derives both keys. The initiator is the side that connected. False for a
    // shared secret of all zeros (a degenerate public key) or a library failure.
    bool finish(const uint8_t peerPublic[kPublicKeySize], bool initiator);
    bool established() const { return established_; }

    // Replaces `out` with the sealed packet; false when not established or the counter ran out.
    bool seal(uint8_t channel, const uint8_t* plain, size_t size, std::vector<uint8_t>* out);
    // Replaces `out` with the plain text; false for a short packet, a counter
    // outside the window or seen before, or a failed tag.
    bool open(uint8_t channel, const uint8_t* sealed, size_t size, std::vector<uint8_t>* out);

private:
    struct ReplayWindow {
        // The highest counter accepted plus one (0: none yet), and one bit per
        // counter of the window below it, indexed by counter modulo the window.
        uint64_t end = 0;
        uint64_t bits[kReplayWindow / 64] = {};
        bool seen(uint64_t counter) const;
        void mark(uint64_t counter);
    };

    uint8_t privateKey_[32] = {};
    uint8_t publicKey_[32] = {};
    uint8_t sendKey_[32] = {};
    uint8_t receiveKey_[32] = {};
    bool begun_ = false;
    bool established_ = false;
    uint64_t nextSend_ = 0;
    std::vector<ReplayWindow> windows_;  // by channel, grown on first use
};

}  // namespace engine::net
