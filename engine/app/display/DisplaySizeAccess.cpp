/*
 * Holds the one display size provider in an atomic pointer, which it neither owns nor frees; null
 * means none is installed.
 */
#include "app/display/DisplaySizeAccess.h"

#include <atomic>

namespace engine {
namespace {

constinit std::atomic<DisplaySizeAccess*> displaySize{nullptr};

}  // namespace

DisplaySizeAccess* getDisplaySizeAccess() { return displaySize.load(std::memory_order_acquire); }

void setDisplaySizeAccess(DisplaySizeAccess* display) { displaySize.store(display, std::memory_order_release); }

}  // namespace engine
