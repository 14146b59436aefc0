/*
 * Exercises the HTTP request against a loopback server: receiving, errors, redirects, abort,
 * release during a transfer, and the hand-over of container bytes to a stream decoder. Transfers
 * run on threads of their own, so tests either wait for completion or poll with waitFor before
 * they look at the state. Buffer growth is tested without a thread by calling the transfer
 * callbacks by hand. The decoder tests swap in a recording decoder whose findings live in globals,
 * because the decoder itself goes away with its request.
 */
#include "net/HttpRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files/containers/ContainerFormat.h"
#include "loading/ContainerStreamDecoder.h"
#include "platform/HttpTransfer.h"
#include "support/BrokenLibraryPath.h"
#include "support/LoopbackHttpServer.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using net::HttpRequest;

// Repeatable bytes that change along the body, so lost or swapped pieces show in a comparison. The
// first three are 7 >> 3 = 0, 138 >> 3 = 17 and 269 >> 3 = 33.
std::vector<uint8_t> patternBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + 7) >> 3);
    return bytes;
}

// Overwrites the start of the pattern with the signature and its terminating zero, so size must be
// at least that long; the total stays the same.
std::vector<uint8_t> withContainerSignature(size_t size) {
    std::vector<uint8_t> bytes = patternBytes(size);
    const size_t length = std::strlen(containers::kCurrentSignature) + 1;
    std::memcpy(bytes.data(), containers::kCurrentSignature, length);
    return bytes;
}

// Requests are reference counted, so the smart pointer gives back its reference instead of
// deleting.
struct Released {
    void operator()(DownloadOperation* request) const { request->release(); }
};
using RequestPointer = std::unique_ptr<HttpRequest, Released>;

// A plain request with the flag off and zero version values; the transfer starts right away.
RequestPointer get(const std::string& url) {
    return RequestPointer(net::createHttpRequest(url.c_str(), nullptr, -1, {}, false, 0, 0, 0));
}

// Needs no wait beforehand: data() and size() wait for the end of the transfer, unlike
// sizeNoWait(), which tells what has arrived so far.
std::string bodyOf(HttpRequest& request) {
    const uint8_t* data = request.data();
    return std::string(reinterpret_cast<const char*>(data), request.size());
}

// Polls every 2 ms and gives up after 20 seconds, so a condition that never comes true fails the
// test instead of hanging it. The steady clock keeps the limit independent of changes to the
// system time.
bool waitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(HttpRequestTest, ABodyArrivesInMemoryWithTheEngineVersionHeader) {
    LoopbackHttpServer server;
    const std::vector<uint8_t> body = patternBytes(300000);
    server.route("/plain", {200, "OK", body});
    RequestPointer request = get(server.url("/plain"));
    request->waitForCompletion();
    EXPECT_TRUE(request->isDone());
    ASSERT_EQ(request->size(), body.size());
    EXPECT_EQ(std::memcmp(request->data(), body.data(), body.size()), 0);
    EXPECT_EQ(request->error(), nullptr);
    EXPECT_EQ(request->resultCode(), 0);
    EXPECT_TRUE(request->checkSucceeded());
    EXPECT_FLOAT_EQ(request->progress(), 1.0f);
    EXPECT_FLOAT_EQ(request->uploadProgress(), 1.0f);
    // Equality, not just enough room: growing while the pieces arrived would have left spare
    // capacity.
    EXPECT_EQ(request->receiveCapacity(), body.size()) << "sized once from the announced length";
    const std::string sent = server.lastRequest();
    EXPECT_NE(sent.find(std::string(net::kEngineVersionHeader) + ": " + containers::kEngineVersionText + "\r\n"),
              std::string::npos)
        << sent;
    EXPECT_EQ(server.requestCount(), 1);
}

// The test is a case-sensitive look at the first four letters: "https" passes because it begins
// with "http", while "HTTP" and the three-letter "htt" do not. The headers are read before the
// transfer ends, whose outcome does not matter here.
TEST(HttpRequestTest, OnlyAddressesBeginningWithHttpGainTheVersionHeader) {
    struct Row {
        const char* url;
        bool header;
    } rows[] = {{"http://127.0.0.1:1/x", true}, {"https://127.0.0.1:1/x", true}, {"ftp://127.0.0.1:1/x", false},
                {"htt", false},             {"HTTP://127.0.0.1:1/x", false}, {"file:///nonexistent", false}};
    for (const Row& row : rows) {
        RequestPointer request = get(row.url);
        EXPECT_EQ(request->requestHeaders().count(net::kEngineVersionHeader), row.header ? 1u : 0u) << row.url;
        request->waitForCompletion();
    }
}

TEST(HttpRequestTest, AnnouncedLengthSizesTheBufferOnceAndLaterChunksGrowItByHalf) {
    // No thread runs for this request, so the callbacks below are the only ones to touch its
    // buffer.
    HttpRequest* request = HttpRequest::createUnstarted("http://127.0.0.1/none");
    const char line[] = "Content-Length: 1000\r\n";
    // The length leaves out the terminating zero, as for a line from the wire. Returning the full
    // length means that the line was accepted.
    EXPECT_EQ(HttpRequest::headerCallback(line, sizeof line - 1, request), sizeof line - 1);
    EXPECT_EQ(request->receiveCapacity(), 1000u) << "before any of the body";
    const std::vector<uint8_t> chunk = patternBytes(1000);
    EXPECT_EQ(HttpRequest::writeCallback(reinterpret_cast<const char*>(chunk.data()), 600, request), 600u);
    EXPECT_EQ(HttpRequest::writeCallback(reinterpret_cast<const char*>(chunk.data()), 400, request), 400u);
    EXPECT_EQ(request->receiveCapacity(), 1000u);
    // The buffer is full at 1000, so these 250 bytes make it grow to 1000 + 500 + 250 = 1750, of
    // which 1250 are in use.
    EXPECT_EQ(HttpRequest::writeCallback(reinterpret_cast<const char*>(chunk.data()), 250, request), 250u);
    EXPECT_EQ(request->receiveCapacity(), 1750u) << "1.5 x 1000 + 250";
    EXPECT_EQ(request->sizeNoWait(), 1250u);
    // A length past what a receive buffer is sized for leaves the buffer alone.
    const char huge[] = "content-length: 4000000000\r\n";
    // 4000000000 fits 32 bits unsigned but lies above the parser's limit of 2147483647. The
    // callback still adds the line to the headers.
    HttpRequest::headerCallback(huge, sizeof huge - 1, request);
    EXPECT_EQ(request->receiveCapacity(), 1750u);
    const StdString headers = request->responseHeaders();
    EXPECT_EQ(headers, StdString("Content-Length: 1000\r\n\r\ncontent-length: 4000000000\r\n\r\n"))
        << "each line keeps its own end and gains CRLF";
    request->release();
}

TEST(HttpRequestTest, TheLastStatusLineDecidesTheError) {
    LoopbackHttpServer server;
    // From /hop1 the chain is 302 to /hop2, 301 to /missing, then 404; /hopok takes one 302 to a
    // 200. The same kind of start thus ends once in an error and once without.
    server.route("/missing", {404, "Not Found", {'g', 'o', 'n', 'e'}});
    server.route("/hop1", {302, "Found", {}, true, "/hop2"});
    server.route("/hop2", {301, "Moved Permanently", {}, true, "/missing"});
    server.route("/hopok", {302, "Found", {}, true, "/ok"});
    server.route("/ok", {200, "OK", {'f', 'i', 'n', 'e'}});
    server.route("/teapot", {503, "Service Unavailable", {}});

    RequestPointer missing = get(server.url("/missing"));
    // An HTTP error is not a failed transfer: the server's body remains readable next to the error
    // text.
    EXPECT_EQ(bodyOf(*missing), "gone") << "the body is kept";
    ASSERT_NE(missing->error(), nullptr);
    EXPECT_STREQ(missing->error(), "404 Not Found");
    {
        ReportCapture capture;
        EXPECT_FALSE(missing->checkSucceeded());
        EXPECT_TRUE(capture.contains("404 Not Found"));
    }

    RequestPointer chain = get(server.url("/hop1"));
    EXPECT_EQ(bodyOf(*chain), "gone") << "redirects are followed";
    ASSERT_NE(chain->error(), nullptr) << "the last response of the chain decides";
    EXPECT_STREQ(chain->error(), "404 Not Found");
    // Headers of all responses are kept in order of arrival, the first redirect at position 0 and
    // the final 404 after it.
    const StdString headers = chain->responseHeaders();
    EXPECT_EQ(headers.find("HTTP/1.1 302 Found\r\n\r\n"), 0u);
    EXPECT_NE(headers.find("HTTP/1.1 404 Not Found\r\n\r\n"), StdString::npos);

    RequestPointer followed = get(server.url("/hopok"));
    EXPECT_EQ(bodyOf(*followed), "fine");
    EXPECT_EQ(followed->error(), nullptr);

    RequestPointer unavailable = get(server.url("/teapot"));
    unavailable->waitForCompletion();
    ASSERT_NE(unavailable->error(), nullptr);
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the code.
    EXPECT_EQ(std::string(unavailable->error()).rfind("503", 0), 0u);
}

TEST(HttpRequestTest, BodiesWithoutALengthGrowUntilTheConnectionEnds) {
    LoopbackHttpServer server;
    const std::vector<uint8_t> body = patternBytes(200000);
    // The false leaves out the length header, so the buffer cannot be sized beforehand and grows
    // while pieces of 7000 bytes come in.
    server.route("/stream", {200, "OK", body, false, "", 7000, 0});
    RequestPointer request = get(server.url("/stream"));
    ASSERT_EQ(request->size(), body.size());
    EXPECT_EQ(std::memcmp(request->data(), body.data(), body.size()), 0);
    // At least the body's size, as growing by half usually leaves some room over.
    EXPECT_GE(request->receiveCapacity(), body.size());
    EXPECT_EQ(request->error(), nullptr);
    // Without an announced total, a finished transfer must still count as complete.
    EXPECT_FLOAT_EQ(request->progress(), 1.0f);
}

TEST(HttpRequestTest, ALibraryFailureIsAnErrorEvenWithoutItsMessage) {
    // Nothing listens on the port the closed server had.
    std::string url;
    {
        // The server lives just for this block, which frees its port before the request is made.
        LoopbackHttpServer server(0, 0);
        url = server.url("/gone");
    }
    RequestPointer request = get(url);
    request->waitForCompletion();
    EXPECT_NE(request->resultCode(), 0);
    EXPECT_NE(request->error(), nullptr);
    EXPECT_FLOAT_EQ(request->progress(), 1.0f);
    ReportCapture capture;
    EXPECT_FALSE(request->checkSucceeded());
}

// An abort has to work in two situations. During a transfer it makes a callback stop the library,
// which gives a non-zero result code; after the end it changes the error text and leaves the code
// at 0.
TEST(HttpRequestTest, AbortStopsARunningTransferAndMarksAFinishedOne) {
    LoopbackHttpServer server;
    // 400000 bytes in pieces of 1000 are 400 pieces with a pause between them, long enough to
    // catch the transfer halfway.
    server.route("/slow", {200, "OK", patternBytes(400000), true, "", 1000, 20});
    server.route("/quick", {200, "OK", patternBytes(10)});
    RequestPointer slow = get(server.url("/slow"));
    // The progress report may come a little after the first bytes: wait for both.
    ASSERT_TRUE(waitFor([&] { return slow->sizeNoWait() > 0 && slow->progress() > 0.0f; }));
    EXPECT_FALSE(slow->isDone());
    const float partway = slow->progress();
    EXPECT_GT(partway, 0.0f);
    EXPECT_LT(partway, 1.0f);
    slow->abort();
    // abort() alone does not mean that the thread has stopped, so the result code is read after
    // the wait.
    slow->waitForCompletion();
    // Stopped by whichever callback came first: the data path or the progress report.
    EXPECT_TRUE(slow->resultCode() == platform::kHttpResultWriteError ||
                slow->resultCode() == platform::kHttpResultAbortedByCallback)
        << slow->resultCode();
    EXPECT_STREQ(slow->error(), net::kAbortedErrorText);
    EXPECT_LT(slow->sizeNoWait(), 400000u);

    RequestPointer quick = get(server.url("/quick"));
    quick->waitForCompletion();
    EXPECT_EQ(quick->error(), nullptr);
    quick->abort();
    EXPECT_STREQ(quick->error(), net::kAbortedErrorText) << "also once finished";
    EXPECT_EQ(quick->resultCode(), 0);
}

TEST(HttpRequestTest, TheLastReleaseDuringATransferWaitsForItsThread) {
    LoopbackHttpServer server;
    server.route("/slow", {200, "OK", patternBytes(100000), true, "", 1000, 20});
    std::vector<HttpRequest*> requests;
    for (int i = 0; i < 4; ++i) requests.push_back(net::createHttpRequest(server.url("/slow").c_str(), nullptr, -1, {}, false, 0, 0, 0));
    // The server may answer one connection at a time: whichever it took first is under way.
    ASSERT_TRUE(waitFor([&] {
        for (HttpRequest* request : requests) {
            if (request->sizeNoWait() > 0) return true;
        }
        return false;
    }));
    // Released from other threads, while their transfers run.
    std::vector<std::thread> releasers;
    for (HttpRequest* request : requests) {
        // The second reference is taken here and not in the thread, so this thread's release below
        // cannot be the last one before the other has started. Either of the two may end up as the
        // last, and that one has to wait for the transfer.
        request->addRef();
        releasers.emplace_back([request] { request->release(); });
        request->release();
    }
    // From the loop above on, the pointers in requests must not be used any more.
    for (std::thread& releaser : releasers) releaser.join();
    SUCCEED() << "no transfer thread outlived its request";
}

// A decoder that records what it is given.
struct RecordedDecoder {
    std::string url;
    uint64_t value1 = 0;
    uint64_t value2 = 0;
    int32_t value3 = 0;
    bool useCache = false;
    bool started = false;
    int32_t priority = 0;
    std::vector<uint8_t> fed;
    int finals = 0;
    int rangesAfterFinal = 0;
};

// Atomic because decoders are made on transfer threads. The plain globals below are set before a
// request starts or read once it has completed.
std::atomic<int> gDecodersMade{0};
RecordedDecoder gRecorded;
bool gAnswerCached = false;
int32_t gDecoderErrorCode = 0;

// Writes into gRecorded rather than into itself, so the findings can be read whatever becomes of
// the decoder. One decoder at a time is assumed, as they would share the record.
class RecordingDecoder final : public ContainerStreamDecoder {
public:
    // The private destructor makes this the one way to end a decoder from outside.
    void destroy() override { delete this; }
    void setPriority(int32_t priority) override { gRecorded.priority = priority; }
    void start() override { gRecorded.started = true; }
    void feed(const void* data, size_t size, bool final) override {
        // Looked at before this call's own final mark is counted, so the range that carries the
        // mark is not taken for a late one.
        if (gRecorded.finals != 0) ++gRecorded.rangesAfterFinal;
        const auto* bytes = static_cast<const uint8_t*>(data);
        gRecorded.fed.insert(gRecorded.fed.end(), bytes, bytes + size);
        if (final) ++gRecorded.finals;
    }
    uint64_t expectedTotalSize() const override { return 0; }
    void wait() override {}
    int32_t errorCode() const override { return gDecoderErrorCode; }
    const char* errorMessage() const override { return "the container is damaged"; }
    bool isContainerCached() const override { return gAnswerCached; }
    AssetCollection* collection() const override { return nullptr; }

private:
    ~RecordingDecoder() override = default;
};

ContainerStreamDecoder* makeRecordingDecoder(const char* url, uint64_t value1, uint64_t value2, int32_t value3,
                                             bool useCache) {
    gDecodersMade.fetch_add(1);
    gRecorded.url = url;
    gRecorded.value1 = value1;
    gRecorded.value2 = value2;
    gRecorded.value3 = value3;
    gRecorded.useCache = useCache;
    return new RecordingDecoder;
}

// Resets the shared record and installs the recording factory. TearDown empties the slot again, so
// requests in other tests do not reach this decoder.
class HttpDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDecodersMade = 0;
        gRecorded = RecordedDecoder{};
        gAnswerCached = false;
        gDecoderErrorCode = 0;
        setContainerStreamDecoderFactory(&makeRecordingDecoder);
    }
    void TearDown() override { setContainerStreamDecoderFactory(nullptr); }
};

TEST_F(HttpDecoderTest, AContainerIsFedWhileItArrivesAndTheDecoderAnswersTheCacheQuestion) {
    LoopbackHttpServer server;
    const std::vector<uint8_t> body = withContainerSignature(150000);
    server.route("/pack", {200, "OK", body, true, "", 10000, 1});
    struct Row {
        bool constructionFlag;
        bool decoderAnswer;
    } rows[] = {{false, false}, {false, true}, {true, false}};
    for (const Row& row : rows) {
        // Called again for every row because fed and the counters add up; without it the second
        // row would see the body twice.
        SetUp();
        gAnswerCached = row.decoderAnswer;
        RequestPointer request(net::createHttpRequest(server.url("/pack").c_str(), nullptr, -1, {}, row.constructionFlag,
                                                            0x1111222233334444ull, 0x5555666677778888ull, -17));
        request->setPriority(1);
        request->waitForCompletion();
        EXPECT_EQ(gDecodersMade.load(), 1);
        EXPECT_EQ(gRecorded.url, server.url("/pack"));
        EXPECT_EQ(gRecorded.value1, 0x1111222233334444ull);
        EXPECT_EQ(gRecorded.value2, 0x5555666677778888ull);
        EXPECT_EQ(gRecorded.value3, -17);
        EXPECT_EQ(gRecorded.useCache, row.constructionFlag);
        EXPECT_TRUE(gRecorded.started);
        EXPECT_EQ(gRecorded.fed, body) << "every byte once, in order";
        EXPECT_EQ(gRecorded.finals, 1);
        EXPECT_EQ(gRecorded.rangesAfterFinal, 0);
        // In the third row the request is built with true and the decoder says false, and false is
        // expected: the decoder's answer replaces the construction flag.
        EXPECT_EQ(request->decoderFlag(), row.decoderAnswer) << "the decoder answers once it exists";
        EXPECT_NE(request->containerDecoder(), nullptr);
    }
}

// A non-zero code from the decoder ends the request even though the server sent everything. The
// text is the decoder's message, the separator and the address, in that order.
TEST_F(HttpDecoderTest, ADecoderFailureBecomesTheErrorTextWithTheAddress) {
    LoopbackHttpServer server;
    server.route("/pack", {200, "OK", withContainerSignature(2000)});
    gDecoderErrorCode = 9;
    RequestPointer request = get(server.url("/pack"));
    request->waitForCompletion();
    ASSERT_NE(request->error(), nullptr);
    EXPECT_EQ(std::string(request->error()),
              std::string("the container is damaged") + kDecoderErrorSeparator + server.url("/pack"));
    EXPECT_EQ(gRecorded.finals, 0) << "a failed transfer gets no final range";
}

// If the first piece does not show the whole signature, later pieces are not examined again and
// the body stays ordinary data. With pieces of 3 bytes the signature is complete only later, so
// "/split" ends up like "/plain": 60 bytes and no decoder.
TEST_F(HttpDecoderTest, TheDecisionIsTakenOnceOnTheFirstChunk) {
    LoopbackHttpServer server;
    // The signature split over two pieces: the first piece cannot show it.
    server.route("/split", {200, "OK", withContainerSignature(60), true, "", 3, 20});
    server.route("/plain", {200, "OK", patternBytes(60)});
    for (const char* path : {"/split", "/plain"}) {
        RequestPointer request = get(server.url(path));
        request->waitForCompletion();
        EXPECT_EQ(request->size(), 60u);
        EXPECT_EQ(request->containerDecoder(), nullptr) << path;
        EXPECT_FALSE(request->decoderFlag()) << "the construction flag without a decoder";
    }
    EXPECT_EQ(gDecodersMade.load(), 0);
    // The opposite flag, to show that without a decoder decoderFlag() returns what the constructor
    // was given and not a fixed false.
    RequestPointer flagged(net::createHttpRequest(server.url("/plain").c_str(), nullptr, -1, {}, true, 0, 0, 0));
    flagged->waitForCompletion();
    EXPECT_TRUE(flagged->decoderFlag());
}

TEST(HttpLibraryTest, ALibraryThatCannotBeOpenedFailsTheSetUpAndEachRequestSayingWhy) {
    // In place before the library is first opened in the child process, and kept until the end of
    // the test.
    BrokenLibraryPath broken(platform::httpLibraryName());
    // The threadsafe style starts the test program anew for the child instead of continuing from a
    // fork, so a library already opened by earlier tests does not count there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through stderr, and the pattern is matched against that text. Two requests
    // are made to show that the reason is given again and not just the first time.
    EXPECT_EXIT(
        {
            ReportCapture capture;
            net::initHttpLibraryOnce();
            const std::vector<std::string> reports = capture.messages();
            std::fprintf(stderr, "set-up: %s\n", reports.empty() ? "no report" : reports[0].c_str());
            for (int i = 0; i < 2; ++i) {
                RequestPointer request = get("http://127.0.0.1:9/never");
                request->waitForCompletion();
                std::fprintf(stderr, "request %d: code %d, %s\n", i, request->resultCode(),
                             request->error() != nullptr ? request->error() : "no error");
                // A request that claims success leaves with code 3, which the expected exit code 0
                // turns into a failure.
                if (request->checkSucceeded()) std::exit(3);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "set-up: [^\n]*The HTTP library could not be initialised: The HTTP library lib[^ ]+ could not be loaded: "
        "[^\n]*broken-library-[^\n]*\n"
        "request 0: code 2, The HTTP library lib[^ ]+ could not be loaded: [^\n]*\n"
        "request 1: code 2, The HTTP library lib[^ ]+ could not be loaded: ");
}

TEST(HttpLibraryTest, TheLibraryIsSetUpOnceWhateverTheThreads) {
    std::vector<std::thread> threads;
    // Eight threads may reach the set-up together. The test passes when all of them return, and
    // when a later call from this thread does too.
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { net::initHttpLibraryOnce(); });
    for (std::thread& thread : threads) thread.join();
    net::initHttpLibraryOnce();
    SUCCEED();
}

}  // namespace
}  // namespace engine::test
