/*
 * Tests several small services: stored preferences, feature requests, the completion notice, the
 * four-lane box overlap test and a bit field setter. The preference tests run against a temporary
 * folder, and setting the owner again makes them read back what was written to disk. Feature masks
 * and the notice holder are reached through free functions and keep their state between tests, so
 * those tests use bits of their own or reset the holder first. The overlap code is compared with a
 * plain scalar loop, and ReportCapture shows which problems were reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "core/log/Report.h"
#include "core/util/BoxOverlap.h"
#include "core/util/CompletionNotice.h"
#include "core/util/FeatureMasks.h"
#include "core/util/SmallServices.h"
#include "core/util/StoredPreferences.h"
#include "platform/Environment.h"
#include "platform/Preferences.h"
#include "support/ReportCapture.h"

namespace {

namespace fs = std::filesystem;

// Points the user's configuration folder at a fresh folder for the test's life.
class PreferencesTest : public ::testing::Test {
protected:
    // Two random numbers in the folder name keep parallel runs apart. The variable has to change
    // before a test sets a preferences owner, because that is when the file is looked up and read.
    void SetUp() override {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("engine-prefs-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(root_);
        const char* previous = platform::getEnvironment("XDG_CONFIG_HOME");
        // An unset variable and an empty one are different states, so a flag records which it was.
        // The old text is copied before the variable is overwritten.
        hadPrevious_ = previous != nullptr;
        if (previous) previous_ = previous;
        platform::setEnvironment("XDG_CONFIG_HOME", root_.c_str());
    }
    void TearDown() override {
        if (hadPrevious_) platform::setEnvironment("XDG_CONFIG_HOME", previous_.c_str());
        else platform::unsetEnvironment("XDG_CONFIG_HOME");
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
    bool hadPrevious_ = false;
    std::string previous_;
};

TEST_F(PreferencesTest, AnyTextRoundTripsThroughTheFile) {
    engine::test::ReportCapture capture;
    engine::setStoredPreferencesOwner("Test Company", "Round Trip");
    // These texts contain the characters the line format itself uses: the separator, the comment
    // sign, line breaks and the escape character, plus an empty key and an empty value. The last
    // key is split into two literals because "e" is a hex digit and would otherwise be taken into
    // the \x9f escape.
    const std::pair<const char*, const char*> entries[] = {
        {"plain", "value"},
        {"key=with=equals", "value=with=equals"},
        {"#starts-like-a-comment", "#also the value"},
        {"multi\nline\r\nkey", "multi\nline\r\nvalue\n"},
        {"back\\slash\\", "\\n is not a newline\\"},
        {"empty value", ""},
        {"", "empty key"},
        {"gr\xc3\xb6\xc3\x9f" "e", "\xe2\x82\xac 5"},
    };
    for (auto [key, value] : entries) EXPECT_TRUE(engine::writeStoredString(key, value)) << key;
    fs::path file = root_ / "Test Company" / "Round Trip" / "prefs";
    ASSERT_TRUE(fs::exists(file));
    // A finished save leaves no temporary file beside the real one.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    engine::setStoredPreferencesOwner("Test Company", "Round Trip");  // reads the file again
    for (auto [key, value] : entries) EXPECT_EQ(engine::readStoredString(key), value) << key;
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(PreferencesTest, BooleansUseTheirTextsAndFallBackToTheDefault) {
    engine::setStoredPreferencesOwner("Test Company", "Booleans");
    EXPECT_TRUE(engine::readStoredBool("missing", true));
    EXPECT_FALSE(engine::readStoredBool("missing", false));
    // A missing string reads as empty, so readStoredString alone can't tell it from a stored empty
    // value.
    EXPECT_EQ(engine::readStoredString("missing"), "");

    engine::writeStoredBool("on", true);
    engine::writeStoredBool("off", false);
    engine::writeStoredString("other", "maybe");
    EXPECT_EQ(engine::readStoredString("on"), engine::kStoredTrueText);
    EXPECT_EQ(engine::readStoredString("off"), engine::kStoredFalseText);
    // The lengths are pinned because these texts are what ends up in users' files: changing them
    // would make existing files fall back to defaults.
    EXPECT_EQ(std::string(engine::kStoredTrueText).size(), 3u);
    EXPECT_EQ(std::string(engine::kStoredFalseText).size(), 2u);

    engine::setStoredPreferencesOwner("Test Company", "Booleans");
    // The defaults are the opposite of the stored values, so a fallback can't pass for a
    // successful read. "maybe" matches neither text and gives back whichever default was passed.
    EXPECT_TRUE(engine::readStoredBool("on", false));
    EXPECT_FALSE(engine::readStoredBool("off", true));
    EXPECT_TRUE(engine::readStoredBool("other", true));
    EXPECT_FALSE(engine::readStoredBool("other", false));
}

TEST_F(PreferencesTest, NamesCannotLeaveTheApplicationsFolder) {
    // Separators and the line break become underscores, so "../.." turns into the single name
    // ".._..", which no longer climbs. An empty name and "." would add no folder level of their
    // own and become "_".
    std::string path = platform::preferenceFilePath("../..", "a/../../b\\c\n");
    EXPECT_EQ(path, (root_ / ".._.." / "a_.._.._b_c_" / "prefs").string());
    EXPECT_EQ(platform::preferenceFilePath("", "."), (root_ / "_" / "_" / "prefs").string());
}

TEST_F(PreferencesTest, TheTemporaryRootServesWhenNoUserFolderIsKnown) {
    EXPECT_TRUE(platform::preferencesInUserFolder());
    const char* home = platform::getEnvironment("HOME");
    // Copied because the variable is about to be unset and is needed again below.
    std::string savedHome = home ? home : "";
    platform::unsetEnvironment("XDG_CONFIG_HOME");
    platform::unsetEnvironment("HOME");
    EXPECT_FALSE(platform::preferencesInUserFolder());
    std::string path = platform::preferenceFilePath("Company", "Product");
    // HOME is put back before the expectation and stays unset if it was unset before. The
    // fixture's teardown takes care of XDG_CONFIG_HOME.
    if (home) platform::setEnvironment("HOME", savedHome.c_str());
    EXPECT_EQ(path, platform::temporaryFolder() + "/Company/Product/prefs");
}

TEST_F(PreferencesTest, UnreadableLinesAreSkippedWithAWarning) {
    fs::create_directories(root_ / "Test Company" / "Damaged");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. Three lines are bad: one without a separator, one with the unknown
    // escape \q, and one ending in a lone backslash. The comment and the blank line don't count,
    // and the last line is read although no line break ends it.
    std::ofstream(root_ / "Test Company" / "Damaged" / "prefs")
        << "# comment\n"
           "good=kept\n"
           "no separator here\n"
           "bad\\qescape=x\n"
           "\n"
           "trailing=backslash\\\n"
           "also=good";
    engine::test::ReportCapture capture;
    engine::setStoredPreferencesOwner("Test Company", "Damaged");
    // One warning carries the total for the file rather than one warning per bad line.
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityWarning), 1u);
    EXPECT_TRUE(capture.contains("3 unreadable"));
    EXPECT_EQ(engine::readStoredString("good"), "kept");
    EXPECT_EQ(engine::readStoredString("also"), "good");
    EXPECT_EQ(engine::readStoredString("no separator here"), "");
}

TEST_F(PreferencesTest, FilesThatCannotBeReadOrWrittenAreReported) {
    engine::test::ReportCapture capture;
    // The preference file is a folder: it cannot be read.
    fs::create_directories(root_ / "Test Company" / "Folder" / "prefs");
    // The file is read while the owner is being set, so the error is expected here, before a value
    // is asked for.
    engine::setStoredPreferencesOwner("Test Company", "Folder");
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("could not be read"));

    // The company folder is a file: nothing can be written below it.
    capture.clear();
    std::ofstream(root_ / "Blocked") << "a file";
    engine::setStoredPreferencesOwner("Blocked", "Product");
    EXPECT_FALSE(engine::writeStoredString("key", "value"));
    // The count covers setting the owner as well as the write: a preference file that doesn't
    // exist yet adds no error, only the failed save does.
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("could not be saved"));
    EXPECT_EQ(engine::readStoredString("key"), "value") << "kept for this run";
}

TEST(FeatureMasks, RequestsMoveFromPendingToCompleted) {
    engine::test::ReportCapture capture;
    // An empty mask asks for nothing and counts as enabled.
    EXPECT_TRUE(engine::isFeatureEnabled(0));

    // With nothing to wait for, the request comes back completed, and the caller holds its one
    // reference. Pending requests have a second one.
    engine::FeatureRequest* trivial = engine::requestFeatures(0);
    EXPECT_EQ(trivial->state(), engine::FeatureRequest::kCompleted);
    EXPECT_EQ(trivial->referenceCount(), 1);
    trivial->release();

    struct Calls {
        int count = 0;
        engine::FeatureRequest* request = nullptr;
    } calls;
    engine::FeatureRequest* request = engine::requestFeatures(0x10);
    EXPECT_EQ(request->state(), engine::FeatureRequest::kPending);
    EXPECT_EQ(request->referenceCount(), 2) << "the caller's and the pending state's";
    EXPECT_EQ(engine::requestedFeatures(), 0x10u);
    EXPECT_FALSE(engine::isFeatureEnabled(0x10));
    // The callback gets the address of a local, so calls has to outlive the completion below.
    request->setCallback(
        [](void* target, engine::FeatureRequest* done) {
            auto* c = static_cast<Calls*>(target);
            ++c->count;
            c->request = done;
        },
        &calls);

    // A second request while one is pending is refused, visibly, and changes nothing.
    engine::FeatureRequest* second = engine::requestFeatures(0x20);
    EXPECT_TRUE(second->wasRefused());
    EXPECT_TRUE(second->isDone());
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityError), 1u);
    EXPECT_EQ(engine::requestedFeatures(), 0x10u);
    second->release();

    // Completion runs the callback, moves the requested bits to the enabled ones and drops the
    // pending reference, taking the count from 2 to 1. The caller still has to release its own.
    engine::completeFeatureRequest(true);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.request, request);
    EXPECT_EQ(request->state(), engine::FeatureRequest::kCompleted);
    EXPECT_EQ(request->referenceCount(), 1);
    EXPECT_TRUE(engine::isFeatureEnabled(0x10));
    EXPECT_EQ(engine::requestedFeatures(), 0u);
    request->release();

    // The bit stays enabled after the request is gone, so asking again completes without a pending
    // phase. It also stays on for later tests in the process, which is why the next one uses other
    // bits.
    engine::FeatureRequest* again = engine::requestFeatures(0x10);
    EXPECT_EQ(again->state(), engine::FeatureRequest::kCompleted) << "already enabled";
    again->release();
}

TEST(FeatureMasks, CompletionWithoutApplyLeavesTheBitsOff) {
    engine::FeatureRequest* request = engine::requestFeatures(0x40 | 0x80);
    ASSERT_EQ(request->state(), engine::FeatureRequest::kPending);
    // False finishes the request without enabling its bits. That is not a refusal: the request is
    // done, wasRefused stays false, and the pending slot is free again.
    engine::completeFeatureRequest(false);
    EXPECT_TRUE(request->isDone());
    EXPECT_FALSE(request->wasRefused());
    EXPECT_FALSE(engine::isFeatureEnabled(0x40));
    EXPECT_FALSE(engine::isFeatureEnabled(0x80));
    EXPECT_EQ(engine::requestedFeatures(), 0u);
    request->release();

    engine::completeFeatureRequest(true);  // nothing pending: nothing changes
    EXPECT_FALSE(engine::isFeatureEnabled(0x40));
}

// Keeps copies of the texts, so the checks don't rely on the passed pointers staying valid after
// the call.
struct RecordingSubscriber : engine::CompletionSubscriber {
    int calls = 0;
    std::string textA, textB;
    bool flag = false;
    void onCompletion(const char* a, bool f, const char* b) override {
        ++calls;
        textA = a;
        flag = f;
        textB = b;
    }
};

TEST(CompletionNotice, EarlySubscribersWaitForTheFire) {
    engine::CompletionNotice notice;
    RecordingSubscriber early;
    // The result is 1 only if the subscriber was called at once and nobody had to wait before;
    // here it is stored for the next fire, so 0.
    EXPECT_EQ(notice.addNativeSubscriber(&early), 0);
    EXPECT_EQ(early.calls, 0);

    // Setting the completion records the data and its time; the waiting subscribers are called by
    // the separate fire.
    notice.setCompletion("first", true, "second", engine::CompletionNotice::currentTime());
    notice.fireNativeSubscribers();
    EXPECT_EQ(early.calls, 1);
    EXPECT_EQ(early.textA, "first");
    EXPECT_TRUE(early.flag);
    EXPECT_EQ(early.textB, "second");
    notice.fireNativeSubscribers();
    EXPECT_EQ(early.calls, 1) << "the list is emptied by a fire";

    RecordingSubscriber late;
    EXPECT_EQ(notice.addNativeSubscriber(&late), 0) << "called at once, but someone had to wait";
    EXPECT_EQ(late.calls, 1);
    EXPECT_EQ(early.calls, 1);
}

TEST(CompletionNotice, FreshCompletionCallsAtOnceAndStaleOneWaits) {
    const float now = engine::CompletionNotice::currentTime();
    {
        engine::CompletionNotice notice;
        notice.setCompletion("a", false, "b", now);
        RecordingSubscriber subscriber;
        EXPECT_EQ(notice.addNativeSubscriber(&subscriber), 1);
        EXPECT_EQ(subscriber.calls, 1);
        EXPECT_FALSE(subscriber.flag);
    }
    {
        engine::CompletionNotice notice;
        // One second past the freshness limit: too old to be delivered to a new subscriber.
        notice.setCompletion("a", true, "b", now - engine::CompletionNotice::kFreshnessLimitSeconds - 1.0f);
        RecordingSubscriber subscriber;
        EXPECT_EQ(notice.addNativeSubscriber(&subscriber), 0);
        EXPECT_EQ(subscriber.calls, 0);
        // After the late subscription the stale completion no longer counts, so the subscriber
        // waits for the next one and receives "again", not "a".
        EXPECT_FALSE(notice.isCompleted());
        notice.setCompletion("again", true, "b", engine::CompletionNotice::currentTime());
        notice.fireNativeSubscribers();
        EXPECT_EQ(subscriber.calls, 1);
        EXPECT_EQ(subscriber.textA, "again");
    }
}

TEST(CompletionNotice, HolderCreatesOnFirstUseAndDestroys) {
    engine::CompletionNoticeHolder& holder = engine::getCompletionNoticeHolder();
    EXPECT_EQ(&holder, &engine::getCompletionNoticeHolder());
    // The holder is shared by the whole process, so it is emptied first in case something else has
    // already created the notice.
    holder.destroy();
    EXPECT_EQ(holder.peek(), nullptr);
    engine::CompletionNotice* notice = holder.get();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(holder.get(), notice);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(notice) % 16, 0u);
    holder.destroy();
    EXPECT_EQ(holder.peek(), nullptr);
    // Destroying an empty holder has to be harmless.
    holder.destroy();
}

// Scalar reference for anyBoxOverlaps4. The four boxes are stored axis by axis, so lane 3 has its
// x at index 3, y at 7 and z at 11. A lane overlaps when the centre distance is at most the sum of
// half extents on all three axes; equality counts, so touching boxes overlap.
bool referenceOverlaps(const float centres[12], const float extents[12], const engine::OverlapBox* boxes, int count) {
    for (int i = 0; i < count; ++i) {
        for (int lane = 0; lane < 4; ++lane) {
            bool all = true;
            for (int axis = 0; axis < 3; ++axis) {
                float d = std::fabs(centres[axis * 4 + lane] - boxes[i].centre[axis]);
                all = all && d <= extents[axis * 4 + lane] + boxes[i].halfExtent[axis];
            }
            if (all) return true;
        }
    }
    return false;
}

TEST(BoxOverlap, MatchesABruteForceComparison) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> position(-10.0f, 10.0f);
    std::uniform_real_distribution<float> size(0.0f, 2.0f);
    int overlapping = 0;
    for (int round = 0; round < 2000; ++round) {
        float centres[12], extents[12];
        for (int i = 0; i < 12; ++i) {
            centres[i] = position(random);
            extents[i] = size(random);
        }
        engine::OverlapBox boxes[6];
        // Zero to six boxes, so empty lists and counts that aren't multiples of four come up too.
        int count = static_cast<int>(random() % 7);
        for (int i = 0; i < count; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                boxes[i].centre[axis] = position(random);
                boxes[i].halfExtent[axis] = size(random);
            }
        }
        bool expected = referenceOverlaps(centres, extents, boxes, count);
        // Counts the hits so that the bounds below can catch a change of ranges that makes nearly
        // every round end the same way.
        overlapping += expected ? 1 : 0;
        ASSERT_EQ(engine::anyBoxOverlaps4(centres, extents, boxes, count), expected) << "round " << round;
    }
    EXPECT_GT(overlapping, 100);  // both outcomes were exercised
    EXPECT_LT(overlapping, 1900);
}

TEST(BoxOverlap, EdgeCases) {
    // Four unit boxes on the x axis at 0, 10, 20, 30.
    const float centres[12] = {0, 10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0};
    const float extents[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        engine::OverlapBox box;
        bool expected;
    };
    // Half extents add up against the distance from the nearest lane. Touching: 32 - 30 = 2 equals
    // 1 + 1. Between lanes: 5 exceeds 1 + 2.9. The z case: 2.5 exceeds 1 + 0.4. Negative side: 1.5
    // equals 1 + 0.5, which needs the absolute distance. Comparisons with not-a-number are false,
    // so even huge extents give no hit.
    const Case cases[] = {
        {"touching the last lane's face", {{32, 0, 0}, {1, 1, 1}}, true},
        {"just apart", {{32.001f, 0, 0}, {1, 1, 1}}, false},
        {"between lanes", {{5, 0, 0}, {2.9f, 1, 1}}, false},
        {"overlaps x but not y", {{10, 5, 0}, {1, 1, 1}}, false},
        {"overlaps x and y, not z", {{20, 1, -2.5f}, {1, 1, 0.4f}}, false},
        {"negative side", {{-1.5f, 0.5f, 0.5f}, {0.5f, 0.1f, 0.1f}}, true},
        {"not-a-number centre", {{nan, 0, 0}, {100, 100, 100}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::anyBoxOverlaps4(centres, extents, &c.box, 1), c.expected) << c.what;
    // The box passed here would overlap, so the count of 0 alone decides. A null list gives false
    // even with a count of 3.
    EXPECT_FALSE(engine::anyBoxOverlaps4(centres, extents, &cases[0].box, 0));
    EXPECT_FALSE(engine::anyBoxOverlaps4(centres, extents, nullptr, 3));
    // A hit in the middle of a list stops the search with true.
    const engine::OverlapBox list[3] = {cases[1].box, cases[0].box, cases[2].box};
    EXPECT_TRUE(engine::anyBoxOverlaps4(centres, extents, list, 3));
}

TEST(SetBitField13, StoresSevenBitsAndKeepsTheRest) {
    struct Case {
        uint32_t word;
        uint32_t value;
        uint32_t expected;
    };
    // The field covers bits 13 to 19, mask 0x000FE000. For 0x12345678 and 0x55, clearing the field
    // leaves 0x12301678, and 0x55 shifted by 13 is 0x000AA000, which together give 0x123AB678.
    const Case cases[] = {
        {0x00000000u, 0x7F, 0x000FE000u},
        {0xFFFFFFFFu, 0x00, 0xFFF01FFFu},
        {0xFFFFFFFFu, 0xFF, 0xFFFFFFFFu},          // the eighth bit is dropped
        {0x12345678u, 0x55, 0x123AB678u},
        {0x00001FFFu, 0x80, 0x00001FFFu},          // only bits above the field: nothing stored
        {0xFFF00000u, 0x01, 0xFFF02000u},
    };
    for (const Case& c : cases) {
        uint32_t word = c.word;
        engine::setBitField13(word, c.value);
        EXPECT_EQ(word, c.expected) << std::hex << c.word << " " << c.value;
    }
}

}  // namespace
