#pragma once
// The primitives of encrypted connections, through the system's crypto
// library: X25519 key agreement, HKDF-SHA256 and ChaCha20-Poly1305 sealing.
// Everything works in caller memory; every call answers false when the library
// fails or refuses (a shared secret of all zeros is refused here too). The
// library is opened at the first call, so a process that makes no encrypted
// connection never loads it.
//
// Threads: any thread; the calls keep no state between them.

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr size_t kX25519KeySize = 32;
constexpr size_t kAeadKeySize = 32;
constexpr size_t kAeadNonceSize = 12;
constexpr size_t kAeadTagSize = 16;

// Why every call answers false: the crypto library could not be opened (the
// text names it and the system's reason). Null when it is open.
const char* packetCryptoFailure();
// The shared object the calls open ("libname.so.N").
const char* packetCryptoLibraryName();

// A fresh random key pair.
bool generateX25519KeyPair(uint8_t privateKey[kX25519KeySize], uint8_t publicKey[kX25519KeySize]);
// The secret shared with the owner of `peerPublic`.
bool deriveX25519Secret(const uint8_t privateKey[kX25519KeySize], const uint8_t peerPublic[kX25519KeySize],
                        uint8_t secret[kX25519KeySize]);
// `outSize` bytes of key material (at most 255 x 32).
bool hkdfSha256(const uint8_t* secret, size_t secretSize, const uint8_t* salt, size_t saltSize,
                const uint8_t* info, size_t infoSize, uint8_t* out, size_t outSize);
// Writes `size` bytes of ciphertext then the tag to `out` (size + kAeadTagSize bytes).
bool sealChaCha20Poly1305(const uint8_t key[kAeadKeySize], const uint8_t nonce[kAeadNonceSize], const uint8_t* aad,
                          size_t aadSize, const uint8_t* plain, size_t size, uint8_t* out);
// Checks the tag at the end of `sealed` and writes sealedSize - kAeadTagSize
// bytes of plain text to `out`; false (and `out` not to be used) when it fails.
bool openChaCha20Poly1305(const uint8_t key[kAeadKeySize], const uint8_t nonce[kAeadNonceSize], const uint8_t* aad,
                          size_t aadSize, const uint8_t* sealed, size_t sealedSize, uint8_t* out);

}  // namespace platform
