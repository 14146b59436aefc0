#pragma once
// A round-trip measurement to a host by ICMP echo, shared between the script
// that asked and the ping thread that serves it. The time stays -1 and the
// request not done when no reply comes within a second or the system does not
// allow ICMP sockets (a log line says which).
//
// Threads: the fields are read from any thread under the lock; the last release deletes.

#include <atomic>
#include <cstdint>
#include <string>

#include "core/sync/Mutex.h"

namespace engine::net {

class PingRequest {
public:
    explicit PingRequest(const char* host);
    PingRequest(const PingRequest&) = delete;
    PingRequest& operator=(const PingRequest&) = delete;

    int32_t getTime();
    void setTime(int32_t milliseconds);
    bool isDone();
    void setDone(bool done);
    std::string getHost();

    void addRef() { refCount_.fetch_add(1); }
    void release();

private:
    ~PingRequest() { lock_.destroy(); }

    int32_t time_ = -1;
    uint8_t isDone_ = 0;
    std::string host_;
    std::atomic<int32_t> refCount_{1};
    Mutex lock_;
};

// The ping thread's body: one echo of 56 bytes, a second's time-out; releases
// the thread's reference at the end.
void pingThreadMain(PingRequest* request);

}  // namespace engine::net
