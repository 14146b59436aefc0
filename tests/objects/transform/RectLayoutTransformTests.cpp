/*
 * Checks how a rect's layout values (anchors, size delta, anchored position, pivot) turn into its
 * rect and its local position, and how a move from outside is read back into the anchored
 * position. Tests write the fields directly, mark the rect dirty, and then read it or call
 * applyRect, whose argument decides whether listeners are told. The shared event log shows who was
 * told, in which order and with which flags, so it is cleared or taken once the starting layout
 * stands. Fakes for sprites, the mesh module and the script runtime go into process-wide slots,
 * which the fixture empties again.
 */
#include "objects/transform/RectLayoutTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/services/ServiceSlots.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/model/PropertyBinder.h"
#include "objects/model/PropertyBindingTable.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/SpriteServices.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/ObjectCloning.h"
#include "objects/transform/TransformTestHelpers.h"

namespace engine::test {
namespace {

using Events = std::vector<std::string>;

// A sprite renderer under the engine's id and name; the fake sprite module reads its sprite.
inline ClassDescriptor gSpriteRendererDescriptor;
class SpriteRendererProbe : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gSpriteRendererDescriptor; }
    // Null until a test assigns one, which gives the case of a renderer without a sprite.
    ReflectedObject* sprite = nullptr;
};

// Gates the registration function below, which stays added for the rest of the process once a test
// of this fixture has run.
bool& rectClassesWanted() {
    static bool wanted = false;
    return wanted;
}

void registerRectTestClasses() {
    if (!rectClassesWanted()) return;
    registerTestClass(&gSpriteRendererDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<SpriteRendererProbe>, kClassNameSpriteQuadRenderer,
                      kClassIdSpriteQuadRenderer, sizeof(SpriteRendererProbe), false);
}

class FakeSprites final : public SpriteServices {
public:
    ReflectedObject* rendererSprite(EntityComponent* renderer) override {
        // The cast holds because the probe is the class registered here under the sprite
        // renderer's id.
        return static_cast<SpriteRendererProbe*>(renderer)->sprite;
    }
    SpriteMeasures spriteMeasures(ReflectedObject*) override { return measures; }
    SpriteBounds computeSpriteBounds(ReflectedObject*, float offsetX, float offsetY, uint32_t flip,
                                     int32_t mode) override {
        // The flip and mode numbers are stored as floats so that a call fits one plain vector and
        // the whole list compares in a single expectation.
        boundsCalls.push_back({offsetX, offsetY, static_cast<float>(flip), static_cast<float>(mode)});
        return bounds;
    }
    SpriteMeasures measures;
    SpriteBounds bounds;
    std::vector<std::vector<float>> boundsCalls;
};

class FakeMeshModule final : public MeshModuleInterface {
public:
    // Records the pair of ids and keeps the binder pointer, through which the binder test later
    // calls the object directly, as the mesh module would.
    void registerPropertyBinder(int32_t classId, int32_t bindingKind, PropertyBinder* binder) override {
        registrations.push_back({classId, bindingKind});
        this->binder = binder;
    }
    std::vector<std::pair<int32_t, int32_t>> registrations;
    PropertyBinder* binder = nullptr;
};

class RectScriptRuntime final : public RecordingScriptRuntime {
public:
    // Stores names rather than pointers, so the order of notices can be compared as text.
    void notifyRectTransform(ReflectedObject* rect) override {
        rects.push_back(rect->getName());
    }
    std::vector<std::string> rects;
};

// The cast is valid because the handler is added for the listener class alone, which is an entity
// component.
void onRectChanged(ReflectedObject* receiver, int32_t, MessageArgument&) {
    logEvent("rect-changed " + entityNameOf(*static_cast<EntityComponent*>(receiver)));
}
void onRectSubtree(ReflectedObject* receiver, int32_t, MessageArgument&) {
    logEvent("rect-subtree " + entityNameOf(*static_cast<EntityComponent*>(receiver)));
}

class RectLayoutTransformTest : public TransformFixture {
protected:
    // The mesh module has to be in place before the base SetUp: the binder test finds its
    // registration as soon as SetUp is done, without a further call.
    void SetUp() override {
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerRectTestClasses);
            added = true;
        }
        rectClassesWanted() = true;
        setMeshModuleInterface(meshModuleInstalled ? &meshModule : nullptr);
        TransformFixture::SetUp();
        MessageDispatchTable& table = getMessageDispatchTable();
        // Both handlers are added on top of the base fixture's table, so the handler bits derived
        // from it are rebuilt afterwards; otherwise the two rect messages would not be known to
        // reach the listener.
        table.addHandler(gTestTransformListenerDescriptor, messages::RectChangedMessage, &onRectChanged, nullptr);
        table.addHandler(gTestTransformListenerDescriptor, messages::RectSubtreeMessage, &onRectSubtree, nullptr);
        buildMessageHandlerBits();
        installSpriteServices(&sprites);
    }

    // The slots point at members of this fixture or at locals and objects of a test, so none may
    // keep its pointer beyond it. The mesh module goes after the base TearDown, mirroring the
    // order of SetUp.
    void TearDown() override {
        installSpriteServices(nullptr);
        installScriptRuntimeServices(nullptr);
        setGlobalManager(kScriptManagerSlot, nullptr);
        TransformFixture::TearDown();
        setMeshModuleInterface(nullptr);
        rectClassesWanted() = false;
    }

    // An entity with a rect transform (and a listener when asked), under parent by relinking only.
    RectLayoutTransform* rectNode(const char* name, TransformComponent* parent = nullptr, bool listens = false) {
        GameEntity* entity = make<GameEntity>(*GameEntity::staticDescriptor());
        entity->setName(name);
        auto* rect = make<RectLayoutTransform>(*RectLayoutTransform::staticDescriptor());
        // Sets the starting layout explicitly before the component joins the entity, so tests
        // begin from known defaults such as centred anchors and a centred pivot.
        rect->resetToDefaults();
        entity->addComponentRaw(rect);
        if (listens) entity->addComponentRaw(make<TestTransformListener>(gTestTransformListenerDescriptor));
        entity->setActiveFlag(true);
        if (parent != nullptr) {
            // Relinking changes the parent link without carrying a placement over; the caller has
            // to call build on the root before reading positions or rects.
            EXPECT_TRUE(rect->setParent(parent, kParentRelinkOnly));
        }
        return rect;
    }

    // A root whose own rect is (-50, -25, 100, 50).
    RectLayoutTransform* screen(bool listens = false) {
        RectLayoutTransform* root = rectNode("screen", nullptr, listens);
        // With the default centred pivot the rect starts at minus half its size, hence (-50, -25).
        root->sizeDelta = {100, 50};
        return root;
    }

    // Writes past the setters, so nothing is recomputed or announced here. The dirty mark makes
    // the next read or apply take the new values.
    static void layout(RectLayoutTransform* rect, Vector2 anchorMin, Vector2 anchorMax, Vector2 sizeDelta,
                       Vector2 anchored, Vector2 pivot) {
        rect->anchorMin = anchorMin;
        rect->anchorMax = anchorMax;
        rect->sizeDelta = sizeDelta;
        rect->anchoredPosition = anchored;
        rect->pivot = pivot;
        rect->rectDirty = 1;
    }

    // A listening 20 x 10 child at (5, 5) from the centre of parent, applied, with the log cleared.
    RectLayoutTransform* centredChild(RectLayoutTransform* parent) {
        RectLayoutTransform* child = rectNode("child", parent, true);
        build(parent);
        layout(child, {0.5f, 0.5f}, {0.5f, 0.5f}, {20, 10}, {5, 5}, {0.5f, 0.5f});
        // Applied quietly, so the child's position matches its layout before a test makes its own
        // change.
        child->applyRect(false);
        eventLog().clear();
        return child;
    }

    static Vector2 localXY(const TransformComponent* t) { return {t->getLocalPosition().x, t->getLocalPosition().y}; }

    // Read during SetUp, so a derived fixture must set it before it calls the inherited SetUp.
    bool meshModuleInstalled = false;
    FakeMeshModule meshModule;
    FakeSprites sprites;
};

TEST_F(RectLayoutTransformTest, TheClassRegistersBelowTheTransformWithItsDefaults) {
    const ClassDescriptor* type = findClassById(kClassIdRectLayoutTransform);
    ASSERT_EQ(type, RectLayoutTransform::staticDescriptor());
    EXPECT_EQ(type->base, TransformComponent::staticDescriptor());
    EXPECT_STREQ(type->name, "RectLayoutTransform");
    EXPECT_NE(*type->secondName, '\0');
    EXPECT_EQ(type->isAbstract, 0);
    EXPECT_EQ(type->extraFlag, 1);
    EXPECT_TRUE(getMessageDispatchTable().classHandles(messages::TransformChangedMessage.id,
                                                       static_cast<uint32_t>(type->classIndex)))
        << "the start-up hook ran";

    RectLayoutTransform* rect = rectNode("fresh");
    // Moves one anchor off its default first, so the reset has something to undo.
    rect->anchorMin = {0, 0};
    rect->resetToDefaults();
    EXPECT_EQ(rect->anchorMin, (Vector2{0.5f, 0.5f}));
    EXPECT_EQ(rect->anchorMax, (Vector2{0.5f, 0.5f}));
    EXPECT_EQ(rect->pivot, (Vector2{0.5f, 0.5f}));
    EXPECT_EQ(rect->anchoredPosition, (Vector2{0, 0}));
    EXPECT_EQ(rect->sizeDelta.x, rect->sizeDelta.y);
    EXPECT_EQ(rect->rectDirty, 1);
}

TEST_F(RectLayoutTransformTest, TheRectAndTheLocalPositionFollowTheLayoutValues) {
    struct Case {
        const char* name;
        Vector2 anchorMin, anchorMax, sizeDelta, anchored, pivot;
        RectValues rect;
        Vector2 local;
    };
    // The size is the parent's size times the anchor span plus the size delta, and the rect starts
    // at minus pivot times size. In the last case the width is 100 - 10 = 90 and x is -45; the
    // height is 0 + 8 and y is -8. The anchor point, taken at the pivot's share of the span, is
    // (0, 25), and adding (2, -4) gives the local position (2, 21).
    const Case cases[] = {
        {"stretched over the parent", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {-50, -25, 100, 50}, {0, 0}},
        {"centred, sized and moved", {0.5f, 0.5f}, {0.5f, 0.5f}, {20, 10}, {5, 5}, {0.5f, 0.5f}, {-10, -5, 20, 10},
         {5, 5}},
        {"pivot at the lower left", {0, 0}, {0, 0}, {20, 10}, {5, 5}, {0, 0}, {0, 0, 20, 10}, {-45, -20}},
        {"stretched in x, anchored at the top", {0, 1}, {1, 1}, {-10, 8}, {2, -4}, {0.5f, 1}, {-45, -8, 90, 8},
         {2, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectLayoutTransform* root = screen();
        RectLayoutTransform* child = rectNode("child", root);
        build(root);
        layout(child, c.anchorMin, c.anchorMax, c.sizeDelta, c.anchored, c.pivot);
        // No applyRect is called here: reading is enough to bring the rect and the local position
        // up to date and to clear the dirty mark.
        EXPECT_EQ(child->getRect(), c.rect);
        EXPECT_EQ(localXY(child), c.local);
        EXPECT_EQ(child->rectDirty, 0);
        EXPECT_EQ(root->getRect(), (RectValues{-50, -25, 100, 50}));
    }
}

TEST_F(RectLayoutTransformTest, AParentThatIsNoRectGivesAnEmptyRect) {
    TransformComponent* plain = node("plain");
    RectLayoutTransform* child = rectNode("child", plain);
    build(plain);
    layout(child, {0, 0}, {1, 1}, {20, 10}, {3, 4}, {0.5f, 0.5f});
    // The parent's rect counts as empty, so full anchors add no size and the 20 x 10 comes from
    // the size delta alone. This rect is in the parent's space: 3 - 10 = -7 and 4 - 5 = -1.
    EXPECT_EQ(child->computeRectInParent(), (RectValues{-7, -1, 20, 10}));
    child->applyRect(false);
    EXPECT_EQ(localXY(child), (Vector2{3, 4}));
}

TEST_F(RectLayoutTransformTest, MovingWithATransformSetterShiftsTheAnchoredPosition) {
    RectLayoutTransform* root = screen();
    RectLayoutTransform* child = centredChild(root);

    // The child moves by 3 in x, from 5 to 8, and the anchored position takes up the same 3. That
    // keeps the layout in agreement with the move, so the next apply does not pull the child back.
    child->setLocalPosition({8, 5, 0});
    EXPECT_EQ(child->anchoredPosition, (Vector2{8, 5}));
    EXPECT_EQ(child->getRect(), (RectValues{-10, -5, 20, 10})) << "the size stays";
    EXPECT_EQ(localXY(child), (Vector2{8, 5}));
    EXPECT_EQ(takeEvents(), (Events{"changed child 1"})) << "the layout did not move it again";

    // Moving the parent carries the child along; its layout stays.
    root->setLocalPosition({1, 1, 0});
    EXPECT_EQ(child->anchoredPosition, (Vector2{8, 5}));
}

TEST_F(RectLayoutTransformTest, TheLayoutsOwnMovesCarryTheInternalFlagAndDoNotFeedBack) {
    RectLayoutTransform* child = centredChild(screen());

    // Anchors at the lower left: the pivot point moves, the anchored position stays.
    child->anchorMin = {0, 0};
    child->anchorMax = {0, 0};
    child->applyRect(true);
    // The anchor point is now the parent's lower left corner (-50, -25); adding the unchanged (5,
    // 5) gives (-45, -20).
    EXPECT_EQ(localXY(child), (Vector2{-45, -20}));
    EXPECT_EQ(child->anchoredPosition, (Vector2{5, 5})) << "no feedback into the anchored position";
    // 129 is 128 + 1: the 1 that a plain setter's move reports, plus the internal flag that marks
    // the layout's own move. There is no rect-changed event, because the rect relative to its
    // pivot is still (-10, -5, 20, 10).
    EXPECT_EQ(takeEvents(), (Events{"changed child 129"}));

    // A pivot change moves the rect around the pivot point, which stays.
    child->setPivot({0, 0});
    EXPECT_EQ(localXY(child), (Vector2{-45, -20}));
    // With the pivot in the lower left corner, the rect starts at (0, 0). The position did not
    // change, so this time the rect notice comes alone.
    EXPECT_EQ(child->getRect(), (RectValues{0, 0, 20, 10}));
    EXPECT_EQ(takeEvents(), (Events{"rect-changed child"}));

    // The same kind of move through a quiet apply waits in the pending bits: no message.
    child->anchorMin = {1, 1};
    child->anchorMax = {1, 1};
    child->applyRect(false);
    // The upper right corner of the parent is (50, 25), and adding (5, 5) gives (55, 30).
    EXPECT_EQ(localXY(child), (Vector2{55, 30}));
    EXPECT_EQ(child->anchoredPosition, (Vector2{5, 5}));
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(RectLayoutTransformTest, NearlyEqualValuesCountInUnitsInTheLastPlace) {
    // Steps upward one representable float at a time. For a negative start such as -2 that leads
    // towards zero, so the list covers both directions of magnitude.
    auto ulpsAbove = [](float value, int32_t ulps) {
        for (int32_t i = 0; i < ulps; ++i) value = std::nextafter(value, 1e30f);
        return value;
    };
    struct Case {
        float a, b;
        bool equal;
    };
    // The limit is inclusive: 10 steps are equal, 11 are not. The signs need care. 0 and -0 are
    // equal although their bit patterns lie far apart, while the two smallest values on either
    // side of zero differ although they are numerically close.
    const Case cases[] = {
        {0.5f, ulpsAbove(0.5f, 10), true},  {0.5f, ulpsAbove(0.5f, 11), false}, {0.0f, -0.0f, true},
        {1e-45f, -1e-45f, false},           {-2.0f, -2.0f, true},                {-2.0f, ulpsAbove(-2.0f, 10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
        // Puts the pair in x and then in y, with the other part equal, so neither part can be left
        // out of the comparison.
        EXPECT_EQ(vector2NearlyEqual({c.a, 1}, {c.b, 1}, kRectNearlyEqualUlps), c.equal);
        EXPECT_EQ(vector2NearlyEqual({1, c.a}, {1, c.b}, kRectNearlyEqualUlps), c.equal);
    }

    RectLayoutTransform* root = screen(true);
    build(root);
    root->applyRect(false);
    eventLog().clear();
    root->setPivot({ulpsAbove(0.5f, 9), 0.5f});
    // The pivot must keep exactly its old value; storing a tiny change without a notice would let
    // repeated small steps add up unseen.
    EXPECT_EQ(root->pivot, (Vector2{0.5f, 0.5f})) << "a change under 10 ulps is ignored";
    EXPECT_TRUE(takeEvents().empty());
    root->setPivot({ulpsAbove(0.5f, 11), 0.5f});
    EXPECT_NE(root->pivot.x, 0.5f);
}

TEST_F(RectLayoutTransformTest, ARectChangeReachesRectChildrenRecursivelyAndSkipsOthers) {
    RectLayoutTransform* root = screen(true);
    RectLayoutTransform* panel = rectNode("panel", root, true);
    RectLayoutTransform* label = rectNode("label", panel, true);
    TransformComponent* plain = node("plain", root, true);
    // A rect below a plain transform: the walk stops at plain, so this one must stay silent too,
    // although it is a rect and listens.
    RectLayoutTransform* underPlain = rectNode("under-plain", plain, true);
    build(root);
    for (RectLayoutTransform* r : {panel, label}) layout(r, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f});
    // Brings the four rects to their starting state quietly, so the later notices stem from the
    // size change alone.
    for (RectLayoutTransform* r : {root, panel, label, underPlain}) r->applyRect(false);
    eventLog().clear();

    root->sizeDelta = {200, 100};
    root->applyRect(true);
    EXPECT_EQ(panel->getRect(), (RectValues{-100, -50, 200, 100}));
    EXPECT_EQ(label->getRect(), (RectValues{-100, -50, 200, 100}));
    // The deepest rect reports first: children finish before their parent sends its own notice.
    // The listeners on plain and under-plain do not appear.
    EXPECT_EQ(takeEvents(), (Events{"rect-changed label", "rect-changed panel", "rect-changed screen"}));

    // Quiet: the rects follow, nobody is told.
    root->sizeDelta = {40, 20};
    root->applyRect(false);
    EXPECT_EQ(label->getRect(), (RectValues{-20, -10, 40, 20}));
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(RectLayoutTransformTest, TheParentChangeReappliesTheRect) {
    RectLayoutTransform* small = screen();
    RectLayoutTransform* large = rectNode("large");
    large->sizeDelta = {400, 200};
    RectLayoutTransform* child = rectNode("child", small, true);
    build(small);
    build(large);
    layout(child, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f});
    child->applyRect(false);
    large->applyRect(false);
    ASSERT_EQ(child->getRect().width, 100);
    eventLog().clear();

    // The local values are kept and the anchors stretch over the parent, so the rect follows the
    // new parent from 100 x 50 to 400 x 200 without a call to applyRect.
    ASSERT_TRUE(child->setParent(large, kParentKeepLocalValues));
    EXPECT_EQ(child->getRect(), (RectValues{-200, -100, 400, 200}));
    const Events events = takeEvents();
    // Searches the list instead of comparing it whole, because a change of parent may log other
    // events as well.
    EXPECT_NE(std::find(events.begin(), events.end(), "rect-changed child"), events.end());
    EXPECT_TRUE(hierarchyIsConsistent(large));
}

TEST_F(RectLayoutTransformTest, KeepingTheWorldPlacementKeepsWorldPositionAndSize) {
    RectLayoutTransform* small = screen();
    RectLayoutTransform* large = rectNode("large");
    large->sizeDelta = {400, 200};
    large->anchoredPosition = {30, 10};
    RectLayoutTransform* child = rectNode("child", small);
    build(small);
    build(large);
    layout(child, {0, 0}, {1, 1}, {-20, -10}, {7, 3}, {0.5f, 0.5f});
    child->applyRect(false);
    large->applyRect(false);
    ASSERT_EQ(large->getWorldPosition(), (Vector3{30, 10, 0}));
    const Vector3 world = child->getWorldPosition();
    const RectValues before = child->getRect();

    ASSERT_TRUE(child->setParent(large, kParentKeepWorldPlacement));
    EXPECT_EQ(child->getWorldPosition(), world);
    EXPECT_EQ(child->getRect(), before);
    // The child was 80 x 40 in the small parent. In the large one the stretched anchors alone give
    // 400 x 200, so the size delta must become 80 - 400 = -320 and 40 - 200 = -160.
    EXPECT_EQ(child->sizeDelta, (Vector2{-320, -160}));
    // The world position (7, 3) seen from a parent at (30, 10) is (-23, -7).
    EXPECT_EQ(child->anchoredPosition, (Vector2{-23, -7}));
    EXPECT_TRUE(hierarchyIsConsistent(large));
}

TEST_F(RectLayoutTransformTest, TakingAnotherObjectsPlacementKeepsItsWorldPositionAndSize) {
    RectLayoutTransform* small = screen();
    RectLayoutTransform* large = rectNode("large");
    large->sizeDelta = {400, 200};
    large->anchoredPosition = {30, 10};
    RectLayoutTransform* from = rectNode("from", large);
    RectLayoutTransform* to = rectNode("to", small, true);
    build(small);
    build(large);
    layout(from, {0, 0}, {1, 1}, {-20, -10}, {7, 3}, {0.5f, 0.5f});
    for (RectLayoutTransform* r : {small, large, from, to}) r->applyRect(false);
    // The parent's (30, 10) plus the anchored (7, 3); checked first, so that a wrong start is not
    // taken for a fault of the copy.
    ASSERT_EQ(from->getWorldPosition(), (Vector3{37, 13, 0}));
    eventLog().clear();

    copyWorldPlacement(from, to->getEntity());
    EXPECT_EQ(to->getWorldPosition(), (Vector3{37, 13, 0}));
    // The source is 400 - 20 = 380 wide and 200 - 10 = 190 high. The target takes over this size,
    // not the size delta, because its own anchors are a single point.
    EXPECT_EQ(to->getRect(), (RectValues{-190, -95, 380, 190}));
    EXPECT_EQ(to->anchoredPosition, (Vector2{37, 13}));
    EXPECT_TRUE(takeEvents().empty()) << "restored without a notice";
}

TEST_F(RectLayoutTransformTest, SetUpAnnouncesTheMoveOnlyForModesWithoutBits0To3) {
    struct Case {
        int32_t mode;
        bool announced;
    };
    // Modes 3, 4 and 8 each have a bit among the lowest four and stay silent. 0 and 16 have none
    // there, so 16 shows that higher bits do not count.
    for (const Case c : {Case{0, true}, Case{3, false}, Case{4, false}, Case{8, false}, Case{16, true}}) {
        SCOPED_TRACE(c.mode);
        RectLayoutTransform* root = screen(true);
        // Marks the position as still to be taken from the rect; finishSetup must settle this in
        // each mode, whether or not it announces the move.
        root->positionFromRectPending = 1;
        build(root);
        root->anchoredPosition = {6, 2};
        root->finishSetup(c.mode);
        EXPECT_EQ(localXY(root), (Vector2{6, 2}));
        EXPECT_EQ(root->positionFromRectPending, 0);
        const Events events = takeEvents();
        EXPECT_EQ(std::find(events.begin(), events.end(), "changed screen 129") != events.end(), c.announced);
    }
}

TEST_F(RectLayoutTransformTest, APendingPositionMovesOntoThePivotPointBeforeTheNoticeIsRead) {
    RectLayoutTransform* root = screen();
    build(root);
    root->applyRect(false);
    root->positionFromRectPending = 1;
    // A move the layout code made while it owned the position: snapped back, the anchored position stays.
    root->setLocalPosition({9, 9, 0});
    // Without the pending mark the same setter would shift the anchored position to (9, 9) and
    // leave the rect there. The mark is used up by this one move.
    EXPECT_EQ(localXY(root), (Vector2{0, 0}));
    EXPECT_EQ(root->anchoredPosition, (Vector2{0, 0}));
    EXPECT_EQ(root->positionFromRectPending, 0);
}

TEST_F(RectLayoutTransformTest, NativeSizeComesFromTheSprite) {
    RectLayoutTransform* root = screen();
    build(root);
    root->applyRect(false);
    root->setNativeSize();
    EXPECT_EQ(root->sizeDelta, (Vector2{100, 50})) << "no sprite renderer: nothing";

    auto* renderer = make<SpriteRendererProbe>(gSpriteRendererDescriptor);
    root->getEntity()->addComponentRaw(renderer);
    root->setNativeSize();
    EXPECT_EQ(root->sizeDelta, (Vector2{1, 1})) << "a renderer without a sprite";
    EXPECT_TRUE(sprites.boundsCalls.empty());

    auto* sprite = make<TestRecorder>(gTestRecorderDescriptor);
    renderer->sprite = sprite;
    // The size is the first two numbers divided by the third: 64 / 32 = 2 and 32 / 32 = 1.
    sprites.measures = {64, 32, 32};
    sprites.bounds = {{0.25f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.0f}};
    root->setNativeSize();
    EXPECT_EQ(root->sizeDelta, (Vector2{2, 1}));
    // The pivot moves off the middle by the bounds' offset as a share of the size: 0.5 - 0.25 / 2
    // = 0.375 in x and 0.5 - 0 / 1 in y. The rect then starts at -0.375 * 2 = -0.75.
    EXPECT_EQ(root->pivot, (Vector2{0.375f, 0.5f}));
    EXPECT_EQ(sprites.boundsCalls, (std::vector<std::vector<float>>{{0, 0, 0, 0}}));
    EXPECT_EQ(root->getRect(), (RectValues{-0.75f, -0.5f, 2, 1}));

    // A width of 0 would make the pivot's division impossible, so the size is still taken but the
    // pivot keeps its earlier value.
    sprites.measures = {0, 32, 32};
    root->setNativeSize();
    EXPECT_EQ(root->sizeDelta, (Vector2{0, 1}));
    EXPECT_EQ(root->pivot, (Vector2{0.375f, 0.5f})) << "a zero size leaves the pivot alone";
}

TEST_F(RectLayoutTransformTest, TheScriptSideHearsOfSetUpAndSubtreeRequestsOnlyWithAScriptManager) {
    RectScriptRuntime runtime;
    installScriptRuntimeServices(&runtime);
    RectLayoutTransform* root = screen(true);
    RectLayoutTransform* child = rectNode("child", root, true);
    build(root);
    root->finishSetup(kSetupAfterLoad);
    EXPECT_TRUE(runtime.rects.empty()) << "no script manager";

    auto* manager = make<TestRecorder>(gTestRecorderDescriptor);
    // From here on the slot is filled, and its being filled is what lets the notices through; the
    // same finishSetup call above left no trace.
    setGlobalManager(kScriptManagerSlot, manager);
    root->finishSetup(kSetupAfterLoad);
    eventLog().clear();
    root->onSubtreeRequest(1);
    // The request with 1 goes down the tree, parent first, unlike the rect notices, which come
    // from the deepest child upwards. With 0, below, no message is sent.
    EXPECT_EQ(takeEvents(), (Events{"rect-subtree screen", "rect-subtree child"}));
    child->onSubtreeRequest(0);
    EXPECT_TRUE(takeEvents().empty());
    // The first entry comes from set-up and the other two from the subtree requests; the set-up
    // before the manager existed adds nothing.
    EXPECT_EQ(runtime.rects, (Events{"screen", "screen", "child"}));
}

class RectPositionBinderTest : public RectLayoutTransformTest {
protected:
    void SetUp() override {
        // Must precede the inherited SetUp, which reads the flag to decide whether the fake module
        // is installed.
        meshModuleInstalled = true;
        RectLayoutTransformTest::SetUp();
    }
};

TEST_F(RectLayoutTransformTest, WithoutAMeshModuleNoBinderIsMade) {
    EXPECT_TRUE(meshModule.registrations.empty());
}

TEST_F(RectPositionBinderTest, TheBinderReadsAndWritesTheLocalZ) {
    ASSERT_EQ(meshModule.registrations, (std::vector<std::pair<int32_t, int32_t>>{{224, 28}}));
    PropertyBinder& binder = *meshModule.binder;
    // The name is asked of the binder instead of being written out, so the checks hold for
    // whatever name it uses.
    const char* name = binder.propertyName();
    ASSERT_NE(*name, '\0');
    EXPECT_STREQ(binder.nameForPath(name), name);
    EXPECT_STREQ(binder.nameForPath("other"), "");

    RectLayoutTransform* root = screen(true);
    build(root);
    root->applyRect(false);
    eventLog().clear();
    PropertyBinding binding;
    binding.target = static_cast<ReflectedObject*>(root);
    EXPECT_EQ(binder.valueType(&binding), -1) << "not bound yet";
    EXPECT_FALSE(binder.bind("other", false, &binding));
    // Even the right name is refused when the flag is true, so this call must leave the binding as
    // unbound as the one before.
    EXPECT_FALSE(binder.bind(name, true, &binding));
    ASSERT_TRUE(binder.bind(name, false, &binding));
    EXPECT_EQ(binding.nameId, PropertyBindingTable::propertyNameId(name));
    EXPECT_EQ(binder.valueType(&binding), kPrimitiveFloat);
    EXPECT_EQ(binding.index, 0);

    binder.setFloat(&binding, 4.5f);
    EXPECT_EQ(root->getLocalPosition().z, 4.5f);
    EXPECT_EQ(binder.getFloat(&binding), 4.5f);
    EXPECT_TRUE(takeEvents().empty()) << "a deferred move; the rect did not move in x or y";
    // The setter leaves its notice pending; flushing delivers it with the plain position bit 1,
    // without the layout's internal 128.
    root->flushPendingMessages();
    EXPECT_EQ(takeEvents(), (Events{"changed screen 1"}));
    binder.setFloat(&binding, 4.5f);
    EXPECT_TRUE(takeEvents().empty()) << "the same value changes nothing";

    TransformComponent* plain = node("plain");
    // The target is swapped without binding again, so the check for a rect transform has to happen
    // at each read and write, not just in bind.
    binding.target = static_cast<ReflectedObject*>(plain);
    EXPECT_EQ(binder.getFloat(&binding), 0.0f);
    binder.setFloat(&binding, 2.0f);
    EXPECT_EQ(plain->storedPosition.z, 0.0f) << "not a rect transform";
}

}  // namespace
}  // namespace engine::test
