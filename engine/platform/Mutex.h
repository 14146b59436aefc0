#pragma once
// A recursive lock that spins a bounded number of times before it blocks.

#include <cstdint>

namespace platform {

class RecursiveMutex {
public:
    explicit RecursiveMutex(uint32_t spinCount = 200);
    ~RecursiveMutex();
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock();
    bool tryLock();
    void unlock();

private:
    alignas(8) unsigned char storage_[48];  // the system mutex, kept out of this header
    uint32_t spinCount_;
};

}  // namespace platform
