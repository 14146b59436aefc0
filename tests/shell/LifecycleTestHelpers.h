#pragma once
// Shared fixtures of the application layer's top library. For the frame hooks
// and the window-state hooks: a null device that logs the calls the frame
// makes, a display manager the test sets up, window queries the test answers
// and a clock that moves only when slept on. For start-up, shut-down and the
// application state: a log of what the recording fakes saw, scratch folders
// on disk, a component that hears the application messages, an object
// registry with the engine's classes, data folders written by the tools'
// object-file writer, and a fixture that runs the real entry operations with
// recording platform steps, a recording graphics back end and recorders on
// the callback lists.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/AppClasses.h"
#include "net/NetClasses.h"
#include "app/callbacks/EngineCallbackLists.h"
#include "app/display/DisplayManager.h"
#include "app/frame/Frame.h"
#include "app/frame/FrameHookTable.h"
#include "app/input/InputAxisManager.h"
#include "app/settings/SettingsTestHelpers.h"
#include "app/time/TimeSource.h"
#include "core/io/StoredPreferences.h"
#include "core/log/CallbackHub.h"
#include "core/services/CommandLine.h"
#include "gfx/device/DeviceCreation.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "lighting/LightingClasses.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/Environment.h"
#include "sampledata/SampleShaders.h"
#include "shell/ApplicationState.h"
#include "shell/DataFolder.h"
#include "shell/EngineEntry.h"
#include "shell/FrameHooks.h"
#include "shell/WindowState.h"

namespace engine::test {

inline std::vector<std::string>& callLog() {
    static std::vector<std::string> log;
    return log;
}
inline void logCall(std::string entry) { callLog().push_back(std::move(entry)); }

// A null device whose frame-state, readiness and presenting answers the test sets.
class RecordingDevice final : public NullDevice {
public:
    explicit RecordingDevice(int32_t kind = kNullRendererKind) : NullDevice(0, kind) {}

    int32_t getDeviceStatus() override { return frameState; }
    void runStatusFrameStep() override { logCall("device frame step"); }
    void beginFrame() override {
        logCall("begin frame");
        NullDevice::beginFrame();
    }
    void endFrame() override {
        logCall("end frame");
        NullDevice::endFrame();
    }
    void present() override { logCall("present"); }
    bool presentsAfterRendering() override { return presentsLate; }
    bool hasUnflushedWork() override { return unflushedWork; }
    void flush() override { logCall("flush"); }
    void finishRendering() override { logCall("finish rendering"); }
    void onFrameAdvanced(int32_t frame) override { logCall("frame number " + std::to_string(frame)); }
    bool isValidState() override {
        if (invalidFor > 0) return false;
        return true;
    }
    bool handleInvalidState() override {
        logCall("recover");
        if (!recovers) return false;
        --invalidFor;
        return true;
    }
    void setActiveDisplay(int32_t display) override { logCall("display " + std::to_string(display)); }
    void setPresentEye(int32_t eye) override { logCall("eye " + std::to_string(eye)); }
    void resetOutputBinding(int32_t value) override { logCall("reset output " + std::to_string(value)); }
    void setDisplayTarget(void* target) override {
        logCall(target == nullptr ? "display target none" : "display target set");
    }

    int32_t frameState = 0;
    bool presentsLate = false;
    bool unflushedWork = false;
    int32_t invalidFor = 0;  // readiness queries answered false, while recovery succeeds
    bool recovers = true;
};

class RecordingDisplayManager final : public DisplayManager {
public:
    bool hasPendingChange() override { return pendingChange; }
    bool setScreenMode(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t selectDisplay(int32_t display) override {
        logCall("select " + std::to_string(display));
        return 1;
    }
    DisplayMode getCurrentMode() const override { return DisplayMode{width, height, refreshRate}; }
    bool isCursorVisible() const override { return true; }
    void setCursorVisible(bool) override {}
    void setCursorLocked(bool) override {}
    bool hasFocus() const override { return true; }
    void setMouseInsideWindow(bool inside) override { mouseInside.push_back(inside); }
    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    void onPresentationSettingsChanged() override {}
    bool isFullScreenMode() const override { return fullScreen; }
    bool isStereoEnabled() const override { return stereo; }

    int32_t width = 800;
    int32_t height = 600;
    int32_t refreshRate = 0;
    bool fullScreen = false;
    bool stereo = false;
    bool pendingChange = false;
    std::vector<bool> mouseInside;
};

// The windowing system as the test wants it: one window, a cursor, displays.
struct FakeWindowing {
    bool hasCursor = false;
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    void* windowUnderCursor = nullptr;
    int32_t windowLeft = 0;  // client origin on the screen
    int32_t windowTop = 0;
    bool usable = true;
    int32_t displayCount = 1;
    std::vector<int32_t> inactiveDisplays;
};

inline FakeWindowing& fakeWindowing() {
    static FakeWindowing windowing;
    return windowing;
}

inline const WindowQueries kFakeWindowQueries = {
    [](int32_t* x, int32_t* y) {
        *x = fakeWindowing().cursorX;
        *y = fakeWindowing().cursorY;
        return fakeWindowing().hasCursor;
    },
    [](int32_t, int32_t) { return fakeWindowing().windowUnderCursor; },
    [](void* window, int32_t sx, int32_t sy, int32_t* x, int32_t* y) {
        if (window == nullptr) return false;
        *x = sx - fakeWindowing().windowLeft;
        *y = sy - fakeWindowing().windowTop;
        return true;
    },
    [](void* window) { return window != nullptr && fakeWindowing().usable; },
    [] { return fakeWindowing().displayCount; },
    [](int32_t index) {
        for (int32_t inactive : fakeWindowing().inactiveDisplays) {
            if (inactive == index) return false;
        }
        return true;
    },
};

class ManualClock final : public TimeSource {
public:
    double readSeconds() override { return now; }
    void sleep(double seconds) override { now += seconds; }
    double now = 100.0;
};

inline int gWindowToken = 0;

// A recording device made current, a recording display manager with a window,
// the fake windowing system and a manual clock.
class FrameHooksFixture : public ::testing::Test {
protected:
    void SetUp() override {
        callLog().clear();
        fakeWindowing() = FakeWindowing();
        setWindowQueries(&kFakeWindowQueries);
        display.windowHandle = &gWindowToken;
        setDisplayManager(&display);
        setCurrentGraphicsDevice(&device);
        setTimeSource(&clock);
        setPresentedSinceRebind(false);
        setDisplayChangePending(false);
    }

    void TearDown() override {
        getFrameHookTable().clearAll();
        getOptionalModuleHooks() = OptionalModuleHooks();
        setFrameAdvanceFunction(nullptr);
        setCurrentGraphicsDevice(nullptr);
        setDisplayManager(nullptr);
        setWindowQueries(nullptr);
        setTimeSource(nullptr);
        setRenderingEnabled(true);
        setTargetFrameRate(-1);
        setBatchMode(false);
        setKind2VSyncOverride(false);
        getGpuCaps()->resetToDefaults();
        setPresentedSinceRebind(false);
        setDisplayChangePending(false);
    }

    RecordingDevice device;
    RecordingDisplayManager display;
    ManualClock clock;
};

inline std::vector<std::string>& lifecycleEvents() {
    static std::vector<std::string> events;
    return events;
}
// Off for tests whose measurements the log's own storage would disturb.
inline bool& lifecycleRecording() {
    static bool recording = true;
    return recording;
}
inline void recordEvent(const std::string& text) {
    if (lifecycleRecording()) lifecycleEvents().push_back(text);
}

// The recorded events that start with the prefix, in order.
inline std::vector<std::string> eventsStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& event : lifecycleEvents()) {
        if (event.rfind(prefix, 0) == 0) found.push_back(event);
    }
    return found;
}

// A fresh folder under the temporary folder, removed with its contents.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("engine-" + name + "-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path() const { return path_.string(); }
    std::string at(const std::string& name) const { return (path_ / name).string(); }
    void touch(const std::string& name) const {
        std::filesystem::create_directories((path_ / name).parent_path());
        tools::writeBytesToFile(tools::Bytes{}, at(name));
    }
    void makeFolder(const std::string& name) const { std::filesystem::create_directories(path_ / name); }

private:
    std::filesystem::path path_;
};

// Stored preferences in a scratch configuration folder for the test's life.
class ScratchPreferences {
public:
    ScratchPreferences() : folder_("preferences") {
        const char* previous = platform::getEnvironment("XDG_CONFIG_HOME");
        hadPrevious_ = previous != nullptr;
        if (previous != nullptr) previous_ = previous;
        platform::setEnvironment("XDG_CONFIG_HOME", folder_.path().c_str());
        setStoredPreferencesOwner("Test Company", "Lifecycle");
    }
    ~ScratchPreferences() {
        if (hadPrevious_) {
            platform::setEnvironment("XDG_CONFIG_HOME", previous_.c_str());
        } else {
            platform::unsetEnvironment("XDG_CONFIG_HOME");
        }
        setStoredPreferencesOwner("Test Company", "Lifecycle (left)");
    }

private:
    ScratchFolder folder_;
    bool hadPrevious_ = false;
    std::string previous_;
};

// A component that hears the three application messages; with refuseQuit set
// it clears both quit flags, as a game refusing the quit would.
constexpr ClassId kTestStateListenerId = 380;
inline ClassDescriptor gTestStateListenerDescriptor;

class TestStateListener : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    const ClassDescriptor* classDescriptor() const override { return &gTestStateListenerDescriptor; }
    static inline bool refuseQuit = false;
};

inline void onQuittingMessage(ReflectedObject*, int32_t, MessageArgument&) {
    recordEvent("message quitting");
    if (!TestStateListener::refuseQuit) return;
    if (InputAxisManager* input = getInputAxisManager()) input->quitFlags[0] = input->quitFlags[1] = 0;
}
inline void onPauseMessage(ReflectedObject*, int32_t, MessageArgument& argument) {
    recordEvent("message pause " + std::to_string(argument.integer()));
}
inline void onFocusMessage(ReflectedObject*, int32_t, MessageArgument& argument) {
    recordEvent("message focus " + std::to_string(argument.integer()));
}

// The handlers join the dispatch table before it is built; the class hook
// does it, so the real second phase builds them in.
inline void addStateListenerHandlers() {
    MessageDispatchTable& table = getMessageDispatchTable();
    table.addHandler(gTestStateListenerDescriptor, messages::applicationQuittingMessage, &onQuittingMessage, nullptr);
    table.addHandler(gTestStateListenerDescriptor, messages::applicationPauseMessage, &onPauseMessage,
                     messages::applicationPauseMessage.argumentClass);
    table.addHandler(gTestStateListenerDescriptor, messages::applicationFocusMessage, &onFocusMessage,
                     messages::applicationFocusMessage.argumentClass);
}

inline void registerLifecycleTestClasses() {
    ClassRegistration record = makeClassRegistration(
        &gTestStateListenerDescriptor, EntityComponent::staticDescriptor(), &createObjectFactory<TestStateListener>,
        "TestStateListener", kTestStateListenerId, sizeof(TestStateListener), false);
    record.startupHook = [] {
        recordEvent("class first hook");
        addStateListenerHandlers();
    };
    record.secondHook = [] { recordEvent("class second hook"); };
    record.shutdownHook = [] { recordEvent("class shutdown hook"); };
    registerClassRecord(record);
}

// The engine's classes and the test component join the registration list.
inline void addLifecycleClassRegistrations() {
    addAppClassRegistrations();
    addLightingClassRegistrations();
    addNetClassRegistrations();
    static bool added = false;
    if (!added) addClassRegistrationFunction(&registerLifecycleTestClasses);
    added = true;
}

// An object registry with every class of the engine's libraries, numbered,
// with the message table built: for tests that need objects but not a
// started engine. The class hooks run as start-up runs them.
class EngineClassesSession {
public:
    EngineClassesSession() {
        addLifecycleClassRegistrations();
        setEngineStartupHook(nullptr);
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        // A final release earlier in the process emptied the message list.
        registerBuiltinMessages();
        getMessageDispatchTable().initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
        runStartupHooks();
        getMessageDispatchTable().build();
    }
    ~EngineClassesSession() {
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) setGlobalManager(slot, nullptr);
        runShutdownHooks();
        getMessageDispatchTable().clear();
        shutdownObjectRegistry();
    }
    EngineClassesSession(const EngineClassesSession&) = delete;
    EngineClassesSession& operator=(const EngineClassesSession&) = delete;

    template <typename T>
    static T* make(const ClassDescriptor& descriptor) {
        return static_cast<T*>(createObjectOfClass(&descriptor, 0, kMemDefault, kCreateRegisterLocked));
    }
    template <typename T>
    static T* makeManager(int32_t slot) {
        T* manager = make<T>(*getGlobalManagerExpectedClass(slot));
        manager->resetToDefaults();
        setGlobalManager(slot, manager);
        return manager;
    }
};

// A display manager that records the calls of start-up and the state changes.
class RecordingDisplay final : public DisplayManager {
public:
    bool hasPendingChange() override { return false; }
    bool setScreenMode(int32_t width, int32_t height, bool fullScreen, int32_t reserved) override {
        recordEvent("screen mode " + std::to_string(width) + "x" + std::to_string(height) +
                    (fullScreen ? " full" : " window") + " " + std::to_string(reserved));
        return accept;
    }
    int32_t selectDisplay(int32_t) override { return 0; }
    DisplayMode getCurrentMode() const override { return DisplayMode{1920, 1080, 60}; }
    bool isCursorVisible() const override { return cursorVisible; }
    void setCursorVisible(bool visible) override {
        cursorVisible = visible;
        recordEvent(std::string("cursor visible ") + (visible ? "1" : "0"));
    }
    void setCursorLocked(bool locked) override { recordEvent(std::string("cursor locked ") + (locked ? "1" : "0")); }
    bool hasFocus() const override { return true; }
    void setMouseInsideWindow(bool inside) override {
        recordEvent(std::string("mouse inside ") + (inside ? "1" : "0"));
    }
    int32_t getWidth() const override { return 1920; }
    int32_t getHeight() const override { return 1080; }
    void onPresentationSettingsChanged() override {}
    bool isFullScreenMode() const override { return false; }
    bool isStereoEnabled() const override { return false; }

    bool accept = true;
    bool cursorVisible = false;
};

// What writeDataFolder puts into a data folder.
struct DataFolderContents {
    bool settingsFile = true;
    int32_t missingSlot = -1;  // a first-group slot left out of the settings file
    bool resourcesFile = true;
    bool mainDataFile = false;  // an empty (unreadable) main container
    std::vector<std::string> scenes = {"Content/First.scene"};
    int32_t sceneRoots = 2;
    bool builtinShaders = true;  // the sample data's built-in shaders, which start-up needs
};

// The first group's managers and the time keeper in the settings file at
// local ids slot + 1, the scene-management asset in the second settings file,
// and the first scene's file with root entities. Writes with an object
// registry of its own, so call it while no engine runs.
inline void writeDataFolder(const ScratchFolder& folder, const DataFolderContents& contents = {}) {
    EngineClassesSession session;
    if (contents.settingsFile) {
        tools::ObjectFileWriter writer;
        for (int32_t slot : {0, 1, 6, 7, 11, 19}) {
            if (slot == contents.missingSlot) continue;
            ReflectedObject* object = createObjectOfClass(getGlobalManagerExpectedClass(slot), 0, kMemDefault,
                                                          kCreateRegisterLocked);
            object->resetToDefaults();
            writer.addObject(slot + 1, writer.addType(getGlobalManagerExpectedClass(slot)->classId),
                             tools::writeObjectBytes(object));
        }
        if (contents.missingSlot != 10) {
            StoredBuildConfiguration build;
            build.scenes = contents.scenes;
            build.deviceKinds = {kNullRendererKind};
            writer.addObject(11, writer.addType(kClassIdBuildConfiguration), build.bytes());
        }
        writer.sortObjectsByPathId();
        ASSERT_TRUE(tools::writeBytesToFile(writer.build(), folder.at(kSettingsFileName)));
    }
    if (contents.resourcesFile) {
        tools::ObjectFileWriter writer;
        ReflectedObject* asset =
            createObjectOfClass(findClassById(kClassIdSceneManagementAsset), 0, kMemDefault, kCreateRegisterLocked);
        writer.addObject(1, writer.addType(kClassIdSceneManagementAsset), tools::writeObjectBytes(asset));
        ASSERT_TRUE(tools::writeBytesToFile(writer.build(), folder.at(kSecondSettingsFileName)));
    }
    if (contents.sceneRoots > 0) {
        tools::ObjectFileWriter writer;
        tools::addRootEntities(writer, contents.sceneRoots);
        writer.sortObjectsByPathId();
        ASSERT_TRUE(tools::writeBytesToFile(writer.build(), folder.at(kFirstSceneFilePath)));
    }
    if (contents.builtinShaders) {
        const bool ownNames = !isPropertyNameRegistryCreated();
        if (ownNames) createPropertyNameRegistry();
        // The module table's records: the process services make and free them
        // again, and a test that counts them finds them as they were.
        const bool ownShaderRegistries = getShaderModuleLock() == nullptr;
        initShaderRegistries();
        tools::ObjectFileWriter writer;
        tools::addBuiltinShaders(writer);
        writer.sortObjectsByPathId();
        ASSERT_TRUE(tools::writeBytesToFile(writer.build(), folder.at(kBuiltinResourceFileInFolder)));
        if (ownShaderRegistries) shutdownShaderRegistries();
        if (ownNames) destroyPropertyNameRegistry();
    }
    if (contents.mainDataFile) folder.touch(kMainDataFileName);
}

// The graphics back end's creations and shut-downs; refuses while refuse is set.
// The devices it makes are null devices of `kind`.
struct BackendRecord {
    bool refuse = false;
    int32_t kind = kNullRendererKind;
    int32_t creations = 0;
};
inline BackendRecord& backendRecord() {
    static BackendRecord record;
    return record;
}
inline GraphicsDevice* recordingBackendCreate(int32_t kind, uint32_t flags) {
    recordEvent("device create " + std::to_string(kind));
    if (backendRecord().refuse) return nullptr;
    ++backendRecord().creations;
    void* memory = memAllocate(sizeof(NullDevice), alignof(NullDevice), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
    return new (memory) NullDevice(flags, backendRecord().kind);
}
inline void recordingBackendShutdown(GraphicsDevice* device) {
    if (device != nullptr) recordEvent("device shutdown");
}
inline constexpr GraphicsBackendEntries kRecordingBackend = {&recordingBackendCreate, &recordingBackendShutdown};

// The process steps: recorded, and the memory manager and the log left alone
// (they serve the whole test process). The final maintenance is where the
// memory test looks at the statistics.
struct PlatformRecord {
    std::vector<std::string> notices;
    void (*atFinalMaintenance)() = nullptr;
};
inline PlatformRecord& platformRecord() {
    static PlatformRecord record;
    return record;
}
inline constexpr PlatformEntrySteps kRecordingPlatformSteps = {
    [] { recordEvent("platform memory start"); },
    [] {
        recordEvent("platform final maintenance");
        if (platformRecord().atFinalMaintenance != nullptr) platformRecord().atFinalMaintenance();
    },
    [] { recordEvent("platform close log"); },
    [] { recordEvent("platform memory shutdown"); },
    [](const char* text) {
        recordEvent(std::string("notice ") + text);
        platformRecord().notices.push_back(text);
    },
    [] { recordEvent("platform after display manager"); },
    [] { recordEvent("platform before display manager"); },
    [] { recordEvent("platform quit"); },
};

// The callback lists start-up and shut-down fire, by position in the hub.
inline constexpr uint32_t kRecordedHubLists[] = {10, 12, 13, 15, 16, 26, 32};

template <uint32_t List>
void recordHubList() {
    recordEvent("hub " + std::to_string(List));
}

inline void addEngineListRecorders() {
    EngineCallbackLists* lists = EngineCallbackLists::instance();
    lists->initializationList.add(+[] { recordEvent("engine initialization list"); });
    lists->shutdownList.add(+[] { recordEvent("engine shutdown list"); });
}

// Runs the real entry operations on a data folder written for the test.
class EngineRunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        lifecycleEvents().clear();
        lifecycleRecording() = true;
        backendRecord() = BackendRecord();
        platformRecord() = PlatformRecord();
        TestStateListener::refuseQuit = false;
        addLifecycleClassRegistrations();
        setPlatformEntrySteps(&kRecordingPlatformSteps);
        setGraphicsBackendEntries(&kRecordingBackend);
        static const char* arguments[] = {"engine-tests", "-batch", "-headless"};
        setCommandLine(2, arguments);
        setModuleCallbackRoutine(1, &addEngineListRecorders);
        addHubRecorders(std::make_integer_sequence<uint32_t, 7>());
    }

    void TearDown() override {
        lifecycleRecording() = true;
        finish();
        removeHubRecorders(std::make_integer_sequence<uint32_t, 7>());
        setModuleCallbackRoutine(1, nullptr);
        setGraphicsBackendEntries(nullptr);
        setPlatformEntrySteps(nullptr);
        getFrameHookTable().clearAll();
        getGpuCaps()->resetToDefaults();
        resetNullDevicePreset();
        setCommandLine(0, nullptr);
    }

    // The module initialisers ran in an earlier test of this process already;
    // the object registry's is the one start-up cannot do without.
    void startProcess() {
        lifecycleEvents().clear();
        startProcessServices();
        initObjectRegistry();
    }

    // Both phases on the folder; false at the first that fails.
    bool startEngine(const ScratchFolder& data) {
        startProcess();
        return startEngineFromDataFolder(data.path().c_str(), data.path().c_str()) && startEngineServices(0);
    }

    // Whatever still runs is shut down and released.
    void finish() {
        if (getObjectFileRegistry() != nullptr) requestQuit(true);
        releaseProcessServices();
    }

    template <uint32_t... I>
    static void addHubRecorders(std::integer_sequence<uint32_t, I...>) {
        (getCallbackHub().list(kRecordedHubLists[I]).add(&recordHubList<kRecordedHubLists[I]>), ...);
    }
    template <uint32_t... I>
    static void removeHubRecorders(std::integer_sequence<uint32_t, I...>) {
        (getCallbackHub().list(kRecordedHubLists[I]).remove(&recordHubList<kRecordedHubLists[I]>), ...);
    }
};

}  // namespace engine::test
