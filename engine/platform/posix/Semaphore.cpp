#include "platform/Semaphore.h"

#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

static_assert(sizeof(sem_t) <= 32, "Semaphore storage too small");
static_assert(sizeof(pthread_mutex_t) <= 48 && sizeof(pthread_cond_t) <= 48, "AutoResetEvent storage too small");

timespec deadlineAfter(uint32_t milliseconds) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    now.tv_sec += milliseconds / 1000;
    now.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (now.tv_nsec >= 1000000000L) {
        now.tv_sec += 1;
        now.tv_nsec -= 1000000000L;
    }
    return now;
}

sem_t* nativeSemaphore(unsigned char* storage) { return reinterpret_cast<sem_t*>(storage); }
pthread_mutex_t* nativeMutex(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
pthread_cond_t* nativeCondition(unsigned char* storage) { return reinterpret_cast<pthread_cond_t*>(storage); }

}  // namespace

Semaphore::Semaphore(uint32_t initialCount) { sem_init(nativeSemaphore(storage_), 0, initialCount); }
Semaphore::~Semaphore() { sem_destroy(nativeSemaphore(storage_)); }

void Semaphore::signal(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) sem_post(nativeSemaphore(storage_));
}

void Semaphore::wait() {
    while (sem_wait(nativeSemaphore(storage_)) != 0 && errno == EINTR) {
    }
}

bool Semaphore::waitFor(uint32_t milliseconds) {
    timespec deadline = deadlineAfter(milliseconds);
    for (;;) {
        if (sem_clockwait(nativeSemaphore(storage_), CLOCK_MONOTONIC, &deadline) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool Semaphore::tryWait() { return sem_trywait(nativeSemaphore(storage_)) == 0; }

AutoResetEvent::AutoResetEvent() {
    pthread_mutex_init(nativeMutex(mutex_), nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(nativeCondition(condition_), &attributes);
    pthread_condattr_destroy(&attributes);
}

AutoResetEvent::~AutoResetEvent() {
    pthread_cond_destroy(nativeCondition(condition_));
    pthread_mutex_destroy(nativeMutex(mutex_));
}

void AutoResetEvent::set() {
    pthread_mutex_lock(nativeMutex(mutex_));
    signalled_ = true;
    pthread_cond_signal(nativeCondition(condition_));
    pthread_mutex_unlock(nativeMutex(mutex_));
}

void AutoResetEvent::wait() {
    pthread_mutex_lock(nativeMutex(mutex_));
    while (!signalled_) pthread_cond_wait(nativeCondition(condition_), nativeMutex(mutex_));
    signalled_ = false;
    pthread_mutex_unlock(nativeMutex(mutex_));
}

bool AutoResetEvent::waitFor(uint32_t milliseconds) {
    timespec deadline = deadlineAfter(milliseconds);
    pthread_mutex_lock(nativeMutex(mutex_));
    while (!signalled_) {
        if (pthread_cond_timedwait(nativeCondition(condition_), nativeMutex(mutex_), &deadline) == ETIMEDOUT) break;
    }
    bool taken = signalled_;
    signalled_ = false;
    pthread_mutex_unlock(nativeMutex(mutex_));
    return taken;
}

}  // namespace platform
