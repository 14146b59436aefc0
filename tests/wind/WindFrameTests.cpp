// End to end: a scene with a directional source and a responder asset, the
// frame running the wind hook in its slot, and a test component that draws
// like a wind-driven renderer: it asks the manager for its state each frame
// and fills its own property table.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/frame/Frame.h"
#include "gfx/device/properties/PropertyTable.h"
#include "wind/WindTestHelpers.h"

namespace engine::test {
namespace {

constexpr ClassId kTestWindDrawerId = 362;
ClassDescriptor gTestWindDrawerDescriptor;

class TestWindDrawer : public EntityComponent {
public:
    TestWindDrawer(MemoryLabel label, int32_t mode) : EntityComponent(label, mode), table(label) {}
    ~TestWindDrawer() override {
        if (WindManager* manager = getWindManager()) manager->releaseLocalState(slot);
    }
    const ClassDescriptor* classDescriptor() const override { return &gTestWindDrawerDescriptor; }

    // One draw: the box at the entity's position, the query, the fill.
    void draw(const WindResponder& responder) {
        const Vector3 where = getEntity()->getTransform()->getWorldPosition();
        const AABB box{where, {1, 1, 1}};
        WindManager* manager = getWindManager();
        const WindResponderState* state = manager->getResponderState(record, slot, box, responder);
        manager->fillWindProperties(table, false, state, record);
    }

    WindInstanceRecord record;
    WindLocalSlot slot;
    PropertyTable table;
};

void registerWindFrameTestClasses() {
    registerTestClass(&gTestWindDrawerDescriptor, EntityComponent::staticDescriptor(),
                      &createObjectFactory<TestWindDrawer>, "TestWindDrawer", kTestWindDrawerId,
                      sizeof(TestWindDrawer), false);
}

class WindFrameTest : public WindFixture {
protected:
    void SetUp() override {
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerWindFrameTestClasses);
            added = true;
        }
        WindFixture::SetUp();
    }

    void frame() {
        clock.now += 0.1;
        keeper->update();
        runFrame();
    }
};

std::vector<float> valuesOf(const PropertyTable& table) {
    std::vector<float> values(static_cast<size_t>(table.valueData.size()) / 4);
    std::memcpy(values.data(), table.valueData.data(), values.size() * 4);
    return values;
}

TEST_F(WindFrameTest, DrawnInstancesMoveFromFrameToFrameAndTheirHashFollows) {
    const Quaternion turn = axisAngleToQuaternion({0, 1, 0}, 0.6f);
    makeSource("breeze", kWindSourceDirectional, {0, 10, 0}, turn)->setStrength(0.7f);
    WindResponder* responder = makeResponder();
    WindParameterSet& p = responder->settings().parameters;
    for (int32_t k = 0; k < kWindPhaseCount; ++k) {
        for (int32_t i = 0; i < kWindCurvePoints; ++i) p.rateCurves[k][i] = 0.5f + 0.1f * static_cast<float>(i + k);
    }
    responder->settings().outputScale = 1.0f;

    TransformComponent* bush = node("bush");
    build(bush);
    bush->setLocalPosition({3, 0, 4});
    auto* drawer = make<TestWindDrawer>(gTestWindDrawerDescriptor);
    bush->getEntity()->addComponentRaw(drawer);

    // The first frames: the skipped update, then the responder's first query.
    frame();
    drawer->draw(*responder);
    std::vector<float> previous = valuesOf(drawer->table);
    uint32_t previousHash = drawer->table.valueHash;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        frame();
        drawer->draw(*responder);
        const std::vector<float> now = valuesOf(drawer->table);
        ASSERT_EQ(now.size(), static_cast<size_t>(kWindFullLayoutFloats));
        if (i == 0) continue;  // the first stepped frame follows the first query
        EXPECT_EQ(now[0], 1.0f) << "wind present";
        EXPECT_NE(now, previous) << "the V-vectors move";
        EXPECT_NE(drawer->table.valueHash, previousHash);
        PropertyTable check(kMemDefault, drawer->table);
        check.computeHash();
        EXPECT_EQ(drawer->table.valueHash, check.valueHash);
        previous = now;
        previousHash = drawer->table.valueHash;
    }
    EXPECT_GT(responder->state().strength, 0.0f);
    EXPECT_TRUE(drawer->slot.empty()) << "no spherical source, no local copy";
}

}  // namespace
}  // namespace engine::test
