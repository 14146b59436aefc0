/*
 * Wraps one ENet host whose own thread does all the ENet work, while callers only leave requests
 * and collect results under a mutex. A call to connect or send takes effect on the thread's next
 * pass, which first starts any requested connection, then passes queued messages to ENet, then
 * services the socket. Received payloads are copied into a queue that the caller polls. ENet must
 * be initialised before a host is constructed and stay so until it is destroyed.
 */
#pragma once
// Bare ENet doing what the engine's peer must, for the benchmarks that put the
// two side by side: a service thread per host with the peer's wait, sends
// handed to it and received packets handed back through locked queues, the
// caller polling. One connection at a time: the latest one is the one sends go to.

#include <enet/enet.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::bench {

constexpr uint32_t kBareServiceWaitMs = 1;

class BareHost {
public:
    explicit BareHost(bool listen, size_t peers = 4) {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        // Port 0 lets the system pick a free port, so the real one is read back from the socket
        // below.
        address.port = 0;
        host_ = enet_host_create(&address, peers, 2, 0, 0);
        ENetAddress bound{};
        enet_socket_get_address(host_->socket, &bound);
        port_ = bound.port;
        (void)listen;
        // Started last, because the thread uses host_ at once; port_ is not written after this, so
        // port() needs no lock.
        thread_ = std::thread([this] { run(); });
    }
    ~BareHost() {
        stop_.store(true);
        // ENet hosts are not thread-safe, so the service thread has to end before this one touches
        // the host.
        thread_.join();
        // A host that goes says so, as the peer's shutdown does.
        if (peer_ != nullptr) enet_peer_disconnect_now(peer_, 0);
        enet_host_destroy(host_);
    }
    uint16_t port() const { return port_; }
    void connect(uint16_t port) {
        std::lock_guard<std::mutex> lock(mutex_);
        connectTo_ = port;
    }
    bool connected() {
        std::lock_guard<std::mutex> lock(mutex_);
        return peer_ != nullptr && connectedFlag_;
    }
    void send(const uint8_t* bytes, size_t size, bool reliable) {
        std::lock_guard<std::mutex> lock(mutex_);
        outgoing_.push_back({std::vector<uint8_t>(bytes, bytes + size), reliable});
    }
    // Never blocks: returns false and leaves the output alone when nothing is queued.
    bool receive(std::vector<uint8_t>* out) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (incoming_.empty()) return false;
        *out = std::move(incoming_.front());
        incoming_.pop_front();
        return true;
    }

private:
    struct Outgoing {
        std::vector<uint8_t> bytes;
        bool reliable;
    };
    void run() {
        while (!stop_.load()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (connectTo_ != 0) {
                    ENetAddress to{};
                    enet_address_set_host(&to, "127.0.0.1");
                    to.port = connectTo_;
                    peer_ = enet_host_connect(host_, &to, 2, 0);
                    connectTo_ = 0;
                }
                for (Outgoing& message : outgoing_) {
                    // Messages queued before there is a peer are dropped by the clear below, not
                    // kept for later.
                    if (peer_ == nullptr) continue;
                    ENetPacket* packet = enet_packet_create(message.bytes.data(), message.bytes.size(),
                                                            message.reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
                    enet_peer_send(peer_, 0, packet);
                }
                outgoing_.clear();
            }
            ENetEvent event;
            uint32_t wait = kBareServiceWaitMs;
            // The lock is not held here, so callers are not held up during the wait. Only the
            // first call waits: with two events pending, the second and the final empty call
            // return immediately.
            while (enet_host_service(host_, &event, wait) > 0) {
                wait = 0;
                std::lock_guard<std::mutex> lock(mutex_);
                if (event.type == ENET_EVENT_TYPE_CONNECT) {
                    // On the accepting side this is where sends first get a destination.
                    peer_ = event.peer;
                    connectedFlag_ = true;
                } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    incoming_.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                    // A received packet belongs to the receiver, so it is freed once its bytes are
                    // copied.
                    enet_packet_destroy(event.packet);
                }
            }
            enet_host_flush(host_);
        }
    }

    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    uint16_t port_ = 0;
    // Zero means no connection is requested.
    uint16_t connectTo_ = 0;
    bool connectedFlag_ = false;
    std::mutex mutex_;
    std::deque<Outgoing> outgoing_;
    std::deque<std::vector<uint8_t>> incoming_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};


}  // namespace engine::bench
