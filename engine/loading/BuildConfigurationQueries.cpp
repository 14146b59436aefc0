/*
 * Holds the process-wide build configuration pointer; its release store pairs with the acquire
 * load, so readers see the object as set up before installation.
 */
#include "loading/BuildConfigurationQueries.h"

#include <atomic>

namespace engine {

namespace {

constinit std::atomic<BuildConfigurationQueries*> gBuildConfigurationQueries{nullptr};

}  // namespace

BuildConfigurationQueries* getBuildConfigurationQueries() { return gBuildConfigurationQueries.load(std::memory_order_acquire); }

void setBuildConfigurationQueries(BuildConfigurationQueries* queries) {
    gBuildConfigurationQueries.store(queries, std::memory_order_release);
}

}  // namespace engine
