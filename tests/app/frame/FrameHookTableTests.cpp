/*
 * Exercises the table of frame hooks, whose slots hold plain function pointers, start out null and
 * are null again once cleared, while an index outside the table is reported and reads as null.
 */
#include "app/frame/FrameHookTable.h"

#include <gtest/gtest.h>

#include "support/ReportCapture.h"

namespace {

using engine::FrameHookTable;

int calls = 0;
void countCall() { ++calls; }

TEST(FrameHookTable, SlotsStartEmptyAndKeepWhatIsSet) {
    calls = 0;
    FrameHookTable table;
    for (int32_t i = 0; i < FrameHookTable::kSlotCount; ++i) EXPECT_EQ(table.getSlot(i), nullptr) << i;
    table.setSlot(FrameHookTable::kSlotGraphicsDevice, &countCall);
    table.setSlot(98, &countCall);
    EXPECT_EQ(table.getSlot(FrameHookTable::kSlotGraphicsDevice), &countCall);
    EXPECT_EQ(table.getSlot(98), &countCall);
    EXPECT_EQ(table.getSlot(59), nullptr);
    table.getSlot(98)();
    EXPECT_EQ(calls, 1);
    table.setSlot(98, nullptr);
    EXPECT_EQ(table.getSlot(98), nullptr);
    table.clearAll();
    EXPECT_EQ(table.getSlot(FrameHookTable::kSlotGraphicsDevice), nullptr);
}

TEST(FrameHookTable, IndicesOutsideTheTableAreReported) {
    FrameHookTable table;
    // 98 is the last valid index, so 99 is the first one past the end. Two reports are expected
    // per index because setSlot() and getSlot() each make one.
    for (int32_t index : {-1, 99, 1000}) {
        engine::test::ReportCapture capture;
        table.setSlot(index, &countCall);
        EXPECT_EQ(table.getSlot(index), nullptr);
        EXPECT_EQ(capture.count(), 2u) << index;
        EXPECT_TRUE(capture.contains("does not exist"));
    }
}

TEST(FrameHookTable, TheProcessTableIsOne) {
    EXPECT_EQ(&engine::getFrameHookTable(), &engine::getFrameHookTable());
}

}  // namespace
