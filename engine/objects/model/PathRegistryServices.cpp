/*
 * Keeps one process-wide pointer that installing overwrites and the getter returns, null until the
 * first installation.
 */
#include "objects/model/PathRegistryServices.h"

namespace engine {

namespace {

PathRegistryServices* gPathRegistryServices = nullptr;

}  // namespace

PathRegistryServices* getPathRegistryServices() { return gPathRegistryServices; }

void installPathRegistryServices(PathRegistryServices* services) { gPathRegistryServices = services; }

}  // namespace engine
