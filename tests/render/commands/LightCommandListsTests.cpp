/*
 * Checks that copying a light's shared record hands its command lists to the copy and leaves
 * duplicates in the record that was copied.
 */
#include "render/commands/LightCommandLists.h"

#include <gtest/gtest.h>

#include "lighting/lights/LightSharedData.h"
#include "render/commands/CameraEventCommandLists.h"
#include "render/commands/CommandListFixture.h"

namespace engine::test {
namespace {

using LightCommandListsTest = CommandListFixture;

TEST_F(LightCommandListsTest, ALightRecordsCopyKeepsTheListsAndTheHeldRecordGetsCopies) {
    // Comes before the record is created, because the record is expected to have its holder from
    // the start.
    installLightCommandLists();
    LightSharedData* held = LightSharedData::create(kMemDefault);
    ASSERT_NE(held->eventCommandLists, nullptr);
    EXPECT_EQ(held->eventCommandLists->eventCount(), kLightCommandEventCount);
    held->eventCommandLists->add(2, list);
    EXPECT_EQ(list->referenceCount(), 2);

    LightSharedData* copy = LightSharedData::createCopy(*held, kMemDefault);
    ASSERT_NE(copy->eventCommandLists, nullptr);
    ASSERT_EQ(copy->eventCommandLists->listAt(2)->size(), 1);
    EXPECT_EQ((*copy->eventCommandLists->listAt(2))[0], list);
    ASSERT_EQ(held->eventCommandLists->listAt(2)->size(), 1);
    EXPECT_NE((*held->eventCommandLists->listAt(2))[0], list);
    // Still the fixture's reference and one entry, which now belongs to the copy.
    EXPECT_EQ(list->referenceCount(), 2);

    // Empties the record's holder but keeps the holder itself, so it can still be asked for its
    // total.
    held->releaseCommandLists();
    EXPECT_EQ(held->eventCommandLists->totalCount(), 0);
    held->releaseReference();
    copy->releaseReference();
    EXPECT_EQ(list->referenceCount(), 1);
}

}  // namespace
}  // namespace engine::test
