// The user's proxy list and the proxy texts that are logged.
//
// Input: any bytes, taken as a proxy list and as a proxy text.
//
// Checks: a chosen proxy is a piece of the list holding no ';'; with an
// "http=" entry it starts right after the first one; without one it starts
// the list, and a list with per-scheme entries names none. A logged proxy
// text keeps everything after the last '@' of its authority and shows
// nothing of what came before it but the scheme.
//
// Seeds: the per-scheme and plain lists the proxy tests use, and proxy texts
// with and without user names.

#include <string>
#include <string_view>

#include "net/HttpTransportSetup.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

}  // namespace

void writeFuzzSeeds() {
    const char* seeds[][2] = {
        {"per-scheme", "http=A:8080;https=B:443"},
        {"https-only", "https=B:443"},
        {"plain", "A:8080"},
        {"no-separator", "http=A:1"},
        {"two-plain", "A:8080;B:443"},
        {"user-info", "http://user:secret@proxy:8080"},
        {"at-in-path", "http://u@p:1/x@y"},
    };
    for (const auto& seed : seeds) engine::fuzz::addSeed(seed[0], seed[1]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    StdString proxy;
    const bool chosen = net::selectProxyFromList(list.data(), list.size(), &proxy);
    const size_t entry = list.find("http=");
    if (entry != std::string_view::npos) {
        FUZZ_CHECK(chosen);
        FUZZ_CHECK(list.substr(entry + 5, proxy.size()) == std::string_view(proxy.data(), proxy.size()));
    } else if (list.find('=') != std::string_view::npos) {
        FUZZ_CHECK(!chosen);
    } else {
        FUZZ_CHECK(chosen);
        FUZZ_CHECK(list.substr(0, proxy.size()) == std::string_view(proxy.data(), proxy.size()));
    }
    if (chosen) FUZZ_CHECK(std::string_view(proxy.data(), proxy.size()).find(';') == std::string_view::npos);

    // The logged form of a NUL-free text.
    const std::string text(list.substr(0, list.find('\0')));
    const StdString logged = net::proxyTextForLog(text.c_str());
    const std::string_view shown(logged.data(), logged.size());
    if (shown != text) {
        // The scheme (up to "://", when there is one) as it was, then the
        // stars, then the text from the last '@' of the authority on: no
        // other '@' before the path.
        const size_t scheme = text.find("://");
        const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
        FUZZ_CHECK(shown.size() >= hostStart + 4 && text.compare(0, hostStart, shown.substr(0, hostStart)) == 0);
        FUZZ_CHECK(shown.compare(hostStart, 4, "***@") == 0);
        const std::string_view rest = shown.substr(hostStart + 3);
        FUZZ_CHECK(text.size() >= rest.size() && text.compare(text.size() - rest.size(), rest.size(), rest) == 0);
        FUZZ_CHECK(rest.substr(1, rest.find_first_of("/?#") == std::string_view::npos ? std::string_view::npos
                                                                                         : rest.find_first_of("/?#") - 1)
                       .find('@') == std::string_view::npos);
    }
    return 0;
}
