#include "platform/Thread.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace platform {
namespace {

// The thread and what it runs, kept in the handle until the join: neither the
// creator nor the new thread allocates or frees anything for the start, so a
// thread first scheduled late changes no figure another thread measures
// meanwhile. The creator does not wait for the thread to run, so that starting
// many threads costs one system call each.
struct NativeThread {
    pthread_t thread;
    ThreadEntry entry;
    void* argument;
};

void* startThread(void* raw) {
    const auto* record = static_cast<const NativeThread*>(raw);
    uint32_t result = record->entry(record->argument);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(result));
}

// Nice values for the priorities -2..2.
int niceForPriority(int osPriority) {
    switch (osPriority) {
        case -2: return 10;
        case -1: return 5;
        case 0: return 0;
        case 1: return -5;
        default: return osPriority > 0 ? -10 : 15;
    }
}

}  // namespace

bool createThread(ThreadEntry entry, void* argument, uint32_t stackSize, ThreadHandle* outHandle,
                  uint32_t* outThreadId) {
    outHandle->native = nullptr;
    if (outThreadId) *outThreadId = 0;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0) {
        size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
        pthread_attr_setstacksize(&attributes, size);
    }
    static_assert(sizeof(NativeThread) <= sizeof(ThreadHandle::storage) &&
                  alignof(NativeThread) <= alignof(ThreadHandle));
    auto* record = new (outHandle->storage) NativeThread{pthread_t{}, entry, argument};
    const bool created = pthread_create(&record->thread, &attributes, &startThread, record) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) return false;
    outHandle->native = record;
    return true;
}

uint32_t joinThread(ThreadHandle* handle) {
    auto* record = static_cast<NativeThread*>(handle->native);
    if (!record) return 0;
    void* result = nullptr;
    pthread_join(record->thread, &result);
    handle->native = nullptr;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
}

uint32_t currentThreadId() {
    static thread_local uint32_t cached = 0;
    if (cached == 0) cached = static_cast<uint32_t>(syscall(SYS_gettid));
    return cached;
}

bool setThreadPriority(uint32_t threadId, int osPriority) {
    // Linux keeps a nice value per thread; PRIO_PROCESS with a thread id addresses one thread.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceForPriority(osPriority)) == 0;
}

bool setThreadName(uint32_t threadId, const char* name) {
    if (!name) return false;
    char shortName[16];
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    if (threadId == currentThreadId()) return prctl(PR_SET_NAME, shortName, 0, 0, 0) == 0;

    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", threadId);
    int descriptor = open(path, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    size_t length = std::strlen(shortName);
    bool written = write(descriptor, shortName, length) == static_cast<ssize_t>(length);
    close(descriptor);
    return written;
}

bool getThreadName(uint32_t threadId, char* buffer, uint32_t capacity) {
    if (capacity == 0) return false;
    buffer[0] = '\0';
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", threadId);
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    ssize_t count = read(descriptor, buffer, capacity - 1);
    close(descriptor);
    if (count <= 0) return false;
    if (buffer[count - 1] == '\n') --count;
    buffer[count] = '\0';
    return true;
}

void sleepMilliseconds(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec duration{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&duration, nullptr);  // an interrupting signal ends the sleep early, like an alertable wait
}

void yieldThread() { sched_yield(); }

namespace {

uint32_t readProcessorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<uint32_t>(count);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 1;
}

}  // namespace

uint32_t processorCount() {
    // Asked once: the frames ask every frame (a system call each time), and
    // the job workers were started for the processors of the first call.
    static const uint32_t count = readProcessorCount();
    return count;
}

}  // namespace platform
