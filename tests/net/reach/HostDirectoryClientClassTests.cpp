// The host directory client as a project setting: its class and slot, and the
// session manager handing it the directory's packets through that slot.

#include <gtest/gtest.h>

#include "app/AppClasses.h"
#include "net/NetClasses.h"
#include "net/reach/HostDirectoryClient.h"
#include "net/reach/ReachTestSupport.h"
#include "net/support/FakeHostDirectory.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using namespace engine::net;

// Follows a row id from the directory through the session to a client that the session knows only
// by its slot. The client is made through the class registry, placed in the slot, given the
// session, and then registers a host. The class must match what the slot expects, or the slot
// could not be read back as this type.
TEST_F(ReachTest, TheClientInSlot14GetsTheDirectorysPacketsFromTheSessionPeer) {
    ReportCapture quiet;
    prepareNetClasses();
    installHostDirectoryLink();
    const ClassDescriptor* type = findClassById(kClassIdHostDirectoryClient);
    ASSERT_EQ(type, HostDirectoryClient::staticDescriptor());
    EXPECT_STREQ(type->name, "HostDirectoryClient");
    EXPECT_TRUE(type->isDerivedFrom(*GlobalManagerBase::staticDescriptor()));
    EXPECT_EQ(getGlobalManagerExpectedClass(kHostDirectoryClientSlot), type);

    auto* client = static_cast<HostDirectoryClient*>(
        createObjectOfClass(type, 0, kMemObjectCreation, kCreateRegisterLocked));
    EXPECT_EQ(getHostDirectoryClient(), nullptr) << "the settings loader fills the slot";
    setGlobalManager(kHostDirectoryClientSlot, client);
    ASSERT_EQ(getHostDirectoryClient(), client);

    FakeHostDirectory directory;
    NetSessionManager session(shortSettings());
    // The link runs both ways: the client sends through this session, and the session finds the
    // client through the slot.
    client->setSessionManager(&session);
    ASSERT_TRUE(client->setDirectoryAddress("127.0.0.1"));
    client->setDirectoryPort(directory.port());
    ASSERT_EQ(session.initializeServer(4, 0, false), 0);
    client->registerHost("deathmatch", "Arena", "c");
    // The client's own update is never called here, so the row id can only have come with a packet
    // that the session passed on.
    ASSERT_TRUE(pumpUntil([&] {
        session.update(seconds());
        directory.service();
    }, [&] { return client->getRowId() == 1u; })) << "the row id came through the session peer to slot 14";
    EXPECT_EQ(countEvents({"HostDirectoryEventMessage", kDirectoryRegistered}), 1);

    // The session closes while the client still exists, because disconnecting also withdraws the
    // registration through the client.
    session.disconnect(100, true);
    destroyObject(client);
    EXPECT_EQ(getGlobalManager(kHostDirectoryClientSlot), nullptr) << "a destroyed client leaves its slot";
}

}  // namespace
}  // namespace engine::test
