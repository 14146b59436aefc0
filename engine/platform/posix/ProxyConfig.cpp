/*
 * Forwards proxy list requests to one process-wide source held in an atomic pointer; with no
 * source installed, readUserProxyList returns false.
 */
#include "platform/ProxyConfig.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<ProxyConfigSource*> gSource{nullptr};

}  // namespace

void installProxyConfigSource(ProxyConfigSource* source) { gSource.store(source, std::memory_order_release); }

bool readUserProxyList(std::u16string* list) {
    ProxyConfigSource* source = gSource.load(std::memory_order_acquire);
    return source != nullptr && source->readProxyList(list);
}

}  // namespace platform
