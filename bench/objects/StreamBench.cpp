// The streamed reader and writer beside memcpy of the same bytes: 4-byte
// words, mixed records and bulk byte arrays, in a cache-sized buffer and in
// 64 MiB. Bytes/s is the figure to compare.
//
// The peers are memcpy loops the compiler is free to merge into vector copies
// (memcpyWords, memcpyWriteWords, memcpyMixedRecords, memcpyBulk). Beside them,
// for reference only, the Unmerged forms copy one value per call at a cursor
// the compiler cannot see through, as the stream's callers read and write:
// they show what the page check itself costs, and are not the peers. The
// PageChecked forms add that check, and the page steps, at the streams' page
// sizes.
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

// The Unmerged forms' cursor: the value is left as it is, but the compiler no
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

// The record as a hand-written reader of a flat buffer takes it: the same
// fields, the same padding, the string assigned from its stored length.
inline void loadFlat(const uint8_t*& at, MixedRecord& record) {
    loadFlat(at, record.count);
    loadFlat(at, record.weight);
    loadFlat(at, record.level);
    at += 3;
    uint32_t length;
    loadFlat(at, length);
    record.name.assign(reinterpret_cast<const char*>(at), length);
    at += (length + 3) & ~3u;
    for (float& v : record.values)
        loadFlat(at, v);
}

inline void storeFlat(uint8_t*& at, const MixedRecord& record) {
    storeFlat(at, record.count);
    storeFlat(at, record.weight);
    storeFlat(at, record.level);
    for (int i = 0; i < 3; ++i)
        storeFlat(at, uint8_t(0));
    const uint32_t length = static_cast<uint32_t>(record.name.size());
    storeFlat(at, length);
    std::memcpy(at, record.name.data(), length);
    at += length;
    for (uint32_t i = length; i % 4 != 0; ++i)
        storeFlat(at, uint8_t(0));
    for (const float& v : record.values)
        storeFlat(at, v);
}

// The Unmerged forms with the page check the streams make, at the page size
// the benchmarked stream has (the byte-array sink's 256 bytes for the writes,
// the memory source's pages for the reads): a value is copied in place, and
// one that reaches the page end (passes it, reading) first steps out of line
// to the next page, which is counted. The buffer is one block, so a value
// over a page end needs no split. These measure the per-value work the stream
// must do, without its records; they are references, not the peers.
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

template <typename T>
inline void loadChecked(const uint8_t*& at, const uint8_t*& end, CheckedPages& pages, T& value) {
    if (at + sizeof(T) > end) [[unlikely]]
        end = pages.mapNext();
    loadFlat(at, value);
}

template <typename T>
inline void storeChecked(uint8_t*& at, const uint8_t*& end, CheckedPages& pages, const T& value) {
    if (at + sizeof(T) >= end) [[unlikely]]
        end = pages.mapNext();
    storeFlat(at, value);
}

inline void loadChecked(const uint8_t*& at, const uint8_t*& end, CheckedPages& pages, MixedRecord& record) {
    loadChecked(at, end, pages, record.count);
    loadChecked(at, end, pages, record.weight);
    loadChecked(at, end, pages, record.level);
    at += 3;
    uint32_t length;
    loadChecked(at, end, pages, length);
    if (at + length > end) [[unlikely]]
        end = pages.mapNext();
    record.name.assign(reinterpret_cast<const char*>(at), length);
    at += (length + 3) & ~3u;
    for (float& v : record.values)
        loadChecked(at, end, pages, v);
}

inline void storeChecked(uint8_t*& at, const uint8_t*& end, CheckedPages& pages, const MixedRecord& record) {
    storeChecked(at, end, pages, record.count);
    storeChecked(at, end, pages, record.weight);
    storeChecked(at, end, pages, record.level);
    for (int i = 0; i < 3; ++i)
        storeChecked(at, end, pages, uint8_t(0));
    const uint32_t length = static_cast<uint32_t>(record.name.size());
    storeChecked(at, end, pages, length);
    if (at + length >= end) [[unlikely]]
        end = pages.mapNext();
    std::memcpy(at, record.name.data(), length);
    at += length;
    for (uint32_t i = length; i % 4 != 0; ++i)
        storeChecked(at, end, pages, uint8_t(0));
    for (const float& v : record.values)
        storeChecked(at, end, pages, v);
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

// One copy per word at the opaque cursor, with the page check at the source's pages.
void memcpyWordsPageChecked(benchmark::State& state) {
    PagedBuffer& data = buffer(state.range(0));
    const uint32_t count = static_cast<uint32_t>(data.bytes.size() / 4);
    for (auto _ : state) {
        CheckedPages pages{data.bytes.data(), data.bytes.size(), kPageSize};
        const uint8_t* at = data.bytes.data();
        const uint8_t* end = pages.firstEnd();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t word;
            loadChecked(at, end, pages, word);
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(pages.pagesMapped);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.bytes.size()));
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
            storeChecked(at, end, pages, i);
        benchmark::DoNotOptimize(pages.pagesMapped);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void readMixedRecords(benchmark::State& state) {
    const size_t records = size_t(state.range(0)) / kMixedRecordBytes;
    const DynamicArray<uint8_t> bytes = writtenRecords(records);
    std::vector<const uint8_t*> pages;
    for (int32_t at = 0; at < bytes.size(); at += kPageSize)
        pages.push_back(bytes.data() + at);
    MemoryPageSource source(pages.data(), static_cast<uint32_t>(bytes.size()), kPageSize);
    MixedRecord record;
    for (auto _ : state) {
        ArchiveReader reader;
        reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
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
        for (size_t i = 0; i < records; ++i)
            loadFlat(at, record);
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
        for (size_t i = 0; i < records; ++i)
            storeFlat(at, record);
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
            loadChecked(at, end, pages, record);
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
            storeChecked(at, end, pages, record);
        benchmark::DoNotOptimize(pages.pagesMapped);
        benchmark::ClobberMemory();
    }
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
ENGINE_STREAM_BENCH(writeWords);
ENGINE_STREAM_BENCH(memcpyWriteWords);
ENGINE_STREAM_BENCH(memcpyWriteWordsUnmerged);
ENGINE_STREAM_BENCH(memcpyWriteWordsPageChecked);
ENGINE_STREAM_BENCH(readMixedRecords);
ENGINE_STREAM_BENCH(writeMixedRecords);
ENGINE_STREAM_BENCH(memcpyMixedRecords);
ENGINE_STREAM_BENCH(memcpyReadMixedRecordsUnmerged);
ENGINE_STREAM_BENCH(memcpyWriteMixedRecordsUnmerged);
ENGINE_STREAM_BENCH(memcpyReadMixedRecordsPageChecked);
ENGINE_STREAM_BENCH(memcpyWriteMixedRecordsPageChecked);
ENGINE_STREAM_BENCH(readBulk);
ENGINE_STREAM_BENCH(writeBulk);
ENGINE_STREAM_BENCH(memcpyBulk);

}  // namespace
