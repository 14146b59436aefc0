#pragma once
// A build configuration for render-path tests: read from stored bytes with
// the two shadow switches as given, then installed as the process's one.

#include <cstdint>

#include "app/settings/BuildConfiguration.h"
#include "objectfiles/StoredBuildConfiguration.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine::test {

inline void installBuildShadowSwitches(BuildConfiguration* build, uint8_t shadows, uint8_t otherLightShadows) {
    tools::StoredBuildConfiguration stored;
    stored.flags[6] = shadows;
    stored.flags[8] = otherLightShadows;
    readStreamed(build, stored.bytes(), 0, false);
    setGlobalManager(kBuildConfigurationSlot, build);
}

}  // namespace engine::test
