// The process services: started once, the final release in its order, the
// base folder cleared while the file system still exists, and every memory
// label back where it was once a whole run has been released.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LifecycleTestHelpers.h"
#include "core/io/StoredPreferences.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/services/ModuleTable.h"
#include "core/sync/ThreadIdentity.h"
#include "files/vfs/FileSystem.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "app/settings/SettingsAccess.h"
#include "shell/ApplicationState.h"
#include "shell/plugins/NativePlugins.h"
#include "shell/plugins/PluginInterfaceRegistry.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// A module whose shut-down notes the base folder it still sees.
bool& moduleRecording() {
    static bool recording = false;
    return recording;
}
void recordModuleShutdown(uint32_t) {
    if (!moduleRecording()) return;
    EngineString completed;
    vfs::completeWithBaseFolder(&completed, "probe");
    recordEvent(std::string("module shutdown ") + completed.c_str());
}

class ProcessServicesTest : public EngineRunFixture {
protected:
    void SetUp() override {
        EngineRunFixture::SetUp();
        static bool registered = false;
        if (!registered) registerModuleHooks(nullptr, &recordModuleShutdown, 0, 0);
        registered = true;
        moduleRecording() = true;
    }
    void TearDown() override {
        moduleRecording() = false;
        EngineRunFixture::TearDown();
    }
};

TEST_F(ProcessServicesTest, StartOnlyOnceAndReleaseOnlyOnce) {
    startProcess();
    startProcessServices();
    EXPECT_EQ(eventsStartingWith("platform memory start").size(), 1u);
    EXPECT_TRUE(areProcessServicesStarted());
    releaseProcessServices();
    EXPECT_FALSE(areProcessServicesStarted());
    lifecycleEvents().clear();
    releaseProcessServices();
    EXPECT_TRUE(lifecycleEvents().empty());
}

TEST_F(ProcessServicesTest, ThePluginInterfaceRegistryLivesFromStartUpToTheFinalRelease) {
    startProcess();
    startProcessServices();
    EXPECT_EQ(findPluginInterface(kEngineGraphicsInterfaceId), &getEngineGraphicsInterface());
    EXPECT_EQ(getPreloadPluginLoader(), &loadPreloadPluginsFromList);
    releaseProcessServices();
    EXPECT_EQ(findPluginInterface(kEngineGraphicsInterfaceId), nullptr);
    EXPECT_EQ(getPreloadPluginLoader(), nullptr);
    static int marker = 0;
    registerPluginInterface(kEngineGraphicsInterfaceId, &marker);
    EXPECT_EQ(findPluginInterface(kEngineGraphicsInterfaceId), nullptr) << "registrations do nothing afterwards";
}

TEST_F(ProcessServicesTest, TheFinalReleaseClearsTheBaseFolderBeforeTheFileSystemGoes) {
    ScratchFolder data("release");
    writeDataFolder(data);
    ASSERT_TRUE(startEngine(data));
    ASSERT_TRUE(requestQuit(true));
    lifecycleEvents().clear();
    ReportCapture capture;
    releaseProcessServices();
    const std::vector<std::string> expected = {
        "module shutdown " + data.path() + "/probe",
        "platform final maintenance",
        "platform close log",
        "platform memory shutdown",
    };
    EXPECT_EQ(lifecycleEvents(), expected);
    EngineString completed;
    vfs::completeWithBaseFolder(&completed, "probe");
    EXPECT_STREQ(completed.c_str(), "probe") << "the base folder is cleared";
    EXPECT_EQ(capture.count(), 0u) << "clearing it found a file system";
    EXPECT_EQ(vfs::getFileSystem(), nullptr);
    EXPECT_EQ(getBuiltinResourceTable(), nullptr);
}

// Live blocks and bytes of the allocator behind every label.
struct LabelFigures {
    int32_t label;
    const char* allocator;
    int32_t liveBlocks;
    uint32_t liveBytes;
    bool operator==(const LabelFigures&) const = default;
};
// Fills `figures` in place: with its capacity reserved beforehand, taking the
// figures allocates nothing that would show in them.
void takeLabelFigures(std::vector<LabelFigures>& figures) {
    figures.clear();
    for (MemoryLabel label = 0; label < kBuiltinLabelCount; ++label) {
        const GlobalAllocator& manager = GlobalAllocator::instance();
        const AllocatorBase* allocator = manager.allocatorForLabel(label);
        if (allocator == nullptr) continue;
        // A set's front counts no blocks of its own: its heaps do.
        int32_t blocks = allocator->allocationCount();
        for (int32_t set = 0; set < manager.allocatorSetCount(); ++set) {
            if (manager.frontAllocator(set) != allocator) continue;
            for (const AllocatorBase* heap : {static_cast<const AllocatorBase*>(manager.mainThreadHeap(set)),
                                              static_cast<const AllocatorBase*>(manager.workerHeap(set))}) {
                if (heap != nullptr) blocks += heap->allocationCount();
            }
        }
        figures.push_back({label, allocator->name(), blocks, allocator->usedBytes()});
    }
}
std::vector<LabelFigures>& figuresAtFinalMaintenance() {
    static std::vector<LabelFigures> figures;
    return figures;
}

// A back end and process steps that allocate nothing of their own, so the
// statistics show only what the engine kept.
GraphicsDevice* quietCreate(int32_t, uint32_t flags) { return createNullDevice(flags); }
void quietShutdown(GraphicsDevice*) {}
constexpr GraphicsBackendEntries kQuietBackend = {&quietCreate, &quietShutdown};
constexpr PlatformEntrySteps kQuietSteps = {
    nullptr,
    [] {
        // Frees queued from other threads land first, as in every frame's maintenance.
        GlobalAllocator::instance().frameMaintenance(false);
        takeLabelFigures(figuresAtFinalMaintenance());
    },
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr};

// How far a run gets before it quits and is released.
struct RunRow {
    const char* name;
    bool secondPhase;
    bool deviceRefused;
    bool firstScene;
};

class LabelBalanceTest : public ProcessServicesTest, public ::testing::WithParamInterface<RunRow> {};

TEST_P(LabelBalanceTest, EveryLabelIsBackWhereItWasBeforeTheFinalMaintenance) {
    const RunRow& row = GetParam();
    ScratchFolder data(row.name);
    writeDataFolder(data);
    ScratchPreferences preferences;
    moduleRecording() = false;
    lifecycleRecording() = false;
    removeHubRecorders(std::make_integer_sequence<uint32_t, 7>());
    setModuleCallbackRoutine(1, nullptr);
    static constexpr GraphicsBackendEntries kRefusingBackend = {[](int32_t, uint32_t) -> GraphicsDevice* { return nullptr; },
                                                                &quietShutdown};
    setGraphicsBackendEntries(row.deviceRefused ? &kRefusingBackend : &kQuietBackend);
    setPlatformEntrySteps(&kQuietSteps);
    // As in the program: the labels routed to their allocators, the main
    // thread's scratch memory in place. The message list that static
    // construction filled, the field renames and the stored preferences that
    // earlier tests left are the engine's own records to process end: start-up
    // fills them again and the final release frees them.
    recordMainThread();
    initMainThreadMemory();
    // Sanitizer builds hand every block to the system heap, counted as one.
    if (!GlobalAllocator::instance().forwardsToSystem()) {
        ASSERT_NE(GlobalAllocator::instance().allocatorForLabel(kMemFiles),
                  GlobalAllocator::instance().allocatorForLabel(kMemDefault))
            << "the labels are routed";
    }
    releaseBuiltinMessageList();
    clearRenamedFields();
    closeStoredPreferences();
    // No report capture: its records would count as the engine's. A refused
    // device's reports go to the console.
    figuresAtFinalMaintenance().reserve(kBuiltinLabelCount);
    std::vector<LabelFigures> before;
    before.reserve(kBuiltinLabelCount);
    GlobalAllocator::instance().frameMaintenance(false);
    takeLabelFigures(before);

    startProcessServices();
    initObjectRegistry();
    bool started = startEngineFromDataFolder(data.path().c_str(), data.path().c_str());
    if (row.secondPhase) started = startEngineServices(0) && applyStoredScreenSize() && started;
    if (row.firstScene) startFirstScene(false);
    const bool quit = requestQuit(true);
    releaseProcessServices();

    EXPECT_EQ(started, row.secondPhase ? !row.deviceRefused : true);
    ASSERT_TRUE(quit);
    ASSERT_EQ(figuresAtFinalMaintenance().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(figuresAtFinalMaintenance()[i], before[i])
            << "label " << before[i].label << " (" << before[i].allocator << "): live "
            << figuresAtFinalMaintenance()[i].liveBlocks << " blocks, " << figuresAtFinalMaintenance()[i].liveBytes
            << " bytes; before the start " << before[i].liveBlocks << ", " << before[i].liveBytes;
    }
    addHubRecorders(std::make_integer_sequence<uint32_t, 7>());
}

INSTANTIATE_TEST_SUITE_P(RunTable, LabelBalanceTest,
                         ::testing::Values(RunRow{"whole_run", true, false, true},
                                           RunRow{"first_phase_only", false, false, false},
                                           RunRow{"refused_device", true, true, false}),
                         [](const ::testing::TestParamInfo<RunRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine::test
