/*
 * Exercises the node graph manager by building small graphs, binding a root node to an owner
 * through an output, and evaluating phases. Connecting already walks the graph for its hash and
 * thread safety; activating registers the output, and an evaluation then hands its binding records
 * to the owner's processors. Test nodes, owners and processors only count their calls, so results
 * are read from those counters and from the manager's lists. Node destruction is queued and
 * drained by the next evaluation or by an explicit drain. The counters and the live node set are
 * globals, so the fixture's set-up and tear-down keep one test from leaking into the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/frame/Frame.h"
#include "app/frame/FrameHookTable.h"
#include "core/threads/JobScheduler.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "objects/model/GlobalManagerTable.h"
#include "script/runtime/graph/GraphNode.h"
#include "script/runtime/graph/NodeGraphManager.h"
#include "script/runtime/graph/NodeGraphOutput.h"

namespace engine {
namespace {

// --- fixtures -----------------------------------------------------------------------------

std::set<GraphNode*> gLiveNodes;
int32_t gDestroyedNodes = 0;

// Enters itself in gLiveNodes on construction and leaves in the destructor, which lets the fixture
// find nodes that a test left behind. The set has no lock, so nodes must be created and destroyed
// on one thread at a time; the per-node counters are atomic and may be raised from workers.
class TestNode : public GraphNode {
public:
    // The base already brings one output, so the loop starts at 1: outputs = 3 appends two slots
    // and gives ports 0 to 2.
    explicit TestNode(bool threadSafe = true, int32_t kind = 0, int32_t outputs = 1)
        : GraphNode(kind), safe(threadSafe) {
        for (int32_t i = 1; i < outputs; ++i) appendOutputSlot();
        gLiveNodes.insert(this);
    }
    ~TestNode() override {
        gLiveNodes.erase(this);
        ++gDestroyedNodes;
        ++destroyCount;
    }
    bool isThreadSafe() const override { return safe; }
    void prepareFrame(const NodeGraphFrameContext&, GraphNode*) override { prepared.fetch_add(1); }
    void processFrame(int32_t, const NodeGraphFrameContext&, void*, void*) override { processed.fetch_add(1); }

    bool safe;
    std::atomic<int32_t> prepared{0};
    std::atomic<int32_t> processed{0};
    // Shared by all nodes and not reset by the fixture, so a test that reads it has to zero it
    // first.
    static inline int32_t destroyCount = 0;
};

TestNode* makeNode(bool threadSafe = true, int32_t kind = 0, int32_t outputs = 1) {
    return newGraphNode<TestNode>(threadSafe, kind, outputs);
}

// Counts binding records, not processor calls: one call with three records adds 3.
std::atomic<int32_t> gPhaseRuns[kGraphPhaseCount];

// A processor is a plain function without a user argument, so the phase is baked in as a template
// parameter.
template <int32_t Phase>
void countPhase(const OutputBindingRecord*, uint32_t count) {
    gPhaseRuns[Phase].fetch_add(static_cast<int32_t>(count));
}

// The index is the phase. TestOwner looks processors up by phase number, so the order here must
// match.
constexpr GraphProcessor kCountingProcessors[kGraphPhaseCount] = {&countPhase<0>, &countPhase<1>, &countPhase<2>,
                                                                 &countPhase<3>, &countPhase<4>, &countPhase<5>,
                                                                 &countPhase<6>};

// Lists a counting processor for each entry of phases, plus one optional extra. With phases empty
// and extra null it offers none, and its outputs can still be registered without anything being
// run for them.
class TestOwner : public NodeGraphOwner {
public:
    void listProcessors(DynamicArray<GraphProcessorEntry>& out) override {
        for (int32_t phase : phases) out.push_back(GraphProcessorEntry{kCountingProcessors[phase], phase});
        if (extra != nullptr) out.push_back(GraphProcessorEntry{extra, extraPhase});
    }
    // Atomic because the check for changed structure can run on several workers; the test with
    // eight workers compares these counts.
    void structureChanged(NodeGraphFrameContext&, GraphNode*, int32_t) override { changes.fetch_add(1); }
    void setUpdateMode(int32_t value) override { mode = value; }
    int32_t getUpdateMode() const override { return mode; }
    void setTime(double) override {}
    double getTime() const override { return 0.0; }
    void playGraph(NodeHandleSlot*, int32_t, ScriptObject*) override {}
    // Owns no output: the tests create the outputs themselves and the fixture destroys them.
    NodeGraphOutput* ownedOutput() const override { return nullptr; }

    std::vector<int32_t> phases;
    GraphProcessor extra = nullptr;
    int32_t extraPhase = kGraphDefaultPhase;
    std::atomic<int32_t> changes{0};
    int32_t mode = 0;
};

// A device that allows the render-time phase.
class RenderPhaseDevice : public NullDevice {
public:
    RenderPhaseDevice() : NullDevice(0) {}
    bool allowsGraphRenderPhase() override { return true; }
};

class NodeGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        createNodeGraphManager();
        for (auto& runs : gPhaseRuns) runs.store(0);
        gDestroyedNodes = 0;
    }
    // The order matters: outputs first, then nodes, then the manager that frees what is queued.
    // The owners are fixture members and go last, since outputs refer to them.
    void TearDown() override {
        for (NodeGraphOutput* output : outputs) {
            // destroy returns false for an output that was not registered. Nothing is queued then,
            // and the caller has to free it; after true, the manager does.
            if (!output->destroy()) deleteNodeGraphOutput(output);
        }
        // Works on a copy, because the node destructor erases from gLiveNodes and would invalidate
        // an iterator into it. Subtrees appear in full here, so a node may be scheduled although
        // its consumer is scheduled too.
        std::vector<GraphNode*> remaining(gLiveNodes.begin(), gLiveNodes.end());
        for (GraphNode* node : remaining) scheduleGraphNodeDestroy(node);
        destroyNodeGraphManager();
        EXPECT_TRUE(gLiveNodes.empty());
        // The phase test leaves the flag at 1 after its last case.
        setGlobalModeFlag(0);
    }
    NodeGraphManager& manager() { return *getNodeGraphManager(); }

    // Phase and mode are set before connect, and the output is not activated. Because connect
    // visits the graph, hash, thread safety and prepare counts can be read from the result
    // straight away.
    NodeGraphOutput* makeOutput(GraphNode* node, NodeGraphOwner& owner, int32_t phase = kGraphDefaultPhase,
                                int32_t mode = 0) {
        NodeGraphOutput* output = newNodeGraphOutput();
        outputs.push_back(output);
        output->setPhase(phase);
        output->setUpdateMode(mode);
        output->connect(node, &owner, 0, nullptr);
        return output;
    }
    // Destroys through the manager (drained at the next phase).
    void destroyNow(GraphNode* node) {
        // Scheduling only queues the node; the explicit drain frees it without running a phase, so
        // no processor runs as a side effect.
        scheduleGraphNodeDestroy(node);
        manager().drainNodeDestroyQueue();
    }

    // Owners are held by pointer, so a returned reference stays valid when the vector grows.
    TestOwner& makeOwner() { return *owners.emplace_back(std::make_unique<TestOwner>()); }

    // Tear-down destroys each entry. A test that frees an output itself must take it out of this
    // list first.
    std::vector<NodeGraphOutput*> outputs;
    // Owners outlive the outputs, which the manager frees at tear-down.
    std::vector<std::unique_ptr<TestOwner>> owners;
};

bool containsOutput(const DynamicArray<OutputBindingRecord>& records, const NodeGraphOutput* output) {
    return std::any_of(records.begin(), records.end(), [output](const auto& r) { return r.output == output; });
}

// --- phases ----------------------------------------------------------------------------------

TEST_F(NodeGraphTest, PhasesRunOnlyWhenTheirConditionsHold) {
    TestOwner& owner = makeOwner();
    owner.phases = {0, 1, 2, 3, 4, 5, 6};
    TestNode* node = makeNode();
    makeOutput(node, owner)->activate();
    RenderPhaseDevice device;

    struct Case {
        bool playing;
        bool renderingEnabled;
        bool deviceAllows;
        bool expected[kGraphPhaseCount];
    };
    const Case cases[] = {
        {false, true, true, {false, false, true, false, false, true, true}},
        {true, true, true, {true, true, true, true, true, true, true}},
        {true, false, true, {true, true, true, true, true, true, false}},
        {true, true, false, {true, true, true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        for (auto& runs : gPhaseRuns) runs.store(0);
        setGlobalModeFlag(c.playing ? 1 : 0);
        setRenderingEnabled(c.renderingEnabled);
        std::unique_ptr<NullDevice> plain(new NullDevice(0));
        // The device is set as a bare pointer. The plain device dies at the end of each pass, so
        // the current device has to be cleared before that.
        setCurrentGraphicsDevice(c.deviceAllows ? static_cast<GraphicsDevice*>(&device) : plain.get());
        runFrame();  // no time keeper: the fixed-step block does not run
        const FrameHookTable& table = getFrameHookTable();
        // Phases 0 and 1 are reached through their hook slots by hand. They are called in the row
        // without play mode too, where they must count nothing.
        table.slotAt(kGraphPhaseSlots[0])();
        table.slotAt(kGraphPhaseSlots[1])();
        for (int32_t phase = 0; phase < kGraphPhaseCount; ++phase) {
            EXPECT_EQ(gPhaseRuns[phase].load() > 0, c.expected[phase])
                << "playing " << c.playing << " rendering " << c.renderingEnabled << " device "
                << c.deviceAllows << " phase " << phase;
        }
        setCurrentGraphicsDevice(nullptr);
    }
    // Tear-down resets the mode flag but not this switch, which the third row turned off and later
    // tests expect to be on.
    setRenderingEnabled(true);
}

// With no device at all the answer is also no, so the phase query has to cope with a null current
// device.
TEST_F(NodeGraphTest, TheNullDeviceDoesNotAllowTheRenderPhase) {
    NullDevice device(0);
    setCurrentGraphicsDevice(&device);
    EXPECT_FALSE(isGraphRenderPhaseAllowed());
    setCurrentGraphicsDevice(nullptr);
    EXPECT_FALSE(isGraphRenderPhaseAllowed());
}

// Processors get no user argument, so the output to register travels through this global. Clearing
// it makes the registration happen once.
NodeGraphOutput* gLateOutput = nullptr;
// Holds -1 until the processor has run, then 1 or 0 for whether the new binding showed up at once.
// An expected 0 thus also proves that the processor ran.
int32_t gLateRegisteredDuringPhase = -1;

void registerFromProcessor(const OutputBindingRecord*, uint32_t) {
    if (gLateOutput == nullptr) return;
    getNodeGraphManager()->registerOutput(gLateOutput);
    gLateRegisteredDuringPhase = containsOutput(getNodeGraphManager()->parallelBindings(kGraphDefaultPhase),
                                                gLateOutput)
                                     ? 1
                                     : 0;
    gLateOutput = nullptr;
}

// A processor works on arrays that must not change under it, so a registration made meanwhile is
// held back. First evaluation: the late output is in no array and its processor count is 0. Second
// evaluation: it is bound, and the count is 1.
TEST_F(NodeGraphTest, AnOutputRegisteredFromAProcessorWaitsForTheNextEvaluation) {
    TestOwner& first = makeOwner();
    first.extra = &registerFromProcessor;
    TestOwner& late = makeOwner();
    late.phases = {kGraphDefaultPhase};
    makeOutput(makeNode(), first)->activate();
    NodeGraphOutput* lateOutput = makeOutput(makeNode(), late);
    // Registered (flag set) as activate would, but through the processor.
    gLateOutput = lateOutput;
    manager().evaluatePhase(kGraphDefaultPhase);
    EXPECT_EQ(gLateRegisteredDuringPhase, 0);
    EXPECT_EQ(gPhaseRuns[kGraphDefaultPhase].load(), 0) << "its processor ran in the same evaluation";
    EXPECT_FALSE(containsOutput(manager().parallelBindings(kGraphDefaultPhase), lateOutput));
    manager().evaluatePhase(kGraphDefaultPhase);
    EXPECT_TRUE(containsOutput(manager().parallelBindings(kGraphDefaultPhase), lateOutput));
    EXPECT_EQ(gPhaseRuns[kGraphDefaultPhase].load(), 1);
    // The output was registered directly and not through activate, so the test undoes it in the
    // same direct way.
    manager().unregisterOutput(lateOutput);
}

// An output stays registered while at least one of its bindings has another owner. The shared one
// is bound to a and b and survives the removal of a; the single one is bound to a alone and goes.
TEST_F(NodeGraphTest, RemovingOneOfTwoOwnersLeavesTheOutputRegistered) {
    TestOwner& a = makeOwner();
    TestOwner& b = makeOwner();
    TestNode* node = makeNode();
    NodeGraphOutput* shared = makeOutput(node, a);
    shared->connect(node, &b, 0, nullptr);
    shared->activate();
    NodeGraphOutput* single = makeOutput(makeNode(), a);
    single->activate();
    manager().removeComponent(&a);
    const auto& list = manager().outputs();
    EXPECT_NE(std::find(list.begin(), list.end(), shared), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), single), list.end());
}

TEST_F(NodeGraphTest, UnregisteringAnOutputInNeitherListLeavesTheArraysAlone) {
    TestOwner& owner = makeOwner();
    owner.phases = {kGraphDefaultPhase};
    NodeGraphOutput* registered = makeOutput(makeNode(), owner);
    registered->activate();
    // Binds the same node and owner as the registered output but is never activated. Removal
    // therefore has to match the output itself; matching by node or owner would drop the wrong
    // record.
    NodeGraphOutput* stranger = makeOutput(registered->node(0), owner);
    const auto before = manager().parallelBindings(kGraphDefaultPhase).size();
    // Index 0 exists because the owner lists one processor for this phase, which gives one group.
    const auto groupRecords = manager().processorGroups(kGraphDefaultPhase)[0].records.size();
    manager().unregisterOutput(stranger);
    EXPECT_EQ(manager().parallelBindings(kGraphDefaultPhase).size(), before);
    EXPECT_EQ(manager().processorGroups(kGraphDefaultPhase)[0].records.size(), groupRecords);
    EXPECT_EQ(manager().outputs().size(), 1);
}

// --- threads -------------------------------------------------------------------------------------

TEST_F(NodeGraphTest, OneUnsafeNodePutsAllOfTheOutputsBindingsOnTheMainThread) {
    TestOwner& owner = makeOwner();
    TestNode* safeRoot = makeNode();
    // Takes output 0 of the source. An input index of -1 appends to the target's inputs, so the
    // target needs no prepared entry.
    connectGraphNodes(makeNode(), safeRoot, 0, -1);
    NodeGraphOutput* safeOutput = makeOutput(safeRoot, owner);
    safeOutput->activate();

    TestNode* mixedRoot = makeNode();
    connectGraphNodes(makeNode(true), mixedRoot, 0, -1);
    connectGraphNodes(makeNode(false), mixedRoot, 0, -1);
    NodeGraphOutput* mixed = makeOutput(mixedRoot, owner);
    // The thread flag belongs to the output as a whole and is overwritten by each connect, so
    // connecting the unsafe graph last is what sets it to unsafe here.
    mixed->connect(makeNode(), &owner, 0, nullptr);  // the last connect decides: all safe
    mixed->connect(mixedRoot, &owner, 0, nullptr);   // back to unsafe
    mixed->activate();

    EXPECT_TRUE(containsOutput(manager().parallelBindings(kGraphDefaultPhase), safeOutput));
    EXPECT_FALSE(containsOutput(manager().mainThreadBindings(kGraphDefaultPhase), safeOutput));
    const auto& main = manager().mainThreadBindings(kGraphDefaultPhase);
    // Three connect calls made three bindings, and all three land on the main thread, including
    // the one whose own node is safe.
    EXPECT_EQ(std::count_if(main.begin(), main.end(), [mixed](const auto& r) { return r.output == mixed; }), 3);
    EXPECT_FALSE(containsOutput(manager().parallelBindings(kGraphDefaultPhase), mixed));
}

// Builds 64 outputs over small graphs, edits half of them and evaluates:
// the owners' structure-change counts, per output.
std::vector<int32_t> runEditedGraphs(NodeGraphTest& test, std::vector<NodeGraphOutput*>& outputs) {
    constexpr int32_t kOutputs = 64;
    std::vector<std::unique_ptr<TestOwner>> owners;
    std::vector<TestNode*> roots;
    for (int32_t i = 0; i < kOutputs; ++i) {
        owners.push_back(std::make_unique<TestOwner>());
        TestNode* root = makeNode(i % 5 != 0);
        for (int32_t k = 0; k < 1 + i % 4; ++k) connectGraphNodes(makeNode(), root, 0, -1);
        roots.push_back(root);
        NodeGraphOutput* output = newNodeGraphOutput();
        outputs.push_back(output);
        output->connect(root, owners.back().get(), 0, nullptr);
        output->activate();
    }
    (void)test;
    // Evaluates the unedited graphs first, so that a change counted later can only come from the
    // edit.
    getNodeGraphManager()->evaluatePhase(kGraphDefaultPhase);
    for (int32_t i = 0; i < kOutputs; i += 2) {
        // Read before disconnecting, which empties the entry. With i = 2 the inputs x, y, z become
        // empty, y, z, x: each remaining node keeps its index and only x moves, from 0 to 3.
        GraphNode* first = roots[i]->input(0).node;
        roots[i]->disconnectInput(0);
        connectGraphNodes(first, roots[i], 0, -1);  // moves the input to the end
    }
    getNodeGraphManager()->evaluatePhase(kGraphDefaultPhase);
    // The evaluation before this one reports the edit. This one must add nothing, as the new hash
    // has been stored by then; otherwise the count would be 2.
    getNodeGraphManager()->evaluatePhase(kGraphDefaultPhase);
    std::vector<int32_t> counts;
    for (auto& owner : owners) counts.push_back(owner->changes.load());
    for (NodeGraphOutput* output : outputs) output->destroy();
    getNodeGraphManager()->evaluatePhase(kGraphDefaultPhase);  // frees the outputs
    // The pointers are dead after the evaluation above. Clearing also lets the caller pass the
    // same vector to a second run.
    outputs.clear();
    return counts;
}

// Compares change counts and not hashes, because hashes are built from node addresses and differ
// between two runs. The first run has no scheduler of this test's making, the second has eight
// workers.
TEST_F(NodeGraphTest, ResultsAreEqualWithoutWorkersAndWithEight) {
    std::vector<NodeGraphOutput*> scratch;
    const std::vector<int32_t> single = runEditedGraphs(*this, scratch);
    createJobScheduler(nullptr, "Node Graph Test", 8);
    const std::vector<int32_t> parallel = runEditedGraphs(*this, scratch);
    destroyJobScheduler();
    EXPECT_EQ(single, parallel);
    for (size_t i = 0; i < single.size(); ++i) {
        // Every even root's first input moved to its end (leaving an empty entry).
        EXPECT_EQ(single[i], i % 2 == 0 ? 1 : 0) << i;
    }
}

// --- traversal -------------------------------------------------------------------------------------

TEST_F(NodeGraphTest, PortMinusOneBindsTheLastOutput) {
    TestOwner& owner = makeOwner();
    TestNode* node = makeNode(true, 0, 3);
    NodeGraphOutput* output = newNodeGraphOutput();
    outputs.push_back(output);
    output->connect(node, &owner, -1, nullptr);
    EXPECT_EQ(output->port(0), 2);
}

// The link to the zero-weight node counts, but its own inputs do not. If the walk entered it, the
// link from below would add a second term, and the hash would no longer equal the single term for
// input 0.
TEST_F(NodeGraphTest, AZeroWeightInputJoinsTheHashButIsNotEntered) {
    TestOwner& owner = makeOwner();
    TestNode* root = makeNode();
    TestNode* zero = makeNode();
    TestNode* below = makeNode();
    connectGraphNodes(below, zero, 0, -1);
    connectGraphNodes(zero, root, 0, -1);
    root->setInputWeight(0, 0.0f);
    NodeGraphOutput* output = makeOutput(root, owner);
    const uint64_t withZero = output->hash(0);
    EXPECT_EQ(withZero, structureHashTerm(reinterpret_cast<uintptr_t>(zero), 0));
    EXPECT_EQ(below->prepared.load(), 0);
    EXPECT_EQ(zero->prepared.load(), 0) << "a weight of 0 is not visited";
    // One visit comes from connect, as nothing has been activated or evaluated.
    EXPECT_EQ(root->prepared.load(), 1);
}

TEST_F(NodeGraphTest, StructureHashRules) {
    TestOwner& owner = makeOwner();
    TestNode* lone = makeNode();
    EXPECT_EQ(makeOutput(lone, owner)->hash(0), 0u) << "a node without inputs";

    TestNode* root = makeNode();
    TestNode* a = makeNode();
    TestNode* b = makeNode();
    connectGraphNodes(a, root, 0, -1);
    connectGraphNodes(b, root, 0, -1);
    NodeGraphOutput* output = makeOutput(root, owner);
    const uint64_t before = output->hash(0);
    root->setInputNode(0, b);
    root->setInputNode(1, a);
    // Terms are combined by XOR, which alone ignores order. The rotation by input index is what
    // makes a swap of two nodes visible.
    EXPECT_NE(computeStructureHash(*output, root), before) << "swapped inputs";
    // One weight is lowered and the other set to 0 before the original order is restored. The hash
    // still returns to its first value, so even a zero-weight input keeps its term.
    root->setInputWeight(0, 0.25f);
    root->setInputWeight(1, 0.0f);
    root->setInputNode(0, a);
    root->setInputNode(1, b);
    EXPECT_EQ(computeStructureHash(*output, root), before) << "weights do not enter the hash";
}

TEST_F(NodeGraphTest, TheHashRotatesByInputIndexPlusOneModulo64) {
    const uint64_t identity = 0x0000'7f12'3456'7890ull;
    const uint64_t m = identity * kStructureHashMultiplier;
    // The two shifts add up to 64 and form a rotation. Input 62 is the last that works this way,
    // with shifts of 63 and 1; input 63 would shift by 64, which is undefined for a 64-bit value.
    for (uint32_t i : {0u, 1u, 30u, 61u, 62u}) {
        EXPECT_EQ(structureHashTerm(identity, i), (m << (i + 1)) | (m >> (63 - i))) << "input " << i;
    }
    // From input 63 on the count wraps: 63 rotates by 0 and 64 by 1, the same as input 0.
    for (uint32_t i : {62u, 63u, 64u, 65u}) {
        EXPECT_EQ(structureHashTerm(identity, i), std::rotl(m, static_cast<int>((i + 1) % 64))) << "input " << i;
    }

    // A node in the largest class with 65 inputs hashes them all by the same rule.
    TestOwner& owner = makeOwner();
    TestNode* root = makeNode();
    std::vector<TestNode*> inputs;
    uint64_t expected = 0;
    // 65 inputs reach index 64, the first one that shares its rotation with an earlier input, so
    // the wrap is tested through a real node as well.
    for (uint32_t i = 0; i < 65; ++i) {
        inputs.push_back(makeNode());
        ASSERT_TRUE(connectGraphNodes(inputs.back(), root, 0, -1));
        expected ^= std::rotl(reinterpret_cast<uintptr_t>(inputs.back()) * kStructureHashMultiplier,
                              static_cast<int>((i + 1) % 64));
    }
    EXPECT_EQ(root->portSizeClass(), kNodePortClassCount - 1);
    EXPECT_EQ(makeOutput(root, owner)->hash(0), expected);
}

// Inputs of the followed kind are reached even at weight 0, just for the thread-safety check: an
// unsafe one clears the flag but gets no prepareFrame call. An input of kind 0 at weight 0 is not
// reached, so its being unsafe has no effect.
TEST_F(NodeGraphTest, TheThreadSafetyFlagFallsAtAnUnsafeNodeTheCallbackSkips) {
    TestOwner& owner = makeOwner();
    TestNode* root = makeNode();
    TestNode* followed = makeNode(false, kNodeKindFollowed);
    connectGraphNodes(followed, root, 0, -1);
    root->setInputWeight(0, 0.0f);
    NodeGraphOutput* output = makeOutput(root, owner);
    EXPECT_EQ(output->frameContext().threadSafe, 0);
    EXPECT_EQ(followed->prepared.load(), 0) << "reached with weight 0: not visited";

    TestNode* other = makeNode();
    connectGraphNodes(makeNode(false), other, 0, -1);
    other->setInputWeight(0, 0.0f);
    EXPECT_EQ(makeOutput(other, owner)->frameContext().threadSafe, 1) << "a zero-weight input of kind 0 is not reached";
}

TEST_F(NodeGraphTest, ManualOutputsAreNeverRegistered) {
    TestOwner& owner = makeOwner();
    NodeGraphOutput* manual = makeOutput(makeNode(), owner, kGraphDefaultPhase, kGraphUpdateManual);
    manual->activate();
    EXPECT_TRUE(manager().outputs().empty());
    NodeGraphOutput* live = makeOutput(makeNode(), owner);
    live->activate();
    EXPECT_EQ(manager().outputs().size(), 1);
    // Switching a live output to manual takes it out at once, without waiting for an evaluation.
    live->setUpdateMode(kGraphUpdateManual);
    EXPECT_TRUE(manager().outputs().empty());
    EXPECT_FALSE(containsOutput(manager().parallelBindings(kGraphDefaultPhase), live));
}

TEST_F(NodeGraphTest, DestroyingAnOutputNeverActivatedOnlyMarksIt) {
    TestOwner& owner = makeOwner();
    NodeGraphOutput* output = makeOutput(makeNode(), owner);
    // This test frees the output itself, so tear-down must not see it.
    outputs.pop_back();
    EXPECT_FALSE(output->destroy());
    EXPECT_TRUE(output->isDestroyed());
    EXPECT_EQ(output->scriptHandle(), 0);
    // A queued output would be freed by this evaluation. It is not queued, so it can still be read
    // afterwards and has to be deleted by hand.
    manager().evaluatePhase(kGraphDefaultPhase);  // nothing was queued
    EXPECT_TRUE(output->isDestroyed());
    deleteNodeGraphOutput(output);
}

// One advance by 0.25 moves 1.5 into the previous time, gives 1.75 as the current one and raises
// the frame counter from 0 to 1.
TEST_F(NodeGraphTest, TimeAdvancesByTheUpdateMode) {
    TestOwner& owner = makeOwner();
    NodeGraphOutput* output = makeOutput(makeNode(), owner);
    output->setTime(1.5);
    advanceOutputTime(*output, 0.25f);
    EXPECT_DOUBLE_EQ(output->frameContext().currentTime.seconds, 1.75);
    EXPECT_DOUBLE_EQ(output->frameContext().previousTime.seconds, 1.5);
    EXPECT_EQ(output->frameContext().frameCounter, 1);

    struct Case {
        NodeTime time;
        NodeTime delta;
        uint64_t ticks;
        double seconds;
    };
    const Case cases[] = {
        {{2.0, 0, 0}, {0.5, 0, 0}, 0, 2.5},
        {{1.0, 60, 60}, {0.0, 30, 60}, 90, 1.0},
        {{0.0, 59, 60}, {0.5, 0, 0}, 89, 1.0},
    };
    // Without ticks the seconds simply add up. With 60 as the third value, 60 + 30 ticks give 90,
    // and 59 ticks plus half a second give 89. Both report 1.0 seconds, which is 90 / 60 and 89 /
    // 60 without the fraction.
    for (const Case& c : cases) {
        const NodeTime sum = addNodeTime(c.time, c.delta);
        EXPECT_EQ(sum.ticks, c.ticks);
        EXPECT_DOUBLE_EQ(sum.seconds, c.seconds);
    }
}

// --- nodes ------------------------------------------------------------------------------------------

TEST_F(NodeGraphTest, TheFourthInputMovesTheFreshPortsUpOneClass) {
    TestNode* node = makeNode();
    for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(node->connectInput(makeNode(), -1));
    EXPECT_EQ(node->portSizeClass(), 0);
    ASSERT_TRUE(node->connectInput(makeNode(), -1));
    EXPECT_EQ(node->portSizeClass(), 1);
    EXPECT_EQ(node->inputCount(), 4);
    EXPECT_EQ(node->outputCount(), 1) << "the outputs move along";
}

TEST_F(NodeGraphTest, ConnectionRules) {
    TestNode* target = makeNode();
    TestNode* source = makeNode();
    // Connecting null appends an empty entry, which gives the marker a place to sit.
    ASSERT_TRUE(target->connectInput(nullptr, -1));
    target->setInputNode(0, kGraphOutputMarker);
    // An entry that holds the marker counts as taken, so the source is refused and the marker
    // stays. With one input, 5 lies past the end, and -1 is the only negative index with a
    // meaning.
    EXPECT_FALSE(target->connectInput(source, 0));
    EXPECT_EQ(target->input(0).node, kGraphOutputMarker);
    EXPECT_FALSE(target->connectInput(source, 5)) << "past the end";
    EXPECT_FALSE(target->connectInput(source, -2));

    TestNode* consumer = makeNode();
    TestNode* second = makeNode();
    ASSERT_TRUE(connectGraphNodes(source, consumer, 0, -1));
    EXPECT_FALSE(source->setOutput(second, 0)) << "output 0 already has a consumer";
    EXPECT_EQ(source->output(0).node, consumer);
    EXPECT_FALSE(connectGraphNodes(source, second, 0, -1));
    // The refused connection must leave nothing half done: no input entry was appended to the
    // second node, although -1 asked for one.
    EXPECT_EQ(second->inputCount(), 0);
    // An index outside the inputs answers -1, while a fresh connection starts with weight 1.
    EXPECT_FLOAT_EQ(consumer->getInputWeight(7), -1.0f);
    EXPECT_FLOAT_EQ(consumer->getInputWeight(-1), -1.0f);
    EXPECT_FLOAT_EQ(consumer->getInputWeight(0), 1.0f);
}

TEST_F(NodeGraphTest, DestroyingANodeDestroysItsInputSubtreeOnce) {
    // root <- a, root <- b, a <- shared, b <- shared
    TestNode* root = makeNode();
    TestNode* a = makeNode();
    TestNode* b = makeNode();
    // Needs two outputs because one output takes a single consumer: port 0 feeds a, port 1 feeds
    // b.
    TestNode* shared = makeNode(true, 0, 2);
    connectGraphNodes(a, root, 0, -1);
    connectGraphNodes(b, root, 0, -1);
    connectGraphNodes(shared, a, 0, -1);
    connectGraphNodes(shared, b, 1, -1);
    TestNode* bystander = makeNode();
    const NodeHandle handle = shared->handle();
    ASSERT_TRUE(handle.isValid());
    TestNode::destroyCount = 0;
    destroyNow(root);
    // Root, a, b and shared make 4. Shared is reached along two paths, so a walk that did not
    // remember visited nodes would destroy it twice.
    EXPECT_EQ(TestNode::destroyCount, 4);
    EXPECT_EQ(gLiveNodes.count(bystander), 1u);
    EXPECT_FALSE(handle.isValid());
}

TEST_F(NodeGraphTest, AConsumerNoLongerReadsADestroyedInput) {
    TestNode* consumer = makeNode();
    TestNode* input = makeNode();
    connectGraphNodes(input, consumer, 0, -1);
    destroyNow(input);
    // The consumer survives and its link is cleared, so a later walk can't follow a pointer to a
    // freed node.
    EXPECT_EQ(consumer->input(0).node, nullptr);
}

TEST_F(NodeGraphTest, DestroyingABoundNodeTakesItsOutputOutOfThePhases) {
    TestOwner& owner = makeOwner();
    owner.phases = {kGraphDefaultPhase};
    TestNode* root = makeNode();
    NodeGraphOutput* output = makeOutput(root, owner);
    output->activate();
    TestNode* other = makeNode();
    makeOutput(other, owner)->activate();
    // Only queued here. The evaluation has to drain the queue and drop the bound output before it
    // runs processors, or the count below would be 2.
    scheduleGraphNodeDestroy(root);
    manager().evaluatePhase(kGraphDefaultPhase);
    EXPECT_FALSE(containsOutput(manager().parallelBindings(kGraphDefaultPhase), output));
    EXPECT_EQ(manager().outputs().size(), 1);
    EXPECT_EQ(gPhaseRuns[kGraphDefaultPhase].load(), 1) << "only the other output is processed";
}

// Nodes live one at a time, so one slot more than the prepared ones is enough however many rounds
// run. Every thousandth handle is kept, 20 in all; their slots may have been used again, and the
// generation must tell the old handles apart.
TEST_F(NodeGraphTest, DestroyedNodesReturnTheirSlotsSoTheSlotCountStaysBounded) {
    const uint32_t prepared = manager().handleSlots().slotCount();
    EXPECT_EQ(prepared, static_cast<uint32_t>(kPreparedSlotCount));
    std::vector<NodeHandle> old;
    for (int32_t round = 0; round < 20000; ++round) {
        TestNode* node = makeNode();
        const NodeHandle handle = node->handle();
        if (round % 1000 == 0) old.push_back(handle);
        destroyNow(node);
    }
    EXPECT_LE(manager().handleSlots().slotCount(), prepared + 1);
    for (const NodeHandle& handle : old) EXPECT_FALSE(handle.isValid());
}

TEST_F(NodeGraphTest, ASlotWhoseGenerationWouldWrapIsRetired) {
    TestNode* node = makeNode();
    NodeHandle handle = node->handle();
    // The slot and the handle get the same generation, so the handle still matches until the node
    // is destroyed. That destruction takes the slot to the end of the range.
    handle.slot->generation = INT32_MAX - 1;
    handle.generation = INT32_MAX - 1;
    destroyNow(node);
    EXPECT_FALSE(handle.isValid());
    // Creates more nodes than there are prepared slots, and keeps them all, so a slot wrongly
    // returned to the free list would have to turn up.
    for (int32_t i = 0; i < kPreparedSlotCount + 4; ++i) {
        TestNode* fresh = makeNode();
        EXPECT_NE(fresh->handle().slot, handle.slot);
    }
}

TEST_F(NodeGraphTest, NodesNobodyDestroyedAreFreedWithTheManager) {
    TestNode* root = makeNode();
    connectGraphNodes(makeNode(), root, 0, -1);
    connectGraphNodes(makeNode(), root, 0, -1);
    EXPECT_EQ(manager().liveNodeCount(), 3u);
    destroyNodeGraphManager();
    EXPECT_TRUE(gLiveNodes.empty());
    // Tear-down destroys a manager as well, so the test puts a new one in place.
    createNodeGraphManager();
}

TEST_F(NodeGraphTest, APlainNodeKeepsItsThreadSafetyAfterProcessing) {
    // A plain GraphNode does not enter gLiveNodes, so tear-down would not schedule it; the test
    // destroys it itself.
    GraphNode* plain = newGraphNode<GraphNode>(kNodeKindScript);
    NodeGraphFrameContext context;
    EXPECT_TRUE(plain->isThreadSafe());
    plain->processFrame(0, context, nullptr, nullptr);
    EXPECT_TRUE(plain->isThreadSafe());
    EXPECT_EQ(plain->methodIndex(), 0);
    destroyNow(plain);
}

TEST_F(NodeGraphTest, PortPoolsRefillAndTheLargestClassGrowsInPlace) {
    NodePortPools& pools = manager().portPools();
    NodePortRecord* record = pools.acquire(kNodePortClassCount - 1);
    // Taking a record only asks for more; the pool grows when refill is called, and the total then
    // doubles.
    EXPECT_TRUE(pools.refillRequested());
    const int32_t total = pools.totalRecords(kNodePortClassCount - 1);
    pools.refill();
    EXPECT_FALSE(pools.refillRequested());
    EXPECT_EQ(pools.totalRecords(kNodePortClassCount - 1), 2 * total);
    // There is no larger class to move to, so the same record stays and its input capacity
    // doubles. Pointers to the record remain valid, which is not so when a smaller class moves up.
    EXPECT_EQ(pools.grow(record), record);
    EXPECT_EQ(record->inputs.capacity(), 2 * nodePortCapacity(kNodePortClassCount - 1));
    pools.release(record);
    EXPECT_EQ(pools.recordsInUse(kNodePortClassCount - 1), 0);
}

// Records returned on other threads wait in those threads' caches, count as
// free, and come back to the free stacks when the threads end: taking as many
// again allocates nothing.
TEST_F(NodeGraphTest, RecordsReturnedOnEndedThreadsAreReusedNotLeaked) {
    NodePortPools& pools = manager().portPools();
    constexpr int32_t kHeld = 40;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&pools] {
            std::vector<NodePortRecord*> held;
            // All 40 records are held before the first goes back, so one thread can't keep reusing
            // a single record.
            for (int32_t i = 0; i < kHeld; ++i) held.push_back(pools.acquire(1));
            for (NodePortRecord* record : held) pools.release(record);
        });
    }
    // The caches are handed back when the threads end, so the counts below mean something only
    // after every join.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(pools.recordsInUse(1), 0);
    const int32_t total = pools.totalRecords(1);
    std::vector<NodePortRecord*> again;
    // Takes exactly as many records as exist. If one were stuck in an ended thread's cache, the
    // pool would have to allocate and the total would rise.
    for (int32_t i = 0; i < total; ++i) again.push_back(pools.acquire(1));
    EXPECT_EQ(pools.totalRecords(1), total);
    EXPECT_EQ(pools.recordsInUse(1), total);
    for (NodePortRecord* record : again) pools.release(record);
    EXPECT_EQ(pools.recordsInUse(1), 0);
}

// A thread that outlives the pools it cached records for ends without
// touching them: the pools took the records back when they went away.
TEST_F(NodeGraphTest, AThreadEndingAfterItsPoolsWentAwayLeavesThemAlone) {
    std::atomic<int32_t> step{0};
    std::thread worker([&step] {
        NodePortPools& pools = getNodeGraphManager()->portPools();
        // Acquire and release leave one record in this thread's cache, which ties the thread to
        // these pools.
        pools.release(pools.acquire(2));
        step.store(1);
        while (step.load() != 2) std::this_thread::yield();
    });
    while (step.load() != 1) std::this_thread::yield();
    // Runs while the worker waits between step 1 and step 2, so the pools go away before the
    // thread's cache does. Only after step 2 may the worker end.
    destroyNodeGraphManager();
    createNodeGraphManager();
    step.store(2);
    worker.join();
    // Reads the new manager's pools, which the ending thread must not have changed.
    EXPECT_EQ(manager().portPools().recordsInUse(2), 0);
}

}  // namespace
}  // namespace engine
