/*
 * Forwards script requests to createHttpRequest with the decoder flag off and local files barred
 * by the default argument.
 */
#include "net/ScriptHttpRequests.h"

#include "net/HttpRequest.h"

namespace engine::net {

DownloadOperation* makeScriptHttpRequest(const char* url, const uint8_t* body, int32_t bodyLength,
                                         const ScriptHttpHeaders& headers) {
    return createHttpRequest(url, body, bodyLength, headers, false, 0, 0, 0);
}

}  // namespace engine::net
