/*
 * Checks the behaviour of a live ApplicationSettings object: what resetting and validating change,
 * what finishSetup() passes on to the log, cursor and colour-space code, and how the object enters
 * and leaves its two places, the access pointer and global manager slot 0. finishSetup() sets the
 * pointer, while the tests fill the slot by hand. Callbacks stand in for the window code: one
 * records cursor calls in a shared vector, the other answers device queries from a flag, and both
 * are reset before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/display/DefaultCursor.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/ApplicationSettingsTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"

namespace engine::test {
namespace {

struct CursorCall {
    ReflectedObject* texture;
    float x;
    float y;
};

// The callback installed in SetUp() captures nothing, so it reaches the record through this shared
// vector.
std::vector<CursorCall>& cursorCalls() {
    static std::vector<CursorCall> calls;
    return calls;
}

bool gDevicePresent = false;

class ApplicationSettingsTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        cursorCalls().clear();
        gDevicePresent = false;
        setDefaultCursorCall([](ReflectedObject* texture, float x, float y) { cursorCalls().push_back({texture, x, y}); });
        setDevicePresenceQuery([] { return gDevicePresent; });
    }
    void TearDown() override {
        // Taken out before the base teardown, so that nothing run there reaches this test's
        // callbacks.
        setDefaultCursorCall(nullptr);
        setDevicePresenceQuery(nullptr);
        SettingsFixture::TearDown();
    }

    static void setModes(ApplicationSettings* settings, std::vector<uint32_t> modes) {
        settings->logStackTraceModes.clear();
        for (uint32_t mode : modes) settings->logStackTraceModes.push_back(mode);
    }
    static std::vector<uint32_t> modesOf(const ApplicationSettings* settings) {
        return std::vector<uint32_t>(settings->logStackTraceModes.begin(), settings->logStackTraceModes.end());
    }
};

TEST_F(ApplicationSettingsTest, TheClassRegistersUnderItsIdWithBothHooks) {
    const ClassDescriptor* found = findClassById(kClassIdApplicationSettings);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, ApplicationSettings::staticDescriptor());
    EXPECT_STREQ(found->name, "ApplicationSettings");
    EXPECT_EQ(found->base, GlobalManagerBase::staticDescriptor());
    EXPECT_FALSE(found->isAbstract);
    EXPECT_EQ(getGlobalManagerExpectedClass(kApplicationSettingsSlot), found);
    // The first hook registered the seven former names.
    const FieldRenameRegistry* renames = findGlobalFieldRenames();
    ASSERT_NE(renames, nullptr);
    for (const RenamedSettingsField& renamed : kApplicationSettingsRenamedFields) {
        const FormerFieldNames* former = renames->formerNames(kClassNameApplicationSettings, renamed.currentName);
        // Looked up by class and current name; the answer holds the names the field once had,
        // which must include the one in the table.
        ASSERT_NE(former, nullptr) << renamed.currentName;
        EXPECT_EQ(former->count(renamed.formerName), 1u) << renamed.currentName;
    }
}

TEST_F(ApplicationSettingsTest, ResetLeavesTheConstructionDefaultsAndPadsTheModes) {
    auto* settings = create<ApplicationSettings>(*ApplicationSettings::staticDescriptor());
    // The constructor's state: texts and arrays empty, every aspect allowed.
    EXPECT_TRUE(settings->field84.empty());
    EXPECT_TRUE(settings->logStackTraceModes.empty());
    for (uint8_t entry : settings->allowedAspectRatios.entries) EXPECT_EQ(entry, 1);

    // These changes fall into two groups. The identifier, folder names, fields 91 to 93, aspect
    // entries, field 86 and logos must survive the reset; the screen width, field 56, the splash
    // flag and the rectangle must go back to their defaults. The mode list lies between the two:
    // its three entries are kept and three 1s are added.
    settings->settingsIdentifier.bytes[3] = 7;
    settings->folderGroupName = "group";
    settings->folderApplicationName = "app";
    settings->field91 = "a";
    settings->field92 = "b";
    settings->field93 = "c";
    settings->allowedAspectRatios.entries[2] = 0;
    settings->field86.push_back(ObjectReference{5});
    settings->splashSettings.logos.emplace_back().duration = 3.0f;
    setModes(settings, {4, 0, 3});
    settings->defaultScreenWidth = 5;
    settings->field56 = 0;
    settings->splashSettings.showSplash = 0;
    settings->splashSettings.splashRectB.width = 0.5f;

    settings->resetToDefaults();
    EXPECT_EQ(settings->settingsIdentifier.bytes[3], 7);
    EXPECT_EQ(settings->folderGroupName, "group");
    EXPECT_EQ(settings->folderApplicationName, "app");
    EXPECT_EQ(settings->field91 + settings->field92 + settings->field93, "abc");
    EXPECT_EQ(settings->allowedAspectRatios.entries[2], 0);
    EXPECT_EQ(settings->field86.size(), 1);
    ASSERT_EQ(settings->splashSettings.logos.size(), 1);
    EXPECT_EQ(modesOf(settings), (std::vector<uint32_t>{4, 0, 3, 1, 1, 1})) << "only the new entries become 1";
    EXPECT_EQ(settings->defaultScreenWidth, 1024);
    EXPECT_EQ(settings->field56, 2);
    EXPECT_EQ(settings->splashSettings.showSplash, 1);
    EXPECT_EQ(settings->splashSettings.splashRectB.width, 1.0f);
    EXPECT_EQ(settings->field84, kApplicationSettingsDefaultText84);
    // Pins the lengths of the default texts, so an edit that changes either length shows up here.
    EXPECT_EQ(settings->field84.size(), 23u);
    EXPECT_EQ(std::string(kApplicationSettingsDefaultText85).size(), 3u);
    EXPECT_EQ(settings->field85, kApplicationSettingsDefaultText85);

    setModes(settings, {2, 2, 2, 2, 2, 2, 2, 2});
    settings->resetToDefaults();
    EXPECT_EQ(modesOf(settings).size(), 8u) << "a longer list keeps its entries";
}

TEST_F(ApplicationSettingsTest, ValidationClampsTheColourSpaceAndPadsTheModes) {
    ApplicationSettings* settings = makeSettings();
    // The valid range is 0 to 1, so 5 becomes 1 and -3 becomes 0; the extremes of int32_t check
    // that the clamping does not wrap.
    const std::pair<int32_t, int32_t> cases[] = {{5, 1}, {1, 1}, {0, 0}, {-3, 0}, {INT32_MIN, 0}, {INT32_MAX, 1}};
    for (auto [stored, expected] : cases) {
        // Set through the member itself, so the out-of-range value is there for validate() to
        // correct.
        settings->activeColorSpace_ = stored;
        settings->validate();
        EXPECT_EQ(settings->activeColorSpace(), expected) << stored;
    }
    setModes(settings, {0, 2, 0});
    // The padding must come from preparePass() too, without a call to validate() here.
    settings->preparePass();
    EXPECT_EQ(modesOf(settings), (std::vector<uint32_t>{0, 2, 0, 1, 1, 1}));
}

TEST_F(ApplicationSettingsTest, SetUpAppliesSixModesAndInstallsTheSettings) {
    EXPECT_EQ(getActiveColorSpace(), -1) << "no settings yet";
    ApplicationSettings* settings = makeSettings();
    // Out of range on purpose: getActiveColorSpace() must answer 1 below, so finishSetup() has to
    // correct the value as well.
    settings->activeColorSpace_ = 5;
    setModes(settings, {0, 1, 2, 0, 1, 2, 0, 0});
    settings->finishSetup(kSetupAfterLoad);
    EXPECT_EQ(getApplicationSettingsAccess(), settings);
    EXPECT_EQ(getActiveColorSpace(), 1);
    for (int32_t severity = 0; severity < kLogSeverityCount; ++severity) {
        EXPECT_EQ(getSeverityMode(severity), int32_t(settings->logStackTraceModes[severity])) << severity;
    }
    EXPECT_EQ(modesOf(settings).size(), 8u) << "eight stay, six apply";

    // A second set-up replaces the modes in force. Severity 5 had 2 from the longer list and now
    // gets 1 from the padding, so the padding has to happen before the modes are applied.
    setModes(settings, {2, 0});
    settings->finishSetup(kSetupAfterLoad);
    EXPECT_EQ(modesOf(settings), (std::vector<uint32_t>{2, 0, 1, 1, 1, 1}));
    EXPECT_EQ(getSeverityMode(0), 2);
    EXPECT_EQ(getSeverityMode(5), 1);

    // Another instance that is not installed leaves the slot alone when it goes.
    auto* other = makeSettings();
    // Destruction clears the access pointer if it names the object itself; other was not set up,
    // so the pointer still names settings.
    destroyObjectIgnoringFiles(other);
    EXPECT_EQ(getApplicationSettingsAccess(), settings);
    destroyObjectIgnoringFiles(settings);
    EXPECT_EQ(getApplicationSettingsAccess(), nullptr);
    EXPECT_EQ(getActiveColorSpace(), -1);
}

TEST_F(ApplicationSettingsTest, TheDefaultCursorGoesToTheWindowCodeOnlyWithADevice) {
    ApplicationSettings* settings = makeSettings();
    // A plain test object serves as the texture, since it is found by instance id and passed on as
    // it is.
    auto* texture = create<TestCircle>(gTestCircleDescriptor);
    settings->defaultCursorTexture.instanceId = texture->getInstanceId();
    settings->defaultCursorHotspot = Vector2(3.0f, 4.5f);
    // Modes 1 and 2 apply the cursor, 0 and 3 do not, and without a device neither 1 nor 2 does.
    const struct {
        int32_t mode;
        bool device;
        size_t calls;
    } cases[] = {{1, true, 1}, {2, true, 1}, {0, true, 0}, {3, true, 0}, {1, false, 0}, {2, false, 0}};
    for (const auto& c : cases) {
        cursorCalls().clear();
        gDevicePresent = c.device;
        settings->finishSetup(c.mode);
        // Stops the test if the count is wrong, because the checks below index entry 0.
        ASSERT_EQ(cursorCalls().size(), c.calls) << c.mode << " " << c.device;
        if (c.calls == 1) {
            EXPECT_EQ(cursorCalls()[0].texture, texture);
            EXPECT_EQ(cursorCalls()[0].x, 3.0f);
            EXPECT_EQ(cursorCalls()[0].y, 4.5f);
        }
    }

    // The second class hook applies it without a mode, from the settings in slot 0.
    cursorCalls().clear();
    gDevicePresent = true;
    runSecondHooks();
    EXPECT_TRUE(cursorCalls().empty()) << "slot 0 is empty";
    setGlobalManager(kApplicationSettingsSlot, settings);
    // An empty reference still leads to a call, with a null texture, so the count goes from 0 to
    // 1.
    settings->defaultCursorTexture = ObjectReference();
    runSecondHooks();
    ASSERT_EQ(cursorCalls().size(), 1u);
    EXPECT_EQ(cursorCalls()[0].texture, nullptr) << "no texture: the system cursor";
    // The record is not cleared here: the count staying at 1 shows that no call was added.
    gDevicePresent = false;
    runSecondHooks();
    EXPECT_EQ(cursorCalls().size(), 1u);

    // Headless: nothing installed, nothing happens.
    setDefaultCursorCall(nullptr);
    setDevicePresenceQuery(nullptr);
    EXPECT_FALSE(isGraphicsDevicePresent());
    settings->finishSetup(1);
    setDefaultCursor(nullptr, 0, 0);
}

TEST_F(ApplicationSettingsTest, AspectRatiosMatchTheKnownFourOrFallToEntryZero) {
    ApplicationSettings* settings = makeSettings();
    // Each row sets the five entries, then asks about one size. A size that matches a known ratio
    // is decided by that ratio's entry; otherwise entry 0 decides. 1366 / 768 is about 1.7786
    // against 1.7778 for 16:9, a gap the tolerance covers, and in the last row the two minus signs
    // cancel to give 4:3.
    const struct {
        int32_t width, height;
        uint8_t entries[5];  // entry 0 first
        bool allowed;
    } cases[] = {
        {0, 768, {1, 0, 0, 0, 0}, true},      // no ratio is tested: entry 0
        {0, 768, {0, 1, 1, 1, 1}, false},
        {1024, 0, {1, 0, 0, 0, 0}, true},
        {1024, 768, {0, 1, 0, 0, 0}, true},   // 4:3
        {1024, 768, {1, 0, 1, 1, 1}, false},  // a matching disallowed ratio wins over entry 0
        {1280, 1024, {0, 0, 1, 0, 0}, true},  // 5:4
        {1680, 1050, {0, 0, 0, 1, 0}, true},  // 16:10
        {1920, 1080, {0, 0, 0, 0, 1}, true},  // 16:9
        {1366, 768, {0, 0, 0, 0, 1}, true},   // within the tolerance of 16:9
        {1920, 1080, {1, 1, 1, 1, 0}, false},
        {3000, 1000, {1, 0, 0, 0, 0}, true},  // 3:1 is no known ratio
        {3000, 1000, {0, 1, 1, 1, 1}, false},
        {-1024, -768, {0, 1, 0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 5; ++i) settings->allowedAspectRatios.entries[i] = c.entries[i];
        EXPECT_EQ(settings->isAspectRatioAllowed(c.width, c.height), c.allowed) << c.width << "x" << c.height;
    }
    // The four known ratios have indexes 1 to 4, so 0 and 5 test the nearest index on either side.
    EXPECT_EQ(knownAspectRatio(0), 0.0f);
    EXPECT_EQ(knownAspectRatio(5), 0.0f);
}

TEST_F(ApplicationSettingsTest, SlotZeroAnswersOnlyWithApplicationSettings) {
    EXPECT_EQ(getApplicationSettings(), nullptr);
    ApplicationSettings* settings = makeSettings();
    setGlobalManager(kApplicationSettingsSlot, settings);
    EXPECT_EQ(getApplicationSettings(), settings);
    // The slot itself takes an object of another class, so the lookup has to check the class
    // before it answers.
    setGlobalManager(kApplicationSettingsSlot, create<TestGlobalManager>(gTestGlobalManagerDescriptor));
    EXPECT_EQ(getApplicationSettings(), nullptr) << "another class in the slot is not taken for the settings";
    setGlobalManager(kApplicationSettingsSlot, settings);
    destroyObjectIgnoringFiles(settings);
    EXPECT_EQ(getGlobalManager(kApplicationSettingsSlot), nullptr) << "the slot is cleared as the settings go";
}

}  // namespace
}  // namespace engine::test
