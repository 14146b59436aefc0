/*
 * Key agreement, key derivation and authenticated encryption for packets, done by a crypto library
 * that is opened at first use. Each operation gets the call table from cryptoLibrary, answers
 * false when there is none, and stops at the first library call that fails. Small holders free the
 * native objects on every way out. An X25519 secret can go through hkdfSha256 to make keys for
 * sealing and opening, where both sides must use the same key, nonce and associated data. The only
 * shared state is the global table.
 */
#include "platform/PacketCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <climits>

#include "LibraryOnFirstUse.h"

namespace platform {

namespace {

// The crypto library is opened at the first encrypted connection, not linked:
// only games with encrypted peer connections use it. These are the only
// functions the engine calls.
#define ENGINE_CRYPTO_CALLS(X)      \
    X(EVP_CIPHER_CTX_ctrl)          \
    X(EVP_CIPHER_CTX_free)          \
    X(EVP_CIPHER_CTX_new)           \
    X(EVP_DecryptFinal_ex)          \
    X(EVP_DecryptInit_ex)           \
    X(EVP_DecryptUpdate)            \
    X(EVP_EncryptFinal_ex)          \
    X(EVP_EncryptInit_ex)           \
    X(EVP_EncryptUpdate)            \
    X(EVP_PKEY_CTX_add1_hkdf_info)  \
    X(EVP_PKEY_CTX_free)            \
    X(EVP_PKEY_CTX_new)             \
    X(EVP_PKEY_CTX_new_id)          \
    X(EVP_PKEY_CTX_set1_hkdf_key)   \
    X(EVP_PKEY_CTX_set1_hkdf_salt)  \
    X(EVP_PKEY_CTX_set_hkdf_md)     \
    X(EVP_PKEY_derive)              \
    X(EVP_PKEY_derive_init)         \
    X(EVP_PKEY_derive_set_peer)     \
    X(EVP_PKEY_free)                \
    X(EVP_PKEY_get_raw_private_key) \
    X(EVP_PKEY_get_raw_public_key)  \
    X(EVP_PKEY_keygen)              \
    X(EVP_PKEY_keygen_init)         \
    X(EVP_PKEY_new_raw_private_key) \
    X(EVP_PKEY_new_raw_public_key)  \
    X(EVP_chacha20_poly1305)        \
    X(EVP_sha256)

// The slots and the binding below expand the same list, so a new library call needs one new line
// there and cannot be declared but left unbound.
struct CryptoCalls {
    ENGINE_CRYPTO_CALLS(ENGINE_LIBRARY_CALL_SLOT)
};

LibraryCallTable<CryptoCalls> gCryptoLibrary;

const CryptoCalls* cryptoLibrary() {
    return libraryCalls(gCryptoLibrary, "The crypto library", ENGINE_CRYPTO_LIBRARY_NAME,
                        [](void* library, CryptoCalls* calls) -> const char* {
                            // Becomes one lookup per listed name, each returning its own name if
                            // the library lacks it; null is reached only when all are bound.
                            ENGINE_CRYPTO_CALLS(ENGINE_BIND_LIBRARY_CALL)
                            return nullptr;
                        });
}

// Owns one key. The key may stay null, since the library's free functions accept null. The table
// reference stays valid because the table is a global.
struct KeyHolder {
    const CryptoCalls& crypto;
    EVP_PKEY* key = nullptr;
    ~KeyHolder() { crypto.EVP_PKEY_free(key); }
};

struct PkeyContextHolder {
    const CryptoCalls& crypto;
    EVP_PKEY_CTX* context = nullptr;
    ~PkeyContextHolder() { crypto.EVP_PKEY_CTX_free(context); }
};

// The member order matters: `crypto` is initialised first because the initialiser of `context`
// calls through it. Creation can fail, so users test `context` for null.
struct CipherContextHolder {
    const CryptoCalls& crypto;
    EVP_CIPHER_CTX* context = crypto.EVP_CIPHER_CTX_new();
    ~CipherContextHolder() { crypto.EVP_CIPHER_CTX_free(context); }
};

// The library takes these lengths as int; a larger size_t would change value in the cast.
bool fitsInt(size_t size) { return size <= static_cast<size_t>(INT_MAX); }

}  // namespace

const char* packetCryptoLibraryName() { return ENGINE_CRYPTO_LIBRARY_NAME; }

// Null means the library is ready, otherwise the text says why not. Asking is enough to open the
// library. A failure is final, as the opening is tried once per process.
const char* packetCryptoFailure() { return cryptoLibrary() == nullptr ? gCryptoLibrary.library.failure : nullptr; }

// Both buffers must hold kX25519KeySize bytes. Use them only when the answer is true: the private
// key may already be written when reading the public one fails.
bool generateX25519KeyPair(uint8_t privateKey[kX25519KeySize], uint8_t publicKey[kX25519KeySize]) {
    const CryptoCalls* library = cryptoLibrary();
    if (library == nullptr) return false;
    const CryptoCalls& crypto = *library;
    PkeyContextHolder context{crypto, crypto.EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr)};
    KeyHolder key{crypto};
    if (context.context == nullptr || crypto.EVP_PKEY_keygen_init(context.context) != 1 ||
        crypto.EVP_PKEY_keygen(context.context, &key.key) != 1) {
        return false;
    }
    // Each size goes in as the room in the buffer and comes back as the bytes written, so it is
    // compared again after the call.
    size_t privateSize = kX25519KeySize;
    size_t publicSize = kX25519KeySize;
    return crypto.EVP_PKEY_get_raw_private_key(key.key, privateKey, &privateSize) == 1 && privateSize == kX25519KeySize &&
           crypto.EVP_PKEY_get_raw_public_key(key.key, publicKey, &publicSize) == 1 && publicSize == kX25519KeySize;
}

// Combines our private key with the peer's public key; the peer gets the same secret from the
// opposite halves. The result is raw curve output, meant to pass through a key derivation before
// use.
bool deriveX25519Secret(const uint8_t privateKey[kX25519KeySize], const uint8_t peerPublic[kX25519KeySize],
                        uint8_t secret[kX25519KeySize]) {
    const CryptoCalls* library = cryptoLibrary();
    if (library == nullptr) return false;
    const CryptoCalls& crypto = *library;
    KeyHolder own{crypto, crypto.EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey, kX25519KeySize)};
    KeyHolder peer{crypto, crypto.EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic, kX25519KeySize)};
    if (own.key == nullptr || peer.key == nullptr) return false;
    PkeyContextHolder context{crypto, crypto.EVP_PKEY_CTX_new(own.key, nullptr)};
    size_t size = kX25519KeySize;
    if (context.context == nullptr || crypto.EVP_PKEY_derive_init(context.context) != 1 ||
        crypto.EVP_PKEY_derive_set_peer(context.context, peer.key) != 1 ||
        crypto.EVP_PKEY_derive(context.context, secret, &size) != 1 || size != kX25519KeySize) {
        return false;
    }
    // Certain bad peer keys force an all-zero secret whatever our private key is, so that result
    // is refused. The bytes are ORed together without an early exit, so the time taken does not
    // depend on where a non-zero byte is.
    uint8_t any = 0;
    for (size_t i = 0; i < kX25519KeySize; ++i) any |= secret[i];
    return any != 0;
}

// HKDF with SHA-256 can produce at most 255 blocks of 32 bytes, 8160 in all, so larger requests
// fail before any work, as does a request for nothing.
bool hkdfSha256(const uint8_t* secret, size_t secretSize, const uint8_t* salt, size_t saltSize,
                const uint8_t* info, size_t infoSize, uint8_t* out, size_t outSize) {
    const CryptoCalls* library = cryptoLibrary();
    if (library == nullptr) return false;
    const CryptoCalls& crypto = *library;
    if (!fitsInt(secretSize) || !fitsInt(saltSize) || !fitsInt(infoSize) || outSize == 0 || outSize > 255u * 32u) {
        return false;
    }
    PkeyContextHolder context{crypto, crypto.EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr)};
    size_t size = outSize;
    // The derivation must be initialised before its parameters are set. An empty salt or info is
    // skipped altogether, so its pointer is never used and may be null.
    return context.context != nullptr && crypto.EVP_PKEY_derive_init(context.context) == 1 &&
           crypto.EVP_PKEY_CTX_set_hkdf_md(context.context, crypto.EVP_sha256()) == 1 &&
           (saltSize == 0 || crypto.EVP_PKEY_CTX_set1_hkdf_salt(context.context, salt, static_cast<int>(saltSize)) == 1) &&
           crypto.EVP_PKEY_CTX_set1_hkdf_key(context.context, secret, static_cast<int>(secretSize)) == 1 &&
           (infoSize == 0 || crypto.EVP_PKEY_CTX_add1_hkdf_info(context.context, info, static_cast<int>(infoSize)) == 1) &&
           crypto.EVP_PKEY_derive(context.context, out, &size) == 1 && size == outSize;
}

// Writes the ciphertext, as long as the plaintext, and then the tag, so `out` needs room for
// `size` + kAeadTagSize bytes. A nonce must never be used twice with the same key: that would
// expose both messages and allow forged tags.
bool sealChaCha20Poly1305(const uint8_t key[kAeadKeySize], const uint8_t nonce[kAeadNonceSize], const uint8_t* aad,
                          size_t aadSize, const uint8_t* plain, size_t size, uint8_t* out) {
    const CryptoCalls* library = cryptoLibrary();
    if (library == nullptr) return false;
    const CryptoCalls& crypto = *library;
    if (!fitsInt(aadSize) || !fitsInt(size)) return false;
    CipherContextHolder cipher{crypto};
    int written = 0;
    int finalWritten = 0;
    // An update with a null output only authenticates its input. It still sets `written` to the
    // length of the associated data, so with an empty plaintext the final call must start at `out`
    // itself and not at `out + written`. The tag exists only after the final call.
    return cipher.context != nullptr &&
           crypto.EVP_EncryptInit_ex(cipher.context, crypto.EVP_chacha20_poly1305(), nullptr, key, nonce) == 1 &&
           (aadSize == 0 || crypto.EVP_EncryptUpdate(cipher.context, nullptr, &written, aad, static_cast<int>(aadSize)) == 1) &&
           (size == 0 || crypto.EVP_EncryptUpdate(cipher.context, out, &written, plain, static_cast<int>(size)) == 1) &&
           crypto.EVP_EncryptFinal_ex(cipher.context, out + (size == 0 ? 0 : written), &finalWritten) == 1 &&
           crypto.EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kAeadTagSize), out + size) == 1;
}

// The decrypted bytes reach `out` before the tag is checked, so the caller must throw them away
// when the answer is false. `out` needs room for `sealedSize` - kAeadTagSize bytes.
bool openChaCha20Poly1305(const uint8_t key[kAeadKeySize], const uint8_t nonce[kAeadNonceSize], const uint8_t* aad,
                          size_t aadSize, const uint8_t* sealed, size_t sealedSize, uint8_t* out) {
    const CryptoCalls* library = cryptoLibrary();
    if (library == nullptr) return false;
    const CryptoCalls& crypto = *library;
    // Input shorter than a tag has to be refused here, or the subtraction below would wrap to a
    // huge size.
    if (sealedSize < kAeadTagSize || !fitsInt(aadSize) || !fitsInt(sealedSize)) return false;
    const size_t size = sealedSize - kAeadTagSize;
    uint8_t tag[kAeadTagSize];
    // The tag is copied because the control call takes a pointer to writable memory and `sealed`
    // is const.
    for (size_t i = 0; i < kAeadTagSize; ++i) tag[i] = sealed[size + i];
    CipherContextHolder cipher{crypto};
    int written = 0;
    int finalWritten = 0;
    // The expected tag must be set before the final call, which is the step that compares it and
    // fails on a mismatch.
    return cipher.context != nullptr &&
           crypto.EVP_DecryptInit_ex(cipher.context, crypto.EVP_chacha20_poly1305(), nullptr, key, nonce) == 1 &&
           (aadSize == 0 || crypto.EVP_DecryptUpdate(cipher.context, nullptr, &written, aad, static_cast<int>(aadSize)) == 1) &&
           (size == 0 || crypto.EVP_DecryptUpdate(cipher.context, out, &written, sealed, static_cast<int>(size)) == 1) &&
           crypto.EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kAeadTagSize), tag) == 1 &&
           crypto.EVP_DecryptFinal_ex(cipher.context, out + (size == 0 ? 0 : written), &finalWritten) == 1;
}

}  // namespace platform
