#pragma once
// What the reachability tests share: the engine messages the managers
// broadcast, a fake calendar clock, and a pump of the managers and fakes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/AppClasses.h"
#include "net/NetClasses.h"
#include "net/peer/Peer.h"
#include "net/reach/ReachSources.h"
#include "net/session/NetSessionManager.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine::test {

struct Event {
    std::string name;
    int32_t argument;
    bool operator==(const Event&) const = default;
};

inline std::vector<Event>& events() {
    static std::vector<Event> list;
    return list;
}

inline int countEvents(const Event& wanted) {
    int count = 0;
    for (const Event& e : events()) count += e == wanted ? 1 : 0;
    return count;
}

// The registry with the app's and the network library's classes, once per process.
inline void prepareNetClasses() {
    static const bool ready = [] {
        addAppClassRegistrations();
        addNetClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        return true;
    }();
    (void)ready;
}

inline int64_t& fakeNow() {
    static int64_t now = 1000000;
    return now;
}

class ReachTest : public testing::Test {
protected:
    void SetUp() override {
        events().clear();
        net::setSessionMessageSink([](const MessageDescriptor& message, bool hasArgument, int32_t argument) {
            events().push_back({message.name, hasArgument ? argument : INT32_MIN});
        });
        fakeNow() = 1000000;
        net::setCalendarSecondsSource([] { return fakeNow(); });
        net::setPublicAddressSource([] { return false; });
    }
    void TearDown() override {
        net::setSessionMessageSink(nullptr);
        net::setCalendarSecondsSource(nullptr);
        net::setPublicAddressSource(nullptr);
    }

    static net::NetSessionManager::Settings shortSettings() {
        net::NetSessionManager::Settings settings;
        settings.connectAttempts = 4;
        settings.attemptIntervalMs = 100;
        settings.timeoutMs = 600;
        return settings;
    }

    // Runs `step` (the managers' and fakes' turns) until `done` holds, at most 5 s.
    static bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
                          uint64_t waitMicroseconds = 5000000) {
        const uint64_t end = net::Peer::getTime() + waitMicroseconds;
        while (net::Peer::getTime() < end) {
            step();
            if (done()) return true;
            net::Peer::sleep(1);
        }
        return done();
    }
    // Runs `step` for a while, for what must not happen.
    static void pumpFor(const std::function<void()>& step, uint64_t microseconds) {
        const uint64_t end = net::Peer::getTime() + microseconds;
        while (net::Peer::getTime() < end) {
            step();
            net::Peer::sleep(1);
        }
    }
    static float seconds() { return static_cast<float>(net::Peer::getTime() / 1000000.0); }
};

}  // namespace engine::test
