/*
 * Holds one process-wide start-up function pointer, null until the setter stores one.
 */
#include "script/runtime/BindingStartupSlot.h"

namespace engine {

namespace {
BindingStartup gBindingStartup = nullptr;
}  // namespace

void setBindingStartupSlot(BindingStartup startup) { gBindingStartup = startup; }
BindingStartup getBindingStartupSlot() { return gBindingStartup; }

}  // namespace engine
