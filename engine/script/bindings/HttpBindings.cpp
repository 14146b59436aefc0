// The HTTP request module: scripts start transfers with a body and headers,
// follow them, read the response as bytes, text, a texture or an asset
// collection, hand a download to the media service, load through the
// download cache, convert 128-bit hashes to and from text, write log lines
// and dispose of requests.
//
// A request wrapper's first field holds one reference to a download
// operation (a plain request or a cached download). Cached downloads keep
// no bytes: reading bytes, text, a texture or media of one reports an error
// and gives null.

#include <cstring>
#include <string_view>

#include "core/hash/Hash128.h"
#include "core/hash/HexText.h"
#include "core/log/Report.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureImageLoading.h"
#include "loading/AssetCollection.h"
#include "loading/CachedDownloadOperation.h"
#include "loading/DeferredCallQueue.h"
#include "loading/DownloadOperation.h"
#include "objects/model/ObjectRegistry.h"
#include "script/bindings/BindingCallTable.h"
#include "script/bindings/HttpRequestSlot.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {
namespace {

// Null until the networking side installs a maker; makeRequest is the one place that calls it. A
// request it makes for a script goes into the wrapper's field, later calls reach it there through
// onRequest, and disposeThunk empties the field again. fetchTextThunk alone keeps its request out
// of a wrapper.
ScriptHttpRequestMaker gRequestMaker = nullptr;
// Borrowed, never deleted here. While it is null, both media calls give null.
MediaServiceInterface* gMediaService = nullptr;

// Used both for a null wrapper when a request is created and for a wrapper whose field is empty in
// the later calls.
constexpr const char kNoRequestMessage[] = "The HTTP request has been disposed of (or was never made)";
constexpr const char kNotReadableMessage[] =
    "The response of a download through the cache is not kept: read its asset collection instead";
constexpr const char kNoHttpMessage[] = "HTTP requests are not available: no request maker is installed";

// The script manager's, or the core library's own before a manager exists.
ScriptClass* byteElementClass() {
    // The manager is asked on every call because it may appear after the first one; only the
    // fallback class is cached, and it is looked up only if a call gets that far.
    ScriptManager* scripts = getScriptManager();
    if (scripts != nullptr && scripts->commonClasses().byteClass != nullptr) return scripts->commonClasses().byteClass;
    static ScriptClass* coreByte = getScriptClassFromNameRaw(getScriptCoreImage(), "System", "Byte");
    return coreByte;
}

// A null array counts as empty, so a script may pass null for the headers.
int32_t arrayLength(ScriptArray* array) { return array != nullptr ? getScriptArrayLengthDirect(array) : 0; }

ScriptArray* newByteArray(const uint8_t* bytes, uint32_t count) {
    ScriptArray* array = newScriptArray(byteElementClass(), 1, int32_t(count));
    // Skipped for an empty array: bytes may then be null, and there is no element 0 to address.
    if (array != nullptr && count > 0) std::memcpy(getScriptArrayElementAddress(array, 0, 1), bytes, count);
    return array;
}

// A read that a cached download cannot answer: reported (no exception).
bool isUnreadable(DownloadOperation& request) {
    // Decided by the kind of operation, not by its state, so a cached download is refused while it
    // is still loading too.
    if (request.resultKind() != kDownloadResultOfCachedDownload) return false;
    reportError(kNotReadableMessage, 0, __FILE__, __LINE__, kReportError, 0);
    return true;
}

template <typename Body>
auto onRequest(ScriptObject* wrapper, Body&& body) {
    // Opened before the wrapper is looked up, so that raising the error for an empty wrapper
    // happens inside the scope as well. It closes after the result has been computed.
    ScriptInternalCallScope scope;
    return callOnRecordOrRaise<DownloadOperation>(wrapper, kNoRequestMessage, std::forward<Body>(body));
}

// The wrapper's reference goes: the field is cleared first, so that the
// wrapper never points at a released request.
DownloadOperation* takeRequest(ScriptObject* wrapper) {
    // The wrapper's reference passes to the caller, who must release it once. A second call finds
    // the field empty and gives null, so disposing twice releases once.
    auto* request = static_cast<DownloadOperation*>(scriptWrapperNativePointer(wrapper));
    if (request != nullptr) setScriptWrapperEngineObject(wrapper, nullptr);
    return request;
}

// Has the plain void* signature the deferred queue calls, which lets the request itself travel as
// the argument.
void releaseOperation(void* request) { static_cast<DownloadOperation*>(request)->release(); }

// ---- Creating requests ----

void collectHeaders(ScriptArray* headers, ScriptHttpHeaders* map) {
    const int32_t count = arrayLength(headers);
    // The array is flat: name, value, name, value. The i + 1 test drops a name without a value: of
    // 5 elements, pairs 0-1 and 2-3 are taken and element 4 is ignored.
    for (int32_t i = 0; i + 1 < count; i += 2) {
        EngineString name = convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(getScriptArrayRef(headers, i)));
        EngineString value =
            convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(getScriptArrayRef(headers, i + 1)));
        (*map)[StdString(name.c_str())] = StdString(value.c_str());
    }
}

// Reports once per process that the maker is missing; null then.
DownloadOperation* makeRequest(const char* url, const uint8_t* body, int32_t length, const ScriptHttpHeaders& headers) {
    if (gRequestMaker == nullptr) {
        reportOnce(kNoHttpMessage, kReportError, 0);
        return nullptr;
    }
    // The request comes back started and with one reference, which the caller must store in a
    // wrapper or release.
    return gRequestMaker(url, body, length, headers);
}

void createRequestThunk(ScriptObject* wrapper, ScriptString* url, ScriptArray* body, ScriptArray* headers) {
    callStatic([&] {
        // Tested before anything is made, since a request without a wrapper would have nobody to
        // hold its reference.
        if (wrapper == nullptr) return raiseNullReferenceErrorFormatted("%s", kNoRequestMessage);
        const EngineString address = ScriptStringArg(url).asStdString();
        ScriptHttpHeaders map;
        collectHeaders(headers, &map);
        const uint8_t* bytes = nullptr;
        // -1 with null bytes means no body. An empty script array gives length 0 instead, so the
        // maker can tell an empty body from none.
        int32_t length = -1;
        if (body != nullptr) {
            length = arrayLength(body);
            // Points into the script's array; nothing is copied here.
            bytes = static_cast<const uint8_t*>(getScriptArrayElementAddress(body, 0, 1));
        }
        DownloadOperation* request = makeRequest(address.c_str(), bytes, length, map);
        // The wrapper takes over the maker's reference, so there is no release here. On null its
        // field stays untouched, and if it is empty, later calls raise kNoRequestMessage.
        if (request != nullptr) setScriptWrapperEngineObject(wrapper, request);
    });
}

// Waits for the request (its transfer ends by itself: the stall limit bounds
// a silent server) and answers its body; a failure is reported and gives "".
ScriptString* fetchTextThunk(ScriptString* url) {
    return callStatic([&]() -> ScriptString* {
        const EngineString address = ScriptStringArg(url).asStdString();
        DownloadOperation* request = makeRequest(address.c_str(), nullptr, -1, ScriptHttpHeaders());
        if (request == nullptr) return newScriptStringUtf8("");
        // Blocks the calling thread until the transfer has ended; error() and data() are read only
        // after that.
        request->waitForCompletion();
        ScriptString* result = nullptr;
        if (const char* error = request->error()) {
            reportError(error, 0, __FILE__, __LINE__, kReportError, 0);
            result = newScriptStringUtf8("");
        } else {
            const uint8_t* bytes = request->data();
            result =
                newScriptStringWithLength(reinterpret_cast<const char*>(bytes), bytes != nullptr ? request->size() : 0);
        }
        // Comes last because both the error text and the body belong to the request: they must be
        // reported or turned into a script string first. This reference is the only one this call
        // holds, and both branches above lead here.
        request->release();
        return result;
    });
}

void loadThroughCacheThunk(ScriptObject* wrapper, ScriptString* url, const uint8_t* hash, int32_t version) {
    callStatic([&] {
        if (wrapper == nullptr) return raiseNullReferenceErrorFormatted("%s", kNoRequestMessage);
        const EngineString address = ScriptStringArg(url).asStdString();
        Hash128 versionHash;
        // Copies the full 128 bits, so hash must point at 16 readable bytes.
        std::memcpy(versionHash.bytes, hash, sizeof versionHash.bytes);
        // Built directly instead of through gRequestMaker, so this call works with no maker
        // installed. The version is reinterpreted as unsigned: 3 stays 3, -1 becomes 4294967295.
        auto* operation = new CachedDownloadOperation(address.c_str(), versionHash, uint32_t(version));
        setScriptWrapperEngineObject(wrapper, operation);
    });
}

// With defer (the finalizer's case, off the main thread) the reference goes
// on the main thread; on the main thread, or before the queue exists, at once.
void disposeThunk(ScriptObject* wrapper, int32_t defer) {
    callStatic([&] {
        // A null or already emptied wrapper is quietly ignored, where the other calls raise:
        // disposal may come more than once.
        if (wrapper == nullptr) return;
        DownloadOperation* request = takeRequest(wrapper);
        if (request == nullptr) return;
        // The queue is looked up only when deferral is asked for and the caller is off the main
        // thread; in the other cases it stays null and the reference goes at once.
        DeferredCallQueue* queue = scriptBoolArg(defer) && !isMainThread() ? findDeferredCallQueue() : nullptr;
        if (queue != nullptr && queue->isRunning()) {
            // The reference now belongs to the queued call, which drops it through
            // releaseOperation. The wrapper's field is already empty, so scripts cannot reach the
            // request in the meantime.
            queue->queueMainThreadCall(&releaseOperation, request);
        } else {
            request->release();
        }
    });
}

// ---- Reading a request ----

ScriptString* responseTextThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) -> ScriptString* {
        // Checked before isDone, so reading a cached download is reported even while it is still
        // running, instead of looking like an empty text.
        if (isUnreadable(request)) return nullptr;
        if (!request.isDone()) return newScriptStringUtf8("");
        const uint8_t* bytes = request.data();
        // Null data is given length 0 without asking for a size, so a finished request with no
        // body reads as "".
        return newScriptStringWithLength(reinterpret_cast<const char*>(bytes), bytes != nullptr ? request.size() : 0);
    });
}

ScriptArray* responseBytesThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) -> ScriptArray* {
        if (isUnreadable(request)) return nullptr;
        // An empty array stands for "nothing yet", while null is kept for a response that cannot
        // be read. A request that has an error goes on to data() even when it is not done.
        if (!request.isDone() && request.error() == nullptr) return newByteArray(nullptr, 0);
        const uint8_t* bytes = request.data();
        return newByteArray(bytes, bytes != nullptr ? request.size() : 0);
    });
}

int32_t byteCountThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) {
        // Stays 0 for the whole transfer and takes its value once the request is done;
        // progressThunk is the call that moves meanwhile. Cached downloads give 0 without the
        // error that isUnreadable would report, so scripts can poll this on either kind.
        return request.isDone() && request.resultKind() != kDownloadResultOfCachedDownload
                   ? int32_t(request.sizeNoWait())
                   : int32_t(0);
    });
}

// This and the other state calls below do not ask isUnreadable, so they also serve cached
// downloads.
float progressThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) { return request.progress(); });
}
float uploadProgressThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) { return request.uploadProgress(); });
}
float remainingTimeThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) { return float(request.remainingTime()); });
}
uint8_t isDoneThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) { return scriptBoolResult(request.isDone()); });
}
ScriptString* errorTextThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) -> ScriptString* {
        // No error is a null string, not an empty one.
        const char* error = request.error();
        return error != nullptr ? newScriptStringUtf8(error) : nullptr;
    });
}
ScriptString* urlThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) { return newScriptStringUtf8(request.url()); });
}
int32_t priorityThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) { return request.priority(); });
}
void setPriorityThunk(ScriptObject* wrapper, int32_t priority) {
    onRequest(wrapper, [=](DownloadOperation& request) { request.setPriority(priority); });
}

ScriptObject* assetCollectionThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) -> ScriptObject* {
        // The way to the result of a cached download, so there is no isUnreadable test here; null
        // means there is no collection.
        AssetCollection* collection = CachedDownloadOperation::getResultCollection(&request);
        return collection != nullptr ? getOrCreateScriptWrapper(collection) : nullptr;
    });
}

// A new texture; the response's image when the request is done.
ScriptObject* textureThunk(ScriptObject* wrapper, int32_t nonReadable) {
    return onRequest(wrapper, [=](DownloadOperation& request) -> ScriptObject* {
        if (isUnreadable(request)) return nullptr;
        // Made before the state is looked at: an unfinished or failed request gives a fresh
        // texture, not null. Each call makes another one, so scripts should keep the result
        // instead of asking again.
        FlatTexture* texture = createFlatTextureObject(kSetupEntityByCode, kMemObjectCreation);
        if (texture == nullptr) return nullptr;
        if (request.isDone() && request.error() == nullptr) {
            const uint8_t* bytes = request.data();
            // An empty response leaves the texture as it was created.
            if (bytes != nullptr && request.size() > 0)
                loadImage(texture, bytes, int32_t(request.size()), 0, scriptBoolArg(nonReadable));
        }
        return getOrCreateScriptWrapper(texture);
    });
}

ScriptObject* mediaStreamThunk(ScriptObject* wrapper, int32_t flagOne, int32_t flagTwo, int32_t kind) {
    return onRequest(wrapper, [=](DownloadOperation& request) -> ScriptObject* {
        // Tested before isUnreadable, so without a media service a cached download gives null with
        // no report. mediaObjectThunk tests in the opposite order and does report.
        if (gMediaService == nullptr) return nullptr;
        if (isUnreadable(request)) return nullptr;
        // Takes a reference of its own, so the media object can go on reading after the script has
        // disposed of the wrapper.
        auto* adapter = new WebStreamAdapter(&request);
        // Packs three arguments into one number: flagOne is bit 0, flagTwo is bit 1, and kind sits
        // above them. Kind 3 with only flagTwo set gives 12 | 2 = 14.
        const int32_t streamKind = (kind << 2) | (scriptBoolArg(flagTwo) ? 2 : 0) | (scriptBoolArg(flagOne) ? 1 : 0);
        ReflectedObject* media = gMediaService->createStreamedMedia(adapter, streamKind);
        if (media == nullptr) {
            // The service made nothing, so the adapter is still ours, and deleting it drops its
            // extra reference. On success the media object owns it and it must not be deleted
            // here.
            delete adapter;
            return nullptr;
        }
        return getOrCreateScriptWrapper(media);
    });
}

ScriptObject* mediaObjectThunk(ScriptObject* wrapper) {
    return onRequest(wrapper, [](DownloadOperation& request) -> ScriptObject* {
        if (isUnreadable(request)) return nullptr;
        if (gMediaService == nullptr) return nullptr;
        // Hands over the request itself, without an adapter or a test for completion; any
        // reference beyond this call is the service's own matter.
        ReflectedObject* media = gMediaService->createMediaFromRequest(&request);
        return media != nullptr ? getOrCreateScriptWrapper(media) : nullptr;
    });
}

// ---- Hashes, log and engine handle ----

void hashFromTextThunk(ScriptString* text, uint8_t* out) {
    callStatic([&] {
        const EngineString hex = ScriptStringArg(text).asStdString();
        const Hash128 hash = hexToHash128(hex.c_str(), hex.size());
        // Writes 16 bytes in any case, so out must have room for them.
        std::memcpy(out, hash.bytes, sizeof hash.bytes);
    });
}

// The text of the 16 bytes of four little-endian words, written on the stack.
ScriptString* hashToTextThunk(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    return callStatic([=] {
        Hash128 hash;
        // The words fill the hash in order, w0 first. On a little-endian machine 0x04030201
        // becomes the bytes 01 02 03 04, and the text follows the bytes, not the number.
        hash.words[0] = w0;
        hash.words[1] = w1;
        hash.words[2] = w2;
        hash.words[3] = w3;
        // Two digits for each of 16 bytes make 32 characters, with no room for a terminating zero.
        // The string is therefore made from an explicit length.
        char text[2 * sizeof hash.bytes];
        bytesToHex(hash.bytes, sizeof hash.bytes, text);
        // Hex digits: ASCII, so the text needs no UTF-8 check.
        return scriptApi().newStringWithLength(getScriptDomain(), text, sizeof text);
    });
}

// One line per call: a lone line break is not written, and "\r\n" is written as "\n".
void writeLogTextThunk(ScriptString* text) {
    callStatic([&] {
        if (text == nullptr) return;
        const EngineString utf8 = convertScriptStringToUtf8(text);
        const std::string_view view(utf8.c_str(), utf8.size());
        if (view == "\n") return;
        StdString line;
        for (size_t i = 0; i < view.size(); ++i) {
            // Drops a '\r' only when '\n' follows: "a\r\nb" becomes "a\nb", while "a\rb" and a
            // '\r' at the very end stay as they are.
            if (view[i] == '\r' && i + 1 < view.size() && view[i + 1] == '\n') continue;
            line.push_back(view[i]);
        }
        // Passed as an argument, not as the format, so percent signs in script text are printed
        // literally. Reading through c_str() ends the line at its first zero character.
        logMessagef("%s\n", line.c_str());
    });
}

// No engine-wide object is handed to scripts: always null.
void engineHandleThunk(void** out) {
    // Written even though there is nothing to give, so the script does not read what its variable
    // held before.
    callStatic([&] { *out = nullptr; });
}

// The cast drops the function's type, so each parameter list must match its script declaration by
// hand. Booleans come in as int32_t through scriptBoolArg and go out as uint8_t through
// scriptBoolResult.
#define HTTP_CALL(name, function) \
    { "Engine.Networking.HttpRequest::" name, reinterpret_cast<const void*>(&function) }

const BindingCall kHttpCalls[] = {
    HTTP_CALL("Create", createRequestThunk),
    HTTP_CALL("FetchTextNow", fetchTextThunk),
    HTTP_CALL("LoadThroughCache", loadThroughCacheThunk),
    HTTP_CALL("DisposeInternal", disposeThunk),
    HTTP_CALL("GetText", responseTextThunk),
    HTTP_CALL("GetBytes", responseBytesThunk),
    HTTP_CALL("GetBytesDownloaded", byteCountThunk),
    HTTP_CALL("GetProgress", progressThunk),
    HTTP_CALL("GetUploadProgress", uploadProgressThunk),
    HTTP_CALL("GetRemainingTime", remainingTimeThunk),
    HTTP_CALL("GetIsDone", isDoneThunk),
    HTTP_CALL("GetError", errorTextThunk),
    HTTP_CALL("GetUrl", urlThunk),
    HTTP_CALL("GetPriority", priorityThunk),
    HTTP_CALL("SetPriority", setPriorityThunk),
    HTTP_CALL("GetAssetCollection", assetCollectionThunk),
    HTTP_CALL("GetTextureInternal", textureThunk),
    HTTP_CALL("GetMediaStreamInternal", mediaStreamThunk),
    HTTP_CALL("GetMediaObject", mediaObjectThunk),
    HTTP_CALL("HashFromTextInternal", hashFromTextThunk),
    HTTP_CALL("HashToText", hashToTextThunk),
    HTTP_CALL("WriteLogText", writeLogTextThunk),
    HTTP_CALL("GetEngineHandleInternal", engineHandleThunk),
};
#undef HTTP_CALL

}  // namespace

// Request must not be null, as it is used at once. The reference taken here is matched by the
// release in the destructor, and copying is deleted so that the pair stays balanced.
WebStreamAdapter::WebStreamAdapter(DownloadOperation* request) : request_(request) { request_->addRef(); }

WebStreamAdapter::~WebStreamAdapter() { request_->release(); }

// Truncates instead of rounding: a progress of 0.2509 gives 250, and 1000 appears only once
// progress reaches 1.
int32_t WebStreamAdapter::progressPerMille() { return int32_t(request_->progress() * 1000.0f); }
// Asked afresh on each call, so a media service that polls the adapter sees the request's current
// state.
bool WebStreamAdapter::isDone() { return request_->isDone(); }
uint32_t WebStreamAdapter::receivedBytes() { return request_->sizeNoWait(); }
const char* WebStreamAdapter::url() { return request_->url(); }

// Replaces the earlier maker. Requests already made are untouched, and null switches creation off
// again.
void setScriptHttpRequestMaker(ScriptHttpRequestMaker maker) { gRequestMaker = maker; }
ScriptHttpRequestMaker getScriptHttpRequestMaker() { return gRequestMaker; }
// Only the pointer is kept, so the service must outlive its stay in the slot; install null before
// destroying it.
void setMediaServiceInterface(MediaServiceInterface* service) { gMediaService = service; }
MediaServiceInterface* getMediaServiceInterface() { return gMediaService; }

void registerHttpBindings() { registerBindingCalls(kHttpCalls); }

}  // namespace engine
