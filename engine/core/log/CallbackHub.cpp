#include "core/log/CallbackHub.h"

namespace engine {
namespace {

// Constant initialisation: the hub exists before the first dynamic initialiser of
// any translation unit runs, so static registration may subscribe to it.
constinit CallbackHub gCallbackHub;

}  // namespace

CallbackHub& getCallbackHub() { return gCallbackHub; }

}  // namespace engine
