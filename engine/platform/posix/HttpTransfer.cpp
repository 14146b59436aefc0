#include "platform/HttpTransfer.h"

#include <curl/curl.h>

namespace platform {

namespace {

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

int progressThunk(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                  curl_off_t uploadNow) {
    const HttpTransferOptions& options = *static_cast<TransferContext*>(user)->options;
    return options.progress(options.user, static_cast<double>(downloadTotal), static_cast<double>(downloadNow),
                            static_cast<double>(uploadTotal), static_cast<double>(uploadNow));
}

}  // namespace

int32_t httpGlobalInit() { return static_cast<int32_t>(curl_global_init(CURL_GLOBAL_ALL)); }

int32_t httpPerform(const HttpTransferOptions& options) {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return kHttpResultNoHandle;
    TransferContext context{&options};
    curl_slist* headers = nullptr;
    bool listComplete = true;
    for (uint32_t i = 0; i < options.headerCount; ++i) {
        curl_slist* grown = curl_slist_append(headers, options.headerLines[i]);
        if (grown == nullptr) {
            listComplete = false;
            break;
        }
        headers = grown;
    }
    CURLcode result = CURLE_OUT_OF_MEMORY;
    if (listComplete) {
        curl_easy_setopt(handle, CURLOPT_URL, options.url);
        if (options.write != nullptr) {
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &context);
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeThunk);
        }
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        if (options.acceptEncoding != nullptr) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, options.acceptEncoding);
        if (headers != nullptr) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        if (options.progress != nullptr) {
            curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &context);
            curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progressThunk);
        }
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, options.maxRedirects);
        if (options.errorBuffer != nullptr) {
            options.errorBuffer[0] = '\0';
            curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, options.errorBuffer);
        }
        if (options.userAgent != nullptr) curl_easy_setopt(handle, CURLOPT_USERAGENT, options.userAgent);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
        if (options.header != nullptr) {
            curl_easy_setopt(handle, CURLOPT_HEADERDATA, &context);
            curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, headerThunk);
        }
        result = curl_easy_perform(handle);
    }
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    return static_cast<int32_t>(result);
}

}  // namespace platform
