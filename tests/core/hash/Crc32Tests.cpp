/*
 * Checks the CRC-32 functions against published values, a slow bitwise reference and zlib. A
 * checksum starts from kCrcStart, passes through any number of updates as a running value, and is
 * complemented once at the end by crcFinalize. The tests cut the same bytes at different places
 * and addresses, since neither may change the result.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/hash/Crc32.h"

namespace engine {
namespace {

// The textbook bit-at-a-time definition, to check the table-driven one against.
uint32_t bitwiseCrc(uint32_t crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Bits are taken lowest first: the bit shifted out decides whether the reflected
        // polynomial is applied. The function neither sets the start value nor complements the
        // end, so its result compares directly with a running value.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

TEST(Crc32Test, PublishedCheckValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crcFinalize(crcUpdate(kCrcStart, c.text, std::strlen(c.text))), c.crc) << c.text;
    }
}

TEST(Crc32Test, PiecesAndAlignmentsMatchTheBitwiseDefinition) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(5000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // Lengths around the 8-byte table step and the 16- and 64-byte folding blocks,
    // where the wide path hands its tail to the tables.
    const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 191, 997, 4096 + 13};
    using Update = uint32_t (*)(uint32_t, const void*, size_t);
    const Update paths[] = {crcUpdate, crcUpdateWithTables};
    for (Update update : paths) {
        // Odd offsets make the data start off word boundaries. The farthest read ends at 3 + 4109
        // = 4112, inside the 5000 bytes.
        for (size_t offset : {size_t{0}, size_t{1}, size_t{3}}) {
            for (size_t length : lengths) {
                const uint32_t expected = bitwiseCrc(kCrcStart, bytes.data() + offset, length);
                EXPECT_EQ(update(kCrcStart, bytes.data() + offset, length), expected) << offset << "+" << length;
                // Split in two pieces: the running value carries over.
                const size_t third = length / 3;
                // For lengths 0 and 1 the first piece is empty and must leave the start value as
                // it is; 4109 splits into 1369 and 2740.
                const uint32_t first = update(kCrcStart, bytes.data() + offset, third);
                EXPECT_EQ(update(first, bytes.data() + offset + third, length - third), expected)
                    << offset << "+" << third << "+" << (length - third);
                // Start values other than the usual one.
                EXPECT_EQ(update(0x12345678u, bytes.data() + offset, length),
                          bitwiseCrc(0x12345678u, bytes.data() + offset, length));
            }
        }
    }
}

TEST(Crc32Test, EmptyUpdateFinalizesToComplementOfStart) {
    for (uint32_t start : {kCrcStart, 0u, 0x12345678u}) {
        // With no bytes read, the running value stays at the start, and finalizing is a plain
        // complement.
        EXPECT_EQ(crcFinalize(crcUpdate(start, "x", 0)), ~start);
    }
    EXPECT_EQ(crcTable()[1], 0x77073096u);
    EXPECT_EQ(crcTable()[255], 0x2D02EF8Du);
}

TEST(Crc32Test, BitCountToWords) {
    // Rounds up to whole 32-bit words: 33 bits take 2. For 0xFFFFFFFF, adding 31 in 32 bits would
    // wrap to 30 and give 0 words, where 2^27 is expected.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {64, 2}, {0xFFFFFFFFu, 0x08000000u}};
    for (const auto& c : cases) EXPECT_EQ(bitCountToWords(c[0]), c[1]) << c[0];
}


// A fixed seed repeats the same bytes on every run, so a failure can be reproduced.
std::vector<uint8_t> randomPieceBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(Crc32ZlibTest, MatchesZlibOnRandomPieces) {
    const std::vector<uint8_t> bytes = randomPieceBytes(70000, 4);
    std::mt19937 random(2);
    uint32_t running = kCrcStart;
    uLong reference = crc32(0L, Z_NULL, 0);
    size_t at = 0;
    while (at < bytes.size()) {
        // The remainder of the buffer caps the piece. A random length of 0 is allowed: both
        // checksums stay put and the loop tries again.
        const size_t piece = std::min<size_t>(bytes.size() - at, random() % 3000);
        running = crcUpdate(running, bytes.data() + at, piece);
        reference = crc32(reference, bytes.data() + at, static_cast<uInt>(piece));
        // zlib complements inside each call, so `reference` is a finished checksum after every
        // piece. The running value is finalized just for the comparison and goes on unfinalized.
        EXPECT_EQ(crcFinalize(running), static_cast<uint32_t>(reference)) << at;
        at += piece;
    }
}

}  // namespace
}  // namespace engine
