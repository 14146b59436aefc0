/*
 * Takes feature requests through their life: granted at once, pending, refused, completed with the
 * bits applied and completed without them. At most one request can be pending, and its bits show
 * in requestedFeatures() until it is completed. The requests are reference counted, so each test
 * releases what it was given. The last test shows that the application object and the
 * authorization state are one record, which the free functions use too.
 */
#include <gtest/gtest.h>

#include "core/log/Report.h"
#include "core/services/FeatureMasks.h"
#include "support/ReportCapture.h"

namespace {

// Feature bits stay enabled for the life of the process: each test asks for
// bits that no earlier test (or earlier run of it in this process) enabled,
// the base mask shifted along the word by whole steps of its width.
uint32_t freshBits(uint32_t base, uint32_t width) {
    // With base 0x10 and width 8 the candidates are 0x10, 0x1000, 0x100000 and 0x10000000, and the
    // first one not yet enabled is taken.
    for (uint32_t shift = 0; shift + width <= 32; shift += width) {
        const uint32_t bits = base << shift;
        if ((engine::getApplicationObject().enabledMask() & bits) == 0) return bits;
    }
    ADD_FAILURE() << "no feature bits left in this process";
    return base;
}

TEST(FeatureMasks, RequestsMoveFromPendingToCompleted) {
    engine::test::ReportCapture capture;
    EXPECT_TRUE(engine::isFeatureEnabled(0));

    engine::FeatureRequest* trivial = engine::requestFeatures(0);
    EXPECT_EQ(trivial->state(), engine::FeatureRequest::kCompleted);
    // A request with nothing left to enable completes immediately and never becomes pending, so
    // the caller holds the only reference.
    EXPECT_EQ(trivial->referenceCount(), 1);
    trivial->release();

    struct Calls {
        int count = 0;
        engine::FeatureRequest* request = nullptr;
    } calls;
    const uint32_t bits = freshBits(0x10, 8);
    engine::FeatureRequest* request = engine::requestFeatures(bits);
    EXPECT_EQ(request->state(), engine::FeatureRequest::kPending);
    EXPECT_EQ(request->referenceCount(), 2) << "the caller's and the pending state's";
    EXPECT_EQ(engine::requestedFeatures(), bits);
    EXPECT_FALSE(engine::isFeatureEnabled(bits));
    // The callback is a plain function with a target pointer, so calls must stay alive until the
    // request has completed.
    request->setCallback(
        [](void* target, engine::FeatureRequest* done) {
            auto* c = static_cast<Calls*>(target);
            ++c->count;
            c->request = done;
        },
        &calls);

    // A second request while one is pending is refused, visibly, and changes nothing.
    engine::FeatureRequest* second = engine::requestFeatures(bits << 1);
    // A refused request counts as done, so code that waits on isDone() must also ask wasRefused().
    // The refusal reports one error, which the capture counts, and the pending bits stay as they
    // were.
    EXPECT_TRUE(second->wasRefused());
    EXPECT_TRUE(second->isDone());
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityError), 1u);
    EXPECT_EQ(engine::requestedFeatures(), bits);
    second->release();

    engine::completeFeatureRequest(true);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.request, request);
    EXPECT_EQ(request->state(), engine::FeatureRequest::kCompleted);
    // Completion gives up the pending state's reference, which takes the count from 2 to 1. The
    // caller's reference keeps the request readable until release().
    EXPECT_EQ(request->referenceCount(), 1);
    EXPECT_TRUE(engine::isFeatureEnabled(bits));
    EXPECT_EQ(engine::requestedFeatures(), 0u);
    request->release();

    engine::FeatureRequest* again = engine::requestFeatures(bits);
    EXPECT_EQ(again->state(), engine::FeatureRequest::kCompleted) << "already enabled";
    again->release();
}

TEST(FeatureMasks, CompletionWithoutApplyLeavesTheBitsOff) {
    engine::FeatureRequest* request = engine::requestFeatures(0x40 | 0x80);  // never enabled by any test
    ASSERT_EQ(request->state(), engine::FeatureRequest::kPending);
    // Passing false finishes the request without enabling its bits. It ends as done and not
    // refused, so only isFeatureEnabled tells whether the features are on.
    engine::completeFeatureRequest(false);
    EXPECT_TRUE(request->isDone());
    EXPECT_FALSE(request->wasRefused());
    EXPECT_FALSE(engine::isFeatureEnabled(0x40));
    EXPECT_FALSE(engine::isFeatureEnabled(0x80));
    EXPECT_EQ(engine::requestedFeatures(), 0u);
    request->release();

    engine::completeFeatureRequest(true);  // nothing pending: nothing changes
    EXPECT_FALSE(engine::isFeatureEnabled(0x40));
}

TEST(FeatureMasks, TheApplicationObjectAndTheAuthorizationStateAreTheProcessRecord) {
    engine::FeatureMaskState& record = engine::getApplicationObject();
    engine::AuthorizationState& authorization = engine::getAuthorizationState();
    EXPECT_EQ(&record, &authorization);
    EXPECT_TRUE(authorization.isEnabled(0));

    const uint32_t bits = freshBits(0x100, 8);
    engine::FeatureRequest* request = authorization.request(bits);
    EXPECT_EQ(engine::requestedFeatures(), bits) << "the free functions see the same record";
    EXPECT_EQ(record.requestedMask(), bits);
    // Finishing through the record has the same effect here as completeFeatureRequest(true): the
    // bits are enabled and the request is completed.
    authorization.finishRequest(true, false);
    EXPECT_TRUE(engine::isFeatureEnabled(bits));
    EXPECT_EQ(record.enabledMask() & bits, bits);
    EXPECT_EQ(request->state(), engine::FeatureRequest::kCompleted);
    request->release();
}

}  // namespace
