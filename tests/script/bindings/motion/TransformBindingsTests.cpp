/*
 * Checks the script side of the transform calls against the engine's own TransformComponent. The
 * tests run static methods of a script class named Transforms through the base fixture's helpers,
 * then compare the returned numbers, texts or objects with what the component's methods give
 * directly. SetUp builds a two-level tree whose parent is moved, turned and unevenly scaled, so an
 * answer given in the wrong space does not match by accident. Tests about order, paths or
 * detaching hang further transforms under that tree. Engine reports are watched through a
 * ReportCapture opened just before the call under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "MotionTestSupport.h"
#include "math/EulerAngles.h"
#include "math/Matrix4x4.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Absolute tolerance for one component, not scaled by the size of the value; the numbers used here
// stay small enough for float rounding to remain below it.
constexpr float kTolerance = 1e-4f;

// Flattening vectors, quaternions and matrices into plain float lists lets one table and one
// comparison serve results of 3, 4 and 16 numbers.
std::vector<float> valuesOf(const Vector3& v) { return {v.x, v.y, v.z}; }
std::vector<float> valuesOf(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
std::vector<float> valuesOf(const Matrix4x4& m) { return std::vector<float>(m.m, m.m + 16); }

// The fatal size check returns from this helper only: it keeps the loop from reading past the
// shorter list, while the calling test carries on. Differences in the loop are non-fatal, so one
// run shows all components that are off, with their index.
void expectNear(const std::vector<float>& seen, const std::vector<float>& expected, const char* what) {
    ASSERT_EQ(seen.size(), expected.size()) << what;
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], kTolerance) << what << " [" << i << "]";
}

class TransformBindingsTest : public MotionBindingTest {
protected:
    // A child under a turned, scaled, moved parent: every space differs.
    void SetUp() override {
        MotionBindingTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before the engine is touched.
        if (IsSkipped()) return;
        parent = makeTransform("parent", Vector3{1, 2, 3});
        parent->setLocalRotation(normalize(Quaternion{0.2f, 0.3f, 0.1f, 0.9f}));
        // An uneven scale above a turned child skews the child's world matrix, which is why the
        // world scale compared later is called approximate.
        parent->setLocalScale(Vector3{2, 1, 0.5f});
        child = makeTransform("child");
        ASSERT_TRUE(child->setParent(parent, 0));
        // The local values are written after the parenting, so they hold whatever the parenting
        // did to the child's local placement.
        child->setLocalPosition(Vector3{-1, 0.5f, 4});
        child->setLocalRotation(normalize(Quaternion{-0.1f, 0.5f, 0.2f, 0.8f}));
        child->setLocalScale(Vector3{1, 3, 1});
    }

    // Both start as null and are set in SetUp; further transforms made by a test are held in its
    // own locals.
    TransformComponent* parent = nullptr;
    TransformComponent* child = nullptr;
};

// The expected values are computed by the engine before the first script call. All rows are reads
// on the same child, so their order does not matter. The Read method picks the property by the
// name in the row, and the same name labels a failure.
TEST_F(TransformBindingsTest, ScriptReadsMatchTheEnginesOwn) {
    // One input for all six point, vector and direction rows: points take the translation into
    // account, the other two do not, so a mix-up between them shows.
    const Vector3 p{1, 2, 3};
    const struct {
        const char* what;
        std::vector<float> expected;
    } cases[] = {
        {"position", valuesOf(child->getWorldPosition())},
        {"localPosition", valuesOf(child->getLocalPosition())},
        {"rotation", valuesOf(child->getWorldRotation())},
        {"localRotation", valuesOf(child->getLocalRotation())},
        {"localScale", valuesOf(child->getLocalScale())},
        {"lossyScale", valuesOf(child->getApproximateWorldScale())},
        {"localEulerAngles", valuesOf(child->getLocalEulerAngles(kRotationOrderDefault))},
        {"localEulerAnglesXYZ", valuesOf(child->getLocalEulerAngles(kRotationOrderXYZ))},
        {"localToWorld", valuesOf(child->computeLocalToWorld())},
        {"worldToLocal", valuesOf(child->computeWorldToLocal())},
        {"pointToWorld", valuesOf(child->transformPoint(p))},
        {"pointToLocal", valuesOf(child->inverseTransformPoint(p))},
        {"vectorToWorld", valuesOf(child->transformVector(p))},
        {"vectorToLocal", valuesOf(child->inverseTransformVector(p))},
        {"directionToWorld", valuesOf(child->transformDirection(p))},
        {"directionToLocal", valuesOf(child->inverseTransformDirection(p))},
    };
    for (const auto& c : cases) expectNear(floats("Transforms", "Read", {child, c.what}), c.expected, c.what);
}

// The rows run one after another on the same child and overwrite each other's work, for example
// position and then localPosition. That does no harm, because each value is read back through the
// engine straight after its own write.
TEST_F(TransformBindingsTest, ScriptWritesReachTheEngine) {
    // Unit length, because the read-back is compared component by component. For the same reason a
    // rotation that came back as the negated quaternion would fail, although it turns the same
    // way.
    const Quaternion turn = normalize(Quaternion{0.4f, -0.2f, 0.1f, 0.7f});
    const struct {
        const char* what;
        std::vector<float> value;
        // A plain function pointer is enough, since the lambdas below capture nothing and take the
        // transform as their argument.
        std::vector<float> (*read)(TransformComponent&);
    } cases[] = {
        {"position", {4, 5, 6}, [](TransformComponent& t) { return valuesOf(t.getWorldPosition()); }},
        {"localPosition", {-4, 5, 7}, [](TransformComponent& t) { return valuesOf(t.getLocalPosition()); }},
        {"rotation", valuesOf(turn), [](TransformComponent& t) { return valuesOf(t.getWorldRotation()); }},
        {"localRotation", valuesOf(turn), [](TransformComponent& t) { return valuesOf(t.getLocalRotation()); }},
        {"localScale", {2, 2, 5}, [](TransformComponent& t) { return valuesOf(t.getLocalScale()); }},
        {"localEulerAngles", {10, 20, 30},
         [](TransformComponent& t) { return valuesOf(t.getLocalEulerAngles(kRotationOrderDefault)); }},
    };
    for (const auto& c : cases) {
        call("Transforms", "Write", {child, c.what, c.value});
        expectNear(c.read(*child), c.value, c.what);
    }
}

// A second transform under the same parent gets the same operations directly from the engine, and
// the two world rotations must agree. The second half depends on the first: a turn is relative, so
// both have to start it from the equal rotation the Euler angles left.
TEST_F(TransformBindingsTest, WorldEulerAnglesAndTurnsGoThroughTheEngine) {
    TransformComponent* reference = makeTransform("reference");
    ASSERT_TRUE(reference->setParent(parent, 0));
    call("Transforms", "Write", {child, "eulerAngles", std::vector<float>{15, 25, 35}});
    reference->setWorldEulerAngles(Vector3{15, 25, 35}, kRotationOrderDefault);
    expectNear(valuesOf(child->getWorldRotation()), valuesOf(reference->getWorldRotation()), "eulerAngles");

    // Four numbers: the axis 0, 1, 0 and then the angle 60, matching the two arguments of
    // rotateInWorld.
    call("Transforms", "Write", {child, "rotate", std::vector<float>{0, 1, 0, 60}});
    reference->rotateInWorld(Vector3{0, 1, 0}, 60);
    expectNear(valuesOf(child->getWorldRotation()), valuesOf(reference->getWorldRotation()), "rotate");
}

TEST_F(TransformBindingsTest, LookAtFacesTheTargetAndKeepsTheRotationAtItsOwnPosition) {
    TransformComponent* t = makeTransform("looker", Vector3{1, 1, 1});
    const Vector3 forward{0, 0, 1};
    // The looker stands at 1, 1, 1. The first target gives the offset 3, 0, 4 of length 5, so the
    // wanted direction is 0.6, 0, 0.8. The other two give 0, 5, 0 and 0, -7, 0, which are parallel
    // to up; their cross product with up is zero and cannot supply a sideways axis.
    const struct {
        const char* name;
        Vector3 target;
        Vector3 up;
    } cases[] = {
        {"ahead and aside", Vector3{4, 1, 5}, Vector3{0, 1, 0}},
        {"straight along up", Vector3{1, 6, 1}, Vector3{0, 1, 0}},
        {"straight against up", Vector3{1, -6, 1}, Vector3{0, 1, 0}},
    };
    for (const auto& c : cases) {
        // Each case starts unturned, so a call that did nothing cannot pass on the rotation left
        // by the case before.
        t->setWorldRotation(Quaternion::identity());
        const Vector3 target = c.target;
        call("Transforms", "Write", {t, "lookAt", std::vector<float>{target.x, target.y, target.z, c.up.x, c.up.y, c.up.z}});
        // Only the forward direction is compared. The roll around it is left open, as up does not
        // determine it when it is parallel to the view.
        const Vector3 facing = rotateVector(t->getWorldRotation(), forward);
        const Vector3 wanted = normalize(target - t->getWorldPosition());
        expectNear(valuesOf(facing), valuesOf(wanted), c.name);
    }
    const Quaternion before = normalize(Quaternion{0.1f, 0.2f, 0.3f, 0.9f});
    t->setWorldRotation(before);
    // The target equals the looker's position, so the direction has length zero and cannot be
    // normalised; the rotation set just before must survive.
    call("Transforms", "Write", {t, "lookAt", std::vector<float>{1, 1, 1, 0, 1, 0}});
    expectNear(valuesOf(t->getWorldRotation()), valuesOf(before), "target at its own position");
}

// All four siblings share one name, so they are told apart by pointer. The script's answer is the
// resulting index, and childAt confirms that the engine's order agrees with it.
TEST_F(TransformBindingsTest, SiblingOrderEndsWhereAsked) {
    TransformComponent* siblings[4];
    for (int i = 0; i < 4; ++i) {
        siblings[i] = makeTransform("sibling");
        ASSERT_TRUE(siblings[i]->setParent(child, 0));
    }
    // Indices count from 0, so the last of four is 3 whatever the order was before.
    EXPECT_EQ(integer("Transforms", "LastSibling", {siblings[0]}), 3);
    EXPECT_EQ(child->childAt(3), siblings[0]);
    EXPECT_EQ(integer("Transforms", "FirstSibling", {siblings[2]}), 0);
    EXPECT_EQ(child->childAt(0), siblings[2]);
    // A root has no siblings: its index is 0, and making it last changes nothing.
    EXPECT_EQ(integer("Transforms", "SiblingIndex", {parent}), 0);
    EXPECT_EQ(integer("Transforms", "LastSibling", {parent}), 0);
}

TEST_F(TransformBindingsTest, DetachChildrenLeavesThreeRootsWhereTheyWere) {
    TransformComponent* kids[3];
    Vector3 world[3];
    for (int i = 0; i < 3; ++i) {
        // The different x values make a swap between the kids visible.
        kids[i] = makeTransform("kid", Vector3{float(i), 1, -2});
        ASSERT_TRUE(kids[i]->setParent(child, kParentKeepWorldPlacement));
        // Taken after the parenting and right before the detach, so the later comparison measures
        // the detach alone.
        world[i] = kids[i]->getWorldPosition();
    }
    call("Transforms", "Detach", {child});
    EXPECT_EQ(child->childCount(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kids[i]->getParent(), nullptr);
        expectNear(valuesOf(kids[i]->getWorldPosition()), valuesOf(world[i]), "world position");
    }
}

// A child the engine will not re-parent (its entity is being destroyed) is
// reported and stays; the walk ends and the other children still leave.
TEST_F(TransformBindingsTest, DetachChildrenEndsWhenARefusedChildStays) {
    // The refusing child is the first one made, so a walk that kept retrying the first child would
    // never reach the others or an end.
    TransformComponent* kids[3];
    for (int i = 0; i < 3; ++i) {
        kids[i] = makeTransform("kid");
        ASSERT_TRUE(kids[i]->setParent(child, 0));
    }
    kids[0]->getEntity()->beginDestruction();
    // Opened after the set-up, so that only reports from the detach itself are captured.
    ReportCapture capture;
    call("Transforms", "Detach", {child});
    // Fatal, because asking for child 0 below makes sense only if exactly one child stayed.
    ASSERT_EQ(child->childCount(), 1);
    EXPECT_EQ(child->childAt(0), kids[0]);
    EXPECT_EQ(kids[1]->getParent(), nullptr);
    EXPECT_EQ(kids[2]->getParent(), nullptr);
    EXPECT_TRUE(capture.contains("could not be detached"));
}

TEST_F(TransformBindingsTest, HierarchyCapacityBelowTheCountIsRaisedToItWithOneWarning) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(makeTransform("more")->setParent(child, 0));
    // The count includes the transform itself and the whole tree below it: parent, child and the
    // three added under child make 5.
    ASSERT_EQ(integer("Transforms", "HierarchyCount", {parent}), 5);
    ReportCapture capture;
    // A capacity of 0 lies below the 5 transforms present, so 5 is used and returned. The 12
    // further down is above the count and is taken as given.
    EXPECT_EQ(integer("Transforms", "SetCapacity", {parent, 0}), 5);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("below the number of transforms"));
    EXPECT_EQ(integer("Transforms", "SetCapacity", {parent, 12}), 12);
}

// The parent has one child, so 0 is the only valid index. 1 equals the count and is the first
// index past the end, and -1 covers the lower side. The fixture returns the exception as text,
// with the class name in front.
TEST_F(TransformBindingsTest, ChildAtTheCountRaisesTheEngineError) {
    const struct {
        int32_t index;
        const char* expected;
    } cases[] = {
        {0, "child"},
        {1, "EngineException: Transform child index out of bounds."},
        {-1, "EngineException: Transform child index out of bounds."},
    };
    for (const auto& c : cases) EXPECT_EQ(text("Transforms", "ChildAt", {parent, c.index}), c.expected) << c.index;
}

// The tree is parent, child, leaf. A leading slash starts at the roots, so "/parent/child" is
// found while "/child" is not, child being no root. Two dots step up, so "../child/leaf" from
// child goes to parent and down again. A path without a match gives null.
TEST_F(TransformBindingsTest, FindWalksRelativeAbsoluteAndParentPaths) {
    TransformComponent* leaf = makeTransform("leaf");
    ASSERT_TRUE(leaf->setParent(child, 0));
    const struct {
        TransformComponent* from;
        const char* path;
        TransformComponent* expected;
    } cases[] = {
        {parent, "child/leaf", leaf}, {leaf, "/parent/child", child}, {leaf, "..", child},
        {leaf, "../..", parent},      {child, "../child/leaf", leaf}, {parent, "missing", nullptr},
        {leaf, "/child", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(transformResult("Transforms", "Find", {c.from, c.path}), c.expected) << c.path;
}

TEST_F(TransformBindingsTest, ParentRootAndChildOfFollowTheTree) {
    EXPECT_EQ(transformResult("Transforms", "Parent", {child}), parent);
    EXPECT_EQ(transformResult("Transforms", "Parent", {parent}), nullptr);
    EXPECT_EQ(transformResult("Transforms", "Root", {child}), parent);
    EXPECT_EQ(transformResult("Transforms", "Root", {parent}), parent);
    // A transform counts as a child of itself, and the relation runs upwards only: child under
    // parent is true, the reverse is false.
    EXPECT_EQ(text("Transforms", "IsChildOf", {child, parent}), "true");
    EXPECT_EQ(text("Transforms", "IsChildOf", {child, child}), "true");
    EXPECT_EQ(text("Transforms", "IsChildOf", {parent, child}), "false");
    // The cast gives the null a type, so that the argument list treats it as a script object.
    EXPECT_EQ(text("Transforms", "IsChildOf", {child, static_cast<ScriptObject*>(nullptr)}),
              "NullReferenceException: ");

    // A refused move (under its own child) returns false; null makes a root keeping the world placement.
    ScriptObject* refused = call("Transforms", "SetParent", {parent, child});
    ASSERT_NE(refused, nullptr);
    // The bool comes back boxed: its value lies directly behind the object header, and a byte of 0
    // there means false. The null check above has to come first, as this reads through the
    // pointer.
    EXPECT_EQ(*(reinterpret_cast<const uint8_t*>(refused) + kScriptObjectHeaderSize), 0);
    const Vector3 world = child->getWorldPosition();
    call("Transforms", "SetParent", {child, static_cast<ScriptObject*>(nullptr)});
    EXPECT_EQ(child->getParent(), nullptr);
    expectNear(valuesOf(child->getWorldPosition()), valuesOf(world), "kept world position");
}

// SetUp's writes have left the bit set, so the first read gives True; the second follows the
// clearing and the third the setting.
TEST_F(TransformBindingsTest, TheChangeBitReadsClearsAndSetsAgain) {
    EXPECT_EQ(text("Transforms", "HasChanged", {child}), "True False True");
}

TEST_F(TransformBindingsTest, AWrapperWhoseTransformIsGoneRaisesTheNullReference) {
    TransformComponent* doomed = makeTransform("doomed");
    ScriptObject* wrapper = getOrCreateScriptWrapper(doomed);
    // The test holds the wrapper only by a raw pointer, so a handle keeps it alive while its
    // engine object is destroyed. It is given back at the end of the test.
    const uint32_t pin = scriptApi().newHandle(wrapper, 0);
    destroyEntityHierarchy(doomed->getEntity());
    // A search that may match only at position 0 is a prefix test, so the message after the
    // exception's name is left open.
    EXPECT_EQ(text("Transforms", "OnGone", {wrapper}).rfind("NullReferenceException", 0), 0u);
    scriptApi().freeHandle(pin);
}

}  // namespace
}  // namespace engine::test
