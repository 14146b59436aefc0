/*
 * Runs one ICMP echo for a shared request and keeps its outcome behind a lock. The thread body
 * resets the outcome, copies the host, parses it, sends the echo and stores the time on a reply.
 * Both of its exits give back one reference, so it must be started with a reference of its own.
 */
#include "net/sockets/PingRequest.h"

#include <cstdio>
#include <cstring>

#include "core/log/Report.h"
#include "net/peer/Peer.h"
#include "platform/NetworkHelpers.h"

namespace engine::net {

// A null host is stored as an empty text, because a std::string cannot be built from null.
PingRequest::PingRequest(const char* host) : host_(host != nullptr ? host : "") { lock_.init(); }

int32_t PingRequest::getTime() {
    MutexLock guard(&lock_);
    return time_;
}

void PingRequest::setTime(int32_t milliseconds) {
    MutexLock guard(&lock_);
    time_ = milliseconds;
}

bool PingRequest::isDone() {
    MutexLock guard(&lock_);
    return isDone_ != 0;
}

void PingRequest::setDone(bool done) {
    MutexLock guard(&lock_);
    isDone_ = done ? 1 : 0;
}

std::string PingRequest::getHost() {
    MutexLock guard(&lock_);
    return host_;
}

void PingRequest::release() {
    // fetch_sub returns the count before the subtraction: with two holders the first release sees
    // 2, the second sees 1 and deletes. The caller must not touch the request afterwards.
    if (refCount_.fetch_sub(1) == 1) delete this;
}

void pingThreadMain(PingRequest* request) {
    request->setTime(-1);
    request->setDone(false);
    const std::string host = request->getHost();
    SystemAddress address;
    address.port = 0;
    char text[256];
    if (!address.setBinaryAddress(host.c_str())) {
        std::snprintf(text, sizeof text, "ping: '%s' is not an IPv4 address", host.c_str());
        reportError(text, 0, __FILE__, __LINE__, kReportLogMessage, 0);
        request->release();
        return;
    }
    uint8_t data[56];
    std::memset(data, 0x58, sizeof data);
    int32_t error = 0;
    const int32_t result = platform::icmpEcho(address.binaryAddress, data, sizeof data, 1000, &error);
    // A time of 0 ms is an answer too; only negative results are failures.
    if (result >= 0) {
        request->setDone(true);
        request->setTime(result);
    } else if (result == platform::kEchoRefused) {
        std::snprintf(text, sizeof text, "ping %s: the system refuses an ICMP socket (%s)", host.c_str(), std::strerror(error));
        reportError(text, 0, __FILE__, __LINE__, kReportLogMessage, 0);
    } else {
        std::snprintf(text, sizeof text, "ping %s: no answer within 1000 ms", host.c_str());
        reportError(text, 0, __FILE__, __LINE__, kReportLogMessage, 0);
    }
    request->release();
}

}  // namespace engine::net
