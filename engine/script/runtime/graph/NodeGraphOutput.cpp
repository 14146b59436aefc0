/*
 * Moves a graph's time, walks a graph from its root node and takes an output from allocation to
 * release. A caller sets mode and phase, connects nodes, then activates, which fixes the phase and
 * registers a non-manual output with the manager. Connecting and hashing share one walk with the
 * prepare callback, so both also prepare the nodes they reach at positive weight. That callback
 * hands each node the frame context whose time the advance step moves. The result of destroy tells
 * whether the manager or the caller frees the output.
 */
#include "script/runtime/graph/NodeGraphOutput.h"

#include <new>

#include "app/time/TimeKeeper.h"
#include "core/log/Report.h"
#include "script/runtime/ScriptWrappers.h"
#include "script/runtime/graph/NodeGraphManager.h"

namespace engine {

// At rate 0 only seconds add up and ticks stay 0. Otherwise the result keeps the rate of time, and
// a delta of another rate counts by its seconds.
NodeTime addNodeTime(const NodeTime& time, const NodeTime& delta) {
    NodeTime result;
    if (time.rate == 0) {
        result.seconds = time.seconds + delta.seconds;
        return result;
    }
    result.rate = time.rate;
    if (delta.rate == time.rate) {
        result.ticks = time.ticks + delta.ticks;
    } else {
        // At rate 48, 100 ticks plus 0.5 seconds give 24 + 100 = 124. The cast goes through
        // int64_t because converting a negative double straight to unsigned is undefined.
        const double ticks = static_cast<double>(time.rate) * delta.seconds + static_cast<double>(time.ticks);
        result.ticks = static_cast<uint64_t>(static_cast<int64_t>(ticks));
    }
    result.seconds = static_cast<double>(result.ticks / time.rate);
    return result;
}

namespace WeightedNodeGraph {

namespace {

struct VisitFrame {
    GraphNode* node;
    GraphNode* parent;
    float weight;
    int32_t nextInput;
};

// Nodes are entered (checked and visited) when pushed; the frame then walks
// its inputs one at a time, so the order is the recursive one.
void enter(WeightedVisitor& visitor, void* userData, GraphNode* node, GraphNode* parent, void* a, void* b, void* c,
           float weight) {
    // Checked whatever the weight, so a node followed at weight 0 can still clear the flag.
    if (visitor.threadSafe != 0 && !node->isThreadSafe()) visitor.threadSafe = 0;
    if (weight > 0.0f) visitor.callback(userData, node, parent, a, b, c);
}

}  // namespace

void visitWeighted(WeightedVisitor& visitor, void* userData, GraphNode* node, GraphNode* parent, void* a, void* b,
                   void* c, float weight) {
    if (node == nullptr) return;
    // Only a walk without a parent resets the results; one begun with a parent adds to what the
    // visitor holds.
    if (parent == nullptr) {
        visitor.structureHash = 0;
        visitor.threadSafe = 1;
    }
    constexpr int32_t kInlineFrames = 32;
    VisitFrame inlineFrames[kInlineFrames];
    DynamicArray<VisitFrame> stack(kMemNodeGraphArrays);
    stack.assignBorrowed(inlineFrames, 0, kInlineFrames);

    enter(visitor, userData, node, parent, a, b, c, weight);
    stack.push_back(VisitFrame{node, parent, weight, 0});
    while (!stack.empty()) {
        // This reference must not be used after push_back, since a growing array can move its
        // frames.
        VisitFrame& top = stack.back();
        GraphNode* current = top.node;
        if (top.nextInput >= current->inputCount()) {
            stack.pop_back();
            continue;
        }
        const int32_t i = top.nextInput++;
        const NodePort entry = current->input(i);
        // The next input is reached only after this one's whole subtree: start
        // reading it now (a prefetch of an empty entry or the marker is harmless).
        if (i + 1 < current->inputCount()) __builtin_prefetch(current->input(i + 1).node);
        const uint64_t identity = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entry.node));
        // Hashed before the weight test, so rewiring an input of weight 0 counts too. The index
        // sets the rotation: input 0 turns the term by 1 bit, input 1 by 2. An empty input folds
        // in 0.
        visitor.structureHash ^= structureHashTerm(identity, static_cast<uint32_t>(i));
        if (!isGraphNodePointer(entry.node)) continue;
        // The kind is asked only of an input that its weight does not let in.
        if (!(entry.weight > 0.0f) && !(visitor.followKind1 != 0 && entry.node->kind() == kNodeKindFollowed)) continue;
        // Weights multiply down the path: 0.5 under 0.5 gives 0.25. A followed input of weight 0
        // passes 0 down its subtree, which is checked and hashed without callbacks.
        const auto childWeight = static_cast<float>(static_cast<double>(top.weight) * static_cast<double>(entry.weight));
        enter(visitor, userData, entry.node, current, a, b, c, childWeight);
        stack.push_back(VisitFrame{entry.node, current, childWeight, 0});
    }
}

}  // namespace WeightedNodeGraph

namespace {

void prepareCallback(void* userData, GraphNode* node, GraphNode* parent, void*, void*, void*) {
    node->prepareFrame(*static_cast<const NodeGraphFrameContext*>(userData), parent);
}

WeightedVisitor prepareVisitor() {
    WeightedVisitor visitor;
    visitor.callback = &prepareCallback;
    visitor.followKind1 = 1;
    return visitor;
}

}  // namespace

uint64_t computeStructureHash(NodeGraphOutput& output, GraphNode* node) {
    WeightedVisitor visitor = prepareVisitor();
    WeightedNodeGraph::visitWeighted(visitor, &output.frameContext(), node, nullptr, nullptr, nullptr, nullptr, 1.0f);
    return visitor.structureHash;
}

void advanceOutputTime(NodeGraphOutput& output, float deltaSeconds) {
    NodeGraphFrameContext& context = output.frameContext();
    context.changeFlags = 0;
    const TimeKeeper* keeper = getTimeKeeper();
    context.timeScale = keeper != nullptr ? keeper->timeScale() : 1.0f;
    ++context.frameCounter;
    context.previousTime = context.currentTime;
    // The delta has rate 0, so a clock with ticks converts it from seconds: 0.5 at rate 30 adds 15
    // ticks.
    NodeTime delta;
    delta.seconds = static_cast<double>(deltaSeconds);
    context.currentTime = addNodeTime(context.previousTime, delta);
}

NodeGraphOutput::NodeGraphOutput() = default;

NodeGraphOutput::~NodeGraphOutput() {
    if (scriptHandle_ > 0) freeScriptHandle(scriptHandle_);
}

NodeGraphOutput* newNodeGraphOutput() {
    void* block = memAllocateSimple(sizeof(NodeGraphOutput), kMemNodeGraphRecords, alignof(NodeGraphOutput),
                                    ENGINE_MEM_SITE);
    return new (block) NodeGraphOutput();
}

void deleteNodeGraphOutput(NodeGraphOutput* output) {
    if (output == nullptr) return;
    output->~NodeGraphOutput();
    memFree(output, kMemNodeGraphRecords);
}

void NodeGraphOutput::connect(GraphNode* node, NodeGraphOwner* owner, int32_t port, ScriptObject* scriptObject) {
    if (node == nullptr) {
        reportError("A node graph output cannot be connected to a missing node", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    if (owner == nullptr) {
        reportError("A node graph output cannot be connected without an owner", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    // Both checks come before the first push: all four arrays must gain one entry per connect, or
    // the shared binding index would stop matching.
    owners_.push_back(owner);
    // A negative port picks the last output: with 3 outputs, -1 becomes 2.
    ports_.push_back(port < 0 ? node->outputCount() - 1 : port);
    nodes_.push_back(node);
    context_.frameCounter = 0;
    // The previous handle is released, so connecting again does not leak it.
    if (scriptHandle_ > 0) freeScriptHandle(scriptHandle_);
    scriptHandle_ = scriptObject != nullptr ? newScriptHandle(scriptObject) : 0;
    if (scriptHandle_ < 0) scriptHandle_ = 0;
    WeightedVisitor visitor = prepareVisitor();
    WeightedNodeGraph::visitWeighted(visitor, &context_, node, nullptr, nullptr, nullptr, nullptr, 1.0f);
    context_.threadSafe = visitor.threadSafe;
    hashes_.push_back(visitor.structureHash);
}

void NodeGraphOutput::setUpdateMode(int32_t mode) {
    // Other modes are only stored. The mode must be set before activate, which reads it to decide
    // on registering.
    if (mode == kGraphUpdateManual) {
        if (NodeGraphManager* manager = getNodeGraphManager()) manager->unregisterOutput(this);
    }
    updateMode_ = mode;
}

void NodeGraphOutput::setPhase(int32_t phase) {
    if (registered_ != 0) return;
    if (phase < 0 || phase >= kGraphPhaseCount) {
        reportError("A node graph output's phase must lie in 0 to 6", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    phase_ = phase;
}

void NodeGraphOutput::activate() {
    if (registered_ != 0) return;
    context_.scriptObject = scriptHandle_ > 0 ? getScriptHandleTarget(scriptHandle_) : nullptr;
    if (updateMode_ != kGraphUpdateManual) {
        if (NodeGraphManager* manager = getNodeGraphManager()) manager->registerOutput(this);
    }
    // Set in manual mode too, so destroy queues any activated output while a manager exists.
    registered_ = 1;
}

bool NodeGraphOutput::destroy() {
    destroy_ = 1;
    if (scriptHandle_ > 0) freeScriptHandle(scriptHandle_);
    scriptHandle_ = 0;
    if (registered_ != 0) {
        registered_ = 0;
        if (NodeGraphManager* manager = getNodeGraphManager()) {
            manager->queueUnregister(this);
            return true;
        }
    }
    return false;
}

void NodeGraphOutput::setTime(double seconds) {
    // Only the current time moves; the next advance copies it into previousTime. At rate 0 the
    // ticks come out as 0.
    context_.currentTime.seconds = seconds;
    context_.currentTime.ticks = static_cast<uint64_t>(static_cast<int64_t>(seconds * context_.currentTime.rate));
}

}  // namespace engine
