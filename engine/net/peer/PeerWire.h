#pragma once
// The peer's own wire records, apart from the caller's messages: the connect
// request and its acceptance on the peer's control channel, and the datagrams
// of unconnected pings. Writers and readers of each; readers check every
// length against the bytes they are given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::net {

constexpr uint8_t kControlRequest = 1;
constexpr uint8_t kControlAccept = 2;
constexpr uint8_t kControlKey = 3;
constexpr size_t kKeyRecordKeySize = 32;
constexpr uint32_t kMaxPasswordLength = 256;
constexpr uint8_t kDatagramPing = 'i';
constexpr uint8_t kDatagramPong = 'o';

// Request: kControlRequest, the 64-bit GUID, the 32-bit password length, the password.
std::vector<uint8_t> writeConnectRequest(uint64_t guid, const std::string& password);
bool readConnectRequest(const uint8_t* bytes, size_t size, uint64_t* guid, std::string* password);
// Acceptance: kControlAccept and the 64-bit GUID.
std::vector<uint8_t> writeConnectAccept(uint64_t guid);
bool readConnectAccept(const uint8_t* bytes, size_t size, uint64_t* guid);

// Key record of an encrypted connection, sent by each side before anything
// else on it: kControlKey and the sender's 32-byte public key. Every control
// record after it, and every message, is sealed.
std::vector<uint8_t> writeKeyRecord(const uint8_t publicKey[kKeyRecordKeySize]);
bool readKeyRecord(const uint8_t* bytes, size_t size, uint8_t publicKey[kKeyRecordKeySize]);

// A ping or pong datagram: a 16-byte mark, the kind and a 64-bit time.
std::vector<uint8_t> writeUnconnectedDatagram(uint8_t kind, uint64_t time);
// False for any datagram that is not one of ours (the connection library's own traffic).
bool readUnconnectedDatagram(const uint8_t* bytes, size_t size, uint8_t* kind, uint64_t* time);

}  // namespace engine::net
