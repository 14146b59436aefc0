/*
 * Checks how an input event owns its text: copying and assigning give each event its own
 * duplicate, while the plain fields are carried over by value. filledEvent supplies the source,
 * and expectSameFields compares the fields other than the text.
 */
#include "app/input/InputEvent.h"

#include <gtest/gtest.h>

#include <cstring>

namespace engine {
namespace {

InputEvent filledEvent() {
    InputEvent event(42);
    event.kind = 3;
    for (uint32_t i = 0; i < 4; ++i) {
        // The words get values of their own, 10 to 13 and 20 to 23, so a copy that misses or swaps
        // one is noticed.
        event.dataWords[i] = 10 + i;
        event.extraWords[i] = 20 + i;
    }
    event.halfWords[0] = 7;
    event.halfWords[1] = 8;
    event.trailingWord = -9;
    event.setText("typed");
    return event;
}

// The text is left out because equal events hold different pointers; callers compare its
// characters themselves.
void expectSameFields(const InputEvent& a, const InputEvent& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(std::memcmp(a.dataWords, b.dataWords, sizeof(a.dataWords)), 0);
    EXPECT_EQ(std::memcmp(a.extraWords, b.extraWords, sizeof(a.extraWords)), 0);
    EXPECT_EQ(a.halfWords[0], b.halfWords[0]);
    EXPECT_EQ(a.halfWords[1], b.halfWords[1]);
    EXPECT_EQ(a.argument, b.argument);
    EXPECT_EQ(a.trailingWord, b.trailingWord);
}

TEST(InputEventTest, NewEventIsNeutralWithItsArgument) {
    const InputEvent event(-5);
    EXPECT_EQ(event.kind, 11);
    EXPECT_EQ(event.argument, -5);
    EXPECT_EQ(event.text, nullptr);
    EXPECT_EQ(event.trailingWord, 0);
    for (uint32_t word : event.dataWords) EXPECT_EQ(word, 0u);
    for (uint32_t word : event.extraWords) EXPECT_EQ(word, 0u);
    EXPECT_EQ(event.halfWords[0] | event.halfWords[1], 0);
}

TEST(InputEventTest, CopiesDuplicateTheTextAndAssignmentReleasesTheOldOne) {
    const InputEvent source = filledEvent();
    InputEvent copy(source);
    expectSameFields(copy, source);
    ASSERT_NE(copy.text, nullptr);
    EXPECT_NE(copy.text, source.text);
    EXPECT_STREQ(copy.text, "typed");

    InputEvent target(1);
    // The old text is longer than the new one, so leftovers of it would show in the comparison.
    target.setText("an older, longer text");
    target = source;
    expectSameFields(target, source);
    EXPECT_STREQ(target.text, "typed");
    EXPECT_NE(target.text, source.text);

    // An event without text copies as one without text.
    InputEvent plain(2);
    target = plain;
    EXPECT_EQ(target.text, nullptr);
    EXPECT_EQ(target.argument, 2);
}

TEST(InputEventTest, SelfAssignmentAndOwnTextKeepTheText) {
    InputEvent event = filledEvent();
    InputEvent& alias = event;
    event = alias;
    EXPECT_STREQ(event.text, "typed");
    // The argument is the event's own buffer, so its characters must be taken over before that
    // buffer is released.
    event.setText(event.text);
    EXPECT_STREQ(event.text, "typed");
}

TEST(InputEventTest, ReleaseTextLeavesNoText) {
    InputEvent event = filledEvent();
    event.releaseText();
    EXPECT_EQ(event.text, nullptr);
    // A second release finds no text and must still leave the pointer null.
    event.releaseText();
    EXPECT_EQ(event.text, nullptr);
}

}  // namespace
}  // namespace engine
