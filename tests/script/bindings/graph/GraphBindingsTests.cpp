// Script-defined graph nodes, the graph component base and the node graph's
// internal calls, through the real managed runtime: the binding start-up
// registers every module, then the engine assembly and the fixtures load.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mono/MonoScriptRuntime.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/BindingStartupSlot.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptRuntimeSeam.h"
#include "script/runtime/ScriptWrappers.h"
#include "script/runtime/graph/NodeGraphManager.h"
#include "script/runtime/graph/ScriptGraphNodes.h"
#include "script/runtime/graph/WeightedGraphComponentBase.h"
#include "support/ReportCapture.h"
#include "support/ScriptAssemblyFile.h"

namespace engine {
namespace {

// Filled once by the environment below and used by all tests; it must outlive them because the
// installed interface points to it.
ScriptRuntimeApi api;
ScriptImage* fixtureImage = nullptr;

// Starts the script runtime once for the whole process. The order counts: the interface is
// installed first, the runtime is initialised next, and the bindings are registered before the
// assemblies that use them are loaded.
class GraphRuntimeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        // Has to precede initialisation, which is when Mono installs its signal handlers.
        api.configSignalChaining(1);
        ASSERT_NE(api.initRuntime("engine-graph-binding-tests", "v4.0.30319"), nullptr);
        installScriptBindings();
        ASSERT_TRUE(runInstalledBindingStartup());
        ScriptImage* engineImage = test::loadScriptAssemblyFile(api, ENGINE_TEST_ENGINE_ASSEMBLY);
        fixtureImage = test::loadScriptAssemblyFile(api, ENGINE_TEST_GRAPH_ASSEMBLY);
        ASSERT_NE(engineImage, nullptr);
        ASSERT_NE(fixtureImage, nullptr);
        // Tells the engine code that scripting is up and which image holds its managed classes;
        // the locked-node test below also finds its class through it.
        ScriptRuntimeSeam& seam = scriptRuntimeSeam();
        seam.managerPresent = true;
        seam.engineImage = engineImage;
    }
};

// Registers the environment during static initialisation, before the tests run. GoogleTest takes
// ownership of the object and deletes it.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GraphRuntimeEnvironment);

// A missing class is recorded as a failure, but null still goes back to the caller.
ScriptClass* fixtureClass(const char* name) {
    ScriptClass* found = api.classFromName(fixtureImage, "GraphTests", name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Matches by name alone and keeps the last match, so overloads cannot be told apart; a method
// looked up here needs a name of its own.
ScriptMethod* findMethod(ScriptClass* scriptClass, const char* methodName) {
    void* iterator = nullptr;
    ScriptMethod* found = nullptr;
    while (ScriptMethod* method = api.classNextMethod(scriptClass, &iterator)) {
        if (std::strcmp(api.methodName(method), methodName) == 0) found = method;
    }
    EXPECT_NE(found, nullptr) << methodName;
    return found;
}

// Invokes a static method of the fixture class Calls, hence the null receiver. Arguments follow
// Mono's convention: the address of a value type, but the object pointer itself for a reference
// type. A managed exception fails the test, even when the caller asks for its class name.
ScriptObject* callFixture(const char* methodName, void** arguments, std::string* exceptionClass = nullptr) {
    ScriptMethod* found = findMethod(fixtureClass("Calls"), methodName);
    ScriptObject* exception = nullptr;
    ScriptObject* result = api.invoke(found, nullptr, arguments, &exception);
    if (exceptionClass != nullptr) {
        *exceptionClass = exception != nullptr ? getScriptClassName(getScriptObjectClass(exception)) : "";
    }
    EXPECT_EQ(exception, nullptr) << methodName << " raised "
                                  << (exception ? getScriptClassName(getScriptObjectClass(exception)) : "");
    return result;
}

// A fixture counter: "Class.field".
int32_t staticInt(const char* className, const char* fieldName) {
    // The counters live in managed static fields and keep their values from test to test, so
    // callers compare with a reading taken earlier instead of with a fixed number.
    const std::string name = std::string(className) + "." + fieldName;
    void* arguments[] = {newScriptStringUtf8(name.c_str())};
    ScriptObject* boxed = callFixture("Counter", arguments);
    int32_t value = -1;
    // The result is a boxed integer, whose value lies directly behind the object header. Without a
    // result the answer stays -1.
    if (boxed != nullptr) std::memcpy(&value, reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

// The fixture methods report what went wrong as text, so the tests expect an empty string.
std::string callForText(const char* methodName, void** arguments = nullptr) {
    ScriptObject* result = callFixture(methodName, arguments);
    return convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(result)).c_str();
}

// A node whose setTime and setPlayState calls are counted natively.
class CountingNode : public GraphNode {
public:
    CountingNode() : GraphNode(0) {}
    // Counts first and then does what a plain node does, so the graph behaves as if the counter
    // were absent.
    void setTime(double seconds) override {
        ++times;
        GraphNode::setTime(seconds);
    }
    void setPlayState(int32_t state) override {
        ++states;
        GraphNode::setPlayState(state);
    }
    int32_t times = 0;
    int32_t states = 0;
};

// Supplies the hooks the component base leaves to its subclasses and records their use, so tests
// can see when they run.
class TestGraphComponent : public WeightedGraphComponentBase {
public:
    TestGraphComponent() : WeightedGraphComponentBase(kMemDefault, 1) {}
    void structureChanged(NodeGraphFrameContext&, GraphNode*, int32_t) override { ++changes; }
    void setUpdateMode(int32_t value) override { mode = value; }
    int32_t getUpdateMode() const override { return mode; }
    void beforeOutputCreated() override {
        ++prePlays;
        // Remembers which output is owned at the moment the hook runs. That is what shows whether
        // it came before the new output was made.
        outputAtPrePlay = ownedOutput();
    }
    int32_t changes = 0;
    int32_t mode = 0;
    int32_t prePlays = 0;
    NodeGraphOutput* outputAtPrePlay = nullptr;
};

// A wrapper of the fixture's component class over a native component (null: gone).
ScriptObject* componentWrapper(TestGraphComponent* component) {
    ScriptObject* wrapper = newScriptObject(fixtureClass("TestGraphComponent"));
    // Converted to the base pointer before its bytes are copied, because a copy of raw bytes makes
    // no adjustment and the two addresses need not be equal. A null component stays null.
    ReflectedObject* native = component;
    std::memcpy(reinterpret_cast<char*>(wrapper) + kScriptWrapperNativeOffset, &native, sizeof native);
    return wrapper;
}

// Gives every test a new graph manager, so method records, nodes and outputs do not carry over.
// The managed runtime does stay, along with its static counters.
class GraphScriptTest : public ::testing::Test {
protected:
    void SetUp() override { createNodeGraphManager(); }
    void TearDown() override { destroyNodeGraphManager(); }
    NodeGraphManager& manager() { return *getNodeGraphManager(); }
    // Nodes scheduled for destruction are really destroyed when the phase is evaluated, so tests
    // call this before checking the effect and before the manager goes away.
    void drain() { manager().evaluatePhase(kGraphDefaultPhase); }
};

// --- script node classes -------------------------------------------------------------------

TEST_F(GraphScriptTest, AClassWithOnlyTheProcessMethodGetsARecordAndItsOtherCallsDoNothing) {
    GraphNode* node = newGraphNode<GraphNode>(kNodeKindScript, fixtureClass("OnlyProcess"), nullptr);
    // Valid record indices start at 1 here; a class without any of the node methods gets -1, as
    // the next test shows.
    ASSERT_GE(node->methodIndex(), 1);
    const ScriptNodeMethods* methods = manager().getNodeMethods(node->methodIndex());
    ASSERT_NE(methods, nullptr);
    EXPECT_FALSE(methods->process.empty());
    EXPECT_TRUE(methods->prepare.empty());
    EXPECT_TRUE(methods->setTime.empty());
    EXPECT_TRUE(methods->setPlayState.empty());
    EXPECT_TRUE(methods->destroy.empty());
    EXPECT_FALSE(node->isThreadSafe());

    CountingNode* input = newGraphNode<CountingNode>();
    ASSERT_TRUE(connectGraphNodes(input, node, 0, -1));
    // The class defines neither method, so both calls end at this node: the input's counters stay
    // at 0, while the node's own play state is still changed.
    node->setTime(1.0);
    node->setPlayState(0);
    EXPECT_EQ(input->times, 0) << "set time is not passed to the inputs";
    EXPECT_EQ(input->states, 0) << "set play state is not passed to the inputs";
    EXPECT_EQ(node->playState(), 0);

    const int32_t before = staticInt("OnlyProcess", "processed");
    NodeGraphFrameContext context;
    node->processFrame(0, context, nullptr, nullptr);
    EXPECT_EQ(staticInt("OnlyProcess", "processed"), before + 1);

    // A plain node passes both on.
    GraphNode* plain = newGraphNode<GraphNode>(0);
    CountingNode* plainInput = newGraphNode<CountingNode>();
    connectGraphNodes(plainInput, plain, 0, -1);
    // The counterpart to the script node above: the same two calls reach the input once each.
    plain->setTime(2.0);
    plain->setPlayState(0);
    EXPECT_EQ(plainInput->times, 1);
    EXPECT_EQ(plainInput->states, 1);
    scheduleGraphNodeDestroy(node);
    scheduleGraphNodeDestroy(plain);
    drain();
}

TEST_F(GraphScriptTest, ClassesMapToRecordsThroughTheirFirstPlainBase) {
    const int16_t base = manager().methodIndexForClass(fixtureClass("OnlyProcess"));
    ASSERT_GE(base, 1);
    // Noted after the first lookup, so the two lookups that follow can be shown to add no record.
    const uint32_t records = manager().methodRecordCount();
    EXPECT_EQ(manager().methodIndexForClass(fixtureClass("SealedOnlyProcess")), base);
    EXPECT_EQ(manager().methodRecordCount(), records);
    EXPECT_EQ(manager().methodIndexForClass(fixtureClass("NoMethods")), -1);
    EXPECT_EQ(manager().methodRecordCount(), records) << "no record is kept for a class without methods";

    // A node can still be made from a class without methods; it just has no record.
    GraphNode* none = newGraphNode<GraphNode>(kNodeKindScript, fixtureClass("NoMethods"), nullptr);
    EXPECT_EQ(none->methodIndex(), -1);
    EXPECT_FALSE(none->isThreadSafe());
    // Flushing drops the records, so an index obtained earlier must not be used to look one up
    // afterwards.
    manager().flushFrameCaches();
    EXPECT_EQ(manager().methodRecordCount(), 0u);
    scheduleGraphNodeDestroy(none);
    drain();
}

TEST_F(GraphScriptTest, AScriptNodeGetsEveryCallItsClassDefines) {
    NodeHandle handle;
    void* none[] = {nullptr};
    ScriptObject* boxed = callFixture("MakeScriptNode", none);
    ASSERT_NE(boxed, nullptr);
    // The script returns a boxed handle; its slot and generation are copied out from behind the
    // object header.
    std::memcpy(&handle, reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, sizeof handle);
    ASSERT_TRUE(handle.isValid());
    GraphNode* node = handle.slot->node;
    // Read before the graph is played, because each check below expects exactly one more than
    // this.
    const int32_t prepares = staticInt("FullNode", "prepares");
    const int32_t processes = staticInt("FullNode", "processes");

    TestGraphComponent component;
    component.playGraph(handle.slot, handle.generation, nullptr);
    EXPECT_EQ(staticInt("FullNode", "prepares"), prepares + 1) << "connecting prepares the graph";
    // Advancing the outputs and evaluating the phase together make one frame, in which the node is
    // processed once.
    manager().advanceOutputs();
    manager().evaluatePhase(kGraphDefaultPhase);
    EXPECT_EQ(staticInt("FullNode", "processes"), processes + 1);
    EXPECT_EQ(staticInt("FullNode", "lastFrameCounter"), 1);

    const int32_t setTimes = staticInt("FullNode", "setTimes");
    const int32_t playStates = staticInt("FullNode", "playStates");
    node->setTime(0.5);
    EXPECT_EQ(staticInt("FullNode", "setTimes"), setTimes + 1);
    node->setPlayState(0);
    EXPECT_EQ(staticInt("FullNode", "playStates"), playStates + 1);
    // Taken before the output is destroyed, so the check counts destructions from that point to
    // the end of the drain.
    const int32_t destroys = staticInt("FullNode", "destroys");
    component.destroyOutput();
    scheduleGraphNodeDestroy(node);
    drain();
    EXPECT_EQ(staticInt("FullNode", "destroys"), destroys + 1);
    // The handle copied earlier notices that its node is gone.
    EXPECT_FALSE(handle.isValid());
}

TEST_F(GraphScriptTest, PlayingTwiceRunsThePrePlayHookBeforeEachNewOutput) {
    TestGraphComponent component;
    GraphNode* node = newGraphNode<GraphNode>(0);
    const NodeHandle handle = node->handle();
    component.playGraph(handle.slot, handle.generation, nullptr);
    NodeGraphOutput* first = component.ownedOutput();
    EXPECT_EQ(component.prePlays, 1);
    // On the first play the component owns no output yet, so the hook sees null; on the second it
    // still sees the first one.
    EXPECT_EQ(component.outputAtPrePlay, nullptr);
    component.playGraph(handle.slot, handle.generation, nullptr);
    EXPECT_EQ(component.prePlays, 2);
    EXPECT_EQ(component.outputAtPrePlay, first) << "the hook runs before the new output is made";
    EXPECT_NE(component.ownedOutput(), nullptr);
    EXPECT_TRUE(component.ownedOutput()->isRegistered());
    // Detaching gives up the output, so after the drain the manager lists none.
    component.detach();
    EXPECT_EQ(component.ownedOutput(), nullptr);
    scheduleGraphNodeDestroy(node);
    drain();
    EXPECT_TRUE(manager().outputs().empty());
}

// --- bindings -----------------------------------------------------------------------------------

TEST_F(GraphScriptTest, BindingRules) {
    struct Case {
        const char* call;
    };
    // Names of fixture methods that each check one rule on the managed side. A new rule needs a
    // method there and a row here.
    const Case cases[] = {
        {"DestroyThroughOneCopy"},
        {"ConnectWithAnEmptySource"},
        {"GetInputPastTheEnd"},
        {"WeightThroughAHandleThatIsNotAnInput"},
        {"HandleChecks"},
        {"ScriptNodeCarriesItsHandle"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(callForText(c.call), "") << c.call;
        // Finishes the destructions one case scheduled before the next begins.
        drain();
    }
}

TEST_F(GraphScriptTest, PlayingThroughTheComponentBinding) {
    TestGraphComponent component;
    GraphNode* node = newGraphNode<GraphNode>(0);
    NodeHandle handle = node->handle();
    // The wrapper is a reference and is passed as it is; the handle is a value type and is passed
    // by address.
    void* arguments[] = {componentWrapper(&component), &handle};
    EXPECT_EQ(callForText("Play", arguments), "");
    ASSERT_NE(component.ownedOutput(), nullptr);
    EXPECT_EQ(component.ownedOutput()->node(0), node);
    // The 3 is set by the fixture's own Play method, so it shows that the script's time change
    // reached the native component.
    EXPECT_DOUBLE_EQ(component.getTime(), 3.0);

    // The handle is checked before the receiver: a gone component with a null handle.
    void* gone[] = {componentWrapper(nullptr)};
    EXPECT_EQ(callForText("PlayAnInvalidHandle", gone), "");
    component.detach();
    scheduleGraphNodeDestroy(node);
    drain();
}

TEST_F(GraphScriptTest, LockedNodesReportAndStayUnchanged) {
    GraphNode* node = newGraphNode<GraphNode>(kNodeKindScript);
    GraphNode* input = newGraphNode<GraphNode>(kNodeKindScript);
    ASSERT_TRUE(connectGraphNodes(input, node, 0, -1));
    // Set only after the connection is made, since a node with locked inputs refuses new ones.
    node->setLockFlags(kNodeInputsLocked | kNodeWeightsLocked | kNodeNotDestroyable);
    NodeHandle handle = node->handle();
    NodeHandle inputHandle = input->handle();
    // Collects the reports the refused calls make, so that they can be checked at the end.
    test::ReportCapture capture;
    int32_t index = 0;
    float weight = 0.5f;
    void* weightArguments[] = {&handle, &index, &weight};
    ScriptClass* handleClass = api.classFromName(scriptRuntimeSeam().engineImage, "Engine.Graph", "NodeHandle");
    ASSERT_NE(handleClass, nullptr);
    // Calls the internal static methods directly. The assertion inside leaves only this lambda, so
    // the test goes on with its next step; a refusal must show up as a report and not as an
    // exception.
    auto invokeHandleMethod = [&](const char* name, void** arguments) {
        ScriptMethod* method = findMethod(handleClass, name);
        ASSERT_NE(method, nullptr) << name;
        ScriptObject* exception = nullptr;
        api.invoke(method, nullptr, arguments, &exception);
        EXPECT_EQ(exception, nullptr) << name;
    };
    invokeHandleMethod("SetInputWeightInternal", weightArguments);
    // The weight keeps the 1 it had after connecting, not the 0.5 passed in.
    EXPECT_FLOAT_EQ(node->getInputWeight(0), 1.0f);
    void* destroyArguments[] = {&handle};
    invokeHandleMethod("DestroyInternal", destroyArguments);
    EXPECT_TRUE(handle.isValid());
    int32_t zero = 0;
    void* disconnectArguments[] = {&handle, &zero};
    invokeHandleMethod("DisconnectInternal", disconnectArguments);
    EXPECT_EQ(node->input(0).node, input);
    int32_t minusOne = -1;
    // Source, destination and the two port numbers, in the order the internal method takes them.
    // The input is already connected, so the unchanged count of 1 shows that no second input was
    // added.
    void* connectArguments[] = {&inputHandle, &handle, &zero, &minusOne};
    invokeHandleMethod("ConnectInternal", connectArguments);
    EXPECT_EQ(node->inputCount(), 1);
    EXPECT_TRUE(capture.contains("locked"));
    EXPECT_TRUE(capture.contains("cannot be destroyed"));
    // The locks are lifted first, because a node marked as not destroyable would outlast the
    // drain.
    node->setLockFlags(0);
    scheduleGraphNodeDestroy(node);
    drain();
}

}  // namespace
}  // namespace engine
