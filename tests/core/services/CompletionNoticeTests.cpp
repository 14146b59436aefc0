/*
 * Follows a completion notice from subscribing to being called. A subscriber that arrives before a
 * completion waits for fireNativeSubscribers, one that arrives shortly after is called at once,
 * and one that arrives too late waits for the next completion. The last test covers the holder
 * that owns the process's notice.
 */
#include <gtest/gtest.h>

#include "core/services/CompletionNotice.h"

namespace {

// Keeps copies of the texts, so the checks do not depend on how long the caller's strings live.
struct RecordingSubscriber : engine::CompletionSubscriber {
    int calls = 0;
    std::string textA, textB;
    bool flag = false;
    void onCompletion(const char* a, bool f, const char* b) override {
        ++calls;
        textA = a;
        flag = f;
        textB = b;
    }
};

TEST(CompletionNotice, EarlySubscribersWaitForTheFire) {
    engine::CompletionNotice notice;
    RecordingSubscriber early;
    EXPECT_EQ(notice.addNativeSubscriber(&early), 0);
    EXPECT_EQ(early.calls, 0);

    notice.setCompletion("first", true, "second", engine::CompletionNotice::currentTime());
    notice.fireNativeSubscribers();
    EXPECT_EQ(early.calls, 1);
    EXPECT_EQ(early.textA, "first");
    EXPECT_TRUE(early.flag);
    EXPECT_EQ(early.textB, "second");
    notice.fireNativeSubscribers();
    EXPECT_EQ(early.calls, 1) << "the list is emptied by a fire";

    RecordingSubscriber late;
    // The result is 1 only for a subscriber called at once on a notice where nobody has waited.
    // Having waited is remembered even after the fire has emptied the list.
    EXPECT_EQ(notice.addNativeSubscriber(&late), 0) << "called at once, but someone had to wait";
    EXPECT_EQ(late.calls, 1);
    EXPECT_EQ(early.calls, 1);
}

TEST(CompletionNotice, FreshCompletionCallsAtOnceAndStaleOneWaits) {
    const float now = engine::CompletionNotice::currentTime();
    {
        engine::CompletionNotice notice;
        notice.setCompletion("a", false, "b", now);
        RecordingSubscriber subscriber;
        EXPECT_EQ(notice.addNativeSubscriber(&subscriber), 1);
        EXPECT_EQ(subscriber.calls, 1);
        EXPECT_FALSE(subscriber.flag);
    }
    {
        engine::CompletionNotice notice;
        // One second past the limit makes the completion stale, and isCompleted then reports
        // false.
        notice.setCompletion("a", true, "b", now - engine::CompletionNotice::kFreshnessLimitSeconds - 1.0f);
        RecordingSubscriber subscriber;
        EXPECT_EQ(notice.addNativeSubscriber(&subscriber), 0);
        EXPECT_EQ(subscriber.calls, 0);
        EXPECT_FALSE(notice.isCompleted());
        notice.setCompletion("again", true, "b", engine::CompletionNotice::currentTime());
        notice.fireNativeSubscribers();
        EXPECT_EQ(subscriber.calls, 1);
        EXPECT_EQ(subscriber.textA, "again");
    }
}

TEST(CompletionNotice, HolderCreatesOnFirstUseAndDestroys) {
    engine::CompletionNoticeHolder& holder = engine::getCompletionNoticeHolder();
    EXPECT_EQ(&holder, &engine::getCompletionNoticeHolder());
    // Starts from an empty holder, whatever ran earlier in the process. peek() never creates the
    // notice, get() does.
    holder.destroy();
    EXPECT_EQ(holder.peek(), nullptr);
    engine::CompletionNotice* notice = holder.get();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(holder.get(), notice);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(notice) % 16, 0u);
    holder.destroy();
    EXPECT_EQ(holder.peek(), nullptr);
    // Destroying an empty holder is allowed and does nothing.
    holder.destroy();
}

}  // namespace
