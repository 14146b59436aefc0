#include "objects/model/ObjectFileManager.h"

#include <atomic>

namespace engine {

namespace {

// Installed once at start-up and cleared at shut-down; read from the main and
// the loading thread.
std::atomic<ObjectFileManager*> gObjectFileManager{nullptr};

}  // namespace

ObjectFileManager* getObjectFileManager() { return gObjectFileManager.load(std::memory_order_acquire); }

void installObjectFileManager(ObjectFileManager* manager) {
    gObjectFileManager.store(manager, std::memory_order_release);
}

}  // namespace engine
