#include "core/services/FeatureMasks.h"

#include <cstdio>

#include "core/log/Report.h"

namespace engine {
namespace {

struct FeatureMaskState {
    uint32_t enabled = 0;
    uint32_t requested = 0;
    FeatureRequest* pending = nullptr;  // the state holds one reference
};

FeatureMaskState gFeatures;

}  // namespace

void FeatureRequest::release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void FeatureRequest::complete() {
    state_ = kCompleted;
    if (callback_) callback_(target_, this);
}

bool isFeatureEnabled(uint32_t mask) { return (mask & gFeatures.enabled) == mask; }

FeatureRequest* requestFeatures(uint32_t mask) {
    if (gFeatures.pending) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Features 0x%x were requested while the request for 0x%x is still pending; the new request "
                      "is refused",
                      mask, gFeatures.requested);
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return new FeatureRequest(mask, FeatureRequest::kRefused);
    }
    if (isFeatureEnabled(mask)) return new FeatureRequest(mask, FeatureRequest::kCompleted);
    gFeatures.requested = mask;
    auto* request = new FeatureRequest(mask, FeatureRequest::kPending);
    request->retain();
    gFeatures.pending = request;
    return request;
}

void completeFeatureRequest(bool apply) {
    if (apply) gFeatures.enabled |= gFeatures.requested;
    gFeatures.requested = 0;
    FeatureRequest* request = gFeatures.pending;
    gFeatures.pending = nullptr;
    if (request) {
        request->complete();
        request->release();
    }
}

uint32_t requestedFeatures() { return gFeatures.requested; }

}  // namespace engine
