#pragma once
// The running CRC-32 of data files and the material hash: the standard reflected
// CRC-32 (polynomial 0xEDB88320). Start from kCrcStart, run crcUpdate over the
// pieces in order and store crcFinalize of the result; that equals the common
// zlib/PNG CRC-32 of the concatenated bytes. Pure functions, any thread.

#include <cstddef>
#include <cstdint>

namespace engine {

constexpr uint32_t kCrcStart = 0xFFFFFFFFu;

// Uses carry-less multiplication for blocks of 64 bytes and more where the
// processor has it, the slicing tables otherwise; the results are the same.
uint32_t crcUpdate(uint32_t crc, const void* data, size_t length);
// The table-driven form on its own, for processors without carry-less multiply.
uint32_t crcUpdateWithTables(uint32_t crc, const void* data, size_t length);
constexpr uint32_t crcFinalize(uint32_t crc) { return ~crc; }

// The 256-entry table, indexed by (crc ^ byte) & 0xFF.
const uint32_t* crcTable();

// The number of 32-bit words that hold `bits` bits.
constexpr uint32_t bitCountToWords(uint32_t bits) { return static_cast<uint32_t>((uint64_t{bits} + 31) >> 5); }

}  // namespace engine
