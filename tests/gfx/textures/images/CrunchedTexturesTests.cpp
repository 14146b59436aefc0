/*
 * Checks the crunched-texture decoder from both sides: fixture streams must come out as their
 * stored blocks, and streams that are damaged, edited or asked for wrongly must be refused with a
 * report naming the check. Most tests go through decode, which captures the reports and returns
 * them with the values the decoder left in its in/out parameters; expectRefused then judges a
 * refusal. Edited streams get their checksums rewritten first, since otherwise a checksum mismatch
 * would be reported in place of the fault under test. SegmentWriter builds Huffman table segments
 * bit by bit for faults placed inside the tables. The last tests call the checksum and the header
 * reader directly, without decoding.
 */
#include "gfx/textures/images/CrunchedTextures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory/Memory.h"
#include "gfx/textures/images/CrunchFixtures.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "gfx/textures/images/internal/CrunchStream.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Outcome of one decode call. size and format go in as the stream's byte count and crunched
// format; after a success they hold the buffer's byte count and the plain DXT format, after a
// refusal they must be unchanged. The buffer is not released by this struct: the test that
// receives it frees it with kMemDefault.
struct Decoded {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    int32_t format = 0;
    std::vector<std::string> reports;
};

// Decodes with the caller's values given; the reports are captured.
Decoded decode(const Bytes& stream, int32_t format, int32_t mips, int32_t width, int32_t height, int32_t faces) {
    // Constructed before the decoder runs, so that its reports land here, and read before the end
    // of the scope.
    ReportCapture capture;
    Decoded result;
    result.size = static_cast<uint32_t>(stream.size());
    result.format = format;
    result.buffer =
        decodeCrunchedTexture(stream.data(), &result.size, &result.format, mips, width, height, faces, kMemDefault);
    result.reports = capture.messages();
    return result;
}

// Checks a refusal: null, one report holding `reason`, the caller's values kept.
void expectRefused(const Decoded& decoded, const Bytes& stream, int32_t format, const char* reason) {
    EXPECT_EQ(decoded.buffer, nullptr);
    // The reports are indexed just below, so a wrong count has to stop here. ASSERT leaves only
    // this function, so a caller's loop still goes on to its next case.
    ASSERT_EQ(decoded.reports.size(), 1u);
    EXPECT_NE(decoded.reports[0].find(reason), std::string::npos) << decoded.reports[0];
    // With the next check, this shows that a refusal leaves the in/out parameters as they were
    // passed in.
    EXPECT_EQ(decoded.size, stream.size());
    EXPECT_EQ(decoded.format, format);
    memFree(decoded.buffer, kMemDefault);
}

// Reads count bytes, at most 4 for the 32-bit result, with the first byte the most significant: 00
// 62 gives 98. The range is not checked, so offset + count must lie within the stream.
uint32_t big(const Bytes& bytes, size_t offset, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[offset + size_t(i)];
    return value;
}

// Writes from the last byte back to the first, taking the low 8 bits each time, so that big reads
// the same value again. 4097 over 2 bytes becomes 10 01; bits that do not fit in count bytes are
// dropped.
void putBig(Bytes& bytes, size_t offset, int count, uint32_t value) {
    for (int i = count - 1; i >= 0; --i, value >>= 8)
        bytes[offset + size_t(i)] = static_cast<uint8_t>(value);
}

// Both checksums written again, as a writer would after a change.
void fixChecksums(Bytes& stream) {
    // Both sizes come from the stream itself, so they must still describe it when this is called.
    // The data size counts the header too, hence the subtraction for the part that the data
    // checksum covers.
    const uint32_t headerSize = big(stream, 2, 2);
    const uint32_t dataSize = big(stream, 6, 4);
    // The data checksum has to be written first: it sits at bytes 10 and 11, and the header
    // checksum covers everything from byte 6 to the end of the header. In the other order the
    // header checksum would be computed over the old value.
    putBig(stream, 10, 2, crunch::streamCrc(stream.data() + headerSize, dataSize - headerSize));
    putBig(stream, 4, 2, crunch::streamCrc(stream.data() + 6, headerSize - 6));
}

// Writes fields of up to 64 bits, most significant bit first, as the stream's
// bit segments are read.
class SegmentWriter {
public:
    // Appends the low count bits of value. The 64-bit parameter lets one call write a long field,
    // such as the 63 zero bits for 21 lengths of 3 bits. Calls chain, and fields are not aligned
    // to bytes: put(5, 14) on an empty writer gives 00 14, with 2 bits of the second byte still
    // free.
    SegmentWriter& put(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i, ++position_) {
            // A new byte starts as zero, so only 1 bits need writing and the unused end of the
            // last byte stays zero.
            if (position_ / 8 >= bytes_.size()) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_[position_ / 8] |= static_cast<uint8_t>(0x80u >> (position_ % 8));
        }
        return *this;
    }
    // The head of a table of n symbols whose code-length code gives all 21
    // code-length symbols 5 bits: code-length symbol s is then the code s.
    SegmentWriter& table(uint32_t n) {
        // 14 bits for the symbol count, 5 bits for how many code-length lengths follow, then those
        // lengths at 3 bits each: 14 + 5 + 63 = 82 bits. 21 codes of 5 bits leave some of the 32
        // patterns unused, but none is needed twice.
        put(n, 14).put(21, 5);
        for (int i = 0; i < 21; ++i)
            put(5, 3);
        return *this;
    }
    // Writes code-length symbols as the 5-bit codes set up by table, so it is only meaningful
    // after that call. The cases below use small values as lengths, 17 for a run of zeros and 19
    // for a repeat; the extra bits of a run are added by a separate put.
    SegmentWriter& lengths(std::initializer_list<uint32_t> symbols) {
        for (uint32_t symbol : symbols)
            put(symbol, 5);
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

private:
    // Grows one byte at a time as position_, counted in bits, crosses a byte boundary.
    Bytes bytes_;
    size_t position_ = 0;
};

// One stream that must decode. name has no extension: the stream is name.crn and its expected
// blocks are name.bin. levels is the number stored per face, which may be less than the full
// chain.
struct ValidFixture {
    const char* name;
    int32_t format;  // the texture's, 28 or 29
    int32_t width, height, faces, levels;
};

// The 20 x 12 textures have sides that are not powers of two; their chain runs 20 x 12, 10 x 6, 5
// x 3, 2 x 1, 1 x 1. The 4 x 4 texture and the 3-level cube store less than a full chain, so their
// faces end in zeros.
const ValidFixture kValid[] = {
    {"grad4x4_dxt1_q40", kTexFormatCrunchedDXT1, 4, 4, 1, 1},
    {"noise16_dxt5_q40", kTexFormatCrunchedDXT5, 16, 16, 1, 5},
    {"noise16_dxt5_q255", kTexFormatCrunchedDXT5, 16, 16, 1, 5},
    {"pat64x32_dxt1_q40", kTexFormatCrunchedDXT1, 64, 32, 1, 7},
    {"pat64x32_dxt1_q200", kTexFormatCrunchedDXT1, 64, 32, 1, 7},
    {"pat64x32_dxt5_q40", kTexFormatCrunchedDXT5, 64, 32, 1, 7},
    {"pat64x32_dxt5_q200", kTexFormatCrunchedDXT5, 64, 32, 1, 7},
    {"odd20x12_dxt1_q128", kTexFormatCrunchedDXT1, 20, 12, 1, 5},
    {"odd20x12_dxt5_q128", kTexFormatCrunchedDXT5, 20, 12, 1, 5},
    {"cube16_dxt1_q40", kTexFormatCrunchedDXT1, 16, 16, 6, 5},
    {"cube16_dxt1_q200", kTexFormatCrunchedDXT1, 16, 16, 6, 5},
    {"cube16_dxt5_q128", kTexFormatCrunchedDXT5, 16, 16, 6, 5},
    {"cube16_dxt1_q128_3levels", kTexFormatCrunchedDXT1, 16, 16, 6, 3},
    {"cube128_dxt1_q128", kTexFormatCrunchedDXT1, 128, 128, 6, 8},
};

// Every stored level of every face, byte for byte, at its place in the
// buffer; the rest of each face (levels not stored) zero.
TEST(CrunchedTextures, EveryValidFixtureDecodesToItsBlocks) {
    for (const ValidFixture& f : kValid) {
        SCOPED_TRACE(f.name);
        const Bytes stream = readCrunchFixture(std::string(f.name) + ".crn");
        const Bytes blocks = readCrunchFixture(std::string(f.name) + ".bin");
        // An unreadable fixture comes back as an empty vector, so this tells a missing file from a
        // decoder failure.
        ASSERT_FALSE(stream.empty());
        ASSERT_FALSE(blocks.empty());
        const int32_t dxt = f.format == kTexFormatCrunchedDXT1 ? kTexFormatDXT1 : kTexFormatDXT5;
        // crunchDecoderLayout stops copying quietly when the stored data runs short, leaving zero
        // faces in the expected buffer. Checking the size first keeps a short .bin from passing as
        // a valid expectation. A 16 x 16 DXT5 face of 5 levels, for example, has 16 + 4 + 1 + 1 +
        // 1 = 23 blocks, or 368 bytes.
        ASSERT_EQ(blocks.size(), size_t(f.faces) * size_t(mipChainSize(f.width, f.height, dxt, f.levels)));
        const Decoded decoded = decode(stream, f.format, f.levels, f.width, f.height, f.faces);
        // Stops before the buffer is read, and shows the decoder's own reason if it gave one.
        ASSERT_NE(decoded.buffer, nullptr) << (decoded.reports.empty() ? "" : decoded.reports[0]);
        EXPECT_TRUE(decoded.reports.empty());
        EXPECT_EQ(decoded.format, dxt);
        const Bytes expected = crunchDecoderLayout(blocks, f.width, f.height, f.faces, f.levels, f.levels, dxt);
        // Compared before the contents, because decoded.size sets how many bytes the next line
        // reads from the buffer.
        ASSERT_EQ(decoded.size, expected.size());
        EXPECT_EQ(Bytes(decoded.buffer, decoded.buffer + decoded.size), expected);
        memFree(decoded.buffer, kMemDefault);
    }
}

// A 128 x 128 cube of 8 levels: 6 faces of 10 936 bytes, face 1 at 10 936.
TEST(CrunchedTextures, CubeFacesStartAFullChainApart) {
    const Bytes stream = readCrunchFixture("cube128_dxt1_q128.crn");
    const Bytes blocks = readCrunchFixture("cube128_dxt1_q128.bin");
    const Decoded decoded = decode(stream, kTexFormatCrunchedDXT1, 8, 128, 128, 6);
    ASSERT_NE(decoded.buffer, nullptr);
    // One face has 1024 + 256 + 64 + 16 + 4 + 1 + 1 + 1 = 1367 blocks of 8 bytes, which is 10936.
    EXPECT_EQ(decoded.size, 6u * 10936u);
    // The same offset works on both sides only because this fixture stores all 8 levels, making a
    // stored face as long as a full chain. With fewer levels the .bin would be packed more tightly
    // than the buffer.
    EXPECT_EQ(std::memcmp(decoded.buffer + 10936, blocks.data() + 10936, 10936), 0);
    memFree(decoded.buffer, kMemDefault);
}

// Fewer levels than the chain (stored or asked for): every face's tail is
// zero rather than whatever the allocator left there.
TEST(CrunchedTextures, TheTailOfEachFaceIsZero) {
    struct Case {
        const char* name;
        int32_t width, height, faces, stored, asked;
    };
    // In the last case levels 0 to 2 take 1024 + 256 + 64 = 1344 of the chain's 1384 bytes, so the
    // last 40 must be zero although the stream has data for them.
    const Case cases[] = {
        {"cube16_dxt1_q128_3levels", 16, 16, 6, 3, 3},  // 168 bytes decoded of 184 per face
        {"grad4x4_dxt1_q40", 4, 4, 1, 1, 1},            // 8 of 24
        {"pat64x32_dxt1_q40", 64, 32, 1, 7, 3},         // 3 of 7 levels asked for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = readCrunchFixture(std::string(c.name) + ".crn");
        const Bytes blocks = readCrunchFixture(std::string(c.name) + ".bin");
        // stored gives the distance between faces in the .bin and asked the bytes copied from
        // each, so levels that were not asked for stay zero in the expectation.
        const Bytes expected =
            crunchDecoderLayout(blocks, c.width, c.height, c.faces, c.stored, c.asked, kTexFormatDXT1);
        // Used scratch memory, dirty, where the decoder's buffer will come from.
        const size_t dirtySize = 1u << 20;
        // The block is filled and freed right before the decode, under the same kMemScratch tag,
        // so that the decoder is likely to be handed dirty memory. With fresh memory that happens
        // to be zero, a missing clear would go unnoticed.
        void* dirty = memAllocate(dirtySize, 16, kMemScratch, 0, ENGINE_MEM_SITE);
        std::memset(dirty, 0xA5, dirtySize);
        memFree(dirty, kMemScratch);
        uint32_t size = static_cast<uint32_t>(stream.size());
        int32_t format = kTexFormatCrunchedDXT1;
        // Called directly because decode passes kMemDefault, and the dirtied memory belongs to
        // kMemScratch.
        uint8_t* buffer =
            decodeCrunchedTexture(stream.data(), &size, &format, c.asked, c.width, c.height, c.faces, kMemScratch);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(Bytes(buffer, buffer + size), expected);
        memFree(buffer, kMemScratch);
    }
}

// Streams the decoder must not write from: every damaged fixture, the valid
// streams of formats without an engine format, and callers whose texture is
// not the stream's. `name` is a file of crunch/ and the geometry the caller's.
TEST(CrunchedTextures, DamagedOrForeignStreamsAreRefusedNamingTheCheck) {
    // format, width, height, faces and mips are what the caller claims about its texture, not what
    // the header holds. reason need only occur somewhere in the report, so several rows give just
    // the telling part.
    struct Case {
        const char* file;
        int32_t format, width, height, faces, mips;
        const char* reason;
    };
    constexpr int32_t k28 = kTexFormatCrunchedDXT1;
    constexpr int32_t k29 = kTexFormatCrunchedDXT5;
    // The header takes 70 bytes plus 4 for each level's offset. One level therefore needs 74
    // bytes, which is the minimum in the first row, and 7 levels need 98; a header of 98 bytes
    // cannot hold the 118 that 12 levels would take.
    const Case cases[] = {
        {"damaged/trunc_40bytes.crn", k29, 64, 32, 1, 7, "the stream has 40 bytes, fewer than the 74"},
        {"damaged/trunc_half.crn", k29, 64, 32, 1, 7, "the data size 1186 lies outside"},
        {"damaged/trunc_last_byte.crn", k29, 64, 32, 1, 7, "the data size 1186 lies outside"},
        {"damaged/bad_signature.crn", k29, 64, 32, 1, 7, "the signature is 0x4978"},
        {"damaged/flip_header_width.crn", k29, 64, 32, 1, 7, "the header checksum"},
        {"damaged/flip_level0_data.crn", k29, 64, 32, 1, 7, "the data checksum"},
        {"damaged/flip_palette_data.crn", k29, 64, 32, 1, 7, "the data checksum"},
        {"damaged/faces3_crcfixed.crn", k29, 64, 32, 1, 7, "the stream has 3 faces"},
        {"damaged/levels12_crcfixed.crn", k29, 64, 32, 1, 7, "the header size 98 does not fit 12 levels"},
        {"damaged/size_1024x512_crcfixed.crn", k29, 64, 32, 1, 7,
         "the texture is 64 x 32 with 1 faces, the stream 1024 x 512"},
        // Asked for as the header says, the level data runs out.
        {"damaged/size_1024x512_crcfixed.crn", k29, 1024, 512, 1, 7, "level 0 needs more bits than its 185 bytes"},
        {"damaged/format_dxt3_crcfixed.crn", k28, 64, 32, 1, 7, "crunched DXT3 is not decodable"},
        {"damaged/format_etc1_crcfixed.crn", k28, 64, 32, 1, 7, "crunch format 10 (ETC1) has no level coding"},
        {"damaged/colour_endpoint_count_65535_crcfixed.crn", k29, 64, 32, 1, 7, "65535 entries; at most 8192"},
        {"damaged/colour_endpoint_offset_outside_crcfixed.crn", k29, 64, 32, 1, 7,
         "the colour endpoint palette's 287 bytes at 16777200 lie outside"},
        {"damaged/level1_offset_outside_crcfixed.crn", k29, 64, 32, 1, 7, "level 0 runs from 891 to 2147483632"},
        {"damaged/level0_cut_to_1_byte_crcfixed.crn", k29, 64, 32, 1, 7, "level 0 needs more bits than its 1 bytes"},
        {"damaged/table_symbol_count_16383_crcfixed.crn", k29, 64, 32, 1, 7,
         "the chunk encoding table has 16383 symbols; at most 512"},
        {"odd20x12_dxt5a_q128.crn", k29, 20, 12, 1, 5, "crunch format 9 (DXT5A) has no texture format"},
        {"odd20x12_dxn_q128.crn", k29, 20, 12, 1, 5, "crunch format 7 (DXN XY) has no texture format"},
        {"noise16_dxt5ccxy_q128.crn", k29, 16, 16, 1, 5, "crunch format 3 (DXT5 CCxY) has no texture format"},
        // The caller's texture differs from the stream's.
        {"cube16_dxt1_q40.crn", k28, 16, 16, 1, 5, "the texture is 16 x 16 with 1 faces, the stream 16 x 16 with 6"},
        {"pat64x32_dxt1_q40.crn", k28, 32, 32, 1, 6, "the texture is 32 x 32"},
        {"pat64x32_dxt1_q40.crn", k28, 64, 32, 1, 8, "the texture asks for 8 levels; the stream stores 7"},
        {"pat64x32_dxt1_q40.crn", k28, 64, 32, 1, 0, "the texture asks for 0 levels"},
        {"pat64x32_dxt1_q40.crn", k29, 64, 32, 1, 7,
         "the texture's format 29 does not match the stream's crunch format 0"},
        {"pat64x32_dxt5_q40.crn", k28, 64, 32, 1, 7,
         "the texture's format 28 does not match the stream's crunch format 2"},
    };
    for (const Case& c : cases) {
        // The file name alone would not identify a case, since some files appear several times
        // with different caller values.
        SCOPED_TRACE(testing::Message() << c.file << " as " << c.width << " x " << c.height << ", " << c.faces
                                        << " faces, " << c.mips << " levels");
        const Bytes stream = readCrunchFixture(c.file);
        ASSERT_FALSE(stream.empty());
        expectRefused(decode(stream, c.format, c.mips, c.width, c.height, c.faces), stream, c.format, c.reason);
    }
}

// Checks no fixture reaches: valid streams changed one field at a time, both
// checksums written again.
TEST(CrunchedTextures, HeaderAndSegmentFaultsAreRefused) {
    // change edits a copy of the stream in place, and what labels the case in a failure.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        const char* reason;
    };
    // Offsets used below: width at 12, level count at 16, format at 18. Palette records of 8 bytes
    // start at 33 (colour endpoints), 41 (colour selectors) and 49 (alpha endpoints), each with a
    // 3-byte offset, a 3-byte size and a 2-byte count, so + 3 reaches the size and + 6 the count.
    // The tables' size is at 65 and their offset at 67; level offsets of 4 bytes start at 70. A
    // level ends where the next begins, so giving level 2 the offset of level 3 makes it empty.
    const Case cases[] = {
        {"segmented", [](Bytes& s) { s[20] |= 1; }, "the stream is segmented"},
        {"width 0", [](Bytes& s) { putBig(s, 12, 2, 0); }, "the texture is 0 x 32; each side must be 1 to 4096"},
        {"width 4097", [](Bytes& s) { putBig(s, 12, 2, 4097); }, "each side must be 1 to 4096"},
        {"no levels", [](Bytes& s) { s[16] = 0; }, "the header size 98 does not fit 0 levels"},
        {"format 200", [](Bytes& s) { s[18] = 200; }, "crunch format 200 is not a crunch format"},
        {"alpha palette in DXT1", [](Bytes& s) { putBig(s, 49 + 6, 2, 1); },
         "the alpha endpoint palette has 1 entries, but a DXT1 stream has none"},
        {"no colour selectors", [](Bytes& s) { putBig(s, 41 + 6, 2, 0); }, "the colour selector palette is empty"},
        {"colour selectors of 0 bytes", [](Bytes& s) { putBig(s, 41 + 3, 3, 0); },
         "the colour selector palette is empty"},
        {"palette in the header", [](Bytes& s) { putBig(s, 33, 3, 97); }, "palette's 263 bytes at 97 lie outside"},
        {"tables of 0 bytes", [](Bytes& s) { putBig(s, 65, 2, 0); }, "the tables' 0 bytes at 496 lie outside"},
        {"tables past the data", [](Bytes& s) { putBig(s, 67, 3, 700); }, "the tables' 69 bytes at 700 lie outside"},
        {"empty level 2", [](Bytes& s) { putBig(s, 70 + 8, 4, big(s, 70 + 12, 4)); }, "level 2 runs from 727 to 727"},
        {"levels out of order", [](Bytes& s) { putBig(s, 70 + 8, 4, big(s, 70 + 12, 4) + 1); },
         "level 2 runs from 728 to 727"},
        {"level in the header", [](Bytes& s) { putBig(s, 70, 4, 90); }, "level 0 runs from 90 to 685"},
        {"tables cut by a byte", [](Bytes& s) { putBig(s, 65, 2, 68); },
         "the tables segment needs more bits than its 68 bytes"},
        {"more colour selectors than coded", [](Bytes& s) { putBig(s, 41 + 6, 2, 4000); },
         "the colour selector palette needs more bits than its"},
        {"fewer colour endpoints than the index table", [](Bytes& s) { putBig(s, 33 + 6, 2, 30); },
         "the colour endpoint index table has"},
    };
    const Bytes original = readCrunchFixture("pat64x32_dxt1_q40.crn");  // 64 x 32 DXT1, 7 levels
    ASSERT_FALSE(original.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that each refusal comes from one change alone.
        Bytes stream = original;
        c.change(stream);
        fixChecksums(stream);
        expectRefused(decode(stream, kTexFormatCrunchedDXT1, 7, 64, 32, 1), stream, kTexFormatCrunchedDXT1, c.reason);
    }
}

// Faults of a transmitted table, in hand-written tables segments of the
// one-block fixture (its tables sit at 127, 30 bytes, before the level at 157).
TEST(CrunchedTextures, TableFaultsAreRefused) {
    // tables replaces the start of the fixture's tables segment; reason is the part of the report
    // that names the fault.
    struct Case {
        const char* what;
        SegmentWriter tables;
        const char* reason;
    };
    // A chunk encoding table with one used symbol, 4, of length 1.
    const auto chunkTable = [] { return SegmentWriter().table(5).lengths({0, 0, 0, 0, 1}); };
    // Three codes of length 1 over-fill a code because one bit has only two patterns. In the row
    // without a matching code, a single code-length symbol of length 1 owns the pattern 0, so the
    // following 1 bit belongs to nothing. The last row needs a valid chunk encoding table in
    // front, as the colour endpoint index table is read after it.
    const Case cases[] = {
        {"no symbols", SegmentWriter().put(0, 14), "the chunk encoding table is empty"},
        {"no code-length lengths", SegmentWriter().put(5, 14).put(0, 5), "sends 0 code-length code lengths"},
        {"22 code-length lengths", SegmentWriter().put(5, 14).put(22, 5), "sends 22 code-length code lengths"},
        {"an empty code-length code", SegmentWriter().put(5, 14).put(21, 5).put(0, 21 * 3),
         "the code-length code of the chunk encoding table uses no symbol"},
        {"over-full", SegmentWriter().table(3).lengths({1, 1, 1}),
         "the chunk encoding table has code lengths that over-fill"},
        {"no used symbol", SegmentWriter().table(3).lengths({0, 0, 0}), "the chunk encoding table uses no symbol"},
        {"a zero run past the end", SegmentWriter().table(2).lengths({17}).put(0, 3), "a run in the code lengths"},
        {"a repeat run past the end", SegmentWriter().table(5).lengths({1, 19}).put(3, 2), "a run in the code lengths"},
        {"a repeat first", SegmentWriter().table(5).lengths({19}).put(0, 2), "repeat a length where there is none"},
        {"a repeat of a zero", SegmentWriter().table(5).lengths({0, 19}).put(0, 2),
         "repeat a length where there is none"},
        {"a length code with no code", SegmentWriter().put(5, 14).put(1, 5).put(1, 3).put(1, 1),
         "the code lengths of the chunk encoding table hold a bit pattern that matches no code"},
        // The fixture has 3 colour endpoints: an index delta of 3 would leave the palette.
        {"index deltas beyond the palette", chunkTable().table(4),
         "the colour endpoint index table has 4 symbols; at most 3"},
    };
    const Bytes original = readCrunchFixture("grad4x4_dxt1_q40.crn");
    // The positions 127 and 157 below hold for this exact file: 127 + 30 = 157 for the tables,
    // plus a level of 1 byte.
    ASSERT_EQ(original.size(), 158u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream = original;
        // The longest segment, the last case, has 82 + 25 + 82 = 189 bits and so takes 24 bytes.
        // Anything over 30 would run into the level data.
        ASSERT_LE(c.tables.bytes().size(), 30u);
        // Clears the old tables first, so that a decoder reading on past the written bits meets
        // zeros and not leftovers of the valid tables. The header still gives 30 bytes, so no
        // other offset has to change.
        std::fill(stream.begin() + 127, stream.begin() + 157, 0);
        std::copy(c.tables.bytes().begin(), c.tables.bytes().end(), stream.begin() + 127);
        fixChecksums(stream);
        expectRefused(decode(stream, kTexFormatCrunchedDXT1, 1, 4, 4, 1), stream, kTexFormatCrunchedDXT1, c.reason);
    }
}

// The one-block fixture's level is the byte 4B: its chunk table has the one
// code 0, so a level starting with bit 1 matches no code.
TEST(CrunchedTextures, ALevelBitPatternWithoutACodeIsRefused) {
    Bytes stream = readCrunchFixture("grad4x4_dxt1_q40.crn");
    // Pins the byte that the edit relies on; a regenerated fixture with other contents would make
    // the case meaningless.
    ASSERT_EQ(stream[157], 0x4B);
    // 4B is 0100 1011 and CB is 1100 1011: only the top bit differs, and it is the first one read.
    stream[157] = 0xCB;
    fixChecksums(stream);
    expectRefused(decode(stream, kTexFormatCrunchedDXT1, 1, 4, 4, 1), stream, kTexFormatCrunchedDXT1,
                  "level 0 holds a bit pattern that matches no code");
}

// D64E is the known check value of the CRC-16 with polynomial 0x1021, start value 0xFFFF and
// inverted result. Inverting the untouched start value gives 0 for empty input, where the null
// pointer must not be read.
TEST(CrunchedStreamHeader, TheChecksumIsTheStreamsCrc16) {
    const char* check = "123456789";
    EXPECT_EQ(crunch::streamCrc(reinterpret_cast<const uint8_t*>(check), 9), 0xD64E);
    EXPECT_EQ(crunch::streamCrc(nullptr, 0), 0x0000);
}

// Every field of the fixtures' headers, as their writer recorded them.
TEST(CrunchedStreamHeader, FieldsReadBigEndianAtTheirOffsets) {
    // levels holds the offset of each level from the start of the stream, and its length is the
    // expected level count.
    struct Expected {
        const char* name;
        uint32_t headerSize, headerCrc, dataCrc, width, height, faces, format;
        uint32_t colourEndpoints, colourSelectors, alphaEndpoints, alphaSelectors, tablesOffset, tablesSize;
        std::vector<uint32_t> levels;
    };
    // In every row tablesOffset + tablesSize equals the first level's offset, for example 578 + 66
    // = 644. The DXT5A and DXN rows show that the header reader accepts formats which
    // decodeCrunchedTexture later refuses; they have no colour palettes, so those counts are 0.
    const Expected cases[] = {
        {"grad4x4_dxt1_q40", 74, 0xEEB5, 0x5E6C, 4, 4, 1, 0, 3, 3, 0, 0, 127, 30, {157}},
        {"noise16_dxt5_q40", 90, 0x3DC7, 0x9C07, 16, 16, 1, 2, 17, 27, 17, 27, 578, 66, {644, 663, 669, 675, 681}},
        {"pat64x32_dxt5_q200",
         98,
         0x31CD,
         0xE05D,
         64,
         32,
         1,
         2,
         110,
         36,
         51,
         41,
         957,
         109,
         {1066, 1245, 1312, 1324, 1334, 1342, 1350}},
        {"odd20x12_dxt5a_q128", 90, 0x8946, 0x3598, 20, 12, 1, 9, 0, 0, 22, 33, 340, 42, {382, 405, 413, 418, 421}},
        {"odd20x12_dxn_q128", 90, 0x715D, 0x94DB, 20, 12, 1, 7, 0, 0, 14, 11, 200, 34, {234, 259, 269, 275, 279}},
        {"cube16_dxt1_q128_3levels", 82, 0x9C71, 0xE000, 16, 16, 6, 0, 50, 70, 0, 0, 463, 67, {530, 646, 678}},
        {"cube128_dxt1_q128",
         102,
         0x2FA2,
         0x4E92,
         128,
         128,
         6,
         0,
         342,
         394,
         0,
         0,
         2586,
         376,
         {2962, 9726, 12035, 12534, 12660, 12699, 12754, 12794}},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.name);
        const Bytes stream = readCrunchFixture(std::string(e.name) + ".crn");
        crunch::StreamHeader header;
        StdString why;
        // Fatal, because the fields compared below mean nothing after a failed read; why carries
        // the reader's explanation into the failure message.
        ASSERT_TRUE(crunch::readStreamHeader(stream.data(), static_cast<uint32_t>(stream.size()), &header, &why))
            << why.c_str();
        EXPECT_EQ(header.headerSize, e.headerSize);
        EXPECT_EQ(header.headerCrc, e.headerCrc);
        EXPECT_EQ(header.dataCrc, e.dataCrc);
        // The data size covers the whole file, header included.
        EXPECT_EQ(header.dataSize, stream.size());
        EXPECT_EQ(header.width, e.width);
        EXPECT_EQ(header.height, e.height);
        EXPECT_EQ(header.faces, e.faces);
        EXPECT_EQ(header.format, e.format);
        EXPECT_EQ(header.flags, 0u);
        EXPECT_EQ(header.colourEndpoints.count, e.colourEndpoints);
        EXPECT_EQ(header.colourSelectors.count, e.colourSelectors);
        EXPECT_EQ(header.alphaEndpoints.count, e.alphaEndpoints);
        EXPECT_EQ(header.alphaSelectors.count, e.alphaSelectors);
        EXPECT_EQ(header.tablesOffset, e.tablesOffset);
        EXPECT_EQ(header.tablesSize, e.tablesSize);
        // The loop below indexes levelOffset by the expected count, so a different count must stop
        // the test here.
        ASSERT_EQ(header.levels, e.levels.size());
        for (size_t i = 0; i < e.levels.size(); ++i)
            EXPECT_EQ(header.levelOffset[i], e.levels[i]) << i;
    }
    // The palettes of the one-block fixture, back to back after the header.
    const Bytes grad = readCrunchFixture("grad4x4_dxt1_q40.crn");
    crunch::StreamHeader header;
    StdString why;
    ASSERT_TRUE(crunch::readStreamHeader(grad.data(), static_cast<uint32_t>(grad.size()), &header, &why));
    // The palettes follow the 74-byte header without gaps: 74 + 28 = 102 for the selectors, and
    // 102 + 25 = 127, where the tables begin.
    EXPECT_EQ(header.colourEndpoints.offset, 74u);
    EXPECT_EQ(header.colourEndpoints.size, 28u);
    EXPECT_EQ(header.colourSelectors.offset, 102u);
    EXPECT_EQ(header.colourSelectors.size, 25u);
}

}  // namespace
}  // namespace engine::test
