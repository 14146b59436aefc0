/*
 * Checks the SpookyHash, MurmurHash, FNV-1a, ELF and name hashes against fixed expected values.
 * Such values pin the exact output, because a hash that changed would no longer match one stored
 * or computed earlier. The inputs are short texts and a byte ramp, with lengths chosen around the
 * block and tail sizes where the algorithms branch. SpookyHash takes its two seeds through the
 * same variables that receive the result, so the tests set these before each call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/hash/Hash.h"
#include "core/hash/MurmurHash.h"
#include "core/hash/SpookyHash.h"

namespace engine {
namespace {

// Bytes i + 128, the message the published SpookyHash test table is built on.
std::vector<uint8_t> rampBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    // The cast wraps the values: byte 0 is 128, byte 127 is 255 and byte 128 is 0 again.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i + 128);
    return bytes;
}

TEST(SpookyHashTest, ShortPathMatchesPublishedTable) {
    // Low 32 bits of the 128-bit hash with both seeds 0, for lengths 0 to 33: the
    // tail cases, the 16-byte step and the first whole 32-byte block.
    const uint32_t expected[34] = {
        0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf, 0x8223b279, 0x5bcb315e, 0x53fe88a1, 0xf9f1a233,
        0xee193982, 0x54f86f29, 0xc8772d36, 0x9ed60886, 0x5f23d1da, 0x1ed9f474, 0xf2ef0c89, 0x83ec01f9,
        0xf274736c, 0x7e9ac0df, 0xc7aed250, 0xb1015811, 0xe23470f5, 0x48ac20c4, 0xe2ab3cd5, 0x608f8363,
        0xd0639e68, 0xc4e8e7ab, 0x863c7c5b, 0x4ea63579, 0x99ae8622, 0x170c658b, 0x149ba493, 0x027bca7c,
        0xe5cfc8b6, 0xce01d9d7};
    const std::vector<uint8_t> bytes = rampBytes(34);
    for (size_t length = 0; length < 34; ++length) {
        // The variables are seeds on the way in and the hash on the way out. Declared outside the
        // loop, they would seed each length with the previous result.
        uint64_t h1 = 0, h2 = 0;
        spookyHash128(bytes.data(), length, &h1, &h2);
        EXPECT_EQ(static_cast<uint32_t>(h1), expected[length]) << "length " << length;
    }
}

TEST(SpookyHashTest, LengthsAroundTheShortLimitPickTheirPath) {
    const std::vector<uint8_t> bytes = rampBytes(600);
    struct Case {
        size_t length;
        uint64_t h1, h2;
    };
    // The lengths sit on both sides of the limit: 191 still takes the short path, 192 is the first
    // to take the long one, and 300 leaves a partial block.
    const Case cases[] = {
        {191, 0x57067b56e13d9e19ull, 0x2f4af0dc8be304d6ull},
        {192, 0x246ed6ee77e012bdull, 0xd3aeed226839e477ull},
        {193, 0x2cc90c582d05114cull, 0x8d535d63e790b65cull},
        {300, 0x5442ec1537e2b1daull, 0x6df5ca2601f64e63ull},
    };
    for (const Case& c : cases) {
        uint64_t h1 = 0, h2 = 0;
        spookyHash128(bytes.data(), c.length, &h1, &h2);
        EXPECT_EQ(h1, c.h1) << c.length;
        EXPECT_EQ(h2, c.h2) << c.length;
        uint64_t s1 = 0, s2 = 0;
        spookyHashShort(bytes.data(), c.length, &s1, &s2);
        // Compares two truth values: below the limit both functions must agree, and from the limit
        // on they must differ. Checking agreement alone would miss a short path used for too long
        // an input.
        EXPECT_EQ(c.length < kSpookyShortLimit, s1 == h1 && s2 == h2) << c.length;
    }
}

TEST(SpookyHashTest, ReadsSeedsAndChainsPieces) {
    const std::vector<uint8_t> bytes = rampBytes(400);
    // One length for the short path and one for the long path, since each mixes in the seeds with
    // its own code.
    for (size_t length : {size_t{10}, size_t{250}}) {
        uint64_t a1 = 0, a2 = 0;
        spookyHash128(bytes.data(), length, &a1, &a2);
        uint64_t b1 = 1, b2 = 0;
        spookyHash128(bytes.data(), length, &b1, &b2);
        EXPECT_NE(a1, b1) << "the first seed must take part, length " << length;

        // Chaining: the previous result seeds the next piece.
        uint64_t c1 = a1, c2 = a2;
        // The 20 bytes after the first piece are hashed twice, once seeded with its result and
        // once with zeros. At length 250 the read ends at 270 of 400 bytes.
        spookyHash128(bytes.data() + length, 20, &c1, &c2);
        uint64_t d1 = 0, d2 = 0;
        spookyHash128(bytes.data() + length, 20, &d1, &d2);
        EXPECT_NE(c1, d1);
    }
}

TEST(SpookyHashTest, UnalignedInputHashesLikeAligned) {
    std::vector<uint8_t> storage(520);
    const std::vector<uint8_t> bytes = rampBytes(500);
    // An offset of 3 moves the data off every 4- and 8-byte boundary, while the content stays
    // equal to `bytes`.
    std::memcpy(storage.data() + 3, bytes.data(), bytes.size());
    // 31 is one byte short of a 32-byte block, 191 is the longest input of the short path, and 500
    // takes the long path.
    for (size_t length : {size_t{31}, size_t{191}, size_t{500}}) {
        uint64_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
        spookyHash128(bytes.data(), length, &a1, &a2);
        spookyHash128(storage.data() + 3, length, &b1, &b2);
        EXPECT_EQ(a1, b1);
        EXPECT_EQ(a2, b2);
    }
}

// One text with its expected result from each function; the seeds noted here must match those
// passed in the test.
struct TextCase {
    const char* text;
    uint32_t murmur2A;  // seed 0x9747b28c
    uint64_t murmur64A; // seed 0
    uint32_t murmur3;   // seed 0
    uint32_t fnvMixed;
    uint32_t elf;
};

TEST(HashTest, TextVectors) {
    // The ELF column can be followed by hand: for "abc", 0x61 becomes 0x610 + 0x62 = 0x672, then
    // 0x6720 + 0x63 = 0x6783. The 64A and Murmur3 columns are 0 for the empty text because their
    // seed is 0.
    const TextCase cases[] = {
        {"", 0xe37c4f59, 0x0ull, 0x00000000, 0x5902879e, 0x0},
        {"a", 0x541bc5c9, 0x071717d2d36b6b11ull, 0x3c2569b2, 0xd94aa0cf, 0x61},
        {"abc", 0x4e0e2aa7, 0x9cc9c33498a95efbull, 0xb3dd93fa, 0x02062503, 0x6783},
        {"hello world", 0xd9dcf393, 0xd3ba2368a832afceull, 0x5e928f0f, 0xe85560f2, 0x0114ac14},
        {"The quick brown fox jumps over the lazy dog", 0xe5809c92, 0x5589ca33042a861bull, 0x2e4ff723, 0x42ea3d6f,
         0x04280c57},
    };
    for (const TextCase& c : cases) {
        const size_t length = std::strlen(c.text);
        EXPECT_EQ(murmurHash2A(c.text, length, kMurmurSeedPropertyName), c.murmur2A) << c.text;
        EXPECT_EQ(murmurHash64A(c.text, length, 0), c.murmur64A) << c.text;
        uint32_t out = 0;
        murmurHash3x86_32(c.text, length, 0, &out);
        EXPECT_EQ(out, c.murmur3) << c.text;
        EXPECT_EQ(hashStringFnv1aMixed(c.text), c.fnvMixed) << c.text;
        EXPECT_EQ(elfHashString(c.text), c.elf) << c.text;
    }
}

TEST(HashTest, MurmurTailLengths) {
    // Every tail length of both word sizes, on the ramp bytes.
    struct Case {
        size_t length;
        uint32_t murmur2A;   // seed 0x9747b28c
        uint32_t murmur2A0;  // seed 0
        uint64_t murmur64A;  // the position-grid seed
    };
    // With 4-byte words, lengths 4, 8 and 16 have no tail, while 5, 7 and 33 leave 1, 3 and 1
    // bytes. With 8-byte words the same 5 and 7 are all tail, and 15 leaves 7.
    const Case cases[] = {
        {0, 0xe37c4f59, 0x0, 0xe2ef2636501701d7ull},  {1, 0x6e6d59a3, 0x9c3f87f9, 0x1bdc24997d857342ull},
        {2, 0xc526bbac, 0xf2f1962f, 0xe160a7af32d5c769ull}, {3, 0x8c0063dd, 0x52d362a0, 0x187505365ca99a39ull},
        {4, 0x49d2c587, 0x976b922d, 0xabbe8b17201c597eull}, {5, 0xdaf14823, 0x1b564c6f, 0x404107312e861714ull},
        {7, 0xfb5988ce, 0xfb0d9439, 0x554a510f94643b91ull}, {8, 0xff87305e, 0xe825ccb3, 0x8736b8f46672570eull},
        {9, 0xf18d9af1, 0xd8506534, 0x5d0a7c57c0264fb1ull}, {15, 0xd9034151, 0xbad844fd, 0xa14fe850d1470141ull},
        {16, 0x661b0181, 0x811e1348, 0x311ea75804013b52ull}, {17, 0xf184461e, 0x55e1f34e, 0x824780a23ee023e2ull},
        {33, 0x32046bbf, 0x2cbcf3ae, 0x27954032c7cb8b7dull},
    };
    const std::vector<uint8_t> bytes = rampBytes(40);
    for (const Case& c : cases) {
        EXPECT_EQ(murmurHash2A(bytes.data(), c.length, kMurmurSeedPropertyName), c.murmur2A) << c.length;
        // A second seed on the same bytes shows that the seed takes part; for length 0 the result
        // is 0 here but not with the property-name seed.
        EXPECT_EQ(murmurHash2A(bytes.data(), c.length, 0), c.murmur2A0) << c.length;
        EXPECT_EQ(murmurHash64A(bytes.data(), c.length, kMurmurSeedPositionGrid), c.murmur64A) << c.length;
    }
}

// The published verification of the MurmurHash family: keys {}, {0}, {0, 1}, ...
// {0 .. 254} hashed with seed 256 - length, the 256 results (little-endian) hashed
// again with seed 0; the first four bytes of that, read little-endian.
template <size_t HashBytes, typename Hash>
uint32_t verificationValue(Hash hash) {
    uint8_t key[256] = {};
    uint8_t results[HashBytes * 256] = {};
    for (uint32_t length = 0; length < 256; ++length) {
        // Stored before the call but not read by it, as a key of `length` bytes ends at index
        // length - 1. The byte counts from the next round on, so length 0 hashes nothing and
        // length 1 hashes {0}.
        key[length] = static_cast<uint8_t>(length);
        // Each result goes into its own slot of HashBytes, without gaps, because the final pass
        // hashes the whole array. The seed falls from 256 to 1.
        hash(key, length, 256 - length, results + length * HashBytes);
    }
    uint8_t final[HashBytes] = {};
    hash(results, sizeof(results), 0, final);
    // Builds the number from single bytes, so this step doesn't depend on the byte order of the
    // machine. Four bytes are enough for the 64-bit hash too.
    return uint32_t{final[0]} | uint32_t{final[1]} << 8 | uint32_t{final[2]} << 16 | uint32_t{final[3]} << 24;
}

TEST(HashTest, MurmurPublishedVerificationValues) {
    // The lambdas give functions of different shapes one signature. memcpy is used because `out`
    // is a plain byte pointer with no promised alignment.
    EXPECT_EQ(verificationValue<4>([](const void* key, size_t length, uint32_t seed, uint8_t* out) {
                  const uint32_t h = murmurHash2A(key, length, seed);
                  std::memcpy(out, &h, sizeof(h));
              }),
              0x7FBD4396u);
    EXPECT_EQ(verificationValue<8>([](const void* key, size_t length, uint32_t seed, uint8_t* out) {
                  const uint64_t h = murmurHash64A(key, length, seed);
                  std::memcpy(out, &h, sizeof(h));
              }),
              0x1F0D3804u);
    // This function writes its result through the pointer itself, so no local copy is needed.
    EXPECT_EQ(verificationValue<4>([](const void* key, size_t length, uint32_t seed, uint8_t* out) {
                  murmurHash3x86_32(key, length, seed, out);
              }),
              0xB0F57EE3u);
}

TEST(HashTest, Murmur3PublishedSeeds) {
    uint32_t out = 0;
    murmurHash3x86_32("", 0, 1, &out);
    EXPECT_EQ(out, 0x514E28B7u);
    murmurHash3x86_32("Hello, world!", 13, 1234, &out);
    EXPECT_EQ(out, 0xFAF6CDB3u);
}

TEST(HashTest, HighBytesAreSignExtended) {
    // "caf" followed by 0xE9: plain FNV-1a gives 0x3308be7c and the textbook ELF hash 0x69849.
    const char text[] = "caf\xE9";
    EXPECT_EQ(hashStringFnv1aMixed(text), 0x89ead2f6u);
    // As a signed char, 0xE9 is -23. After "caf" the hash is 0x6976; shifted it is 0x69760, and
    // 0x69760 - 0x17 = 0x69749. Adding 0xE9 unsigned would give 0x69849.
    EXPECT_EQ(elfHashString(text), 0x69749u);
    // Each character shifts the hash by 4 bits, so 16 of them go well past 32 bits and use the
    // folding step that shorter texts never reach.
    EXPECT_EQ(elfHashString("abcdefghijklmnop"), 0x0bb9a310u);  // the high nibble folds back in
}

TEST(HashTest, NullTextHashesLikeEmpty) {
    // Null is accepted as an empty text by all three functions, so callers need no check of their
    // own.
    EXPECT_EQ(hashStringFnv1aMixed(nullptr), hashStringFnv1aMixed(""));
    EXPECT_EQ(elfHashString(nullptr), 0u);
    EXPECT_EQ(hashString32(nullptr), hashString32(""));
}

TEST(HashTest, NameHashIsTheStandardCrc32OfTheText) {
    // Values any CRC-32 tool gives, so data written elsewhere hashes its names alike.
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xcbf43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414fa339u},
        {"_MainTex", 0x6d6a83c9u},
    };
    for (auto [text, hash] : cases) {
        // Both functions must give the same value, so hashes from either one can be compared with
        // each other.
        EXPECT_EQ(hashString32(text), hash) << text;
        EXPECT_EQ(computeNameHash(text), hash) << text;
    }
}

}  // namespace
}  // namespace engine
