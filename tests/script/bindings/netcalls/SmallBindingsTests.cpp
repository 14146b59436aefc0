// The small binding modules through fixture scripts: the scratch allocator's
// size, the memory totals, the running flag, the fixed answers, the
// unsupported-feature report and the wind source's settings setters.

#include <gtest/gtest.h>

#include <string>

#include "GameplayTestSupport.h"
#include "core/memory/GlobalAllocator.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ToggleableComponent.h"
#include "script/bindings/SettingsReceiverSlot.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "wind/WindClasses.h"
#include "wind/WindSource.h"
#include "wind/WindSourceScriptSettings.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes.
const bool windClassesAdded = (addWindClassRegistrations(), true);

// Each test runs against a wind settings receiver that SetUp puts in the script slot and TearDown
// takes out. The setters reach a wind source through that slot, so a test may empty it to see them
// refuse.
class SmallBindingsTest : public GameplayTest {
protected:
    // The engine's allocator sets and the main thread's scratch allocator, as the process start-up builds them.
    static void SetUpTestSuite() { initMainThreadMemory(); }

    void SetUp() override {
        // Reading the flag here ties the fixture to the registration, which has to come before the
        // base set-up.
        ASSERT_TRUE(windClassesAdded);
        GameplayTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so it has to be asked
        // about here before anything is installed.
        if (IsSkipped()) return;
        setScriptSettingsReceiver(&windSourceSettingsReceiver());
    }
    void TearDown() override {
        setScriptSettingsReceiver(nullptr);
        GameplayTest::TearDown();
    }

    WindSource* windSource() {
        GameEntity* owner = entity("Wind");
        addComponentByNameForScript(*owner, "WindSource");
        // The component is added by name and then looked up by its descriptor. The lookup gives
        // null if the add failed, which the setter test asserts against.
        return static_cast<WindSource*>(owner->queryComponent(*WindSource::staticDescriptor()));
    }

    std::string setWind(ReflectedObject* target, int32_t which, float value) {
        // Plain values go in by address and objects as their wrapper. A null target is passed on
        // as a null script reference instead of being wrapped.
        return callFixture("Small", "SetWind", {target != nullptr ? wrapperOf(target) : nullptr, &which, &value});
    }
};

TEST_F(SmallBindingsTest, AScratchSizeBelowOneMebibyteIsRefusedAndChangesNothing) {
    struct Case {
        int32_t bytes;
        const char* expected;
    };
    // One mebibyte is 1048576 bytes, so the first row is one byte short and the last is the
    // smallest size accepted. Zero and a negative size take the same refusal.
    const Case cases[] = {
        {1048575, "False unchanged"},
        {0, "False unchanged"},
        {-1, "False unchanged"},
        // On the system heap (the sanitizer builds) there is no scratch arena to resize.
        {1048576, GlobalAllocator::instance().forwardsToSystem() ? "False unchanged" : "True"},
    };
    for (const Case& c : cases) {
        // The case is const and the call takes a plain address, so the value is copied first.
        int32_t bytes = c.bytes;
        const std::string seen = callFixture("Small", "Scratch", {&bytes});
        // Compares only the start of the answer, so the accepted case may carry more text after
        // "True".
        EXPECT_EQ(seen.rfind(c.expected, 0), 0u) << c.bytes << ": " << seen;
    }
}

TEST_F(SmallBindingsTest, FreeReservedMemoryIsReservedMinusUsed) {
    EXPECT_EQ(callFixture("Small", "FreeReserved"), "True True True");
}

TEST_F(SmallBindingsTest, TheRunningFlagFollowsTheComponentAndANullComponentRaises) {
    // Two components with opposite flags: an answer that ignored its argument would fail one of
    // the two checks.
    EntityComponent* running = addToggle(entity("Running"), true);
    EntityComponent* stopped = addToggle(entity("Stopped"), false);
    EXPECT_EQ(callFixture("Small", "Running", {wrapperOf(running)}), "True True");
    EXPECT_EQ(callFixture("Small", "Running", {wrapperOf(stopped)}), "False False");
    // The exception's type name opens the answer and its message may follow, hence the prefix
    // match.
    EXPECT_EQ(callFixture("Small", "Running", {nullptr}).rfind("NullReferenceException", 0), 0u);
}

TEST_F(SmallBindingsTest, TheFixedAnswersAndANewEmptyNameListEachTime) {
    EXPECT_EQ(callFixture("Small", "Facts"), "31 0 False 0");
}

TEST_F(SmallBindingsTest, EachUnsupportedFeatureCallReportsOneError) {
    LogRecorder log;
    callFixture("Small", "Unsupported");
    const std::vector<LoggedEntry> reports = log.matching("not supported");
    // Exactly three reports, so a call that reports twice or stays silent fails here, before the
    // entries are looked at.
    ASSERT_EQ(reports.size(), 3u);
    // Tests the error bit alone; other type flags may be set beside it.
    for (const LoggedEntry& entry : reports)
        EXPECT_NE(entry.typeFlags & kReportError, 0u);
}

TEST_F(SmallBindingsTest, TheSettersWriteTheWindSourceOnlyWhenTheValueDiffers) {
    WindSource* wind = windSource();
    ASSERT_NE(wind, nullptr);
    struct Case {
        int32_t which;
        float value;
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own getter.
        float (*read)(const WindSource&);
    };
    // Each value must differ from what a new wind source holds, or the first write would be
    // skipped and the change count would stay put.
    const Case cases[] = {
        {0, 2.0f, [](const WindSource& w) { return float(w.mode()); }},
        {1, 7.5f, [](const WindSource& w) { return w.radius(); }},
        {2, 1.25f, [](const WindSource& w) { return w.strength(); }},
        {3, 0.5f, [](const WindSource& w) { return w.turbulence(); }},
        {4, 3.0f, [](const WindSource& w) { return w.pulseMagnitude(); }},
        {5, 0.75f, [](const WindSource& w) { return w.pulseFrequency(); }},
    };
    for (const Case& c : cases) {
        // The count is compared for inequality only, so the test doesn't depend on how far one
        // write moves it.
        const uint32_t before = windSourceChangeCount();
        EXPECT_EQ(setWind(wind, c.which, c.value), "ok");
        EXPECT_EQ(c.read(*wind), c.value) << c.which;
        EXPECT_NE(windSourceChangeCount(), before) << c.which;
        // Taken after the first write. The same value sent again must still answer "ok" but leave
        // this count as it is.
        const uint32_t written = windSourceChangeCount();
        EXPECT_EQ(setWind(wind, c.which, c.value), "ok");
        EXPECT_EQ(windSourceChangeCount(), written) << "setting " << c.which << " to its value writes nothing";
    }
}

// The setters write fields that only the wind source has: any other object is refused.
TEST_F(SmallBindingsTest, TheSettersRefuseAnObjectThatIsNotAWindSourceAndANullOne) {
    GameEntity* owner = entity("NotWind");
    EntityComponent* toggle = addToggle(owner, true);
    // Covers the same indices, 0 to 5, as the table of setters in the test above, so each setter
    // is tried with a wrong type and with null. A new setter needs a row there and a higher bound
    // here.
    for (int32_t which = 0; which < 6; ++which) {
        const std::string refused = setWind(toggle, which, 1.0f);
        EXPECT_EQ(refused.rfind("ArgumentException", 0), 0u) << refused;
        // The message has to name the expected type, so that a script author can tell what was
        // wrong with the argument.
        EXPECT_NE(refused.find("WindSource"), std::string::npos) << refused;
        EXPECT_EQ(setWind(nullptr, which, 1.0f).rfind("NullReferenceException", 0), 0u);
    }
    // With the slot empty even a real wind source is refused. This must stay after the loop, whose
    // refusals are about the object and need the receiver in place.
    setScriptSettingsReceiver(nullptr);
    EXPECT_EQ(setWind(windSource(), 1, 2.0f).rfind("ArgumentException", 0), 0u)
        << "without a receiver nothing is written";
}

}  // namespace
}  // namespace engine::test
