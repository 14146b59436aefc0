/*
 * Gives the TLS library an array of mutexes to lock through a callback, and works out for each URL
 * which proxy options its transfer gets. The array and its count are the shared state: installing
 * fills them before it registers the hook, and removing clears the hook before it frees them. The
 * proxy choice asks the environment first and parses the user's list only when that names no
 * proxy; it touches none of the lock state.
 */
#include "net/HttpTransportSetup.h"

#include <cstring>
#include <new>
#include <string>

#include "core/log/Report.h"
#include "net/sockets/Sockets.h"
#include "platform/Environment.h"
#include "platform/HttpTransfer.h"
#include "platform/ProxyConfig.h"

namespace engine::net {

Mutex* tlsLockArray = nullptr;

namespace {

constexpr char kLocalFilePrefix[] = "file://";
constexpr char kNoProxyVariable[] = "no_proxy";
constexpr char kHttpProxyVariable[] = "http_proxy";
constexpr char kHttpEntry[] = "http=";

int32_t gTlsLockCount = 0;

}  // namespace

void installTlsLockingCallbacks() {
    if (tlsLockArray != nullptr) return;
    const int32_t count = platform::tlsLockCount();
    // With no locks to provide, the array stays null, so a later removal does nothing.
    if (count <= 0) return;
    tlsLockArray = new (std::nothrow) Mutex[static_cast<size_t>(count)];
    if (tlsLockArray == nullptr) return;
    // The callback checks indices against this count, so it is stored before the hook is
    // registered.
    gTlsLockCount = count;
    platform::setTlsLockingFunction(&tlsLockingCallback);
}

void tlsLockingCallback(int mode, int index, const char*, int) {
    if (tlsLockArray == nullptr || index < 0 || index >= gTlsLockCount) return;
    if ((mode & 1) != 0) {
        tlsLockArray[index].lock();
    } else {
        tlsLockArray[index].unlock();
    }
}

void removeTlsLockingCallbacks() {
    if (tlsLockArray == nullptr) return;
    platform::setTlsLockingFunction(nullptr);
    delete[] tlsLockArray;
    tlsLockArray = nullptr;
    gTlsLockCount = 0;
}

int32_t tlsLockArrayCount() { return gTlsLockCount; }

bool selectProxyFromList(const char* list, size_t length, StdString* proxy) {
    const std::string_view text(list, length);
    size_t start = 0;
    const size_t entry = text.find(kHttpEntry);
    if (entry != std::string_view::npos) {
        // "http=a:80;https=b:81" gives start 5 and end 9, hence "a:80".
        start = entry + sizeof kHttpEntry - 1;
    } else if (text.find('=') != std::string_view::npos) {
        // "https=b:81" ends here, with *proxy left as it was.
        return false;
    }
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    proxy->assign(text.data() + start, end - start);
    return true;
}

StdString proxyTextForLog(const char* proxy) {
    const std::string_view text(proxy);
    const size_t schemeEnd = text.find("://");
    const size_t hostStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    // The user-info ends at the last '@' of the authority.
    size_t authorityEnd = text.find_first_of("/?#", hostStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
    const size_t at = text.substr(0, authorityEnd).rfind('@');
    if (at == std::string_view::npos || at < hostStart) return StdString(proxy);
    StdString redacted(text.data(), hostStart);
    redacted += "***";
    redacted.append(text.data() + at, text.size() - at);
    return redacted;
}

ProxyChoice configureProxy(const char* url) {
    ProxyChoice choice;
    if (url == nullptr || std::strncmp(url, kLocalFilePrefix, sizeof kLocalFilePrefix - 1) == 0) return choice;
    if (const char* noProxy = platform::getEnvironment(kNoProxyVariable)) {
        logMessagef("HTTP: hosts without a proxy: %s\n", noProxy);
        // The exclusion list is returned even when no proxy is found below.
        choice.hasNoProxy = true;
        choice.noProxy = noProxy;
    }
    if (const char* proxy = platform::getEnvironment(kHttpProxyVariable)) {
        logMessagef("HTTP: proxy from the environment: %s\n", proxyTextForLog(proxy).c_str());
        choice.hasProxy = true;
        choice.proxy = proxy;
        return choice;
    }
    std::u16string list;
    if (!platform::readUserProxyList(&list) || list.empty()) return choice;
    const StdString utf8 = wideToUtf8(list.c_str());
    StdString proxy;
    if (selectProxyFromList(utf8.data(), utf8.size(), &proxy)) {
        choice.hasProxy = true;
        choice.proxy = proxy;
    }
    return choice;
}

}  // namespace engine::net
