#pragma once
// Where the reachability services read the time and ask whether this machine
// has a public address: the calendar clock in whole seconds and the interface
// addresses, unless a test installs sources of its own (a fake clock runs the
// 2, 20 and 60 second rules in no time).
//
// Threads: the main thread.

#include <cstdint>
#include <functional>

namespace engine::net {

using CalendarSecondsSource = std::function<int64_t()>;
using PublicAddressSource = std::function<bool()>;

// An empty source puts the system's back.
void setCalendarSecondsSource(CalendarSecondsSource source);
void setPublicAddressSource(PublicAddressSource source);

int64_t calendarSeconds();
bool machineHasPublicAddress();

}  // namespace engine::net
