/*
 * Answers what second it is and whether this machine has a public address, asking the installed
 * source first and the platform clock or address helpers when that source is empty.
 */
#include "net/reach/ReachSources.h"

#include "net/sockets/AddressHelpers.h"
#include "platform/Clock.h"

namespace engine::net {

namespace {

// Built on first use, so a setter called during static initialization still finds a constructed
// object.
CalendarSecondsSource& clockSource() {
    static CalendarSecondsSource source;
    return source;
}

PublicAddressSource& addressSource() {
    static PublicAddressSource source;
    return source;
}

}  // namespace

void setCalendarSecondsSource(CalendarSecondsSource source) { clockSource() = std::move(source); }
void setPublicAddressSource(PublicAddressSource source) { addressSource() = std::move(source); }

int64_t calendarSeconds() {
    if (clockSource()) return clockSource()();
    return static_cast<int64_t>(platform::wallClockSeconds());
}

bool machineHasPublicAddress() {
    if (addressSource()) return addressSource()();
    return hasPublicAddress();
}

}  // namespace engine::net
