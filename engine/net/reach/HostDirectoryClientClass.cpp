// The host directory client as a project-wide setting: its class, its global
// slot, and the link through which the session manager hands it packets.

#include "net/reach/HostDirectoryClient.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/TypeRegistry.h"

namespace engine::net {

namespace {

ClassDescriptor gHostDirectoryClientDescriptor;

SessionDirectoryLink* directoryInSlot() { return getHostDirectoryClient(); }

}  // namespace

ClassDescriptor* HostDirectoryClient::staticDescriptor() { return &gHostDirectoryClientDescriptor; }
const ClassDescriptor* HostDirectoryClient::classDescriptor() const { return &gHostDirectoryClientDescriptor; }

void registerHostDirectoryClientClass() {
    // No class hooks; the class waits unnumbered until the registry numbers it.
    registerClassRecord(makeClassRegistration(&gHostDirectoryClientDescriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<HostDirectoryClient>, kClassNameHostDirectoryClient,
                                              kClassIdHostDirectoryClient, sizeof(HostDirectoryClient), false));
    installHostDirectoryLink();
}

void installHostDirectoryLink() { setDirectoryLinkLookup(&directoryInSlot); }

HostDirectoryClient* getHostDirectoryClient() {
    return static_cast<HostDirectoryClient*>(
        getGlobalManagerOfClass(kHostDirectoryClientSlot, gHostDirectoryClientDescriptor));
}

}  // namespace engine::net
