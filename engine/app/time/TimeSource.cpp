/*
 * Keeps the one pointer through which clock and sleep are reached; it starts at the system source
 * and returns there when null is installed, so getTimeSource has a source to give.
 */
#include "app/time/TimeSource.h"

#include "core/services/HighResolutionClock.h"
#include "core/threads/Thread.h"

namespace engine {

namespace {

class SystemTimeSource final : public TimeSource {
public:
    double readSeconds() override { return getRealTimeSeconds(); }
    void sleep(double seconds) override { sleepFor(seconds); }
};

SystemTimeSource gSystemTimeSource;
TimeSource* gTimeSource = &gSystemTimeSource;

}  // namespace

TimeSource* getTimeSource() { return gTimeSource; }

void setTimeSource(TimeSource* source) { gTimeSource = source != nullptr ? source : &gSystemTimeSource; }

}  // namespace engine
