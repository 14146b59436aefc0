// Stored script fields beside hand-written code doing the same work: the
// streamed read of 10,000 objects of 16 primitive fields beside a reader that
// stores the same bytes at the same field offsets (looked up once), the
// byte-swapped read beside the native one, a float[] of 10^6 elements beside
// mono_array_new and a memcpy, and building the six kinds' lists of a
// 200-field class beside one pass per kind over mono_class_get_fields with the
// same filter and selection.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <mono/jit/jit.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include "files/vfs/FileSystem.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/MemoryPageSource.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMemberCollection.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/StringPairAsset.h"
#include "script/runtime/serialization/ScriptFieldSerialization.h"
#include "FieldsBenchRuntime.h"

namespace {

using namespace engine;

// Times engine field reads and command-list building against hand-written equivalents, all on one
// lazily built Fixture. The fixture starts the script runtime, creates the script objects and
// prepares the byte streams before timing begins; the benchmarks then replay those streams into
// the same objects. Stream layout, field offsets and field sizes come from one collectScriptFields
// order, so a change to that order or to a fixture class affects the engine side and the peers
// together. The objects are held as raw addresses, which stay usable only while the script array
// behind the handle keeps them alive and unmoved.
constexpr int32_t kObjects = 10000;
constexpr int32_t kFloats = 1000000;

// Holds what the benchmarks share: the classes, their bindings, the objects and the prepared
// streams. Its raw ScriptObject pointers sit in native memory, which the collector does not scan,
// so they depend on holder for reachability.
struct Fixture {
    ScriptManager* manager = nullptr;
    ScriptClass* sixteen = nullptr;
    ScriptClassBinding* sixteenBinding = nullptr;
    ScriptClass* floatArray = nullptr;
    ScriptClassBinding* floatBinding = nullptr;
    ScriptClass* wide = nullptr;
    ScriptHandle holder = kNoScriptHandle;
    std::vector<ScriptObject*> objects;
    ScriptObject* floatObject = nullptr;
    DynamicArray<uint8_t> nativeBytes{kMemDefault};
    DynamicArray<uint8_t> swappedBytes{kMemDefault};
    DynamicArray<uint8_t> floatBytes{kMemDefault};
    std::vector<int32_t> offsets;  // the 16 fields' offsets
    // Byte widths parallel to offsets: entry f describes the same field in both vectors.
    std::vector<int32_t> sizes;

    Fixture() {
        manager = bench::startFieldsBenchRuntime(ENGINE_BENCH_ENGINE_ASSEMBLY, ENGINE_BENCH_GAME_ASSEMBLY);
        sixteen = findScriptClassByName("Game.dll", "Fixtures", "Sixteen");
        floatArray = findScriptClassByName("Game.dll", "Fixtures", "FloatArray");
        wide = findScriptClassByName("Game.dll", "Fixtures", "Wide200");
        // A missing class ends the process here, so the benchmarks can use the class pointers
        // unchecked.
        if (sixteen == nullptr || floatArray == nullptr || wide == nullptr) std::abort();
        sixteenBinding = createScriptClassBinding(sixteen, nullptr, 0);
        floatBinding = createScriptClassBinding(floatArray, nullptr, 0);

        // The objects live in a script array held by a handle; a full
        // collection first moves them out of the nursery, so their addresses hold.
        ScriptArray* array = newScriptArray(getScriptClassFromNameRaw(getScriptCoreImage(), "System", "Object"),
                                            int32_t(sizeof(void*)), kObjects + 1);
        // The handle is taken before the objects are allocated, since those allocations can start
        // a collection and the array is what keeps the objects alive.
        holder = newScriptHandle(reinterpret_cast<ScriptObject*>(array));
        for (int32_t i = 0; i < kObjects; ++i) scriptArraySetRef(array, i, newScriptObject(sixteen));
        scriptArraySetRef(array, kObjects, newScriptObject(floatArray));
        collectScriptGarbage(getScriptGcMaxGeneration());
        // The collection may have moved the array itself, so it is fetched again through the
        // handle before any object address is recorded.
        array = reinterpret_cast<ScriptArray*>(getScriptHandleTarget(holder));
        for (int32_t i = 0; i < kObjects; ++i) objects.push_back(getScriptArrayRef(array, i));
        floatObject = getScriptArrayRef(array, kObjects);

        ScriptFieldList fields;
        collectScriptFields(sixteen, &fields);
        for (ScriptField* field : fields) {
            offsets.push_back(int32_t(getScriptFieldOffset(field)));
            const int32_t code = getScriptTypeKind(getScriptFieldType(field));
            // Three type codes count as 8 bytes and the rest as 4, so the sizes hold only for a
            // class whose fields are all 4 or 8 bytes wide. The fill, the byte reversal and the
            // hand reader all rely on this.
            sizes.push_back(code == 10 || code == 11 || code == 13 ? 8 : 4);
        }
        for (int32_t i = 0; i < kObjects; ++i) {
            auto* base = reinterpret_cast<uint8_t*>(objects[size_t(i)]);
            // memset keeps the low byte of i + f and repeats it across the field. Object 300,
            // field 2 gives 302, so each byte of that field becomes 302 - 256 = 46.
            for (size_t f = 0; f < offsets.size(); ++f) std::memset(base + offsets[f], int(i + f), size_t(sizes[f]));
        }
        // Must follow the fill above, because the stream records the values the objects hold at
        // this moment.
        writeAll(&nativeBytes);
        // The swapped stream: every field's bytes reversed.
        swappedBytes = nativeBytes;
        // The walk assumes that fields lie back to back in collected order, without padding. With
        // sizes 4, 8, 4 it would reverse bytes 0-3, 4-11 and 12-15.
        uint8_t* at = swappedBytes.data();
        for (int32_t i = 0; i < kObjects; ++i) {
            for (int32_t size : sizes) {
                std::reverse(at, at + size);
                at += size;
            }
        }
        // Layout of a stored array: a 4-byte count, then the elements, 4,000,004 bytes in all.
        // Element i starts at 4 + 4 * i, so element 3 puts 1.5 at bytes 16 to 19.
        floatBytes.resizeZeroed(int32_t(4 + size_t(kFloats) * 4), kMemDefault);
        const uint32_t count = kFloats;
        std::memcpy(floatBytes.data(), &count, 4);
        for (int32_t i = 0; i < kFloats; ++i) {
            const float value = float(i) * 0.5f;
            std::memcpy(floatBytes.data() + 4 + size_t(i) * 4, &value, 4);
        }
    }

    // Writes the objects in the order of the vector, which is the order the read loops use. The
    // stream is finished while the sink is still in scope and before the constructor copies the
    // bytes.
    void writeAll(DynamicArray<uint8_t>* bytes) {
        ByteArrayPageSink sink(bytes);
        ArchiveWriter writer(0);
        writer.stream.attach(&sink);
        for (ScriptObject* object : objects) writeScriptObjectFields(writer, object, sixteen, sixteenBinding);
        writer.stream.finish();
    }
};

Fixture& fixture() {
    // Built on the first call and then shared, including when the library runs a benchmark
    // function again with another iteration count. The benchmarks call this before their timed
    // loop, which keeps the set-up out of the measurement.
    static Fixture instance;
    return instance;
}

void BM_ReadSixteenFieldsOf10000Objects(benchmark::State& state) {
    Fixture& f = fixture();
    // The page source points into nativeBytes, so that array must not be resized while this object
    // is in use.
    bench::WholeSource whole(f.nativeBytes);
    for (auto _ : state) {
        // A new reader per iteration starts again at offset 0; its construction, attach and detach
        // are part of the measured time, here and in the peer.
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&whole.source, 0, uint32_t(f.nativeBytes.size()));
        for (ScriptObject* object : f.objects) readScriptObjectFields(reader, object, f.sixteen, f.sixteenBinding);
        reader.stream.detach();
    }
    // An item is one object, not one field: 10,000 per iteration.
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ReadSixteenFieldsOf10000Objects)->Unit(benchmark::kMicrosecond);

// The peer: the same reader and bytes, each value stored at its field offset.
void BM_HandReaderSixteenFieldsOf10000Objects(benchmark::State& state) {
    Fixture& f = fixture();
    bench::WholeSource whole(f.nativeBytes);
    const std::vector<int32_t> offsets = f.offsets;
    const std::vector<int32_t> sizes = f.sizes;
    for (auto _ : state) {
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&whole.source, 0, uint32_t(f.nativeBytes.size()));
        for (ScriptObject* object : f.objects) {
            auto* base = reinterpret_cast<uint8_t*>(object);
            for (size_t i = 0; i < offsets.size(); ++i) {
                // The width decides how far the stream advances, so a wrong entry in sizes would
                // shift the values read after it.
                if (sizes[i] == 8) {
                    uint64_t value;
                    reader.readValue(&value);
                    // A raw copy into the object is enough because these fields are primitives; a
                    // reference would have to go through scriptStoreRef so that the collector
                    // learns of it.
                    std::memcpy(base + offsets[i], &value, 8);
                } else {
                    uint32_t value;
                    reader.readValue(&value);
                    std::memcpy(base + offsets[i], &value, 4);
                }
            }
        }
        reader.stream.detach();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_HandReaderSixteenFieldsOf10000Objects)->Unit(benchmark::kMicrosecond);

void BM_ReadSwappedSixteenFieldsOf10000Objects(benchmark::State& state) {
    Fixture& f = fixture();
    bench::WholeSource whole(f.swappedBytes);
    for (auto _ : state) {
        // The swapped flag on the reader and the swapped read function below belong together, and
        // both go with swappedBytes.
        ArchiveReader reader(kArchiveSwapped, kMemDefault);
        reader.stream.attach(&whole.source, 0, uint32_t(f.swappedBytes.size()));
        for (ScriptObject* object : f.objects) {
            readScriptObjectFieldsSwapped(reader, object, f.sixteen, f.sixteenBinding);
        }
        reader.stream.detach();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ReadSwappedSixteenFieldsOf10000Objects)->Unit(benchmark::kMicrosecond);

// A new array each time (the field is cleared first, as a fresh object's is).
void BM_ReadFloatArrayOf1000000(benchmark::State& state) {
    Fixture& f = fixture();
    bench::WholeSource whole(f.floatBytes);
    ScriptField* field = nullptr;
    {
        ScriptFieldList fields;
        collectScriptFields(f.floatArray, &fields);
        // Takes the first collected field as the array field, so FloatArray must declare it first.
        // Only the field pointer is kept once the list goes out of scope.
        field = fields.front();
    }
    // Computed once for the whole run, which relies on floatObject staying where it is although
    // each iteration leaves an old array to collect.
    auto* slot = reinterpret_cast<uint8_t*>(f.floatObject) + getScriptFieldOffset(field);
    for (auto _ : state) {
        scriptStoreRef(slot, nullptr);
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&whole.source, 0, uint32_t(f.floatBytes.size()));
        readScriptObjectFields(reader, f.floatObject, f.floatArray, f.floatBinding);
        reader.stream.detach();
    }
    // Counts the 4,000,000 element bytes and leaves out the 4-byte count, so the rate compares
    // directly with the memcpy peer.
    state.SetBytesProcessed(state.iterations() * int64_t(kFloats) * 4);
}
BENCHMARK(BM_ReadFloatArrayOf1000000)->Unit(benchmark::kMicrosecond);

void BM_MonoArrayNewAndMemcpyOf1000000Floats(benchmark::State& state) {
    Fixture& f = fixture();
    MonoDomain* domain = mono_domain_get();
    for (auto _ : state) {
        MonoArray* array = mono_array_new(domain, mono_get_single_class(), kFloats);
        // Adding 4 skips the stored count. The array is not stored in a field, so this measures
        // allocation and copy alone.
        std::memcpy(mono_array_addr_with_size(array, 4, 0), f.floatBytes.data() + 4, size_t(kFloats) * 4);
        benchmark::DoNotOptimize(array);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFloats) * 4);
}
BENCHMARK(BM_MonoArrayNewAndMemcpyOf1000000Floats)->Unit(benchmark::kMicrosecond);

constexpr ScriptTransferMode kSixKinds[] = {kScriptModeRead,       kScriptModeReadSwapped, kScriptModeWrite,
                                            kScriptModeConverting, kScriptModeSchema,      kScriptModeRemap};

void BM_BuildSixKindsOf200FieldClass(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (ScriptTransferMode mode : kSixKinds) {
            // Declared inside the loop, so each build starts from an empty list, and the list's
            // construction and destruction are timed too.
            ScriptTransferCommandList list;
            buildScriptFieldCommands(f.wide, mode, 0, &list);
            benchmark::DoNotOptimize(list.commands.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * 6 * 200);
}
BENCHMARK(BM_BuildSixKindsOf200FieldClass)->Unit(benchmark::kMicrosecond);

// The peer's record and selection: one function per (kind, type code).
struct HandRecord {
    MonoClassField* field;
    const char* name;
    uint32_t offset;
    void (*callback)();
};
// Only its address is used, to give the record a function pointer to store.
void handCallback() {}

void BM_HandPassOverMonoFieldsSixKinds(benchmark::State& state) {
    Fixture& f = fixture();
    MonoClass* wide = reinterpret_cast<MonoClass*>(f.wide);
    ScriptClassCache* cache = getScriptClassCache();
    MonoClass* stored = reinterpret_cast<MonoClass*>(cache->classAt(kScriptCacheStoredAttribute));
    MonoClass* storeAll = reinterpret_cast<MonoClass*>(cache->classAt(kScriptCacheStoreAllFieldsAttribute));
    std::vector<HandRecord> records;
    for (auto _ : state) {
        for (ScriptTransferMode mode : kSixKinds) {
            // clear() keeps the vector's capacity, so passes after the first append without
            // growing it.
            records.clear();
            MonoCustomAttrInfo* classAttributes = mono_custom_attrs_from_class(wide);
            // Mono returns null when the class has no attributes, hence the test before the lookup
            // and before the free.
            const bool all = classAttributes != nullptr && mono_custom_attrs_has_attr(classAttributes, storeAll);
            if (classAttributes) mono_custom_attrs_free(classAttributes);
            // Mono keeps its position in this variable; it has to start as null for each pass to
            // begin at the first field.
            void* iterator = nullptr;
            while (MonoClassField* field = mono_class_get_fields(wide, &iterator)) {
                const uint32_t flags = mono_field_get_flags(field);
                if (flags & (MONO_FIELD_ATTR_STATIC | MONO_FIELD_ATTR_INIT_ONLY | MONO_FIELD_ATTR_NOT_SERIALIZED)) {
                    continue;
                }
                // Access is a number within the masked bits, not a flag, so it is compared whole:
                // family is 4 and public is 6, and a plain bit test would accept both. Public
                // fields, and all fields of a store-all class, skip the costlier attribute lookup.
                if ((flags & MONO_FIELD_ATTR_FIELD_ACCESS_MASK) != MONO_FIELD_ATTR_PUBLIC && !all) {
                    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_field(wide, field);
                    const bool has = attributes != nullptr && mono_custom_attrs_has_attr(attributes, stored);
                    if (attributes) mono_custom_attrs_free(attributes);
                    if (!has) continue;
                }
                const int code = mono_type_get_type(mono_field_get_type(field));
                // These bounds enclose a contiguous run of Mono type codes: bool, char, the sized
                // integers, the floats and string. Arrays, class references and structs fall
                // outside and are dropped.
                if (code < MONO_TYPE_BOOLEAN || code > MONO_TYPE_STRING) continue;
                // None of the types left can refer to an engine object, so a references-only mode
                // walks and filters the fields but records nothing.
                if ((mode & kScriptModeReferencesOnly) != 0) continue;
                records.push_back({field, mono_field_get_name(field), mono_field_get_offset(field), &handCallback});
            }
            benchmark::DoNotOptimize(records.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * 6 * 200);
}
BENCHMARK(BM_HandPassOverMonoFieldsSixKinds)->Unit(benchmark::kMicrosecond);

}  // namespace
