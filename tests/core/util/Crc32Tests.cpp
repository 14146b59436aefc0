/*
 * Checks the CRC-32 functions against fixed values and a slow reference, and a helper that rounds
 * bit counts up to words. A checksum starts from kCrcStart, goes through one or more crcUpdate
 * calls that hand on the running value, and ends in one crcFinalize.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/util/Crc32.h"

namespace engine {
namespace {

// The textbook bit-at-a-time definition, to check the table-driven one against.
uint32_t bitwiseCrc(uint32_t crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Low bit first: a set bit shifted out folds the constant in. Nothing is inverted here, so
        // the result compares with crcUpdate's running value, not with a finalized one.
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
    std::vector<uint8_t> bytes(1000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (size_t offset : {size_t{0}, size_t{1}, size_t{3}}) {
        // Lengths on both sides of 8 and 64 and offsets off alignment; the largest end, 3 + 997,
        // is exactly the buffer's 1000 bytes.
        for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{63}, size_t{997}}) {
            const uint32_t expected = bitwiseCrc(kCrcStart, bytes.data() + offset, length);
            EXPECT_EQ(crcUpdate(kCrcStart, bytes.data() + offset, length), expected) << offset << "+" << length;
            // Split in two pieces: the running value carries over.
            const size_t half = length / 3;
            const uint32_t first = crcUpdate(kCrcStart, bytes.data() + offset, half);
            EXPECT_EQ(crcUpdate(first, bytes.data() + offset + half, length - half), expected);
        }
    }
}

TEST(Crc32Test, EmptyUpdateFinalizesToComplementOfStart) {
    for (uint32_t start : {kCrcStart, 0u, 0x12345678u}) {
        EXPECT_EQ(crcFinalize(crcUpdate(start, "x", 0)), ~start);
    }
    EXPECT_EQ(crcTable()[1], 0x77073096u);
    EXPECT_EQ(crcTable()[255], 0x2D02EF8Du);
}

TEST(Crc32Test, BitCountToWords) {
    // Partial words round up, so 33 bits need 2. For 0xFFFFFFFF, adding 31 in 32 bits would wrap
    // to 30 and give 0.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {64, 2}, {0xFFFFFFFFu, 0x08000000u}};
    for (const auto& c : cases) EXPECT_EQ(bitCountToWords(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace engine
