#pragma once
// Shared fixtures of the input tests: the application classes registered,
// a time keeper in slot 7 on a clock the test moves, and an input manager in
// slot 1 whose axis list the test fills.

#include <gtest/gtest.h>

#include "app/input/InputAxisManager.h"
#include "app/input/KeyNames.h"
#include "app/settings/SettingsTestHelpers.h"
#include "app/time/TimeKeeper.h"
#include "app/time/TimeSource.h"

namespace engine::test {

class SteppedClock final : public TimeSource {
public:
    double readSeconds() override { return now; }
    void sleep(double seconds) override { now += seconds; }
    double now = 100.0;
};

class InputFixture : public AppClassesFixture {
protected:
    void SetUp() override {
        AppClassesFixture::SetUp();
        setTimeSource(&clock);
        keeper = make<TimeKeeper>(*TimeKeeper::staticDescriptor());
        keeper->resetToDefaults();
        keeper->reset(true);
        setGlobalManager(kTimeKeeperSlot, keeper);
        input = make<InputAxisManager>(*InputAxisManager::staticDescriptor());
        setGlobalManager(kInputAxisManagerSlot, input);
        // The skipped frame and the nominal one; from here each frame's delta is the clock's step.
        keeper->update();
        keeper->update();
    }
    void TearDown() override {
        AppClassesFixture::TearDown();
        setTimeSource(nullptr);
    }

    // One frame of dt seconds: the keeper advances, the manager updates.
    void frame(double dt) {
        clock.now += dt;
        keeper->update();
        input->update();
    }

    AxisBinding& onlyAxis(const AxisBinding& axis) {
        input->removeAllAxes();
        input->addAxis(axis);
        return input->axisAt(0);
    }

    static int32_t code(const char* name) {
        const int32_t found = keyCodeForName(name);
        EXPECT_NE(found, 0) << name;
        return found;
    }

    SteppedClock clock;
    TimeKeeper* keeper = nullptr;
    InputAxisManager* input = nullptr;
};

}  // namespace engine::test
