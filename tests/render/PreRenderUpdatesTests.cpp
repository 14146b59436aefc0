/*
 * Checks that the hook slot starts empty, returns the function installed in it and can be emptied
 * with null, which also leaves the global slot as it was found.
 */
#include "loading/PreRenderUpdatesHook.h"
#include "render/PreRenderUpdates.h"

#include <gtest/gtest.h>

namespace engine::test {
namespace {

TEST(PreRenderUpdatesTest, TheHookSlotHoldsWhatStartUpInstalls) {
    EXPECT_EQ(getPreRenderUpdatesHook(), nullptr);
    installPreRenderUpdatesHook(&runPreRenderUpdates);
    ASSERT_EQ(getPreRenderUpdatesHook(), &runPreRenderUpdates);
    getPreRenderUpdatesHook()();
    installPreRenderUpdatesHook(nullptr);
    EXPECT_EQ(getPreRenderUpdatesHook(), nullptr);
}

}  // namespace
}  // namespace engine::test
