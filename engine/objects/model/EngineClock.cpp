/*
 * Keeps one process-wide clock pointer; the release store pairs with the acquire load, publishing
 * the clock's prior construction.
 */
#include "objects/model/EngineClock.h"

#include <atomic>

namespace engine {

namespace {

std::atomic<EngineClock*> gEngineClock{nullptr};

}  // namespace

EngineClock* getEngineClock() { return gEngineClock.load(std::memory_order_acquire); }
void installEngineClock(EngineClock* clock) { gEngineClock.store(clock, std::memory_order_release); }

}  // namespace engine
