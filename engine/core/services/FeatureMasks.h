#pragma once
// Optional engine features that are switched on by request: a mask of enabled
// bits, at most one pending request for more, and the request objects that tell
// the requester how its request ended.
//
// Threads: main thread only.

#include <atomic>
#include <cstdint>

namespace engine {

class FeatureRequest {
public:
    enum State : int32_t {
        kPending = 0,    // waits for completeFeatureRequest
        kCompleted = 1,  // finished: the features are enabled, unless completion declined them
        kRefused = 2,    // not accepted because another request was pending; nothing was requested
    };
    // Called once when a pending request completes, with the target given to setCallback.
    using Callback = void (*)(void* target, FeatureRequest* request);

    FeatureRequest(uint32_t mask, State state) : mask_(mask), state_(state) {}
    virtual ~FeatureRequest() = default;
    FeatureRequest(const FeatureRequest&) = delete;
    FeatureRequest& operator=(const FeatureRequest&) = delete;

    // The request starts with one reference, the caller's; release frees it at zero.
    void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
    void release();
    int32_t referenceCount() const { return references_.load(std::memory_order_relaxed); }

    uint32_t mask() const { return mask_; }
    State state() const { return state_; }
    bool isDone() const { return state_ != kPending; }
    bool wasRefused() const { return state_ == kRefused; }

    void setCallback(Callback callback, void* target) {
        callback_ = callback;
        target_ = target;
    }

    // Marks the request completed and calls its callback.
    void complete();

private:
    std::atomic<int32_t> references_{1};
    uint32_t mask_;
    State state_;
    Callback callback_ = nullptr;
    void* target_ = nullptr;
};
static_assert(sizeof(void*) != 4 || sizeof(FeatureRequest) == 24, "FeatureRequest is 24 bytes on 32-bit targets");

// The process-wide feature-mask record: the enabled mask, the requested mask
// and the pending request. Script bindings reach it as the application object
// and as the authorisation state (each bit a kind of user authorisation).
class FeatureMaskState {
public:
    constexpr FeatureMaskState() = default;
    FeatureMaskState(const FeatureMaskState&) = delete;
    FeatureMaskState& operator=(const FeatureMaskState&) = delete;

    // True when every bit of mask is enabled (so always for 0).
    bool isEnabled(uint32_t mask) const { return (mask & enabled_) == mask; }
    uint32_t enabledMask() const { return enabled_; }
    // The mask of the pending request, 0 when none.
    uint32_t requestedMask() const { return requested_; }

    // Asks for the features in mask. The caller owns one reference to the result and
    // releases it. Already enabled: a completed request. While another request is
    // pending: an error report and a refused request (the pending one stays).
    // Otherwise a pending request that finishRequest completes.
    FeatureRequest* request(uint32_t mask);
    // Ends the pending request: when granted, the requested bits become enabled.
    // The requested mask becomes 0; a pending request is completed (its callback
    // runs) and this record's reference to it released. The second flag is not used.
    void finishRequest(bool granted, bool unused = false);

private:
    uint32_t enabled_ = 0;
    uint32_t requested_ = 0;
    FeatureRequest* pending_ = nullptr;  // the record holds one reference
};

// The authorisation state of the script bindings is this record.
using AuthorizationState = FeatureMaskState;

// Both name the one process-wide record.
FeatureMaskState& getApplicationObject();
AuthorizationState& getAuthorizationState();

// The same operations on the process-wide record.
bool isFeatureEnabled(uint32_t mask);
FeatureRequest* requestFeatures(uint32_t mask);
void completeFeatureRequest(bool apply);
uint32_t requestedFeatures();

}  // namespace engine
