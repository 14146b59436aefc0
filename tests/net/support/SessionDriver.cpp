// The network driver of the session tests: the net managers without rendering,
// in a process of their own, printing every engine message they broadcast as
// "event NAME ARGUMENT" (ARGUMENT "-" for none).
//
//     engine_net_session_driver server        prints "listening PORT"; exits 0 once
//                                             two players have left, 1 at its deadline
//     engine_net_session_driver client PORT   joins the server on 127.0.0.1; runs
//                                             until its deadline (tests kill it)
//
// Both end themselves after 12 s whatever happens.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"
#include "objects/entities/MessageDescriptor.h"

namespace {

int gDisconnected = 0;

void printMessage(const engine::MessageDescriptor& message, bool hasArgument, int32_t argument) {
    if (hasArgument) std::printf("event %s %d\n", message.name, argument);
    else std::printf("event %s -\n", message.name);
    std::fflush(stdout);
    if (&message == &engine::messages::PlayerDisconnectedMessage) ++gDisconnected;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace engine::net;
    const bool server = argc == 2 && std::strcmp(argv[1], "server") == 0;
    const bool client = argc == 3 && std::strcmp(argv[1], "client") == 0;
    if (!server && !client) {
        std::fprintf(stderr, "usage: %s server | client PORT\n", argv[0]);
        return 1;
    }
    constexpr uint64_t kDeadlineMicroseconds = 12000000;
    setSessionMessageSink(&printMessage);
    NetSessionManager::Settings settings;
    settings.connectAttempts = 4;
    settings.attemptIntervalMs = 100;
    settings.timeoutMs = 600;
    NetSessionManager manager(settings);
    if (server) {
        if (manager.initializeServer(8, 0, false) != 0) return 1;
        std::printf("listening %u\n", manager.getListenPort());
    } else if (manager.connect("127.0.0.1", std::atoi(argv[2]), 0, "") != 0) {
        return 1;
    }
    std::fflush(stdout);
    const uint64_t end = Peer::getTime() + kDeadlineMicroseconds;
    while (Peer::getTime() < end) {
        manager.update(static_cast<float>(Peer::getTime() / 1000000.0));
        if (server && gDisconnected >= 2) {
            manager.disconnect(100, true);
            return 0;
        }
        Peer::sleep(1);
    }
    return 1;
}
