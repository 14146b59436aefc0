// Bodies, headers, timing and release of requests against the tests' loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "net/HttpRequest.h"
#include "objects/entities/EntityTestHelpers.h"
#include "objects/entities/ScheduledCallManager.h"
#include "platform/HttpTransfer.h"
#include "support/LoopbackHttpServer.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using net::HttpRequest;

struct Released {
    void operator()(DownloadOperation* request) const { request->release(); }
};
using RequestPointer = std::unique_ptr<HttpRequest, Released>;

RequestPointer request(const std::string& url, const void* body, int32_t bodySize,
                       const net::HttpRequestHeaderMap& headers = {}) {
    return RequestPointer(net::createHttpRequest(url.c_str(), static_cast<const uint8_t*>(body), bodySize, headers,
                                                 false, 0, 0, 0));
}

std::string bodyOf(HttpRequest& request) {
    const uint8_t* data = request.data();
    return std::string(reinterpret_cast<const char*>(data), request.size());
}

std::vector<uint8_t> patternBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + 7) >> 3);
    return bytes;
}

bool waitFor(const std::function<bool()>& condition, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string requestLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

TEST(HttpUploadTest, BodyArgumentsDecideBetweenGetPostAndRefusal) {
    LoopbackHttpServer server;
    server.route("/echo", echoRoute());
    const char five[] = "hello";
    struct Row {
        const char* name;
        const void* body;
        int32_t size;
        bool refused;
        const char* method;  // for the accepted rows
    } rows[] = {
        {"no body, size -1", nullptr, -1, false, "GET"},
        {"no body, size 0", nullptr, 0, false, "GET"},
        {"a body with a negative size", five, -3, false, "GET"},
        {"no body, size 5", nullptr, 5, true, nullptr},
        {"a body of size 0", five, 0, true, nullptr},
        {"a body of size 5", five, 5, false, "POST"},
    };
    for (const Row& row : rows) {
        const int before = server.requestCount();
        RequestPointer made = request(server.url("/echo"), row.body, row.size);
        if (row.refused) {
            EXPECT_TRUE(made->isDone()) << row.name << ": done at once";
            EXPECT_EQ(made->resultCode(), -1) << row.name;
            ASSERT_NE(made->error(), nullptr) << row.name;
            EXPECT_STREQ(made->error(), row.body == nullptr ? net::kBodyMissingErrorText : net::kBodyEmptyErrorText);
            EXPECT_FLOAT_EQ(made->progress(), 1.0f) << row.name;
            made->waitForCompletion();
            EXPECT_EQ(server.requestCount(), before) << row.name << ": no transfer";
            continue;
        }
        made->waitForCompletion();
        EXPECT_EQ(made->error(), nullptr) << row.name;
        EXPECT_EQ(requestLine(server.lastRequest()).rfind(std::string(row.method) + " ", 0), 0u)
            << row.name << ": " << server.lastRequest();
        EXPECT_EQ(server.lastBody(), row.size > 0 ? std::string(five, 5) : std::string()) << row.name;
    }
}

TEST(HttpUploadTest, APostCarriesItsLengthAnEmptyExpectAndTheCallersHeadersInNameOrder) {
    LoopbackHttpServer server;
    server.route("/echo", echoRoute());
    // Bytes of every value, the NUL included, and larger than one read of the library.
    const std::vector<uint8_t> body = patternBytes(300001);
    const net::HttpRequestHeaderMap headers = {{"Zeta", "last"}, {"Alpha", "first"}, {"Middle", "m"}};
    RequestPointer post = request(server.url("/echo"), body.data(), static_cast<int32_t>(body.size()), headers);
    std::vector<uint8_t> scribbled = body;  // the request keeps its own copy
    std::fill(scribbled.begin(), scribbled.end(), 0);
    ASSERT_EQ(bodyOf(*post), std::string(body.begin(), body.end())) << "the echo is the body";
    EXPECT_EQ(post->error(), nullptr);
    EXPECT_FLOAT_EQ(post->uploadProgress(), 1.0f);
    EXPECT_EQ(server.lastBody(), std::string(body.begin(), body.end())) << "exactly the body arrived";
    const std::string head = server.lastRequest();
    EXPECT_EQ(requestLine(head).rfind("POST ", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nContent-Length: 300001\r\n"), std::string::npos) << head;
    // The empty entry keeps the library's own Expect (and its wait for 100-continue) out.
    EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
    // The request's own list, in ascending name order, holds the caller's and the body's headers.
    std::vector<std::string> names;
    for (const auto& [name, value] : post->requestHeaders()) names.push_back(std::string(name.c_str()));
    const std::vector<std::string> expected = {"Alpha", "Content-Length", "Expect", "Middle", net::kEngineVersionHeader,
                                               "Zeta"};
    EXPECT_EQ(names, expected);
    // The lines go out in that order.
    size_t last = 0;
    for (const char* line : {"Alpha: first", "Content-Length: 300001", "Middle: m", "Zeta: last"}) {
        const size_t at = head.find(line);
        ASSERT_NE(at, std::string::npos) << line << " in " << head;
        EXPECT_GT(at, last) << line;
        last = at;
    }
}

TEST(HttpUploadTest, TheHeaderListIsNameColonBlankValueInNameOrder) {
    struct Row {
        net::HttpRequestHeaderMap headers;
        std::vector<std::string> lines;
    } rows[] = {
        {{}, {}},
        {{{"B", "2"}, {"A", "1"}}, {"A: 1", "B: 2"}},
        {{{"Expect", ""}, {"Content-Length", "7"}}, {"Content-Length: 7", "Expect: "}},
        // Ordered by byte value: upper case before lower case.
        {{{"accept", "x"}, {"Zed", "y"}}, {"Zed: y", "accept: x"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> lines;
        for (const StdString& line : net::buildHeaderList(row.headers)) lines.emplace_back(line.c_str());
        EXPECT_EQ(lines, row.lines);
    }
}

TEST(HttpUploadTest, RemainingTimeIsInfiniteBeforeTheFirstByteAndZeroOnceDone) {
    {
        // A listener that never answers: connected, and not a byte comes back.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        RequestPointer silent =
            request("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", nullptr, -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(silent->isDone());
        EXPECT_TRUE(std::isinf(silent->remainingTime())) << silent->remainingTime();
        EXPECT_GT(silent->remainingTime(), 0.0);
        EXPECT_TRUE(silent->responseHeaders().empty());
        silent->abort();
        silent->waitForCompletion();
        EXPECT_EQ(silent->remainingTime(), 0.0);
        ::close(listener);
    }
    LoopbackHttpServer server;
    server.route("/slow", {200, "OK", patternBytes(200000), true, "", 2000, 20});
    RequestPointer slow = request(server.url("/slow"), nullptr, -1);
    ASSERT_TRUE(waitFor([&] { return slow->sizeNoWait() > 4000; }));
    // The header text is readable while the body still arrives.
    const StdString running = slow->responseHeaders();
    EXPECT_EQ(running.find("HTTP/1.1 200 OK\r\n\r\n"), 0u) << running.c_str();
    EXPECT_NE(running.find("Content-Length: 200000\r\n\r\n"), StdString::npos) << running.c_str();
    if (!slow->isDone()) {
        const double partway = slow->remainingTime();
        EXPECT_TRUE(std::isfinite(partway)) << partway;
        EXPECT_GT(partway, 0.0);
    }
    slow->waitForCompletion();
    EXPECT_EQ(slow->remainingTime(), 0.0);

    const double start = 0.0;  // long ago: the elapsed time is what the clock says
    EXPECT_TRUE(std::isinf(net::estimateRemainingTime(0, 1000, start)));
    EXPECT_EQ(net::estimateRemainingTime(1000, 1000, start), 0.0);
    EXPECT_EQ(net::estimateRemainingTime(1200, 1000, start), 0.0) << "never negative";
    const double soon = net::estimateRemainingTime(500, 1000, 1e300);  // a start in the future counts 0.1 s
    EXPECT_NEAR(soon, 0.1, 1e-9) << "500 bytes in 0.1 s leave 0.1 s for the other 500";
}

TEST(HttpUploadTest, RefusedRequestsReportRemainingTimeZeroAndNoHeaders) {
    RequestPointer refused = request("http://127.0.0.1:1/none", nullptr, 5);
    EXPECT_EQ(refused->remainingTime(), 0.0);
    EXPECT_TRUE(refused->responseHeaders().empty());
}

TEST(HttpUploadTest, ScriptRequestsUseHttpOnlyAndEngineRequestsMayReadFiles) {
    char path[] = "/tmp/engine-http-fileXXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> content = patternBytes(5000);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    const std::string url = std::string("file://") + path;

    RequestPointer script = request(url, nullptr, -1);
    script->waitForCompletion();
    EXPECT_NE(script->resultCode(), 0) << "no file scheme for scripts";
    EXPECT_EQ(script->sizeNoWait(), 0u);

    // A redirect from HTTP to a local file is refused for scripts.
    LoopbackHttpServer server;
    server.route("/tofile", {302, "Found", {}, true, url});
    RequestPointer redirected = request(server.url("/tofile"), nullptr, -1);
    redirected->waitForCompletion();
    EXPECT_NE(redirected->resultCode(), 0) << "the redirect is not followed to the file";
    EXPECT_EQ(redirected->sizeNoWait(), 0u);

    // The engine's own downloads may read local files, and checkSucceeded waits for the whole file.
    DownloadOperation* engineRequest = net::createPlainHttpRequest(url.c_str(), false, 0, 0, 0);
    ASSERT_NE(engineRequest, nullptr);
    EXPECT_TRUE(engineRequest->checkSucceeded());
    EXPECT_TRUE(engineRequest->isDone()) << "succeeded means finished";
    EXPECT_EQ(engineRequest->sizeNoWait(), content.size());
    EXPECT_EQ(std::memcmp(engineRequest->dataNoWait(), content.data(), content.size()), 0);
    engineRequest->release();
    ::unlink(path);
}

TEST(HttpUploadTest, AnAnnouncedLengthPreSizesAtMost64MiB) {
    struct Row {
        const char* line;
        uint32_t capacity;
    } rows[] = {
        {"Content-Length: 1000\r\n", 1000u},
        {"Content-Length: 67108864\r\n", 64u << 20},
        {"Content-Length: 2000000000\r\n", 64u << 20},
    };
    for (const Row& row : rows) {
        HttpRequest* made = HttpRequest::createUnstarted("http://127.0.0.1/none");
        HttpRequest::headerCallback(row.line, std::strlen(row.line), made);
        EXPECT_EQ(made->receiveCapacity(), row.capacity) << row.line;
        // Bytes past the pre-size still arrive: the buffer grows by half plus the chunk.
        const std::vector<uint8_t> chunk = patternBytes(4096);
        EXPECT_EQ(HttpRequest::writeCallback(reinterpret_cast<const char*>(chunk.data()), chunk.size(), made),
                  chunk.size());
        EXPECT_EQ(made->sizeNoWait(), chunk.size());
        made->release();
    }
}

TEST(HttpUploadTest, AServerThatStopsSendingFailsTheTransferWithItsOwnError) {
    LoopbackHttpServer server;
    // The body's second piece comes after much longer than the stall limit.
    // One byte and then nothing: the rate drops below a byte a second at once.
    server.route("/stall", {200, "OK", patternBytes(2), true, "", 1, 8000});
    net::setHttpStallSeconds(2);
    RequestPointer stalled = request(server.url("/stall"), nullptr, -1);
    const auto start = std::chrono::steady_clock::now();
    stalled->waitForCompletion();
    net::setHttpStallSeconds(60);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7)) << "it did not wait for the server";
    EXPECT_EQ(stalled->resultCode(), platform::kHttpResultTimedOut);
    ASSERT_NE(stalled->error(), nullptr);
    EXPECT_STREQ(stalled->error(), net::kStalledErrorText);
    EXPECT_EQ(stalled->sizeNoWait(), 1u) << "what came is kept";
}

// --- Releasing without blocking, and waiting through the scheduled calls ---

class HttpReleaseTest : public EntityFixture {
protected:
    void SetUp() override {
        EntityFixture::SetUp();
        createJobScheduler(nullptr, "Http Release Test", 2);
        manager = make<ScheduledCallManager>(*ScheduledCallManager::staticDescriptor());
        setGlobalManager(kScheduledCallManagerSlot, manager);
        owner = make<TestRecorder>(gTestRecorderDescriptor);
        calls = 0;
        cleanups = 0;
    }
    void TearDown() override {
        destroyJobScheduler();
        EntityFixture::TearDown();
    }

    // One frame of the scheduled calls.
    void step() {
        clock.frames += 1;
        clock.current += 0.02;
        manager->runDueCalls(kCallFrame);
    }

    static void onDone(ReflectedObject*, uintptr_t value) {
        calls.fetch_add(1);
        lastValue = value;
    }
    static void onCleanup(uintptr_t value) {
        cleanups.fetch_add(1);
        lastCleanupValue = value;
    }

    ScheduledCallManager* manager = nullptr;
    TestRecorder* owner = nullptr;
    static inline std::atomic<int> calls{0};
    static inline std::atomic<int> cleanups{0};
    static inline uintptr_t lastValue = 0;
    static inline uintptr_t lastCleanupValue = 0;
};

TEST_F(HttpReleaseTest, AnAbortingReleaseReturnsAtOnceAndTheWorkerDestroysTheRequest) {
    LoopbackHttpServer server;
    server.route("/slow", {200, "OK", patternBytes(2000000), true, "", 1000, 20});
    HttpRequest* slow = net::createHttpRequest(server.url("/slow").c_str(), nullptr, -1, {}, false, 0, 0, 0);
    ASSERT_TRUE(waitFor([&] { return slow->sizeNoWait() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net::releaseRequestAsync(slow, true), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << "the caller did not wait";
    // The worker aborted the transfer: the server sees its client go.
    EXPECT_TRUE(waitFor([&] { return server.brokenConnections() == 1; }));

    HttpRequest* held = net::createHttpRequest(server.url("/slow").c_str(), nullptr, -1, {}, false, 0, 0, 0);
    held->addRef();
    EXPECT_EQ(net::releaseRequestAsync(held, false), 1) << "one reference left";
    held->abort();
    held->release();
}

TEST_F(HttpReleaseTest, AFinishedRequestCallsBackAtTheFirstStepThenCleansUpOnce) {
    LoopbackHttpServer server;
    server.route("/ok", {200, "OK", patternBytes(10)});
    HttpRequest* done = net::createHttpRequest(server.url("/ok").c_str(), nullptr, -1, {}, false, 0, 0, 0);
    done->waitForCompletion();
    net::runWhenRequestDone(done, &onDone, owner, 77, &onCleanup);
    EXPECT_EQ(done->referenceCount(), 2) << "the wait holds a reference";
    step();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(lastValue, 77u);
    EXPECT_EQ(cleanups.load(), 1);
    EXPECT_EQ(lastCleanupValue, 77u);
    EXPECT_EQ(done->referenceCount(), 1) << "and gave it back";
    step();
    step();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(cleanups.load(), 1);
    EXPECT_TRUE(manager->calls().empty());
    done->release();
}

TEST_F(HttpReleaseTest, ARunningRequestIsWaitedForAcrossStepsAndARacingReleaseIsSafe) {
    LoopbackHttpServer server;
    server.route("/slow", {200, "OK", patternBytes(60000), true, "", 2000, 10});
    HttpRequest* running = net::createHttpRequest(server.url("/slow").c_str(), nullptr, -1, {}, false, 0, 0, 0);
    net::runWhenRequestDone(running, &onDone, owner, 5, &onCleanup);
    // The creator lets go while the transfer runs; the wait keeps the request alive.
    net::releaseRequestAsync(running, false);
    int steps = 0;
    while (calls.load() == 0 && steps < 5000) {
        step();
        ++steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(cleanups.load(), 1);
    EXPECT_TRUE(manager->calls().empty());
}

TEST_F(HttpReleaseTest, AWaitWhoseOwnerIsGoneOnlyCleansUp) {
    LoopbackHttpServer server;
    server.route("/ok", {200, "OK", patternBytes(10)});
    HttpRequest* done = net::createHttpRequest(server.url("/ok").c_str(), nullptr, -1, {}, false, 0, 0, 0);
    net::runWhenRequestDone(done, &onDone, nullptr, 9, &onCleanup);
    step();
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(cleanups.load(), 1);
    EXPECT_EQ(done->referenceCount(), 1);
    done->release();
}

}  // namespace
}  // namespace engine::test
