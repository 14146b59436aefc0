#include "script/runtime/ScriptThreadTable.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ScriptTestRuntime.h"

namespace engine::test {
namespace {

// A thread that runs the steps it is handed, one at a time, and waits for the next.
class StepThread {
public:
    StepThread() : thread_([this] { loop(); }) {}
    ~StepThread() {
        run(nullptr);
        thread_.join();
    }
    // Runs the step on the thread and waits until it is done.
    void run(std::function<void()> step) {
        std::unique_lock<std::mutex> lock(mutex_);
        step_ = step ? std::move(step) : std::function<void()>([this] { done_ = true; });
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !pending_; });
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            changed_.wait(lock, [this] { return pending_; });
            step_();
            pending_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> step_;
    bool pending_ = false;
    bool done_ = false;
    std::thread thread_;
};

bool attachedHere() { return getCurrentScriptThread() != nullptr; }

TEST(ScriptThreadTableTest, AFifthThreadGetsNothingUntilASlotIsFree) {
    std::vector<std::unique_ptr<StepThread>> holders;
    for (int32_t i = 0; i < ScriptThreadTable::kSlotCount; ++i) holders.push_back(std::make_unique<StepThread>());
    for (auto& holder : holders) {
        holder->run([] { EXPECT_NE(ScriptThreadTable::attach(monoApi().rootDomain()), 0u); });
    }
    // The first holder attaches twice: it keeps its slot until its second detach.
    holders[0]->run([] { EXPECT_NE(ScriptThreadTable::attach(monoApi().rootDomain()), 0u); });
    EXPECT_EQ(ScriptThreadTable::usedSlotCount(), ScriptThreadTable::kSlotCount);

    StepThread fifth;
    fifth.run([] {
        EXPECT_EQ(ScriptThreadTable::attach(monoApi().rootDomain()), 0u);
        EXPECT_FALSE(attachedHere());
        EXPECT_FALSE(ScriptThreadTable::detach());
    });
    holders[0]->run([] { EXPECT_TRUE(ScriptThreadTable::detach()); });
    fifth.run([] { EXPECT_EQ(ScriptThreadTable::attach(monoApi().rootDomain()), 0u); });
    holders[0]->run([] {
        EXPECT_TRUE(ScriptThreadTable::detach());
        EXPECT_FALSE(attachedHere());
    });
    fifth.run([] {
        EXPECT_NE(ScriptThreadTable::attach(monoApi().rootDomain()), 0u);
        EXPECT_TRUE(attachedHere());
        EXPECT_TRUE(ScriptThreadTable::detach());
    });
    for (size_t i = 1; i < holders.size(); ++i) holders[i]->run([] { EXPECT_TRUE(ScriptThreadTable::detach()); });
    EXPECT_EQ(ScriptThreadTable::usedSlotCount(), 0);
}

// Slot 0 frees while the second thread keeps slot 1: its next attach must count
// in its own slot, not attach it a second time in slot 0.
TEST(ScriptThreadTableTest, AThreadFindsItsOwnSlotBehindAnEmptyOne) {
    StepThread first;
    StepThread second;
    first.run([] { ScriptThreadTable::attach(monoApi().rootDomain()); });
    second.run([] { ScriptThreadTable::attach(monoApi().rootDomain()); });
    first.run([] { ScriptThreadTable::detach(); });
    second.run([] { ScriptThreadTable::attach(monoApi().rootDomain()); });
    EXPECT_EQ(ScriptThreadTable::usedSlotCount(), 1);
    second.run([] {
        EXPECT_TRUE(ScriptThreadTable::detach());
        EXPECT_TRUE(attachedHere());
        EXPECT_TRUE(ScriptThreadTable::detach());
        EXPECT_FALSE(attachedHere());
    });
    EXPECT_EQ(ScriptThreadTable::usedSlotCount(), 0);
}

}  // namespace
}  // namespace engine::test
