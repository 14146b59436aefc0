/*
 * Exercises CallbackList, a fixed-size list of function pointers that are called in the order they
 * were added, and CallbackHub, the record that holds the engine's lists. An entry is either plain
 * or takes its user data as an extra first argument. The callbacks here write to one global
 * vector, which the fixture clears before its tests, and their return values differ so that a test
 * can tell whose result came back. Invocation checks the argument types of an entry, so a list is
 * meant for one signature.
 */
#include "core/threads/CallbackList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/CallbackHub.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Every callback appends what it was called with, so one vector shows order,
// kind and arguments together.
std::vector<std::string> gCalls;

// Puts a space before each value, not between them, so the result can be joined straight to a
// name: {3, 4} gives " 3 4".
std::string joined(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) {
        text += ' ';
        text += std::to_string(v);
    }
    return text;
}

// User data must point to an int, because it is read without a null test. A callback added with
// null user data must therefore not be invoked through this helper.
std::string dataName(void* userData) { return std::to_string(*static_cast<int*>(userData)); }

int32_t plain0() { gCalls.push_back("plain"); return 10; }
int32_t data0(void* d) { gCalls.push_back("data " + dataName(d)); return 20; }
int32_t plain1(int a) { gCalls.push_back("plain" + joined({a})); return a; }
// The negated result tells this callback from plain1, which returns the argument itself.
int32_t data1(void* d, int a) { gCalls.push_back("data " + dataName(d) + joined({a})); return -a; }
int32_t plain2(int a, int b) { gCalls.push_back("plain" + joined({a, b})); return a + b; }
// Returns the product where plain2 returns the sum, so 3 and 4 give 12 here and 7 there.
int32_t data2(void* d, int a, int b) { gCalls.push_back("data " + dataName(d) + joined({a, b})); return a * b; }
void plain3(int a, int b, int c) { gCalls.push_back("plain" + joined({a, b, c})); }
void data3(void* d, int a, int b, int c) { gCalls.push_back("data " + dataName(d) + joined({a, b, c})); }
void plain4(int a, int b, int c, int e) { gCalls.push_back("plain" + joined({a, b, c, e})); }
void data4(void* d, int a, int b, int c, int e) { gCalls.push_back("data " + dataName(d) + joined({a, b, c, e})); }
void plain5(int a, int b, int c, int e, int f) { gCalls.push_back("plain" + joined({a, b, c, e, f})); }
void data5(void* d, int a, int b, int c, int e, int f) {
    gCalls.push_back("data " + dataName(d) + joined({a, b, c, e, f}));
}
void plainVoid0() { gCalls.push_back("void"); }

// The three numbers serve twice: their addresses are the user data, and their values are the names
// that show up in the recorded calls. They live as long as the fixture, and so outlast the lists
// local to a test.
class CallbackListTest : public ::testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
    int first_ = 1;
    int second_ = 2;
    int third_ = 3;
};

// An empty list has no signature yet, so it can be invoked with any number of arguments. Without a
// callback to supply a result, the forms that return one give 0.
TEST_F(CallbackListTest, EmptyListCallsNothingAndReturnsZero) {
    CallbackList list;
    EXPECT_EQ(list.invokeAllWithoutArgs(), 0);
    EXPECT_EQ(list.invokeAll(5), 0);
    EXPECT_EQ(list.invokeAll(5, 6), 0);
    list.invokeAll(1, 2, 3);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(list.size(), 0u);
}

// The index of a list is the number of arguments its callbacks take. Plain and data entries are
// added in differing order, so the expected calls would show it if the kinds were run in separate
// groups.
TEST_F(CallbackListTest, BothKindsAtEveryArityAreCalledInOrderWithTheirArguments) {
    CallbackList lists[6];
    lists[0].add(&plain0);
    lists[0].add(nullptr, &data0, &first_);
    lists[0].add(&plain0, nullptr, &second_);  // plain entries keep their user data but do not receive it
    lists[1].add(&plain1);
    lists[1].add(nullptr, &data1, &first_);
    lists[2].add(nullptr, &data2, &second_);
    lists[2].add(&plain2);
    lists[3].add(&plain3);
    lists[3].add(nullptr, &data3, &first_);
    lists[4].add(nullptr, &data4, &second_);
    lists[4].add(&plain4);
    lists[5].add(&plain5);
    lists[5].add(nullptr, &data5, &first_);

    EXPECT_EQ(lists[0].invokeAllWithoutArgs(), 10);  // the last result
    // The data callback comes last, so its -7 replaces the 7 of the plain one.
    EXPECT_EQ(lists[1].invokeAll(7), -7);
    // Here the plain callback is last: 3 + 4 = 7 wins over the earlier product of 12.
    EXPECT_EQ(lists[2].invokeAll(3, 4), 7);
    // From three arguments on there is no result to read, and this is settled at compile time.
    static_assert(std::is_void_v<decltype(lists[3].invokeAll(1, 2, 3))>);
    lists[3].invokeAll(1, 2, 3);
    lists[4].invokeAll(1, 2, 3, 4);
    lists[5].invokeAll(1, 2, 3, 4, 5);

    const std::vector<std::string> expected = {
        "plain",           "data 1",           "plain",
        "plain 7",         "data 1 7",         "data 2 3 4",
        "plain 3 4",       "plain 1 2 3",      "data 1 1 2 3",
        "data 2 1 2 3 4",  "plain 1 2 3 4",    "plain 1 2 3 4 5",
        "data 1 1 2 3 4 5",
    };
    EXPECT_EQ(gCalls, expected);
    // The plain entry was called without its user data, yet the pointer is still stored with it.
    EXPECT_EQ(lists[0].entry(2).userData, &second_);
}

// When both functions are given, the data function is dropped while the user data stays. The
// result shows which one ran: data1 would have returned -9.
TEST_F(CallbackListTest, AddWithBothFunctionsStoresThePlainOne) {
    CallbackList list;
    list.add(&plain1, &data1, &first_);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.entry(0).kind, CallbackList::kKindPlain);
    EXPECT_EQ(list.entry(0).userData, &first_);
    EXPECT_EQ(list.invokeAll(9), 9);
    EXPECT_EQ(gCalls, std::vector<std::string>{"plain 9"});
}

// The result belongs to the last entry, not to the last one that returned something. The 10 from
// plain0 is overwritten by the 0 that stands for a void callback.
TEST_F(CallbackListTest, VoidCallbackMakesTheResultZero) {
    CallbackList list;
    list.add(&plain0);
    list.add(&plainVoid0);
    EXPECT_EQ(list.invokeAllWithoutArgs(), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"plain", "void"}));
}

// A callback without arguments has no other way to reach its list, so the test must set this
// pointer before invoking.
CallbackList* gGrowingList = nullptr;
void addsAnother() {
    gCalls.push_back("adder");
    gGrowingList->add(&plainVoid0);
}

// The loop has to look at the size again on each step; a size taken at the start would end the
// pass after the first entry. The callback adds a different function and not itself, so the pass
// comes to an end.
TEST_F(CallbackListTest, CallbackAddedDuringInvocationRunsInTheSamePass) {
    CallbackList list;
    gGrowingList = &list;
    list.add(&addsAnother);
    list.invokeAllWithoutArgs();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"adder", "void"}));
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(CallbackListTest, SixtyFifthAddIsReportedAndChangesNothing) {
    test::ReportCapture capture;
    CallbackList list;
    // Fills all 64 places without a report, which puts the limit exactly at the next add.
    for (uint32_t i = 0; i < CallbackList::kCapacity; ++i) list.add(nullptr, &data0, &first_);
    EXPECT_EQ(capture.count(), 0u);
    list.add(&plain0);
    EXPECT_EQ(list.size(), 64u);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("Callback list is full"));
    // The result is the 20 of data0; a stored plain0 would have come last and returned 10.
    EXPECT_EQ(list.invokeAllWithoutArgs(), 20);  // the plain callback was not stored
    EXPECT_EQ(gCalls.size(), 64u);
}

TEST_F(CallbackListTest, NullCallbackIsReportedAndNotStored) {
    test::ReportCapture capture;
    CallbackList list;
    // Gives the null a function type, so the call names a signature but holds no function.
    int32_t (*unset)() = nullptr;
    list.add(unset, nullptr, &first_);
    list.add(&plain0);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("null callback"));
    EXPECT_EQ(list.invokeAllWithoutArgs(), 10);
    EXPECT_EQ(gCalls, std::vector<std::string>{"plain"});
}

// An entry is found by its function and user data together. The list has data1 twice, with
// different user data, so removing one must leave the other, and the gap must close without
// changing the order of the rest.
TEST_F(CallbackListTest, RemoveMatchesFunctionAndUserDataAndKeepsOrder) {
    CallbackList list;
    list.add(nullptr, &data1, &first_);
    list.add(&plain1);
    list.add(nullptr, &data1, &second_);
    // The function is in the list, but not with this user data, so nothing is removed.
    EXPECT_FALSE(list.remove(&data1, &third_));
    EXPECT_FALSE(list.remove(&plain2));
    EXPECT_TRUE(list.remove(&data1, &first_));
    EXPECT_EQ(list.size(), 2u);
    list.invokeAll(4);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"plain 4", "data 2 4"}));
    EXPECT_TRUE(list.remove(&plain1));
    EXPECT_TRUE(list.remove(&data1, &second_));
    EXPECT_EQ(list.size(), 0u);
}

// The query asks whether the function is called without usable user data. A plain entry answers
// yes even with a stored pointer, a data entry just when its pointer is null, and a function that
// was not added gives no. The list mixes signatures, which is fine because it is not invoked.
TEST_F(CallbackListTest, RegisteredWithoutUserDataQuery) {
    CallbackList list;
    list.add(&plain1, nullptr, &first_);  // plain: called without user data even though it has some
    list.add(nullptr, &data2, &first_);   // receives user data
    list.add(nullptr, &data0, nullptr);   // kind 1 with null user data
    EXPECT_TRUE(list.isRegisteredWithoutUserData(&plain1));
    EXPECT_FALSE(list.isRegisteredWithoutUserData(&data2));
    EXPECT_TRUE(list.isRegisteredWithoutUserData(&data0));
    EXPECT_FALSE(list.isRegisteredWithoutUserData(&plain2));
}

TEST_F(CallbackListTest, EntryOfOtherArgumentTypesIsReportedAndSkipped) {
    test::ReportCapture capture;
    CallbackList list;
    list.add(&plain1);
    list.add(&plain2);
    // The skipped entry stands last but does not touch the result, unlike a void callback, which
    // would set it to 0.
    EXPECT_EQ(list.invokeAll(6), 6);
    EXPECT_EQ(gCalls, std::vector<std::string>{"plain 6"});
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("other argument types"));
}

// Ties each accessor to a fixed index, so a list that is added or moved within the record shows up
// here.
TEST(CallbackHub, IsOneRecordOfFiftyOneListsWithNamedAccessors) {
    CallbackHub& hub = getCallbackHub();
    EXPECT_EQ(&hub, &getCallbackHub());
    struct Named {
        CallbackList* list;
        uint32_t index;
    };
    // The ten renderer lists are reached by a number added to 36, so 0 gives list 36 and 9 gives
    // list 45, right before logEntry at 46.
    const Named named[] = {
        {&hub.scriptManagerEvents(), 1},
        {&hub.sceneSetup(), 2},
        {&hub.asyncLoadFirst(), 5},
        {&hub.asyncLoadSecond(), 6},
        {&hub.unreferencedObjectsCollected(), 7},
        {&hub.sceneLoadStep(), 8},
        {&hub.firstPhaseFinished(), 10},
        {&hub.deviceCreated(), 11},
        {&hub.engineInitialized(), 12},
        {&hub.settingsLoaded(), 13},
        {&hub.gpuCapabilitiesReady(), 14},
        {&hub.destroyingSceneObjects(), 15},
        {&hub.applicationStateChanged(), 24},
        {&hub.quitRequested(), 26},
        {&hub.secondPhaseSetup(), 31},
        {&hub.beforeFirstSceneLoad(), 32},
        {&hub.cameraRender(), 33},
        {&hub.cameraImmediateRender(), 34},
        {&hub.cullingSetup(), 35},
        {&hub.rendererList(0), 36},
        {&hub.rendererList(9), 45},
        {&hub.logEntry(), 46},
        {&hub.sceneEvents(), 47},
        {&hub.lightEvents(), 48},
        {&hub.lightProbesChanged(), 49},
        {&hub.pluginEvents(), 50},
    };
    // Compares addresses, so an accessor must return the very list at that index and not an equal
    // one.
    for (const Named& n : named) EXPECT_EQ(n.list, &hub.list(n.index)) << n.index;
    // The lists lie one after another in index order.
    for (uint32_t i = 1; i < CallbackHub::kListCount; ++i) EXPECT_LT(&hub.list(i - 1), &hub.list(i));
}

void plainWide(uintptr_t a) { gCalls.push_back("plain " + std::to_string(a)); }
void dataWide(void* d, uintptr_t a) { gCalls.push_back("data " + dataName(d) + " " + std::to_string(a)); }
// Differs from plainWide just in having a result, to show that the return type does not keep an
// entry from being called.
int32_t plainWideCounted(uintptr_t a) {
    gCalls.push_back("counted " + std::to_string(a));
    return 99;
}

TEST_F(CallbackListTest, InvokeWithArgumentPassesUserDataThenTheArgumentAndIgnoresResults) {
    CallbackList list;
    list.invokeWithArgument(1);
    EXPECT_TRUE(gCalls.empty());

    list.add(nullptr, &dataWide, &first_);
    list.add(&plainWide);
    list.add(&plainWideCounted);
    // A pointer travels at full width.
    const uintptr_t pointer = reinterpret_cast<uintptr_t>(&second_);
    list.invokeWithArgument(pointer);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"data 1 " + std::to_string(pointer), "plain " + std::to_string(pointer),
                                                "counted " + std::to_string(pointer)}));
}

// The first entry takes an int and not a uintptr_t. The value 7 would fit either, but the types
// decide, so the entry is skipped with a report and the pass goes on to the next one.
TEST_F(CallbackListTest, InvokeWithArgumentSkipsAnEntryOfAnotherSignatureWithAReport) {
    test::ReportCapture capture;
    CallbackList list;
    list.add(&plain1);
    list.add(&plainWide);
    list.invokeWithArgument(7);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"plain 7"}));
    EXPECT_TRUE(capture.contains("other argument types"));
}

}  // namespace
}  // namespace engine
