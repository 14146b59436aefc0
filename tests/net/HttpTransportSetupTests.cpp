// Proxy choice and the TLS library's lock hooks.
#include "net/HttpTransportSetup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/log/Log.h"
#include "net/HttpRequest.h"
#include "platform/Environment.h"
#include "platform/ProxyConfig.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTls.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The log lines printed while a hook of the test's is installed.
std::string gPrinted;
bool recordPrinted(int32_t, const char* format, va_list arguments) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    gPrinted += line;
    return false;
}

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A per-user setting of the tests' choosing that counts how often it is read.
class FakeProxySource final : public platform::ProxyConfigSource {
public:
    bool readProxyList(std::u16string* list) override {
        reads.fetch_add(1);
        if (!available) return false;
        *list = value;
        return true;
    }
    std::u16string value;
    bool available = true;
    std::atomic<int> reads{0};
};

// Clears the two variables and installs the fake; puts everything back after.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"no_proxy", "http_proxy"}) {
            const char* value = platform::getEnvironment(name);
            saved.emplace_back(name, value != nullptr ? std::string(value) : std::string("\x01"));
            platform::unsetEnvironment(name);
        }
        platform::installProxyConfigSource(&source);
    }
    void TearDown() override {
        platform::installProxyConfigSource(nullptr);
        for (const auto& [name, value] : saved) {
            if (value == "\x01") {
                platform::unsetEnvironment(name.c_str());
            } else {
                platform::setEnvironment(name.c_str(), value.c_str());
            }
        }
    }

    FakeProxySource source;
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(ProxyTest, TheUsersListNamesTheHttpEntryOrItsFirstPlainEntry) {
    struct Row {
        const char* list;
        const char* proxy;  // null: none
    } rows[] = {
        {"http=A:8080;https=B:443", "A:8080"},
        {"https=B:443", nullptr},
        {"A:8080", "A:8080"},
        {"http=A:1", "A:1"},
        {"A:8080;B:443", "A:8080"},
        {"https=B:443;http=C:3128", "C:3128"},
        {"HTTP=A:8080", nullptr},  // the entry name is compared as written
        {"http=", ""},
    };
    for (const Row& row : rows) {
        source.value = wide(row.list);
        const net::ProxyChoice choice = net::configureProxy("http://example.invalid/x");
        EXPECT_EQ(choice.hasProxy, row.proxy != nullptr) << row.list;
        if (row.proxy != nullptr) {
            EXPECT_EQ(choice.proxy, StdString(row.proxy)) << row.list;
        }
        EXPECT_FALSE(choice.hasNoProxy);
    }
    source.available = false;
    EXPECT_FALSE(net::configureProxy("http://example.invalid/x").hasProxy) << "an unreadable setting: no proxy";
    platform::installProxyConfigSource(nullptr);
    EXPECT_FALSE(net::configureProxy("http://example.invalid/x").hasProxy) << "this system keeps no setting";
}

TEST_F(ProxyTest, TheEnvironmentComesFirstAndLocalFilesGetNoOption) {
    source.value = wide("http=A:8080");
    platform::setEnvironment("http_proxy", "http://envproxy:3128");
    platform::setEnvironment("no_proxy", "localhost,.internal");
    const int before = source.reads.load();
    net::ProxyChoice choice = net::configureProxy("https://example.invalid/x");
    EXPECT_TRUE(choice.hasProxy);
    EXPECT_EQ(choice.proxy, StdString("http://envproxy:3128"));
    EXPECT_TRUE(choice.hasNoProxy);
    EXPECT_EQ(choice.noProxy, StdString("localhost,.internal"));
    EXPECT_EQ(source.reads.load(), before) << "with http_proxy set the user's setting is never read";

    choice = net::configureProxy("file:///tmp/x");
    EXPECT_FALSE(choice.hasProxy);
    EXPECT_FALSE(choice.hasNoProxy);
    EXPECT_EQ(source.reads.load(), before);

    // no_proxy alone still applies to a proxy from the user's setting.
    platform::unsetEnvironment("http_proxy");
    choice = net::configureProxy("http://example.invalid/x");
    EXPECT_EQ(choice.proxy, StdString("A:8080"));
    EXPECT_TRUE(choice.hasNoProxy);
}

TEST_F(ProxyTest, ALoggedProxyHidesItsUserNameAndPassword) {
    struct Row {
        const char* proxy;
        const char* logged;
    } rows[] = {
        {"http://user:secret@proxy:8080", "http://***@proxy:8080"},
        {"user:secret@proxy:8080", "***@proxy:8080"},
        {"http://proxy:8080", "http://proxy:8080"},
        {"proxy:8080", "proxy:8080"},
        {"http://us@r:p@ss@proxy:1/path@x", "http://***@proxy:1/path@x"},
        {"", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(net::proxyTextForLog(row.proxy), StdString(row.logged)) << row.proxy;

    platform::setEnvironment("http_proxy", "http://user:secret@proxy:8080");
    gPrinted.clear();
    const PrintHook previous = setPrintHook(&recordPrinted);
    net::configureProxy("http://example.invalid/x");
    setPrintHook(previous);
    EXPECT_NE(gPrinted.find("http://***@proxy:8080"), std::string::npos) << gPrinted;
    EXPECT_EQ(gPrinted.find("secret"), std::string::npos) << gPrinted;
}

TEST_F(ProxyTest, ARequestThroughTheEnvironmentsProxyArrivesInProxyForm) {
    LoopbackHttpServer proxy;
    proxy.route("/through", {200, "OK", {'v', 'i', 'a'}});
    const std::string address = proxy.url("");
    platform::setEnvironment("http_proxy", address.c_str());
    DownloadOperation* request =
        net::createHttpRequest("http://origin.invalid:81/through", nullptr, -1, {}, false, 0, 0, 0);
    request->waitForCompletion();
    EXPECT_EQ(request->error(), nullptr) << request->error();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request->data()), request->size()), "via");
    EXPECT_EQ(proxy.lastTarget(), "http://origin.invalid:81/through") << "an absolute target";
    EXPECT_NE(proxy.lastRequest().find("\r\nHost: origin.invalid:81\r\n"), std::string::npos) << proxy.lastRequest();
    request->release();
}

TEST(TlsLockTest, TheHooksHoldOneMutexPerLockAndTheCallbackTakesAndLeavesThem) {
    net::removeTlsLockingCallbacks();
    EXPECT_EQ(net::tlsLockArray, nullptr);
    net::installTlsLockingCallbacks();
    ASSERT_NE(net::tlsLockArray, nullptr);
    const int32_t count = net::tlsLockArrayCount();
    ASSERT_GE(count, 1);
    // Taking a lock through the callback keeps other threads out until it is left.
    std::atomic<bool> inside{false};
    net::tlsLockingCallback(1, count - 1, __FILE__, __LINE__);
    std::thread other([&] {
        net::tlsLockingCallback(1 | 8, count - 1, nullptr, 0);
        inside.store(true);
        net::tlsLockingCallback(2, count - 1, nullptr, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(inside.load()) << "held by this thread";
    net::tlsLockingCallback(2, count - 1, __FILE__, __LINE__);
    other.join();
    EXPECT_TRUE(inside.load());
    // Indices the library never asked for are ignored rather than read past the array.
    net::tlsLockingCallback(1, count, nullptr, 0);
    net::tlsLockingCallback(1, -1, nullptr, 0);
    net::installTlsLockingCallbacks();
    EXPECT_EQ(net::tlsLockArrayCount(), count) << "a second install changes nothing";
    net::removeTlsLockingCallbacks();
    EXPECT_EQ(net::tlsLockArray, nullptr);
    EXPECT_EQ(net::tlsLockArrayCount(), 0);
    net::tlsLockingCallback(1, 0, nullptr, 0);  // after removal: nothing to lock
}

TEST(TlsLockTest, HttpsTransfersOnSeveralThreadsRunWithTheHooksInstalled) {
    net::installTlsLockingCallbacks();
    // Nothing listens on the TLS side here; the transfers fail in the library, each on its own thread.
    std::vector<DownloadOperation*> requests;
    for (int i = 0; i < 6; ++i) {
        requests.push_back(net::createHttpRequest("https://127.0.0.1:1/x", nullptr, -1, {}, false, 0, 0, 0));
    }
    for (DownloadOperation* request : requests) {
        request->waitForCompletion();
        EXPECT_NE(request->error(), nullptr);
        request->release();
    }
    net::removeTlsLockingCallbacks();
}

TEST(HttpsTest, TheTestsCertificateIsTrustedOnlyThroughTheCaSetting) {
    TlsIdentity identity;
    LoopbackHttpServer server;
    identity.serveOn(server);
    server.route("/secure", {200, "OK", {'s', 'e', 'c', 'r', 'e', 't'}});
    server.route("/echo", echoRoute());
    net::installTlsLockingCallbacks();
    ASSERT_EQ(server.url("/secure").rfind("https://127.0.0.1:", 0), 0u);

    // Without the setting the system's store does not know the certificate.
    DownloadOperation* untrusted = net::createHttpRequest(server.url("/secure").c_str(), nullptr, -1, {}, false, 0, 0, 0);
    untrusted->waitForCompletion();
    EXPECT_NE(static_cast<net::HttpRequest*>(untrusted)->resultCode(), 0);
    EXPECT_NE(untrusted->error(), nullptr);
    EXPECT_EQ(untrusted->sizeNoWait(), 0u);
    untrusted->release();

    net::setHttpCaFile(identity.certificateFile().c_str());
    // Several at once, each on its own transfer thread.
    std::vector<DownloadOperation*> requests;
    for (int i = 0; i < 3; ++i) {
        requests.push_back(net::createHttpRequest(server.url("/secure").c_str(), nullptr, -1, {}, false, 0, 0, 0));
    }
    const char body[] = "posted over TLS";
    requests.push_back(net::createHttpRequest(server.url("/echo").c_str(), reinterpret_cast<const uint8_t*>(body),
                                              static_cast<int32_t>(sizeof body - 1), {}, false, 0, 0, 0));
    for (size_t i = 0; i < requests.size(); ++i) {
        DownloadOperation* request = requests[i];
        request->waitForCompletion();
        EXPECT_EQ(request->error(), nullptr) << request->error();
        const std::string got(reinterpret_cast<const char*>(request->data()), request->size());
        EXPECT_EQ(got, i + 1 < requests.size() ? std::string("secret") : std::string(body));
        request->release();
    }
    net::setHttpCaFile(nullptr);
    net::removeTlsLockingCallbacks();
}

}  // namespace
}  // namespace engine::test
