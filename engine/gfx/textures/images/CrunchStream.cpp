/*
 * Unpacks crunch streams into DXT1 or DXT5 blocks, not into pixels. readStreamHeader checks the
 * header and both checksums; StreamDecoder::open then checks the segments, reads the prefix codes
 * and expands the palettes into 64-bit words; decodeLevel finally joins palette words into blocks,
 * one level at a time. The decoder keeps pointers to the stream and to the caller's palette
 * buffer, so both must outlive the last decodeLevel call. The decoding loops run on after a bad
 * symbol or an overrun and report it at the end, so a failed call may leave partly written output.
 */
#include "gfx/textures/images/internal/CrunchStream.h"

#include <algorithm>
#include <array>

namespace engine::crunch {

namespace {

// Table k gives the register after a byte followed by k zero bytes, so eight
// bytes fold into the register at once.
constexpr std::array<std::array<uint16_t, 256>, 8> makeCrcTables() {
    std::array<std::array<uint16_t, 256>, 8> tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) != 0 ? (crc << 1) ^ 0x1021u : crc << 1;
        // Bits shifted beyond the sixteenth are left in crc during the loop, where they affect no
        // test, and the cast drops them.
        tables[0][byte] = static_cast<uint16_t>(crc);
    }
    for (uint32_t k = 1; k < 8; ++k) {
        for (uint32_t byte = 0; byte < 256; ++byte) {
            const uint32_t previous = tables[k - 1][byte];
            // Feeds one more zero byte into the register of table k - 1: the high byte goes
            // through table 0 and the low byte moves up.
            tables[k][byte] = static_cast<uint16_t>(((previous << 8) & 0xFFFFu) ^ tables[0][previous >> 8]);
        }
    }
    return tables;
}
constexpr std::array<std::array<uint16_t, 256>, 8> kCrcTables = makeCrcTables();

// A big-endian field of 1 to 4 bytes.
uint32_t readBig(const uint8_t* bytes, uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// A range takes eight bytes: three of offset, three of size and two of entry count.
// readStreamHeader therefore steps by 8 from one range to the next.
PaletteRange readPaletteRange(const uint8_t* bytes) {
    PaletteRange range;
    range.offset = readBig(bytes, 3);
    range.size = readBig(bytes + 3, 3);
    range.count = readBig(bytes + 6, 2);
    return range;
}

// Counts the halvings of the longer side down to 1, plus the top level: 256 x 64 has 9 levels.
uint32_t fullChainLength(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1)
        ++levels;
    return levels;
}

// Copying the bytes, rather than shifting them together, keeps their memory order on any machine.
// Words can then be joined with OR and copied straight into the output as block bytes.
uint64_t blockImage(const uint8_t (&bytes)[8]) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// Raw DXT selectors of the linear values the palettes code.
constexpr uint8_t kColourSelectorOfLinear[4] = {0, 2, 3, 1};
// Raw selectors 0 and 1 stand for the two endpoints and the others lie between them. Linear values
// run from one endpoint to the other, so the last linear value, 7, maps to raw 1.
constexpr uint8_t kAlphaSelectorOfLinear[8] = {0, 2, 3, 4, 5, 6, 7, 1};

// Per chunk encoding: the number of tiles and the tile of each block
// (top-left, top-right, bottom-left, bottom-right).
constexpr uint8_t kTileCount[8] = {1, 2, 2, 3, 3, 3, 3, 4};
// Blocks with the same tile number share endpoints. In encoding 1 the top pair uses tile 0 and the
// bottom pair tile 1; in encoding 4 the bottom pair shares tile 0 and the top blocks have tiles 1
// and 2.
constexpr uint8_t kTileOfBlock[8][4] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, 1, 2},
                                        {1, 2, 0, 0}, {0, 1, 0, 2}, {1, 0, 2, 0}, {0, 1, 2, 3}};

// The next palette index: a delta below `count` (the delta tables have no
// larger symbol) on a previous index below it.
inline uint32_t nextIndex(uint32_t previous, uint32_t delta, uint32_t count) {
    // The sum stays below twice the count, so one subtraction brings it back: with 10 entries, 7 +
    // 5 = 12 becomes 2.
    const uint32_t index = previous + delta;
    return index >= count ? index - count : index;
}

// Returns true when the reader stayed inside its bytes, so a caller can return the result directly
// as its own success.
bool refuseOverrun(const BitReader& reader, const char* what, StdString* why) {
    if (!reader.overran()) return true;
    *why = formatString("the %s needs more bits than its %u bytes hold", what, reader.size());
    return false;
}

bool refuseNoCode(const char* what, StdString* why) {
    *why = formatString("the %s holds a bit pattern that matches no code", what);
    // The constant false lets callers set the message and fail in a single return statement.
    return false;
}

}  // namespace

// The register starts at 0xFFFF and is inverted at the end, so an empty range gives 0.
uint16_t streamCrc(const uint8_t* bytes, uint32_t length) {
    uint32_t crc = 0xFFFFu;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint8_t* p = bytes + i;
        // The register's two bytes are mixed into the first two bytes of the group. Each byte uses
        // the table for the number of bytes after it: p[0] has seven behind it and goes through
        // table 7, p[7] through table 0.
        crc = kCrcTables[7][p[0] ^ (crc >> 8)] ^ kCrcTables[6][p[1] ^ (crc & 0xFFu)] ^ kCrcTables[5][p[2]] ^
              kCrcTables[4][p[3]] ^ kCrcTables[3][p[4]] ^ kCrcTables[2][p[5]] ^ kCrcTables[1][p[6]] ^
              kCrcTables[0][p[7]];
    }
    // The last 0 to 7 bytes go one at a time through table 0 with the same result as the wide
    // step.
    for (; i < length; ++i)
        crc = ((crc << 8) ^ kCrcTables[0][((crc >> 8) ^ bytes[i]) & 0xFFu]) & 0xFFFFu;
    return static_cast<uint16_t>(~crc);
}

const char* streamFormatName(uint32_t format) {
    static const char* const kNames[] = {"DXT1",      "DXT3",   "DXT5",   "DXT5 CCxY", "DXT5 xGxR", "DXT5 xGBR",
                                         "DXT5 AGBR", "DXN XY", "DXN YX", "DXT5A",     "ETC1"};
    // A format number beyond the list gives "unknown", so messages can be built from unchecked
    // header bytes.
    return format < std::size(kNames) ? kNames[format] : "unknown";
}

// The order of the checks matters: each size is tested before bytes that depend on it are read,
// and both checksums pass before the remaining fields are used. On failure the header may be
// partly filled and must not be used.
bool readStreamHeader(const uint8_t* data, uint32_t size, StreamHeader* header, StdString* why) {
    if (size < kMinHeaderSize) {
        *why = formatString("the stream has %u bytes, fewer than the %u of the smallest header", size, kMinHeaderSize);
        return false;
    }
    const uint32_t signature = readBig(data, 2);
    if (signature != kSignature) {
        *why = formatString("the signature is 0x%04X, not 0x%04X", signature, kSignature);
        return false;
    }
    StreamHeader& h = *header;
    h = StreamHeader();
    h.headerSize = readBig(data + 2, 2);
    h.levels = data[16];
    // The header ends with a 4-byte offset for each level, so its size follows from the level
    // count. Testing it against size as well keeps the checksum and the offset loop inside the
    // stream.
    if (h.headerSize < kMinHeaderSize || h.headerSize != kFixedHeaderSize + 4 * h.levels || h.headerSize > size) {
        *why = formatString("the header size %u does not fit %u levels and a stream of %u bytes", h.headerSize,
                            h.levels, size);
        return false;
    }
    h.dataSize = readBig(data + 6, 4);
    // Bytes after dataSize are tolerated and left out of the checksum.
    if (h.dataSize < h.headerSize || h.dataSize > size) {
        *why = formatString("the data size %u lies outside the header's %u bytes and the stream's %u", h.dataSize,
                            h.headerSize, size);
        return false;
    }
    h.headerCrc = readBig(data + 4, 2);
    // The first six bytes are the signature, the header size and this checksum itself, so the sum
    // starts after them. It does cover the data size and the data checksum.
    const uint32_t headerCrc = streamCrc(data + 6, h.headerSize - 6);
    if (headerCrc != h.headerCrc) {
        *why = formatString("the header checksum is 0x%04X; the header's bytes give 0x%04X", h.headerCrc, headerCrc);
        return false;
    }
    h.dataCrc = readBig(data + 10, 2);
    const uint32_t dataCrc = streamCrc(data + h.headerSize, h.dataSize - h.headerSize);
    if (dataCrc != h.dataCrc) {
        *why = formatString("the data checksum is 0x%04X; the data's bytes give 0x%04X", h.dataCrc, dataCrc);
        return false;
    }
    h.flags = readBig(data + 19, 2);
    // The level offsets are only usable when the levels lie in the same buffer, so such a stream
    // is refused before they are read.
    if ((h.flags & kSegmentedFlag) != 0) {
        *why = "the stream is segmented: its levels are kept elsewhere";
        return false;
    }
    h.width = readBig(data + 12, 2);
    h.height = readBig(data + 14, 2);
    h.faces = data[17];
    if (h.width < 1 || h.width > kMaxSide || h.height < 1 || h.height > kMaxSide) {
        *why = formatString("the texture is %u x %u; each side must be 1 to %u", h.width, h.height, kMaxSide);
        return false;
    }
    if (h.faces != 1 && h.faces != 6) {
        *why = formatString("the stream has %u faces; 1 or 6 are possible", h.faces);
        return false;
    }
    // Since both sides are limited to kMaxSide, this also bounds how many entries of levelOffset
    // the loop at the end fills.
    const uint32_t chain = fullChainLength(h.width, h.height);
    if (h.levels < 1 || h.levels > chain) {
        *why = formatString("the stream has %u levels; %u x %u has 1 to %u", h.levels, h.width, h.height, chain);
        return false;
    }
    // Stored without a check; StreamDecoder::open decides which formats it accepts.
    h.format = data[18];
    h.userData0 = readBig(data + 25, 4);
    h.userData1 = readBig(data + 29, 4);
    h.colourEndpoints = readPaletteRange(data + 33);
    h.colourSelectors = readPaletteRange(data + 41);
    h.alphaEndpoints = readPaletteRange(data + 49);
    h.alphaSelectors = readPaletteRange(data + 57);
    h.tablesSize = readBig(data + 65, 2);
    h.tablesOffset = readBig(data + 67, 3);
    for (uint32_t level = 0; level < h.levels; ++level)
        h.levelOffset[level] = readBig(data + kFixedHeaderSize + 4 * level, 4);
    return true;
}

// Every palette entry expands to one 64-bit word. The caller provides a buffer of this many words
// to open, which divides it among the palettes in the same order.
uint32_t StreamDecoder::paletteWords(const StreamHeader& header) {
    return header.colourEndpoints.count + header.colourSelectors.count + header.alphaEndpoints.count +
           header.alphaSelectors.count;
}

// Makes sure that each range read later lies between the end of the header and the end of the
// data. It must pass before any reader is set up on these offsets, which count from the start of
// the stream.
bool StreamDecoder::checkSegments(StdString* why) const {
    const StreamHeader& h = header_;
    const bool alpha = h.format == kStreamDxt5;
    struct Palette {
        const char* name;
        const PaletteRange& range;
        bool used;
    };
    const Palette palettes[] = {{"colour endpoint", h.colourEndpoints, true},
                                {"colour selector", h.colourSelectors, true},
                                {"alpha endpoint", h.alphaEndpoints, alpha},
                                {"alpha selector", h.alphaSelectors, alpha}};
    for (const Palette& palette : palettes) {
        const PaletteRange& range = palette.range;
        if (!palette.used) {
            // A DXT1 stream has to declare its alpha palettes empty, and their other fields are
            // then ignored.
            if (range.count != 0) {
                *why = formatString("the %s palette has %u entries, but a %s stream has none", palette.name,
                                    range.count, streamFormatName(h.format));
                return false;
            }
            continue;
        }
        if (range.count == 0 || range.size == 0) {
            *why =
                formatString("the %s palette is empty (%u entries in %u bytes)", palette.name, range.count, range.size);
            return false;
        }
        // The sum is formed in 64 bits so that it cannot wrap and slip under dataSize.
        if (range.offset < h.headerSize || uint64_t{range.offset} + range.size > h.dataSize) {
            *why = formatString("the %s palette's %u bytes at %u lie outside the data (%u to %u)", palette.name,
                                range.size, range.offset, h.headerSize, h.dataSize);
            return false;
        }
        if (range.count > kMaxPaletteEntries) {
            *why = formatString("the %s palette has %u entries; at most %u are possible", palette.name, range.count,
                                kMaxPaletteEntries);
            return false;
        }
    }
    if (h.tablesSize == 0 || h.tablesOffset < h.headerSize || uint64_t{h.tablesOffset} + h.tablesSize > h.dataSize) {
        *why = formatString("the tables' %u bytes at %u lie outside the data (%u to %u)", h.tablesSize, h.tablesOffset,
                            h.headerSize, h.dataSize);
        return false;
    }
    for (uint32_t level = 0; level < h.levels; ++level) {
        const uint32_t start = h.levelOffset[level];
        // No level size is stored: a level ends where the next one begins, and the last one at the
        // end of the data. Offsets must therefore rise strictly; 100, 300, 300 would make the
        // second level empty and is refused.
        const uint32_t end = level + 1 < h.levels ? h.levelOffset[level + 1] : h.dataSize;
        if (start < h.headerSize || end > h.dataSize || end <= start) {
            *why = formatString("level %u runs from %u to %u, outside the data (%u to %u) or empty", level, start, end,
                                h.headerSize, h.dataSize);
            return false;
        }
    }
    return true;
}

// The codes follow each other in one segment without separate offsets, so they must be read in
// this order. A DXT1 stream ends after the colour codes.
bool StreamDecoder::readTables(StdString* why) {
    const StreamHeader& h = header_;
    BitReader reader(data_ + h.tablesOffset, h.tablesSize);
    // One symbol carries three chunk encodings of 3 bits, and 8 x 8 x 8 is 512.
    if (!readPrefixCode(reader, 512, "chunk encoding", &chunkCode_, why)) return false;
    // Using the palette's entry count as the alphabet keeps each delta below that count, which
    // nextIndex needs for its single subtraction.
    if (!readPrefixCode(reader, h.colourEndpoints.count, "colour endpoint index", &colourEndpointDeltas_, why) ||
        !readPrefixCode(reader, h.colourSelectors.count, "colour selector index", &colourSelectorDeltas_, why)) {
        return false;
    }
    if (h.format == kStreamDxt5 &&
        (!readPrefixCode(reader, h.alphaEndpoints.count, "alpha endpoint index", &alphaEndpointDeltas_, why) ||
         !readPrefixCode(reader, h.alphaSelectors.count, "alpha selector index", &alphaSelectorDeltas_, why))) {
        return false;
    }
    // One test at the end is enough, because reads past the segment give zero bits and are
    // counted.
    return refuseOverrun(reader, "tables segment", why);
}

// Selector entries of kBits-bit selectors: sixteen running linear values,
// all 0 before the first entry; symbol j of an entry moves texel 2j by
// (s mod base) - (base - 1) / 2 and texel 2j + 1 by s / base - (base - 1) / 2,
// modulo 2^kBits (the offset is +1 in both widths), with base = 2^(kBits + 1)
// - 1. The linear values map to raw selectors, packed kBits per texel from
// byte `firstByte` of the block image on.
template <uint32_t kBits>
bool StreamDecoder::decodeSelectorPalette(const PaletteRange& range, uint32_t alphabet, const char* what,
                                          const uint8_t* rawOfLinear, uint32_t firstByte, uint64_t* entries,
                                          StdString* why) {
    // A symbol packs two residuals as digits in this base: 7 for 2-bit selectors, so 49 symbols,
    // and 15 for 3-bit ones, so 225.
    constexpr uint32_t kBase = (2u << kBits) - 1;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    BitReader tables(data_ + range.offset, range.size);
    if (!readPrefixCode(tables, alphabet, what, &residuals_[0], why)) return false;
    // The entries start at the bit after the code table, where the copy carries on.
    BitReader reader = tables;
    bool matched = true;
    uint32_t s = 0;
    uint32_t linear[16] = {};
    for (uint32_t entry = 0; entry < range.count; ++entry) {
        uint64_t word = 0;
        for (uint32_t j = 0; j < 8; ++j) {
            matched &= decodeSymbol(reader, residuals_[0], &s);
            // With 2-bit selectors, s = 10 splits into 10 % 7 = 3 and 10 / 7 = 1. The first texel
            // moves by 3 + 1 = 4, which is 0 modulo 4, and the second by 1 + 1 = 2.
            linear[2 * j] = (linear[2 * j] + s % kBase + 1) & kMask;
            linear[2 * j + 1] = (linear[2 * j + 1] + s / kBase + 1) & kMask;
            word |= uint64_t{rawOfLinear[linear[2 * j]]} << (2 * kBits * j);
            word |= uint64_t{rawOfLinear[linear[2 * j + 1]]} << (2 * kBits * j + kBits);
        }
        uint8_t bytes[8] = {};
        // Sixteen selectors take 4 bytes at 2 bits and 6 bytes at 3 bits, which fill the block
        // image from firstByte to its end. The bytes before it stay zero for the endpoints.
        for (uint32_t b = firstByte; b < 8; ++b)
            bytes[b] = uint8_t(word >> (8 * (b - firstByte)));
        entries[entry] = blockImage(bytes);
    }
    const StdString palette = formatString("%s palette", what);
    // A pattern without a code is reported before an overrun, so data that shows both gives the
    // first message.
    if (!matched) return refuseNoCode(palette.c_str(), why);
    return refuseOverrun(reader, palette.c_str(), why);
}

// Each palette's entries are read with a reader of the loop's own (a copy
// taken after the tables), which stays in registers.
bool StreamDecoder::decodePalettes(StdString* why) {
    // Expands each palette into finished block halves, so decodeLevelBlocks only needs an OR per
    // block half. residuals_ is scratch space: every palette overwrites the codes of the one
    // before, once its entries are done.
    const StreamHeader& h = header_;
    bool matched = true;
    uint32_t s = 0;
    {
        const PaletteRange& range = h.colourEndpoints;
        BitReader tables(data_ + range.offset, range.size);
        // Red and blue have 5 bits and share a code of up to 32 symbols, while green has 6 bits
        // and its own code of up to 64.
        if (!readPrefixCode(tables, 32, "colour endpoint red and blue", &residuals_[0], why) ||
            !readPrefixCode(tables, 64, "colour endpoint green", &residuals_[1], why)) {
            return false;
        }
        BitReader reader = tables;
        uint32_t value[6] = {};
        constexpr uint32_t kMask[6] = {31, 63, 31, 31, 63, 31};
        for (uint32_t entry = 0; entry < range.count; ++entry) {
            for (uint32_t c = 0; c < 6; ++c) {
                matched &= decodeSymbol(reader, residuals_[kMask[c] == 63 ? 1 : 0], &s);
                // An entry is stored as differences from the entry before it, starting from 0 and
                // wrapping in the channel's width: red 30 plus 5 is 35 & 31 = 3.
                value[c] = (value[c] + s) & kMask[c];
            }
            const uint32_t c0 = (value[0] << 11) | (value[1] << 5) | value[2];
            const uint32_t c1 = (value[3] << 11) | (value[4] << 5) | value[5];
            // Both 5:6:5 colours are written low byte first, as a DXT block holds them. The last
            // four bytes stay zero for the selectors.
            const uint8_t bytes[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), 0, 0, 0, 0};
            colourEndpoints_[entry] = blockImage(bytes);
        }
        if (!matched) return refuseNoCode("colour endpoint palette", why);
        if (!refuseOverrun(reader, "colour endpoint palette", why)) return false;
    }
    if (!decodeSelectorPalette<2>(h.colourSelectors, 49, "colour selector", kColourSelectorOfLinear, 4,
                                  colourSelectors_, why)) {
        return false;
    }
    // A DXT1 stream has no alpha palettes, so it is complete here.
    if (h.format != kStreamDxt5) return true;
    {
        const PaletteRange& range = h.alphaEndpoints;
        BitReader tables(data_ + range.offset, range.size);
        if (!readPrefixCode(tables, 256, "alpha endpoint", &residuals_[0], why)) return false;
        BitReader reader = tables;
        uint32_t a0 = 0, a1 = 0;
        for (uint32_t entry = 0; entry < range.count; ++entry) {
            // The two alpha endpoints share one code but run separately, each adding to its own
            // value from the previous entry, modulo 256.
            matched &= decodeSymbol(reader, residuals_[0], &s);
            a0 = (a0 + s) & 0xFF;
            matched &= decodeSymbol(reader, residuals_[0], &s);
            a1 = (a1 + s) & 0xFF;
            const uint8_t bytes[8] = {uint8_t(a0), uint8_t(a1), 0, 0, 0, 0, 0, 0};
            alphaEndpoints_[entry] = blockImage(bytes);
        }
        if (!matched) return refuseNoCode("alpha endpoint palette", why);
        if (!refuseOverrun(reader, "alpha endpoint palette", why)) return false;
    }
    return decodeSelectorPalette<3>(h.alphaSelectors, 225, "alpha selector", kAlphaSelectorOfLinear, 2, alphaSelectors_,
                                    why);
}

// Has to succeed before decodeLevel is called. The palettes buffer must hold paletteWords(header)
// words; the decoder writes it here, reads it in decodeLevel and does not free it.
bool StreamDecoder::open(const uint8_t* data, const StreamHeader& header, uint64_t* palettes, StdString* why) {
    data_ = data;
    header_ = header;
    if (header.format != kStreamDxt1 && header.format != kStreamDxt5) {
        *why =
            formatString("crunch format %u (%s) is not decoded here", header.format, streamFormatName(header.format));
        return false;
    }
    // The entry counts and offsets used below are only checked here, so this must come before the
    // palettes are decoded.
    if (!checkSegments(why)) return false;
    // The four palettes lie end to end in the buffer. With DXT1 the two alpha palettes are empty
    // and their pointers are not read.
    colourEndpoints_ = palettes;
    colourSelectors_ = colourEndpoints_ + header.colourEndpoints.count;
    alphaEndpoints_ = colourSelectors_ + header.colourSelectors.count;
    alphaSelectors_ = alphaEndpoints_ + header.alphaEndpoints.count;
    return readTables(why) && decodePalettes(why);
}

// Decodes one level for all faces. Blocks come in chunks of 2 x 2, each with an encoding that says
// how its four blocks share endpoints. Each face buffer must hold blocksAcross x blocksDown
// blocks, row by row without padding.
template <bool kAlpha>
bool StreamDecoder::decodeLevelBlocks(uint32_t level, uint8_t* const* faces, StdString* why) {
    const StreamHeader& h = header_;
    const uint32_t start = h.levelOffset[level];
    const uint32_t end = level + 1 < h.levels ? h.levelOffset[level + 1] : h.dataSize;
    // A reader of this function's own, which stays in registers.
    BitReader reader(data_ + start, end - start);
    constexpr uint32_t kBlockBytes = kAlpha ? 16 : 8;
    // Partial blocks and chunks round up, and a side never falls below one texel: width 10 gives 3
    // blocks and 2 chunks, the second of which has only its left column inside the level.
    const uint32_t blocksAcross = (std::max(1u, h.width >> level) + 3) / 4;
    const uint32_t blocksDown = (std::max(1u, h.height >> level) + 3) / 4;
    const uint32_t chunksAcross = (blocksAcross + 1) / 2;
    const uint32_t chunksDown = (blocksDown + 1) / 2;
    const size_t pitch = size_t{blocksAcross} * kBlockBytes;
    const uint32_t colourEndpointCount = h.colourEndpoints.count;
    const uint32_t colourSelectorCount = h.colourSelectors.count;
    const uint32_t alphaEndpointCount = h.alphaEndpoints.count;
    const uint32_t alphaSelectorCount = h.alphaSelectors.count;
    // These indices run on through chunks, rows and faces, since each symbol is a difference from
    // the last index used. They start at 0 for each level, so levels can be decoded in any order.
    uint32_t colourEndpoint = 0, colourSelector = 0, alphaEndpoint = 0, alphaSelector = 0;
    // Unused encodings of a symbol carry over into the next row and the next face; clearing them
    // there would lose step with the stream.
    uint32_t pending = 0, pendingCount = 0;
    bool matched = true;
    uint32_t s = 0;
    for (uint32_t face = 0; face < h.faces; ++face) {
        uint8_t* const out = faces[face];
        for (uint32_t chunkY = 0; chunkY < chunksDown; ++chunkY) {
            // Odd chunk rows run from right to left, so consecutive chunks touch and the deltas
            // carry on from a neighbour.
            const bool leftward = (chunkY & 1) != 0;
            const uint32_t blockY = 2 * chunkY;
            for (uint32_t step = 0; step < chunksAcross; ++step) {
                const uint32_t chunkX = leftward ? chunksAcross - 1 - step : step;
                if (pendingCount == 0) {
                    matched &= decodeSymbol(reader, chunkCode_, &pending);
                    pendingCount = 3;
                }
                // The lowest three bits belong to the first of the three chunks.
                const uint32_t encoding = pending & 7;
                pending >>= 3;
                --pendingCount;
                const uint32_t tiles = kTileCount[encoding];
                uint64_t alphaTiles[4] = {};
                uint64_t colourTiles[4];
                // The stream order is fixed: the alpha endpoints of all tiles, then the colour
                // endpoints, then the selectors block by block with alpha before colour. Reading
                // in another order would feed symbols to the wrong code.
                if constexpr (kAlpha) {
                    for (uint32_t t = 0; t < tiles; ++t) {
                        matched &= decodeSymbol(reader, alphaEndpointDeltas_, &s);
                        alphaEndpoint = nextIndex(alphaEndpoint, s, alphaEndpointCount);
                        alphaTiles[t] = alphaEndpoints_[alphaEndpoint];
                    }
                }
                for (uint32_t t = 0; t < tiles; ++t) {
                    matched &= decodeSymbol(reader, colourEndpointDeltas_, &s);
                    colourEndpoint = nextIndex(colourEndpoint, s, colourEndpointCount);
                    colourTiles[t] = colourEndpoints_[colourEndpoint];
                }
                uint64_t blocks[4][2];
                for (uint32_t b = 0; b < 4; ++b) {
                    const uint32_t tile = kTileOfBlock[encoding][b];
                    if constexpr (kAlpha) {
                        matched &= decodeSymbol(reader, alphaSelectorDeltas_, &s);
                        alphaSelector = nextIndex(alphaSelector, s, alphaSelectorCount);
                        // Endpoint words are zero in the selector bytes and selector words in the
                        // endpoint bytes, so the OR simply joins the two halves.
                        blocks[b][0] = alphaTiles[tile] | alphaSelectors_[alphaSelector];
                    }
                    matched &= decodeSymbol(reader, colourSelectorDeltas_, &s);
                    colourSelector = nextIndex(colourSelector, s, colourSelectorCount);
                    // In DXT5 the colour half is the second eight bytes of the block. In DXT1 it
                    // is the whole block, and the second word is neither set nor copied.
                    blocks[b][kAlpha ? 1 : 0] = colourTiles[tile] | colourSelectors_[colourSelector];
                }
                // Blocks beyond the level's right or bottom edge are decoded, not written.
                const uint32_t blockX = 2 * chunkX;
                const bool right = blockX + 1 < blocksAcross;
                uint8_t* row = out + blockY * pitch + size_t{blockX} * kBlockBytes;
                // The top-left block needs no test, because rounding up puts it inside the level
                // for every chunk.
                std::memcpy(row, blocks[0], kBlockBytes);
                if (right) std::memcpy(row + kBlockBytes, blocks[1], kBlockBytes);
                // A level with an odd number of block rows has no lower row in its last chunk row.
                if (blockY + 1 < blocksDown) {
                    row += pitch;
                    std::memcpy(row, blocks[2], kBlockBytes);
                    if (right) std::memcpy(row + kBlockBytes, blocks[3], kBlockBytes);
                }
            }
        }
    }
    if (!matched) {
        *why = formatString("level %u holds a bit pattern that matches no code", level);
        return false;
    }
    // Zero bits past the end can still decode as valid symbols, so an overrun has to be tested
    // apart from matched.
    if (reader.overran()) {
        *why = formatString("level %u needs more bits than its %u bytes hold", level, reader.size());
        return false;
    }
    return true;
}

// The level check guards levelOffset, and the format then picks the loop built with or without
// alpha, so the loop itself does not test the format. faces needs one pointer for each face in the
// header.
bool StreamDecoder::decodeLevel(uint32_t level, uint8_t* const* faces, StdString* why) {
    const StreamHeader& h = header_;
    if (level >= h.levels) {
        *why = formatString("level %u is not stored; the stream has %u", level, h.levels);
        return false;
    }
    return h.format == kStreamDxt5 ? decodeLevelBlocks<true>(level, faces, why)
                                   : decodeLevelBlocks<false>(level, faces, why);
}

}  // namespace engine::crunch
