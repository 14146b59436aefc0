// The session manager's side of the reachability services: the connection
// tester it creates on first use and advances each frame, and the packets of
// the host directory server, which go to the directory client.

#include "net/session/NetSessionManager.h"

namespace engine::net {

namespace {

ConnectionTesterFactory gTesterFactory = nullptr;
DirectoryLinkLookup gDirectoryLookup = nullptr;

}  // namespace

void setConnectionTesterFactory(ConnectionTesterFactory factory) { gTesterFactory = factory; }
void setDirectoryLinkLookup(DirectoryLinkLookup lookup) { gDirectoryLookup = lookup; }

bool NetSessionManager::createTester() {
    if (tester_ == nullptr && gTesterFactory != nullptr) tester_ = gTesterFactory(*this);
    return tester_ != nullptr;
}

int32_t NetSessionManager::testConnection(bool forceNatTest, bool forceNewTest) {
    if (lastTestResult_ != kTestUndetermined && !forceNewTest) return lastTestResult_;
    if (!createTester()) {
        networkLogError("No connection tester is available");
        return kTestError;
    }
    lastTestResult_ = tester_->run(forceNatTest);
    return lastTestResult_;
}

void NetSessionManager::setTesterAddress(const SystemAddress& address) {
    testerAddress_ = address;
    if (createTester()) tester_->setServer(address);
    lastTestResult_ = kTestUndetermined;
}

void NetSessionManager::updateTester() {
    if (tester_ != nullptr) lastTestResult_ = tester_->update();
}

void NetSessionManager::onTesterConnected() {
    // A connection from the tester server is its answer; without a tester it is ignored.
    if (tester_ == nullptr) return;
    networkLogInfo("The connection tester server reached this server");
    lastTestResult_ = 2;
    tester_->markReachable();
}

void NetSessionManager::releaseTester() {
    if (tester_ == nullptr) return;
    tester_.reset();
    lastTestResult_ = kTestUndetermined;
    maxConnections_ = 0;
}

bool NetSessionManager::forwardToDirectory(Packet& packet) {
    SessionDirectoryLink* link = gDirectoryLookup != nullptr ? gDirectoryLookup() : nullptr;
    if (link == nullptr || !link->isDirectoryServer(packet.systemAddress)) return false;
    link->handleDirectoryPacket(packet);
    return true;
}

void NetSessionManager::notifyDirectoryOfDisconnect() {
    if (SessionDirectoryLink* link = gDirectoryLookup != nullptr ? gDirectoryLookup() : nullptr)
        link->onSessionDisconnect(*this);
}

}  // namespace engine::net
