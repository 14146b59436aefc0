#pragma once
// The clock and the sleep the time keeper runs on. The process's source reads
// the monotonic real-time clock and sleeps the thread; tests and tools install
// their own (a fake clock, a clock that stops) before they drive the keeper.
//
// Threads: installed on the main thread while no frame runs; read there. The
// slot does not own the source; null puts the system source back.

namespace engine {

class TimeSource {
public:
    // Seconds from an arbitrary origin; callers take differences.
    virtual double readSeconds() = 0;
    // Blocks for about `seconds` (whole milliseconds; less than one gives up the time slice).
    virtual void sleep(double seconds) = 0;

protected:
    ~TimeSource() = default;
};

// Never null.
TimeSource* getTimeSource();
void setTimeSource(TimeSource* source);

}  // namespace engine
