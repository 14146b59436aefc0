#pragma once
// Main-thread integration of the objects a background load handed over
// through its rings, in slices bounded by a millisecond budget.
//
// Threads: main thread only (the rings' consumer). It never waits for the
// loading thread: the object-file manager's pending table is only tried, and a
// busy table ends the slice.

#include <cstdint>

namespace engine {

class LoadedDataRings;

// Integrates ring entries, the upload ring first, while the budget lasts (the
// clock is read before every entry). True when both rings are empty: at once,
// without reading the clock or asking the manager, when they were empty on entry.
// False when entries wait: the budget ran out, an upload is still running (the
// whole slice ends there, id entries included) or the pending table was busy;
// the entry concerned stays for the next slice. An id that is no longer pending
// is consumed without effect.
bool integrateLoadedData(LoadedDataRings& rings, int32_t budgetMilliseconds);

}  // namespace engine
