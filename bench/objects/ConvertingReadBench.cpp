// The converting reader beside the streamed read of the same object and a
// hand-written reader that finds each field's offset through a
// std::unordered_map<std::string_view, uint32_t>: a 32-field record (15 ints,
// 15 floats, a string, a float array) stored in order, reversed, shuffled and
// with every field renamed. Then arrays of 10^2 to 10^4 strings read in order
// (time per element), flat schema blobs read beside memcpy of their bytes, and
// schema generation (time per node).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "objects/serialize/MemoryPageSource.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "schema/SchemaBlobWriter.h"

namespace {

using namespace engine;

// Field indices run 0 to 14 for the ints, 15 to 29 for the floats, then 30 for the label and 31
// for the array. The counts and the two indices must keep adding up to 32, because names, orders
// and visit() all use this numbering.
constexpr int kFieldCount = 32;
constexpr int kIntCount = 15;
constexpr int kFloatCount = 15;
constexpr int kLabelField = 30;
constexpr int kValuesField = 31;

// Owns the name strings and a parallel array of C pointers into them. The object must stay in
// place while the pointers are used, since a copy's pointers would still lead into the source's
// strings; it is handed out by reference only.
struct FieldNames {
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    explicit FieldNames(const char* prefix) {
        for (int f = 0; f < kFieldCount; ++f) {
            // With the prefix "old_", index 3 becomes "old_count3", index 20 "old_weight20" and
            // index 30 "old_label". The number in a name is the field index, so the floats start
            // at weight15.
            std::string name = f < kIntCount ? "count" : f < kIntCount + kFloatCount ? "weight" : "";
            if (f < kIntCount + kFloatCount) name += std::to_string(f);
            if (f == kLabelField) name = "label";
            if (f == kValuesField) name = "values";
            texts.push_back(prefix + name);
        }
        // Needs its own loop after the texts are complete: a push_back that reallocates moves the
        // strings, and short ones keep their characters inside the string object, so earlier
        // pointers would dangle.
        for (const std::string& text : texts) pointers.push_back(text.c_str());
    }
};

// Built on the first call and kept until the program ends, so records can hold the pointer array
// without owning it.
const FieldNames& currentNames() {
    static const FieldNames names("");
    return names;
}
const FieldNames& formerNames() {
    static const FieldNames names("old_");
    return names;
}

// The record, visiting its fields in `order` under `names`.
struct Record32 {
    int32_t ints[kIntCount] = {};
    float floats[kFloatCount] = {};
    StdString label;
    DynamicArray<float> values = DynamicArray<float>(kMemDefault);
    // Null means index order. The orders are set just for writing; the records that are read into
    // leave this null, so they ask for fields 0 to 31 whatever the stored order is.
    const int* order = nullptr;
    // Has to be set before transferFields, because visit() indexes it without a test.
    const char* const* names = nullptr;

    // One routine serves schema building, writing and reading; the Kind argument decides what
    // field() does. Index f picks the member and the name together, so a changed order moves both.
    template <typename Kind>
    void visit(Kind& kind, int f) {
        if (f < kIntCount) {
            kind.field(names[f], ints[f]);
        } else if (f < kIntCount + kFloatCount) {
            kind.field(names[f], floats[f - kIntCount]);
        } else if (f == kLabelField) {
            kind.field(names[f], label);
            // Text of odd length would leave the next field off a 4-byte boundary. The
            // 22-character label takes 4 + 22 = 26 bytes, and the padding brings that to 28.
            kind.align();
        } else {
            kind.field(names[f], values);
        }
    }
    template <typename Kind>
    void transferFields(Kind& kind) {
        for (int i = 0; i < kFieldCount; ++i) visit(kind, order ? order[i] : i);
    }
};

// The checks after the read loops depend on these values: ints[14] is 98 and the array has 16
// elements. The array is appended to, so a second fill of the same record would give 32.
void fill(Record32& record) {
    for (int i = 0; i < kIntCount; ++i) record.ints[i] = i * 7;
    for (int i = 0; i < kFloatCount; ++i) record.floats[i] = float(i) * 0.5f;
    record.label = "a label of some length";
    for (int i = 0; i < 16; ++i) record.values.push_back(float(i));
}

// One buffer seen by a memory source as one page.
struct Stored {
    SchemaTree tree{kMemSchema};
    std::vector<uint8_t> bytes;
    const uint8_t* page = nullptr;
    std::unique_ptr<MemoryPageSource> source;

    void publish(const DynamicArray<uint8_t>& written) {
        // Copies the bytes first, because assign may reallocate; the page pointer and the source
        // are then made from the final buffer.
        bytes.assign(written.begin(), written.end());
        page = bytes.data();
        source = std::make_unique<MemoryPageSource>(&page, static_cast<uint32_t>(bytes.size()), 1u << 20);
    }
};

// Visits the record twice, once for the schema and once for the bytes. Both passes use the
// record's same order and names, so the tree describes exactly the sequence of bytes written.
template <typename R>
void store(R& record, Stored* stored) {
    SchemaTreeBuilder builder(0, &stored->tree, &record, sizeof(R));
    // The root's type name is "Record32" whatever R is. The converting benchmarks open the root
    // under that name, and the rename table is keyed by it, so the three must agree.
    builder.beginNode(kSchemaRootName, "Record32", &record, 0);
    SchemaKind schema{builder};
    record.transferFields(schema);
    builder.endNode();
    DynamicArray<uint8_t> written(kMemDefault);
    ByteArrayPageSink sink(&written);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    StreamWriteKind kind{writer};
    record.transferFields(kind);
    // Finishing comes before publish(), which copies what has reached `written` at that moment.
    writer.stream.finish();
    stored->publish(written);
}

// The values double as benchmark arguments and as indices into Layouts::stored and the orders
// array, so the sequence here must match both.
enum Layout { kInOrder, kReversed, kShuffled, kRenamed };

struct Layouts {
    int reversed[kFieldCount];
    int shuffled[kFieldCount];
    Stored stored[4];
    FieldRenameRegistry renames{false};
    Layouts() {
        std::iota(reversed, reversed + kFieldCount, 0);
        std::reverse(reversed, reversed + kFieldCount);
        std::iota(shuffled, shuffled + kFieldCount, 0);
        // The fixed seed gives the same shuffled order on each run with a given standard library.
        std::shuffle(shuffled, shuffled + kFieldCount, std::mt19937(7));
        // The renamed layout keeps index order, so it differs from the in-order one in its names
        // alone.
        const int* orders[4] = {nullptr, reversed, shuffled, nullptr};
        for (int layout = 0; layout < 4; ++layout) {
            Record32 record;
            fill(record);
            record.order = orders[layout];
            record.names = (layout == kRenamed ? formerNames() : currentNames()).pointers.data();
            store(record, &stored[layout]);
        }
        for (int f = 0; f < kFieldCount; ++f) {
            // Maps all 32 former names to the current ones under the record's type name, which
            // lets a reader asking for "label" be matched with a stored "old_label".
            renames.add("Record32", formerNames().pointers[f], currentNames().pointers[f]);
        }
    }
};

// Benchmarks call this before their timed loops, so writing the four layouts is not measured.
Layouts& layouts() {
    static Layouts made;
    return made;
}

void convertingRead(benchmark::State& state) {
    Layouts& all = layouts();
    Stored& stored = all.stored[state.range(0)];
    const uint32_t size = static_cast<uint32_t>(stored.bytes.size());
    Record32 record;
    record.names = currentNames().pointers.data();
    // The reader is made and prepared anew per iteration, so that set-up is part of the time. The
    // record stays outside the loop and is overwritten by each pass.
    for (auto _ : state) {
        ConvertingReader reader;
        // The other layouts are stored under current names and need no table.
        reader.renames = state.range(0) == kRenamed ? &all.renames : nullptr;
        reader.prepare(stored.tree.root(), 0, size, 0, kMemDefault).attach(stored.source.get(), 0, size);
        // The root must be opened before its fields are asked for and closed after them; the
        // stream is detached last.
        reader.beginField(kSchemaRootName, "Record32", nullptr, true);
        ConvertingReadKind kind{reader};
        record.transferFields(kind);
        reader.endField();
        reader.stream.detach();
        benchmark::DoNotOptimize(record.ints[3]);
    }
    // Reads the last int and the array length as a sample: both start at zero in a new record, so
    // a read that found nothing would be reported.
    if (record.ints[14] != 14 * 7 || record.values.size() != 16) state.SkipWithError("the record did not read back");
}
BENCHMARK(convertingRead)->Arg(kInOrder)->Arg(kReversed)->Arg(kShuffled)->Arg(kRenamed)->ArgName("layout");

// This reader is given no schema, so the bytes must lie in the order the record visits them. That
// is why it runs on the in-order layout alone.
void streamedRead(benchmark::State& state) {
    Stored& stored = layouts().stored[kInOrder];
    const uint32_t size = static_cast<uint32_t>(stored.bytes.size());
    Record32 record;
    record.names = currentNames().pointers.data();
    for (auto _ : state) {
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(stored.source.get(), 0, size);
        StreamReadKind<false> kind{reader};
        record.transferFields(kind);
        reader.stream.detach();
        benchmark::DoNotOptimize(record.ints[3]);
    }
}
BENCHMARK(streamedRead);

// The peer: per object, the offset of every stored top-level field into a
// hash map, then each wanted field looked up by name and read there.
void hashMapRead(benchmark::State& state) {
    Stored& stored = layouts().stored[state.range(0)];
    const uint8_t* bytes = stored.bytes.data();
    SchemaTreeIterator root = stored.tree.root();
    const std::vector<const char*>& names = currentNames().pointers;
    Record32 record;
    // Goes through memcpy because a byte position carries no promise of alignment for a direct
    // 32-bit read.
    auto word = [&](uint32_t at) {
        uint32_t value;
        std::memcpy(&value, bytes + at, 4);
        return value;
    };
    for (auto _ : state) {
        // Built again per iteration, so the cost of filling the map counts as part of reading one
        // object. The keys are views of the names, so the stored tree must outlive the map.
        std::unordered_map<std::string_view, uint32_t> offsets;
        offsets.reserve(kFieldCount);
        uint32_t at = 0;
        for (SchemaTreeIterator child = root.firstChild(); child; child = child.nextSibling()) {
            offsets.emplace(child.fieldName(), at);
            const SchemaNode& node = child.node();
            // A negative byteSize marks a field whose length is in the data: a count word, then
            // one byte per character or four per float. In order, 30 numbers put the label at 120;
            // 4 + 22 ends it at 146, alignment gives 148 for the array, and 4 + 4 * 16 ends the
            // record at 216. The two branches cover just the variable-length types this record
            // has.
            if (node.byteSize >= 0) {
                at += uint32_t(node.byteSize);
            } else if (std::strcmp(child.typeName(), "string") == 0) {
                at += 4 + word(at);
            } else {
                at += 4 + 4 * word(at);
            }
            // Rounds up to a multiple of 4, as in (146 + 3) & ~3 = 148, and leaves an aligned
            // offset alone. Without it, the offsets of the fields after the label would be wrong.
            if (node.metaFlags & kMetaAlignAfter) at = (at + 3) & ~3u;
        }
        for (int f = 0; f < kFieldCount; ++f) {
            const auto found = offsets.find(names[f]);
            // An absent field keeps the value the record already had.
            if (found == offsets.end()) continue;
            const uint32_t position = found->second;
            if (f < kIntCount) {
                std::memcpy(&record.ints[f], bytes + position, 4);
            } else if (f < kIntCount + kFloatCount) {
                std::memcpy(&record.floats[f - kIntCount], bytes + position, 4);
            } else if (f == kLabelField) {
                record.label.assign(reinterpret_cast<const char*>(bytes + position + 4), word(position));
            } else {
                const uint32_t count = word(position);
                // The array is sized before the copy, so that data() points at room for `count`
                // floats.
                record.values.resizeZeroed(static_cast<int32_t>(count), kMemDefault);
                std::memcpy(record.values.data(), bytes + position + 4, 4 * size_t(count));
            }
        }
        benchmark::DoNotOptimize(record.ints[3]);
    }
    if (record.ints[14] != 14 * 7 || record.values.size() != 16) state.SkipWithError("the record did not read back");
}
// The renamed layout is left out: this reader has no rename table, so no lookup would match and
// the check above would fail.
BENCHMARK(hashMapRead)->Arg(kInOrder)->Arg(kReversed)->Arg(kShuffled)->ArgName("layout");

struct StringList {
    InternedStringVector strings;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("strings", strings);
    }
};

void stringsInOrder(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    StringList list;
    list.strings.resize(count);
    for (int32_t i = 0; i < count; ++i) list.strings[i].assignText(("text " + std::to_string(i)).c_str(), kMemString);
    Stored stored;
    // Stores the list under the root type name "Record32", the same one beginField is given below.
    store(list, &stored);
    const uint32_t size = static_cast<uint32_t>(stored.bytes.size());
    StringList read;
    for (auto _ : state) {
        ConvertingReader reader;
        reader.prepare(stored.tree.root(), 0, size, 0, kMemDefault).attach(stored.source.get(), 0, size);
        reader.beginField(kSchemaRootName, "Record32", nullptr, true);
        ConvertingReadKind kind{reader};
        read.transferFields(kind);
        reader.endField();
        reader.stream.detach();
        benchmark::DoNotOptimize(read.strings.data());
    }
    // Counts strings, so the reported rate is per element and can be compared across the three
    // sizes.
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(stringsInOrder)->Arg(100)->Arg(1000)->Arg(10000);

// A larger tree for the blob benchmarks: a root with 32 "copy" nodes, each holding the record's 32
// fields. It is built once, and both benchmarks serialise this same tree.
SchemaTree& benchTree() {
    static SchemaTree tree = [] {
        SchemaTree made(kMemSchema);
        Record32 record;
        record.names = currentNames().pointers.data();
        SchemaTreeBuilder builder(0, &made, &record, sizeof(record));
        builder.beginNode(kSchemaRootName, "Record32", &record, 0);
        for (int copy = 0; copy < 32; ++copy) {
            builder.beginNode("copy", "Record32", nullptr, 0);
            SchemaKind kind{builder};
            record.transferFields(kind);
            builder.endNode();
        }
        builder.endNode();
        return made;
    }();
    return tree;
}

void flatBlobRead(benchmark::State& state) {
    DynamicArray<uint8_t> blob(kMemDefault);
    // The 12 and the false must be the same here and in readSchemaBlob, so that the blob is read
    // in the form it was written.
    writeSchemaBlob(benchTree(), 12, false, &blob);
    for (auto _ : state) {
        // A new tree per iteration makes the allocations part of the time. The cursor is also set
        // afresh, since the read takes its address and may advance it.
        SchemaTree tree(kMemSchema);
        const uint8_t* cursor = blob.data();
        bool read = tree.readSchemaBlob(&cursor, blob.data() + blob.size(), 12, false);
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(tree.nodes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * blob.size());
}
BENCHMARK(flatBlobRead);

void flatBlobMemcpy(benchmark::State& state) {
    DynamicArray<uint8_t> blob(kMemDefault);
    writeSchemaBlob(benchTree(), 12, false, &blob);
    for (auto _ : state) {
        // The same two allocations the read makes, filled by memcpy.
        DynamicArray<SchemaNode> nodes(kMemSchema);
        // Sizes come from the tree, not from the blob. Clearing the memory in resizeZeroed is
        // timed along with the copy.
        DynamicArray<char> strings(kMemSchema);
        const uint32_t count = benchTree().nodes.size();
        nodes.resizeZeroed(static_cast<int32_t>(count), kMemSchema);
        strings.resizeZeroed(benchTree().strings.size(), kMemSchema);
        // The nodes start 8 bytes into the blob and the string bytes follow directly after them,
        // at 8 + count * sizeof(SchemaNode).
        std::memcpy(nodes.data(), blob.data() + 8, count * sizeof(SchemaNode));
        std::memcpy(strings.data(), blob.data() + 8 + count * sizeof(SchemaNode), strings.size());
        benchmark::DoNotOptimize(nodes.data());
        benchmark::DoNotOptimize(strings.data());
    }
    // Uses the whole blob size, including the 8 leading bytes that are not copied, so the figure
    // has the same base as in flatBlobRead.
    state.SetBytesProcessed(int64_t(state.iterations()) * blob.size());
}
BENCHMARK(flatBlobMemcpy);

void schemaGeneration(benchmark::State& state) {
    Record32 record;
    fill(record);
    record.names = currentNames().pointers.data();
    SchemaTree tree(kMemSchema);
    for (auto _ : state) {
        // Clears the previous iteration's nodes, so each pass builds the same tree instead of
        // adding to the last one.
        tree.reset();
        SchemaTreeBuilder builder(0, &tree, &record, sizeof(record));
        builder.beginNode(kSchemaRootName, "Record32", &record, 0);
        SchemaKind kind{builder};
        record.transferFields(kind);
        builder.endNode();
        benchmark::DoNotOptimize(tree.nodes.data());
    }
    // After the loop the tree holds one iteration's nodes, so its size times the iterations is the
    // total number built.
    state.SetItemsProcessed(int64_t(state.iterations()) * tree.nodes.size());
}
BENCHMARK(schemaGeneration);

}  // namespace
