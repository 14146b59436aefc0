// The renderers made at run time: renderers not stored in an object file are
// collected once each, after what the list held; stored renderers and other
// components are not.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "renderers/RendererCollection.h"
#include "renderers/RendererTestFixture.h"

namespace engine::test {
namespace {

using RendererCollectionTest = RendererTest;

TEST_F(RendererCollectionTest, RenderersMadeAtRunTimeAreAppendedOnceAndStoredOnesAreNot) {
    DynamicArray<RendererBase*> out(kMemDefault);
    collectNonPersistentRenderers(out);
    EXPECT_TRUE(out.empty());

    RigidMeshRenderer* first = addRenderer(entityNamed("first"));
    RigidMeshRenderer* stored = addRenderer(entityNamed("stored"));
    stored->setPersistent(true);
    RigidMeshRenderer* second = addRenderer(entityNamed("second"));
    addSlot(entityNamed("slot only"));  // a component, no renderer

    RendererBase* earlier = stored;
    out.push_back(earlier);
    collectNonPersistentRenderers(out);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0], earlier);  // what the list held stays first
    std::vector<RendererBase*> collected(out.begin() + 1, out.end());
    std::sort(collected.begin(), collected.end());
    std::vector<RendererBase*> expected = {first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(collected, expected);

    // With every renderer stored, nothing is appended.
    first->setPersistent(true);
    second->setPersistent(true);
    DynamicArray<RendererBase*> none(kMemDefault);
    collectNonPersistentRenderers(none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace engine::test
