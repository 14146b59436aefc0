#pragma once
// Thread-local slots created at run time (for per-object thread state; fixed
// per-thread words use C++ thread_local instead).

#include <cstdint>

namespace platform {

using TlsKey = uint32_t;

bool createTlsKey(TlsKey* outKey);
// The destructor runs on a thread that ends (not on the process's exit) with
// the thread's value, when that value is not null. Setting a value allocates
// nothing, unlike a thread_local object with a destructor, whose first use
// registers it and fails hard when memory is short.
bool createTlsKeyWithDestructor(TlsKey* outKey, void (*destructor)(void*));
void destroyTlsKey(TlsKey key);
void* getTlsValue(TlsKey key);
void setTlsValue(TlsKey key, void* value);

// A key whose destructor runs when a thread that armed it ends.
class ThreadEndKey {
public:
    explicit ThreadEndKey(void (*atThreadEnd)(void*)) { made_ = createTlsKeyWithDestructor(&key_, atThreadEnd); }
    // The calling thread's end will call the destructor with `value` (not
    // null); a thread armed before keeps its first value.
    void arm(void* value) const {
        if (made_ && getTlsValue(key_) == nullptr) setTlsValue(key_, value);
    }

private:
    TlsKey key_ = 0;
    bool made_ = false;
};

}  // namespace platform
