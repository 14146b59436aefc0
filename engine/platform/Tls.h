#pragma once
// Thread-local slots created at run time (for per-object thread state; fixed
// per-thread words use C++ thread_local instead).

#include <cstdint>

namespace platform {

using TlsKey = uint32_t;

bool createTlsKey(TlsKey* outKey);
void destroyTlsKey(TlsKey key);
void* getTlsValue(TlsKey key);
void setTlsValue(TlsKey key, void* value);

}  // namespace platform
