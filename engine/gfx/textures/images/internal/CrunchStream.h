#pragma once
// A crunched stream, behind decodeCrunchedTexture: its header (big-endian
// fields, two CRC-16 checksums), the four palettes, the prefix-code tables and
// the level streams that pick palette entries per chunk of 2 x 2 blocks.
//
// The header reader and the decoder refuse a stream with the reason in `why`
// for every count, offset, size, table and index that does not hold; nothing
// reads outside the stream or writes outside the level it is handed. The
// decoder keeps pointers into the caller's stream, which must outlive it. Any
// thread; one decoder per decode.

#include <cstdint>

#include "core/text/Format.h"
#include "gfx/textures/images/internal/CrunchBits.h"

namespace engine::crunch {

constexpr uint32_t kSignature = 0x4878;
constexpr uint32_t kMinHeaderSize = 74;  // a header with one level offset
constexpr uint32_t kFixedHeaderSize = 70;
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kMaxLevels = 13;  // the full chain of 4096
constexpr uint32_t kMaxPaletteEntries = 8192;
constexpr uint32_t kSegmentedFlag = 1;

// The stream's own format codes.
enum StreamFormat : uint32_t {
    kStreamDxt1 = 0,
    kStreamDxt3 = 1,
    kStreamDxt5 = 2,
    kStreamDxt5CCxY = 3,
    kStreamDxt5xGxR = 4,
    kStreamDxt5xGBR = 5,
    kStreamDxt5AGBR = 6,
    kStreamDxnXY = 7,
    kStreamDxnYX = 8,
    kStreamDxt5A = 9,
    kStreamEtc1 = 10,
};

struct PaletteRange {
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t count = 0;
};

struct StreamHeader {
    uint32_t headerSize = 0;
    uint32_t headerCrc = 0;
    uint32_t dataSize = 0;
    uint32_t dataCrc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
    uint32_t faces = 0;
    uint32_t format = 0;
    uint32_t flags = 0;
    uint32_t userData0 = 0;
    uint32_t userData1 = 0;
    PaletteRange colourEndpoints;
    PaletteRange colourSelectors;
    PaletteRange alphaEndpoints;
    PaletteRange alphaSelectors;
    uint32_t tablesSize = 0;
    uint32_t tablesOffset = 0;
    uint32_t levelOffset[kMaxLevels] = {};
};

// The checksum of both header fields: CRC-16, polynomial 0x1021, MSB first,
// preset 0xFFFF, complemented.
uint16_t streamCrc(const uint8_t* bytes, uint32_t length);

// Reads and checks the container: length and signature, header size, data
// size, both checksums, the segmented flag, and the geometry (sides 1 to
// 4096, 1 or 6 faces, 1 level up to the full chain). The format is read but
// not judged.
bool readStreamHeader(const uint8_t* data, uint32_t size, StreamHeader* header, StdString* why);

// A short name of a stream format code, for reports.
const char* streamFormatName(uint32_t format);

// Decodes DXT1 (code 0) and DXT5 (code 2) streams whose header passed
// readStreamHeader. Large (the level tables): allocate it, do not put it on a stack.
class StreamDecoder {
public:
    // Checks the palettes' and the tables' ranges and counts against the
    // header and the format, reads the tables and decodes the palettes into
    // `palettes`, which must hold paletteWords(header) words.
    bool open(const uint8_t* data, const StreamHeader& header, uint64_t* palettes, StdString* why);
    // Decodes level `level` of every face: face j's blocks go to faces[j], as
    // by(level) rows of bx(level) blocks, tightly packed.
    bool decodeLevel(uint32_t level, uint8_t* const* faces, StdString* why);

    static uint32_t paletteWords(const StreamHeader& header);
    static uint32_t blockBytes(uint32_t format) { return format == kStreamDxt1 ? 8 : 16; }

private:
    bool checkSegments(StdString* why) const;
    bool readTables(StdString* why);
    bool decodePalettes(StdString* why);
    template <uint32_t kBits>
    bool decodeSelectorPalette(const PaletteRange& range, uint32_t alphabet, const char* what,
                               const uint8_t* rawOfLinear, uint32_t firstByte, uint64_t* entries, StdString* why);
    template <bool kAlpha>
    bool decodeLevelBlocks(uint32_t level, uint8_t* const* faces, StdString* why);

    const uint8_t* data_ = nullptr;
    StreamHeader header_;
    // Palette entries as the bytes they put into a block: colour endpoints in
    // bytes 0-3, colour selectors in 4-7, alpha endpoints in 0-1, alpha
    // selectors in 2-7, every other byte zero, so a block half is the OR of two.
    uint64_t* colourEndpoints_ = nullptr;
    uint64_t* colourSelectors_ = nullptr;
    uint64_t* alphaEndpoints_ = nullptr;
    uint64_t* alphaSelectors_ = nullptr;
    PrefixCode chunkCode_;
    PrefixCode colourEndpointDeltas_;
    PrefixCode colourSelectorDeltas_;
    PrefixCode alphaEndpointDeltas_;
    PrefixCode alphaSelectorDeltas_;
    // The palettes' own tables, used while opening.
    PrefixCode residuals_[2];
};

}  // namespace engine::crunch
