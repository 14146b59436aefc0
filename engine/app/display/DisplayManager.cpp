#include "app/display/DisplayManager.h"

#include <atomic>

namespace engine {
namespace {

constinit std::atomic<DisplayManager*> displayManager{nullptr};

}  // namespace

DisplayManager* getDisplayManager() { return displayManager.load(std::memory_order_acquire); }

void setDisplayManager(DisplayManager* manager) {
    DisplayManager* previous = displayManager.exchange(manager, std::memory_order_acq_rel);
    if (manager != nullptr) {
        setDisplaySizeAccess(manager);
    } else if (previous != nullptr && getDisplaySizeAccess() == previous) {
        setDisplaySizeAccess(nullptr);
    }
}

}  // namespace engine
