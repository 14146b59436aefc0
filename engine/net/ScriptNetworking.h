#pragma once
// The networking services the multiplayer bindings forward to
// (script/bindings/NetworkingSlot.h), over the session manager and the host
// directory client in their slots, ping requests, sync components and the
// delta writer of a state transfer. Start-up installs them.

#include "script/bindings/NetworkingSlot.h"

namespace engine::net {

NetworkingServices& scriptNetworkingServices();

}  // namespace engine::net
