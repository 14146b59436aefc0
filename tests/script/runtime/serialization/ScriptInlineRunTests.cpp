// Back-to-back 4- and 8-byte fields are moved in one go by the streamed
// reads and the write. Against a reader of the same bytes that takes one
// value at a time: the same field values and the same stream position
// whatever the page size (runs crossing a page end), native and swapped, on
// whole and on short streams.

#include <gtest/gtest.h>

#include <algorithm>

#include "FieldTestSupport.h"
#include "objects/serialize/MemoryPageSource.h"

namespace engine::test {
namespace {

struct SixteenLayout {
    std::vector<int32_t> offsets;
    std::vector<int32_t> sizes;
};

SixteenLayout sixteenLayout() {
    SixteenLayout layout;
    ScriptFieldList fields;
    collectScriptFields(fieldFixture("Sixteen"), &fields);
    for (ScriptField* field : fields) {
        layout.offsets.push_back(int32_t(getScriptFieldOffset(field)));
        const int32_t code = getScriptTypeKind(getScriptFieldType(field));
        layout.sizes.push_back(code == kScriptTypeInt64 || code == kScriptTypeUInt64 || code == kScriptTypeDouble ? 8
                                                                                                                 : 4);
    }
    return layout;
}

// The stream cut into pages of `pageSize` bytes, each in memory of its own
// followed by bytes of no field, so a move past a page end reads wrong values.
struct PagedBytes {
    PagedBytes(const std::vector<uint8_t>& stored, uint32_t pageSize) {
        for (size_t at = 0; at < stored.size() || at == 0; at += pageSize) {
            std::vector<uint8_t> page(pageSize + 16, 0xCC);
            std::copy(stored.begin() + std::ptrdiff_t(at),
                      stored.begin() + std::ptrdiff_t(std::min(stored.size(), at + pageSize)), page.begin());
            chunks.push_back(std::move(page));
        }
        for (const std::vector<uint8_t>& chunk : chunks) pages.push_back(chunk.data());
        source = std::make_unique<MemoryPageSource>(pages.data(), uint32_t(stored.size()), pageSize);
    }
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<const uint8_t*> pages;
    std::unique_ptr<MemoryPageSource> source;
};

// The field memory of the object (header excluded) and the position reached.
struct ReadResult {
    std::vector<uint8_t> memory;
    uint32_t position = 0;
};

std::vector<uint8_t> fieldMemory(ScriptObject* object, const SixteenLayout& layout) {
    std::vector<uint8_t> memory;
    for (size_t i = 0; i < layout.offsets.size(); ++i) {
        const uint8_t* at = reinterpret_cast<uint8_t*>(object) + layout.offsets[i];
        memory.insert(memory.end(), at, at + layout.sizes[i]);
    }
    return memory;
}

ReadResult readThroughRunner(const std::vector<uint8_t>& stored, uint32_t streamSize, uint32_t pageSize, bool swapped,
                             ScriptClassBinding* binding, const SixteenLayout& layout) {
    PagedBytes paged(stored, pageSize);
    ScriptObject* object = newFixture("Sixteen");
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(paged.source.get(), 0, streamSize);
    if (swapped) {
        readScriptObjectFieldsSwapped(reader, object, fieldFixture("Sixteen"), binding);
    } else {
        readScriptObjectFields(reader, object, fieldFixture("Sixteen"), binding);
    }
    ReadResult result;
    result.position = reader.stream.detach();
    result.memory = fieldMemory(object, layout);
    return result;
}

// One value at a time through the archive's own reads.
ReadResult readOneByOne(const std::vector<uint8_t>& stored, uint32_t streamSize, uint32_t pageSize, bool swapped,
                        const SixteenLayout& layout) {
    PagedBytes paged(stored, pageSize);
    ScriptObject* object = newFixture("Sixteen");
    auto* base = reinterpret_cast<uint8_t*>(object);
    ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
    reader.stream.attach(paged.source.get(), 0, streamSize);
    for (size_t i = 0; i < layout.offsets.size(); ++i) {
        if (layout.sizes[i] == 8) {
            uint64_t value = 0;
            swapped ? reader.readValueSwapped(&value) : reader.readValue(&value);
            std::memcpy(base + layout.offsets[i], &value, 8);
        } else {
            uint32_t value = 0;
            swapped ? reader.readValueSwapped(&value) : reader.readValue(&value);
            std::memcpy(base + layout.offsets[i], &value, 4);
        }
    }
    ReadResult result;
    result.position = reader.stream.detach();
    result.memory = fieldMemory(object, layout);
    return result;
}

TEST_F(FieldTest, RunsOfPlainFieldsReadAsOneValueAtATimeAcrossPageEnds) {
    const SixteenLayout layout = sixteenLayout();
    ASSERT_EQ(layout.offsets.size(), 16u);
    ScriptObject* source = newFixture("Sixteen");
    for (size_t i = 0; i < layout.offsets.size(); ++i) {
        uint8_t* at = reinterpret_cast<uint8_t*>(source) + layout.offsets[i];
        for (int32_t b = 0; b < layout.sizes[i]; ++b) at[b] = uint8_t(0x10 * i + b + 1);
    }
    OwnedBinding owned("Sixteen");
    const std::vector<uint8_t> stored = writeObjectFields(source, &owned.binding);
    ASSERT_EQ(stored.size(), 12u * 4 + 4u * 8);
    // The write moves runs too: the bytes are every field's, in declaration order.
    EXPECT_EQ(stored, [&] {
        std::vector<uint8_t> expected;
        for (size_t i = 0; i < layout.offsets.size(); ++i) {
            const uint8_t* at = reinterpret_cast<uint8_t*>(source) + layout.offsets[i];
            expected.insert(expected.end(), at, at + layout.sizes[i]);
        }
        return expected;
    }());

    struct Row {
        const char* name;
        uint32_t pageSize;
        uint32_t streamSize;  // a short stream ends inside a run
    };
    const uint32_t whole = uint32_t(stored.size());
    const Row rows[] = {
        {"one page", 4096, whole},         {"page ends inside runs", 12, whole}, {"eight-byte pages", 8, whole},
        {"page of a run and a half", 20, whole}, {"short stream", 4096, 30},    {"short stream, small pages", 12, 30},
        {"short in the eight-byte run", 4096, 60},
    };
    for (const bool swapped : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (swapped ? ", swapped" : ", native"));
            for (ScriptClassBinding* binding : {static_cast<ScriptClassBinding*>(nullptr), &owned.binding}) {
                const ReadResult expected = readOneByOne(stored, row.streamSize, row.pageSize, swapped, layout);
                const ReadResult got =
                    readThroughRunner(stored, row.streamSize, row.pageSize, swapped, binding, layout);
                EXPECT_EQ(got.memory, expected.memory);
                EXPECT_EQ(got.position, expected.position);
            }
        }
    }
}

}  // namespace
}  // namespace engine::test
