/*
 * Queues class registration functions and installs the connection tester and remote calls in a
 * fixed order, with a static flag stopping repeats.
 */
#include "net/NetClasses.h"

#include "net/calls/RemoteCalls.h"
#include "net/reach/ConnectionTester.h"
#include "net/reach/HostDirectoryClient.h"
#include "net/session/NetSessionManager.h"
#include "net/sync/NetSyncComponent.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

void addNetClassRegistrations() {
    static bool added = false;
    if (added) return;
    // A plain bool, so first calls must not overlap on two threads.
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&net::registerNetSessionManagerClass);
    addClassRegistrationFunction(&net::registerHostDirectoryClientClass);
    net::installConnectionTester();
    addClassRegistrationFunction(&net::registerNetSyncComponentClass);
    net::installRemoteCalls();
}

}  // namespace engine
