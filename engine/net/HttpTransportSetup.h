#pragma once
// What surrounds every HTTP transfer: the TLS library's thread locks, and the
// proxy each transfer goes through, from the environment (no_proxy,
// http_proxy) or else from the user's proxy setting.
//
// Threads: the lock hooks are installed once at start-up before the first
// transfer and removed at shut-down after the last; the proxy choice runs on
// every transfer thread at once and only reads.

#include <cstdint>

#include "core/memory/LabelAllocator.h"
#include "core/sync/Mutex.h"

namespace engine::net {

// The locks the TLS library asked for; null while the hooks are not installed.
extern Mutex* tlsLockArray;

void installTlsLockingCallbacks();
// Bit 0 of mode set: take lock `index`, else leave it. file and line are unused.
void tlsLockingCallback(int mode, int index, const char* file, int line);
void removeTlsLockingCallbacks();
// The number of locks installed (0 when none).
int32_t tlsLockArrayCount();

// The proxy options of one transfer; an unset option is not given to the library.
struct ProxyChoice {
    bool hasProxy = false;
    StdString proxy;
    bool hasNoProxy = false;
    StdString noProxy;
};

// The proxy a user proxy list names: the entry after the first "http=", else
// none when the list has per-scheme entries, else the list's first entry; it
// ends at the next ';'. False when the list names none for HTTP.
bool selectProxyFromList(const char* list, size_t length, StdString* proxy);

// The proxy text as it may be logged: a user name and password before '@'
// become "***".
StdString proxyTextForLog(const char* proxy);

// The choice for one URL: nothing for file:// URLs; no_proxy when set; then
// http_proxy when set (the user's setting is not read), else the user's
// setting.
ProxyChoice configureProxy(const char* url);

}  // namespace engine::net
