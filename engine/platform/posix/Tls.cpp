/*
 * Keeps pthread keys inside TlsKey values, so that a thread sees its own pointer under a shared
 * key, null until it sets one.
 */
#include "platform/Tls.h"

#include <pthread.h>

namespace platform {

static_assert(sizeof(pthread_key_t) <= sizeof(TlsKey), "TlsKey too small");

bool createTlsKey(TlsKey* outKey) {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return false;
    *outKey = static_cast<TlsKey>(key);
    return true;
}

bool createTlsKeyWithDestructor(TlsKey* outKey, void (*destructor)(void*)) {
    pthread_key_t key;
    if (pthread_key_create(&key, destructor) != 0) return false;
    *outKey = static_cast<TlsKey>(key);
    return true;
}

// Deleting a key runs no destructors: whatever threads still hold under it must be freed by its
// owners.
void destroyTlsKey(TlsKey key) { pthread_key_delete(static_cast<pthread_key_t>(key)); }
void* getTlsValue(TlsKey key) { return pthread_getspecific(static_cast<pthread_key_t>(key)); }
void setTlsValue(TlsKey key, void* value) { pthread_setspecific(static_cast<pthread_key_t>(key), value); }

}  // namespace platform
