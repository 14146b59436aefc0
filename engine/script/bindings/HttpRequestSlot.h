#pragma once
// How the HTTP binding module makes requests with a body and headers without
// linking the networking library, which lies above the bindings: the
// networking side installs a maker at start-up. Without one, creating a
// request reports once that HTTP is absent and the wrapper stays empty.
//
// Also the media factories the HTTP bindings hand downloads to: two
// operations a media service offers through an object installed in its own
// slot; absent by default.
//
// Threads: install and read on the main thread.

#include <cstdint>
#include <map>

#include "core/memory/LabelAllocator.h"

namespace engine {

class DownloadOperation;
class ReflectedObject;

using ScriptHttpHeaders = std::map<StdString, StdString>;

// (URL, body or null, body length or -1, headers) -> a started request holding one reference.
using ScriptHttpRequestMaker = DownloadOperation* (*)(const char* url, const uint8_t* body, int32_t bodyLength,
                                                      const ScriptHttpHeaders& headers);
void setScriptHttpRequestMaker(ScriptHttpRequestMaker maker);
ScriptHttpRequestMaker getScriptHttpRequestMaker();

// What a media service reads a download through while it arrives: the
// request, of which the adapter holds one reference while it lives.
class WebStreamAdapter {
public:
    explicit WebStreamAdapter(DownloadOperation* request);
    WebStreamAdapter(const WebStreamAdapter&) = delete;
    WebStreamAdapter& operator=(const WebStreamAdapter&) = delete;
    virtual ~WebStreamAdapter();
    // Received bytes per 1000 of the expected size (0 before anything is known).
    virtual int32_t progressPerMille();
    virtual bool isDone();
    virtual uint32_t receivedBytes();
    virtual const char* url();
    DownloadOperation* request() const { return request_; }

private:
    DownloadOperation* request_;
};

class MediaServiceInterface {
public:
    virtual ~MediaServiceInterface() = default;
    // A streamed media object read through the adapter (which the object
    // then owns) with the kind, or null (the adapter is then deleted by the caller).
    virtual ReflectedObject* createStreamedMedia(WebStreamAdapter* adapter, int32_t kind) = 0;
    // A media object made from a request's whole response, or null.
    virtual ReflectedObject* createMediaFromRequest(DownloadOperation* request) = 0;
};
void setMediaServiceInterface(MediaServiceInterface* service);
MediaServiceInterface* getMediaServiceInterface();

}  // namespace engine
