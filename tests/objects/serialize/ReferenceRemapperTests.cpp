/*
 * Checks the order, flags and write-back with which ReferenceRemapper passes references to a
 * functor, and which objects collectReferencedObjects reaches. The first tests drive a remapper
 * directly, with a functor that logs its calls and answers shifted ids. The collector tests link
 * nodes by instance id, so both nodes must exist before a link is set, and then look at the
 * resulting set.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/threads/Thread.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "TransferTestClasses.h"

namespace engine {
namespace {

using test::RemapNode;

// Logs each call with the flags and the depth of the flags stack, and answers id + offset.
class LoggingFunctor final : public ReferenceFunctor {
public:
    explicit LoggingFunctor(ReferenceRemapper* remapper, InstanceId offset) : remapper_(remapper), offset_(offset) {}
    InstanceId operator()(InstanceId id, uint32_t flags) override {
        // The depth is read during the call, so it shows the pushes in force for this reference: 1
        // is the base entry alone, 2 is one push above it.
        calls.push_back({id, flags, remapper_->flagsStack.size()});
        return id + offset_;
    }
    struct Call {
        InstanceId id;
        uint32_t flags;
        int32_t depth;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;

private:
    // Not owned. The remapper is built first and then pointed at this functor, so both must live
    // through the transfer.
    ReferenceRemapper* remapper_;
    InstanceId offset_;
};

class ReferenceRemapperTest : public ::testing::Test {
protected:
    RemapNode* node() { return registry.create<RemapNode>(test::gRemapNodeDescriptor); }
    test::SerializeRegistry registry;
};

TEST_F(ReferenceRemapperTest, TheFlagsStackStartsAtZeroAndOrsEachPush) {
    ReferenceRemapper remapper(0, false);
    ASSERT_EQ(remapper.flagsStack.size(), 1);
    EXPECT_EQ(remapper.flagsStack[0], 0u);
    EXPECT_GE(remapper.flagsStack.capacity(), 4u);
    EXPECT_EQ(remapper.flagsStack.label(), kMemScratch);
    remapper.pushFlags(0x40);
    remapper.pushFlags(0x2);
    // 0x40 | 0x2 = 0x42: the second push keeps the bit of the first, and the pop below brings back
    // 0x40.
    EXPECT_EQ(remapper.currentFlags, 0x42u);
    remapper.popFlags();
    EXPECT_EQ(remapper.currentFlags, 0x40u);
    remapper.popFlags();
    EXPECT_EQ(remapper.currentFlags, 0u);
}

TEST_F(ReferenceRemapperTest, TheFunctorSeesReferencesInOrderAndWritesBackOnlyWhenAsked) {
    for (bool writeBack : {false, true}) {
        SCOPED_TRACE(writeBack);
        RemapNode* n = node();
        n->next.instanceId = -10;
        n->side.instanceId = -12;
        n->children = DynamicArray<ObjectReference>({ObjectReference{-14}, ObjectReference{-16}});
        ReferenceRemapper remapper(0, writeBack);
        LoggingFunctor functor(&remapper, -1000);
        remapper.functor = &functor;
        n->transferRemap(remapper);
        // The container pushes its flags once around both elements.
        const std::vector<LoggingFunctor::Call> expected = {{-10, 0x40, 2}, {-12, 0, 1}, {-14, 0x40, 2}, {-16, 0x40, 2}};
        EXPECT_EQ(functor.calls, expected);
        EXPECT_EQ(remapper.flagsStack.size(), 1);
        EXPECT_EQ(n->next.instanceId, writeBack ? -1010 : -10);
        // This reference was seen with flags 0 and is still written back, so write-back does not
        // depend on the flags.
        EXPECT_EQ(n->side.instanceId, writeBack ? -1012 : -12);
        EXPECT_EQ(n->children[1].instanceId, writeBack ? -1016 : -16);
    }
}

TEST_F(ReferenceRemapperTest, TheCollectorFollowsOnlyMarkedReferencesToLiveObjectsOnce) {
    RemapNode* a = node();
    RemapNode* b = node();
    RemapNode* c = node();
    RemapNode* unmarked = node();
    // Together with a to b to c and back to a, this makes two cycles, so the walk ends only if
    // objects already collected are not followed again.
    a->next.instanceId = a->getInstanceId();  // itself
    // The side field is transferred without the 0x40 flag, so its target stays out of the set
    // although it is alive.
    a->side.instanceId = unmarked->getInstanceId();
    a->children = DynamicArray<ObjectReference>({ObjectReference{b->getInstanceId()}, ObjectReference{-999998}});
    b->next.instanceId = c->getInstanceId();
    c->children = DynamicArray<ObjectReference>({ObjectReference{a->getInstanceId()}});

    InstanceIdSet set;
    collectReferencedObjects(a, &set);
    EXPECT_EQ(set, (InstanceIdSet{a->getInstanceId(), b->getInstanceId(), c->getInstanceId()}));
    EXPECT_EQ(a->children[1].instanceId, -999998) << "an unresolved id is answered unchanged";
}

struct ChainRun {
    RemapNode* head;
    InstanceIdSet set;
};

TEST_F(ReferenceRemapperTest, AHundredThousandChainedReferencesFitTheLoadingThreadStack) {
    constexpr int kCount = 100000;
    std::vector<RemapNode*> nodes;
    nodes.reserve(kCount);
    for (int i = 0; i < kCount; ++i) nodes.push_back(node());
    for (int i = 0; i + 1 < kCount; ++i) nodes[i]->next.instanceId = nodes[i + 1]->getInstanceId();

    ChainRun run{nodes[0], {}};
    Thread thread;
    thread.setName("ChainCollector");
    // 128 * 1024 bytes for 100000 links is about 1.3 bytes a link, so a walk that recursed once
    // per reference would overflow this stack.
    ASSERT_TRUE(thread.start(
        [](void* data) -> uint32_t {
            ChainRun* r = static_cast<ChainRun*>(data);
            collectReferencedObjects(r->head, &r->set);
            return 0;
        },
        &run, 128 * 1024));
    // The thread writes into run, which lives on this stack, so it must end before the set is
    // read.
    thread.join(false);
    // The head is counted although no node refers to it.
    EXPECT_EQ(run.set.size(), static_cast<size_t>(kCount));
}

}  // namespace
}  // namespace engine
