#pragma once
// A memory barrier on every running thread of the process at once, so that a
// thread on a hot path can pair its plain stores and loads with a rare thread
// that pays for the barrier (a store-to-load ordering on both sides).

namespace platform {

// Asks the system for process-wide barriers; true when they are granted.
// Call once before the first processWideBarrier; repeating it is harmless.
bool enableProcessWideBarrier();
// Every thread of the process that runs now passes a full barrier before this
// returns; false when the system refuses it (the caller then needs a barrier
// on both sides).
bool processWideBarrier();

}  // namespace platform
