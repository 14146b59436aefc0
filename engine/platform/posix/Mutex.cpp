/*
 * A recursive lock over pthreads: the native mutex is built inside the object's own storage, and
 * lock() spins for a while before it blocks in the kernel.
 */
#include "platform/Mutex.h"

#include <pthread.h>

#include "platform/Thread.h"

namespace platform {

// Stops the build on a platform whose native mutex would not fit.
static_assert(sizeof(pthread_mutex_t) <= 48, "RecursiveMutex storage too small");

static pthread_mutex_t* nativeMutex(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }

RecursiveMutex::RecursiveMutex(uint32_t spinCount) : spinCount_(spinCount) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(nativeMutex(storage_), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

RecursiveMutex::~RecursiveMutex() { pthread_mutex_destroy(nativeMutex(storage_)); }

// With a spin count of 0 it blocks at once.
void RecursiveMutex::lock() {
    // Short contention is cheaper to spin through than a trip into the kernel.
    for (uint32_t i = 0; i < spinCount_; ++i) {
        if (pthread_mutex_trylock(nativeMutex(storage_)) == 0) return;
        spinPause();
    }
    pthread_mutex_lock(nativeMutex(storage_));
}

bool RecursiveMutex::tryLock() { return pthread_mutex_trylock(nativeMutex(storage_)) == 0; }

// A recursive mutex is free again only after one unlock for each successful lock or tryLock by its
// owner.
void RecursiveMutex::unlock() { pthread_mutex_unlock(nativeMutex(storage_)); }

}  // namespace platform
