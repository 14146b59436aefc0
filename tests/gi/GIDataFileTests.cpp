/*
 * Feeds the GI record and container readers with bytes built in memory, and the loader with asset
 * files put on disk by the tools writer. Reader tests write their bytes to one file, open it as a
 * stream, run a reader, then compare fields, captured reports and the library's live-block count.
 * The naming test works on strings alone. Loader tests look assets up by hash below relative
 * folders, which requires the working directory to be the test's folder. Expected tags, sizes and
 * last entries mirror the writer's fill pattern, so the two have to change together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "gi/data/GIDataFiles.h"
#include "gi/data/GIFileStream.h"
#include "gi/GITestFolder.h"
#include "gidata/GIDataWriter.h"
#include "support/ReportCapture.h"

namespace engine::gi {
namespace {

using tools::GIDamage;
using tools::GISystemContents;
using tools::giBlockBytes;
using tools::giKindBytes;
using tools::giRecordBytes;

// Emits the value least significant byte first, whatever the host's byte order: 77 becomes 4D 00
// 00 00, and 0x80000000 becomes 00 00 00 80. Negative 32-bit fields are passed as their two's
// complement, so 0xFFFFFFFF stands for -1.
std::string put32(uint32_t value) {
    std::string out;
    for (int32_t i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

class GIRecordTest : public test::GIFolderTest {
protected:
    // Opens `bytes` as a file and hands the stream to `read`.
    template <typename Read>
    auto withStream(const std::string& bytes, Read read) {
        // The file and stream are locals of this call, so whatever `read` returns must not refer
        // to them. Each call rewrites the same file name, and that name is what the tests later
        // look for in reports.
        writeBytes("blob.bin", bytes);
        vfs::VfsFile file;
        // An ASSERT macro cannot be used here because it expands to a plain return, while this
        // function returns the reader's result.
        EXPECT_TRUE(file.openPath(path("blob.bin").c_str(), vfs::kFileModeRead, 3));
        GIFileStream stream(file, "blob.bin");
        return read(stream);
    }
};

// Builds equal contents on every call, so a test can serialize one copy and compare the loaded
// header with another.
GISystemContents contents() {
    GISystemContents result;
    result.systemHash = test::hashFromByte(0x3f);
    return result;
}

TEST_F(GIRecordTest, IntactRecordsReadEveryBlockTheirMaskSelects) {
    struct Case {
        GIDataKind kind;
        uint32_t mask;
        int32_t blocks;
        uint32_t loadedBlocks;  // bit i: block i has its payload
    };
    // The same kind appears with different masks to show which blocks depend on it. V16 with mask
    // 0 still loads block 0. V30 with mask 0x03 expects 0x5, binary 00101, so blocks 0 and 2 have
    // payloads while 1, 3 and 4 stay null. V37 gains its third block with mask 0x05.
    const Case cases[] = {
        {GIDataKind::RecordV12, 0, 2, 0x3},
        {GIDataKind::RecordV16, kGIRecordV16LoadMask, 4, 0xF},
        {GIDataKind::RecordV16, 0, 4, 0x1},
        {GIDataKind::RecordV37, kGIRecordV37LoadMask, 3, 0x3},
        {GIDataKind::RecordV37, 0x05, 3, 0x7},
        {GIDataKind::RecordV30, kGIRecordV30LoadMask, 5, 0x1F},
        {GIDataKind::RecordV30, 0x01 | 0x02, 5, 0x5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " mask " << c.mask);
        // The live-block count belongs to the library as a whole, so the test compares it with
        // this starting value instead of with zero.
        int64_t liveBefore = giLibraryLiveBlocks();
        std::string bytes = giKindBytes(c.kind, contents());
        withStream(bytes, [&](GIFileStream& stream) {
            GIBlobArray* blocks = nullptr;
            void* record = nullptr;
            // The readers return unrelated types. The switch reduces them to a `void*` for the
            // null check and the destroy call, plus the block array that they share in layout.
            switch (c.kind) {
                case GIDataKind::RecordV12: {
                    auto* r = readGIRecordV12(stream);
                    record = r;
                    if (r) blocks = r->blocks;
                    break;
                }
                case GIDataKind::RecordV16: {
                    auto* r = readGIRecordV16(stream, c.mask);
                    record = r;
                    if (r) blocks = r->blocks;
                    break;
                }
                case GIDataKind::RecordV37: {
                    auto* r = readGIRecordV37(stream, c.mask);
                    record = r;
                    if (r) {
                        blocks = r->blocks;
                        // The V37 header begins with the 16 bytes of the system hash, which ties
                        // the record to the system it was written for.
                        EXPECT_EQ(std::memcmp(r->header, contents().systemHash.bytes, 16), 0);
                        int32_t width = 0, height = 0;
                        EXPECT_TRUE(giLibraryAtlasSize(r, 1, &width, &height));
                        EXPECT_EQ(width, 8);
                        EXPECT_EQ(height, 4);
                    }
                    break;
                }
                default: {
                    auto* r = readGIRecordV30(stream, c.mask);
                    record = r;
                    if (r) blocks = r->blocks;
                    break;
                }
            }
            // Inside the lambda this returns from the lambda only. That is enough to keep a null
            // `blocks` from being indexed below, and the live-block check after the lambda still
            // runs.
            ASSERT_NE(record, nullptr);
            // Holds for partial masks too: a reader must move past the blocks it skips, so that
            // the stream ends behind the whole record and not behind the last loaded block.
            EXPECT_EQ(stream.tell(), bytes.size());
            for (int32_t i = 0; i < c.blocks; ++i) {
                bool loaded = (c.loadedBlocks >> i) & 1;
                EXPECT_EQ(blocks[i].payload != nullptr, loaded) << "block " << i;
                // For an unselected block only the null payload is checked; its size and tags are
                // left out of the test.
                if (!loaded) continue;
                EXPECT_EQ(blocks[i].size, 24);
                EXPECT_EQ(blocks[i].firstTag, i + 1);
                EXPECT_EQ(blocks[i].secondTag, 0x100 + i);
                // Spot-checks one payload byte that differs from block to block: block 0 has 0x17
                // and block 2 has 0x37. A reader that mixed up two blocks would fail here even
                // though all sizes are 24.
                EXPECT_EQ(static_cast<uint8_t*>(blocks[i].payload)[1], static_cast<uint8_t>(0x10 * (i + 1) + 7));
            }
            destroyGIDataAsset(c.kind, record);
        });
        EXPECT_EQ(giLibraryLiveBlocks(), liveBefore);
    }
}

// Separates two ways to refuse a record. Wrong magic counts as bad data and raises one library
// error with one report. A different version returns null and leaves both the error count and the
// reports untouched, so callers can't rely on a report for every null.
TEST_F(GIRecordTest, ForeignMagicIsOneLibraryErrorAndAnotherVersionIsQuiet) {
    std::string foreign = giKindBytes(GIDataKind::RecordV16, contents(), GIDamage::ForeignMagic);
    std::string version = giKindBytes(GIDataKind::RecordV16, contents(), GIDamage::OtherVersion);
    int32_t errorsBefore = giLibraryErrorCount();
    {
        engine::test::ReportCapture capture;
        EXPECT_EQ(withStream(foreign, [](GIFileStream& s) { return readGIRecordV16(s, 255); }), nullptr);
        EXPECT_EQ(giLibraryErrorCount(), errorsBefore + 1);
        EXPECT_EQ(giLibraryLastErrorCode(), kGIErrorBadData);
        EXPECT_EQ(capture.count(), 1u);
    }
    {
        engine::test::ReportCapture capture;
        EXPECT_EQ(withStream(version, [](GIFileStream& s) { return readGIRecordV16(s, 255); }), nullptr);
        // Still one above the starting count: that one came from the foreign magic, and the
        // version mismatch added nothing.
        EXPECT_EQ(giLibraryErrorCount(), errorsBefore + 1);
        EXPECT_EQ(capture.count(), 0u);
    }
    // The version of one record is not another's.
    std::string v12 = giKindBytes(GIDataKind::RecordV12, contents());
    EXPECT_EQ(withStream(v12, [](GIFileStream& s) { return readGIRecordV37(s, 4); }), nullptr);
}

// Puts empty blocks before and between filled ones. If the reader consumed bytes for size 0 or
// moved backwards for a negative size, block 1 would no longer come out with tag 2 and a payload.
TEST_F(GIRecordTest, ABlockOfSizeZeroOrLessHasNoPayloadAndReadsNoBytes) {
    for (int32_t size : {0, -1, -100000}) {
        SCOPED_TRACE(size);
        const int32_t sizes[4] = {size, 6, size, 2};
        std::string bytes = giRecordBytes(16, std::string(16, 'h'), sizes, 4);
        GIRecordV16* record = withStream(bytes, [](GIFileStream& s) { return readGIRecordV16(s, 255); });
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->blocks[0].payload, nullptr);
        // The size is kept as stored, even when negative, so code that walks the blocks should
        // test the payload pointer or a size above zero.
        EXPECT_EQ(record->blocks[0].size, size);
        ASSERT_NE(record->blocks[1].payload, nullptr);
        EXPECT_EQ(record->blocks[1].firstTag, 2);
        EXPECT_EQ(record->blocks[3].size, 2);
        // This destroy function takes the address of the pointer and clears it, which the next
        // check confirms.
        destroyGIRecordV16(&record);
        EXPECT_EQ(record, nullptr);
    }
}

TEST_F(GIRecordTest, TruncationsAndSizesBeyondTheFile) {
    struct Case {
        const char* what;
        GIDataKind kind;
        uint32_t mask;
        GIDamage damage;
        bool reads;
        const char* report;  // a text the report holds, or null for none beyond the library's
    };
    // The two V37 rows use the same damaged bytes and differ only in the mask. Bit 0 asks for the
    // third block: mask 4 seeks over it and succeeds, while mask 5 reads into the missing end and
    // fails.
    const Case cases[] = {
        // Block 3 is skipped by seeking, so its missing end is never read.
        {"V37 truncated, block 3 skipped", GIDataKind::RecordV37, 4, GIDamage::Truncated, true, nullptr},
        {"V37 truncated, block 3 read", GIDataKind::RecordV37, 5, GIDamage::Truncated, false, "blob.bin"},
        {"V12 truncated", GIDataKind::RecordV12, 0, GIDamage::Truncated, false, "blob.bin"},
        {"V16 truncated", GIDataKind::RecordV16, 255, GIDamage::Truncated, false, "blob.bin"},
        {"V30 truncated", GIDataKind::RecordV30, 255, GIDamage::Truncated, false, "blob.bin"},
        {"V16 block beyond the file", GIDataKind::RecordV16, 255, GIDamage::OversizedSize, false, "blob.bin"},
        {"V12 block beyond the file", GIDataKind::RecordV12, 0, GIDamage::OversizedSize, false, "blob.bin"},
        {"V30 block beyond the file", GIDataKind::RecordV30, 255, GIDamage::OversizedSize, false, "blob.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t liveBefore = giLibraryLiveBlocks();
        engine::test::ReportCapture capture;
        // The explicit return type is needed because the branches return pointers to different
        // record types, from which no common type could be deduced.
        void* record = withStream(giKindBytes(c.kind, contents(), c.damage), [&](GIFileStream& s) -> void* {
            switch (c.kind) {
                case GIDataKind::RecordV12: return readGIRecordV12(s);
                case GIDataKind::RecordV16: return readGIRecordV16(s, c.mask);
                case GIDataKind::RecordV37: return readGIRecordV37(s, c.mask);
                default: return readGIRecordV30(s, c.mask);
            }
        });
        EXPECT_EQ(record != nullptr, c.reads);
        // With a null report text, nothing is checked about the reports.
        if (c.report) {
            EXPECT_TRUE(capture.contains(c.report));
        }
        // On the failing rows `record` is null and is still passed on. The count below then shows
        // that the reader itself released whatever it had allocated before it failed.
        destroyGIDataAsset(c.kind, record);
        EXPECT_EQ(giLibraryLiveBlocks(), liveBefore);
    }
}

TEST_F(GIRecordTest, Containers) {
    struct Case {
        const char* what;
        GIDataKind kind;
        std::string bytes;
        bool reads;
        const char* report;
    };
    // Two complete 16-byte entries. Behind a count of 3 the third entry is missing; cut to 20
    // bytes behind a count of 2, the second entry breaks off after 4 bytes.
    std::string hashes = std::string(2 * 16, 'k');
    // Zero means different things by kind: a sized payload of size 0 is refused, while an empty
    // list or a grid without area reads. Width -1 by height 5 gives area -5 and reads as an empty
    // grid. Sides -2 and -3 multiply to 6, and the row supplies the matching 24 bytes, so only a
    // check of the signs can refuse it.
    const Case cases[] = {
        {"payload", GIDataKind::SizedPayload, giKindBytes(GIDataKind::SizedPayload, contents()), true, nullptr},
        {"payload of size 0", GIDataKind::SizedPayload, put32(0), false, nullptr},
        {"payload of negative size", GIDataKind::SizedPayload, put32(0xFFFFFFFFu) + "abc", false, nullptr},
        {"payload truncated", GIDataKind::SizedPayload,
         giKindBytes(GIDataKind::SizedPayload, contents(), GIDamage::Truncated), false, "blob.bin"},
        {"payload beyond the file", GIDataKind::SizedPayload,
         giKindBytes(GIDataKind::SizedPayload, contents(), GIDamage::OversizedSize), false, "blob.bin"},
        {"grid", GIDataKind::CellGrid, giKindBytes(GIDataKind::CellGrid, contents()), true, nullptr},
        {"grid of width 0", GIDataKind::CellGrid, put32(0) + put32(77), true, nullptr},
        {"grid of negative area", GIDataKind::CellGrid, put32(0xFFFFFFFFu) + put32(5), true, nullptr},
        {"grid of two negative sides", GIDataKind::CellGrid, put32(0xFFFFFFFEu) + put32(0xFFFFFFFDu) + std::string(24, 'c'),
         false, "negative size"},
        // 65536 x 65536 x 4 bytes wraps to 0 in 32 bits.
        {"grid beyond the file", GIDataKind::CellGrid,
         giKindBytes(GIDataKind::CellGrid, contents(), GIDamage::OversizedSize), false, "blob.bin"},
        {"grid truncated", GIDataKind::CellGrid, giKindBytes(GIDataKind::CellGrid, contents(), GIDamage::Truncated),
         false, "blob.bin"},
        {"grid without its height", GIDataKind::CellGrid, put32(3), false, nullptr},
        {"hash list", GIDataKind::HashList, giKindBytes(GIDataKind::HashList, contents()), true, nullptr},
        {"empty hash list", GIDataKind::HashList, put32(0), true, nullptr},
        {"hash list ending inside the entries", GIDataKind::HashList, put32(3) + hashes, false, "blob.bin"},
        {"hash list ending inside an entry", GIDataKind::HashList, put32(2) + hashes.substr(0, 20), false, "blob.bin"},
        {"hash list beyond the file", GIDataKind::HashList,
         giKindBytes(GIDataKind::HashList, contents(), GIDamage::OversizedSize), false, "blob.bin"},
        {"hash list of negative count", GIDataKind::HashList, put32(0x80000000u), false, "negative count"},
        {"object", GIDataKind::LibraryObject, giKindBytes(GIDataKind::LibraryObject, contents()), true, nullptr},
        {"object of another version", GIDataKind::LibraryObject,
         giKindBytes(GIDataKind::LibraryObject, contents(), GIDamage::OtherVersion), false, "version"},
        {"object beyond the file", GIDataKind::LibraryObject,
         giKindBytes(GIDataKind::LibraryObject, contents(), GIDamage::OversizedSize), false, "blob.bin"},
        {"object truncated", GIDataKind::LibraryObject,
         giKindBytes(GIDataKind::LibraryObject, contents(), GIDamage::Truncated), false, "blob.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t liveBefore = giLibraryLiveBlocks();
        engine::test::ReportCapture capture;
        // Two ownership styles meet here. The payload reader returns a new object or null. The
        // other kinds are created first and then filled, so after a failed read the caller still
        // owns the object and has to destroy it, or the live-block check below fails.
        void* record = withStream(c.bytes, [&](GIFileStream& s) -> void* {
            switch (c.kind) {
                case GIDataKind::SizedPayload: return readGISizedPayload(s);
                case GIDataKind::CellGrid: {
                    GICellGrid* grid = GICellGrid::create(0, 0);
                    if (grid->read(s)) return grid;
                    GICellGrid::destroy(grid);
                    return nullptr;
                }
                case GIDataKind::HashList: {
                    GIHashList* list = GIHashList::create();
                    if (list->read(s)) return list;
                    GIHashList::destroy(list);
                    return nullptr;
                }
                default: {
                    GILibraryObject* object = giLibraryCreateObject();
                    if (giLibraryLoadObject(object, s, -1)) return object;
                    giLibraryDestroyObject(object);
                    return nullptr;
                }
            }
        });
        EXPECT_EQ(record != nullptr, c.reads);
        if (c.report) {
            EXPECT_TRUE(capture.contains(c.report)) << (capture.count() ? capture.records()[0].message : "");
        }
        if (record && c.kind == GIDataKind::CellGrid) {
            auto* grid = static_cast<GICellGrid*>(record);
            // The row's name selects the checks. Every other grid row that reads has no area and
            // must have null cells, so renaming this row would send it to the wrong branch.
            if (std::string(c.what) == "grid") {
                EXPECT_EQ(grid->width, 3);
                EXPECT_EQ(grid->height, 2);
                ASSERT_NE(grid->cells, nullptr);
                // Index 5 is the last cell of the 3 x 2 grid and holds its own index, which shows
                // that all six cells were read in order.
                EXPECT_EQ(grid->cells[5], 5u);
            } else {
                EXPECT_EQ(grid->cells, nullptr);
            }
        }
        // The empty list also reads successfully, so the row's name keeps it away from the check
        // for three entries.
        if (record && c.kind == GIDataKind::HashList && std::string(c.what) == "hash list") {
            auto* list = static_cast<GIHashList*>(record);
            ASSERT_EQ(list->entries.size(), 3);
            // The entry bytes count up from 0xA0 across the list. The last byte of the third entry
            // is number 2 * 16 + 15 = 47, giving 0xCF.
            EXPECT_EQ(list->entries[2].bytes[15], 0xA0 + 47);
        }
        if (record && c.kind == GIDataKind::LibraryObject) {
            auto* object = static_cast<GILibraryObject*>(record);
            ASSERT_EQ(object->entryCount, 5);
            EXPECT_EQ(object->entries[4], 0xC0DE0004u);
        }
        destroyGIDataAsset(c.kind, record);
        EXPECT_EQ(giLibraryLiveBlocks(), liveBefore);
    }
}

TEST(GIDataNames, FileNamesAndVariants) {
    Hash128 hash = test::hashFromByte(0x3f, 0xa2);
    // Builds the expected 32 hex digits for a first byte of 3f followed by fifteen bytes of a2.
    // The blanks are placeholders: i = 1 fills positions 2 and 3, and i = 15 fills 30 and 31.
    std::string digits = "3f" + std::string(30, ' ');
    for (int32_t i = 1; i < 16; ++i) {
        digits[i * 2] = 'a';
        digits[i * 2 + 1] = '2';
    }
    // The first two digits also serve as a subfolder, so the name reads 3f/3fa2...a2.ext.
    EXPECT_EQ(std::string(giDataFileName(hash, "ext").c_str()), "3f/" + digits + ".ext");
    struct Case {
        GIDataKind kind;
        int32_t code;
        std::string extension;
    };
    // The code changes the V30 extension: 5 gives the lite variant, while 2 and the out-of-range
    // -7 both give low. V37 stays at std for -1 and 1. The kinds without a variant have a bare
    // extension.
    const Case cases[] = {
        {GIDataKind::RecordV37, -1, "gsy.std"}, {GIDataKind::RecordV37, 1, "gsy.std"},
        {GIDataKind::RecordV16, 0, "gtr.full"}, {GIDataKind::RecordV30, 5, "gps.lite"},
        {GIDataKind::RecordV30, 2, "gps.low"},  {GIDataKind::RecordV30, -7, "gps.low"},
        {GIDataKind::SizedPayload, -1, "gsp"},  {GIDataKind::RecordV12, -1, "gis"},
        {GIDataKind::LibraryObject, 0, "gob"},  {GIDataKind::CellGrid, 5, "gcg"},
        {GIDataKind::HashList, -1, "ghl"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(giDataExtensionWithVariant(c.kind, c.code).c_str()), c.extension)
            << static_cast<int>(c.kind) << " " << c.code;
    }
    // The last two path parts are dropped and GIDefault is appended. A trailing slash does not
    // count as a part, so "Baked/one/" loses both of its parts and only "GIDefault" remains.
    EXPECT_EQ(std::string(giFallbackFolder("Baked/levels/one/gi").c_str()), "Baked/levels/GIDefault");
    EXPECT_EQ(std::string(giFallbackFolder("Baked/one/").c_str()), "GIDefault");
    EXPECT_EQ(std::string(giFallbackFolder("Baked/a/b").c_str()), "Baked/GIDefault");
}

// Relative folders are looked up from the test's folder.
class GILoaderTest : public test::GIFolderTest {
protected:
    // The working directory is shared by the whole process. The base class goes first because
    // `root` is used here, and the old directory is saved before it is replaced.
    void SetUp() override {
        test::GIFolderTest::SetUp();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(root);
    }
    // Undoes SetUp in reverse, so the process has left the test folder before the base class tears
    // down.
    void TearDown() override {
        std::filesystem::current_path(previous);
        test::GIFolderTest::TearDown();
    }
    std::filesystem::path previous;
};

TEST_F(GILoaderTest, TheFallbackFolderIsTriedOnlyUnderItsPrefix) {
    Hash128 hash = test::hashFromByte(0x3f);
    // Written through the full path but loaded below through the relative one; both meet because
    // SetUp made `root` the working directory.
    ASSERT_TRUE(tools::writeGISystemFiles(root + "/Baked/GIDefault", hash, contents(), tools::kGINoKind,
                                          tools::kGINoKind, GIDamage::None));
    // The same files exist under the other prefix as well, so the failure expected below comes
    // from the prefix rule and not from missing files.
    ASSERT_TRUE(tools::writeGISystemFiles(root + "/Other/GIDefault", hash, contents(), tools::kGINoKind,
                                          tools::kGINoKind, GIDamage::None));
    void* record = nullptr;
    // "Baked/level/gi" itself does not exist. Its fallback is "Baked/GIDefault", where the files
    // were written.
    EXPECT_TRUE(loadGIDataAsset(GIDataKind::RecordV37, &record, "Baked/level/gi", hash, -1, false));
    EXPECT_NE(record, nullptr);
    destroyGIDataAsset(GIDataKind::RecordV37, record);

    engine::test::ReportCapture capture;
    EXPECT_FALSE(loadGIDataAsset(GIDataKind::RecordV37, &record, "Other/level/gi", hash, -1, false));
    EXPECT_EQ(record, nullptr);
    EXPECT_TRUE(capture.contains(giDataFileName(hash, "gsy.std").c_str()));
    // The fallback of the fallback is not tried.
    EXPECT_FALSE(loadGIDataAsset(GIDataKind::RecordV37, &record, "Baked/x/y/z/w", hash, -1, true));
}

TEST_F(GILoaderTest, EveryKindLoadsAndAQuietLoadOfAnUnreadableFileFails) {
    Hash128 hash = test::hashFromByte(0x42);
    // Counts through the enum by number, so a newly added kind is covered automatically, provided
    // the kinds run from 0 without gaps and one of the two writers below produces it.
    for (int32_t k = 0; k < kGIDataKindCount; ++k) {
        auto kind = static_cast<GIDataKind>(k);
        SCOPED_TRACE(k);
        // These two kinds are written with a probe set; the others belong to a system. A new kind
        // has to be sorted into the right group here.
        bool probe = kind == GIDataKind::RecordV30 || kind == GIDataKind::HashList;
        GISystemContents system = contents();
        system.systemHash = hash;
        ASSERT_TRUE(probe ? tools::writeGIProbeSetFiles("data", hash, tools::kGINoKind, tools::kGINoKind,
                                                        GIDamage::None)
                          : tools::writeGISystemFiles("data", hash, system, tools::kGINoKind, tools::kGINoKind,
                                                      GIDamage::None));
        void* record = nullptr;
        EXPECT_TRUE(loadGIDataAsset(kind, &record, "data", hash, -1, false));
        EXPECT_NE(record, nullptr);
        destroyGIDataAsset(kind, record);

        // Unreadable: the same file truncated to its first two bytes.
        StdString name = giDataFileName(hash, giDataExtensionWithVariant(kind, -1).c_str());
        std::filesystem::resize_file(root + "/data/" + name.c_str(), 2);
        {
            engine::test::ReportCapture capture;
            // A non-null marker that is never dereferenced. It makes the null check below prove
            // that a failed load clears the caller's pointer.
            record = reinterpret_cast<void*>(1);
            EXPECT_FALSE(loadGIDataAsset(kind, &record, "data", hash, -1, true));
            EXPECT_EQ(record, nullptr);
            // The reader's own report may name the file; the loader adds none.
            EXPECT_FALSE(capture.contains("could not be read"));
        }
        {
            engine::test::ReportCapture capture;
            // The same damaged file with the quiet flag off: the load still fails, but now a
            // report has to name the file.
            EXPECT_FALSE(loadGIDataAsset(kind, &record, "data", hash, -1, false));
            EXPECT_TRUE(capture.contains(name.c_str()));
        }
        std::filesystem::remove(root + "/data/" + name.c_str());
        {
            engine::test::ReportCapture capture;
            EXPECT_FALSE(loadGIDataAsset(kind, &record, "data", hash, -1, true));
            // Checked before the loud load, because both share one capture. A missing file must
            // give no report at all in quiet mode, which is stricter than the rule for the
            // truncated file above.
            EXPECT_EQ(capture.count(), 0u);
            EXPECT_FALSE(loadGIDataAsset(kind, &record, "data", hash, -1, false));
            EXPECT_TRUE(capture.contains(name.c_str()));
        }
    }
}

}  // namespace
}  // namespace engine::gi
