#pragma once
// The current user's proxy setting as the system keeps it. This system keeps
// none, so the answer is "no proxy" unless a caller installs a source (tests
// install fakes).
//
// Threads: installSource before the transfers start and after they end;
// reads from any thread.

#include <string>

namespace platform {

class ProxyConfigSource {
public:
    virtual ~ProxyConfigSource() = default;
    // The proxy list ("host:port", or per-scheme "scheme=host:port" entries
    // separated by ';'); false when the setting cannot be read or names none.
    virtual bool readProxyList(std::u16string* list) = 0;
};

// Null restores the system's answer. The source stays the caller's.
void installProxyConfigSource(ProxyConfigSource* source);
// False when there is no proxy list.
bool readUserProxyList(std::u16string* list);

}  // namespace platform
