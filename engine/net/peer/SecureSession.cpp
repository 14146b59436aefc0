/*
 * Turns a key exchange into two one-way keys, then seals and opens packets with them. The order is
 * begin, then finish with the other side's public key, then seal and open, which both refuse until
 * finish has succeeded. Sealing draws on one counter shared by all channels, while opening keeps a
 * replay window for each channel, so gaps in the counters of a single channel are normal.
 */
#include "net/peer/SecureSession.h"

#include <cstring>

#include "platform/PacketCrypto.h"

namespace engine::net {

namespace {

constexpr char kKeyLabel[] = "engine peer keys v1";

// The counter fills bytes 4 to 11, highest byte first, and the bytes before it stay zero. Both
// sides build the nonce here, so only the counter has to travel.
void makeNonce(uint64_t counter, uint8_t nonce[platform::kAeadNonceSize]) {
    std::memset(nonce, 0, platform::kAeadNonceSize);
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
}

// The volatile writes keep the compiler from dropping the clearing of memory that is not read
// again.
void wipe(void* bytes, size_t size) {
    volatile uint8_t* out = static_cast<volatile uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) out[i] = 0;
}

}  // namespace

SecureSession::~SecureSession() {
    wipe(privateKey_, sizeof privateKey_);
    wipe(sendKey_, sizeof sendKey_);
    wipe(receiveKey_, sizeof receiveKey_);
}

bool SecureSession::begin() {
    established_ = false;
    begun_ = platform::generateX25519KeyPair(privateKey_, publicKey_);
    return begun_;
}

bool SecureSession::finish(const uint8_t peerPublic[kPublicKeySize], bool initiator) {
    if (!begun_ || established_ || peerPublic == nullptr) return false;
    uint8_t secret[32];
    if (!platform::deriveX25519Secret(privateKey_, peerPublic, secret)) {
        wipe(secret, sizeof secret);
        return false;
    }
    // The info binds both public keys, the initiator's first.
    uint8_t info[sizeof kKeyLabel - 1 + 2 * kPublicKeySize];
    // The label goes in without its terminator: 19 bytes, then two keys of 32, so the info is 83
    // bytes.
    std::memcpy(info, kKeyLabel, sizeof kKeyLabel - 1);
    std::memcpy(info + sizeof kKeyLabel - 1, initiator ? publicKey_ : peerPublic, kPublicKeySize);
    std::memcpy(info + sizeof kKeyLabel - 1 + kPublicKeySize, initiator ? peerPublic : publicKey_, kPublicKeySize);
    uint8_t keys[64];
    const bool derived = platform::hkdfSha256(secret, sizeof secret, nullptr, 0, info, sizeof info, keys, sizeof keys);
    wipe(secret, sizeof secret);
    // The private key has served its purpose once the secret exists, so it does not stay in memory
    // for the life of the session.
    wipe(privateKey_, sizeof privateKey_);
    if (!derived) return false;
    // The first key seals what the initiator sends.
    std::memcpy(initiator ? sendKey_ : receiveKey_, keys, 32);
    // The two sides assign the halves crosswise, so one side's send key is the other's receive
    // key. Separate keys matter because both counters start at 0: under a shared key the two
    // directions would repeat nonces.
    std::memcpy(initiator ? receiveKey_ : sendKey_, keys + 32, 32);
    wipe(keys, sizeof keys);
    established_ = true;
    return true;
}

bool SecureSession::seal(uint8_t channel, const uint8_t* plain, size_t size, std::vector<uint8_t>* out) {
    if (!established_ || nextSend_ == UINT64_MAX || (size > 0 && plain == nullptr)) return false;
    // The counter is spent before sealing, so even a failed call never leaves its nonce to be used
    // again.
    const uint64_t counter = nextSend_++;
    out->resize(kOverhead + size);
    uint8_t* bytes = out->data();
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
    uint8_t nonce[platform::kAeadNonceSize];
    makeNonce(counter, nonce);
    return platform::sealChaCha20Poly1305(sendKey_, nonce, &channel, 1, plain, size, bytes + 8);
}

bool SecureSession::ReplayWindow::seen(uint64_t counter) const {
    // Counter 1500 has slot 476, which is bit 28 of word 7.
    const uint64_t slot = counter % kReplayWindow;
    return (bits[slot / 64] >> (slot % 64) & 1u) != 0;
}

void SecureSession::ReplayWindow::mark(uint64_t counter) {
    if (counter >= end) {
        // Slide: the counters skipped between the old end and this one were never seen.
        if (counter - end >= kReplayWindow) {
            std::memset(bits, 0, sizeof bits);
        } else {
            // A skipped counter's slot may still hold the bit of the counter 1024 below it, which
            // would make a late packet look already seen. With end at 10 and counter 13, slots 10,
            // 11 and 12 are cleared.
            for (uint64_t skipped = end; skipped < counter; ++skipped) {
                const uint64_t slot = skipped % kReplayWindow;
                bits[slot / 64] &= ~(uint64_t{1} << (slot % 64));
            }
        }
        end = counter + 1;
    }
    const uint64_t slot = counter % kReplayWindow;
    bits[slot / 64] |= uint64_t{1} << (slot % 64);
}

bool SecureSession::open(uint8_t channel, const uint8_t* sealed, size_t size, std::vector<uint8_t>* out) {
    if (!established_ || sealed == nullptr || size < kOverhead) return false;
    uint64_t counter = 0;
    for (int i = 0; i < 8; ++i) counter = (counter << 8) | sealed[i];
    // Marking this counter would wrap end to 0 and empty the window's history; seal never issues
    // it.
    if (counter == UINT64_MAX) return false;
    if (windows_.size() <= channel) windows_.resize(size_t{channel} + 1);
    ReplayWindow& window = windows_[channel];
    // With end at 2000, counter 976 is the oldest still considered and 975 is refused. A counter
    // at or above end is new and needs no lookup.
    if (counter < window.end && (window.end - counter > kReplayWindow || window.seen(counter))) return false;
    uint8_t nonce[platform::kAeadNonceSize];
    makeNonce(counter, nonce);
    std::vector<uint8_t> plain(size - kOverhead);
    if (!platform::openChaCha20Poly1305(receiveKey_, nonce, &channel, 1, sealed + 8, size - 8, plain.data())) {
        return false;
    }
    // Marked only once the tag has passed: otherwise a corrupt packet with a huge counter would
    // slide the window past genuine ones.
    window.mark(counter);
    out->swap(plain);
    return true;
}

}  // namespace engine::net
