// Script field values beside hand-written code doing the same work: 10,000
// objects of 8 reference fields read beside a reader that resolves the same
// ids through the instance-id map and getOrCreateScriptWrapper and stores the
// wrappers at the same offsets; a Vector3[] of 10^5 beside mono_array_new and
// a memcpy; a List<int> of 10^5 beside a new items array, a memcpy, the count
// and the list stored back; an array of 10^4 structs of four floats beside a
// per-element loop to the same offsets.

#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "FieldsBenchRuntime.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/MemoryPageSource.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptMemberCollection.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/serialization/ScriptFieldSerialization.h"

namespace {

using namespace engine;

// Times engine reads of references, struct arrays and lists against hand-written loops over the
// same prepared streams. One ValuesFixture, built on first use, starts the runtime, creates the
// script objects, writes the streams and performs one untimed read of the list and the struct
// array, which later code expects to exist. The timed loops then write into those same objects
// through raw addresses and offsets taken once. Each pair must therefore agree on the stream
// layout: field order, element size and the leading count.
constexpr int32_t kReferenceObjects = 10000;
// Also the number of target objects, and the count by which the fields r0 to r7 are looked up, so
// it has to match the EightReferences class.
constexpr int32_t kReferencesPerObject = 8;
constexpr int32_t kPoints = 100000;
constexpr int32_t kListItems = 100000;
constexpr int32_t kStructs = 10000;

// Linear search by exact name that aborts on a miss, so callers use the result unchecked. The
// benchmarks call it before their timed loops.
ScriptField* fieldNamed(ScriptClass* scriptClass, const char* name) {
    ScriptFieldList fields;
    collectScriptFields(scriptClass, &fields);
    for (ScriptField* field : fields) {
        if (std::strcmp(getScriptFieldName(field), name) == 0) return field;
    }
    std::abort();
}

ScriptClass* gameClass(const char* name) {
    ScriptClass* found = findScriptClassByName("Game.dll", "Fixtures", name);
    // Failing here stops a run whose game assembly lacks the fixture class, before a null class
    // reaches a binding.
    if (found == nullptr) std::abort();
    return found;
}

// Returns a raw script reference. The fixture stores each result straight into the held array,
// which keeps it reachable.
ScriptObject* newConstructed(ScriptClass* scriptClass) {
    ScriptObject* exception = nullptr;
    return newScriptObjectConstructed(scriptClass, &exception);
}

// Four groups, one per measured shape, each with a class, its binding, the object or objects read
// into, and the stream. The object pointers are raw and depend on holder keeping the script array
// alive.
struct ValuesFixture {
    ScriptClass* eight = nullptr;
    ScriptClassBinding* eightBinding = nullptr;
    // Order matters: buildReferenceBytes picks targets by index.
    std::vector<ReflectedObject*> targets;
    std::vector<ScriptObject*> objects;
    // Offsets in the order r0 to r7, which is the order in which the hand reader takes ids from
    // the stream.
    std::vector<int32_t> referenceOffsets;
    ScriptHandle holder = kNoScriptHandle;
    DynamicArray<uint8_t> referenceBytes{kMemDefault};

    ScriptClass* points = nullptr;
    ScriptClassBinding* pointsBinding = nullptr;
    ScriptObject* pointsObject = nullptr;
    DynamicArray<uint8_t> pointBytes{kMemDefault};

    ScriptClass* intList = nullptr;
    ScriptClassBinding* intListBinding = nullptr;
    ScriptObject* intListObject = nullptr;
    DynamicArray<uint8_t> listBytes{kMemDefault};

    ScriptClass* structs = nullptr;
    ScriptClassBinding* structsBinding = nullptr;
    ScriptObject* structsObject = nullptr;
    DynamicArray<uint8_t> structBytes{kMemDefault};
    std::vector<int32_t> structOffsets;  // the four floats' offsets in the struct's data

    ValuesFixture() {
        // Has to come first, since the class lookups and allocations below need a running script
        // runtime.
        bench::startFieldsBenchRuntime(ENGINE_BENCH_ENGINE_ASSEMBLY, ENGINE_BENCH_GAME_ASSEMBLY);
        eight = gameClass("EightReferences");
        points = gameClass("PointArray");
        intList = gameClass("IntList");
        structs = gameClass("FourFloatsArray");
        eightBinding = createScriptClassBinding(eight, nullptr, 0);
        pointsBinding = createScriptClassBinding(points, nullptr, 0);
        intListBinding = createScriptClassBinding(intList, nullptr, 0);
        structsBinding = createScriptClassBinding(structs, nullptr, 0);
        const ClassDescriptor* transform = getTypeRegistry()->findByName("TransformComponent", false);
        for (int32_t i = 0; i < kReferencesPerObject; ++i) {
            ReflectedObject* target = createObjectOfClass(transform, 0, kMemObjectCreation, kCreateRegisterLocked);
            // Creating the wrappers here keeps their first creation out of the timed loops.
            getOrCreateScriptWrapper(target);
            targets.push_back(target);
        }
        // Holds 10,003 slots: 0 to 9,999 for the reference objects, then one each for the point
        // array, the list and the struct array.
        ScriptArray* array = newScriptArray(getScriptClassFromNameRaw(getScriptCoreImage(), "System", "Object"),
                                            int32_t(sizeof(void*)), kReferenceObjects + 3);
        // Taken before the objects are made, because each allocation below may start a collection.
        holder = newScriptHandle(reinterpret_cast<ScriptObject*>(array));
        for (int32_t i = 0; i < kReferenceObjects; ++i)
            scriptArraySetRef(array, i, newConstructed(eight));
        scriptArraySetRef(array, kReferenceObjects, newConstructed(points));
        scriptArraySetRef(array, kReferenceObjects + 1, newConstructed(intList));
        scriptArraySetRef(array, kReferenceObjects + 2, newConstructed(structs));
        // A full collection can move objects, so it runs before any address is recorded; the
        // addresses below are those the objects have afterwards.
        collectScriptGarbage(getScriptGcMaxGeneration());
        // The array may have moved as well, so the old pointer is replaced through the handle.
        array = reinterpret_cast<ScriptArray*>(getScriptHandleTarget(holder));
        for (int32_t i = 0; i < kReferenceObjects; ++i)
            objects.push_back(getScriptArrayRef(array, i));
        pointsObject = getScriptArrayRef(array, kReferenceObjects);
        intListObject = getScriptArrayRef(array, kReferenceObjects + 1);
        structsObject = getScriptArrayRef(array, kReferenceObjects + 2);
        for (int32_t r = 0; r < kReferencesPerObject; ++r) {
            referenceOffsets.push_back(
                int32_t(getScriptFieldOffset(fieldNamed(eight, ("r" + std::to_string(r)).c_str()))));
        }
        // Needs the targets created above, since it writes their instance ids.
        buildReferenceBytes();
        // The last argument is the element size in bytes: 12 for three floats, 4 for an int and 16
        // for four floats. This stream is 4 + 100,000 * 12 = 1,200,004 bytes long.
        buildCountedBytes(&pointBytes, kPoints, 12);
        buildCountedBytes(&listBytes, kListItems, 4);
        buildCountedBytes(&structBytes, kStructs, 16);
        // The list and the struct array exist from here on (the peers fill them).
        readOnce(listBytes, intListObject, intList, intListBinding);
        // Allocates the 10,000-element array that the hand loop later indexes by the stream's
        // count. Without this read that loop would find no array in the field.
        readOnce(structBytes, structsObject, structs, structsBinding);
        // The field's type is the array, so this class is the array class; the struct itself is
        // its element class, fetched next.
        ScriptClass* four =
            getScriptClassOfTypeHandle(getScriptFieldType(fieldNamed(gameClass("FourFloatsArray"), "items")));
        ScriptClass* element = getScriptTypeElementClass(getScriptClassType(four));
        for (const char* name : {"a", "b", "c", "d"}) {
            // Mono reports a struct's field offsets as if it were boxed, with the object header in
            // front. Array elements have no header, so it is taken off: with a 16-byte header, a
            // reported offset of 20 becomes 4.
            structOffsets.push_back(int32_t(getScriptFieldOffset(fieldNamed(element, name))) -
                                    int32_t(kScriptObjectHeaderSize));
        }
    }

    // One untimed read with the same steps as the timed loops. The source refers to the local page
    // pointer and the reader to the source, so all three stay in scope until detach.
    static void readOnce(const DynamicArray<uint8_t>& bytes, ScriptObject* object, ScriptClass* scriptClass,
                         ScriptClassBinding* binding) {
        const uint8_t* page = bytes.data();
        MemoryPageSource source(&page, uint32_t(bytes.size()), uint32_t(bytes.size()));
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&source, 0, uint32_t(bytes.size()));
        readScriptObjectFields(reader, object, scriptClass, binding);
        reader.stream.detach();
    }

    // Every object names the eight targets, one per field.
    void buildReferenceBytes() {
        ByteArrayPageSink sink(&referenceBytes);
        ArchiveWriter writer(0);
        writer.stream.attach(&sink);
        for (int32_t i = 0; i < kReferenceObjects; ++i) {
            for (int32_t r = 0; r < kReferencesPerObject; ++r) {
                // Rotates the targets from object to object: object 3, field 6 gives (3 + 6) % 8 =
                // 1, so it names targets[1]. Within one object the eight ids are all different.
                writer.writeValue(uint32_t(targets[size_t((i + r) % kReferencesPerObject)]->getInstanceId()));
                // Completes a reference of 4 + 8 = 12 bytes, which makes 96 bytes per object. The
                // hand reader skips these 8 bytes.
                writer.writeValue(uint64_t(0));
            }
        }
        writer.stream.finish();
    }

    // Builds a count followed by packed elements. The fill works in 4-byte words, so elementSize
    // has to be a multiple of 4.
    static void buildCountedBytes(DynamicArray<uint8_t>* bytes, int32_t count, int32_t elementSize) {
        bytes->resizeZeroed(int32_t(4 + size_t(count) * size_t(elementSize)), kMemDefault);
        const uint32_t stored = uint32_t(count);
        std::memcpy(bytes->data(), &stored, 4);
        // Runs over words, not elements: 100,000 elements of 12 bytes take 300,000 floats. The int
        // list gets the same bit patterns, so word 4, stored as 1.0f, reads back as 1065353216;
        // the copy cost does not depend on the values.
        for (int32_t i = 0; i < count * elementSize / 4; ++i) {
            const float value = float(i) * 0.25f;
            std::memcpy(bytes->data() + 4 + size_t(i) * 4, &value, 4);
        }
    }
};

ValuesFixture& values() {
    // Constructed on the first call and reused by later ones, so the set-up runs once, ahead of
    // the timed loop of whichever benchmark comes first.
    static ValuesFixture instance;
    return instance;
}


void BM_ReadEightReferencesOf10000Objects(benchmark::State& state) {
    ValuesFixture& f = values();
    bench::WholeSource whole(f.referenceBytes);
    for (auto _ : state) {
        // The stream names objects by the instance ids they have in this process, and the reader
        // is told so with this flag; the peer passes it as well.
        ArchiveReader reader(kTransferLiveObjects, kMemDefault);
        reader.stream.attach(&whole.source, 0, uint32_t(f.referenceBytes.size()));
        for (ScriptObject* object : f.objects)
            readScriptObjectFields(reader, object, f.eight, f.eightBinding);
        reader.stream.detach();
    }
    // Counts objects; each one stands for eight references, so an iteration resolves 80,000.
    state.SetItemsProcessed(state.iterations() * kReferenceObjects);
}
BENCHMARK(BM_ReadEightReferencesOf10000Objects)->Unit(benchmark::kMicrosecond);

// The peer: each id looked up in the instance-id map under the registry lock,
// its wrapper stored at the field's offset.
void BM_HandReaderEightReferencesOf10000Objects(benchmark::State& state) {
    ValuesFixture& f = values();
    bench::WholeSource whole(f.referenceBytes);
    const std::vector<int32_t> offsets = f.referenceOffsets;
    for (auto _ : state) {
        ArchiveReader reader(kTransferLiveObjects, kMemDefault);
        reader.stream.attach(&whole.source, 0, uint32_t(f.referenceBytes.size()));
        for (ScriptObject* object : f.objects) {
            auto* base = reinterpret_cast<uint8_t*>(object);
            for (int32_t offset : offsets) {
                uint32_t id = 0;
                reader.readValue(&id);
                // Steps over the 8-byte second part of the reference, so that the next read starts
                // at an id.
                reader.stream.skip(8);
                // The lock covers the map lookup alone and is taken once per reference. The
                // pointer is used after unlocking, which relies on the targets staying alive;
                // nothing in these benchmarks destroys them.
                lockObjectRegistry();
                ReflectedObject* live = findLiveObject(InstanceId(id));
                unlockObjectRegistry();
                // An id with no live object stores null. The store goes through scriptStoreRef and
                // not memcpy because the collector has to be told of references written into an
                // object.
                scriptStoreRef(base + offset, live != nullptr ? getOrCreateScriptWrapper(live) : nullptr);
            }
        }
        reader.stream.detach();
    }
    state.SetItemsProcessed(state.iterations() * kReferenceObjects);
}
BENCHMARK(BM_HandReaderEightReferencesOf10000Objects)->Unit(benchmark::kMicrosecond);

// A new array each time (the field is cleared first, as a fresh object's is).
void BM_ReadVector3ArrayOf100000(benchmark::State& state) {
    ValuesFixture& f = values();
    bench::WholeSource whole(f.pointBytes);
    // The address is computed once, so it relies on pointsObject keeping its place through the
    // allocations of the loop.
    auto* slot = reinterpret_cast<uint8_t*>(f.pointsObject) + getScriptFieldOffset(fieldNamed(f.points, "points"));
    for (auto _ : state) {
        // If the array stayed in the field, its length would equal the stored count and the next
        // read could reuse it, leaving the allocation out of the timing.
        scriptStoreRef(slot, nullptr);
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&whole.source, 0, uint32_t(f.pointBytes.size()));
        readScriptObjectFields(reader, f.pointsObject, f.points, f.pointsBinding);
        reader.stream.detach();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPoints) * 12);
}
BENCHMARK(BM_ReadVector3ArrayOf100000)->Unit(benchmark::kMicrosecond);

void BM_MonoArrayNewAndMemcpyOf100000Vector3(benchmark::State& state) {
    ValuesFixture& f = values();
    MonoDomain* domain = mono_domain_get();
    MonoClass* vector3 = reinterpret_cast<MonoClass*>(getScriptClassCache()->classAt(kScriptCacheVector3Class));
    for (auto _ : state) {
        MonoArray* array = mono_array_new(domain, vector3, kPoints);
        // The 12 must equal the Vector3 element size for the copy to fill the array exactly;
        // adding 4 passes over the stored count.
        std::memcpy(mono_array_addr_with_size(array, 12, 0), f.pointBytes.data() + 4, size_t(kPoints) * 12);
        benchmark::DoNotOptimize(array);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kPoints) * 12);
}
BENCHMARK(BM_MonoArrayNewAndMemcpyOf100000Vector3)->Unit(benchmark::kMicrosecond);

// The list's items array is cleared first, so each read makes a new one.
void BM_ReadIntListOf100000(benchmark::State& state) {
    ValuesFixture& f = values();
    bench::WholeSource whole(f.listBytes);
    auto* slot = reinterpret_cast<uint8_t*>(f.intListObject) + getScriptFieldOffset(fieldNamed(f.intList, "values"));
    ScriptObject* list;
    // The list exists already from the fixture's untimed read. It is loaded once, so clearing its
    // items below has the intended effect only while reads keep this same list in the field.
    std::memcpy(&list, slot, sizeof list);
    ScriptClass* listClass = getScriptObjectClass(list);
    const uint32_t itemsOffset = getScriptFieldOffset(getScriptListItemsField(listClass));
    for (auto _ : state) {
        // Clears only the items reference; the list object and its count field stay as they were.
        scriptStoreRef(reinterpret_cast<uint8_t*>(list) + itemsOffset, nullptr);
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&whole.source, 0, uint32_t(f.listBytes.size()));
        readScriptObjectFields(reader, f.intListObject, f.intList, f.intListBinding);
        reader.stream.detach();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kListItems) * 4);
}
BENCHMARK(BM_ReadIntListOf100000)->Unit(benchmark::kMicrosecond);

// The peer: a new items array, the bytes copied in, the count set and the
// list stored back into its field.
void BM_HandFillIntListOf100000(benchmark::State& state) {
    ValuesFixture& f = values();
    auto* slot = reinterpret_cast<uint8_t*>(f.intListObject) + getScriptFieldOffset(fieldNamed(f.intList, "values"));
    ScriptObject* list;
    std::memcpy(&list, slot, sizeof list);
    ScriptClass* listClass = getScriptObjectClass(list);
    const uint32_t itemsOffset = getScriptFieldOffset(getScriptListItemsField(listClass));
    // Looked up by the name of List's private count field, so fieldNamed aborts if the class
    // library names it differently.
    const uint32_t sizeOffset = getScriptFieldOffset(fieldNamed(listClass, "_size"));
    MonoDomain* domain = mono_domain_get();
    for (auto _ : state) {
        uint32_t count = 0;
        // The count comes from the stream, as in the engine read, and sizes both the allocation
        // and the copy.
        std::memcpy(&count, f.listBytes.data(), 4);
        MonoArray* items = mono_array_new(domain, mono_get_int32_class(), count);
        std::memcpy(mono_array_addr_with_size(items, 4, 0), f.listBytes.data() + 4, size_t(count) * 4);
        // The items go in before the count, so the count does not run ahead of the array it
        // describes.
        scriptStoreRef(reinterpret_cast<uint8_t*>(list) + itemsOffset, reinterpret_cast<ScriptObject*>(items));
        const int32_t size = int32_t(count);
        // The count is a plain int, so a raw copy does; the two reference stores around it go
        // through scriptStoreRef.
        std::memcpy(reinterpret_cast<uint8_t*>(list) + sizeOffset, &size, 4);
        scriptStoreRef(slot, list);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kListItems) * 4);
}
BENCHMARK(BM_HandFillIntListOf100000)->Unit(benchmark::kMicrosecond);

// The stored count equals the array's, so both fill the array in place.
void BM_ReadFourFloatStructArrayOf10000(benchmark::State& state) {
    ValuesFixture& f = values();
    bench::WholeSource whole(f.structBytes);
    // Nothing is cleared between iterations, so this measures element transfer without an array
    // allocation.
    for (auto _ : state) {
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&whole.source, 0, uint32_t(f.structBytes.size()));
        readScriptObjectFields(reader, f.structsObject, f.structs, f.structsBinding);
        reader.stream.detach();
    }
    state.SetItemsProcessed(state.iterations() * kStructs);
}
BENCHMARK(BM_ReadFourFloatStructArrayOf10000)->Unit(benchmark::kMicrosecond);

void BM_HandLoopFourFloatStructArrayOf10000(benchmark::State& state) {
    ValuesFixture& f = values();
    bench::WholeSource whole(f.structBytes);
    auto* slot = reinterpret_cast<uint8_t*>(f.structsObject) + getScriptFieldOffset(fieldNamed(f.structs, "items"));
    // Holds the offsets of a, b, c and d in that order, which must also be the order of the floats
    // in the stream.
    const std::vector<int32_t> offsets = f.structOffsets;
    for (auto _ : state) {
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&whole.source, 0, uint32_t(f.structBytes.size()));
        ScriptArray* array;
        // Loads the array reference from the field again in each iteration, so the loop writes to
        // the array the field holds at that time.
        std::memcpy(&array, slot, sizeof array);
        uint32_t count = 0;
        // Reading the count also moves the stream past its 4 bytes to the first element. The loop
        // bound rests on it alone, so the array must have at least that many elements.
        reader.readValue(&count);
        for (uint32_t i = 0; i < count; ++i) {
            // Elements are 16 bytes apart, so element 3 begins 48 bytes after the first; the
            // offsets below are relative to that address and exclude the object header.
            auto* element = static_cast<uint8_t*>(getScriptArrayElementAddress(array, int32_t(i), 16));
            for (int32_t offset : offsets) {
                float value;
                reader.readValue(&value);
                std::memcpy(element + offset, &value, 4);
            }
        }
        reader.stream.detach();
    }
    // An item is one struct, so an iteration counts 10,000 items for 40,000 floats.
    state.SetItemsProcessed(state.iterations() * kStructs);
}
BENCHMARK(BM_HandLoopFourFloatStructArrayOf10000)->Unit(benchmark::kMicrosecond);

}  // namespace
