#include "objects/transform/TransformComponent.h"

#include <gtest/gtest.h>

#include "objects/model/EntityTestHelpers.h"
#include "objects/transform/TransformLinks.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class TransformComponentTest : public EntityFixture {};

TEST_F(TransformComponentTest, ReparentingRelinksTheTreeLinks) {
    GameEntity* a = makeEntity("a");
    GameEntity* b = makeEntity("b");
    GameEntity* c = makeEntity("c");
    TransformComponent* ta = a->getTransform();
    TransformComponent* tb = b->getTransform();
    TransformComponent* tc = c->getTransform();
    EXPECT_TRUE(tb->setParent(ta, kParentRelinkOnly));
    EXPECT_TRUE(tc->setParent(ta, kParentRelinkOnly));
    ASSERT_EQ(ta->childCount(), 2);
    EXPECT_EQ(ta->childAt(0), tb);
    EXPECT_EQ(childTransformAt(*ta, 1), tc);
    EXPECT_EQ(parentTransformOf(*tc), ta);
    EXPECT_EQ(entityOfTransform(*tc), c);

    EXPECT_TRUE(tb->setParent(tc, kParentRelinkOnly));
    EXPECT_EQ(ta->childCount(), 1);
    EXPECT_EQ(ta->childAt(0), tc);
    EXPECT_EQ(tc->childAt(0), tb);
    EXPECT_TRUE(tb->setParent(tc, kParentRelinkOnly)) << "the same parent: nothing to do";
    EXPECT_EQ(tc->childCount(), 1);

    EXPECT_TRUE(tc->setParent(nullptr, kParentRelinkOnly));
    EXPECT_EQ(ta->childCount(), 0);
    EXPECT_EQ(tc->getParent(), nullptr);
}

TEST_F(TransformComponentTest, AParentInsideTheOwnSubtreeIsRefusedSilently) {
    GameEntity* root = makeEntity("root");
    GameEntity* child = makeEntity("child");
    GameEntity* grandchild = makeEntity("grandchild");
    attach(child, root);
    attach(grandchild, child);
    test::ReportCapture capture;
    EXPECT_FALSE(root->getTransform()->setParent(grandchild->getTransform(), kParentRelinkOnly));
    EXPECT_FALSE(root->getTransform()->setParent(root->getTransform(), kParentRelinkOnly));
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(root->getTransform()->getParent(), nullptr);
    EXPECT_EQ(grandchild->getTransform()->childCount(), 0);
}

TEST_F(TransformComponentTest, DestructionAndPropagationRefuseTheChange) {
    GameEntity* parent = makeEntity("parent");
    GameEntity* child = makeEntity("child");
    GameEntity* other = makeEntity("other");
    attach(child, parent);
    other->beginDestruction();
    test::ReportCapture capture;
    EXPECT_FALSE(child->getTransform()->setParent(other->getTransform(), kParentRelinkOnly));
    EXPECT_EQ(capture.count(), 0u) << "destruction refuses silently";

    // An old parent that is propagating its activity: reported.
    auto* recorder = make<TestRecorder>(gTestRecorderDescriptor);
    parent->addComponentRaw(recorder);
    parent->deactivate(0);
    parent->activate();
    GameEntity* target = makeEntity("target");
    bool refused = false;
    recorder->onDeactivate = [&] { refused = !child->getTransform()->setParent(target->getTransform(), 0); };
    parent->deactivate(0);
    EXPECT_TRUE(refused);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(child->getTransform()->getParent(), parent->getTransform());
}

TEST_F(TransformComponentTest, TheClassIsRegisteredUnderItsId) {
    const ClassDescriptor* type = findClassById(kClassIdTransformComponent);
    EXPECT_EQ(type, TransformComponent::staticDescriptor());
    EXPECT_EQ(type, transformComponentClass());
    EXPECT_EQ(type->base, EntityComponent::staticDescriptor());
    EXPECT_STREQ(findClassById(kClassIdEntityComponent)->secondName, "Component");
}

}  // namespace
}  // namespace engine::test
