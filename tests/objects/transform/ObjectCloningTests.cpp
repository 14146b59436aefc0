/*
 * Clones entity trees, single entities and lone objects, and checks the copy's shape, state,
 * redirected references, names, placement, scene membership and events. The fixture registers
 * small probe classes whose overrides write to a shared event log or record what they were given.
 * Source trees are made in two steps: nodes are linked and given stored values, then build makes
 * the hierarchy that cloning reads. Tests that count events clear the log after this preparation,
 * so the counts cover the cloning call alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/model/ClassIds.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/transform/ObjectCloning.h"
#include "objects/transform/RectPlacementServices.h"
#include "objects/transform/TransformTestHelpers.h"
#include "support/ReportCapture.h"
#include "support/TestTransfers.h"

namespace engine::test {
namespace {

// TestLinker (357, EntityComponent): a value and references, copied by state.
// TestScriptPart (the script component's id, EntityComponent): records its read flags.
// TestUnmakeable (358, EntityComponent): its factory gives no object.
constexpr ClassId kTestLinkerId = 357;
constexpr ClassId kTestUnmakeableId = 358;

// The descriptors are identified by address: classDescriptor returns these pointers, registration
// receives them, and the tests compare against them to prove that a clone has its source's class.
ClassDescriptor gTestLinkerDescriptor;
ClassDescriptor gTestScriptPartDescriptor;
ClassDescriptor gTestUnmakeableDescriptor;

class TestLinker : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestLinkerDescriptor; }
    // Logs the entity's name as it is at this moment, so the event text also shows whether the
    // clone had been renamed before it was finished.
    void finishSetup(int32_t mode) override { logEvent("finish " + entityNameOf(*this) + " " + std::to_string(mode)); }

    int32_t value = 0;
    ObjectReference target;
    ObjectReference other;
    DynamicArray<ObjectReference> list = DynamicArray<ObjectReference>(kMemDefault);

    // One field list serves each transfer kind it is instantiated with, so names and order cannot
    // drift apart between them. A new field that clones should carry has to be added here.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("value", value);
        kind.field("target", target);
        kind.field("other", other);
        kind.field("list", list);
    }
    ENGINE_TEST_TRANSFERS(EntityComponent)
};

class TestScriptPart : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestScriptPartDescriptor; }
    int32_t value = 0;
    // Holds the flags of the last read, which lets the binding test check what cloning passes to
    // the reader.
    uint32_t readFlags = 0;
    // The base part is read before value because transferWrite writes it first; a stream has to be
    // read back in the order it was written.
    void transferRead(ArchiveReader& transfer) override {
        readFlags = transfer.flags;
        EntityComponent::transferRead(transfer);
        StreamReadKind<false> kind{transfer};
        kind.field("value", value);
    }
    void transferWrite(ArchiveWriter& transfer) override {
        EntityComponent::transferWrite(transfer);
        StreamWriteKind kind{transfer};
        kind.field("value", value);
    }
};

// Serves to make cloning fail midway: a source can own one, but the factory gives null when the
// clone's turn comes.
class TestUnmakeable : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestUnmakeableDescriptor; }
};

// Stands in for the rect layout transform: a transform whose descriptor is the
// transform's own with the rect class id (filled in by the fixture).
ClassDescriptor gRectStandInDescriptor;

class RectStandIn : public TransformComponent {
public:
    using TransformComponent::TransformComponent;
    const ClassDescriptor* classDescriptor() const override { return &gRectStandInDescriptor; }
    void finishSetup(int32_t mode) override {
        // Logs the world x at the time of set-up, which dates the call relative to the placing of
        // a clone. Without a hierarchy the world position is not asked for and -1 is logged
        // instead.
        logEvent("rect setup " + std::to_string(mode) + " at x " +
                 std::to_string(hierarchy() != nullptr ? getWorldPosition().x : -1.0f));
    }
};

class FakeRectPlacement : public RectPlacementServices {
public:
    // The returned placement is fixed and ignores the rect, so the 30 seen later in the restore
    // event proves that this very value was handed on.
    RectPlacement savePlacement(TransformComponent& rect) override {
        logEvent("save " + entityNameOf(rect));
        return RectPlacement{{7, 8, 9}, {30, 40}};
    }
    void restorePlacement(TransformComponent& rect, const RectPlacement& placement, bool notify) override {
        logEvent("restore " + entityNameOf(rect) + " size " + std::to_string(static_cast<int>(placement.size.x)) +
                 " notify " + std::to_string(notify));
    }
};

// Made once by the test, then never again (what a clone would need).
bool gUnmakeableMayBeMade = false;
// Reads the flag at each call, so the same registered factory can succeed for the source and fail
// for its clone.
ReflectedObject* makeUnmakeable(MemoryLabel label, int32_t mode) {
    if (!gUnmakeableMayBeMade) return nullptr;
    return createObjectFactory<TestUnmakeable>(label, mode);
}

bool& cloningClassesWanted() {
    static bool wanted = false;
    return wanted;
}

// Once added, this function stays added for the rest of the process, beyond this fixture. The
// early return keeps the probe ids, including the borrowed script component id, out of
// registrations made for other fixtures.
void registerCloningTestClasses() {
    if (!cloningClassesWanted()) return;
    registerTestClass(&gTestLinkerDescriptor, EntityComponent::staticDescriptor(), &createObjectFactory<TestLinker>,
                      "TestLinker", kTestLinkerId, sizeof(TestLinker), false);
    // Registered under the script component's own name and id, so code that goes by the class id
    // takes this probe for a script component.
    registerTestClass(&gTestScriptPartDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<TestScriptPart>, kClassNameScriptComponent, kClassIdScriptComponent,
                      sizeof(TestScriptPart), false);
    registerTestClass(&gTestUnmakeableDescriptor, EntityComponent::staticDescriptor(), &makeUnmakeable,
                      "TestUnmakeable", kTestUnmakeableId, sizeof(TestUnmakeable), false);
}

// Records each binding with the clone's value at that moment (its state must not be copied yet).
class BindingScriptRuntime : public RecordingScriptRuntime {
public:
    // The cast relies on clone being a TestScriptPart, the class this fixture registers for script
    // components. The value is copied out at once, since reading it through the pointer after
    // cloning would show the final state.
    void bindCloneToSourceClass(ReflectedObject* clone, ReflectedObject* source) override {
        bindings.push_back({clone, source, static_cast<TestScriptPart*>(clone)->value});
    }
    struct Binding {
        ReflectedObject* clone;
        ReflectedObject* source;
        int32_t cloneValueThen;
    };
    std::vector<Binding> bindings;
};

class ObjectCloningTest : public TransformFixture {
protected:
    // The function is added once per process, guarded by the static, while the flag is raised for
    // each test. It goes up before the base SetUp and comes down after the base TearDown, so it
    // covers the base fixture's whole run.
    void SetUp() override {
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerCloningTestClasses);
            added = true;
        }
        cloningClassesWanted() = true;
        TransformFixture::SetUp();
        // Gives cloned roots a scene to join; tests ask this scene whether it holds them.
        scenes.current = &scene;
        // Copied anew for each test, after the base SetUp, so the copy reflects the transform's
        // descriptor as it stands then. Just the id and the factory differ afterwards, and the
        // base class link stays the transform's own.
        gRectStandInDescriptor = *TransformComponent::staticDescriptor();
        gRectStandInDescriptor.classId = kClassIdRectLayoutTransform;
        gRectStandInDescriptor.factory = &createObjectFactory<RectStandIn>;
    }
    void TearDown() override {
        // The placement services a test installs live on that test's stack and are gone by now, so
        // the pointer is dropped before the base fixture tears its objects down.
        installRectPlacementServices(nullptr);
        TransformFixture::TearDown();
        cloningClassesWanted() = false;
    }

    // A tree node whose entity also has a TestLinker (and a listener when asked).
    TransformComponent* linked(const char* name, TransformComponent* parent = nullptr, bool listens = false) {
        TransformComponent* transform = node(name, parent, listens);
        transform->getEntity()->addComponentRaw(make<TestLinker>(gTestLinkerDescriptor));
        return transform;
    }
    // Accepts an entity or a component of one. Whatever is not an entity is cast to a component
    // without a check, so a lone object must not be passed.
    static TestLinker* linkerOf(const ReflectedObject* object) {
        const GameEntity* entity = object->isDerivedFrom(*GameEntity::staticDescriptor())
                                       ? static_cast<const GameEntity*>(object)
                                       : static_cast<const EntityComponent*>(object)->getEntity();
        return static_cast<TestLinker*>(entity->queryComponent(gTestLinkerDescriptor));
    }
    // Counts through the root descriptor, so objects of different classes all enter the number.
    // Tests compare two counts around a call to find what it created or left behind.
    static int32_t liveObjects() {
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        return live.size();
    }
    // Matches the whole text, not a part of it: "finish r 4" does not count as "finish r copy 4".
    static int32_t countEvents(const std::string& text) {
        int32_t count = 0;
        for (const std::string& event : eventLog()) count += event == text ? 1 : 0;
        return count;
    }

    FakeScene scene{"main"};
};

// r - (a - a1, b), every entity with a linker; one entity outside the tree.
struct ThreeLevels {
    TransformComponent* r;
    TransformComponent* a;
    TransformComponent* a1;
    TransformComponent* b;
    GameEntity* outside;
};

// The clone is requested through the linker on the root, not through the entity, so it also checks
// that the whole subtree is copied while the result is still the matching component.
TEST_F(ObjectCloningTest, AThreeLevelTreeIsClonedWithReferencesInTheSetRedirected) {
    ThreeLevels t{};
    t.r = linked("r");
    t.a = linked("a", t.r);
    t.a1 = linked("a1", t.a);
    t.b = linked("b", t.r);
    t.outside = makeEntity("outside");
    // Stored values are written before build, which carries them into the hierarchy; the later
    // checks read them back through the hierarchy's getters.
    t.r->storedPosition = {1, 2, 3};
    t.a1->storedPosition = {0, 5, 0};
    t.a1->storedScale = {2, 2, 2};
    build(t.r);
    // The three values part ways in the clone: layer 4 and tag 7 are copied, the auxiliary flags 3
    // must come out as 0.
    t.r->getEntity()->setAuxFlags(3);
    t.r->getEntity()->setLayer(4);
    t.r->getEntity()->setTag(7);
    TestLinker* rl = linkerOf(t.r);
    rl->value = 11;
    rl->target.instanceId = t.a1->getEntity()->getInstanceId();  // in the set
    rl->other.instanceId = t.outside->getInstanceId();             // outside it
    for (int32_t i = 0; i < 30; ++i) {  // pushes the state past one 256-byte block
        // Odd entries point into the cloned set and even ones outside it, so entry 1 must be
        // redirected to the clone of b while entry 0 keeps its id.
        rl->list.push_back(ObjectReference{(i % 2 ? t.b : t.outside->getTransform())->getInstanceId()});
    }
    TestLinker* a1l = linkerOf(t.a1);
    a1l->value = 22;
    // Together with the entity reference in rl, these cover the three kinds of target in the set:
    // an entity, a transform and another component. They also point back up the tree, so
    // redirecting cannot depend on a parent-first order.
    a1l->target.instanceId = t.r->getInstanceId();
    a1l->other.instanceId = rl->getInstanceId();
    // A bit of another system on the source: the clones must not inherit it.
    t.r->hierarchy()->changeMask[0] |= 0x80000000u;
    t.r->hierarchy()->nodeInterestMask[0] |= 0x80000000u;
    // Taken after the source is complete, so the difference after the call is the clone alone.
    const int32_t before = liveObjects();
    eventLog().clear();

    ReportCapture capture;
    ReflectedObject* result = cloneObject(rl);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(capture.count(), 0u);
    // The set is r, a, a1 and b, hence 4 * 3 = 12 new objects. The entity outside is referenced
    // but not below r, so it must not be copied.
    EXPECT_EQ(liveObjects(), before + 4 * 3) << "four entities with a transform and a linker each";

    // The result is the clone of the component asked for.
    ASSERT_EQ(result->classDescriptor(), &gTestLinkerDescriptor);
    auto* clone = static_cast<TestLinker*>(result);
    EXPECT_NE(clone, rl);
    GameEntity* cr = clone->getEntity();
    ASSERT_NE(cr, nullptr);
    EXPECT_STREQ(cr->getName(), (std::string("r") + kCloneNameSuffix).c_str());
    EXPECT_EQ(cr->getLayer(), 4);
    EXPECT_EQ(cr->getTag(), 7);
    EXPECT_TRUE(cr->isActive());
    EXPECT_EQ(cr->getAuxFlags(), 0u);
    EXPECT_EQ(clone->getAuxFlags(), 0u);

    // The structure: its own hierarchy, same shape, same local values.
    TransformComponent* root = cr->getTransform();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->hierarchy(), t.r->hierarchy());
    EXPECT_TRUE(hierarchyIsConsistent(root));
    EXPECT_TRUE(hierarchyIsConsistent(t.r));
    EXPECT_EQ(root->getParent(), nullptr);
    ASSERT_EQ(root->childCount(), 2);
    TransformComponent* ca = root->childAt(0);
    TransformComponent* cb = root->childAt(1);
    ASSERT_EQ(ca->childCount(), 1);
    TransformComponent* ca1 = ca->childAt(0);
    // The suffix goes to the root of the copy alone; descendants keep their names unchanged.
    EXPECT_STREQ(ca->getName(), "a");
    EXPECT_STREQ(cb->getName(), "b");
    EXPECT_STREQ(ca1->getName(), "a1");
    EXPECT_EQ(ca1->getParent(), ca);
    EXPECT_EQ(ca1->getLocalPosition(), t.a1->getLocalPosition());
    EXPECT_EQ(ca1->getLocalScale(), t.a1->getLocalScale());
    EXPECT_EQ(root->getWorldPosition(), t.r->getWorldPosition());
    const uint32_t hasChanged = TransformComponent::hasChangedMask();
    // Guards the comparisons below: with a mask of 0 they could not tell a set bit from cleared
    // masks.
    ASSERT_NE(hasChanged, 0u);
    for (int32_t node = 0; node < 4; ++node) {
        // Exact equality is the point here. The high bit put on node 0 of the source would make
        // this fail if the masks were copied as they are.
        EXPECT_EQ(root->hierarchy()->changeMask[node], hasChanged) << node;
        EXPECT_EQ(root->hierarchy()->nodeInterestMask[node], hasChanged) << node;
    }

    // The state, with references into the set moved to the clones.
    EXPECT_EQ(clone->value, 11);
    // The source named the entity of a1, so the clone must name the entity of the copied a1, not
    // its transform.
    EXPECT_EQ(clone->target.instanceId, ca1->getEntity()->getInstanceId());
    EXPECT_EQ(clone->other.instanceId, t.outside->getInstanceId());
    ASSERT_EQ(clone->list.size(), 30);
    EXPECT_EQ(clone->list[1].instanceId, cb->getInstanceId());
    EXPECT_EQ(clone->list[0].instanceId, t.outside->getTransform()->getInstanceId());
    TestLinker* ca1l = linkerOf(ca1);
    EXPECT_EQ(ca1l->value, 22);
    EXPECT_EQ(ca1l->target.instanceId, root->getInstanceId());
    EXPECT_EQ(ca1l->other.instanceId, clone->getInstanceId());
    EXPECT_EQ(ca1l->getEntity(), ca1->getEntity());
    // The sources are as they were.
    EXPECT_EQ(rl->target.instanceId, t.a1->getEntity()->getInstanceId());
    EXPECT_EQ(a1l->target.instanceId, t.r->getInstanceId());

    // Integration: every clone finished with mode 4; the cloned root joined the scene.
    EXPECT_EQ(countEvents("finish r copy 4"), 1);
    EXPECT_EQ(countEvents("finish a1 4"), 1);
    EXPECT_TRUE(scene.holds(root));
}

// Starting at a takes just a and a1: the copy is a root with 2 nodes, while the source hierarchy
// keeps its 4.
TEST_F(ObjectCloningTest, CloningAComponentInsideATreeClonesItsSubtreeAsANewRoot) {
    TransformComponent* r = linked("r");
    TransformComponent* a = linked("a", r);
    linked("a1", a);
    linked("b", r);
    build(r);
    ReflectedObject* result = cloneObject(a);
    ASSERT_NE(result, nullptr);
    auto* clone = static_cast<TransformComponent*>(result);
    EXPECT_EQ(clone->classDescriptor(), TransformComponent::staticDescriptor());
    EXPECT_EQ(clone->getParent(), nullptr);
    EXPECT_EQ(clone->hierarchyCount(), 2);
    EXPECT_TRUE(hierarchyIsConsistent(clone));
    EXPECT_STREQ(clone->getName(), "a copy");
    EXPECT_EQ(r->hierarchyCount(), 4);
}

TEST_F(ObjectCloningTest, UnderAParentTheCloneIsTheLastChildAndTheParentIsToldOnce) {
    struct Case {
        const char* name;
        bool keepWorld;
    };
    // Both passes build fresh trees within the same fixture, so nothing carries over but the log,
    // which is cleared before the call.
    for (const Case& c : {Case{"local", false}, Case{"world", true}}) {
        SCOPED_TRACE(c.name);
        TransformComponent* r = node("r");
        // The listener sits on p, the node that gains a child, and p0 is already below it, so
        // "last child" means index 1 rather than 0.
        TransformComponent* p = node("p", r, true);
        node("p0", p);
        TransformComponent* s = linked("s");
        linked("s1", s);
        // A moved and scaled r makes the two modes differ. With p at r's origin, keeping the local
        // value (1, 2, 3) would put the clone at world (10 + 2 * 1, 4, 6) = (12, 4, 6), while
        // keeping the world placement needs the local value (-4.5, 1, 1.5).
        r->storedPosition = {10, 0, 0};
        r->storedScale = {2, 2, 2};
        s->storedPosition = {1, 2, 3};
        build(r);
        build(s);
        eventLog().clear();

        ReflectedObject* result = cloneObjectWithHierarchy(s->getEntity(), p, c.keepWorld);
        ASSERT_NE(result, nullptr);
        TransformComponent* clone = static_cast<GameEntity*>(result)->getTransform();
        ASSERT_EQ(p->childCount(), 2);
        EXPECT_EQ(p->childAt(1), clone);
        EXPECT_EQ(clone->getParent(), p);
        EXPECT_EQ(clone->hierarchy(), r->hierarchy());
        EXPECT_TRUE(hierarchyIsConsistent(r));
        // r, p and p0 were there before; the copies of s and s1 join the same hierarchy instead of
        // keeping one of their own.
        EXPECT_EQ(r->hierarchyCount(), 3 + 2);
        // Two nodes arrive, but p gains one direct child and hears of it once.
        EXPECT_EQ(countEvents("children-changed p"), 1);
        EXPECT_FALSE(scene.holds(clone)) << "not a root";
        if (c.keepWorld) {
            const Vector3 world = clone->getWorldPosition();
            EXPECT_NEAR(world.x, 1, 1e-5f);
            EXPECT_NEAR(world.y, 2, 1e-5f);
            EXPECT_NEAR(world.z, 3, 1e-5f);
        } else {
            EXPECT_EQ(clone->getLocalPosition(), (Vector3{1, 2, 3}));
        }
    }
}

// The new parent lies inside the subtree being copied. The copy has to reflect the tree before the
// insertion, or it would contain itself.
TEST_F(ObjectCloningTest, CloningUnderANodeOfTheSourcesOwnSubtree) {
    TransformComponent* r = linked("r");
    TransformComponent* a = linked("a", r);
    TransformComponent* a1 = linked("a1", a);
    build(r);
    ReflectedObject* result = cloneObjectWithHierarchy(r, a1, false);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(hierarchyIsConsistent(r));
    EXPECT_EQ(r->hierarchyCount(), 6);
    ASSERT_EQ(a1->childCount(), 1);
    // The path runs from a1 to the copies of r, a and a1. The last has no child, although the
    // source a1 now has one; 3 + 3 nodes give the count of 6.
    EXPECT_EQ(a1->childAt(0)->childAt(0)->childAt(0)->childCount(), 0) << "the copy holds the tree as it was";
}

TEST_F(ObjectCloningTest, InstantiatePlacesTheCloneInTheWorld) {
    TransformComponent* s = linked("s");
    linked("s1", s);
    s->storedPosition = {4, 4, 4};
    build(s);
    TransformComponent* p = node("p", nullptr, true);
    p->storedPosition = {0, 10, 0};
    build(p);
    // Equal y and w parts make this a quarter turn about the y axis; normalizing first keeps the
    // comparison below within its tolerance.
    const Quaternion turn = normalizeTransformRotation({0, 0.7071f, 0, 0.7071f});

    auto* loose = static_cast<TestLinker*>(instantiateObject(linkerOf(s), {1, 2, 3}, turn));
    ASSERT_NE(loose, nullptr);
    TransformComponent* looseRoot = loose->getEntity()->getTransform();
    // The given position replaces the source's own (4, 4, 4) rather than being added to it.
    EXPECT_EQ(looseRoot->getWorldPosition(), (Vector3{1, 2, 3}));
    EXPECT_NEAR(looseRoot->getWorldRotation().y, turn.y, 1e-6f);
    EXPECT_STREQ(loose->getName(), "s copy");
    EXPECT_TRUE(scene.holds(looseRoot));

    eventLog().clear();
    ReflectedObject* under = instantiateObjectUnder(s->getEntity(), p, {1, 2, 3}, turn);
    ASSERT_NE(under, nullptr);
    TransformComponent* underRoot = static_cast<GameEntity*>(under)->getTransform();
    EXPECT_EQ(underRoot->getParent(), p);
    // The position is given in world space, and p stands at (0, 10, 0), so the local y becomes 2 -
    // 10 = -8.
    EXPECT_EQ(underRoot->getLocalPosition(), (Vector3{1, -8, 3}));
    EXPECT_TRUE(hierarchyIsConsistent(p));
    EXPECT_EQ(countEvents("children-changed p"), 1);
}

// The temporary node arrays change from the stack to the scratch label past 499 nodes.
TEST_F(ObjectCloningTest, TreesOnBothSidesOfTheStackBoundaryCloneWhole) {
    for (int32_t count : {static_cast<int32_t>(kCloneStackNodeCapacity), 500, 600}) {
        SCOPED_TRACE(count);
        std::vector<TransformComponent*> nodes{node("n0")};
        // Nodes 1, 2 and 3 hang below node 0, node 4 below 1, node 5 below 2 and so on, which
        // gives three long chains and a tree both wide at the root and deep.
        for (int32_t i = 1; i < count; ++i) {
            // A fan of chains: each node under the one three before it.
            TransformComponent* parent = nodes[i < 3 ? 0 : i - 3];
            // Appended: GCC 12 reports a false overlap in "literal" + std::string.
            std::string name = "n";
            name += std::to_string(i);
            nodes.push_back(node(name.c_str(), parent));
            // The x offset differs from node to node, so a node copied to the wrong place changes
            // the world positions further down its chain.
            nodes.back()->storedPosition = {static_cast<float>(i), 0, 0};
        }
        build(nodes[0]);
        ReflectedObject* result = cloneObject(nodes[0]);
        ASSERT_NE(result, nullptr);
        auto* clone = static_cast<TransformComponent*>(result);
        EXPECT_EQ(clone->hierarchyCount(), count);
        // A copy that becomes a root gets room for exactly its nodes, with no spare capacity.
        EXPECT_EQ(clone->hierarchyCapacity(), static_cast<uint32_t>(count));
        EXPECT_TRUE(hierarchyIsConsistent(clone));
        // Following the last child down reaches the end of one chain. For 500 nodes, with children
        // in the order they were added, that is n3, n6 and on to n498, whose world position sums
        // the offsets of the whole chain.
        TransformComponent* deepest = clone;
        while (deepest->childCount() > 0) deepest = deepest->childAt(deepest->childCount() - 1);
        TransformComponent* sourceDeepest = nodes[0];
        while (sourceDeepest->childCount() > 0) sourceDeepest = sourceDeepest->childAt(sourceDeepest->childCount() - 1);
        EXPECT_STREQ(deepest->getName(), sourceDeepest->getName());
        EXPECT_EQ(deepest->getWorldPosition(), sourceDeepest->getWorldPosition());

        // Under a parent of a small tree, whose hierarchy grows past the boundary.
        TransformComponent* host = node("host");
        build(host);
        ASSERT_NE(cloneObjectWithHierarchy(nodes[0], host, false), nullptr);
        EXPECT_TRUE(hierarchyIsConsistent(host));
        // The extra one is host itself, whose single-node hierarchy had to grow to take the copy.
        EXPECT_EQ(host->hierarchyCount(), count + 1);
    }
}

TEST_F(ObjectCloningTest, AnEntityWithoutATransformIsClonedWithItsComponentsAlone) {
    GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
    entity->setName("bare");
    entity->setLayer(3);
    auto* linker = make<TestLinker>(gTestLinkerDescriptor);
    linker->value = 5;
    // A component that refers to its own entity: without a transform there is no tree to walk, yet
    // the reference must still move to the cloned entity.
    linker->target.instanceId = entity->getInstanceId();
    entity->addComponentRaw(linker);
    entity->setActiveFlag(true);
    TransformComponent* parent = node("parent", nullptr, true);
    build(parent);
    eventLog().clear();

    ReportCapture capture;
    // The parent and the request to keep the world placement are passed on purpose; with no
    // transform there is nothing to attach, and this must pass without a report.
    ReflectedObject* result = cloneObjectWithHierarchy(linker, parent, true);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(capture.count(), 0u);
    auto* clone = static_cast<TestLinker*>(result);
    GameEntity* clonedEntity = clone->getEntity();
    ASSERT_NE(clonedEntity, nullptr);
    EXPECT_NE(clonedEntity, entity);
    EXPECT_EQ(clonedEntity->componentCount(), 1);
    EXPECT_EQ(clonedEntity->getTransform(), nullptr);
    EXPECT_EQ(clonedEntity->getLayer(), 3);
    EXPECT_STREQ(clonedEntity->getName(), "bare copy");
    EXPECT_EQ(clone->value, 5);
    EXPECT_EQ(clone->target.instanceId, clonedEntity->getInstanceId());
    EXPECT_EQ(parent->childCount(), 0);
    EXPECT_EQ(countEvents("children-changed parent"), 0) << "the parent got no child";

    // Placing has no transform to act on here either, but the clone is still returned.
    EXPECT_NE(instantiateObject(entity, {1, 1, 1}, Quaternion::identity()), nullptr);
}

// The label is neither an entity nor a component, so there is no owner to copy along; the root's
// name suffix applies all the same.
TEST_F(ObjectCloningTest, AnObjectOutsideEntitiesIsClonedAlone) {
    auto* label = make<TestLabel>(gTestLabelDescriptor);
    label->setName("tag");
    ReflectedObject* clone = cloneObject(label);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, label);
    EXPECT_EQ(clone->classDescriptor(), &gTestLabelDescriptor);
    EXPECT_STREQ(clone->getName(), "tag copy");
    EXPECT_STREQ(label->getName(), "tag");
}

TEST_F(ObjectCloningTest, AFailedCloneLeavesNothingBehind) {
    TransformComponent* r = linked("r");
    TransformComponent* a = linked("a", r);
    // The flag is up just long enough to make the source's component. It is down again before the
    // cloning calls, which therefore fail at a, below a root that could be made.
    gUnmakeableMayBeMade = true;
    a->getEntity()->addComponentRaw(make<TestUnmakeable>(gTestUnmakeableDescriptor));
    gUnmakeableMayBeMade = false;
    build(r);
    TransformComponent* host = node("host");
    node("h0", host);
    build(host);
    const int32_t before = liveObjects();

    // Runs the failure once for a copy that would be a new root and once for one joining an
    // existing hierarchy, where host must come out with h0 as its single child.
    for (TransformComponent* parent : {static_cast<TransformComponent*>(nullptr), host}) {
        ReportCapture capture;
        EXPECT_EQ(cloneObjectWithHierarchy(r, parent, false), nullptr);
        EXPECT_TRUE(capture.contains("could not be cloned"));
        // Objects made before the failing one must be destroyed again, so the count has to return
        // to its old value in both passes.
        EXPECT_EQ(liveObjects(), before);
        EXPECT_TRUE(hierarchyIsConsistent(host));
        EXPECT_EQ(host->childCount(), 1);
        EXPECT_TRUE(hierarchyIsConsistent(r));
    }
    EXPECT_EQ(cloneObject(nullptr), nullptr);
}

TEST_F(ObjectCloningTest, ScriptComponentsAreBoundBeforeTheirStateIsCopied) {
    BindingScriptRuntime runtime;
    installScriptRuntimeServices(&runtime);
    TransformComponent* s = node("s");
    auto* script = make<TestScriptPart>(gTestScriptPartDescriptor);
    script->value = 9;
    s->getEntity()->addComponentRaw(script);
    build(s);

    auto* clone = static_cast<TestScriptPart*>(cloneObject(script));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(runtime.bindings.size(), 1u);
    EXPECT_EQ(runtime.bindings[0].clone, clone);
    EXPECT_EQ(runtime.bindings[0].source, script);
    // 0 is the value a fresh part starts with and 9 is the source's; seeing 0 here and 9 below
    // fixes the order of binding and copying.
    EXPECT_EQ(runtime.bindings[0].cloneValueThen, 0);
    EXPECT_EQ(clone->value, 9);
    EXPECT_EQ(clone->readFlags, 0x10004000u);
}

TEST_F(ObjectCloningTest, CopyWorldPlacementTakesPositionRotationAndScale) {
    TransformComponent* from = node("from");
    TransformComponent* under = node("under");
    TransformComponent* to = node("to", under);
    from->storedPosition = {3, 4, 5};
    from->storedRotation = normalizeTransformRotation({0.1f, 0.2f, 0.3f, 0.9f});
    from->storedScale = {2, 3, 4};
    // A shifted and turned parent makes local and world values differ, so copying the source's
    // local values straight across would miss the expected position.
    under->storedPosition = {-1, 0, 0};
    under->storedRotation = normalizeTransformRotation({0, 0.3f, 0, 0.9f});
    build(from);
    build(under);
    copyWorldPlacement(from->getEntity(), to);
    const Vector3 p = to->getWorldPosition();
    EXPECT_NEAR(p.x, 3, 1e-4f);
    EXPECT_NEAR(p.y, 4, 1e-4f);
    EXPECT_NEAR(p.z, 5, 1e-4f);
    const Vector3 scale = to->getApproximateWorldScale();
    const Vector3 expected = from->getApproximateWorldScale();
    EXPECT_NEAR(scale.x, expected.x, 1e-4f);
    EXPECT_NEAR(scale.z, expected.z, 1e-4f);
    // Nothing happens where either side has no transform.
    auto* label = make<TestLabel>(gTestLabelDescriptor);
    // A label has no entity and so no transform to read from; the target must keep the placement
    // it got above.
    copyWorldPlacement(label, to);
    EXPECT_NEAR(to->getWorldPosition().x, 3, 1e-4f);
}

TEST_F(ObjectCloningTest, RectLayoutTransformsKeepTheirRectPlacementAndSetUpBeforePlacing) {
    FakeRectPlacement rects;
    installRectPlacementServices(&rects);
    // Builds the entity by hand, because the node helper would attach a plain transform instead of
    // the rect one.
    auto rectEntity = [this](const char* name) {
        GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
        entity->setName(name);
        auto* rect = make<RectStandIn>(gRectStandInDescriptor);
        entity->addComponentRaw(rect);
        entity->setActiveFlag(true);
        build(rect);
        return rect;
    };
    RectStandIn* from = rectEntity("from");
    RectStandIn* to = rectEntity("to");
    TransformComponent* plain = node("plain");
    build(plain);
    from->setLocalPosition({5, 0, 0});
    eventLog().clear();

    // The first call has a rect on both sides, the second on the source alone. Just one save and
    // one restore are expected, so the rect services take part when both sides are rects.
    copyWorldPlacement(from, to->getEntity());
    copyWorldPlacement(from, plain);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"save from", "restore to size 30 notify 0"}));
    EXPECT_EQ(to->getWorldPosition().x, 5.0f);
    EXPECT_EQ(plain->getWorldPosition().x, 5.0f);

    // The source stands at x 5 and the clone is to go to x -3. The set-up event must still show 5,
    // which proves that finishing comes before placing.
    ReflectedObject* clone = instantiateObject(from, {-3, 0, 0}, Quaternion::identity());
    ASSERT_NE(clone, nullptr);
    auto* rectClone = static_cast<TransformComponent*>(clone);
    EXPECT_EQ(rectClone->classDescriptor(), &gRectStandInDescriptor);
    EXPECT_EQ(rectClone->getWorldPosition().x, -3.0f);
    const std::vector<std::string> events = takeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "rect setup 0 at x 5.000000") << "set up before it is placed";
}

}  // namespace
}  // namespace engine::test
