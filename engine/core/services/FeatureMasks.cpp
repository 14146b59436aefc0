/*
 * Grants feature bits through a single pending request held in one global record. A request leaves
 * in one of three states, and only a pending one is kept until finishRequest updates the mask and
 * completes it.
 */
#include "core/services/FeatureMasks.h"

#include <cstdio>

#include "core/log/Report.h"

namespace engine {
namespace {

constinit FeatureMaskState gFeatures;

}  // namespace

void FeatureRequest::release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void FeatureRequest::complete() {
    // Set before the callback, so the callback already sees the request as done.
    state_ = kCompleted;
    if (callback_) callback_(target_, this);
}

FeatureRequest* FeatureMaskState::request(uint32_t mask) {
    if (pending_) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Features 0x%x were requested while the request for 0x%x is still pending; the new request "
                      "is refused",
                      mask, requested_);
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return new FeatureRequest(mask, FeatureRequest::kRefused);
    }
    if (isEnabled(mask)) return new FeatureRequest(mask, FeatureRequest::kCompleted);
    requested_ = mask;
    auto* request = new FeatureRequest(mask, FeatureRequest::kPending);
    // The count is now 2: the caller's reference and the record's, which finishRequest releases.
    request->retain();
    pending_ = request;
    return request;
}

void FeatureMaskState::finishRequest(bool granted, bool) {
    if (granted) enabled_ |= requested_;
    requested_ = 0;
    FeatureRequest* request = pending_;
    // Cleared before completion so that the callback can make a new request without being refused.
    // The record's reference keeps the object alive even if the callback releases the requester's.
    pending_ = nullptr;
    if (request) {
        request->complete();
        request->release();
    }
}

FeatureMaskState& getApplicationObject() { return gFeatures; }

AuthorizationState& getAuthorizationState() { return gFeatures; }

bool isFeatureEnabled(uint32_t mask) { return gFeatures.isEnabled(mask); }

FeatureRequest* requestFeatures(uint32_t mask) { return gFeatures.request(mask); }

void completeFeatureRequest(bool apply) { gFeatures.finishRequest(apply); }

uint32_t requestedFeatures() { return gFeatures.requestedMask(); }

}  // namespace engine
