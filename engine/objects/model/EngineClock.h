#pragma once
// The clocks the object model reads (scheduled calls): the time keeper of the
// application layer installs its implementation at start-up. Without one every
// time reads 0 and the frame count 0.
//
// Threads: installed on the main thread before the frame loop runs; read there.

#include <cstdint>

namespace engine {

class EngineClock {
public:
    // Seconds: the fixed-step time while a fixed step runs, the frame time otherwise.
    virtual double currentTime() const = 0;
    virtual double frameTime() const = 0;
    virtual double fixedStepTime() const = 0;
    // Incremented once per frame.
    virtual int32_t frameCount() const = 0;

protected:
    ~EngineClock() = default;
};

// Null until the time keeper installs itself.
EngineClock* getEngineClock();
void installEngineClock(EngineClock* clock);

}  // namespace engine
