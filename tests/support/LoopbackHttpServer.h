/*
 * One background thread accepts connections one at a time and serves each from start to finish, so
 * a slow answer delays the clients queued behind it. The test's thread registers routes and reads
 * the records while that thread runs; a mutex guards the routes, the filter factory and the last
 * request, and the flag and counters shared between the threads are atomics. For each connection
 * the request is read, recorded, matched to a route, counted and then answered. A filter, when
 * set, sits between the socket and both the reading and the sending.
 */
#pragma once
// A small HTTP/1.1 server for tests, on 127.0.0.1 at a port the system picks.
// It answers one request per connection from a table of routes (bodies from
// memory, any status, redirects, bodies without a length, slow bodies sent in
// pieces, echoes of the request body), counts the requests and keeps the last
// request's header text, target and body (at most 128 MiB). Targets in proxy
// form ("http://host:port/path") are routed by their path. It stops by itself
// after a bounded number of requests or seconds, and when destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine::test {

struct HttpRoute {
    HttpRoute(int status_ = 200, std::string reason_ = "OK", std::vector<uint8_t> body_ = {}, bool sendLength_ = true,
              std::string location_ = "", size_t pieceSize_ = 0, int pieceDelayMilliseconds_ = 0)
        : status(status_),
          reason(std::move(reason_)),
          body(std::move(body_)),
          sendLength(sendLength_),
          location(std::move(location_)),
          pieceSize(pieceSize_),
          pieceDelayMilliseconds(pieceDelayMilliseconds_) {}

    int status = 200;
    std::string reason = "OK";
    std::vector<uint8_t> body;
    bool sendLength = true;         // else the body ends with the connection
    std::string location;           // a redirect target ("/path", or a whole URL)
    size_t pieceSize = 0;           // 0: the body in one write
    int pieceDelayMilliseconds = 0;  // between pieces
    bool echo = false;              // the body is the request's body
};

// The constructor has no parameter for echo, so it is set here; status 200 and a sent length stay
// at their defaults.
inline HttpRoute echoRoute() {
    HttpRoute route;
    route.echo = true;
    return route;
}

// What a connection's bytes pass through (TLS, for one); plain by default.
class ConnectionFilter {
public:
    virtual ~ConnectionFilter() = default;
    // False drops the connection.
    virtual bool open(int client) = 0;
    // As recv and send: bytes, 0 at the end, negative on failure.
    virtual long receive(void* buffer, size_t size) = 0;
    virtual long send(const void* data, size_t size) = 0;
    // Also called when open returned false, and before the socket itself is closed.
    virtual void close() = 0;
};

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(int maxRequests = 64, int maxSeconds = 60)
        : maxRequests_(maxRequests), deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose; getsockname below reads the choice back for url. The
        // socket is listening before the constructor returns, so a client may connect at once and
        // waits in the backlog until accepted.
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last: run uses the listener, and the port is then only read, so it needs no
        // lock.
        thread_ = std::thread([this] { run(); });
    }

    ~LoopbackHttpServer() {
        // The thread is joined before the listener closes, because run still polls that
        // descriptor. The flag is looked at between connections and before each body piece, so the
        // join can wait for a read in progress.
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }

    // Replaces an earlier route of the same path. Paths match exactly, query included; an
    // unregistered one is answered with 404.
    void route(const std::string& path, HttpRoute route) {
        std::lock_guard<std::mutex> guard(mutex_);
        routes_[path] = std::move(route);
    }

    // The path is appended as it is, so it needs its leading slash. The scheme follows whether a
    // filter has been set at the time of the call.
    std::string url(const std::string& path) const {
        return std::string(filtered_.load() ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Every later connection passes through a filter that `make` returns.
    void setFilter(std::function<std::unique_ptr<ConnectionFilter>()> make) {
        std::lock_guard<std::mutex> guard(mutex_);
        makeFilter_ = std::move(make);
        filtered_.store(true);
    }
    int requestCount() const { return requestCount_.load(); }
    std::string lastRequest() {
        std::lock_guard<std::mutex> guard(mutex_);
        return lastRequest_;
    }
    std::string lastTarget() {
        std::lock_guard<std::mutex> guard(mutex_);
        return lastTarget_;
    }
    std::string lastBody() {
        std::lock_guard<std::mutex> guard(mutex_);
        return lastBody_;
    }
    // Connections whose body could not be sent in full (the client went away).
    int brokenConnections() const { return broken_.load(); }

private:
    void run() {
        // The limits are checked between connections only. A connection dropped before its request
        // was complete does not count towards maxRequests.
        while (!stop_.load() && requestCount_.load() < maxRequests_ && std::chrono::steady_clock::now() < deadline_) {
            pollfd entry{listener_, POLLIN, 0};
            // The short wait lets the loop look at the stop flag and the deadline about every 20
            // ms while no client comes.
            if (::poll(&entry, 1, 20) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            std::function<std::unique_ptr<ConnectionFilter>()> make;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                // Copied under the lock but called outside it, so the factory may use the server's
                // locking methods without a deadlock.
                make = makeFilter_;
            }
            filter_ = make ? make() : nullptr;
            if (filter_ == nullptr || filter_->open(client)) serve(client);
            if (filter_ != nullptr) filter_->close();
            filter_.reset();
            ::close(client);
        }
    }

    void serve(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const long got = receive(client, buffer, sizeof buffer);
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
        }
        const size_t blankLine = request.find("\r\n\r\n");
        if (blankLine == std::string::npos) return;
        const size_t headEnd = blankLine + 4;
        // A read can carry the start of the body along with the head. With Content-Length 5 and
        // "hel" already here, the loop below fetches the other 2 bytes.
        std::string body = request.substr(headEnd);
        request.resize(headEnd);
        const size_t announced = contentLength(request);
        while (body.size() < announced && body.size() < kMaxBody) {
            const long got = receive(client, buffer, sizeof buffer);
            if (got <= 0) return;
            body.append(buffer, static_cast<size_t>(got));
        }
        // For "GET /a HTTP/1.1" the path starts at 4 and the next space is at 6, which gives "/a".
        const size_t pathStart = request.find(' ') + 1;
        const std::string target = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
        std::string path = target;
        if (path.rfind("http://", 0) == 0) {
            const size_t slash = path.find('/', 7);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        HttpRoute route;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            lastRequest_ = request;
            lastTarget_ = target;
            lastBody_ = body;
            auto found = routes_.find(path);
            if (found != routes_.end()) {
                // A copy, so the test may replace the route while a slow body is still being sent.
                route = found->second;
            } else {
                route.status = 404;
                route.reason = "Not Found";
            }
        }
        if (route.echo) route.body.assign(body.begin(), body.end());
        // Counted after recording and before answering, so a client that has its response finds
        // both the count and the last request up to date.
        requestCount_.fetch_add(1);
        std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + route.reason + "\r\n";
        if (!route.location.empty()) {
            const bool absolute = route.location.find("://") != std::string::npos;
            head += "Location: " + (absolute ? route.location : url(route.location)) + "\r\n";
        }
        if (route.sendLength) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (!sendAll(client, head.data(), head.size())) return;
        const size_t piece = route.pieceSize == 0 ? route.body.size() : route.pieceSize;
        // A body of 10 bytes with pieces of 4 goes out as 4, 4 and 2, with the delay before the
        // second and third. An empty body makes the piece 0, but then the loop never runs.
        for (size_t at = 0; at < route.body.size(); at += piece) {
            if (at != 0 && route.pieceDelayMilliseconds != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(route.pieceDelayMilliseconds));
            }
            if (stop_.load() || !sendAll(client, route.body.data() + at, std::min(piece, route.body.size() - at))) {
                // Stopping the server in the middle of a body counts here too; a failure to send
                // the head does not.
                broken_.fetch_add(1);
                return;
            }
        }
    }

    static size_t contentLength(const std::string& head) {
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The leading line break keeps "X-Content-Length" from matching. The searched text is 17
        // characters long, hence the offset to the number; without the header the length is 0.
        const size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : static_cast<size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
    }

    static constexpr size_t kMaxBody = size_t(128) << 20;

    long receive(int client, char* buffer, size_t size) {
        // No poll here: a filter may hold decoded bytes while the socket shows nothing to read, so
        // it has to bound its own waits.
        if (filter_ != nullptr) return filter_->receive(buffer, size);
        pollfd entry{client, POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0) return -1;
        return static_cast<long>(::recv(client, buffer, size, 0));
    }

    bool sendAll(int client, const void* data, size_t size) {
        const char* at = static_cast<const char*>(data);
        while (size != 0) {
            // A send may take only part of the data, so the loop goes on from where it ended.
            // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would
            // end the test program.
            const long sent = filter_ != nullptr ? filter_->send(at, size)
                                                 : static_cast<long>(::send(client, at, size, MSG_NOSIGNAL));
            if (sent <= 0) return false;
            at += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    int maxRequests_;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requestCount_{0};
    std::atomic<int> broken_{0};
    std::mutex mutex_;
    std::map<std::string, HttpRoute> routes_;
    std::string lastRequest_;
    std::string lastTarget_;
    std::function<std::unique_ptr<ConnectionFilter>()> makeFilter_;
    std::atomic<bool> filtered_{false};
    std::unique_ptr<ConnectionFilter> filter_;  // the server thread's
    std::string lastBody_;
    std::thread thread_;
};

}  // namespace engine::test
