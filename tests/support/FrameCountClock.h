#pragma once
// An engine clock that only counts frames: the count starts at 100 and the
// test moves it; every time reads 0. For the code that waits frames (probe
// captures and their time slicing). The test installs it with
// installEngineClock and installs null again before the clock goes.

#include <cstdint>

#include "objects/model/EngineClock.h"

namespace engine::test {

struct FrameCountClock final : EngineClock {
    double currentTime() const override { return 0.0; }
    double frameTime() const override { return 0.0; }
    double fixedStepTime() const override { return 0.0; }
    int32_t frameCount() const override { return frame; }
    int32_t frame = 100;
};

}  // namespace engine::test
