/*
 * Tests ContainerTranscoder, which takes a container's bytes in pieces and writes them to an
 * output, either copied as they are or recompressed. The fixture builds a source image, feed()
 * pushes it through onData(), and the transcoder calls the listener back: onHeaderReady() opens
 * the output and onDirectoryReady() may hold or refuse the work. finish() then gives the verdict,
 * and expectOutputHolds() reads the result back through a real reader. Many tests run both on the
 * calling thread and with a worker, where errors may surface only later, at finish(). The
 * fixture's listener is shared by the runs within a test, so settings and counters must be reset
 * between them.
 */
#include "files/containers/ContainerTranscoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/log/Log.h"
#include "core/memory/Memory.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/containers/ContainerTestSupport.h"
#include "files/vfs/StreamPipe.h"
#include "files/vfs/VfsFile.h"
#include "support/ReportCapture.h"

namespace engine::containers::test {
namespace {

constexpr uint32_t kOutputChunk = 0x20000;

// Opens the output in onHeaderReady with the method the test wants and
// counts the calls; may refuse either step, or hold the worker in
// onDirectoryReady until released.
class RecordingListener final : public ContainerTranscoderListener {
public:
    bool onHeaderReady(ContainerTranscoder& transcoder, BlockCompressedReader&) override {
        ++headerCalls;
        // Asked before a refusal can return, so the answer is recorded even when no output is
        // opened.
        recompressed = transcoder.needsRecompression(method);
        return refuseHeader ? false : transcoder.openOutput(outputPath.c_str(), method, kOutputChunk);
    }
    bool onDirectoryReady(ContainerTranscoder&, BlockCompressedReader&) override {
        // Counted before the wait below, so that a test seeing the count rise knows the worker has
        // arrived and is being held.
        ++directoryCalls;
        while (hold.load(std::memory_order_acquire)) std::this_thread::yield();
        return !refuseDirectory;
    }

    std::string outputPath;
    CompressionMethod method = kCompressionLz4;
    bool refuseHeader = false;
    bool refuseDirectory = false;
    // The hold and the counters are atomic because a threaded transcoder calls back from its
    // worker while the test reads or changes them. The plain fields are set before data is fed,
    // and recompressed is read only after the transcoder is gone.
    std::atomic<bool> hold{false};
    std::atomic<int> headerCalls{0};
    std::atomic<int> directoryCalls{0};
    bool recompressed = false;
};

// Ways of cutting a source into onData() calls. Twelve then one stops just short of the 13 bytes
// the transcoder needs before it looks at the header, then goes on byte by byte.
enum class PieceTable { one, twelveThenOne, page, random };

const char* pieceName(PieceTable table) {
    switch (table) {
        case PieceTable::one: return "1";
        case PieceTable::twelveThenOne: return "12 then 1";
        case PieceTable::page: return "4096";
        case PieceTable::random: return "random";
    }
    // Reached only for a value outside the enumerators; the switch has no default.
    return "";
}

// Feeds the bytes in the table's pieces; stops at the first -1.
int feed(ContainerTranscoder& transcoder, const std::vector<uint8_t>& bytes, PieceTable table, size_t end = SIZE_MAX) {
    // The default end means the whole source; a smaller one plays a download that stops early.
    if (end > bytes.size()) end = bytes.size();
    // A fixed seed repeats the same piece sizes on each run, so a failure with random pieces can
    // be reproduced.
    std::mt19937 random(7);
    size_t at = 0;
    while (at < end) {
        size_t piece = 1;
        switch (table) {
            case PieceTable::one: piece = 1; break;
            case PieceTable::twelveThenOne: piece = at == 0 ? 12 : 1; break;
            case PieceTable::page: piece = 4096; break;
            case PieceTable::random: piece = 1 + random() % 9000; break;
        }
        // Trims the last piece so that nothing beyond end is read. With 10000 bytes and pages of
        // 4096 the pieces are 4096, 4096 and 1808.
        if (piece > end - at) piece = end - at;
        const int result = transcoder.onData(bytes.data() + at, piece);
        // Only a negative result stops the feed. A result of 1, asking for more bytes, counts as
        // accepted just like 0, so callers see either 0 or the error.
        if (result < 0) return result;
        at += piece;
    }
    return 0;
}

// A container image together with the files that must come out of it.
struct Source {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<TestFile> files;
};

// Makes the source images and checks the output. Images come from the engine's writer where it can
// produce the kind, and are put together by hand where it cannot.
class ContainerTranscoderTest : public ContainerFileTest {
protected:
    void SetUp() override {
        ContainerFileTest::SetUp();
        listener.outputPath = memoryPath("out.container");
    }

    std::vector<uint8_t> writtenContainer(const std::vector<TestFile>& files, CompressionMethod method,
                                          uint32_t blockSize, bool temporary = true, bool streamed = false) {
        // Each call overwrites the same path, but the image is returned as a copy, so a table of
        // rows can hold several containers at once.
        const std::string path = memoryPath("source.container");
        writeContainer(path, files, method, blockSize, temporary, streamed);
        return fileBytes(path);
    }

    // One stream block of LZMA, written by hand (the engine writes no LZMA).
    static std::vector<uint8_t> lzmaStreamContainer(const std::vector<TestFile>& files) {
        const std::vector<uint8_t> content = concatenate(files);
        const std::vector<uint8_t> stored = encodeLzma(content);
        BlockTable table;
        // A single entry covers the whole content, and its stored size includes the 5 property
        // bytes in front of the stream.
        table.blocks.push_back(BlockEntry{static_cast<uint32_t>(content.size()), static_cast<uint32_t>(stored.size()),
                                          static_cast<uint16_t>(kCompressionLzma | kBlockStreamed)});
        return currentContainer(table, directoryOf(files), stored);
    }

    // Independent LZ4 blocks all marked with the alternative LZ4 method.
    static std::vector<uint8_t> lz4AltContainer(const std::vector<TestFile>& files, uint32_t blockSize) {
        // The data is ordinary LZ4 output and only the method in the block entries differs. At
        // 65536 bytes a block, the 220009 bytes of sampleFiles() become three full blocks and one
        // of 23401.
        const std::vector<uint8_t> content = concatenate(files);
        Compressor* compressor = createCompressor(kCompressionLz4, kMemFiles);
        BlockTable table;
        std::vector<uint8_t> data;
        for (size_t at = 0; at < content.size(); at += blockSize) {
            const uint32_t size = static_cast<uint32_t>(std::min<size_t>(blockSize, content.size() - at));
            std::vector<uint8_t> out(compressor->getBound(size));
            // Holds the room available before the call and the bytes written after it; only that
            // many are appended, as the buffer is sized for the worst case.
            uint32_t produced = static_cast<uint32_t>(out.size());
            EXPECT_TRUE(compressor->compress(content.data() + at, size, out.data(), &produced, 1));
            data.insert(data.end(), out.begin(), out.begin() + produced);
            table.blocks.push_back(BlockEntry{size, produced, static_cast<uint16_t>(kCompressionLz4Alt)});
        }
        destroyCodec(compressor, kMemFiles);
        return currentContainer(table, directoryOf(files), data);
    }

    // Offsets count uncompressed content, matching concatenate(). The three sample files start at
    // 0, 150000 and 220000.
    static Directory directoryOf(const std::vector<TestFile>& files) {
        Directory directory(kMemFiles);
        uint64_t offset = 0;
        for (const TestFile& file : files) {
            DirectoryEntry entry;
            entry.offset = offset;
            entry.size = file.bytes.size();
            entry.flags = kEntryObjectFile;
            entry.name = file.name.c_str();
            directory.push_back(entry);
            offset += file.bytes.size();
        }
        return directory;
    }

    // The output read back: every file's bytes under its name.
    void expectOutputHolds(const std::vector<TestFile>& files) {
        BlockCompressedReader* reader = createBlockCompressedReader();
        ASSERT_EQ(reader->openPath(listener.outputPath.c_str(), 0), kParseOk);
        std::vector<uint8_t> content(reader->contentSize());
        uint64_t at = 0;
        // A read may deliver less than asked, so the loop goes on from where the last one ended.
        // The check for progress keeps a reader that returns nothing from looping forever.
        while (at < content.size()) {
            uint64_t got = 0;
            ASSERT_TRUE(reader->read(at, content.size() - at, content.data() + at, &got));
            ASSERT_GT(got, 0u);
            at += got;
        }
        ASSERT_TRUE(reader->directoryLoaded());
        // Equal counts are asserted first, because the loop below indexes files by directory
        // position.
        ASSERT_EQ(reader->directory().size(), static_cast<int32_t>(files.size()));
        for (int32_t i = 0; i < reader->directory().size(); ++i) {
            const DirectoryEntry& entry = reader->directory()[i];
            EXPECT_STREQ(entry.name.c_str(), files[i].name.c_str());
            ASSERT_LE(entry.offset + entry.size, content.size());
            EXPECT_TRUE(std::equal(files[i].bytes.begin(), files[i].bytes.end(), content.begin() + entry.offset))
                << files[i].name;
        }
        reader->releaseFile();
        reader->release();
    }

    // A fixture member, so it outlives the transcoders that the tests create locally and that keep
    // a pointer to it.
    RecordingListener listener;
};

// Text-like throughout, so that every LZ4 block of the writer is compressed.
std::vector<TestFile> sampleFiles() {
    // With 64 KiB blocks the file borders fall inside blocks: the third block holds the end of
    // "first" and the start of "second", and the nine bytes of "third" share the last block.
    return {{"first", textLikeBytes(150000, 3)}, {"second", textLikeBytes(70000, 4)}, {"third", textLikeBytes(9, 5)}};
}

// Runs ten source and method pairs, each on the caller's thread and on a worker and in four ways
// of cutting the input, 80 runs in all. Each run checks the callbacks, the choice between copying
// and recompressing, and the files read back from the output.
TEST_F(ContainerTranscoderTest, EverySourceKindArrivesWholeInEveryPieceTableAndMode) {
    const std::vector<TestFile> files = sampleFiles();
    // The noise starts at byte 100000, so the third 64 KiB block, from 131072 on, is nothing but
    // noise and is kept stored. One stored block among LZ4 ones is enough to rule out a plain copy
    // when LZ4 is wanted.
    const std::vector<TestFile> mixed = {{"text", textLikeBytes(100000, 3)}, {"noise", randomBytes(70000, 4)}};
    const std::vector<TestFile> legacyFiles = {{"first", textLikeBytes(90000, 3)}, {"second", randomBytes(5000, 4)}};
    struct Row {
        Source source;
        // The method the listener asks for; together with the source's own methods it decides
        // whether the output is a copy.
        CompressionMethod wanted;
        bool copied;  // the output is the source byte for byte
    };
    const std::vector<Row> rows = {
        {{"lz4 blocks", writtenContainer(files, kCompressionLz4, 0x10000), files}, kCompressionLz4, true},
        {{"lz4 blocks to stored", writtenContainer(files, kCompressionLz4, 0x10000), files}, kCompressionNone, false},
        {{"lz4 and stored blocks", writtenContainer(mixed, kCompressionLz4, 0x10000), mixed}, kCompressionLz4, false},
        {{"stored blocks to lz4", writtenContainer(files, kCompressionNone, 0x8000), files}, kCompressionLz4, false},
        {{"metadata at the end", writtenContainer(files, kCompressionLz4, 0x10000, false), files}, kCompressionLz4, true},
        {{"lz4Alt blocks", lz4AltContainer(files, 0x10000), files}, kCompressionLz4, true},
        {{"one LZMA stream", lzmaStreamContainer(files), files}, kCompressionLz4, false},
        {{"one stored stream", writtenContainer(files, kCompressionNone, 0, true, true), files}, kCompressionNone, true},
        {{"legacy compressed", legacyContainer(true, legacyFiles), legacyFiles}, kCompressionLz4, false},
        {{"legacy stored", legacyContainer(false, legacyFiles), legacyFiles}, kCompressionNone, true},
    };
    for (const Row& row : rows) {
        for (bool threaded : {false, true}) {
            for (PieceTable table : {PieceTable::one, PieceTable::twelveThenOne, PieceTable::page, PieceTable::random}) {
                SCOPED_TRACE(std::string(row.source.name) + (threaded ? ", threaded, " : ", ") + pieceName(table));
                fileSystem->setBaseFolder("");
                listener.method = row.wanted;
                // The counters live in the shared listener and would otherwise add up over the
                // runs.
                listener.headerCalls = 0;
                listener.directoryCalls = 0;
                {
                    // The inner scope destroys the transcoder before its output is read back and
                    // before the listener's plain fields are looked at.
                    ContainerTranscoder transcoder(&listener, threaded);
                    ASSERT_EQ(feed(transcoder, row.source.bytes, table), 0);
                    // Starts at a value other than the expected 0, so that the check below also
                    // proves finish() wrote to it.
                    uint32_t crc = 7;
                    ASSERT_TRUE(transcoder.finish(&crc));
                    EXPECT_EQ(crc, 0u);
                    EXPECT_FLOAT_EQ(transcoder.progress(), 1.0f);
                    EXPECT_EQ(transcoder.sourceTotalSize(), row.source.bytes.size());
                }
                EXPECT_EQ(listener.headerCalls.load(), 1);
                EXPECT_EQ(listener.directoryCalls.load(), 1);
                // Copying and recompressing exclude each other, so the listener's answer must be
                // the opposite of the row's expectation.
                EXPECT_EQ(!listener.recompressed, row.copied);
                if (row.copied) {
                    EXPECT_EQ(fileBytes(listener.outputPath), row.source.bytes);
                }
                // Also run for copies: equal bytes alone would not show that the reader accepts
                // the container and finds the files.
                expectOutputHolds(row.source.files);
            }
        }
    }
}

// Covers the three results of onData(): 1 while there is too little to judge, 0 for data accepted
// and -1 for a refusal. The header callback must not run for bytes that turn out to be no
// container.
TEST_F(ContainerTranscoderTest, TwelveBytesNeverParseAndTheThirteenthDoes) {
    // A 12-character text that is no signature, ended by its NUL as the 13th byte.
    std::vector<uint8_t> garbage(12, 'x');
    garbage.push_back(0);
    ContainerTranscoder transcoder(&listener, false);
    EXPECT_EQ(transcoder.onData(garbage.data(), 12), 1) << "too few bytes to look at: more are wanted";
    engine::test::ReportCapture capture;
    EXPECT_EQ(transcoder.onData(garbage.data() + 12, 1), -1) << "the thirteenth byte shows it is no container";
    EXPECT_EQ(listener.headerCalls.load(), 0);
}

// The first half holds back one byte of a container whose metadata comes last; the second feeds an
// indexed container, which must be refused before the listener is called.
TEST_F(ContainerTranscoderTest, PreparationWaitsForTheMetadataAndRefusesIndexedSources) {
    const std::vector<TestFile> files = sampleFiles();
    {
        // Written directly, the metadata follows the blocks: nothing opens before the last byte.
        const std::vector<uint8_t> atEnd = writtenContainer(files, kCompressionLz4, 0x10000, false);
        ContainerTranscoder transcoder(&listener, false);
        // Everything but the last byte is accepted, yet nothing can be prepared, so the expected
        // size still reads 0.
        ASSERT_EQ(feed(transcoder, atEnd, PieceTable::page, atEnd.size() - 1), 0);
        EXPECT_FALSE(transcoder.isPrepared());
        EXPECT_EQ(transcoder.expectedLocalSize(), 0u);
        // Without a worker the remaining work happens inside this call, so its effects can be
        // checked right after it returns.
        ASSERT_EQ(transcoder.onData(&atEnd.back(), 1), 0) << "opened, copied and done";
        EXPECT_TRUE(transcoder.isPrepared());
        EXPECT_EQ(transcoder.sourceTotalSize(), atEnd.size());
        // The content total of a plain copy is the whole file, with the metadata once more.
        EXPECT_GE(transcoder.expectedLocalSize(), atEnd.size());
        EXPECT_TRUE(transcoder.finish(nullptr));
    }
    {
        engine::test::ReportCapture capture;
        // The first half has already counted a header call, and the check below needs to start
        // from 0.
        listener.headerCalls = 0;
        const std::vector<uint8_t> indexed = indexedContainer(files, 0x8000);
        ContainerTranscoder transcoder(&listener, false);
        EXPECT_EQ(feed(transcoder, indexed, PieceTable::page), -1);
        EXPECT_FALSE(transcoder.finish(nullptr));
        EXPECT_EQ(listener.headerCalls.load(), 0);
    }
}

// Checks needsRecompression() for both output methods on each source. A stored stream can be
// copied when no compression is wanted, the alternative LZ4 mark counts as LZ4, and an LZMA stream
// has to be recompressed either way.
TEST_F(ContainerTranscoderTest, RecompressionIsNeededForStreamsAndOtherMethods) {
    const std::vector<TestFile> files = sampleFiles();
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool toNone;
        bool toLz4;
    };
    const std::vector<Row> rows = {
        {"lz4", writtenContainer(files, kCompressionLz4, 0x10000), true, false},
        {"lz4Alt", lz4AltContainer(files, 0x10000), true, false},
        {"stored blocks", writtenContainer(files, kCompressionNone, 0x10000), false, true},
        {"stored stream", writtenContainer(files, kCompressionNone, 0, true, true), false, true},
        {"LZMA stream", lzmaStreamContainer(files), true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Refusing the header stops the run before any output is opened, but the transcoder stays
        // prepared and can still be questioned. That is why the result of feed() is not checked
        // here.
        listener.refuseHeader = true;
        ContainerTranscoder transcoder(&listener, false);
        engine::test::ReportCapture capture;
        feed(transcoder, row.bytes, PieceTable::page);
        ASSERT_TRUE(transcoder.isPrepared());
        EXPECT_EQ(transcoder.needsRecompression(kCompressionNone), row.toNone);
        EXPECT_EQ(transcoder.needsRecompression(kCompressionLz4), row.toLz4);
    }
}

TEST_F(ContainerTranscoderTest, OutputIsOpenedOnceAndOnlyWithTheReaderOpen) {
    // No data has been fed, so there is no open reader and openOutput() must fail.
    ContainerTranscoder early(nullptr, false);
    EXPECT_FALSE(early.openOutput(listener.outputPath.c_str(), kCompressionLz4, kOutputChunk));

    // Opens the output twice from the callback. The initial values are the opposite of the
    // expected ones, so the test fails if the callback is never called.
    class Twice final : public ContainerTranscoderListener {
    public:
        bool onHeaderReady(ContainerTranscoder& transcoder, BlockCompressedReader&) override {
            first = transcoder.openOutput(path.c_str(), kCompressionNone, kOutputChunk);
            second = transcoder.openOutput(path.c_str(), kCompressionNone, kOutputChunk);
            // Returns only the first result, so the refused second call does not end the run and
            // finish() can show that the first output is still intact.
            return first;
        }
        bool onDirectoryReady(ContainerTranscoder&, BlockCompressedReader&) override { return true; }
        std::string path;
        bool first = false;
        bool second = true;
    } twice;
    twice.path = listener.outputPath;
    const std::vector<uint8_t> bytes = writtenContainer(sampleFiles(), kCompressionLz4, 0x10000);
    // Declared after the listener and so destroyed before it.
    ContainerTranscoder transcoder(&twice, false);
    ASSERT_EQ(feed(transcoder, bytes, PieceTable::page), 0);
    EXPECT_TRUE(twice.first);
    EXPECT_FALSE(twice.second);
    EXPECT_TRUE(transcoder.finish(nullptr));
}

// Goes through an output that cannot be created, input that ends early and a listener that
// refuses, with and without a worker. finish() must return false each time, since with a worker it
// is the one place where the owner is sure to learn of the failure.
TEST_F(ContainerTranscoderTest, FailuresReachTheOwner) {
    const std::vector<TestFile> files = sampleFiles();
    const std::vector<uint8_t> lz4 = writtenContainer(files, kCompressionLz4, 0x10000);
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "on the caller");
        {
            // A plain copy whose file cannot be made names the path.
            engine::test::ReportCapture capture;
            listener.outputPath = "/nonexistent-folder-of-the-transcoder-test/copy.container";
            ContainerTranscoder transcoder(&listener, threaded);
            // The result is left unchecked, because with a worker the error may come after the
            // last piece was accepted.
            feed(transcoder, lz4, PieceTable::page);
            EXPECT_FALSE(transcoder.finish(nullptr));
            EXPECT_TRUE(capture.contains("/nonexistent-folder-of-the-transcoder-test/copy.container"));
            // Puts the usable path back for the cases below and for the second pass of the loop.
            listener.outputPath = memoryPath("out.container");
        }
        {
            // The download ends before the content does.
            ContainerTranscoder transcoder(&listener, threaded);
            // Each piece is accepted, as missing bytes cannot be told from late ones until
            // finish() declares the input over.
            ASSERT_EQ(feed(transcoder, lz4, PieceTable::page, lz4.size() - 100), 0);
            EXPECT_FALSE(transcoder.finish(nullptr));
        }
        // The first pass refuses in onHeaderReady(), before an output exists; the second refuses
        // in onDirectoryReady(), after it was opened.
        for (bool header : {true, false}) {
            listener.refuseHeader = header;
            listener.refuseDirectory = !header;
            ContainerTranscoder transcoder(&listener, threaded);
            const int result = feed(transcoder, lz4, PieceTable::page);
            // With a worker the refusal happens on another thread, and feed() may have handed over
            // its last piece by then, so either result is possible. On the caller's thread it must
            // show at once.
            if (!threaded) {
                EXPECT_EQ(result, -1);
            }
            EXPECT_FALSE(transcoder.finish(nullptr));
            listener.refuseHeader = listener.refuseDirectory = false;
        }
    }
}

TEST_F(ContainerTranscoderTest, APlainCopyIsRefusedWhenTheTotalSizeCutsOffTheMetadata) {
    // A header of total size 0 over uncompressed metadata without blocks.
    static const char kBytes[] = "\x42\x6c\x6f\x63\x6b\x43\x6f\x6e\x74\x61\x69\x6e\x65\x72\x00\x00\x00\x00\x06\x35\x2e\x78\x2e\x78\x00\x31\x2e\x30\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x74\xcc\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x97\xff\xff\x00\x3f\x69\x6e\x65\x72\x00\x00\x00\x00\x00";
    // Built from a pointer range because the data contains zero bytes, at which a C string would
    // end. The subtracted byte is the NUL that the compiler adds to the literal.
    const std::vector<uint8_t> bytes(kBytes, kBytes + sizeof(kBytes) - 1);
    engine::test::ReportCapture capture;
    // One capture spans both passes, so the message checked at the end may come from either; the
    // failure of finish() is checked in each.
    for (bool threaded : {false, true}) {
        listener.method = kCompressionLz4;
        ContainerTranscoder transcoder(&listener, threaded);
        feed(transcoder, bytes, PieceTable::page);
        EXPECT_FALSE(transcoder.finish(nullptr));
    }
    EXPECT_TRUE(capture.contains("it is not copied"));
}

TEST_F(ContainerTranscoderTest, APlainCopyThatDoesNotOpenAsAContainerIsNotFinished) {
    // A header that passes, over metadata the reader refuses: the copy is made
    // but must not count as a finished container.
    static const char kBytes[] = "\x42\x6c\x6f\x63\x6b\x43\x6f\x6e\x74\x61\x69\x6e\x65\x72\x00\x00\x00\x00\x06\x35\x2e\x78\x00\x00\x00\x00\x00\x00\x00\x00\x00\x3f\x00\x00\x00\x00\x00\x74\xcc\x00\x00\x00\x00\x00\x00\x00\x97\x00\x00\x00\xff\x72\x00\x00\x00\x00\x06\x35\x2e\xff\x00\x00\x00\x00\x00\x97\xff\xff\x00\x3f\x69\x6e\x65\x72\x00\x00\x00\x00\x00";
    // Takes the length from the array for the same reason as in the test before: zero bytes are
    // part of the data.
    const std::vector<uint8_t> bytes(kBytes, kBytes + sizeof(kBytes) - 1);
    engine::test::ReportCapture capture;
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        // No compression is asked for so that the source passes as a plain copy; the failure then
        // comes from opening the finished copy, not from re-encoding.
        listener.method = kCompressionNone;
        ContainerTranscoder transcoder(&listener, threaded);
        feed(transcoder, bytes, PieceTable::page);
        EXPECT_FALSE(transcoder.finish(nullptr));
    }
    EXPECT_TRUE(capture.contains("does not open as a container"));
}

// A worker that gives up must not leave the producer feeding a pipe nobody reads: onData() has to
// turn from 0 to -1 by itself, without finish() being called first.
TEST_F(ContainerTranscoderTest, AWorkerThatEndedOnItsOwnRefusesMoreData) {
    engine::test::ReportCapture capture;
    const std::vector<uint8_t> garbage(4096, 'x');
    ContainerTranscoder transcoder(&listener, true);
    int result = 0;
    // The worker ends once it has seen the bytes; until then pieces are taken.
    while (result == 0) {
        // How many pieces are accepted depends on when the worker gets to run, so the loop waits
        // for the refusal instead of expecting it at a fixed call.
        result = transcoder.onData(garbage.data(), garbage.size());
        std::this_thread::yield();
    }
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(transcoder.finish(nullptr));
}

// Stored blocks are wanted as LZ4, so the worker has to re-encode and can fall behind the input.
// The test holds the worker, lets a second thread push until the pipe is full, and then releases
// it and checks that nothing was lost.
TEST_F(ContainerTranscoderTest, ReencodingBoundsThePipeAndHoldsTheProducerBack) {
    std::vector<TestFile> files = {{"big", textLikeBytes(3u << 20, 9)}};
    const std::vector<uint8_t> source = writtenContainer(files, kCompressionNone, 0x10000);
    listener.method = kCompressionLz4;
    // Set before the transcoder exists, so the worker cannot slip through the callback unheld.
    listener.hold = true;
    ContainerTranscoder transcoder(&listener, true);
    // One pipe block lets the worker open the output; it is then held.
    ASSERT_EQ(transcoder.onData(source.data(), vfs::StreamPipe::kBlockSize), 0);
    // The worker is held in onDirectoryReady, after the output was opened: the
    // pipe is bounded from then on, so the producer starts only now (a busy
    // machine may otherwise let it push everything before the worker runs).
    while (listener.directoryCalls.load() == 0) std::this_thread::yield();
    // Bytes accepted so far, beginning with the block pushed above. It is advanced only after
    // onData() returns, so a producer stuck in a call does not count that piece.
    std::atomic<size_t> pushed{vfs::StreamPipe::kBlockSize};
    std::thread producer([&] {
        for (size_t at = vfs::StreamPipe::kBlockSize; at < source.size(); at += 4096) {
            const size_t piece = std::min<size_t>(4096, source.size() - at);
            // Leaving on a refusal keeps the thread joinable; pushed then stays short of the
            // source size and the check after the join reports it.
            if (transcoder.onData(source.data() + at, piece) != 0) return;
            pushed.store(at + piece, std::memory_order_release);
        }
    });
    // read-size hint of stored 64 KiB blocks is 64 KiB: (2 x max(3 x 64 KiB, 128 KiB)) / 32 KiB + 2.
    const uint32_t bound = 2 * 3 * 0x10000 / vfs::StreamPipe::kBlockSize + 2;
    while (transcoder.pipeBlockCount() < bound) std::this_thread::yield();
    // The bound works out to 2 x 196608 / 32768 + 2 = 14 blocks, or 448 KiB, while the source
    // holds 3 MiB of stored content. A full pipe therefore leaves most of the source still to be
    // pushed.
    EXPECT_LT(pushed.load(std::memory_order_acquire), source.size()) << "the producer waits for room";
    // The worker must be released before the join: the producer waits for room that only the
    // worker can make, and joining first would never return.
    listener.hold = false;
    producer.join();
    EXPECT_EQ(pushed.load(), source.size());
    EXPECT_TRUE(transcoder.finish(nullptr));
    // Checked again at the end, as the pipe must not have grown while the producer and the worker
    // ran side by side.
    EXPECT_LE(transcoder.pipeBlockCount(), bound);
    expectOutputHolds(files);
}

// The listener's default method is LZ4 and so is the source, which makes this a plain copy. With
// no worker, each call copies what it was given, so a source of many pipe blocks needs no more
// than two at a time.
TEST_F(ContainerTranscoderTest, APlainCopyKeepsThePipeUnboundedAndDropsWhatItPassed) {
    std::vector<TestFile> files = {{"big", textLikeBytes(1u << 20, 9)}};
    const std::vector<uint8_t> source = writtenContainer(files, kCompressionLz4, 0x10000);
    ContainerTranscoder transcoder(&listener, false);
    ASSERT_EQ(feed(transcoder, source, PieceTable::page), 0);
    EXPECT_LE(transcoder.pipeBlockCount(), 2u) << "blocks behind the copy are handed back and reused";
    EXPECT_TRUE(transcoder.finish(nullptr));
    EXPECT_EQ(fileBytes(listener.outputPath), source);
}

}  // namespace
}  // namespace engine::containers::test
