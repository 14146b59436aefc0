#include "platform/HttpTransfer.h"

// The library's own argument checks would turn its variadic calls into macros
// that call it directly, past the table below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstdio>

#include "LibraryOnFirstUse.h"

namespace platform {

static_assert(kHttpReadAbort == CURL_READFUNC_ABORT);
static_assert(kHttpResultTimedOut == CURLE_OPERATION_TIMEDOUT);
static_assert(kHttpResultLibraryMissing == CURLE_FAILED_INIT);

namespace {

// The HTTP library is opened at the first transfer, not linked (it brings the
// TLS, name, compression and authentication libraries with it). These are the
// only functions the engine calls.
#define ENGINE_HTTP_CALLS(X) \
    X(curl_global_init)      \
    X(curl_easy_init)        \
    X(curl_easy_setopt)      \
    X(curl_easy_perform)     \
    X(curl_easy_getinfo)     \
    X(curl_easy_cleanup)     \
    X(curl_slist_append)     \
    X(curl_slist_free_all)

struct HttpLibraryCalls {
    ENGINE_HTTP_CALLS(ENGINE_LIBRARY_CALL_SLOT)
};

LibraryCallTable<HttpLibraryCalls> gHttpLibrary;

const HttpLibraryCalls* httpLibrary() {
    return libraryCalls(gHttpLibrary, "The HTTP library", ENGINE_HTTP_LIBRARY_NAME,
                        [](void* library, HttpLibraryCalls* calls) -> const char* {
                            ENGINE_HTTP_CALLS(ENGINE_BIND_LIBRARY_CALL)
                            return nullptr;
                        });
}

struct TransferContext {
    const HttpTransferOptions* options;
};

size_t writeThunk(char* data, size_t size, size_t count, void* user) {
    const HttpTransferOptions& options = *static_cast<TransferContext*>(user)->options;
    return options.write(data, size * count, options.user);
}

size_t headerThunk(char* data, size_t size, size_t count, void* user) {
    const HttpTransferOptions& options = *static_cast<TransferContext*>(user)->options;
    return options.header(data, size * count, options.user);
}

size_t readThunk(char* buffer, size_t size, size_t count, void* user) {
    const HttpTransferOptions& options = *static_cast<TransferContext*>(user)->options;
    return options.read(buffer, size * count, options.user);
}

int progressThunk(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                  curl_off_t uploadNow) {
    const HttpTransferOptions& options = *static_cast<TransferContext*>(user)->options;
    return options.progress(options.user, static_cast<double>(downloadTotal), static_cast<double>(downloadNow),
                            static_cast<double>(uploadTotal), static_cast<double>(uploadNow));
}

}  // namespace

const char* httpLibraryName() { return ENGINE_HTTP_LIBRARY_NAME; }

int32_t httpGlobalInit(char* errorText, size_t errorCapacity) {
    const HttpLibraryCalls* curl = httpLibrary();
    const char* failure = gHttpLibrary.library.failure;
    if (curl == nullptr) {
        if (errorText != nullptr && errorCapacity > 0) std::snprintf(errorText, errorCapacity, "%s", failure);
        return kHttpResultLibraryMissing;
    }
    const int32_t result = static_cast<int32_t>(curl->curl_global_init(CURL_GLOBAL_ALL));
    if (result != 0 && errorText != nullptr && errorCapacity > 0) {
        std::snprintf(errorText, errorCapacity, "its global set-up failed with code %d", static_cast<int>(result));
    }
    return result;
}

int32_t tlsLockCount() { return static_cast<int32_t>(CRYPTO_num_locks()); }

void setTlsLockingFunction(TlsLockingFunction function) {
    // Libraries that lock by themselves take no hook; the argument is still named.
    (void)function;
    CRYPTO_set_locking_callback(function);
}

int32_t httpPerform(const HttpTransferOptions& options) {
    const HttpLibraryCalls* curl = httpLibrary();
    const char* failure = gHttpLibrary.library.failure;
    if (curl == nullptr) {
        if (options.errorBuffer != nullptr) std::snprintf(options.errorBuffer, kHttpErrorBufferSize, "%s", failure);
        return kHttpResultLibraryMissing;
    }
    CURL* handle = curl->curl_easy_init();
    if (handle == nullptr) return kHttpResultNoHandle;
    TransferContext context{&options};
    curl_slist* headers = nullptr;
    bool listComplete = true;
    for (uint32_t i = 0; i < options.headerCount; ++i) {
        curl_slist* grown = curl->curl_slist_append(headers, options.headerLines[i]);
        if (grown == nullptr) {
            listComplete = false;
            break;
        }
        headers = grown;
    }
    CURLcode result = CURLE_OUT_OF_MEMORY;
    if (listComplete) {
        curl->curl_easy_setopt(handle, CURLOPT_URL, options.url);
        if (options.allowedProtocols != nullptr) {
            curl->curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, options.allowedProtocols);
            curl->curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, options.allowedProtocols);
        }
        if (options.write != nullptr) {
            curl->curl_easy_setopt(handle, CURLOPT_WRITEDATA, &context);
            curl->curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeThunk);
        }
        curl->curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl->curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl->curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        if (options.acceptEncoding != nullptr) curl->curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, options.acceptEncoding);
        if (options.caFile != nullptr) curl->curl_easy_setopt(handle, CURLOPT_CAINFO, options.caFile);
        if (options.postSize >= 0 && options.read != nullptr) {
            curl->curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl->curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.postSize));
            curl->curl_easy_setopt(handle, CURLOPT_READDATA, &context);
            curl->curl_easy_setopt(handle, CURLOPT_READFUNCTION, readThunk);
        }
        if (headers != nullptr) curl->curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        if (options.progress != nullptr) {
            curl->curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
            curl->curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &context);
            curl->curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progressThunk);
        }
        curl->curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl->curl_easy_setopt(handle, CURLOPT_MAXREDIRS, options.maxRedirects);
        if (options.errorBuffer != nullptr) {
            options.errorBuffer[0] = '\0';
            curl->curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, options.errorBuffer);
        }
        if (options.userAgent != nullptr) curl->curl_easy_setopt(handle, CURLOPT_USERAGENT, options.userAgent);
        curl->curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
        if (options.header != nullptr) {
            curl->curl_easy_setopt(handle, CURLOPT_HEADERDATA, &context);
            curl->curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, headerThunk);
        }
        if (options.stallSeconds > 0) {
            curl->curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl->curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
        }
        if (options.noProxy != nullptr) curl->curl_easy_setopt(handle, CURLOPT_NOPROXY, options.noProxy);
        if (options.proxy != nullptr) curl->curl_easy_setopt(handle, CURLOPT_PROXY, options.proxy);
        result = curl->curl_easy_perform(handle);
        if (options.stalled != nullptr) {
            // A connection that came up and then carried nothing: the low-speed limit ended it.
            curl_off_t connected = 0;
            curl->curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
            *options.stalled = result == CURLE_OPERATION_TIMEDOUT && connected > 0;
        }
    }
    curl->curl_easy_cleanup(handle);
    curl->curl_slist_free_all(headers);
    return static_cast<int32_t>(result);
}

}  // namespace platform
