#pragma once
// Remote calls on network views: the handler that receives every call made by
// name on a view (the payload starts with the view id and the 3-bit mode; a
// call for one player carries a relay flag and, with flag 1, the target's
// player id for the server to pass it on; the arguments follow), and the
// registration of the remote-callable names of script classes.
//
// Threads: the main thread, inside the session manager's packet processing.

#include "net/peer/Peer.h"

namespace engine {
class ScriptClass;
}

namespace engine::net {

// The handler the session manager registers for every remote-callable name.
void receiveRpc(RemoteCallParameters* parameters);
// Registers the name with the session managers' peers, `receiveRpc` handling it.
void registerRpcName(const char* name);
// Installs `registerRpcName` as the script runtime's observer of
// remote-callable methods and the session manager's instantiate handler.
void installRemoteCalls();

}  // namespace engine::net
