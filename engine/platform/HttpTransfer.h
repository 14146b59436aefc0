#pragma once
// One HTTP transfer through the system's HTTP library, performed on the calling
// thread. The engine's request objects drive it from their transfer threads;
// nothing else in the engine talks to the library.
//
// Threads: httpGlobalInit once per process before the first transfer (the
// caller guards it); transfers may run on several threads at once, each with
// its own options. The callbacks run on the transferring thread.

#include <cstddef>
#include <cstdint>

namespace platform {

// The library's result codes the engine tells apart; every other non-zero
// code is a failure the library describes in the error buffer.
constexpr int32_t kHttpResultOk = 0;
constexpr int32_t kHttpResultNoHandle = 1;  // also the library's own "unsupported protocol"
constexpr int32_t kHttpResultWriteError = 23;
constexpr int32_t kHttpResultAbortedByCallback = 42;

// The size of the buffer the library writes its last error message into.
constexpr size_t kHttpErrorBufferSize = 256;

struct HttpTransferOptions {
    const char* url = nullptr;
    // Extra request header lines ("Name: value"), sent in this order.
    const char* const* headerLines = nullptr;
    uint32_t headerCount = 0;
    const char* userAgent = nullptr;
    const char* acceptEncoding = nullptr;  // "" = every encoding the library decodes
    long connectTimeoutSeconds = 30;
    long maxRedirects = 30;
    char* errorBuffer = nullptr;  // kHttpErrorBufferSize bytes, or null
    void* user = nullptr;
    // Returns the bytes taken; anything but `size` ends the transfer (write error).
    size_t (*write)(const char* data, size_t size, void* user) = nullptr;
    // One header line with its own line end; the same rule as `write`.
    size_t (*header)(const char* line, size_t size, void* user) = nullptr;
    // Non-zero ends the transfer (aborted by callback).
    int (*progress)(void* user, double downloadTotal, double downloadNow, double uploadTotal,
                    double uploadNow) = nullptr;
};

// The library's global set-up of every part (TLS and sockets); its result code.
int32_t httpGlobalInit();

// Follows redirects, verifies TLS peers, sends no signals. Returns the
// library's result code, kHttpResultNoHandle when no handle could be made.
int32_t httpPerform(const HttpTransferOptions& options);

}  // namespace platform
