// Object files: opening (header and metadata of 10^4 and 10^5 objects of 50
// types, both byte orders) beside an unchecked loop over the same entries;
// loading and integrating a whole file of small objects beside creating,
// registering and setting up the same objects in code; the instance-id
// remapper beside a pair of std::maps.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "BenchRegistry.h"
#include "core/io/FileHelpers.h"
#include "core/text/StringUtils.h"
#include "files/AsyncFileRequest.h"
#include "files/vfs/FileSystem.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/entities/ContentObject.h"
#include "objects/entities/EngineClasses.h"
#include "objects/files/InstanceIdRemapper.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/files/ObjectFileReader.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ByteSwap.h"
#include "objects/serialize/ContainerTransfers.h"
#include "platform/Environment.h"

namespace engine {
namespace {

// Used both to register StoredNode and to write the type of the load fixture; the two must agree
// for the file's objects to be created as StoredNode.
constexpr ClassId kStoredNodeId = 370;
ClassDescriptor gStoredNodeDescriptor;

// A small object with two plain fields and one reference, used for both the file and the code side
// of the loading comparison. transferFields is the one list of stored fields, so reading and
// writing visit them in the same order.
class StoredNode : public ContentObject {
public:
    using ContentObject::ContentObject;
    const ClassDescriptor* classDescriptor() const override { return &gStoredNodeDescriptor; }
    // Only records the mode, so setup costs little more than the call itself. setupMode is not in
    // transferFields and is therefore never stored.
    void finishSetup(int32_t mode) override { setupMode = mode; }

    int32_t value = 0;
    float weight = 0;
    ObjectReference next;
    int32_t setupMode = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("value", value);
        kind.field("weight", weight);
        kind.field("next", next);
    }
    void transferRead(ArchiveReader& transfer) override {
        StreamReadKind<false> kind{transfer};
        transferFields(kind);
    }
    void transferWrite(ArchiveWriter& transfer) override {
        StreamWriteKind kind{transfer};
        transferFields(kind);
    }
};

void registerObjectFileBenchClasses() {
    registerClassRecord(makeClassRegistration(&gStoredNodeDescriptor, ContentObject::staticDescriptor(),
                                              &createObjectFactory<StoredNode>, "StoredNode", kStoredNodeId,
                                              sizeof(StoredNode), false));
}

struct Registrar {
    // Hands the function over before main, ahead of every ensureBenchRegistry() call in the
    // benchmarks below.
    Registrar() { addClassRegistrationFunction(&registerObjectFileBenchClasses); }
} gRegistrar;

// ---- Opening ----

constexpr int32_t kTypeCount = 50;

// Builds a file image in memory with `objects` objects spread in turn over 50 types, ids 2000 to
// 2049. Path ids start at 1, so object 0 has path id 1 and type 0, and object 51 has path id 52
// and type 1. Each body is 12 zero bytes.
DynamicArray<uint8_t> openFixture(int32_t objects, bool big) {
    tools::ObjectFileWriter writer;
    writer.bigEndian = big;
    for (int32_t t = 0; t < kTypeCount; ++t) {
        writer.addType(2000 + t);
        // Gives each type a different first hash word, from 1 to 50, so none is left at zero.
        writer.types.back().typeHash[0] = static_cast<uint32_t>(t + 1);
    }
    const tools::Bytes body(12, 0);
    for (int32_t i = 0; i < objects; ++i) writer.addObject(i + 1, i % kTypeCount, body);
    const tools::Bytes bytes = writer.build();
    DynamicArray<uint8_t> array(kMemDefault);
    array.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemDefault);
    // ByteArrayPageSource takes a DynamicArray, so the writer's bytes are copied over;
    // resizeZeroed has to make room first.
    std::memcpy(array.data(), bytes.data(), bytes.size());
    return array;
}

// Times a full open and release of a reader over bytes already in memory, so no disk access is
// included. The second argument picks the byte order of the metadata, 1 for big-endian. The source
// points at `bytes`, which is declared first and so outlives it.
void BM_OpenObjectFile(benchmark::State& state) {
    bench::ensureBenchRegistry();
    const DynamicArray<uint8_t> bytes = openFixture(static_cast<int32_t>(state.range(0)), state.range(1) != 0);
    ByteArrayPageSource source(&bytes);
    for (auto _ : state) {
        ObjectFileReader* reader = ObjectFileReader::create();
        const int32_t result = reader->openSource(&source, false, nullptr, 0, 0, kObjectFileWholeSource);
        if (result != kObjectFileOpen) state.SkipWithError("the fixture did not open");
        // Keeps the parsed object table in use, so the work that built it can't be dropped.
        benchmark::DoNotOptimize(reader->objects().data());
        reader->release();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One type of `classId` holding every object; 241 is read as 240 (a class
// fix-up), so the same file with 240 stored opens without one.
DynamicArray<uint8_t> singleTypeFixture(int32_t objects, ClassId classId) {
    tools::ObjectFileWriter writer;
    writer.addType(classId);
    // One type entry serves every object, unlike openFixture with its 50.
    writer.types.back().typeHash[0] = 1;
    const tools::Bytes body(12, 0);
    for (int32_t i = 0; i < objects; ++i) writer.addObject(i + 1, 0, body);
    const tools::Bytes bytes = writer.build();
    DynamicArray<uint8_t> array(kMemDefault);
    array.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemDefault);
    std::memcpy(array.data(), bytes.data(), bytes.size());
    return array;
}

// Opening a file of objects of a fixed-up class, beside the same file without the fix-up.
void BM_OpenObjectFileOfFixedUpClass(benchmark::State& state) {
    bench::ensureBenchRegistry();
    // The second argument is the fix-up switch: 1 stores class 241, 0 stores 240. Everything else
    // in the two files is the same, so the difference in time is the cost of the fix-up.
    const DynamicArray<uint8_t> bytes =
        singleTypeFixture(static_cast<int32_t>(state.range(0)), state.range(1) != 0 ? 241 : 240);
    ByteArrayPageSource source(&bytes);
    for (auto _ : state) {
        ObjectFileReader* reader = ObjectFileReader::create();
        const int32_t result = reader->openSource(&source, false, nullptr, 0, 0, kObjectFileWholeSource);
        if (result != kObjectFileOpen) state.SkipWithError("the fixture did not open");
        benchmark::DoNotOptimize(reader->objects().data());
        reader->release();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Reads values from any address: a type entry is 23 bytes long, so its words often fall on odd
// offsets, and memcpy avoids a misaligned load. Big is a template argument, so no byte order test
// is left at run time. Without Big the bytes are taken as they are, which assumes a little-endian
// host.
template <bool Big>
struct Unchecked {
    static uint32_t word(const uint8_t* at) {
        uint32_t v;
        std::memcpy(&v, at, 4);
        return Big ? swapBytes32(v) : v;
    }
    static uint64_t wide(const uint8_t* at) {
        uint64_t v;
        std::memcpy(&v, at, 8);
        return Big ? swapBytes64(v) : v;
    }
};

// The same header and entries read without a single check.
template <bool Big>
size_t readUnchecked(PageSource& source, std::vector<ObjectTypeEntry>& types, std::vector<ObjectTableEntry>& objects) {
    using U = Unchecked<Big>;
    uint8_t header[20];
    source.readDirect(header, 0, 20);
    uint32_t metadataSize;
    uint32_t dataOffset;
    std::memcpy(&metadataSize, header, 4);
    std::memcpy(&dataOffset, header + 12, 4);
    // The two header fields are swapped whatever Big is: the header is big-endian in both layouts,
    // and only the metadata block after it follows the file's byte order.
    metadataSize = swapBytes32(metadataSize);
    dataOffset = swapBytes32(dataOffset);
    std::vector<uint8_t> block(metadataSize);
    source.readDirect(block.data(), 20, metadataSize);
    const uint8_t* at = block.data();
    // Steps over a string and its terminating zero, whose length sets where all that follows
    // begins.
    at += std::strlen(reinterpret_cast<const char*>(at)) + 1;
    at += 4 + 1;  // platform, trees byte
    const int32_t typeCount = static_cast<int32_t>(U::word(at));
    at += 4;
    types.resize(static_cast<size_t>(typeCount));
    for (ObjectTypeEntry& type : types) {
        type.classId = static_cast<int32_t>(U::word(at));
        type.variantFlag = at[4];
        at += 5;
        // Put together from two bytes and then narrowed to 16 bits with sign, so stored 0xFFFF
        // becomes -1.
        type.scriptTypeIndex = static_cast<int16_t>(Big ? (at[0] << 8 | at[1]) : (at[1] << 8 | at[0]));
        at += 2;
        // Entries of these two classes carry 16 more bytes ahead of the type hash. The fixture's
        // ids, 2000 to 2049, never take this branch, but the test is part of the cost of each
        // entry.
        if (type.classId == 114 || type.classId == -1) at += 16;
        for (int i = 0; i < 4; ++i) type.typeHash[i] = U::word(at + 4 * i);
        at += 16;
    }
    const int32_t objectCount = static_cast<int32_t>(U::word(at));
    at += 4;
    objects.resize(static_cast<size_t>(objectCount));
    for (ObjectTableEntry& entry : objects) {
        // Rounds up to a multiple of 4 counted from the start of the block, not from the address:
        // offset 37 becomes 40, and 40 stays. An entry is 20 bytes, so only the first can move.
        at = block.data() + ((at - block.data() + 3) & ~size_t(3));
        entry.pathId = static_cast<int64_t>(U::wide(at));
        // Stored relative to the start of the object data; adding dataOffset makes it a position
        // in the file.
        entry.byteStart = U::word(at + 8) + dataOffset;
        entry.byteSize = U::word(at + 12);
        entry.typeIndex = static_cast<int32_t>(U::word(at + 16));
        at += 20;
    }
    return objects.size();
}

// Reads the same fixtures as BM_OpenObjectFile and fills fresh vectors each time, as a new reader
// would, so the gap between the two shows what the reader does beyond plain parsing.
void BM_OpenUncheckedLoop(benchmark::State& state) {
    const DynamicArray<uint8_t> bytes = openFixture(static_cast<int32_t>(state.range(0)), state.range(1) != 0);
    ByteArrayPageSource source(&bytes);
    for (auto _ : state) {
        std::vector<ObjectTypeEntry> types;
        std::vector<ObjectTableEntry> objects;
        const size_t read = state.range(1) ? readUnchecked<true>(source, types, objects)
                                           : readUnchecked<false>(source, types, objects);
        if (read != static_cast<size_t>(state.range(0))) state.SkipWithError("the loop misread the fixture");
        benchmark::DoNotOptimize(objects.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- Loading and integrating ----

constexpr int32_t kLoadCount = 10000;

// One-time setup for the loading benchmarks: registry, file system, request thread and manager,
// then a file of 10000 chained nodes written to the temporary folder. It's built through
// loadWorld() only.
struct LoadWorld {
    LoadWorld() {
        bench::ensureBenchRegistry();
        // A file system may exist already, so one is created only when there is none.
        if (!vfs::hasFileSystem()) vfs::createFileSystem();
        startFileRequestThread();
        manager = createObjectFileManager();
        path = textFromPlatformCall(&platform::temporaryFolder) + "/engine_bench_objects.obj";
        tools::ObjectFileWriter writer;
        const int32_t type = writer.addType(kStoredNodeId);
        for (int32_t i = 1; i <= kLoadCount; ++i) {
            StoredNode node(kMemDefault, 0);
            node.value = i;
            node.weight = 0.5f;
            node.next.instanceId = i < kLoadCount ? 77 : 0;
            writer.addObject(i, type, tools::writeObjectBytes(&node, {{77, StoredObjectReference{0, i + 1}}}));
        }
        const tools::Bytes bytes = writer.build();
        writeFile(bytes.data(), bytes.size(), path.c_str());
    }
    ObjectFileRegistry* manager = nullptr;
    StdString path;
};

LoadWorld& loadWorld() {
    // Built on the first call, so the benchmarks call it before their loops to keep the setup
    // untimed.
    static LoadWorld world;
    return world;
}

// Finds the nodes by type, so it clears those from the file and those made in code alike. It runs
// between iterations with the timer paused; otherwise nodes would pile up from one pass to the
// next.
void destroyStoredNodes() {
    DynamicArray<ReflectedObject*> live(kMemDefault);
    collectObjectsOfType(&gStoredNodeDescriptor, live, false);
    for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
}

void BM_LoadWholeFileAndIntegrate(benchmark::State& state) {
    LoadWorld& world = loadWorld();
    for (auto _ : state) {
        // A result of 0 means success. The call covers reading the file, creating the nodes and
        // integrating them.
        if (world.manager->loadWholeFile(world.path.c_str()) != 0) state.SkipWithError("the file did not load");
        state.PauseTiming();
        destroyStoredNodes();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLoadCount);
}

void BM_CreateRegisterAndSetUpInCode(benchmark::State& state) {
    // Called for its setup alone, the class registry above all; the file it writes is not used
    // here.
    loadWorld();
    std::vector<StoredNode*> nodes(kLoadCount);
    for (auto _ : state) {
        for (int32_t i = 0; i < kLoadCount; ++i) {
            auto* node = static_cast<StoredNode*>(
                createObjectOfClass(&gStoredNodeDescriptor, 0, kMemObjectCreation, kCreateRegisterLocked));
            node->value = i + 1;
            node->weight = 0.5f;
            // Refers back to the node before, whose id is already known, where the file's nodes
            // refer forward. The chain is equally long either way. Only entries written in this
            // pass are read, never the pointers left from the last one.
            node->next.instanceId = i > 0 ? nodes[i - 1]->getInstanceId() : 0;
            nodes[i] = node;
        }
        // A second loop, so every node exists and has its fields before any is set up.
        for (StoredNode* node : nodes) callFinishSetupOutsideLoadContext(node, kSetupAfterLoad);
        state.PauseTiming();
        destroyStoredNodes();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLoadCount);
}

// ---- The remapper ----

void BM_RemapperIds(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        InstanceIdRemapper remapper;
        int64_t sum = 0;
        // Every pair is new, because the path id i never repeats, so each call takes the path that
        // creates an id.
        for (int32_t i = 0; i < count; ++i) sum += remapper.getOrCreateId(i % 8, i);
        // Counts on ids being handed out as 2, 4, 6 and so on, one for each pair: 100000 pairs end
        // at 200000. BM_StdMapIds numbers its pairs the same way.
        for (InstanceId id = 2; id <= 2 * count; id += 2) {
            int32_t file;
            int64_t pathId;
            remapper.lookup(id, &file, &pathId);
            sum += pathId;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Does the remapper's two jobs with two ordered maps, one for each direction. Both must get an
// entry for every new pair, or the second loop would look up an id that is not there.
void BM_StdMapIds(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::map<std::pair<int32_t, int64_t>, InstanceId> forward;
        std::map<InstanceId, std::pair<int32_t, int64_t>> backward;
        InstanceId last = 0;
        int64_t sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            auto found = forward.find({i % 8, i});
            if (found == forward.end()) {
                // Pair i gets id 2 * (i + 1): for i = 9 the key is {1, 9} and the id is 20.
                last += 2;
                found = forward.emplace(std::make_pair(i % 8, int64_t(i)), last).first;
                backward.emplace(last, std::make_pair(i % 8, int64_t(i)));
            }
            sum += found->second;
        }
        // The iterator is used unchecked, which holds because the loop above stored every even id
        // from 2 to 2 * count.
        for (InstanceId id = 2; id <= 2 * count; id += 2) sum += backward.find(id)->second.second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace
}  // namespace engine

// Arguments are the object count and the byte order, 1 for big-endian. BM_OpenUncheckedLoop has
// the same four pairs, so each result has its counterpart.
BENCHMARK(engine::BM_OpenObjectFile)->Args({10000, 0})->Args({10000, 1})->Args({100000, 0})->Args({100000, 1});
BENCHMARK(engine::BM_OpenObjectFileOfFixedUpClass)->Args({100000, 0})->Args({100000, 1})->ArgNames({"objects", "fixUp"});
BENCHMARK(engine::BM_OpenUncheckedLoop)->Args({10000, 0})->Args({10000, 1})->Args({100000, 0})->Args({100000, 1});
BENCHMARK(engine::BM_LoadWholeFileAndIntegrate)->Unit(benchmark::kMillisecond);
BENCHMARK(engine::BM_CreateRegisterAndSetUpInCode)->Unit(benchmark::kMillisecond);
BENCHMARK(engine::BM_RemapperIds)->Arg(100000);
BENCHMARK(engine::BM_StdMapIds)->Arg(100000);
