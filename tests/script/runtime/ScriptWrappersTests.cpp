/*
 * Tests the engine's wrappers around the managed runtime: strings, arrays, handles, objects and
 * their constructors. Many checks compare the engine's direct memory access with the runtime's own
 * accessors, or send data through a fixture method and compare what the script saw. The tests rely
 * on the runtime that the shared environment started. Those that swap the installed function table
 * or a seam hook put the former one back, because later tests use the same process-wide state.
 */
#include "script/runtime/ScriptWrappers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "ScriptTestRuntime.h"
#include "script/runtime/ScriptRuntimeSeam.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// A copy of the real table that counts the runtime's string conversions.
int32_t conversionCalls = 0;
ScriptRuntimeApi countingApi;

// Swaps the counting table in for its own lifetime and resets the counter, so each instance counts
// from 0.
class CountingConversions {
public:
    CountingConversions() {
        countingApi = monoApi();
        // The lambda captures nothing, so it converts to a plain function pointer. It forwards
        // through monoApi(), the untouched table; going through countingApi would call itself
        // without end.
        countingApi.stringToUtf8 = [](ScriptString* string) {
            ++conversionCalls;
            return monoApi().stringToUtf8(string);
        };
        conversionCalls = 0;
        installScriptApi(&countingApi);
    }
    ~CountingConversions() { installScriptApi(&monoApi()); }
};

ScriptString* asciiString(int32_t units, char fill = 'a') { return newScriptStringUtf8(std::string(size_t(units), fill).c_str()); }

TEST(ScriptStringTest, InvalidUtf8GivesTheEmptyStringNotNull) {
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the text is invalid
    // after the 'a'. The valid start is not kept either: the expected length is 0, not 1.
    const char invalid[] = {'a', char(0xC3), char(0x28), 0};
    ScriptString* string = newScriptStringUtf8(invalid);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(getScriptStringLength(string), 0);
    ScriptString* counted = newScriptStringWithLength(invalid, 3);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(getScriptStringLength(counted), 0);
    EXPECT_NE(newScriptStringUtf8(nullptr), nullptr);
    EXPECT_TRUE(convertScriptStringToUtf8(nullptr).empty());
}

// Up to 256 units, all below 128, convert without a call into the runtime. One unit more, or a
// single unit such as U+00E9 (233), costs exactly one call.
TEST(ScriptStringTest, ShortAsciiStringsConvertWithoutTheRuntime) {
    struct Case {
        const char* name;
        ScriptString* string;
        int32_t expectedCalls;
    };
    ScriptString* withHighUnit = newScriptStringUtf8("caf\xC3\xA9");
    const Case cases[] = {
        {"empty", asciiString(0), 0},
        {"256 ASCII units", asciiString(256), 0},
        {"257 ASCII units", asciiString(257), 1},
        {"a unit of 128 or more", withHighUnit, 1},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the counter starts at 0 and the real table returns at the
        // end of the pass.
        CountingConversions counting;
        const EngineString text = convertScriptStringToUtf8(c.string);
        EXPECT_EQ(conversionCalls, c.expectedCalls) << c.name;
        // UTF-8 needs at least one byte per UTF-16 unit: "café" has 4 units and 5 bytes.
        EXPECT_EQ(int32_t(text.size()) >= getScriptStringLength(c.string), true) << c.name;
    }
}

TEST(ScriptStringTest, NonAsciiTextRoundTrips) {
    // The texts cover sequences of two, three and four bytes. The four-byte one becomes two UTF-16
    // units, a surrogate pair, and must come back as one character.
    const char* texts[] = {"caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80 smile", ""};
    for (const char* text : texts) {
        EXPECT_STREQ(convertScriptStringToUtf8(newScriptStringUtf8(text)).c_str(), text);
        EXPECT_STREQ(convertScriptStringToUtf8(newScriptStringWithLength(text, uint32_t(std::strlen(text)))).c_str(),
                     text);
    }
    // Ends with 0 because no length is passed. 0x48, 0xE9 and 0x4E2D become one, two and three
    // UTF-8 bytes.
    const uint16_t units[] = {0x48, 0xE9, 0x4E2D, 0};
    EXPECT_STREQ(convertScriptStringToUtf8(newScriptStringUtf16(units)).c_str(), "H\xC3\xA9\xE4\xB8\xAD");
}

TEST(ScriptLayoutTest, OffsetsMatchTheRuntimesAccessors) {
    ScriptString* string = newScriptStringUtf8("layout");
    EXPECT_EQ(getScriptStringLength(string), monoApi().stringLength(string));
    EXPECT_EQ(getScriptStringChars(string), monoApi().stringChars(string));

    ScriptClass* intClass = getScriptClassFromNameRaw(getScriptCoreImage(), "System", "Int32");
    ScriptArray* array = newScriptArray(intClass, 4, 9);
    EXPECT_EQ(getScriptArrayLengthApi(array), 9);
    EXPECT_EQ(getScriptArrayLengthDirect(array), 9);
    // The two functions take index and element size in opposite order: (array, 0, 4) here is
    // (array, 4, 0) there.
    EXPECT_EQ(getScriptArrayElementAddress(array, 0, 4), static_cast<void*>(monoApi().arrayElementAddress(array, 4, 0)));
    // Element 5 of four bytes lies 20 bytes after element 0, so a wrong stride would show here and
    // not at index 0.
    EXPECT_EQ(getScriptArrayElementAddress(array, 5, 4), static_cast<void*>(monoApi().arrayElementAddress(array, 4, 5)));

    ScriptArray* references = newScriptArray(getScriptClassFromNameRaw(getScriptCoreImage(), "System", "Object"), 8, 3);
    ScriptObject* element = reinterpret_cast<ScriptObject*>(newScriptStringUtf8("element"));
    // References are stored through the setter rather than by a raw write, so that the collector
    // can learn of the store.
    scriptArraySetRef(references, 2, element);
    EXPECT_EQ(getScriptArrayRef(references, 2), element);
    EXPECT_EQ(static_cast<void*>(getScriptArrayRefAddress(references, 2)),
              static_cast<void*>(monoApi().arrayElementAddress(references, int32_t(kScriptArrayRefSize), 2)));

    // Starts as a non-null value, so the null expected below must really come from the array's
    // memory.
    void* bounds = reinterpret_cast<void*>(1);
    std::memcpy(&bounds, reinterpret_cast<const char*>(array) + kScriptArrayBoundsOffset, sizeof bounds);
    EXPECT_EQ(bounds, nullptr);
    // A one-dimensional array has no bounds record, while a two-dimensional one must point to its
    // own. This is how the two kinds are told apart in memory.
    ScriptArray* grid = newScriptArray2D(intClass, 2, 3);
    std::memcpy(&bounds, reinterpret_cast<const char*>(grid) + kScriptArrayBoundsOffset, sizeof bounds);
    EXPECT_NE(bounds, nullptr);

    void* fields = nullptr;
    // With a null iterator this gives the first field, so the fixture's Wrapper must declare its
    // native pointer first.
    ScriptField* native = monoApi().classNextField(fixtureClass("Wrapper"), &fields);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(getScriptFieldOffset(native), kScriptWrapperNativeOffset);

    ScriptTypeObject* typeObject = getScriptTypeObject(intClass);
    EXPECT_EQ(getScriptClassFromType(typeObject), intClass);
    EXPECT_EQ(getScriptClassFromType(nullptr), nullptr);
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

ScriptClass* coreClass(const char* name) { return getScriptClassFromNameRaw(getScriptCoreImage(), "System", name); }

// The object must not be null; unlike unboxInt, there is no check.
float unboxFloat(ScriptObject* boxed) {
    float value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

// Mirrors the fixture's Vector3 in memory: three floats, 12 bytes. The element size is asserted
// before arrays are written through it.
struct Vector3Data {
    float x, y, z;
};

TEST(ScriptArrayTest, IntAndStructArraysReachTheScript) {
    ScriptArray* ints = newScriptArray(coreClass("Int32"), 4, 5);
    for (int32_t i = 0; i < 5; ++i) *static_cast<int32_t*>(getScriptArrayElementAddress(ints, i, 4)) = i + 1;
    // An array is a reference, so its pointer goes in directly. A value type such as an int is
    // passed by the address of its value.
    void* intArguments[] = {ints};
    EXPECT_EQ(unboxInt(callFixture("Arrays", "SumInts", intArguments)), 15);

    ScriptClass* vector3 = fixtureClass("Vector3");
    ASSERT_EQ(getScriptClassArrayElementSize(vector3), int32_t(sizeof(Vector3Data)));
    ScriptArray* vectors = newScriptArray(vector3, sizeof(Vector3Data), 2);
    *static_cast<Vector3Data*>(getScriptArrayElementAddress(vectors, 0, sizeof(Vector3Data))) = {1, 2, 3};
    *static_cast<Vector3Data*>(getScriptArrayElementAddress(vectors, 1, sizeof(Vector3Data))) = {4, 5, 6};
    void* vectorArguments[] = {vectors};
    // x, y and z weigh 1, 10 and 100: 1 + 20 + 300 = 321 and 4 + 50 + 600 = 654. Swapped fields
    // would change the sum.
    EXPECT_FLOAT_EQ(unboxFloat(callFixture("Arrays", "SumVectors", vectorArguments)), 321.0f + 654.0f);
    EXPECT_EQ(getScriptArrayLengthApi(nullptr), 0);
}

TEST(ScriptArrayTest, MultiDimensionalArraysAreRowMajorWithTheirLengths) {
    ScriptArray* grid = newScriptArray2D(coreClass("Int32"), 2, 3);
    ASSERT_NE(grid, nullptr);
    // The length of a multi-dimensional array is the product over its dimensions, 2 * 3 = 6.
    EXPECT_EQ(getScriptArrayLengthApi(grid), 6);
    *static_cast<int32_t*>(getScriptArrayElementAddress(grid, 1 * 3 + 2, 4)) = 77;
    void* gridArguments[] = {grid};
    EXPECT_STREQ(convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(callFixture("Arrays", "Describe2D",
                                                                                         gridArguments)))
                     .c_str(),
                 "2x3:77");

    ScriptArray* volume = newScriptArray3D(fixtureClass("Vector3"), 2, 2, 3);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(getScriptArrayLengthApi(volume), 12);
    // Row-major index of [1, 0, 2] in a 2x2x3 array: (1 * 2 + 0) * 3 + 2 = 8, of 12 elements.
    const int32_t index = (1 * 2 + 0) * 3 + 2;
    static_cast<Vector3Data*>(getScriptArrayElementAddress(volume, index, sizeof(Vector3Data)))->y = 9.5f;
    void* volumeArguments[] = {volume};
    EXPECT_STREQ(convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(callFixture("Arrays", "Describe3D",
                                                                                         volumeArguments)))
                     .c_str(),
                 "2x2x3:9.5");
    EXPECT_EQ(newScriptArray2D(nullptr, 1, 1), nullptr);
}

// Two values mean "no handle", 0 and kNoScriptHandle. Both must give a null target and may be
// freed without effect, while a real handle must equal neither.
TEST(ScriptHandleTest, NoHandleConventions) {
    EXPECT_EQ(newScriptHandle(nullptr), kNoScriptHandle);
    EXPECT_EQ(newWeakScriptHandle(nullptr), kNoScriptHandle);
    EXPECT_EQ(getScriptHandleTarget(kNoScriptHandle), nullptr);
    EXPECT_EQ(getScriptHandleTarget(0), nullptr);
    freeScriptHandle(kNoScriptHandle);
    // 0 is the object model's "no handle": freeing it must not free a live handle.
    ScriptObject* object = newScriptObject(fixtureClass("Plain"));
    const ScriptHandle handle = newScriptHandle(object);
    ASSERT_NE(handle, 0);
    ASSERT_NE(handle, kNoScriptHandle);
    freeScriptHandle(0);
    EXPECT_EQ(getScriptHandleTarget(handle), object);
    freeScriptHandle(handle);
}

TEST(ScriptHandleTest, StrongHandlesSurviveAFullCollectionWeakOnesDoNot) {
    ScriptHandle strong = kNoScriptHandle;
    ScriptHandle weak = kNoScriptHandle;
    // Made on a thread that is gone before the collection, so that no stack
    // word of this one keeps the objects alive.
    std::thread maker([&] {
        // A thread must be attached before it touches script objects, and it detaches itself
        // before it ends.
        ScriptThread* thread = attachScriptThread(monoApi().rootDomain());
        strong = newScriptHandle(newScriptObject(fixtureClass("Plain")));
        weak = newWeakScriptHandle(newScriptObject(fixtureClass("Plain")));
        EXPECT_NE(getScriptHandleTarget(weak), nullptr);
        detachScriptThread(thread);
    });
    // The join comes before the collection: it makes both handles visible here and ensures the
    // maker's stack is gone.
    maker.join();
    // Collecting the highest generation covers the younger ones too, so the weakly held object
    // cannot survive by having been promoted.
    collectScriptGarbage(getScriptGcMaxGeneration());
    EXPECT_NE(getScriptHandleTarget(strong), nullptr);
    EXPECT_EQ(getScriptObjectClass(getScriptHandleTarget(strong)), fixtureClass("Plain"));
    EXPECT_EQ(getScriptHandleTarget(weak), nullptr);
    freeScriptHandle(strong);
    // The weak handle still takes up an entry after its target has died, so it is freed as well.
    freeScriptHandle(weak);
}

int32_t intField(ScriptObject* object, const char* name) {
    void* iterator = nullptr;
    ScriptClass* scriptClass = getScriptObjectClass(object);
    // The enumeration covers the fields that the class declares itself, not inherited ones.
    while (ScriptField* field = monoApi().classNextField(scriptClass, &iterator)) {
        if (std::strcmp(getScriptFieldName(field), name) != 0) continue;
        int32_t value;
        // Copies four bytes at the field's offset from the start of the object, so the field must
        // be a 32-bit integer of the instance.
        std::memcpy(&value, reinterpret_cast<const char*>(object) + getScriptFieldOffset(field), sizeof value);
        return value;
    }
    ADD_FAILURE() << "no field " << name;
    return 0;
}

TEST(ScriptObjectTest, ConstructedObjectsRunTheParameterlessConstructorOnly) {
    // Starts as a non-null value to prove that the call clears it when nothing was thrown.
    ScriptObject* exception = reinterpret_cast<ScriptObject*>(1);
    ScriptObject* constructed = newScriptObjectConstructed(fixtureClass("Constructed"), &exception);
    ASSERT_NE(constructed, nullptr);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(intField(constructed, "Value"), 42);
    // Plain allocation runs no constructor, so the field stays 0 instead of 42.
    EXPECT_EQ(intField(newScriptObject(fixtureClass("Constructed")), "Value"), 0);

    exception = reinterpret_cast<ScriptObject*>(1);
    ScriptObject* without = newScriptObjectConstructed(fixtureClass("NoParameterlessConstructor"), &exception);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(intField(without, "Value"), 0);  // no constructor ran, not even the field initialiser
    EXPECT_EQ(newScriptObjectConstructed(nullptr, &exception), nullptr);
}

TEST(ScriptObjectTest, ConstructorOnAThreadThatIsNotAttachedIsReportedAndNotRun) {
    // Allocated here, on the attached main thread, so that the constructor call is the one thing
    // the outsider thread attempts.
    ScriptObject* object = newScriptObject(fixtureClass("Constructed"));
    ReportCapture capture;
    std::thread outsider([object] { runDefaultConstructor(object); });
    outsider.join();
    EXPECT_TRUE(capture.contains("not attached"));
    EXPECT_EQ(intField(object, "Value"), 0);
}

TEST(ScriptObjectTest, WrappersForEngineObjectsAreBoundBeforeTheConstructorRuns) {
    // Static, because a lambda that captures nothing, as the hook's function pointer requires, can
    // still reach it.
    static ReflectedObject* bound = nullptr;
    ScriptRuntimeSeam& seam = scriptRuntimeSeam();
    auto* previous = seam.bindWrapperToNative;
    seam.bindWrapperToNative = [](ScriptObject*, ReflectedObject* engineObject) { bound = engineObject; };
    // A made-up address that serves as an identity. The replaced hook stores it and never reads
    // through it.
    auto* engineObject = reinterpret_cast<ReflectedObject*>(0x1000);
    ScriptObject* exception = nullptr;
    EXPECT_NE(newScriptObjectForConstructed(fixtureClass("Constructed"), engineObject, &exception), nullptr);
    // Restored before the next check, as the seam is shared by the whole process.
    seam.bindWrapperToNative = previous;
    EXPECT_EQ(bound, engineObject);
}

}  // namespace
}  // namespace engine::test
