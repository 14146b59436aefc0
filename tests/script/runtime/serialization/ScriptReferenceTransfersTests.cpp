// Script fields holding wrappers of engine objects, single and in arrays or
// lists: against bytes written by hand, through the remap, and their schemas.

#include <gtest/gtest.h>

#include <algorithm>

#include "FieldTestSupport.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Passes 0 where LoadingFileManager passes the id it wants, so tests have to ask the object for
// its id with getInstanceId().
ReflectedObject* makeTransform() {
    return createObjectOfClass(getTypeRegistry()->findByName("TransformComponent", false), 0, kMemObjectCreation,
                               kCreateRegisterLocked);
}

// A reference in the stream without file references: the id and 8 zero bytes.
ByteBuilder& reference(ByteBuilder& b, InstanceId id) { return b.u32(uint32_t(id)).u32(0).u32(0); }

// Builds an array with the element class TransformComponent, as the fixture's fields need. Null
// entries are allowed and stay in place, which lets tests cover gaps between references.
ScriptArray* wrapperArray(const std::vector<ScriptObject*>& wrappers) {
    ScriptClass* transformClass = findScriptClassByName("Engine.dll", "Engine", "TransformComponent");
    ScriptArray* array = newScriptArray(transformClass, int32_t(sizeof(void*)), int32_t(wrappers.size()));
    for (size_t i = 0; i < wrappers.size(); ++i)
        scriptArraySetRef(array, int32_t(i), wrappers[i]);
    return array;
}

// Turns a script array into a vector that EXPECT_EQ can compare by wrapper identity. A null array
// and an empty one both give an empty vector, so a test that must tell them apart has to check the
// pointer itself.
std::vector<ScriptObject*> wrappersOf(ScriptArray* array) {
    std::vector<ScriptObject*> out;
    for (int32_t i = 0; array != nullptr && i < getScriptArrayLengthDirect(array); ++i) {
        out.push_back(getScriptArrayRef(array, i));
    }
    return out;
}

// Maps one id to another; every other id is kept.
class SwapFunctor final : public ReferenceFunctor {
public:
    SwapFunctor(InstanceId from, InstanceId to) : from_(from), to_(to) {}
    InstanceId operator()(InstanceId id, uint32_t) override {
        // Records the id before mapping it, so the list holds the original ids in the order of the
        // visit, repeats included.
        seen.push_back(id);
        return id == from_ ? to_ : id;
    }
    std::vector<InstanceId> seen;

private:
    InstanceId from_, to_;
};

// Gives each test two live engine objects with their wrappers. The fixture owns the objects: a
// test that destroys one itself must set the member to null, or TearDown would destroy it a second
// time. The wrapper pointers stay set after that, and tests use them as wrappers whose object is
// gone.
class ReferenceFieldTest : public FieldTest {
protected:
    void SetUp() override {
        // The base set-up runs first and its tear-down last, so the objects live entirely inside
        // the base fixture's environment.
        FieldTest::SetUp();
        first = makeTransform();
        second = makeTransform();
        firstWrapper = getOrCreateScriptWrapper(first);
        secondWrapper = getOrCreateScriptWrapper(second);
    }
    void TearDown() override {
        if (first != nullptr) destroyObject(first);
        if (second != nullptr) destroyObject(second);
        FieldTest::TearDown();
    }
    ReflectedObject* first = nullptr;
    ReflectedObject* second = nullptr;
    ScriptObject* firstWrapper = nullptr;
    ScriptObject* secondWrapper = nullptr;
};

// Pins the stored form: 12 bytes for each reference, a count before each array or list, and zeros
// for null.
TEST_F(ReferenceFieldTest, ReferencesWriteInstanceIdsAndNullAsZero) {
    ScriptObject* object = newFixture("References");
    setRefField(object, "target", firstWrapper);
    setRefField(object, "targets", wrapperArray({secondWrapper, nullptr, firstWrapper}));
    // The backing array holds two wrappers but the list's count is 1, so only the first may be
    // written. Writing the spare capacity would add 12 bytes.
    setListField(object, "targetList", wrapperArray({firstWrapper, secondWrapper}), 1);
    setField<int32_t>(object, "after", 5);
    ByteBuilder b;
    reference(b, first->getInstanceId());
    // The nested calls run from the inside out: count 3, then the second object's id, then 0 for
    // the gap, then the first object's id.
    reference(reference(reference(b.u32(3), second->getInstanceId()), 0), first->getInstanceId());
    reference(b.u32(1), first->getInstanceId());
    b.u32(5);
    EXPECT_EQ(writeObjectFields(object), b.bytes);

    // A null field, and a wrapper whose object is gone, write id 0.
    ScriptObject* empty = newFixture("References");
    setRefField(empty, "target", secondWrapper);
    // The field still points to a wrapper after this, but the wrapper no longer has an engine
    // object behind it.
    destroyObject(second);
    second = nullptr;
    ByteBuilder none;
    // Twelve zero bytes for the target, then an empty array, an empty list and "after" as 0.
    reference(none, 0).u32(0).u32(0).u32(0);
    EXPECT_EQ(writeObjectFields(empty), none.bytes);
}

// Starts from fields that are already filled, so the read has to replace old values as well as set
// new ones. The references must resolve to the wrappers that the live objects already have, not to
// fresh ones.
TEST_F(ReferenceFieldTest, ReferencesReadAsTheObjectsWrappersNativeAndSwapped) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        ScriptObject* object = newFixture("References");
        setRefField(object, "target", secondWrapper);
        // Five entries against three stored ones force a new array, and the old one stays
        // available for comparing identity and class.
        ScriptArray* five = wrapperArray({firstWrapper, firstWrapper, firstWrapper, firstWrapper, firstWrapper});
        setRefField(object, "targets", five);
        ByteBuilder b(swapped);
        reference(b, 0);
        reference(reference(reference(b.u32(3), second->getInstanceId()), 0), first->getInstanceId());
        // The second id belongs to no object. It must read as null and still count as an element,
        // so the list keeps its length of 2.
        reference(reference(b.u32(2), first->getInstanceId()), 987654321);
        b.u32(8);
        EXPECT_EQ(readObjectFields(object, b.bytes, swapped), b.bytes.size());
        EXPECT_EQ(getField<ScriptObject*>(object, "target"), nullptr) << "id 0 reads as null";
        ScriptArray* targets = arrayField(object, "targets");
        EXPECT_NE(targets, five) << "three stored into five: a new array";
        EXPECT_EQ(wrappersOf(targets), (std::vector<ScriptObject*>{secondWrapper, nullptr, firstWrapper}));
        // A replacement array must keep the declared element type, so its class is compared with
        // that of the array it replaced.
        EXPECT_EQ(getScriptObjectClass(reinterpret_cast<ScriptObject*>(targets)),
                  getScriptObjectClass(reinterpret_cast<ScriptObject*>(five)))
            << "an array of the element class";
        ScriptObject* list = getField<ScriptObject*>(object, "targetList");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(listCount(list), 2);
        EXPECT_EQ(wrappersOf(listItems(list)), (std::vector<ScriptObject*>{firstWrapper, nullptr}))
            << "an id of no object reads as null";
        // The last field is right only if each reference and count before it took exactly its own
        // bytes.
        EXPECT_EQ(getField<int32_t>(object, "after"), 8);
    }
}

// Stands in for the object-file manager: loads one stored id by creating its object.
class LoadingFileManager final : public ObjectFileManager {
public:
    explicit LoadingFileManager(InstanceId stored) : storedId(stored) {}
    void forgetInstance(InstanceId, int32_t) override {}
    bool hasStoredData(InstanceId id) override { return id == storedId; }
    // Passes on to loadObjectById, so a load through either entry point is counted.
    ReflectedObject* takePendingOrLoad(InstanceId id) override { return loadObjectById(id); }
    ReflectedObject* loadObjectById(InstanceId id) override {
        // Counts before the id is checked, so a request for a wrong id would also raise the
        // number.
        ++loads;
        if (id != storedId) return nullptr;
        // Creates the object on the first request and returns the same one afterwards. The class
        // does not destroy it, so the test has to.
        if (loaded == nullptr) {
            loaded = createObjectOfClass(getTypeRegistry()->findByName("TransformComponent", false), id,
                                         kMemObjectCreation, kCreateRegisterLocked);
        }
        return loaded;
    }
    ReflectedObject* pendingObjectIfReady(InstanceId) override { return nullptr; }
    InstanceId instanceIdForFileObject(const char*, int64_t) override { return 0; }

    InstanceId storedId;
    ReflectedObject* loaded = nullptr;
    int32_t loads = 0;
};

// Reads with kTransferLiveObjects through a hand-made reader. An id without a live object must
// then be asked for from the installed manager, and the field must get the wrapper of the object
// it returns.
TEST_F(ReferenceFieldTest, LiveObjectReadsLoadAnObjectNotYetLoadedThroughTheFileManager) {
    const InstanceId stored = 1000002;
    LoadingFileManager files(stored);
    // The manager is global and this one lives on the stack, so the previous one has to be kept
    // and put back.
    ObjectFileManager* previous = getObjectFileManager();
    installObjectFileManager(&files);
    ScriptObject* object = newFixture("References");
    ByteBuilder b;
    // One reference to the stored id, then zero for the array count, the list count and "after".
    reference(b, stored).u32(0).u32(0).u32(0);
    DynamicArray<uint8_t> bytes = toByteArray(b.bytes);
    ByteArrayPageSource source(&bytes);
    ArchiveReader reader(kTransferLiveObjects, kMemDefault);
    reader.stream.attach(&source, 0, uint32_t(bytes.size()));
    readScriptObjectFields(reader, object, getScriptObjectClass(object), nullptr);
    reader.stream.detach();
    // Restored before the first ASSERT, because a failing ASSERT returns at once and would leave
    // the global pointing to a dead local.
    installObjectFileManager(previous);
    ASSERT_NE(files.loaded, nullptr);
    // One load for one reference: the field's wrapper must come from that object without a second
    // request.
    EXPECT_EQ(files.loads, 1);
    EXPECT_EQ(getField<ScriptObject*>(object, "target"), getOrCreateScriptWrapper(files.loaded));
    // The fixture knows only its own two objects, so this one has to be destroyed here.
    destroyObject(files.loaded);
}

// A count that cannot fit must be refused before the existing array is replaced or changed.
TEST_F(ReferenceFieldTest, ReferenceCountPastTheBytesLeftKeepsTheArray) {
    ScriptObject* object = newFixture("References");
    ScriptArray* before = wrapperArray({firstWrapper});
    setRefField(object, "targets", before);
    ByteBuilder b;
    // A million references would need 12,000,000 bytes, but only 12 follow.
    reference(b, 0).u32(1000000);
    reference(b, first->getInstanceId());
    ReportCapture capture;
    readObjectFields(object, b.bytes, false);
    // Both checks are needed: this one shows that the array was not replaced, the next that its
    // entry was not overwritten.
    EXPECT_EQ(arrayField(object, "targets"), before);
    EXPECT_EQ(wrappersOf(before), std::vector<ScriptObject*>{firstWrapper});
    EXPECT_TRUE(capture.contains("'targets' of class 'References'"));
}

// Runs the same object through a remapper that writes back and one that only visits. Both must
// hand the functor the same ids, but only the first may change the fields.
TEST_F(ReferenceFieldTest, RemapReplacesIdsAndReStoresEveryReference) {
    struct Row {
        const char* name;
        bool writeBack;
    };
    for (const Row& row : {Row{"write back", true}, Row{"list only", false}}) {
        SCOPED_TRACE(row.name);
        ScriptObject* object = newFixture("References");
        setRefField(object, "target", firstWrapper);
        setRefField(object, "targets", wrapperArray({firstWrapper, secondWrapper}));
        // Maps the first object to the second, so with write back every entry ends up as the
        // second wrapper.
        SwapFunctor functor(first->getInstanceId(), second->getInstanceId());
        ReferenceRemapper remapper(0, row.writeBack);
        remapper.functor = &functor;
        remapScriptObjectFields(remapper, object, getScriptObjectClass(object), nullptr);
        // One id from the single field and two from the array, in field order. The null list adds
        // none, and an id that occurs twice is visited twice.
        EXPECT_EQ(functor.seen,
                  (std::vector<InstanceId>{first->getInstanceId(), first->getInstanceId(), second->getInstanceId()}));
        // Without write back the functor's answer is dropped and the fields keep the first
        // wrapper.
        ScriptObject* expected = row.writeBack ? secondWrapper : firstWrapper;
        EXPECT_EQ(getField<ScriptObject*>(object, "target"), expected);
        EXPECT_EQ(wrappersOf(arrayField(object, "targets")), (std::vector<ScriptObject*>{expected, secondWrapper}));
        // The null list: an empty one when the remapper writes back.
        ScriptObject* list = getField<ScriptObject*>(object, "targetList");
        if (row.writeBack) {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(listCount(list), 0);
        }
    }
}

// The functor maps 0 to 0 and keeps other ids, so a change in the field can come only from the
// destroyed object and not from the mapping.
TEST_F(ReferenceFieldTest, RemapWithoutWriteBackStillClearsAWrapperWhoseObjectIsGone) {
    ScriptObject* object = newFixture("References");
    setRefField(object, "target", secondWrapper);
    destroyObject(second);
    // Keeps TearDown from destroying the object again.
    second = nullptr;
    SwapFunctor functor(0, 0);
    ReferenceRemapper remapper(0, false);
    remapper.functor = &functor;
    remapScriptObjectFields(remapper, object, getScriptObjectClass(object), nullptr);
    EXPECT_EQ(getField<ScriptObject*>(object, "target"), nullptr);
}

// No id needs replacing here, yet writing back stores the array anew, and a null one becomes an
// array of length 0.
TEST_F(ReferenceFieldTest, NullArrayOfEngineObjectsBecomesEmptyInARemapThatWritesBack) {
    ScriptObject* object = newFixture("References");
    SwapFunctor functor(0, 0);
    ReferenceRemapper remapper(0, true);
    remapper.functor = &functor;
    remapScriptObjectFields(remapper, object, getScriptObjectClass(object), nullptr);
    ScriptArray* targets = arrayField(object, "targets");
    // Checked on the pointer, since wrappersOf() would give the same result for null and for
    // empty.
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(getScriptArrayLengthDirect(targets), 0);
}

// The target starts with null fields, so its wrappers can come only from the stored data.
TEST_F(ReferenceFieldTest, ReferencesConvertAndAbsentOnesStayAsTheyWere) {
    ScriptObject* source = newFixture("References");
    setRefField(source, "target", firstWrapper);
    setRefField(source, "targets", wrapperArray({secondWrapper, firstWrapper}));
    StoredFields stored = storeObject(source);
    ScriptObject* target = newFixture("References");
    readConverting(target, stored);
    EXPECT_EQ(getField<ScriptObject*>(target, "target"), firstWrapper);
    EXPECT_EQ(wrappersOf(arrayField(target, "targets")), (std::vector<ScriptObject*>{secondWrapper, firstWrapper}));

    StoredFields unrelated = storeObject(newFixture("IntArray"));
    ScriptObject* kept = newFixture("References");
    // The field is set beforehand, so both clearing it and overwriting it with a default would
    // show up.
    setRefField(kept, "target", secondWrapper);
    readConverting(kept, unrelated);
    EXPECT_EQ(getField<ScriptObject*>(kept, "target"), secondWrapper);
}

// A schema line gives depth, name and type, then the size: 12 bytes, the id and the 8 bytes behind
// it. The class name is part of the type, so a cut-off name would change the type.
TEST_F(ReferenceFieldTest, SchemaTypesReferencesByTheirClassAtAnyLength) {
    SchemaTree tree{kMemSchema};
    describeObject(newFixture("References"), &tree);
    const std::vector<std::string> lines = schemaLines(tree.root());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1 target:ORef<$TransformComponent> 12 0"), lines.end());
    // An array's element is described once, under the name "data", two levels below the field's
    // own depth.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "3 data:ORef<$TransformComponent> 12 0"), lines.end());

    SchemaTree longTree{kMemSchema};
    describeObject(newFixture("LongReference"), &longTree);
    const std::string longName =
        "ReferencedWithAClassNameLongerThanAnyFixedBufferOfOneHundredAndTwentyEightCharacters"
        "WouldHoldForItsTypeNameInTheSchemasOfItsFields";
    // Guards the test itself: a shorter name would pass without ever exceeding a 128-character
    // buffer.
    ASSERT_GT(longName.size(), 128u);
    const std::vector<std::string> longLines = schemaLines(longTree.root());
    // Has to stop the test here, since indexing an empty vector in the next check would be
    // undefined.
    ASSERT_FALSE(longLines.empty());
    EXPECT_EQ(longLines[0], "1 target:ORef<$" + longName + "> 12 0");
}

// Expects three commands for "References", one each for the single field, the array and the list.
// The integer "after" gets none, and a class without references gives an empty list.
TEST_F(ReferenceFieldTest, RemapListsKeepOnlyFieldsThatMayHoldReferences) {
    struct Row {
        const char* className;
        int32_t commands;
    };
    for (const Row& row : {Row{"NoReferences", 0}, Row{"References", 3}}) {
        SCOPED_TRACE(row.className);
        ScriptTransferCommandList list;
        buildScriptFieldCommands(fieldFixture(row.className), kScriptModeRemap, 0, &list);
        EXPECT_EQ(list.size(), row.commands);
    }
}

}  // namespace
}  // namespace engine::test
