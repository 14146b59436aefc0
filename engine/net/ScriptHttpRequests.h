#pragma once
// The request maker the HTTP binding module calls: a started request with
// the script's body and headers (script/bindings/HttpRequestSlot.h).

#include <cstdint>

#include "script/bindings/HttpRequestSlot.h"

namespace engine::net {

DownloadOperation* makeScriptHttpRequest(const char* url, const uint8_t* body, int32_t bodyLength,
                                         const ScriptHttpHeaders& headers);

}  // namespace engine::net
