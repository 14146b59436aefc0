#pragma once
// Shared fixture of the wind tests: entities with real transforms, the
// application and wind classes registered, a time keeper in its slot on a
// clock the test moves, the property names, and the wind manager created and
// destroyed around each test. Sources are made on their own entities.

#include <gtest/gtest.h>

#include <cmath>

#include "app/AppClasses.h"
#include "app/time/TimeKeeper.h"
#include "app/time/TimeSource.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "math/Quaternion.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/transform/TransformTestHelpers.h"
#include "wind/WindClasses.h"
#include "wind/WindManager.h"
#include "wind/WindResponder.h"
#include "wind/WindSource.h"

namespace engine::test {

class WindClock final : public TimeSource {
public:
    double readSeconds() override { return now; }
    void sleep(double seconds) override { now += seconds; }
    double now = 50.0;
};

// A box by centre and extent.
inline AABB windBox(Vector3 center, Vector3 extent = {0.5f, 0.5f, 0.5f}) { return AABB{center, extent}; }

// A state whose blends snap (both blend times 0) and whose rate curves are flat at `rate`.
inline WindResponderState snappingState(float rate = 0.0f) {
    WindResponderState state;
    state.settings.parameters.strengthBlendTime = 0.0f;
    state.settings.parameters.directionBlendTime = 0.0f;
    for (WindCurve& curve : state.settings.parameters.rateCurves) {
        for (float& point : curve) point = rate;
    }
    return state;
}

class WindFixture : public TransformFixture {
protected:
    void SetUp() override {
        addAppClassRegistrations();
        addWindClassRegistrations();
        TransformFixture::SetUp();
        createPropertyNameRegistry();
        setTimeSource(&clock);
        keeper = make<TimeKeeper>(*TimeKeeper::staticDescriptor());
        keeper->resetToDefaults();
        keeper->reset(true);
        setGlobalManager(kTimeKeeperSlot, keeper);
        getGustRandomGenerator().reset();
        createWindManager();
        ASSERT_NE(getWindManager(), nullptr);
    }

    void TearDown() override {
        TransformFixture::TearDown();
        destroyWindManager();
        destroyPropertyNameRegistry();
        setTimeSource(nullptr);
    }

    WindManager& manager() { return *getWindManager(); }

    // A running source on its own entity at `position`, facing `rotation`.
    WindSource* makeSource(const char* name, int32_t mode, Vector3 position = {0, 0, 0},
                           Quaternion rotation = Quaternion::identity()) {
        TransformComponent* transform = node(name);
        build(transform);
        transform->setLocalPosition(position);
        transform->setLocalRotation(rotation);
        auto* source = make<WindSource>(*WindSource::staticDescriptor());
        source->resetToDefaults();
        source->setMode(mode);
        transform->getEntity()->addComponentRaw(source);
        transform->getEntity()->refreshInterestBits();
        source->finishSetup(0);
        EXPECT_TRUE(source->running());
        return source;
    }

    // A set-up responder asset (registered with the manager).
    WindResponder* makeResponder() {
        auto* responder = make<WindResponder>(*WindResponder::staticDescriptor());
        responder->resetToDefaults();
        responder->finishSetup(0);
        return responder;
    }

    WindClock clock;
    TimeKeeper* keeper = nullptr;
};

}  // namespace engine::test
