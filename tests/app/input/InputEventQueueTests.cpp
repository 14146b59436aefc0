/*
 * Walks the one shared event queue through creation, clearing and destruction, with ensure and
 * create both giving back a queue that already exists.
 */
#include "app/input/InputEventQueue.h"

#include <gtest/gtest.h>

namespace engine::test {
namespace {

TEST(InputEventQueueTest, LivesThroughItsHolderAndClearingReleasesTheTexts) {
    // Starting from a destroyed queue makes the null answer below independent of earlier tests in
    // the process.
    destroyInputEventQueue();
    EXPECT_EQ(getInputEventQueue(), nullptr);
    clearInputEventQueue(getInputEventQueue());  // nothing to clear
    InputEventQueue* queue = ensureInputEventQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(ensureInputEventQueue(), queue);
    EXPECT_EQ(createInputEventQueue(), queue);
    InputEvent& first = queue->emplace_back(1);
    first.setText("typed");
    queue->emplace_back(2);
    ASSERT_EQ(queue->size(), 2u);
    clearInputEventQueue(queue);
    EXPECT_TRUE(queue->empty());
    queue->emplace_back(3).setText("left over");
    destroyInputEventQueue();
    EXPECT_EQ(getInputEventQueue(), nullptr);
}

}  // namespace
}  // namespace engine::test
