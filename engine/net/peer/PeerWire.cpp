/*
 * Builds and parses the peer's own records, each with a fixed layout. Each reader mirrors its
 * writer: it checks for null, then the size, then the leading byte or mark, and fills its outputs
 * only after the last check, so a false result leaves the caller's variables as they were. Numbers
 * are packed and unpacked by shifts, highest byte first, so the layout does not depend on the
 * machine's byte order. Nothing is kept between calls.
 */
#include "net/peer/PeerWire.h"

#include <cstring>

namespace engine::net {

namespace {

constexpr uint8_t kDatagramMark[16] = {0x00, 0xFF, 0x00, 0xFF, 0xFE, 0xFE, 0xFD, 0xFD,
                                       0x12, 0x34, 0x56, 0x78, 'p', 'e', 'e', 'r'};
// 16 bytes of mark, 1 of kind and 8 of time make 25; the reader refuses any other size.
constexpr size_t kDatagramSize = sizeof kDatagramMark + 1 + 8;

// The first shift is 56, so the top byte goes out first: 0x0102 becomes six zero bytes, then 01
// 02.
void putU64(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
}

uint64_t getU64(const uint8_t* in) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | in[i];
    return value;
}

}  // namespace

std::vector<uint8_t> writeConnectRequest(uint64_t guid, const std::string& password) {
    // The reader refuses lengths over kMaxPasswordLength, so a password of 300 bytes goes out as
    // its first 256.
    const uint32_t length = static_cast<uint32_t>(password.size() < kMaxPasswordLength ? password.size() : kMaxPasswordLength);
    // The password starts at offset 13, after 1 byte of kind, 8 of GUID and 4 of length.
    std::vector<uint8_t> bytes(13 + length);
    bytes[0] = kControlRequest;
    putU64(bytes.data() + 1, guid);
    for (int i = 0; i < 4; ++i) bytes[9 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    std::memcpy(bytes.data() + 13, password.data(), length);
    return bytes;
}

bool readConnectRequest(const uint8_t* bytes, size_t size, uint64_t* guid, std::string* password) {
    if (bytes == nullptr || size < 13 || bytes[0] != kControlRequest) return false;
    // Without the casts the bytes would be promoted to signed int, and a first byte of 0x80 or
    // more would be shifted into the sign bit.
    const uint32_t length = uint32_t(bytes[9]) << 24 | uint32_t(bytes[10]) << 16 | uint32_t(bytes[11]) << 8 | bytes[12];
    // The size is at least 13 here, so the subtraction cannot wrap. The match is exact: a length
    // of 5 needs 18 bytes, and trailing bytes are refused.
    if (length > kMaxPasswordLength || size - 13 != length) return false;
    *guid = getU64(bytes + 1);
    password->assign(reinterpret_cast<const char*>(bytes + 13), length);
    return true;
}

std::vector<uint8_t> writeConnectAccept(uint64_t guid) {
    std::vector<uint8_t> bytes(9);
    bytes[0] = kControlAccept;
    putU64(bytes.data() + 1, guid);
    return bytes;
}

bool readConnectAccept(const uint8_t* bytes, size_t size, uint64_t* guid) {
    if (bytes == nullptr || size != 9 || bytes[0] != kControlAccept) return false;
    *guid = getU64(bytes + 1);
    return true;
}

std::vector<uint8_t> writeKeyRecord(const uint8_t publicKey[kKeyRecordKeySize]) {
    std::vector<uint8_t> bytes(1 + kKeyRecordKeySize);
    bytes[0] = kControlKey;
    std::memcpy(bytes.data() + 1, publicKey, kKeyRecordKeySize);
    return bytes;
}

bool readKeyRecord(const uint8_t* bytes, size_t size, uint8_t publicKey[kKeyRecordKeySize]) {
    if (bytes == nullptr || size != 1 + kKeyRecordKeySize || bytes[0] != kControlKey) return false;
    std::memcpy(publicKey, bytes + 1, kKeyRecordKeySize);
    return true;
}

std::vector<uint8_t> writeUnconnectedDatagram(uint8_t kind, uint64_t time) {
    std::vector<uint8_t> bytes(kDatagramSize);
    std::memcpy(bytes.data(), kDatagramMark, sizeof kDatagramMark);
    bytes[sizeof kDatagramMark] = kind;
    putU64(bytes.data() + sizeof kDatagramMark + 1, time);
    return bytes;
}

bool readUnconnectedDatagram(const uint8_t* bytes, size_t size, uint8_t* kind, uint64_t* time) {
    // The size test comes before memcmp, which would otherwise read past a short datagram.
    if (bytes == nullptr || size != kDatagramSize || std::memcmp(bytes, kDatagramMark, sizeof kDatagramMark) != 0) return false;
    const uint8_t found = bytes[sizeof kDatagramMark];
    // The writer stores whatever kind it is given; only ping and pong are read back.
    if (found != kDatagramPing && found != kDatagramPong) return false;
    *kind = found;
    *time = getU64(bytes + sizeof kDatagramMark + 1);
    return true;
}

}  // namespace engine::net
