// The graph component class among the engine's classes: its registration flag
// words, and the manager's component id list, whose ids lead through the
// object registry to the components that own registered outputs.
#include <gtest/gtest.h>

#include <algorithm>

#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "script/runtime/StringPairAsset.h"
#include "script/runtime/graph/NodeGraphManager.h"
#include "script/runtime/graph/WeightedGraphComponentBase.h"

namespace engine {
namespace {

// The flag test uses the id after this one, 331, as an id without a class, so neither 330 nor 331
// may belong to a registered class.
constexpr ClassId kFixtureGraphComponentId = 330;
// One object serves the registration record, staticDescriptor and classDescriptor, so a lookup by
// type and a lookup by instance reach the same data.
ClassDescriptor gFixtureDescriptor;

// The smallest concrete graph component.
class FixtureGraphComponent : public WeightedGraphComponentBase {
public:
    // The mode argument goes to the base only. The field of the same name starts at 0 whatever is
    // passed, and a test sets it afterwards.
    FixtureGraphComponent(MemoryLabel label, int32_t mode) : WeightedGraphComponentBase(label, mode) {}
    static ClassDescriptor* staticDescriptor() { return &gFixtureDescriptor; }
    const ClassDescriptor* classDescriptor() const override { return &gFixtureDescriptor; }
    void structureChanged(NodeGraphFrameContext&, GraphNode*, int32_t) override {}
    void setUpdateMode(int32_t value) override { mode = value; }
    int32_t getUpdateMode() const override { return mode; }
    int32_t mode = 0;
};

// Names no flag words, which is why the flag test expects two zeros for this class although its
// parent has both words set.
void registerFixtureClass() {
    registerClassRecord(makeClassRegistration(&gFixtureDescriptor, WeightedGraphComponentBase::staticDescriptor(),
                                              &createObjectFactory<FixtureGraphComponent>, "FixtureGraphComponent",
                                              kFixtureGraphComponentId, sizeof(FixtureGraphComponent), false));
}

class GraphComponentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A function-local static runs the lambda once per process, even when the suite is set up
        // again. Both registration functions have to be added before registerAllClasses, and
        // finalize comes last.
        static const bool registered = [] {
            addScriptRuntimeClassRegistrations();
            addClassRegistrationFunction(&registerFixtureClass);
            initObjectRegistry();
            registerAllClasses();
            getTypeRegistry()->finalize();
            return true;
        }();
        (void)registered;
    }
    // Each test gets a new manager, so its component id list starts empty, while the registered
    // classes stay for the whole process.
    void SetUp() override { createNodeGraphManager(); }
    void TearDown() override { destroyNodeGraphManager(); }
    NodeGraphManager& manager() { return *getNodeGraphManager(); }
    bool listed(int32_t id) {
        const DynamicArray<int32_t>& ids = manager().componentIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    template <typename T>
    T* create() {
        // The cast holds only if T declares its own staticDescriptor. A class that merely
        // inherited one would ask for an object of its parent's class.
        return static_cast<T*>(
            createObjectOfClass(T::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    }
};

TEST_F(GraphComponentTest, TheComponentBaseRegistersItsTwoFlagWords) {
    struct Case {
        ClassId id;
        uint32_t flags;
        uint32_t secondFlags;
    };
    const Case cases[] = {
        {kClassIdWeightedGraphComponentBase, 0x80000000u, 1},
        {kFixtureGraphComponentId, 0, 0},  // a class that names none keeps zeros
        {kFixtureGraphComponentId + 1, 0, 0},  // no class
    };
    for (const Case& c : cases) {
        const ClassFlagWords words = getTypeRegistry()->registrationFlags(c.id);
        EXPECT_EQ(words.flags, c.flags) << c.id;
        EXPECT_EQ(words.secondFlags, c.secondFlags) << c.id;
    }
    // The base has a descriptor like any other class but is marked abstract, which is why the
    // tests create the fixture class instead.
    const ClassDescriptor* base = getTypeRegistry()->findById(kClassIdWeightedGraphComponentBase);
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->isAbstract);
}

TEST_F(GraphComponentTest, AnIdOfTheListLeadsToItsLiveComponentOnly) {
    auto* component = create<FixtureGraphComponent>();
    auto* entity = create<GameEntity>();
    ASSERT_NE(component, nullptr);
    ASSERT_NE(entity, nullptr);
    // Read while the component lives, because the lookup after its destruction needs the id and
    // can't ask the object for it.
    const int32_t id = component->getInstanceId();
    EXPECT_EQ(manager().ownerForInstanceId(id), static_cast<NodeGraphOwner*>(component));
    EXPECT_EQ(manager().ownerForInstanceId(entity->getInstanceId()), nullptr) << "not a graph component";
    EXPECT_EQ(manager().ownerForInstanceId(0), nullptr);
    destroyObjectIgnoringFiles(component);
    EXPECT_EQ(manager().ownerForInstanceId(id), nullptr) << "gone";
    destroyObjectIgnoringFiles(entity);
}

TEST_F(GraphComponentTest, AComponentIsListedWhileItsOutputIsRegistered) {
    struct Case {
        const char* name;
        int32_t mode;
        bool listedWhilePlaying;
    };
    const Case cases[] = {
        {"frame delta", 0, true},
        {"unscaled", 2, true},
        {"manual, never registered", kGraphUpdateManual, false},
    };
    for (const Case& c : cases) {
        auto* component = create<FixtureGraphComponent>();
        ASSERT_NE(component, nullptr);
        // Set before playGraph, since the mode decides whether the output is registered at all: 0
        // and 2 lead to a listed id, the manual mode does not.
        component->mode = c.mode;
        const int32_t id = component->getInstanceId();
        GraphNode* node = newGraphNode<GraphNode>(0);
        const NodeHandle handle = node->handle();
        component->playGraph(handle.slot, handle.generation, nullptr);
        // Checked before an evaluation has run: playing alone puts the id in the list.
        EXPECT_EQ(listed(id), c.listedWhilePlaying) << c.name;
        // The id stays once while the component plays again.
        component->playGraph(handle.slot, handle.generation, nullptr);
        manager().evaluatePhase(kGraphDefaultPhase);
        EXPECT_EQ(std::count(manager().componentIds().begin(), manager().componentIds().end(), id),
                  c.listedWhilePlaying ? 1 : 0)
            << c.name;
        // The id has to leave with the output while the component itself still exists, so the list
        // follows registered outputs and not living components.
        component->destroyOutput();
        manager().evaluatePhase(kGraphDefaultPhase);
        EXPECT_FALSE(listed(id)) << c.name << ": the output left the manager";
        // The node is scheduled on its own, and the evaluation at the end of the pass drains the
        // queue before the next case starts.
        scheduleGraphNodeDestroy(node);
        destroyObjectIgnoringFiles(component);
        manager().evaluatePhase(kGraphDefaultPhase);
    }
    EXPECT_TRUE(manager().componentIds().empty());
}

}  // namespace
}  // namespace engine
