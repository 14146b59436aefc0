/*
 * Publishes the script runtime's services through one atomic pointer; the release store pairs with
 * the acquire load, so readers see everything written before installation.
 */
#include "objects/model/ScriptRuntimeServices.h"

#include <atomic>

namespace engine {

namespace {

std::atomic<ScriptRuntimeServices*> gScriptRuntimeServices{nullptr};

}  // namespace

ScriptRuntimeServices* getScriptRuntimeServices() { return gScriptRuntimeServices.load(std::memory_order_acquire); }

void installScriptRuntimeServices(ScriptRuntimeServices* services) {
    gScriptRuntimeServices.store(services, std::memory_order_release);
}

}  // namespace engine
