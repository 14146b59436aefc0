#pragma once
// The visibility data blob: one block used in place, its tables addressed by
// offsets from its start. The header's 32-bit little-endian words:
//
//   0    magic (0xD600) in the high half, version (18) in the low half;
//        kOcclusionInvalidMarker marks invalid data
//   8    total size of the blob in bytes
//   64   static renderer count           68   offset of the static table
//   104  gate count                      108  offset of the gate index table (0 = none)
//   112  offset of the cell table        124  cell count
//
// Past the header the blob holds three tables of 32-bit entries: the static
// table (per static position, its index in the renderer table that the
// scenes' settings list), the gate index table (per gate, its index in the
// combined renderer and gate table) and the cells (one word each). Every
// table lies whole inside the declared size, after the header.
//
// Any thread; the functions keep no state. A loaded copy lives in 16-byte
// aligned storage with the distance back to its allocation in the word before it.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

constexpr uint32_t kOcclusionHeaderSize = 128;
constexpr uint32_t kOcclusionMagic = 0xD600u;
constexpr uint32_t kOcclusionVersion = 18;
constexpr uint32_t kOcclusionInvalidMarker = 0xBAADC0DEu;
constexpr uint32_t kOcclusionSwappedMagic = 0x00D6u;

constexpr uint32_t kOcclusionWordOffset = 0;
constexpr uint32_t kOcclusionTotalSizeOffset = 8;
constexpr uint32_t kOcclusionStaticCountOffset = 64;
constexpr uint32_t kOcclusionStaticTableOffset = 68;
constexpr uint32_t kOcclusionGateCountOffset = 104;
constexpr uint32_t kOcclusionGateTableOffset = 108;
constexpr uint32_t kOcclusionCellTableOffset = 112;
constexpr uint32_t kOcclusionCellCountOffset = 124;

// checkOcclusionDataHeader's answers.
constexpr int32_t kOcclusionHeaderValid = 0;
constexpr int32_t kOcclusionHeaderNull = 1;
constexpr int32_t kOcclusionHeaderBadMagic = 2;
constexpr int32_t kOcclusionHeaderOlder = 3;
constexpr int32_t kOcclusionHeaderNewer = 4;
constexpr int32_t kOcclusionHeaderSwapped = 5;
constexpr int32_t kOcclusionHeaderMisaligned = 6;

// The header word at `offset` (unaligned reads are fine).
uint32_t readOcclusionWord(const void* data, uint32_t offset);

// The header check on word 0 alone (codes 2 to 5, or 0).
int32_t checkOcclusionDataWord(uint32_t word);
// The same on the blob's address, with null (1) and the 16-byte alignment (6).
int32_t checkOcclusionDataHeader(const void* data);
// Reverses the bytes of each of the first byteCount / 4 words.
void byteSwapWords(void* words, uint32_t byteCount);
// Swaps byte-swapped data in place; then the data when word 0 is the invalid
// marker, the version is 1 or lower, or the declared size is at most
// byteCount, else null. Fewer bytes than a header give null.
void* validateDataInPlace(void* data, uint32_t byteCount);
// Null when every table of a checked header lies inside the declared size,
// else the reason. A gate count without a gate table is refused.
const char* findOcclusionTableProblem(const void* data);

// A 16-byte aligned copy of the bytes (label kMemOcclusion), null when out of memory.
uint8_t* copyOcclusionDataAligned(const uint8_t* bytes, uint32_t byteCount);
// Frees a copy made by copyOcclusionDataAligned; null is ignored.
void freeAlignedData(void* data, MemoryLabel label);

// The tables of a loaded blob (the caller checked it).
const int32_t* occlusionStaticTable(const void* data);
const int32_t* occlusionGateTable(const void* data);

}  // namespace engine
