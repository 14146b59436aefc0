#pragma once
// The slot through which the script runtime's set-up reaches the bindings'
// start-up (registering every binding module's internal calls before any
// assembly loads). The bindings library above fills it; empty, nothing runs.
//
// Threads: filled and called on the main thread at start-up.

namespace engine {

using BindingStartup = void (*)();
void setBindingStartupSlot(BindingStartup startup);
BindingStartup getBindingStartupSlot();

}  // namespace engine
