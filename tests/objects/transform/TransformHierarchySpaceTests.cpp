/*
 * Compares the float results of the transform hierarchy with a reference that multiplies local
 * matrices up the parent chain in double. Random trees cover the general case, and small trees
 * with chosen scales cover mirrored, flat and uneven parents. The tests write the stored fields
 * first and then build the hierarchy from them, because the queries read the built hierarchy.
 * After that, changes go through the setters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "math/EulerAngles.h"
#include "objects/transform/TransformTestHelpers.h"

namespace engine::test {
namespace {

// Brute-force reference: world = product of T·R·S from the root, in double.
struct Affine {
    double m[3][3];
    double t[3];
};

Affine localAffine(const TransformComponent& t) {
    // The matrix below is the standard expansion of a unit quaternion, so it is a pure rotation
    // only if the local rotation has length 1.
    const Quaternion q = t.getLocalRotation();
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    const Vector3 s = t.getLocalScale();
    const Vector3 p = t.getLocalPosition();
    Affine a;
    for (int i = 0; i < 3; ++i) {
        // Each scale factor multiplies a whole column, which is R·S: a point is scaled along the
        // local axes first and rotated afterwards.
        a.m[i][0] = r[i][0] * s.x;
        a.m[i][1] = r[i][1] * s.y;
        a.m[i][2] = r[i][2] * s.z;
    }
    a.t[0] = p.x;
    a.t[1] = p.y;
    a.t[2] = p.z;
    return a;
}

// The result applies b first and a second, so the arguments cannot be swapped. In one dimension,
// with a scaling by 2 and moving by 1 and b moving by 3, the origin lands at 2 * 3 + 1 = 7.
Affine compose(const Affine& a, const Affine& b) {
    Affine r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        r.t[i] = a.m[i][0] * b.t[0] + a.m[i][1] * b.t[1] + a.m[i][2] * b.t[2] + a.t[i];
    }
    return r;
}

Affine worldAffine(const TransformComponent& t) {
    const Affine local = localAffine(t);
    // The parent's matrix goes on the left, and the recursion ends at the root. The reference uses
    // local values and parent links alone, so no world value from the code under test can leak
    // into it.
    return t.getParent() != nullptr ? compose(worldAffine(*t.getParent()), local) : local;
}

void expectNear(const Vector3& actual, const double* expected, double scale, const char* what) {
    // The tolerance grows with the size of the values, as float error does, and the added 1 keeps
    // it from vanishing near zero. At a scale of 9 it is 2e-3.
    const double tolerance = 2e-4 * (1.0 + scale);
    EXPECT_NEAR(actual.x, expected[0], tolerance) << what;
    EXPECT_NEAR(actual.y, expected[1], tolerance) << what;
    EXPECT_NEAR(actual.z, expected[2], tolerance) << what;
}

class HierarchySpaceTest : public TransformFixture {
protected:
    // A random tree of count nodes whose deepest chain is `depth` long.
    std::vector<TransformComponent*> randomTree(std::mt19937& random, int32_t count, int32_t depth) {
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uniform_real_distribution<float> size(0.9f, 1.1f);
        std::vector<TransformComponent*> nodes;
        for (int32_t i = 0; i < count; ++i) {
            TransformComponent* parent = nullptr;
            // The first depth nodes form a chain, each under the one before it, and the rest hang
            // under a random earlier node. With depth 7 and 17 nodes, nodes 0 to 6 are the chain.
            // A parent is therefore created before its children.
            if (i > 0) parent = i < depth ? nodes[i - 1] : nodes[random() % nodes.size()];
            TransformComponent* t = node("n", parent);
            t->storedPosition = {2 * unit(random), 2 * unit(random), 2 * unit(random)};
            t->storedRotation = normalizeTransformRotation({unit(random), unit(random), unit(random), unit(random)});
            // Sizes stay close to 1 because they multiply down the chain: 64 levels of 1.1 already
            // give a factor of about 446.
            Vector3 s{size(random), size(random), size(random)};
            const uint32_t pick = random() % 8;
            // About one node in eight is mirrored on z, which flips handedness. As many are
            // mirrored on x and y together, which equals a half turn about z and does not flip it,
            // and as many are flattened on y.
            if (pick == 0) s.z = -s.z;
            if (pick == 1) s = {-s.x, -s.y, s.z};
            if (pick == 2) s.y = 0.0f;
            t->storedScale = s;
            nodes.push_back(t);
        }
        // The stored values written above reach the world queries through this rebuild, so it has
        // to come after the last node.
        nodes[0]->rebuildHierarchy();
        return nodes;
    }
};

TEST_F(HierarchySpaceTest, WorldValuesMatchTheProductOfLocalTransformsOnRandomTrees) {
    // A fixed seed gives the same trees on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 random(1234);
    for (int32_t depth : {1, 2, 7, 16, 64}) {
        SCOPED_TRACE(depth);
        std::vector<TransformComponent*> nodes = randomTree(random, depth + 10, depth);
        ASSERT_TRUE(hierarchyIsConsistent(nodes[0]));
        const Vector3 point{0.3f, -0.7f, 1.1f};
        for (TransformComponent* t : nodes) {
            const Affine w = worldAffine(*t);
            double magnitude = 0;
            for (int i = 0; i < 3; ++i) magnitude = std::max(magnitude, std::fabs(w.t[i]));
            expectNear(t->getWorldPosition(), w.t, magnitude, "world position");
            const Matrix4x4 m = t->computeLocalToWorld();
            // The hierarchy's own rotation-scale must equal the upper 3x3 block of the full
            // matrix, so both are held to the same reference.
            const Matrix3x3 rs = t->hierarchy()->worldRotationScale(t->getNodeRef().index);
            double p[3];
            double v[3];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    EXPECT_NEAR(m.get(i, j), w.m[i][j], 2e-4 * (1 + magnitude)) << "matrix " << i << j;
                    EXPECT_NEAR(rs.get(i, j), w.m[i][j], 2e-4 * (1 + magnitude)) << "rotation-scale " << i << j;
                }
                EXPECT_NEAR(m.get(i, 3), w.t[i], 2e-4 * (1 + magnitude));
                // A point takes the translation and a vector does not; that is the one difference
                // between the two expected values.
                p[i] = w.m[i][0] * point.x + w.m[i][1] * point.y + w.m[i][2] * point.z + w.t[i];
                v[i] = w.m[i][0] * point.x + w.m[i][1] * point.y + w.m[i][2] * point.z;
            }
            EXPECT_EQ(m.get(3, 3), 1.0f);
            EXPECT_EQ(m.get(3, 0), 0.0f);
            expectNear(t->transformPoint(point), p, magnitude, "point");
            expectNear(t->transformVector(point), v, magnitude, "vector");
            // World rotations stay proper rotations whatever the mirrors.
            const Quaternion q = t->getWorldRotation();
            // The length is the one thing compared here. With mirrors and uneven scales in the
            // chain, the reference matrix is no longer a pure rotation that a quaternion could be
            // matched with.
            EXPECT_NEAR(dot(q, q), 1.0f, 1e-4f);
        }
    }
}

TEST_F(HierarchySpaceTest, InverseQueriesUndoTheForwardOnes) {
    std::mt19937 random(99);
    std::vector<TransformComponent*> nodes = randomTree(random, 20, 6);
    const Vector3 point{1.5f, 0.25f, -2.0f};
    for (TransformComponent* t : nodes) {
        if (t->getWorldTransformType() & kTransformScaled) continue;
        bool degenerate = false;
        // randomTree flattens y and no other axis, so testing y is enough. One flat node anywhere
        // above collapses a dimension, and a point cannot be recovered from that.
        for (TransformComponent* at = t; at != nullptr; at = at->getParent()) degenerate |= at->getLocalScale().y == 0;
        if (degenerate) continue;
        EXPECT_TRUE(approximatelyEqual(t->inverseTransformPoint(t->transformPoint(point)), point, 1e-3f));
        EXPECT_TRUE(approximatelyEqual(t->inverseTransformVector(t->transformVector(point)), point, 1e-3f));
        EXPECT_TRUE(approximatelyEqual(t->inverseTransformDirection(t->transformDirection(point)), point, 1e-3f));
        Matrix4x4 product;
        multiplyAffine(t->computeLocalToWorld(), t->computeWorldToLocal(), product);
        // Multiplying a matrix by its inverse must give identity in all 16 elements. The rigid
        // pair below is held to a limit ten times tighter.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], Matrix4x4::identity().m[i], 1e-3f);
        Matrix4x4 rigid;
        multiplyAffine(t->computeLocalToWorldRigid(), t->computeWorldToLocalRigid(), rigid);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(rigid.m[i], Matrix4x4::identity().m[i], 1e-4f);
    }
}

TEST_F(HierarchySpaceTest, AMirroringParentFlipsDirectionsAndKeepsRotationsProper) {
    TransformComponent* parent = node("parent");
    TransformComponent* child = node("child", parent);
    parent->storedScale = {1, 1, -1};
    child->storedRotation = normalizeTransformRotation({0.2f, 0.3f, 0.1f, 0.9f});
    build(parent);
    // The child is built with a rotation and then reset through the setter, so its z axis lines up
    // with the parent's mirrored one. (0, 0, 1) must then come out as (0, 0, -1), for a direction
    // as well as for a vector.
    child->setLocalRotation(Quaternion::identity());
    const Vector3 d = child->transformDirection({0, 0, 1});
    EXPECT_TRUE(approximatelyEqual(d, {0, 0, -1}, 1e-6f));
    EXPECT_TRUE(approximatelyEqual(child->transformVector({0, 0, 1}), {0, 0, -1}, 1e-6f));
    EXPECT_TRUE(approximatelyEqual(child->inverseTransformDirection(d), {0, 0, 1}, 1e-6f));

    child->setLocalRotation(normalizeTransformRotation({0.2f, 0.3f, 0.1f, 0.9f}));
    const Quaternion q = child->getWorldRotation();
    Matrix3x3 r;
    quaternionToMatrix3x3(q, r);
    const Vector3 c0 = r.getColumn(0), c1 = r.getColumn(1), c2 = r.getColumn(2);
    // For unit columns at right angles this triple product is +1 for a rotation and -1 for a
    // mirror image, so the parent's mirror must not show up in the quaternion.
    EXPECT_NEAR(dot(cross(c0, c1), c2), 1.0f, 1e-5f) << "a proper rotation";
    // The world rotation turns the child's x axis where the mirrored chain takes it.
    const Vector3 x = child->transformVector({1, 0, 0});
    // A proper rotation cannot match all three axes of a mirrored frame. The x axis is the one
    // checked to agree with the chain.
    EXPECT_TRUE(approximatelyEqual(rotateVector(q, {1, 0, 0}), x, 1e-5f));
}

TEST_F(HierarchySpaceTest, AZeroScaleAxisInvertsAsOne) {
    TransformComponent* parent = node("parent");
    TransformComponent* child = node("child", parent);
    parent->storedScale = {2, 0, 1};
    build(parent);
    const Vector3 local = child->inverseTransformPoint({4, 3, 1});
    // The parent's scale is (2, 0, 1), and its zero counts as 1 when inverted: (4 / 2, 3 / 1, 1 /
    // 1) gives (2, 3, 1). A real division by zero would give no finite value. The inverse matrix
    // shows the same rule on its diagonal, with 0.5 for x and 1 for y.
    EXPECT_TRUE(approximatelyEqual(local, {2, 3, 1}, 1e-6f));
    const Matrix4x4 inverse = child->computeWorldToLocal();
    EXPECT_NEAR(inverse.get(1, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(inverse.get(0, 0), 0.5f, 1e-6f);
}

TEST_F(HierarchySpaceTest, WorldPlacementSurvivesANonUniformRotatedParent) {
    TransformComponent* parent = node("parent");
    TransformComponent* child = node("child", parent);
    parent->storedScale = {2, 0.5f, 3};
    parent->storedRotation = normalizeTransformRotation({0.3f, -0.2f, 0.5f, 0.8f});
    parent->storedPosition = {1, 2, 3};
    build(parent);
    const Vector3 position{-3, 4, 0.5f};
    const Quaternion rotation = normalizeTransformRotation({0.1f, 0.7f, -0.2f, 0.6f});
    Matrix3x3 scale;
    scale.setIdentity();
    TransformHierarchy* h = child->hierarchy();
    // Under a rotated parent with uneven scale, an exact unit world scale would generally need a
    // sheared local transform, which rotation and scale cannot express. Position and rotation are
    // therefore what the checks below read back.
    h->setWorldPositionRotationScale(child->getNodeRef().index, position, rotation, scale);
    EXPECT_TRUE(approximatelyEqual(child->getWorldPosition(), position, 1e-4f));
    EXPECT_LT(Quaternion::angleBetween(child->getWorldRotation(), rotation), 1e-3f);
    // Placing the child must not move its parent, whose origin still maps to its own position.
    EXPECT_TRUE(approximatelyEqual(parent->transformPoint({0, 0, 0}), {1, 2, 3}, 1e-6f));
}

TEST_F(HierarchySpaceTest, RotatingByNothingKeepsTheRotation) {
    TransformComponent* parent = node("parent");
    TransformComponent* child = node("child", parent);
    parent->storedRotation = normalizeTransformRotation({0.3f, 0.1f, 0.5f, 0.8f});
    child->storedRotation = normalizeTransformRotation({0.0f, 0.6f, 0.1f, 0.8f});
    build(parent);
    const Quaternion before = child->getWorldRotation();
    // A zero axis has no direction to turn about, so even 45 degrees must change nothing. The next
    // line has a valid axis but a zero angle, with the same outcome.
    child->rotateInWorld({0, 0, 0}, 45.0f);
    child->rotateInWorld({0, 1, 0}, 0.0f);
    EXPECT_LT(Quaternion::angleBetween(child->getWorldRotation(), before), 1e-3f);
    // The axis has length 2, yet the expected turn is built from the unit axis: the length must
    // not affect the 90 degrees.
    child->rotateInWorld({0, 2, 0}, 90.0f);
    Quaternion turn = axisAngleToQuaternion({0, 1, 0}, kTransformAngleToRadians * 90.0f);
    // The turn stands on the left because it is applied in world space, after the rotation the
    // child already had.
    EXPECT_LT(Quaternion::angleBetween(child->getWorldRotation(), turn * before), 1e-3f);
}

// Under a rotated and scaled parent, world angles give the child that world
// rotation in every order; local values would not.
TEST_F(HierarchySpaceTest, WorldEulerAnglesSetTheWorldRotationUnderARotatedParent) {
    TransformComponent* parent = node("parent");
    TransformComponent* child = node("child", parent);
    parent->storedRotation = normalizeTransformRotation({0.3f, -0.4f, 0.2f, 0.8f});
    parent->storedScale = {2.0f, 0.5f, 1.5f};
    build(parent);
    const Vector3 degrees{30.0f, -75.0f, 140.0f};
    for (int order = 0; order < 6; ++order) {
        child->setWorldEulerAngles(degrees, order);
        Quaternion expected;
        eulerToQuaternionForOrder(expected, degrees * kTransformAngleToRadians, order);
        EXPECT_LT(Quaternion::angleBetween(child->getWorldRotation(), expected), 1e-3f) << "order " << order;
        // Without this check, a setter that wrote the angles as local values could go unnoticed if
        // the two rotations happened to agree. The parent's rotation keeps them apart.
        EXPECT_GT(Quaternion::angleBetween(child->getLocalRotation(), expected), 1e-2f) << "order " << order;
    }
}

TEST_F(HierarchySpaceTest, ThePolynomialEulerSetterAgreesWithTheLibraryInEveryOrder) {
    TransformComponent* t = node("t");
    build(t);
    std::mt19937 random(7);
    // The range passes a full turn on both sides, so the setter must also handle angles that wrap
    // around.
    std::uniform_real_distribution<float> angle(-400.0f, 400.0f);
    for (int order = 0; order < 6; ++order) {
        for (int k = 0; k < 20; ++k) {
            const Vector3 degrees{angle(random), angle(random), angle(random)};
            t->setLocalEulerAngles(degrees, order);
            Quaternion expected;
            eulerToQuaternionForOrder(expected, degrees * kTransformAngleToRadians, order);
            EXPECT_LT(Quaternion::angleBetween(t->getLocalRotation(), expected), 1e-3f) << "order " << order;
        }
        // The getter gives angles that build the same rotation.
        const Vector3 back = t->getLocalEulerAngles(order);
        // The angles need not be the ones that were set, since 370 degrees and 10 degrees give the
        // same rotation. The rotations are compared and not the numbers.
        Quaternion rebuilt;
        eulerToQuaternionForOrder(rebuilt, back * kTransformAngleToRadians, order);
        EXPECT_LT(Quaternion::angleBetween(rebuilt, t->getLocalRotation()), 1e-3f);
    }
    float s;
    float c;
    // The inputs include values beyond a full turn on both sides: 7.0 is one turn plus about
    // 0.717, and -12.0 is two turns back plus about 0.566.
    for (float a : {0.0f, 0.5f, 1.7f, 3.1f, -2.9f, 7.0f, -12.0f}) {
        polynomialSinCos(a, &s, &c);
        EXPECT_NEAR(s, std::sin(a), 1e-6f);
        EXPECT_NEAR(c, std::cos(a), 1e-6f);
    }
}

}  // namespace
}  // namespace engine::test
