// The HTTP request module through fixture scripts against a loopback server
// the test starts: GET and POST, headers, bytes before the end, text,
// textures, the fetch that waits, dispose, hash texts, the log line, the
// engine handle and a coroutine that yields a request.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "GameplayTestSupport.h"
#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"
#include "net/HttpRequest.h"
#include "net/ScriptHttpRequests.h"
#include "script/bindings/HttpRequestSlot.h"
#include "script/runtime/ScriptCoroutine.h"
#include "script/runtime/ScriptManager.h"
#include "support/ConsoleCapture.h"
#include "support/LoopbackHttpServer.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes.
const bool textureClassesAdded = (addTextureClassRegistrations(), true);

// The copy has no terminating zero, so "hello world" becomes exactly 11 bytes, the length the Get
// test expects.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Builds the flat script array the header fixture takes. Names and values are simply neighbours in
// it, so an odd number of items can be passed on purpose.
ScriptArray* stringArray(const std::vector<const char*>& items) {
    // The element size is that of a pointer because the array holds references to strings, not
    // their characters.
    ScriptArray* array =
        newScriptArray(getScriptManager()->commonClasses().stringClass, int32_t(sizeof(void*)), int32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        scriptArraySetRef(array, int32_t(i), reinterpret_cast<ScriptObject*>(text(items[i])));
    return array;
}

// GoogleTest makes a new fixture object for each test, so each starts with its own server and no
// routes. The request maker and the coroutine wait are set through free functions and would
// outlast the fixture, which is why TearDown clears them.
class HttpBindingsTest : public GameplayTest {
protected:
    void SetUp() override {
        GameplayTest::SetUp();
        // A skip in the base set-up only returns from that function, so it has to be asked about
        // here. GoogleTest still calls TearDown for a skipped test, and clearing hooks that were
        // never set does no harm.
        if (IsSkipped()) return;
        setScriptHttpRequestMaker(&net::makeScriptHttpRequest);
    }
    void TearDown() override {
        setScriptHttpRequestMaker(nullptr);
        // Only the coroutine test sets this hook. Clearing it here also covers a failed ASSERT
        // that leaves that test early.
        setCoroutineRequestWait(nullptr);
        GameplayTest::TearDown();
    }

    // Turns a route path into the full address on this test's server before handing it to the
    // script method, and gives back the text the method answers.
    std::string fixtureAt(const char* method, const std::string& path) {
        return callFixture("Http", method, {text(server.url(path).c_str())});
    }

    LoopbackHttpServer server;
};

TEST_F(HttpBindingsTest, GetAndPostAnswerTheBodyItsLengthAndNoError) {
    server.route("/hello", HttpRoute(200, "OK", bytesOf("hello world")));
    server.route("/echo", echoRoute());
    EXPECT_EQ(fixtureAt("Get", "/hello"), "hello world|11|11|null");
    EXPECT_EQ(callFixture("Http", "Post", {text(server.url("/echo").c_str()), text("a=1&b=2")}), "a=1&b=2");
    EXPECT_EQ(server.lastBody(), "a=1&b=2");
    // rfind with position 0 can match only at the very start, so this checks that the request
    // begins with the POST method.
    EXPECT_EQ(server.lastRequest().rfind("POST ", 0), 0u) << server.lastRequest();
}

TEST_F(HttpBindingsTest, AnOddLastHeaderIsIgnoredAndARepeatedNameKeepsItsLastValue) {
    server.route("/h", HttpRoute(200, "OK", bytesOf("x")));
    struct Case {
        std::vector<const char*> headers;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The items are read as name and value pairs: three items make one pair and a leftover name,
    // and a single item makes no pair at all.
    const Case cases[] = {
        {{"X-One", "1", "X-Dangling"}, {"X-One: 1"}, {"X-Dangling"}},
        {{"X-Name", "first", "X-Name", "second"}, {"X-Name: second"}, {"first"}},
        {{"X-Solo"}, {}, {"X-Solo"}},
    };
    for (const Case& c : cases) {
        // ASSERT, since after a failed call lastRequest() could still hold the request of an
        // earlier case.
        ASSERT_EQ(callFixture("Http", "WithHeaders", {text(server.url("/h").c_str()), stringArray(c.headers)}), "done");
        const std::string request = server.lastRequest();
        for (const std::string& line : c.present)
            EXPECT_NE(request.find(line), std::string::npos) << request;
        for (const std::string& word : c.absent)
            EXPECT_EQ(request.find(word), std::string::npos) << request;
    }
}

TEST_F(HttpBindingsTest, TheBytesOfARunningRequestAreAnEmptyArrayNotNull) {
    server.route("/slow", HttpRoute(200, "OK", std::vector<uint8_t>(4096, 'y'), true, "", 512, 40));
    // The answer holds two lengths: 0 while the request runs, then 4096, the size of the whole
    // body.
    EXPECT_EQ(fixtureAt("BytesWhileRunning", "/slow"), "0 4096");
}

TEST_F(HttpBindingsTest, AFailedRequestHasItsErrorAndTheBodyTheServerSent) {
    server.route("/missing", HttpRoute(404, "Not Found", bytesOf("gone")));
    // Only the status number and the body after the bar are looked for, so the wording of the
    // error text stays free to change.
    const std::string seen = fixtureAt("Failing", "/missing");
    EXPECT_NE(seen.find("404"), std::string::npos) << seen;
    EXPECT_NE(seen.find("|gone"), std::string::npos) << seen;
}

TEST_F(HttpBindingsTest, ATextureComesFromAPngBody) {
    ASSERT_TRUE(textureClassesAdded);
    // Made once for the process and kept; the current and main device pointers are set back to
    // null at the end so that later tests do not find it.
    static GraphicsDevice* device = createNullDevice(0);
    setCurrentGraphicsDevice(device);
    setMainGraphicsDevice(device);
    // Six by three pixels of four bytes are 72 bytes, in rows of 6 * 4 = 24. The values wrap at
    // 256: byte 37 gets 259 - 256 = 3.
    uint8_t pixels[6 * 3 * 4];
    for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = uint8_t(i * 7);
    DynamicArray<uint8_t> png(kMemDefault);
    ASSERT_TRUE(encodeImageToPng(ImageRef(6, 3, 6 * 4, kTexFormatRGBA32, pixels), png));
    server.route("/picture.png", HttpRoute(200, "OK", std::vector<uint8_t>(png.begin(), png.end())));
    // Width and height differ, so swapping them would show as "3x6".
    EXPECT_EQ(fixtureAt("Texture", "/picture.png"), "6x3");
    setMainGraphicsDevice(nullptr);
    setCurrentGraphicsDevice(nullptr);
}

// The fetch waits for the response: it used to answer "" for every request
// that had not finished the moment it was made, which is every new one.
TEST_F(HttpBindingsTest, FetchTextWaitsForTheResponseAndAFailureGivesEmptyWithAReport) {
    server.route("/late", HttpRoute(200, "OK", bytesOf("arrived late"), true, "", 4, 30));
    server.route("/broken", HttpRoute(500, "Server Error", bytesOf("oops")));
    EXPECT_EQ(fixtureAt("FetchText", "/late"), "[arrived late]");
    // Created after the first fetch, so the count below covers the failing one alone.
    LogRecorder log;
    EXPECT_EQ(fixtureAt("FetchText", "/broken"), "[]");
    EXPECT_EQ(log.matching("500").size(), 1u);
}

TEST_F(HttpBindingsTest, DisposingTwiceDoesNothingTheSecondTimeAndReadsThenRaiseWithAMessage) {
    server.route("/d", HttpRoute(200, "OK", bytesOf("d")));
    const std::string seen = fixtureAt("DisposeTwice", "/d");
    // The text has to start with the exception's type and also mention the disposal, which tells
    // this raise from an ordinary null access.
    EXPECT_EQ(seen.rfind("NullReferenceException ", 0), 0u) << seen;
    EXPECT_NE(seen.find("disposed"), std::string::npos) << seen;
}

TEST_F(HttpBindingsTest, WithoutARequestMakerCreatingReportsOnceThatHttpIsAbsent) {
    // Takes away the maker that SetUp installed; TearDown sets it to null again without effect.
    setScriptHttpRequestMaker(nullptr);
    // Forgets the reports already made, so that an earlier one cannot keep the first fetch below
    // from reporting.
    clearReportOnce();
    LogRecorder log;
    EXPECT_EQ(callFixture("Http", "FetchText", {text("http://127.0.0.1:1/none")}), "[]");
    EXPECT_EQ(callFixture("Http", "FetchText", {text("http://127.0.0.1:1/none")}), "[]");
    EXPECT_EQ(log.matching("no request maker").size(), 1u);
}

TEST_F(HttpBindingsTest, HashTextsRoundTripAnySixteenBytes) {
    const uint32_t cases[][4] = {
        {0, 0, 0, 0},
        {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu},
        {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u},
        {0x01234567u, 0x89abcdefu, 0xfedcba98u, 0x76543210u},
        {0x80000000u, 1u, 0x7fffffffu, 0x00ff00ffu},
    };
    for (const auto& words : cases) {
        // The arguments go in by address, and the copy provides storage that is not const for
        // them.
        uint32_t w[4] = {words[0], words[1], words[2], words[3]};
        const std::string seen = callFixture("Http", "HashRoundTrip", {&w[0], &w[1], &w[2], &w[3]});
        // 32 digits, one separator and "True" make 37 characters. "False" would make 38, so the
        // length alone already catches a failed round trip.
        ASSERT_EQ(seen.size(), 32u + 5u) << seen;
        EXPECT_EQ(seen.substr(33), "True") << seen;
    }
    // The text lists the lowest byte of each word first: 0x04030201 gives 01, 02, 03, 04 and not
    // the digits as the number is written.
    uint32_t w[4] = {0x04030201u, 0, 0, 0};
    EXPECT_EQ(callFixture("Http", "HashRoundTrip", {&w[0], &w[1], &w[2], &w[3]}).substr(0, 8), "01020304");
}

// No engine-wide object pointer reaches scripts.
TEST_F(HttpBindingsTest, TheEngineHandleIsZero) { EXPECT_EQ(callFixture("Http", "EngineHandle"), "0"); }

TEST_F(HttpBindingsTest, LogTextWritesOneLineSkipsALoneLineBreakAndIgnoresNull) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"script says hi", {"script says hi\n"}},
        {"\n", {}},
        {"", {"\n"}},
        {"two\r\nlines", {"two\nlines\n"}},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the lines of one case out of the next.
        ConsoleCapture printed;
        callFixture("Http", "Log", {text(c.text)});
        EXPECT_EQ(printed.printed(), c.lines) << "'" << c.text << "'";
    }
    ConsoleCapture printed;
    callFixture("Http", "Log", {nullptr});
    EXPECT_TRUE(printed.printed().empty());
}

TEST_F(HttpBindingsTest, ACoroutineYieldingARequestResumesWhenItCompletes) {
    server.route("/wait", HttpRoute(200, "OK", std::vector<uint8_t>(3000, 'w'), true, "", 500, 30));
    setCoroutineRequestWait(&net::HttpRequest::setCompletionCallback);
    GameEntity* owner = entity("Waiter");
    ScriptComponent* script = addScript(owner, "HttpWaiter");
    ASSERT_NE(script->scriptInstance(), nullptr);
    callFixture("HttpWaiter", "Begin", {script->scriptInstance(), text(server.url("/wait").c_str())});
    // The coroutine runs up to its first yield inside Begin, so this record is there before any
    // frame has been advanced.
    EXPECT_EQ(takeRecord(), "wait");
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // An empty record means the coroutine has not resumed yet. The limit is in real time, so a
    // request that never completes fails the test after 20 seconds instead of hanging it.
    while (seen.empty() && std::chrono::steady_clock::now() < end) {
        advance(0.02);
        seen = takeRecord();
        // Game time moves by 0.02 a turn whatever the clock does; the short sleep gives the
        // transfer real time to proceed.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(seen, "resumed True 3000");
}

}  // namespace
}  // namespace engine::test
