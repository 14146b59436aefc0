// The user links of a resource: who is told of a drop or a change, in which
// order, and what handlers may do to the list while it is walked.

#include "gfx/meshes/ResourceUserLink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace engine::test {
namespace {

struct Log {
    std::vector<std::string> events;
};

class TestLink final : public ResourceUserLink {
public:
    TestLink(Log& log, const char* name) : log_(log), name_(name) {}
    ~TestLink() = default;
    void onResourceDropped() override {
        log_.events.push_back(std::string("drop ") + name_ + (isLinked() ? " linked" : ""));
        if (onDrop) onDrop();
    }
    void onResourceChanged() override {
        log_.events.push_back(std::string("change ") + name_);
        if (onChange) onChange();
    }
    std::function<void()> onDrop;
    std::function<void()> onChange;

private:
    Log& log_;
    const char* name_;
};

TEST(ResourceUserLinkTest, ADropTellsEachLinkOnceAfterUnlinkingIt) {
    Log log;
    ResourceUserList list;
    TestLink a(log, "a"), b(log, "b"), c(log, "c");
    list.add(a);
    list.add(b);
    list.add(c);
    EXPECT_EQ(list.count(), 3);
    list.add(b);  // adding again moves it to the back, once
    EXPECT_EQ(list.count(), 3);
    list.dropAll();
    EXPECT_EQ(log.events, (std::vector<std::string>{"drop a", "drop c", "drop b"})) << "none still linked when told";
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(a.isLinked());
}

TEST(ResourceUserLinkTest, HandlersMayUnlinkDestroyOrAddLinksDuringTheWalk) {
    struct Row {
        const char* what;
        bool drop;
        std::vector<std::string> events;
        int leftLinked;
    };
    const Row rows[] = {
        {"drop: a destroys b", true, {"drop a", "drop c"}, 1},
        {"change: a destroys b", false, {"change a", "change c"}, 3},
    };
    for (const Row& row : rows) {
        Log log;
        ResourceUserList list;
        TestLink a(log, "a"), c(log, "c"), late(log, "late");
        auto* b = new TestLink(log, "b");
        list.add(a);
        list.add(*b);
        list.add(c);
        // Destroying b unlinks it from the walk; the late link joins and is not told now.
        auto handler = [&] {
            delete b;
            b = nullptr;
            list.add(late);
        };
        if (row.drop) {
            a.onDrop = handler;
            list.dropAll();
        } else {
            a.onChange = handler;
            list.tellChanged();
        }
        EXPECT_EQ(log.events, row.events) << row.what;
        EXPECT_EQ(list.count(), row.leftLinked) << row.what;
        EXPECT_TRUE(late.isLinked()) << row.what;
    }
}

TEST(ResourceUserLinkTest, AListOrLinkThatGoesAwayLeavesNoDanglingNodes) {
    Log log;
    TestLink a(log, "a");
    {
        ResourceUserList list;
        list.add(a);
        {
            TestLink b(log, "b");
            list.add(b);
        }
        EXPECT_EQ(list.count(), 1) << "a destroyed link left";
    }
    EXPECT_FALSE(a.isLinked()) << "the list unlinked it as it went, without telling it";
    EXPECT_TRUE(log.events.empty());
    a.unlink();  // unlinking twice is harmless
}

}  // namespace
}  // namespace engine::test
