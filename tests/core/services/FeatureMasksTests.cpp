#include <gtest/gtest.h>

#include "core/log/Report.h"
#include "core/services/FeatureMasks.h"
#include "support/ReportCapture.h"

namespace {

TEST(FeatureMasks, RequestsMoveFromPendingToCompleted) {
    engine::test::ReportCapture capture;
    EXPECT_TRUE(engine::isFeatureEnabled(0));

    engine::FeatureRequest* trivial = engine::requestFeatures(0);
    EXPECT_EQ(trivial->state(), engine::FeatureRequest::kCompleted);
    EXPECT_EQ(trivial->referenceCount(), 1);
    trivial->release();

    struct Calls {
        int count = 0;
        engine::FeatureRequest* request = nullptr;
    } calls;
    engine::FeatureRequest* request = engine::requestFeatures(0x10);
    EXPECT_EQ(request->state(), engine::FeatureRequest::kPending);
    EXPECT_EQ(request->referenceCount(), 2) << "the caller's and the pending state's";
    EXPECT_EQ(engine::requestedFeatures(), 0x10u);
    EXPECT_FALSE(engine::isFeatureEnabled(0x10));
    request->setCallback(
        [](void* target, engine::FeatureRequest* done) {
            auto* c = static_cast<Calls*>(target);
            ++c->count;
            c->request = done;
        },
        &calls);

    // A second request while one is pending is refused, visibly, and changes nothing.
    engine::FeatureRequest* second = engine::requestFeatures(0x20);
    EXPECT_TRUE(second->wasRefused());
    EXPECT_TRUE(second->isDone());
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityError), 1u);
    EXPECT_EQ(engine::requestedFeatures(), 0x10u);
    second->release();

    engine::completeFeatureRequest(true);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.request, request);
    EXPECT_EQ(request->state(), engine::FeatureRequest::kCompleted);
    EXPECT_EQ(request->referenceCount(), 1);
    EXPECT_TRUE(engine::isFeatureEnabled(0x10));
    EXPECT_EQ(engine::requestedFeatures(), 0u);
    request->release();

    engine::FeatureRequest* again = engine::requestFeatures(0x10);
    EXPECT_EQ(again->state(), engine::FeatureRequest::kCompleted) << "already enabled";
    again->release();
}

TEST(FeatureMasks, CompletionWithoutApplyLeavesTheBitsOff) {
    engine::FeatureRequest* request = engine::requestFeatures(0x40 | 0x80);
    ASSERT_EQ(request->state(), engine::FeatureRequest::kPending);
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

    engine::FeatureRequest* request = authorization.request(0x100);
    EXPECT_EQ(engine::requestedFeatures(), 0x100u) << "the free functions see the same record";
    EXPECT_EQ(record.requestedMask(), 0x100u);
    authorization.finishRequest(true, false);
    EXPECT_TRUE(engine::isFeatureEnabled(0x100));
    EXPECT_EQ(record.enabledMask() & 0x100u, 0x100u);
    EXPECT_EQ(request->state(), engine::FeatureRequest::kCompleted);
    request->release();
}

}  // namespace
