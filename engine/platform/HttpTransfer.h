#pragma once
// One HTTP transfer through the system's HTTP library, performed on the calling
// thread. The engine's request objects drive it from their transfer threads;
// nothing else in the engine talks to the library. The library is opened at
// the first call of httpGlobalInit or httpPerform, so a process that makes no
// transfer never loads it; where it cannot be opened both say why and fail.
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
// The HTTP library could not be opened (also the library's own "failed init").
constexpr int32_t kHttpResultLibraryMissing = 2;
constexpr int32_t kHttpResultWriteError = 23;
constexpr int32_t kHttpResultTimedOut = 28;
// What a read function returns to end the transfer (aborted by callback).
constexpr size_t kHttpReadAbort = 0x10000000;
constexpr int32_t kHttpResultAbortedByCallback = 42;

// The size of the buffer the library writes its last error message into.
constexpr size_t kHttpErrorBufferSize = 256;

struct HttpTransferOptions {
    const char* url = nullptr;
    // The schemes the transfer and its redirects may use ("http,https").
    const char* allowedProtocols = "http,https";
    // Extra request header lines ("Name: value"), sent in this order.
    const char* const* headerLines = nullptr;
    uint32_t headerCount = 0;
    const char* userAgent = nullptr;
    const char* acceptEncoding = nullptr;  // "" = every encoding the library decodes
    long connectTimeoutSeconds = 30;
    long maxRedirects = 30;
    // A transfer that moves no byte for this many seconds fails (0 = never).
    long stallSeconds = 0;
    // The proxy to use and the hosts that bypass it; null sets nothing.
    const char* proxy = nullptr;
    const char* noProxy = nullptr;
    // A file of trusted authorities beside the system's store, or null.
    const char* caFile = nullptr;
    // A POST of this many bytes, fed by `read`; -1 = no body.
    int64_t postSize = -1;
    // Fills at most `size` bytes; returns the count, 0 at the end of the body.
    size_t (*read)(char* buffer, size_t size, void* user) = nullptr;
    // Set after the transfer: true when it failed because it stalled after
    // connecting (as opposed to a connection that never came up).
    bool* stalled = nullptr;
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

// The shared object the transfers open ("libname.so.N").
const char* httpLibraryName();

// Opens the library and runs its global set-up of every part (TLS and
// sockets); its result code. kHttpResultLibraryMissing when the library cannot
// be opened, with the reason in `errorText` (cut to `errorCapacity` bytes,
// terminated; either may be null/0).
int32_t httpGlobalInit(char* errorText, size_t errorCapacity);

// The TLS library's lock hooks: the number of locks it asks for, and the
// function it calls to take (bit 0 of mode set) or leave lock `index`; null
// removes it. A library that locks by itself asks for few locks and never calls.
using TlsLockingFunction = void (*)(int mode, int index, const char* file, int line);
int32_t tlsLockCount();
void setTlsLockingFunction(TlsLockingFunction function);

// Follows redirects, verifies TLS peers, sends no signals. Returns the
// library's result code, kHttpResultNoHandle when no handle could be made,
// kHttpResultLibraryMissing (the reason in the error buffer) when the library
// cannot be opened.
int32_t httpPerform(const HttpTransferOptions& options);

}  // namespace platform
