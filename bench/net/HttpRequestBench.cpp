// Requests beside bare libcurl transfers with the same options:
// - a 64 MiB POST to the loopback server, answered with an empty body; the
//   peer copies the body first and feeds it through the same kind of read
//   callback (bytes/s = upload throughput);
// - 1 KiB GETs one after another, each request on a transfer thread of its
//   own, beside easy transfers each on a new std::thread (items/s = requests).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/HttpRequest.h"
#include "support/LoopbackHttpServer.h"

namespace engine {
namespace {

constexpr size_t kPostSize = 64u << 20;
constexpr size_t kSmallSize = 1024;

struct BenchServer {
    BenchServer() : server(1 << 24, 1 << 20) {
        body.resize(kPostSize);
        // Unsigned multiply then shift, cut to one byte, so each element is bits 24 to 31 of the
        // product. For i = 1 the product is 0x9E3779B1 and the byte is 0x9E; for i = 2 it is
        // 0x13C6EF362, whose shifted value 0x13C is cut to 0x3C. The contents are the same on
        // every run.
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        // The empty answer means a successful POST yields zero received bytes, which is why the
        // POST benchmark tests the peer's result for being negative and not for being zero.
        server.route("/sink", test::HttpRoute(200, "OK", {}));
        server.route("/small", test::HttpRoute(200, "OK", std::vector<uint8_t>(kSmallSize, 'x')));
        net::initHttpLibraryOnce();
    }
    test::LoopbackHttpServer server;
    std::vector<uint8_t> body;
};

// Built by whichever benchmark runs first and then shared. Each benchmark calls this before its
// timed loop, so filling 64 MiB, registering the routes and setting up the HTTP library stay out
// of the measurements.
BenchServer& bench() {
    static BenchServer instance;
    return instance;
}

// --- The peer: the request's options and callbacks, without the request ---

struct PeerTransfer {
    // Borrowed pointer, null for a GET. For a POST it points into the local copy in peerPerform,
    // which has to outlive the transfer.
    const uint8_t* body = nullptr;
    size_t bodySize = 0;
    // Count of body bytes already handed to libcurl. It only grows, and peerRead relies on it not
    // exceeding bodySize, since the subtraction there is unsigned.
    size_t position = 0;
    std::vector<uint8_t> received;
    std::string headers;
};

// libcurl may deliver one body in several calls, so the data is appended. Returning anything other
// than size * count would make libcurl abort the transfer with a write error.
size_t peerWrite(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<PeerTransfer*>(user);
    transfer->received.insert(transfer->received.end(), data, data + size * count);
    return size * count;
}

// libcurl calls this once per header line, the status line included. The data has no terminating
// zero, so the length must come from size * count.
size_t peerHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<PeerTransfer*>(user);
    transfer->headers.append(data, size * count);
    transfer->headers += "\r\n";
    return size * count;
}

// Hands out the smaller of what is left and what fits. A 10-byte body read through a 4-byte buffer
// goes out as 4, 4 and 2 bytes, and the next call returns 0, which libcurl takes as the end of the
// upload.
size_t peerRead(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<PeerTransfer*>(user);
    const size_t left = transfer->bodySize - transfer->position;
    const size_t n = left < size * count ? left : size * count;
    std::memcpy(buffer, transfer->body + transfer->position, n);
    transfer->position += n;
    return n;
}

// Zero lets the transfer go on; a nonzero result would make libcurl abort it.
int peerProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return 0; }

// Runs one blocking transfer on the calling thread and returns the number of body bytes received,
// or -1 if libcurl reports an error. A non-null body selects POST, whatever bodySize is; null
// selects GET.
int peerPerform(const std::string& url, const uint8_t* body, size_t bodySize) {
    PeerTransfer transfer;
    std::vector<uint8_t> copy;
    if (body != nullptr) {
        copy.assign(body, body + bodySize);  // the request keeps its own copy too
        transfer.body = copy.data();
        transfer.bodySize = copy.size();
    }
    CURL* handle = curl_easy_init();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    if (body != nullptr) {
        // curl_slist_append copies the text, so the temporary string may die at the end of the
        // statement.
        headers = curl_slist_append(headers, ("Content-Length: " + std::to_string(bodySize)).c_str());
        // A header name with nothing after the colon removes the one libcurl would add itself.
        // Without this line, libcurl can send "Expect: 100-continue" with a large POST and hold
        // back the body while it waits for the server's go-ahead.
        headers = curl_slist_append(headers, "Expect:");
    }
    // For a GET the list is still null here, and appending to null starts a new list.
    headers = curl_slist_append(headers, "X-Engine-Version: 0000000");
    // libcurl copies string options such as this one, but keeps bare pointers to the transfer, the
    // error buffer and the header list. Those must stay alive until the handle is done with them.
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, peerWrite);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Stops libcurl from using signals for timeouts, which is needed when transfers run on threads
    // other than the main one, as in the small GET benchmark.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Besides sending the header, this turns on automatic decoding, so received would hold
    // decompressed bytes if the server compressed its answer.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    if (body != nullptr) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // The option is read through a variadic call, so the argument must have exactly the type
        // curl_off_t. As no CURLOPT_POSTFIELDS is set, libcurl fetches the body through the read
        // callback.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
        curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, peerRead);
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    // Progress reporting is off by default, and peerProgress would not be called without this.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, peerProgress);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "EngineRuntime/1.0");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, peerHeader);
    // Together with the next option this gives up on a transfer that stays below 1 byte per second
    // for 60 seconds. There is no limit on the total time.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    const CURLcode result = curl_easy_perform(handle);
    // The handle goes first because it still refers to the header list, which is freed after it.
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    // CURLE_OK means the exchange completed, not that the status was 200: without
    // CURLOPT_FAILONERROR, an error page would count as success and its size would be returned.
    return result == CURLE_OK ? static_cast<int>(transfer.received.size()) : -1;
}

// --- A 64 MiB POST ---

void BM_Post64MiB_Request(benchmark::State& state) {
    BenchServer& world = bench();
    const std::string url = world.server.url("/sink");
    for (auto _ : state) {
        // The size is passed as int32_t; 64 MiB is 67,108,864 and fits well below the limit of
        // 2,147,483,647.
        DownloadOperation* request = net::createHttpRequest(url.c_str(), world.body.data(),
                                                            static_cast<int32_t>(world.body.size()), {}, false, 0, 0, 0);
        request->waitForCompletion();
        // The error text is read before release(). SkipWithError does not leave the loop body, so
        // the request is still released on a failure, and the loop ends afterwards.
        if (request->error() != nullptr) state.SkipWithError(request->error());
        request->release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPostSize));
}
// Wall-clock time is needed because the transfer happens on another thread, whose work the calling
// thread's CPU time would leave out.
BENCHMARK(BM_Post64MiB_Request)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Post64MiB_BareLibcurl(benchmark::State& state) {
    BenchServer& world = bench();
    const std::string url = world.server.url("/sink");
    for (auto _ : state) {
        if (peerPerform(url, world.body.data(), world.body.size()) < 0) state.SkipWithError("the peer's POST failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPostSize));
}
BENCHMARK(BM_Post64MiB_BareLibcurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// --- 1 KiB GETs, each on a new thread ---

void BM_SmallGet_Request(benchmark::State& state) {
    BenchServer& world = bench();
    const std::string url = world.server.url("/small");
    for (auto _ : state) {
        DownloadOperation* request = net::createHttpRequest(url.c_str(), nullptr, -1, {}, false, 0, 0, 0);
        // The size must be read before release(). It also serves as the success check, since a
        // failed or cut-off GET would not give 1024 bytes.
        if (request->size() != kSmallSize) state.SkipWithError("short GET");
        request->release();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// A fixed count replaces the library's own search for one, so this benchmark and its counterpart
// below both make exactly 2000 requests per run.
BENCHMARK(BM_SmallGet_Request)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

void BM_SmallGet_BareLibcurlThread(benchmark::State& state) {
    BenchServer& world = bench();
    const std::string url = world.server.url("/small");
    for (auto _ : state) {
        int got = -1;
        std::thread transfer([&] { got = peerPerform(url, nullptr, 0); });
        // The lambda writes got and reads url by reference. Joining makes the write visible here
        // before the comparison and keeps both variables alive while the thread uses them.
        transfer.join();
        if (got != static_cast<int>(kSmallSize)) state.SkipWithError("short GET");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SmallGet_BareLibcurlThread)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

}  // namespace
}  // namespace engine
