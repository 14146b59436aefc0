/*
 * Exercises class registration, numbering, look-up, hooks and placeholders through the global
 * registry that getTypeRegistry() returns. The first tests start from an empty registry and
 * register descriptors of their own, while the later ones use the classes their shared fixture
 * provides and compare them with fixed ids and indices. Registration has to come before
 * finalize(), which numbers the classes so that a class and its descendants form one contiguous
 * run; ranges and derived-class lists are then checked against those runs. Expected failures are
 * read from a ReportCapture, which has to exist before the call that reports.
 */
#include "objects/model/TypeRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "objects/model/ObjectModelTestHelpers.h"
#include "objects/model/PrimitiveTypes.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// A registry of its own, without the object registry around it.
class BareTypeRegistry : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(createTypeRegistry(), nullptr); }
    void TearDown() override { destroyTypeRegistry(); }

    // The base is given as a descriptor pointer, so it may point at a class that has not been
    // registered yet. The arguments that are the same in each call play no part in the numbering
    // checked here.
    static void add(ClassDescriptor* descriptor, ClassDescriptor* base, const char* name, ClassId id) {
        registerClassRecord(makeClassRegistration(descriptor, base, nullptr, name, id, 8, true));
    }
};

// Builds one root "Z" with the children "AC" and "B" and numbers it twice, once per registration
// order. The root gets index 0 although its name sorts last, because a base comes before its
// descendants and names only order siblings.
TEST_F(BareTypeRegistry, ChildrenAreNumberedByNameAndBasesBeforeTheirClasses) {
    struct Order {
        const char* label;
        bool derivedFirst;
    };
    for (Order order : {Order{"bases first", false}, Order{"derived first", true}}) {
        SCOPED_TRACE(order.label);
        // A numbered registry refuses further classes, so each pass needs a new one; the first
        // pass also drops the one SetUp made.
        destroyTypeRegistry();
        createTypeRegistry();
        // Static because the registry keeps pointers to the descriptors and is destroyed only in
        // TearDown, after the locals of the test body are gone.
        static ClassDescriptor a, b, c;
        if (order.derivedFirst) {
            // Both children name a base that is still unregistered here, so the links between
            // classes can only be settled later, at the latest in finalize().
            add(&b, &a, "B", 11);
            add(&c, &a, "AC", 12);
            add(&a, nullptr, "Z", 10);
        } else {
            add(&a, nullptr, "Z", 10);
            add(&b, &a, "B", 11);
            add(&c, &a, "AC", 12);
        }
        getTypeRegistry()->finalize();
        EXPECT_EQ(a.classIndex, 0);
        EXPECT_EQ(c.classIndex, 1);  // "AC" sorts before "B"
        EXPECT_EQ(b.classIndex, 2);
        // The count includes the class itself: a, c and b make 3, and a leaf has 1.
        EXPECT_EQ(a.descendantCount, 3);
        EXPECT_EQ(b.descendantCount, 1);
        EXPECT_EQ(c.descendantCount, 1);
        // In terms of runs, a covers indices 0 to 2 and so takes in b at 2, whereas c covers only
        // index 1.
        EXPECT_TRUE(b.isDerivedFrom(a));
        EXPECT_FALSE(b.isDerivedFrom(c));
        EXPECT_FALSE(a.isDerivedFrom(b));
        // Slot 0 of the table carries the number of classes instead of a descriptor.
        EXPECT_EQ(getTypeRegistry()->classTable()[0].count, 3u);
    }
}

TEST_F(BareTypeRegistry, DuplicateIdIsReportedAndTheLaterRegistrationWins) {
    static ClassDescriptor first, second;
    ReportCapture capture;
    add(&first, nullptr, "First", 20);
    add(&second, nullptr, "Second", 20);
    EXPECT_TRUE(capture.contains("Class id 20 is registered twice: 'Second' replaces 'First'"));
    EXPECT_EQ(findClassById(20), &second);
    // The earlier name still leads to its descriptor; only the id moved.
    EXPECT_EQ(findClassByName("First", false), &first);
}

TEST_F(BareTypeRegistry, RegistrationAfterNumberingIsRefused) {
    static ClassDescriptor early, late;
    add(&early, nullptr, "Early", 30);
    getTypeRegistry()->finalize();
    ReportCapture capture;
    // The record is built by hand instead of through add() because the test needs the return value
    // of registerClass().
    ClassRegistration record = makeClassRegistration(&late, nullptr, nullptr, "Late", 31, 8, true);
    EXPECT_EQ(getTypeRegistry()->registerClass(record), nullptr);
    EXPECT_TRUE(capture.contains("'Late' (id 31) registers after the classes were numbered"));
    // A refused record must leave no trace in either map, neither under its id nor under its name.
    EXPECT_EQ(findClassById(31), nullptr);
    EXPECT_EQ(findClassByName("Late", false), nullptr);
}

TEST_F(BareTypeRegistry, RecordsWithoutDescriptorNameOrUsableIdAreRefused) {
    static ClassDescriptor descriptor;
    ReportCapture capture;
    EXPECT_EQ(getTypeRegistry()->registerClass(makeClassRegistration(nullptr, nullptr, nullptr, "X", 5, 8, true)),
              nullptr);
    EXPECT_EQ(getTypeRegistry()->registerClass(makeClassRegistration(&descriptor, nullptr, nullptr, nullptr, 5, 8, true)),
              nullptr);
    // -1 is the id map's empty key.
    EXPECT_EQ(getTypeRegistry()->registerClass(makeClassRegistration(&descriptor, nullptr, nullptr, "X", -1, 8, true)),
              nullptr);
    // One report for each of the three refused records.
    EXPECT_EQ(capture.count(), 3u);
    // Id 5 was usable in the first two records, so finding it now would mean that a refused record
    // had been stored in part.
    EXPECT_EQ(findClassById(5), nullptr);
}

TEST(TypeRegistryHashes, NamesAndIdsUsePlainFnv1a) {
    EXPECT_EQ(hashClassName(""), 0x811c9dc5u);
    EXPECT_EQ(hashClassName("a"), 0xe40c292cu);
    EXPECT_EQ(hashClassName("NamedAsset"), 0xe18fe9b2u);
    // Bytes above 0x7f are mixed in as they are, not sign-extended.
    EXPECT_EQ(hashClassName("\xe9"), 0x6c0b6c44u);
    // The id's bytes from the most significant down.
    EXPECT_EQ(hashClassId(130), 0xc995286fu);
    // 100000 is 0x000186a0, hashed as 00 01 86 a0. Its bytes differ from one another, so another
    // byte order would hash another sequence; -5 goes in as ff ff ff fb.
    EXPECT_EQ(hashClassId(100000), 0xb9f06f3cu);
    EXPECT_EQ(hashClassId(-5), 0xe71615fdu);
}

using TypeRegistryTest = ObjectModelFixture;

// Each class is followed by its whole subtree before its next sibling. That makes classIndex +
// descendantCount the index just past the subtree: ContentObject has 1 + 12 = 13, which is where
// its sibling ManagerBase starts.
TEST_F(TypeRegistryTest, ClassesAreNumberedDepthFirstWithChildrenByName) {
    struct Row {
        ClassId id;
        int32_t classIndex;
        int32_t descendantCount;
    };
    const Row rows[] = {
        {0, 0, 19},                      // ReflectedObject
        {18, 1, 12},                     // ContentObject
        {2, 2, 4},                       // EntityComponent
        {8, 3, 1},                       // ToggleableComponent
        {4, 4, 2},                       // TransformComponent
        {224, 5, 1},                     // RectLayoutTransform
        {1, 6, 1},                       // GameEntity
        {130, 7, 2},                     // NamedAsset
        {kTestLabelId, 8, 1},            //
        {kTestShapeId, 9, 4},            //
        {kTestBoxId, 10, 2},             // "TestBox" before "TestCircle" though its id is larger
        {kTestRoundBoxId, 11, 1},        // registered before its base
        {kTestCircleId, 12, 1},          //
        {9, 13, 6},                      // ManagerBase
        {6, 14, 4},                      // GlobalManagerBase
        {98, 15, 1},                     // ScheduledCallManager
        {78, 16, 1},                     // TagLayerManager
        {kTestGlobalManagerId, 17, 1},   //
        {3, 18, 1},                      // PerSceneManagerBase
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(getClassNameForId(row.id));
        const ClassDescriptor* descriptor = findClassById(row.id);
        // Fatal, because the checks below dereference the descriptor.
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->classIndex, row.classIndex);
        EXPECT_EQ(descriptor->descendantCount, row.descendantCount);
        // The index has to lead back to the same descriptor, and the range kept per id has to
        // repeat the two numbers stored in the descriptor, so the three views cannot drift apart
        // unnoticed.
        EXPECT_EQ(getTypeRegistry()->descriptorForClassIndex(static_cast<uint32_t>(row.classIndex)), descriptor);
        ClassRange range = getTypeRegistry()->rangeForClassId(row.id);
        EXPECT_EQ(range.firstClassIndex, row.classIndex);
        EXPECT_EQ(range.descendantCount, row.descendantCount);
    }
}

TEST_F(TypeRegistryTest, PrimitivesAreRootsAfterTheObjectTreeAndTheTableHoldsTheCount) {
    const ClassTableSlot* table = getTypeRegistry()->classTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0].count, 31u);  // 19 classes, 12 primitives
    // Collects the indices without assuming that primitives are numbered in id order. Twelve
    // distinct values with a minimum of 19 and a maximum of 30 leave no room for a gap.
    std::set<int32_t> indices;
    for (ClassId id = kFirstPrimitiveClassId; id <= kLastPrimitiveClassId; ++id) {
        const ClassDescriptor* primitive = findClassById(id);
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ(primitive, primitiveTypeDescriptor(id));
        EXPECT_EQ(primitive->base, nullptr);
        EXPECT_EQ(primitive->objectSize, 0);
        EXPECT_EQ(primitive->descendantCount, 1);
        EXPECT_STREQ(primitive->secondName, "");
        indices.insert(primitive->classIndex);
        // Shifted by one because slot 0 holds the count: the primitive with index 19 sits in slot
        // 20.
        EXPECT_EQ(table[primitive->classIndex + 1].descriptor, primitive);
        ClassRange range = getTypeRegistry()->rangeForClassId(id);
        EXPECT_EQ(range.firstClassIndex, primitive->classIndex);
    }
    EXPECT_EQ(*indices.begin(), 19);
    EXPECT_EQ(*indices.rbegin(), 30);
    EXPECT_EQ(indices.size(), 12u);
    EXPECT_STREQ(findClassById(kPrimitiveInt)->name, "int");
    EXPECT_STREQ(findClassById(kPrimitiveBool)->name, "bool");
    EXPECT_STREQ(findClassById(kPrimitiveFloat)->name, "float");
}

TEST_F(TypeRegistryTest, UnusedIdsHaveTheUnnumberedRange) {
    for (ClassId id : {5, 7, 29, 300, kLastObjectClassId}) {
        ClassRange range = getTypeRegistry()->rangeForClassId(id);
        EXPECT_EQ(range.firstClassIndex, kUnnumberedClassIndex) << id;
        EXPECT_EQ(range.descendantCount, 0) << id;
    }
    // Outside both tables.
    EXPECT_EQ(getTypeRegistry()->rangeForClassId(kObjectClassIdCount).firstClassIndex, kUnnumberedClassIndex);
    // One past the last primitive id; the line before does the same for the object ids, so both
    // upper bounds are covered.
    EXPECT_EQ(getTypeRegistry()->rangeForClassId(kLastPrimitiveClassId + 1).firstClassIndex, kUnnumberedClassIndex);
    // 31 classes take the indices 0 to 30, which makes 31 the first one without a descriptor.
    EXPECT_EQ(getTypeRegistry()->descriptorForClassIndex(31), nullptr);
    EXPECT_EQ(getTypeRegistry()->descriptorForClassIndex(kUnregisteredClassIndex), nullptr);
}

// The type itself comes first if it qualifies, then its descendants by class index, not by id:
// under class 9 the list has 98 before 78, since their indices are 15 and 16.
TEST_F(TypeRegistryTest, DerivedClassListsFollowTheClassIndices) {
    struct Case {
        ClassId type;
        // Drops abstract classes but not what derives from them: kTestShapeId itself disappears
        // while its three descendants stay.
        bool concreteOnly;
        std::vector<ClassId> expected;
    };
    const Case cases[] = {
        {kTestShapeId, false, {kTestShapeId, kTestBoxId, kTestRoundBoxId, kTestCircleId}},
        {kTestShapeId, true, {kTestBoxId, kTestRoundBoxId, kTestCircleId}},
        {9, true, {98, 78, kTestGlobalManagerId}},
        {kTestCircleId, false, {kTestCircleId}},
        {29, false, {}},  // not registered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DynamicArray<ClassId> ids;
        collectDerivedClassIds(c.type, ids, c.concreteOnly);
        EXPECT_EQ(std::vector<ClassId>(ids.begin(), ids.end()), c.expected);
        // The second overload needs a descriptor, so the unregistered id 29 is checked through the
        // id overload alone.
        if (const ClassDescriptor* type = findClassById(c.type)) {
            DynamicArray<const ClassDescriptor*> descriptors;
            collectDerivedClasses(*type, descriptors, c.concreteOnly);
            // Fatal, because the loop below indexes both lists with the same i.
            ASSERT_EQ(descriptors.size(), ids.size());
            for (int32_t i = 0; i < ids.size(); ++i) EXPECT_EQ(descriptors[i]->classId, ids[i]);
        }
    }
}

TEST_F(TypeRegistryTest, NameLookUpsFoldOnlyAsciiLettersWhenAsked) {
    struct Case {
        const char* name;
        bool ignoreCase;
        // The value -1 can stand for "not found" because the registry refuses to register a class
        // under that id.
        ClassId expected;  // -1: not found
    };
    const Case cases[] = {
        {"TestBox", false, kTestBoxId},     {"testbox", false, -1},         {"testbox", true, kTestBoxId},
        {"TESTBOX", true, kTestBoxId},      {"TestBo", true, -1},           {"NamedAsset", false, 130},
        {"ReflectedObject", false, 0},      {"Unknown", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClassDescriptor* found = findClassByName(c.name, c.ignoreCase);
        EXPECT_EQ(found != nullptr ? found->classId : -1, c.expected);
    }
    EXPECT_EQ(findClassByName(nullptr, true), nullptr);
    EXPECT_EQ(getClassIdForName("TestCircle"), kTestCircleId);
    // This look-up takes no case option and compares exactly.
    EXPECT_EQ(getClassIdForName("testcircle"), -1);
    EXPECT_STREQ(getClassNameForId(kTestLabelId), "TestLabel");
    EXPECT_STREQ(getClassNameForId(29), "");
}

// The order of the startup entries tells ids from class indices: by index TestRoundBox (11) would
// run before TestGlobalManager (17). A class without a hook for a phase adds no entry, hence the
// single lines for the other two phases.
TEST_F(TypeRegistryTest, HooksRunInClassIdOrderForEachPhase) {
    // The log is compared as a whole, so entries from before the three calls have to go first.
    eventLog().clear();
    runStartupHooks();
    runSecondHooks();
    runShutdownHooks();
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"startup TestGlobalManager", "startup TestRoundBox",
                                                    "second TestGlobalManager", "shutdown TestRoundBox"}));
}

TEST_F(TypeRegistryTest, MarkClassSetsOnlyTheMarkFlag) {
    EXPECT_EQ(gTestCircleDescriptor.markFlag, 0);
    getTypeRegistry()->markClass(kTestCircleId);
    getTypeRegistry()->markClass(29);  // unregistered: nothing happens
    EXPECT_EQ(gTestCircleDescriptor.markFlag, 1);
    EXPECT_EQ(gTestBoxDescriptor.markFlag, 0);
    EXPECT_EQ(getTypeRegistry()->maxClassId(), static_cast<uint32_t>(kLastPrimitiveClassId));
}

TEST_F(TypeRegistryTest, PlaceholdersAreOnePerIdAndNeverNumbered) {
    const ClassDescriptor* placeholder = getUnknownClassDescriptor(77);
    ASSERT_NE(placeholder, nullptr);
    // Asking again returns the same pointer, so placeholders can be compared by address.
    EXPECT_EQ(getUnknownClassDescriptor(77), placeholder);
    EXPECT_NE(getUnknownClassDescriptor(78), placeholder);
    EXPECT_EQ(placeholder->classId, 77);
    EXPECT_EQ(placeholder->objectSize, -1);
    EXPECT_EQ(placeholder->classIndex, kUnnumberedClassIndex);
    EXPECT_EQ(placeholder->descendantCount, 0);
    EXPECT_EQ(placeholder->base, nullptr);
    EXPECT_EQ(placeholder->factory, nullptr);
    EXPECT_STREQ(placeholder->secondName, "");
    // Creating a placeholder does not register the id; ordinary look-ups still miss it.
    EXPECT_EQ(findClassById(77), nullptr);
    // Class tests against a placeholder fail for every class.
    EXPECT_FALSE(gTestBoxDescriptor.isDerivedFrom(*placeholder));

    // Opened only now, so that the count covers the request for -1 and nothing earlier.
    ReportCapture capture;
    EXPECT_EQ(getUnknownClassDescriptor(-1), nullptr);
    EXPECT_EQ(capture.count(), 1u);
}

// Lets eight threads ask for 64 overlapping ids at once and then checks that each id gave all of
// them the same pointer.
TEST_F(TypeRegistryTest, EightThreadsAskingForTheSameIdsGetOneDescriptorEach) {
    constexpr int kThreads = 8;
    constexpr ClassId kFirstId = 1000;
    constexpr int kIds = 64;
    // Sized before the threads start and never resized afterwards; each thread appends only to its
    // own inner vector, so no lock is needed.
    std::vector<std::vector<const ClassDescriptor*>> seen(kThreads);
    // Holds the threads back until all have been created, so that their first requests overlap.
    // The release store pairs with the acquire load in the waiting loop.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            for (int round = 0; round < 4; ++round) {
                for (int i = 0; i < kIds; ++i) {
                    // Each thread walks the ids from its own starting point.
                    ClassId id = kFirstId + (i + t * 7) % kIds;
                    const ClassDescriptor* placeholder = getUnknownClassDescriptor(id);
                    // Only the first round is recorded, which gives 64 entries per thread. A wrong
                    // answer in any round adds a null entry, and the size check after the join
                    // catches it.
                    if (round == 0) seen[t].push_back(placeholder);
                    if (placeholder == nullptr || placeholder->classId != id) seen[t].push_back(nullptr);
                }
            }
        });
    }
    go.store(true, std::memory_order_release);
    // The vectors may be read only after the join.
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kIds; ++i) {
        const ClassDescriptor* expected = getUnknownClassDescriptor(kFirstId + i);
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_EQ(seen[t].size(), static_cast<size_t>(kIds));
            // Undoes the thread's offset to find the step at which it asked for id i. For t = 2
            // and i = 3 that is (3 - 14 + 64) % 64 = 53, and (53 + 14) % 64 is 3 again. Adding
            // kIds keeps the index from going negative.
            EXPECT_EQ(seen[t][(i - t * 7 % kIds + kIds) % kIds], expected) << "thread " << t << " id " << i;
        }
    }
}

}  // namespace
}  // namespace engine::test
