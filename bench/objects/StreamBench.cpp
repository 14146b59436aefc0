// The streamed reader and writer beside memcpy of the same bytes: 4-byte
// words, mixed records and bulk byte arrays, in a cache-sized buffer and in
// 64 MiB. Bytes/s is the figure to compare.
//
// The peers are memcpy loops the compiler is free to merge into vector copies
// (memcpyWords, memcpyWriteWords, memcpyMixedRecords, memcpyBulk). Beside them
// stand three references, which are not peers:
// - Unmerged: one copy per value at a cursor the compiler cannot see through,
//   as the stream's callers read and write, and nothing else;
// - PageChecked: those copies with the per-value page check at the streams'
//   page sizes, whose step to the next page only moves a pointer: the cost
//   of the check alone;
// - PageStepsThroughSink / PageStepsThroughSource: those copies and checks
//   with every step a paged stream must take at a page end, through the page
//   provider's virtual calls into the byte-array sink and the memory source
//   the streams are benchmarked on (see SinkPages): the least a paged stream
//   can do per value.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/containers/EngineString.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/MemoryPageSource.h"

namespace {

using namespace engine;

constexpr uint32_t kPageSize = 64 * 1024;

// The bytes in one block, seen by a memory source as 64 KiB pages.
struct PagedBuffer {
    explicit PagedBuffer(size_t size) : bytes(size, 0x5a) {
        for (size_t at = 0; at < size; at += kPageSize)
            pages.push_back(bytes.data() + at);
        source = std::make_unique<MemoryPageSource>(pages.data(), static_cast<uint32_t>(size), kPageSize);
    }
    std::vector<uint8_t> bytes;
    std::vector<const uint8_t*> pages;
    std::unique_ptr<MemoryPageSource> source;
};

PagedBuffer& buffer(size_t size) {
    static PagedBuffer small(256 * 1024);
    static PagedBuffer large(64u << 20);
    return size == small.bytes.size() ? small : large;
}

// A record of the mixed shape: int, float, byte and align, a short string, 16 floats.
struct MixedRecord {
    int32_t count = 3;
    float weight = 0.5f;
    uint8_t level = 1;
    StdString name{"short"};
    float values[16] = {};

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("count", count);
        kind.field("weight", weight);
        kind.field("level", level);
        kind.align();
        kind.field("name", name);
        kind.align();
        for (float& v : values)
            kind.field("v", v);
    }
};
constexpr size_t kMixedRecordBytes = 4 + 4 + 4 + 4 + 8 + 64;

// The reference forms' cursor: the value is left as it is, but the compiler no
// longer knows it, so each copy at it stays a copy of its own.
template <typename T>
inline void opaque(T& value) {
    asm volatile("" : "+r"(value));
}

template <typename T>
inline void loadFlat(const uint8_t*& at, T& value) {
    std::memcpy(&value, at, sizeof(T));
    at += sizeof(T);
    opaque(at);
}

template <typename T>
inline void storeFlat(uint8_t*& at, const T& value) {
    std::memcpy(at, &value, sizeof(T));
    at += sizeof(T);
    opaque(at);
}

// Each reference form is a kind of page state; the copies below take the
// cursor and the page end as the caller's variables, so that both stay in
// registers.
//
// The Unmerged forms: one copy per value at the opaque cursor, nothing else.
// The buffer's start is the frame that alignment counts from.
struct NoPages {
    const uint8_t* base;
};

inline const uint8_t* alignmentFrame(const NoPages& pages) { return pages.base; }

template <typename T>
inline void loadValue(const uint8_t*& at, const uint8_t*&, NoPages&, T& value) {
    loadFlat(at, value);
}

inline void loadText(const uint8_t*& at, const uint8_t*&, NoPages&, StdString& name, uint32_t length) {
    name.assign(reinterpret_cast<const char*>(at), length);
    at += length;
}

template <typename T>
inline void storeValue(uint8_t*& at, const uint8_t*&, NoPages&, const T& value) {
    storeFlat(at, value);
}

inline void storeBytes(uint8_t*& at, const uint8_t*&, NoPages&, const char* from, uint32_t count) {
    std::memcpy(at, from, count);
    at += count;
}

// The PageChecked forms: the Unmerged forms with the page check the streams
// make, at the page size the benchmarked stream has (the byte-array sink's
// 256 bytes for the writes, the memory source's pages for the reads): a value
// is copied in place, and one that reaches the page end (passes it, reading)
// first steps out of line to the next page, which is counted. The buffer is
// one block, so a value over a page end needs no split, and the step asks no
// sink or source for anything: these measure the per-value check alone.
struct CheckedPages {
    const uint8_t* base;
    size_t size;
    uint32_t pageSize;
    uint32_t page = 0;
    uint32_t pagesMapped = 1;

    const uint8_t* firstEnd() const { return base + std::min<size_t>(pageSize, size); }
    [[gnu::noinline]] const uint8_t* mapNext() {
        ++page;
        ++pagesMapped;
        return base + std::min<size_t>(size_t(page + 1) * pageSize, size);
    }
};

inline const uint8_t* alignmentFrame(const CheckedPages& pages) { return pages.base; }

template <typename T>
inline void loadValue(const uint8_t*& at, const uint8_t*& end, CheckedPages& pages, T& value) {
    if (at + sizeof(T) > end) [[unlikely]]
        end = pages.mapNext();
    loadFlat(at, value);
}

inline void loadText(const uint8_t*& at, const uint8_t*& end, CheckedPages& pages, StdString& name,
                     uint32_t length) {
    if (at + length > end) [[unlikely]]
        end = pages.mapNext();
    name.assign(reinterpret_cast<const char*>(at), length);
    at += length;
}

template <typename T>
inline void storeValue(uint8_t*& at, const uint8_t*& end, CheckedPages& pages, const T& value) {
    if (at + sizeof(T) >= end) [[unlikely]]
        end = pages.mapNext();
    storeFlat(at, value);
}

inline void storeBytes(uint8_t*& at, const uint8_t*& end, CheckedPages& pages, const char* from, uint32_t count) {
    if (at + count >= end) [[unlikely]]
        end = pages.mapNext();
    std::memcpy(at, from, count);
    at += count;
}

// The PageSteps forms: the per-value check at the opaque cursor, and at a
// page end every step the streams must make, through the page provider's
// virtual calls on a base pointer the compiler cannot see through, into the
// real byte-array sink and memory source:
//
// writing, a value or span that does not end strictly before the page end
// asks the sink for its page size, takes its position from it (page size x
// page index + offset), copies the part in this page, has the sink release
// the page and map the next (the byte-array sink growing its array), and
// copies the rest there; a span asks the sink for its page size once more, for
// its chunks. Attaching maps page 0; finishing releases the last page and
// hands the sink the position, which trims the array.
//
// reading, a value or string that passes the page end takes its position,
// checks the range against the source's size and the window, seeks (the
// range checked again, the page released and the next mapped and cut to the
// window) and copies the parts of both pages. Attaching asks the source for
// its page size and maps the window's first page; detaching checks the
// position and releases the page.
//
// The steps take the page state that only they use. These measure the least
// a paged stream does per value; they are references, not the peers.
struct SinkPages {
    PageSink* sink;
    uint8_t* pageStart = nullptr;
    uint8_t* pageEnd = nullptr;
    uint32_t pageIndex = 0;

    uint8_t* attach() {
        sink->mapPage(0, &pageStart, &pageEnd);
        return pageStart;
    }
    bool finish(const uint8_t* at) {
        const uint32_t position = sink->pageSize() * pageIndex + static_cast<uint32_t>(at - pageStart);
        sink->releasePage(pageIndex);
        return sink->finish(position);
    }
};

// Page sizes are multiples of 4: aligning in the page aligns the position.
inline const uint8_t* alignmentFrame(const SinkPages& pages) { return pages.pageStart; }

uint8_t* writeSpanThroughSink(SinkPages& pages, uint8_t* at, const uint8_t* from, uint32_t count) {
    PageSink* sink = pages.sink;
    const uint32_t pageSize = sink->pageSize();
    const uint32_t position = pageSize * pages.pageIndex + static_cast<uint32_t>(at - pages.pageStart);
    const ptrdiff_t room = pages.pageEnd - at;
    const uint32_t first = room <= 0 ? 0 : std::min(static_cast<uint32_t>(room), count);
    std::memcpy(at, from, first);
    const uint32_t end = position + count;
    // A span touches at most two pages: its end lies in this one or the next.
    const uint32_t index = end - pages.pageIndex * pageSize >= pageSize ? pages.pageIndex + 1 : pages.pageIndex;
    if (index != pages.pageIndex) {
        sink->releasePage(pages.pageIndex);
        pages.pageIndex = index;
        sink->mapPage(index, &pages.pageStart, &pages.pageEnd);
    }
    const uint32_t pageBegin = index * pageSize;
    const uint32_t rest = std::max(position + first, pageBegin);
    if (end > rest) std::memcpy(pages.pageStart + (rest - pageBegin), from + (rest - position), end - rest);
    return pages.pageStart + (end - pageBegin);
}

[[gnu::noinline]] uint8_t* writeValueThroughSink(SinkPages& pages, uint8_t* at, uint64_t bits, uint32_t size) {
    uint8_t value[sizeof(bits)];
    std::memcpy(value, &bits, sizeof(bits));
    return writeSpanThroughSink(pages, at, value, size);
}

[[gnu::noinline]] uint8_t* writeChunkedThroughSink(SinkPages& pages, uint8_t* at, const uint8_t* from,
                                                   uint32_t count) {
    const uint32_t pageSize = pages.sink->pageSize();
    while (count > 0) {
        const uint32_t part = std::min(count, pageSize);
        at = writeSpanThroughSink(pages, at, from, part);
        from += part;
        count -= part;
    }
    return at;
}

template <typename T>
inline void storeValue(uint8_t*& at, const uint8_t*& end, SinkPages& pages, const T& value) {
    static_assert(sizeof(T) <= sizeof(uint64_t));
    if (at + sizeof(T) >= end) [[unlikely]] {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        at = writeValueThroughSink(pages, at, bits, sizeof(T));
        end = pages.pageEnd;
        opaque(at);
    } else {
        storeFlat(at, value);
    }
}

inline void storeBytes(uint8_t*& at, const uint8_t*& end, SinkPages& pages, const char* from, uint32_t count) {
    if (at + count >= end) [[unlikely]] {
        at = writeChunkedThroughSink(pages, at, reinterpret_cast<const uint8_t*>(from), count);
        end = pages.pageEnd;
    } else {
        std::memcpy(at, from, count);
        at += count;
    }
}

struct SourcePages {
    PageSource* source;
    const uint8_t* pageStart = nullptr;
    const uint8_t* pageEnd = nullptr;
    uint32_t pageIndex = 0;
    uint32_t pageSize = 0;
    uint32_t base = 0;
    uint32_t limit = 0;
    // Set by a failing range check (never here: the benchmarks read what is there).
    bool failed = false;

    const uint8_t* attach(uint32_t windowBase, uint32_t length) {
        pageSize = source->pageSize();
        base = windowBase;
        limit = windowBase + length;
        pageIndex = base / pageSize;
        mapCurrentPage();
        return seekPage(pageStart, base);
    }
    uint32_t detach(const uint8_t* at) {
        const uint32_t position = positionOf(at);
        checkRange(position, 0);
        source->releasePage(pageIndex);
        return position;
    }
    uint32_t positionOf(const uint8_t* at) const { return static_cast<uint32_t>(at - pageStart) + pageIndex * pageSize; }
    void checkRange(uint32_t position, uint32_t count) {
        if (failed) return;
        const uint64_t end = uint64_t(position) + count;
        if (end > source->totalSize()) failed = true;
        if (end > limit) failed = true;
        if (position < base) failed = true;
    }
    void mapCurrentPage() {
        source->mapPage(pageIndex, &pageStart, &pageEnd);
        const uint64_t pageBegin = uint64_t(pageIndex) * pageSize;
        if (pageBegin + static_cast<uint64_t>(pageEnd - pageStart) > limit)
            pageEnd = pageStart + (limit > pageBegin ? limit - pageBegin : 0);
    }
    // The cursor at `position`, its page mapped; `at` once the stream failed.
    const uint8_t* seekPage(const uint8_t* at, uint32_t position) {
        checkRange(position, 0);
        if (failed) return at;
        if (position / pageSize != pageIndex) {
            source->releasePage(pageIndex);
            pageIndex = position / pageSize;
            mapCurrentPage();
        }
        return pageStart + (position - pageIndex * pageSize);
    }
    void copyFromPage(uint8_t* to, uint32_t position, uint32_t count) const {
        const uint64_t pageBegin = uint64_t(pageIndex) * pageSize;
        const uint64_t pageLimit = pageBegin + static_cast<uint64_t>(pageEnd - pageStart);
        const uint64_t from = std::max<uint64_t>(position, pageBegin);
        const uint64_t until = std::min<uint64_t>(uint64_t(position) + count, pageLimit);
        if (from < until) std::memcpy(to + (from - position), pageStart + (from - pageBegin), until - from);
    }
};

inline const uint8_t* alignmentFrame(const SourcePages& pages) { return pages.pageStart; }

// At most two pages, as the stream's read takes them.
[[gnu::noinline]] const uint8_t* readThroughSource(SourcePages& pages, const uint8_t* at, uint8_t* to,
                                                   uint32_t count) {
    const uint32_t position = pages.positionOf(at);
    pages.checkRange(position, count);
    if (pages.failed) {
        std::memset(to, 0, count);
        return at;
    }
    at = pages.seekPage(at, position);
    pages.copyFromPage(to, position, count);
    if (pages.pageEnd - at >= static_cast<ptrdiff_t>(count)) return at + count;
    at = pages.seekPage(at, position + count);
    pages.copyFromPage(to, position, count);
    return at;
}

template <typename T>
inline void loadValue(const uint8_t*& at, const uint8_t*& end, SourcePages& pages, T& value) {
    if (at + sizeof(T) > end) [[unlikely]] {
        uint8_t bytes[sizeof(T)];
        at = readThroughSource(pages, at, bytes, sizeof(T));
        end = pages.pageEnd;
        opaque(at);
        std::memcpy(&value, bytes, sizeof(T));
    } else {
        loadFlat(at, value);
    }
}

inline void loadText(const uint8_t*& at, const uint8_t*& end, SourcePages& pages, StdString& name,
                     uint32_t length) {
    if (at + length > end) [[unlikely]] {
        name.resize(length);
        at = readThroughSource(pages, at, reinterpret_cast<uint8_t*>(name.data()), length);
        end = pages.pageEnd;
    } else {
        name.assign(reinterpret_cast<const char*>(at), length);
        at += length;
    }
}

// Alignment as the streams align: from the cursor's offset in its frame, which
// neither side knows in advance (the cursor is opaque).
template <typename Pages>
inline void alignCursor(const uint8_t*& at, const Pages& pages) {
    const uint8_t* frame = alignmentFrame(pages);
    at = frame + ((static_cast<size_t>(at - frame) + 3) & ~size_t(3));
}

// The padding one zero byte at a time.
template <typename Pages>
inline void padCursor(uint8_t*& at, const uint8_t*& end, Pages& pages) {
    for (size_t pad = (size_t(0) - static_cast<size_t>(at - alignmentFrame(pages))) & 3; pad > 0; --pad)
        storeValue(at, end, pages, uint8_t(0));
}

// The record as a hand-written reader of a flat buffer takes it: the same
// fields, aligned where the transfer aligns, the string assigned from its
// stored length.
template <typename Pages>
inline void loadRecord(const uint8_t*& at, const uint8_t*& end, Pages& pages, MixedRecord& record) {
    loadValue(at, end, pages, record.count);
    loadValue(at, end, pages, record.weight);
    loadValue(at, end, pages, record.level);
    alignCursor(at, pages);
    uint32_t length;
    loadValue(at, end, pages, length);
    loadText(at, end, pages, record.name, length);
    alignCursor(at, pages);
    for (float& v : record.values)
        loadValue(at, end, pages, v);
}

// And as a writer stores it.
template <typename Pages>
inline void storeRecord(uint8_t*& at, const uint8_t*& end, Pages& pages, const MixedRecord& record) {
    storeValue(at, end, pages, record.count);
    storeValue(at, end, pages, record.weight);
    storeValue(at, end, pages, record.level);
    padCursor(at, end, pages);
    const uint32_t length = static_cast<uint32_t>(record.name.size());
    storeValue(at, end, pages, length);
    storeBytes(at, end, pages, record.name.data(), length);
    padCursor(at, end, pages);
    for (const float& v : record.values)
        storeValue(at, end, pages, v);
}

// The bytes our writer gives for `records` records.
DynamicArray<uint8_t> writtenRecords(size_t records) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    MixedRecord record;
    for (size_t i = 0; i < records; ++i)
        writeField(writer, record);
    writer.stream.finish();
    return bytes;
}

void readWords(benchmark::State& state) {
    PagedBuffer& data = buffer(state.range(0));
    const uint32_t count = static_cast<uint32_t>(data.bytes.size() / 4);
    for (auto _ : state) {
        ArchiveReader reader;
        reader.stream.attach(data.source.get(), 0, static_cast<uint32_t>(data.bytes.size()));
        uint32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t word;
            reader.readWord(&word);
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
        reader.stream.detach();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}

// The plain loop the compiler turns into vector loads and adds, or (unmerged)
// one copy per word at the opaque cursor.
template <bool kMerged>
void sumWordsByMemcpy(benchmark::State& state) {
    PagedBuffer& data = buffer(state.range(0));
    const uint32_t count = static_cast<uint32_t>(data.bytes.size() / 4);
    for (auto _ : state) {
        const uint8_t* at = data.bytes.data();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t word;
            if constexpr (kMerged) {
                std::memcpy(&word, at + 4 * size_t(i), 4);
            } else {
                loadFlat(at, word);
            }
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}
void memcpyWords(benchmark::State& state) { sumWordsByMemcpy<true>(state); }
void memcpyWordsUnmerged(benchmark::State& state) { sumWordsByMemcpy<false>(state); }

// The sum of `count` words, one copy per word at the opaque cursor.
template <typename Pages>
inline uint32_t sumWordsAt(const uint8_t*& at, const uint8_t*& end, Pages& pages, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word;
        loadValue(at, end, pages, word);
        sum += word;
    }
    return sum;
}

// One copy per word at the opaque cursor, with the page check at the source's pages.
void memcpyWordsPageChecked(benchmark::State& state) {
    PagedBuffer& data = buffer(state.range(0));
    const uint32_t count = static_cast<uint32_t>(data.bytes.size() / 4);
    for (auto _ : state) {
        CheckedPages pages{data.bytes.data(), data.bytes.size(), kPageSize};
        const uint8_t* at = data.bytes.data();
        const uint8_t* end = pages.firstEnd();
        benchmark::DoNotOptimize(sumWordsAt(at, end, pages, count));
        benchmark::DoNotOptimize(pages.pagesMapped);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}

// One copy per word at the opaque cursor, each page end stepped through the memory source.
void memcpyWordsPageStepsThroughSource(benchmark::State& state) {
    PagedBuffer& data = buffer(state.range(0));
    const uint32_t count = static_cast<uint32_t>(data.bytes.size() / 4);
    PageSource* source = data.source.get();
    opaque(source);
    for (auto _ : state) {
        SourcePages pages{source};
        const uint8_t* at = pages.attach(0, static_cast<uint32_t>(data.bytes.size()));
        const uint8_t* end = pages.pageEnd;
        benchmark::DoNotOptimize(sumWordsAt(at, end, pages, count));
        benchmark::DoNotOptimize(pages.detach(at));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}

// Into the byte-array sink as our writer's rows write, each page end stepped through it.
template <typename Store>
void writeThroughSink(benchmark::State& state, Store store) {
    DynamicArray<uint8_t> out(kMemDefault);
    for (auto _ : state) {
        out.resizeZeroed(0, kMemDefault);
        ByteArrayPageSink byteArraySink(&out);
        SinkPages pages{&byteArraySink};
        opaque(pages.sink);
        uint8_t* at = pages.attach();
        const uint8_t* end = pages.pageEnd;
        store(at, end, pages);
        benchmark::DoNotOptimize(pages.finish(at));
        benchmark::DoNotOptimize(out.data());
    }
}

void writeWords(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const uint32_t count = static_cast<uint32_t>(size / 4);
    DynamicArray<uint8_t> out(kMemDefault);
    for (auto _ : state) {
        out.resizeZeroed(0, kMemDefault);
        ByteArrayPageSink sink(&out);
        ArchiveWriter writer(0);
        writer.stream.attach(&sink);
        for (uint32_t i = 0; i < count; ++i)
            writer.writeWord(&i);
        writer.stream.finish();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The plain loop the compiler turns into vector stores, or (unmerged) one copy
// per word at the opaque cursor.
template <bool kMerged>
void storeWordsByMemcpy(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const uint32_t count = static_cast<uint32_t>(size / 4);
    std::vector<uint8_t> out(size);
    for (auto _ : state) {
        uint8_t* at = out.data();
        for (uint32_t i = 0; i < count; ++i) {
            if constexpr (kMerged) {
                std::memcpy(at + 4 * size_t(i), &i, 4);
            } else {
                storeFlat(at, i);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
void memcpyWriteWords(benchmark::State& state) { storeWordsByMemcpy<true>(state); }
void memcpyWriteWordsUnmerged(benchmark::State& state) { storeWordsByMemcpy<false>(state); }

// One copy per word at the opaque cursor, with the page check at the byte-array sink's pages.
void memcpyWriteWordsPageChecked(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const uint32_t count = static_cast<uint32_t>(size / 4);
    std::vector<uint8_t> out(size + ByteArrayPageSink::kPageSize);
    for (auto _ : state) {
        CheckedPages pages{out.data(), out.size(), ByteArrayPageSink::kPageSize};
        uint8_t* at = out.data();
        const uint8_t* end = pages.firstEnd();
        for (uint32_t i = 0; i < count; ++i)
            storeValue(at, end, pages, i);
        benchmark::DoNotOptimize(pages.pagesMapped);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// One copy per word at the opaque cursor, each page end stepped through the byte-array sink.
void memcpyWriteWordsPageStepsThroughSink(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const uint32_t count = static_cast<uint32_t>(size / 4);
    writeThroughSink(state, [count](uint8_t*& at, const uint8_t*& end, SinkPages& pages) {
        for (uint32_t i = 0; i < count; ++i)
            storeValue(at, end, pages, i);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Our writer's records, seen by a memory source as 64 KiB pages.
struct RecordPages {
    explicit RecordPages(size_t records) : bytes(writtenRecords(records)) {
        for (int32_t at = 0; at < bytes.size(); at += kPageSize)
            pages.push_back(bytes.data() + at);
        source = std::make_unique<MemoryPageSource>(pages.data(), static_cast<uint32_t>(bytes.size()), kPageSize);
    }
    DynamicArray<uint8_t> bytes;
    std::vector<const uint8_t*> pages;
    std::unique_ptr<MemoryPageSource> source;
};

void readMixedRecords(benchmark::State& state) {
    const size_t records = size_t(state.range(0)) / kMixedRecordBytes;
    const RecordPages data(records);
    const DynamicArray<uint8_t>& bytes = data.bytes;
    MixedRecord record;
    for (auto _ : state) {
        ArchiveReader reader;
        reader.stream.attach(data.source.get(), 0, static_cast<uint32_t>(bytes.size()));
        for (size_t i = 0; i < records; ++i)
            readField<false>(reader, record);
        benchmark::DoNotOptimize(record.values[15]);
        reader.stream.detach();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void writeMixedRecords(benchmark::State& state) {
    const size_t records = size_t(state.range(0)) / kMixedRecordBytes;
    DynamicArray<uint8_t> out(kMemDefault);
    MixedRecord record;
    for (auto _ : state) {
        out.resizeZeroed(0, kMemDefault);
        ByteArrayPageSink sink(&out);
        ArchiveWriter writer(0);
        writer.stream.attach(&sink);
        for (size_t i = 0; i < records; ++i)
            writeField(writer, record);
        writer.stream.finish();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(records * kMixedRecordBytes));
}

// Field by field at the opaque cursor, the string built as the reader builds it.
void memcpyReadMixedRecordsUnmerged(benchmark::State& state) {
    const size_t records = size_t(state.range(0)) / kMixedRecordBytes;
    const DynamicArray<uint8_t> bytes = writtenRecords(records);
    MixedRecord record;
    for (auto _ : state) {
        const uint8_t* at = bytes.data();
        const uint8_t* end = nullptr;
        NoPages pages{bytes.data()};
        for (size_t i = 0; i < records; ++i)
            loadRecord(at, end, pages, record);
        benchmark::DoNotOptimize(record.values[15]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void memcpyWriteMixedRecordsUnmerged(benchmark::State& state) {
    const size_t records = size_t(state.range(0)) / kMixedRecordBytes;
    std::vector<uint8_t> out(records * kMixedRecordBytes);
    MixedRecord record;
    for (auto _ : state) {
        uint8_t* at = out.data();
        const uint8_t* end = nullptr;
        NoPages pages{out.data()};
        for (size_t i = 0; i < records; ++i)
            storeRecord(at, end, pages, record);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void memcpyReadMixedRecordsPageChecked(benchmark::State& state) {
    const size_t records = size_t(state.range(0)) / kMixedRecordBytes;
    const DynamicArray<uint8_t> bytes = writtenRecords(records);
    MixedRecord record;
    for (auto _ : state) {
        CheckedPages pages{bytes.data(), size_t(bytes.size()), kPageSize};
        const uint8_t* at = bytes.data();
        const uint8_t* end = pages.firstEnd();
        for (size_t i = 0; i < records; ++i)
            loadRecord(at, end, pages, record);
        benchmark::DoNotOptimize(record.values[15]);
        benchmark::DoNotOptimize(pages.pagesMapped);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void memcpyWriteMixedRecordsPageChecked(benchmark::State& state) {
    const size_t records = size_t(state.range(0)) / kMixedRecordBytes;
    std::vector<uint8_t> out(records * kMixedRecordBytes + ByteArrayPageSink::kPageSize);
    MixedRecord record;
    for (auto _ : state) {
        CheckedPages pages{out.data(), out.size(), ByteArrayPageSink::kPageSize};
        uint8_t* at = out.data();
        const uint8_t* end = pages.firstEnd();
        for (size_t i = 0; i < records; ++i)
            storeRecord(at, end, pages, record);
        benchmark::DoNotOptimize(pages.pagesMapped);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(records * kMixedRecordBytes));
}

// Field by field at the opaque cursor, each page end stepped through the memory source.
void memcpyReadMixedRecordsPageStepsThroughSource(benchmark::State& state) {
    const size_t records = size_t(state.range(0)) / kMixedRecordBytes;
    const RecordPages data(records);
    PageSource* source = data.source.get();
    opaque(source);
    MixedRecord record;
    for (auto _ : state) {
        SourcePages pages{source};
        const uint8_t* at = pages.attach(0, static_cast<uint32_t>(data.bytes.size()));
        const uint8_t* end = pages.pageEnd;
        for (size_t i = 0; i < records; ++i)
            loadRecord(at, end, pages, record);
        benchmark::DoNotOptimize(record.values[15]);
        benchmark::DoNotOptimize(pages.detach(at));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.bytes.size());
}

void memcpyWriteMixedRecordsPageStepsThroughSink(benchmark::State& state) {
    const size_t records = size_t(state.range(0)) / kMixedRecordBytes;
    const MixedRecord record;
    writeThroughSink(state, [&](uint8_t*& at, const uint8_t*& end, SinkPages& pages) {
        for (size_t i = 0; i < records; ++i)
            storeRecord(at, end, pages, record);
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(records * kMixedRecordBytes));
}

// Whole records in one copy each: no field is read, so no string is built.
void memcpyMixedRecords(benchmark::State& state) {
    const size_t records = size_t(state.range(0)) / kMixedRecordBytes;
    std::vector<uint8_t> from(records * kMixedRecordBytes, 1);
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        for (size_t i = 0; i < records; ++i) {
            std::memcpy(to.data() + i * kMixedRecordBytes, from.data() + i * kMixedRecordBytes, kMixedRecordBytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

void readBulk(benchmark::State& state) {
    PagedBuffer& data = buffer(state.range(0));
    std::vector<uint8_t> out(data.bytes.size());
    constexpr uint32_t kChunk = 100000;  // byte arrays not on page boundaries
    for (auto _ : state) {
        ArchiveReader reader;
        const uint32_t size = static_cast<uint32_t>(data.bytes.size());
        reader.stream.attach(data.source.get(), 0, size);
        for (uint32_t at = 0; at < size; at += kChunk)
            reader.readRaw(out.data() + at, std::min(kChunk, size - at));
        benchmark::ClobberMemory();
        reader.stream.detach();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}

void writeBulk(benchmark::State& state) {
    PagedBuffer& data = buffer(state.range(0));
    DynamicArray<uint8_t> out(kMemDefault);
    // The storage allocated and touched before timing, as memcpyBulk's
    // destination is; each pass then writes into the capacity the last one left.
    out.resizeZeroed(static_cast<int32_t>(data.bytes.size()), kMemDefault);
    constexpr uint32_t kChunk = 100000;
    for (auto _ : state) {
        out.resizeZeroed(0, kMemDefault);
        ByteArrayPageSink sink(&out);
        ArchiveWriter writer(0);
        writer.stream.attach(&sink);
        const uint32_t size = static_cast<uint32_t>(data.bytes.size());
        for (uint32_t at = 0; at < size; at += kChunk) {
            writer.writeBytesAligned(std::min(kChunk, size - at), data.bytes.data() + at);
        }
        writer.stream.finish();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}

void memcpyBulk(benchmark::State& state) {
    PagedBuffer& data = buffer(state.range(0));
    std::vector<uint8_t> out(data.bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), data.bytes.data(), data.bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
}

#define ENGINE_STREAM_BENCH(function) BENCHMARK(function)->Arg(256 * 1024)->Arg(64 << 20)->Unit(benchmark::kMicrosecond)
ENGINE_STREAM_BENCH(readWords);
ENGINE_STREAM_BENCH(memcpyWords);
ENGINE_STREAM_BENCH(memcpyWordsUnmerged);
ENGINE_STREAM_BENCH(memcpyWordsPageChecked);
ENGINE_STREAM_BENCH(memcpyWordsPageStepsThroughSource);
ENGINE_STREAM_BENCH(writeWords);
ENGINE_STREAM_BENCH(memcpyWriteWords);
ENGINE_STREAM_BENCH(memcpyWriteWordsUnmerged);
ENGINE_STREAM_BENCH(memcpyWriteWordsPageChecked);
ENGINE_STREAM_BENCH(memcpyWriteWordsPageStepsThroughSink);
ENGINE_STREAM_BENCH(readMixedRecords);
ENGINE_STREAM_BENCH(writeMixedRecords);
ENGINE_STREAM_BENCH(memcpyMixedRecords);
ENGINE_STREAM_BENCH(memcpyReadMixedRecordsUnmerged);
ENGINE_STREAM_BENCH(memcpyWriteMixedRecordsUnmerged);
ENGINE_STREAM_BENCH(memcpyReadMixedRecordsPageChecked);
ENGINE_STREAM_BENCH(memcpyWriteMixedRecordsPageChecked);
ENGINE_STREAM_BENCH(memcpyReadMixedRecordsPageStepsThroughSource);
ENGINE_STREAM_BENCH(memcpyWriteMixedRecordsPageStepsThroughSink);
ENGINE_STREAM_BENCH(readBulk);
ENGINE_STREAM_BENCH(writeBulk);
ENGINE_STREAM_BENCH(memcpyBulk);

}  // namespace
