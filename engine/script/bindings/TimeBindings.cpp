// The time keeper as scripts read it: the visible time and deltas (the fixed
// step's while one runs), the fixed step, real time, the frame counters, the
// delta limits, the time scale and the capture frame rate. Every call fetches
// the keeper anew; none raises. Doubles go back as floats. Before the
// settings are loaded (no keeper) readers give 0 and setters do nothing.

#include "app/time/TimeKeeper.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"

namespace engine {

namespace {

// Runs the read against the keeper and hands back whatever type the lambda yields, so one template
// serves both the float and the int32_t readers. Each call goes through getTimeKeeper() and keeps
// no pointer between calls, so a keeper that appears later is picked up by the next read.
template <typename Read>
auto readKeeper(Read&& read) {
    return callStatic([&read] {
        const TimeKeeper* keeper = getTimeKeeper();
        // The operand of decltype is never evaluated, so naming *keeper in the null branch
        // dereferences nothing. The empty braces value-initialise the result: 0.0f for a float
        // reader, 0 for a frame counter.
        return keeper != nullptr ? read(*keeper) : decltype(read(*keeper)){};
    });
}
// The writing twin of readKeeper. Nothing is returned, so a script cannot tell a set that was
// dropped for want of a keeper from one that was applied; reading the value back is the only way
// to see it.
template <typename Write>
void writeKeeper(Write&& write) {
    callStatic([&write] {
        if (TimeKeeper* keeper = getTimeKeeper()) write(*keeper);
    });
}

// The cast inside the lambda makes float the type readKeeper deduces. Precision falls as the value
// grows: from 131072 upwards neighbouring floats lie 1/64 (0.015625) apart, so differences between
// two large times are coarser than the delta readers.
float getTime() {
    return readKeeper([](const TimeKeeper& k) { return float(k.currentRecord().time); });
}
float getTimeSinceLoad() {
    return readKeeper([](const TimeKeeper& k) { return float(k.timeSinceSceneLoad()); });
}
// Shares currentRecord() with getTime and getSmoothDeltaTime, so the three agree on which record
// is in force when a script reads them together.
float getDeltaTime() {
    return readKeeper([](const TimeKeeper& k) { return k.currentRecord().delta; });
}
// Reads the fixed record by name, whichever record is current, so it is usable outside a fixed
// step too.
float getFixedTime() {
    return readKeeper([](const TimeKeeper& k) { return float(k.fixedRecord().time); });
}
float getRealTimeAtFrameStart() {
    return readKeeper([](const TimeKeeper& k) { return float(k.realTimeSinceStart()); });
}
float getUnscaledDeltaTime() {
    return readKeeper([](const TimeKeeper& k) { return float(k.realDelta()); });
}
float getFixedDeltaTime() {
    return readKeeper([](const TimeKeeper& k) { return k.fixedStep(); });
}
// The value is passed on as given; any limit on it is up to setFixedStep, so a script should read
// the step back if it needs the one in force.
void setFixedDeltaTime(float value) {
    writeKeeper([value](TimeKeeper& k) { k.setFixedStep(value); });
}
float getMaximumDeltaTime() {
    return readKeeper([](const TimeKeeper& k) { return k.maximumDelta(); });
}
void setMaximumDeltaTime(float value) {
    writeKeeper([value](TimeKeeper& k) { k.setDeltaLimit(value); });
}
float getSmoothDeltaTime() {
    return readKeeper([](const TimeKeeper& k) { return k.currentRecord().smoothedDelta; });
}
float getSecondDeltaLimit() {
    return readKeeper([](const TimeKeeper& k) { return k.secondDeltaLimit(); });
}
void setSecondDeltaLimit(float value) {
    writeKeeper([value](TimeKeeper& k) { k.setSecondDeltaLimit(value); });
}
float getTimeScale() {
    return readKeeper([](const TimeKeeper& k) { return k.timeScale(); });
}
void setTimeScale(float value) {
    writeKeeper([value](TimeKeeper& k) { k.setTimeScale(value); });
}
int32_t getFrameCount() {
    return readKeeper([](const TimeKeeper& k) { return k.frameCount(); });
}
int32_t getSecondFrameCount() {
    return readKeeper([](const TimeKeeper& k) { return k.secondFrameCount(); });
}
// Takes secondsSinceStart(), whereas getRealTimeAtFrameStart takes realTimeSinceStart(); the two
// are separate readings and must not be swapped in the tables below.
float getRealTimeNow() {
    return readKeeper([](const TimeKeeper& k) { return float(k.secondsSinceStart()); });
}
int32_t getCaptureFrameRate() {
    return readKeeper([](const TimeKeeper& k) { return k.captureFrameRate(); });
}
void setCaptureFrameRate(int32_t value) {
    writeKeeper([value](TimeKeeper& k) { k.setCaptureFrameRate(value); });
}

// Entry i here belongs to entry i of kFunctions: index 7, for example, is SetFixedDeltaTime in
// both. A new call has to go in at the same place in both tables, ahead of the closing nullptr.
constexpr const char* kNames[] = {
    "Engine.Time::GetTime",
    "Engine.Time::GetTimeSinceLoad",
    "Engine.Time::GetDeltaTime",
    "Engine.Time::GetFixedTime",
    "Engine.Time::GetRealTimeAtFrameStart",
    "Engine.Time::GetUnscaledDeltaTime",
    "Engine.Time::GetFixedDeltaTime",
    "Engine.Time::SetFixedDeltaTime",
    "Engine.Time::GetMaximumDeltaTime",
    "Engine.Time::SetMaximumDeltaTime",
    "Engine.Time::GetSmoothDeltaTime",
    "Engine.Time::GetSecondDeltaLimit",
    "Engine.Time::SetSecondDeltaLimit",
    "Engine.Time::GetTimeScale",
    "Engine.Time::SetTimeScale",
    "Engine.Time::GetFrameCount",
    "Engine.Time::GetSecondFrameCount",
    "Engine.Time::GetRealTimeNow",
    "Engine.Time::GetCaptureFrameRate",
    "Engine.Time::SetCaptureFrameRate",
    nullptr,
};
// The casts drop each function's signature, so the compiler cannot compare it with the script
// declaration. Changing a parameter or return type above means changing the script side as well.
const void* const kFunctions[] = {
    reinterpret_cast<const void*>(&getTime),
    reinterpret_cast<const void*>(&getTimeSinceLoad),
    reinterpret_cast<const void*>(&getDeltaTime),
    reinterpret_cast<const void*>(&getFixedTime),
    reinterpret_cast<const void*>(&getRealTimeAtFrameStart),
    reinterpret_cast<const void*>(&getUnscaledDeltaTime),
    reinterpret_cast<const void*>(&getFixedDeltaTime),
    reinterpret_cast<const void*>(&setFixedDeltaTime),
    reinterpret_cast<const void*>(&getMaximumDeltaTime),
    reinterpret_cast<const void*>(&setMaximumDeltaTime),
    reinterpret_cast<const void*>(&getSmoothDeltaTime),
    reinterpret_cast<const void*>(&getSecondDeltaLimit),
    reinterpret_cast<const void*>(&setSecondDeltaLimit),
    reinterpret_cast<const void*>(&getTimeScale),
    reinterpret_cast<const void*>(&setTimeScale),
    reinterpret_cast<const void*>(&getFrameCount),
    reinterpret_cast<const void*>(&getSecondFrameCount),
    reinterpret_cast<const void*>(&getRealTimeNow),
    reinterpret_cast<const void*>(&getCaptureFrameRate),
    reinterpret_cast<const void*>(&setCaptureFrameRate),
    nullptr,
};
// Compares only the entry counts, closing nullptr included. It catches a call added to one table
// alone, but two entries swapped within one table still pass.
static_assert(sizeof kNames / sizeof kNames[0] == sizeof kFunctions / sizeof kFunctions[0]);

}  // namespace

void registerTimeBindings() { registerInternalCalls(kNames, kFunctions); }

}  // namespace engine
