// Native plug-ins: finding and loading them by name, the one report of a failed
// load, their entry points, registration with and without a device, the
// device and render events, the indexed entry, the device-thread guard, the
// build configuration's preload list and registrations on several threads.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PluginTestHelpers.h"
#include "app/settings/SettingsAccess.h"
#include "app/settings/SettingsTestHelpers.h"
#include "core/log/CallbackHub.h"
#include "core/threads/MessageChannel.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "shell/plugins/DeviceThreadGuard.h"
#include "shell/plugins/PluginArchitecture.h"
#include "support/ReportCapture.h"

// Called by the counting plug-ins' channel entry (the program exports its symbols).
extern "C" __attribute__((visibility("default"))) void enginePluginTestsNoteChannel(void* channel) {
    // Logs whether a channel was handed over, not which one. The registration tests find this text
    // between the load entry and the device event.
    engine::test::logIfArmed(channel != nullptr ? "channel" : "no channel");
}

namespace engine::test {
namespace {

// The registration tests' entries log only during those tests.
std::atomic<bool> gRegistrationEntriesArmed{false};

class NativePluginsTest : public PluginTest {
protected:
    void TearDown() override {
        // Disarmed before the base class tears down, so that entries called from there on log
        // nothing.
        gRegistrationEntriesArmed = false;
        PluginTest::TearDown();
    }
};

// The index of the module in the plug-in list, -1 when it is not listed.
int32_t indexOfModule(void* module) {
    // Gives the first match. A result of -1 can be passed on to getNativePlugin, which answers
    // with an empty entry, so a module that is not listed shows up as null pointers.
    for (int32_t i = 0; i < getNativePluginCount(); ++i) {
        if (getNativePlugin(i).module == module) return i;
    }
    return -1;
}

bool isMapped(const std::string& path) {
    // Linux lists each mapped file of the process here with its path, so this asks the system
    // itself and not the engine's plug-in list.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(path) != std::string::npos) return true;
    }
    return false;
}

// A counting plug-in copy loaded by the platform layer, not yet registered.
void* loadCountingCopy(int copy) {
    // Each copy is a file of its own, so the system gives each a handle of its own. A module
    // registers once, so a test that needs a first registration has to use a copy that no other
    // test registers.
    void* module = platform::loadLibrary(pluginPath("Counting" + std::to_string(copy)).c_str(), nullptr, 0);
    EXPECT_NE(module, nullptr) << "copy " << copy;
    return module;
}

TEST_F(NativePluginsTest, TheResolvedPathLiesInTheDataFolderPluginFolder) {
    const StdString path = buildPluginPath("RecordingPlugin");
    // Compares the files and not the spelling, so a relative and an absolute path to the same
    // library count as equal.
    EXPECT_TRUE(std::filesystem::equivalent(std::string(path.c_str()), pluginPath("RecordingPlugin"))) << path;
    EXPECT_EQ(path.substr(path.size() - std::strlen("/Libs/RecordingPlugin.so")), "/Libs/RecordingPlugin.so");
    // A name that is not found comes back unchanged, which is how a caller can tell it from a
    // resolved path.
    EXPECT_EQ(buildPluginPath("NoSuchPlugin"), "NoSuchPlugin");
    // A folder with the plug-in's name is no plug-in.
    const std::string folderName = "FolderPlugin" + std::to_string(std::random_device()());
    // The random suffix makes it unlikely that the folder meets one left by another run.
    std::filesystem::create_directories(pluginPath(folderName));
    EXPECT_EQ(buildPluginPath(folderName.c_str()), folderName.c_str());
    std::filesystem::remove(pluginPath(folderName));
}

TEST_F(NativePluginsTest, ThePluginFolderTakesTheProcessorsSubfolderOnlyWhenItExists) {
    // The "x" is only there to get at the folder part of the path.
    const std::filesystem::path plugins = std::filesystem::path(pluginPath("x")).parent_path();
    EXPECT_TRUE(std::filesystem::equivalent(std::string(getNativePluginFolder().c_str()), plugins));
    const std::filesystem::path processor = plugins / kPluginProcessorFolderName;
    // Stops here if the subfolder already exists; otherwise the test would prove nothing and would
    // remove a folder it did not make.
    ASSERT_FALSE(std::filesystem::exists(processor));
    std::filesystem::create_directories(processor);
    EXPECT_TRUE(std::filesystem::equivalent(std::string(getNativePluginFolder().c_str()), processor));
    // Left behind, the empty folder would become the plug-in folder for the tests that follow.
    std::filesystem::remove(processor);
}

TEST_F(NativePluginsTest, ANameThatLeadsOutOfThePluginFolderIsRefused) {
    // The rows differ in how they break the rule: climbing out at once, climbing out after a valid
    // folder, an absolute path, the parent folder itself, and a backslash, which is refused on
    // this platform too.
    for (const char* name : {"../RecordingPlugin", "Libs/../../RecordingPlugin", "/tmp/RecordingPlugin", "..", "a\\b"}) {
        SCOPED_TRACE(name);
        {
            ReportCapture capture;
            EXPECT_EQ(buildPluginPath(name), name);
            EXPECT_TRUE(capture.contains("is no file name of the plug-in folder"));
        }
        // Keeps a report of the second call from reaching the test output; its content is not
        // checked.
        ReportCapture quiet;
        void* module = nullptr;
        // The name was already given to buildPluginPath above, so this covers a lookup that may
        // use an earlier result. Again the name comes back unchanged and the module is null.
        EXPECT_EQ(findOrLoadNativePlugin(name, &module), name);
        EXPECT_EQ(module, nullptr) << "never loaded, also when its path was worked out before";
    }
}

TEST_F(NativePluginsTest, AskingTwiceLoadsTwiceButRegistersOnce) {
    void* first = nullptr;
    const StdString path = findOrLoadNativePlugin("RecordingPlugin", &first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(path, buildPluginPath("RecordingPlugin"));
    // Taken after the first load, because an earlier test may have registered the plug-in already.
    // Only the difference made by the second request counts.
    const int32_t count = getNativePluginCount();
    EXPECT_GE(indexOfModule(first), 0);

    void* second = nullptr;
    EXPECT_EQ(findOrLoadNativePlugin("RecordingPlugin", &second), path);
    EXPECT_EQ(second, first);
    EXPECT_EQ(getNativePluginCount(), count);
    // The record lives in the loaded module, so its counters cover the whole process and not just
    // this test. A value of 1 therefore means that the load entry has run once in all.
    RecordingPluginState* state = recordingState(first);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->loadCalls, 1);
    EXPECT_EQ(state->channelCalls, 1);
    // The system counted both loads: giving one back leaves it loaded.
    platform::releaseLibrary(first);
    // Two loads and one release leave at least one reference, so the file must still be mapped.
    EXPECT_TRUE(isMapped(std::string(path.c_str())));
}

TEST_F(NativePluginsTest, TheLoadEntryGetsTheTableAndTheGraphicsInterfaceKeepsItsId) {
    RecordingPluginState* state = loadRecordingPlugin();
    ASSERT_NE(state, nullptr);
    // Addresses are compared, not contents: the plug-in has to receive the engine's own table.
    EXPECT_EQ(state->table, &PluginInterfaceTable::get());
    EXPECT_EQ(state->graphicsInterfaceAtLoad, &getEngineGraphicsInterface());
    // The plug-in registers an interface itself while loading. The engine's graphics interface
    // must be found under its id before and after that.
    EXPECT_EQ(state->graphicsInterfaceAfterOwnRegistration, &getEngineGraphicsInterface());
    EXPECT_EQ(state->ownInterfaceAfterRegistration, state);
    EXPECT_EQ(state->helperValue, 4711) << "the library beside the plug-in was loaded with it";
}

TEST_F(NativePluginsTest, TheEntryPointsFoundAreStoredAndMissingOnesStayNull) {
    void* module = nullptr;
    findOrLoadNativePlugin("RecordingPlugin", &module);
    const NativePlugin recording = getNativePlugin(indexOfModule(module));
    EXPECT_EQ(recording.module, module);
    EXPECT_NE(recording.entries.pluginDeviceEventEntry, nullptr);
    EXPECT_NE(recording.entries.pluginRenderEventEntry, nullptr);
    EXPECT_NE(recording.entries.pluginIndexedEntry, nullptr);
    EXPECT_NE(recording.entries.pluginLoadEntry, nullptr);
    EXPECT_NE(recording.entries.pluginUnloadEntry, nullptr);
    EXPECT_EQ(recordingState(module)->loadCalls, 1) << "the unload entry is never called";

    // This copy exports a load entry and a device event entry but none of the others, so a pointer
    // carried over from another plug-in would be noticed.
    void* counting = loadCountingCopy(12);
    resolvePluginEntryPoints(counting);
    const NativePlugin plugin = getNativePlugin(indexOfModule(counting));
    EXPECT_NE(plugin.entries.pluginLoadEntry, nullptr);
    EXPECT_NE(plugin.entries.pluginDeviceEventEntry, nullptr);
    EXPECT_EQ(plugin.entries.pluginRenderEventEntry, nullptr);
    EXPECT_EQ(plugin.entries.pluginIndexedEntry, nullptr);
    EXPECT_EQ(plugin.entries.pluginUnloadEntry, nullptr);
    // An index just outside either end gives an empty entry, so -1 and the count itself may be
    // asked for.
    EXPECT_EQ(getNativePlugin(-1).module, nullptr);
    EXPECT_EQ(getNativePlugin(getNativePluginCount()).module, nullptr);
}

TEST_F(NativePluginsTest, ANameNotInThePluginFolderIsNeverLoaded) {
    const int32_t count = getNativePluginCount();
    ReportCapture capture;
    // Starts as something other than null, so the null below proves that the call wrote it.
    void* module = &module;
    EXPECT_EQ(findOrLoadNativePlugin("NoSuchPlugin", &module), "NoSuchPlugin");
    EXPECT_EQ(module, nullptr);
    // The module pointer is optional; a caller that wants only the path may pass null.
    EXPECT_EQ(findOrLoadNativePlugin("NoSuchPlugin", nullptr), "NoSuchPlugin");
    EXPECT_EQ(getNativePluginCount(), count);
    // A missing file is no failed load: nothing was tried, so nothing is reported.
    EXPECT_EQ(capture.count(), 0u);
}

struct FailedLoadCase {
    const char* what;
    std::string path;  // an existing file
    // A piece of text that the report has to contain, which ties the report to its cause. The path
    // is checked as well, for each case.
    const char* reportNames;
    // The exact number of reports, so an extra one fails the case just as a missing one does.
    size_t reports;
};

TEST_F(NativePluginsTest, AFailedLoadGivesOneReportWithItsCause) {
    ScratchPluginFolder scratch("failed");
    // These files hold nothing but a header, so none of them can load, and the report has to take
    // its cause from that header. The 8 written into odd.so comes back as "0x0008", since that
    // machine has no name to print.
    writeBytes(scratch.file("arm.so"), elfHeader(1, 183));
    writeBytes(scratch.file("x86.so"), peHeader(0x014C));
    writeBytes(scratch.file("own.so"), elfHeader(1, 62));
    writeBytes(scratch.file("odd.so"), elfHeader(1, 8));
    writeBytes(scratch.file("plugin.dll"), elfHeader(1, 62));
    const FailedLoadCase cases[] = {
        {"a missing dependency", pluginPath("MissingDependencyPlugin"), "AbsentDependency.so", 1},
        {"an unresolved symbol", pluginPath("UnresolvedSymbolPlugin"), "enginePluginTestsFunctionNobodyDefines", 1},
        {"another architecture", scratch.file("arm.so"), "ARM", 1},
        {"a 32-bit PE image", scratch.file("x86.so"), "x86", 1},
        {"a broken file of the engine's own kind", scratch.file("own.so"), "own.so", 1},
        {"an unknown machine", scratch.file("odd.so"), "0x0008", 2},
        {"another extension", scratch.file("plugin.dll"), getPluginArchitectureName(0), 1},
    };
    for (const FailedLoadCase& c : cases) {
        // A new capture for each case keeps the counts apart.
        ReportCapture capture;
        EXPECT_EQ(loadNativePlugin(c.path.c_str()), nullptr) << c.what;
        EXPECT_EQ(capture.count(), c.reports) << c.what;
        EXPECT_TRUE(capture.contains(c.reportNames)) << c.what;
        EXPECT_TRUE(capture.contains(c.path.c_str())) << c.what;
    }
}

TEST_F(NativePluginsTest, AFailedLoadByNameStillGivesThePath) {
    const int32_t count = getNativePluginCount();
    ReportCapture capture;
    void* module = &module;
    // The path was worked out before the load was tried, so it is returned even though the module
    // stays null. This differs from an unknown name, which comes back without a folder.
    const StdString path = findOrLoadNativePlugin("MissingDependencyPlugin", &module);
    EXPECT_EQ(path, buildPluginPath("MissingDependencyPlugin"));
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(getNativePluginCount(), count);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("AbsentDependency.so"));
}

// Entries that log what they see, for modules registered by the test.
void loggingLoadEntry(PluginInterfaceTable* table) {
    // A wrong table gives a different text instead of no entry, so the failing comparison shows
    // what happened.
    if (gRegistrationEntriesArmed) logIfArmed(table == &PluginInterfaceTable::get() ? "load" : "load with another table");
}
void loggingDeviceEntry(void* device, int32_t type, int32_t event) {
    // The text is type, then event, then whether a handle came: type 11 with event 0 reads "device
    // event 11 0 with handle".
    if (gRegistrationEntriesArmed) logIfArmed("device event " + std::to_string(type) + " " + std::to_string(event) +
                          (device != nullptr ? " with handle" : " without handle"));
}

struct RegistrationCase {
    const char* what;
    int copy;           // the counting plug-in copy registered
    int32_t kind;       // of the device; -1 without one
    bool offThread;     // the real device belongs to another thread
    // The whole log of one registration; both the order and the absence of other entries are
    // checked.
    std::vector<std::string> expected;
};

TEST_F(NativePluginsTest, RegistrationCallsTheLoadEntryThenTheChannelThenTheDeviceEntry) {
    // Any channel left over is dropped first, so that the one created next is new and the rows run
    // with a channel.
    destroyMessageChannel();
    ASSERT_NE(createMessageChannel(kMemDefault), nullptr);
    testEntriesArmed() = true;
    gRegistrationEntriesArmed = true;
    const RegistrationCase cases[] = {
        {"kind 11, off the device's thread", 7, 11, true,
         {"acquire", "load", "invalidate", "release", "channel", "acquire", "device event 11 0 with handle",
          "release"}},
        {"the null device on its thread", 8, kNullRendererKind, false,
         {"load", "channel", "device event 4 0 with handle"}},
        {"no device", 9, -1, false, {"load", "channel"}},
    };
    for (const RegistrationCase& c : cases) {
        // A kind of -1 still builds a device, as the null renderer, but the next line does not
        // install it, so registration finds none.
        PluginRecordingDevice device(c.kind < 0 ? kNullRendererKind : c.kind);
        if (c.kind >= 0) setMainGraphicsDevice(&device);
        // The thread that sets the real device counts as its owner. Setting it from a short thread
        // puts this test off the device's thread, and the join makes sure it is set before
        // registration starts.
        if (c.offThread) std::thread([&device] { setRealGraphicsDevice(&device); }).join();
        void* module = loadCountingCopy(c.copy);
        PluginEntryPoints entries;
        // These entries replace the ones the module exports. The channel entry is not among them,
        // so its log line still comes from the plug-in.
        entries.pluginLoadEntry = &loggingLoadEntry;
        entries.pluginDeviceEventEntry = &loggingDeviceEntry;
        // Cleared after the setup, so the log holds only what the registration itself does.
        deviceLog().clear();
        const int32_t count = getNativePluginCount();
        registerNativePlugin(module, entries);
        // In the first row ownership is taken twice, once around the load entry and the
        // invalidation and once around the device event; the channel is handed over between the
        // two, without ownership. On the device's own thread no ownership is taken, and without a
        // device no device event is sent.
        EXPECT_EQ(deviceLog(), c.expected) << c.what;
        EXPECT_EQ(getNativePluginCount(), count + 1) << c.what;
        deviceLog().clear();
        registerNativePlugin(module, entries);
        EXPECT_TRUE(deviceLog().empty()) << c.what << ": a module registers once";
        EXPECT_EQ(getNativePluginCount(), count + 1) << c.what;
        // The device is a local of this loop body, so the global pointers have to let go of it
        // before the next row.
        setRealGraphicsDevice(nullptr);
        clearMainGraphicsDevice();
        setCurrentGraphicsDevice(nullptr);
    }
    destroyMessageChannel();
    deviceLog().clear();
    // With no entries passed, the log line can only come from the plug-in's channel entry, which
    // is called even when there is no channel and then gets null.
    registerNativePlugin(loadCountingCopy(10), PluginEntryPoints{});
    EXPECT_EQ(deviceLog(), std::vector<std::string>{"no channel"});
}

TEST_F(NativePluginsTest, TheKindsThatInvalidateStateAfterALoad) {
    // Copies 1 to 6 belong to the threading test; the base module is free.
    testEntriesArmed() = true;
    gRegistrationEntriesArmed = true;
    const int32_t kinds[] = {8, 17};
    for (int32_t kind : kinds) {
        PluginRecordingDevice device(kind);
        setMainGraphicsDevice(&device);
        // The two kinds need two modules, because a second registration of the same one would do
        // nothing.
        void* module = platform::loadLibrary(pluginPath(kind == 8 ? "CountingPlugin" : "Counting11").c_str(), nullptr, 0);
        ASSERT_NE(module, nullptr);
        PluginEntryPoints entries;
        entries.pluginLoadEntry = &loggingLoadEntry;
        deviceLog().clear();
        registerNativePlugin(module, entries);
        // This thread owns the device, so the invalidation comes without "acquire" and "release".
        // Only a load entry was given, so no device event is logged.
        EXPECT_EQ(deviceLog(), (std::vector<std::string>{"load", "invalidate", "no channel"})) << kind;
        clearMainGraphicsDevice();
        setCurrentGraphicsDevice(nullptr);
    }
}

void recordHubEvent(uintptr_t event) { deviceLog().push_back("hub " + std::to_string(event)); }

TEST_F(NativePluginsTest, DeviceEventsGoToTheHubListThenToEveryPlugin) {
    RecordingPluginState* state = loadRecordingPlugin();
    ASSERT_NE(state, nullptr);
    getCallbackHub().pluginEvents().add(&recordHubEvent);
    // The plug-in may have seen events in earlier tests, so the counts are compared with these
    // starting values.
    const int32_t events = state->deviceEventCount;
    const int32_t callbacks = state->callbackEventCount;
    int device = 0;
    deviceLog().clear();
    sendPluginDeviceEvent(&device, 4, 0);
    EXPECT_EQ(getRecordedDeviceType(), 4);
    EXPECT_EQ(getEngineGraphicsInterface().getRecordedDeviceType(), 4);
    sendPluginDeviceEvent(&device, 9, 2);
    // The second call passes type 9 with event 2, and the recorded type stays at 4 from the first.
    EXPECT_EQ(getRecordedDeviceType(), 4) << "only event 0 records the type";
    EXPECT_EQ(deviceLog(), (std::vector<std::string>{"hub 0", "hub 2"}));
    ASSERT_EQ(state->deviceEventCount, events + 2);
    // The plug-in records into a ring, so the running count has to be reduced by the capacity to
    // find the slot.
    EXPECT_EQ(state->deviceEvents[events % kRecordCapacity].device, &device);
    EXPECT_EQ(state->deviceEvents[events % kRecordCapacity].type, 4);
    EXPECT_EQ(state->deviceEvents[events % kRecordCapacity].event, 0);
    EXPECT_EQ(state->deviceEvents[(events + 1) % kRecordCapacity].type, 9);
    EXPECT_EQ(state->deviceEvents[(events + 1) % kRecordCapacity].event, 2);
    ASSERT_EQ(state->callbackEventCount, callbacks + 2);
    // The slot after the starting count belongs to the second event, whose number was 2.
    EXPECT_EQ(state->callbackEvents[(callbacks + 1) % kRecordCapacity], 2u);
    // The hub is shared by the whole program; left in the list, the function would log in later
    // tests.
    getCallbackHub().pluginEvents().remove(&recordHubEvent);
}

// The first device event it sees registers one more module, which the same event reaches.
void* gLateModule = nullptr;
void lateDeviceEntry(void*, int32_t, int32_t event) { logIfArmed("late " + std::to_string(event)); }
void registeringDeviceEntry(void*, int32_t, int32_t event) {
    logIfArmed("registering " + std::to_string(event));
    // From the second event on there is nothing left to register, and the entry only logs.
    if (gLateModule == nullptr) return;
    PluginEntryPoints entries;
    entries.pluginDeviceEventEntry = &lateDeviceEntry;
    void* module = gLateModule;
    // Cleared before the registration, so that another call of this entry, even one from within
    // it, cannot register the module again.
    gLateModule = nullptr;
    registerNativePlugin(module, entries);
}

TEST_F(NativePluginsTest, APluginRegisteredDuringAnEventIsReachedByIt) {
    PluginEntryPoints entries;
    entries.pluginDeviceEventEntry = &registeringDeviceEntry;
    void* first = loadCountingCopy(13);
    registerNativePlugin(first, entries);
    gLateModule = loadCountingCopy(14);
    testEntriesArmed() = true;
    deviceLog().clear();
    sendPluginDeviceEvent(nullptr, 4, 3);
    // The first plug-in logs, its registration of the second hands over a missing channel, and
    // then the same event reaches the new module. For this the sender has to look at the length of
    // the list again after each plug-in and not fix it at the start.
    EXPECT_EQ(deviceLog(), (std::vector<std::string>{"registering 3", "no channel", "late 3"}));
}

TEST_F(NativePluginsTest, RenderEventsAreBracketedOnTheRealDevice) {
    RecordingPluginState* state = loadRecordingPlugin();
    ASSERT_NE(state, nullptr);
    const int32_t before = state->renderEventCount;
    sendPluginRenderEvent(5);
    EXPECT_EQ(state->renderEventCount, before) << "no device, no render events";

    // Logs the plug-in's event count at both ends of the bracket. If the count was 4, "begin 4"
    // followed by "end 5" proves that the event ran between the two calls.
    struct BracketDevice final : PluginRecordingDevice {
        explicit BracketDevice(const char* name, const int32_t* probe) : name(name), probe(probe) {}
        void beginPluginEvent() override { deviceLog().push_back(std::string(name) + " begin " + std::to_string(*probe)); }
        void endPluginEvent() override { deviceLog().push_back(std::string(name) + " end " + std::to_string(*probe)); }
        const char* name;
        const int32_t* probe;
    };
    BracketDevice mainDevice("main", &state->renderEventCount);
    BracketDevice realDevice("real", &state->renderEventCount);
    // While no real device is set, the main device gets the bracket.
    setMainGraphicsDevice(&mainDevice);
    deviceLog().clear();
    sendPluginRenderEvent(6);
    const std::string n = std::to_string(before);
    const std::string n1 = std::to_string(before + 1);
    EXPECT_EQ(deviceLog(), (std::vector<std::string>{"main begin " + n, "main end " + n1}));
    EXPECT_EQ(state->renderEvents[before % kRecordCapacity], 6);
    // Once a real device is set it gets the bracket instead, and the main device is not called at
    // all.
    setRealGraphicsDevice(&realDevice);
    deviceLog().clear();
    sendPluginRenderEvent(7);
    EXPECT_EQ(deviceLog(), (std::vector<std::string>{"real begin " + n1, "real end " + std::to_string(before + 2)}));
    EXPECT_EQ(state->renderEvents[(before + 1) % kRecordCapacity], 7);
}

TEST_F(NativePluginsTest, TheIndexedEntryIsCalledByIndexAndOtherwiseGivesZero) {
    void* module = nullptr;
    findOrLoadNativePlugin("RecordingPlugin", &module);
    const int32_t index = indexOfModule(module);
    ASSERT_GE(index, 0);
    // The plug-in's own answer to 20; each of the other calls passes the same 20, so their 0
    // cannot come from the argument.
    EXPECT_EQ(callPluginIndexedEntry(index, 20), 41);
    EXPECT_EQ(callPluginIndexedEntry(-1, 20), 0);
    EXPECT_EQ(callPluginIndexedEntry(getNativePluginCount(), 20), 0);
    void* counting = loadCountingCopy(12);
    resolvePluginEntryPoints(counting);
    // The module is listed and the index is valid, but its entry pointer is null, so the pointer
    // has to be checked before the call.
    EXPECT_EQ(callPluginIndexedEntry(indexOfModule(counting), 20), 0) << "a plug-in without the entry";
}

// Goes through four situations: no device, no real device, a real device of this thread, and a
// real device of another thread. In the first three the guard has to stay silent in its
// constructor and its destructor, so the log is checked after each scope.
TEST_F(NativePluginsTest, TheGuardTakesOwnershipOnlyOffTheRealDevicesThread) {
    {
        deviceLog().clear();
        DeviceThreadGuard guard;  // no device
    }
    EXPECT_TRUE(deviceLog().empty());
    PluginRecordingDevice device;
    setMainGraphicsDevice(&device);
    {
        DeviceThreadGuard guard;  // no real device: this thread may use the device
    }
    EXPECT_TRUE(deviceLog().empty());
    setRealGraphicsDevice(&device);
    {
        DeviceThreadGuard guard;  // the real device is this thread's
    }
    EXPECT_TRUE(deviceLog().empty());
    // Setting the same device again from another thread moves its ownership there, and from then
    // on the guard has work to do.
    std::thread([&device] { setRealGraphicsDevice(&device); }).join();
    {
        DeviceThreadGuard guard;
        // Checked inside the scope, so that taking ownership is tied to the constructor; the
        // release appears only after the scope has ended.
        EXPECT_EQ(deviceLog(), std::vector<std::string>{"acquire"});
    }
    EXPECT_EQ(deviceLog(), (std::vector<std::string>{"acquire", "release"}));
}

// Preloading reads a build configuration from its manager slot, so these tests need the
// application classes as well as the plug-in registry.
class PreloadPluginsTest : public AppClassesFixture {
protected:
    void SetUp() override {
        AppClassesFixture::SetUp();
        pluginTestFileSystem();
        // The registry has to exist before the engine's interface can be entered in it. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_TRUE(createPluginInterfaceRegistry());
        registerEngineGraphicsInterface();
    }
    void TearDown() override {
        // The loader is a global function pointer and would otherwise stay installed for later
        // tests.
        setPreloadPluginLoader(nullptr);
        AppClassesFixture::TearDown();
    }
    // The list is streamed in from stored bytes, so the test covers the configuration's reading as
    // well. The object is placed in the global slot only after that, where the loader looks for
    // it.
    BuildConfiguration* installBuildConfiguration(std::vector<std::string> plugins) {
        auto* config = make<BuildConfiguration>(*BuildConfiguration::staticDescriptor());
        StoredBuildConfiguration stored;
        stored.plugins = std::move(plugins);
        readStreamed(config, stored.bytes(), 0, false);
        setGlobalManager(kBuildConfigurationSlot, config);
        return config;
    }
};

TEST_F(PreloadPluginsTest, EachNameLoadsInOrderAndEachLoadIsFollowedByTheEvent) {
    RecordingPluginState* state = loadRecordingPlugin();
    ASSERT_NE(state, nullptr);
    int32_t events = state->deviceEventCount;
    // Set to 0 so that the 4 expected at the end must come from the preload events.
    setRecordedDeviceType(0);
    loadPreloadPluginsFromList();
    EXPECT_EQ(state->deviceEventCount, events) << "nothing without a build configuration";
    EXPECT_EQ(getRecordedDeviceType(), 0);

    // Three names give three events, although the second is not found and the third is already
    // loaded: the event follows each name and not each success.
    installBuildConfiguration({"RecordingPlugin", "NoSuchPlugin", "RecordingPlugin"});
    const int32_t count = getNativePluginCount();
    loadPreloadPluginsFromList();
    ASSERT_EQ(state->deviceEventCount, events + 3);
    for (int32_t i = events; i < events + 3; ++i) {
        // No device exists at this point, so the plug-ins get a null handle together with type 4
        // and event 0.
        EXPECT_EQ(state->deviceEvents[i % kRecordCapacity].device, nullptr);
        EXPECT_EQ(state->deviceEvents[i % kRecordCapacity].type, 4);
        EXPECT_EQ(state->deviceEvents[i % kRecordCapacity].event, 0);
    }
    EXPECT_EQ(getRecordedDeviceType(), 4);
    // The plug-in was registered before the list ran, so being named twice adds no entry and
    // causes no further call of its load entry.
    EXPECT_EQ(getNativePluginCount(), count);
    EXPECT_EQ(state->loadCalls, 1);
}

TEST_F(PreloadPluginsTest, TheBuildConfigurationLoadsThePreloadListOnceTheFirstSettingsAreIn) {
    RecordingPluginState* state = loadRecordingPlugin();
    ASSERT_NE(state, nullptr);
    installBuildConfiguration({"RecordingPlugin"});
    // A second configuration, made only to show that the callback is not added to the hub again.
    make<BuildConfiguration>(*BuildConfiguration::staticDescriptor());
    CallbackList& settingsLoaded = getCallbackHub().firstPhaseFinished();
    uint32_t entries = 0;
    for (uint32_t i = 0; i < settingsLoaded.size(); ++i) {
        // The list stores its functions under one generic type, so the address has to be cast to
        // that type before it can be compared.
        entries += settingsLoaded.entry(i).function == reinterpret_cast<CallbackList::GenericFunction>(&runPreloadPluginLoader);
    }
    EXPECT_EQ(entries, 1u) << "one entry however many configurations were made";

    const int32_t events = state->deviceEventCount;
    settingsLoaded.invokeAllWithoutArgs();
    // The callback stays in the list without a loader and has to do nothing then.
    EXPECT_EQ(state->deviceEventCount, events) << "no loader installed";
    setPreloadPluginLoader(&loadPreloadPluginsFromList);
    settingsLoaded.invokeAllWithoutArgs();
    // The configuration holds one name, hence one more event.
    EXPECT_EQ(state->deviceEventCount, events + 1);
}

TEST_F(NativePluginsTest, RegistrationsFromTwoThreadsListEachModuleOnce) {
    std::vector<void*> modules;
    // Loaded up front on one thread, so that the two threads compete over registration only and
    // not over loading.
    for (int copy = 1; copy <= 6; ++copy) modules.push_back(loadCountingCopy(copy));
    const int32_t count = getNativePluginCount();
    std::atomic<bool> done{false};
    // A sender walks the list while it grows.
    std::thread sender([&done] {
        while (!done.load()) sendPluginDeviceEvent(nullptr, 4, 1);
    });
    auto registerAll = [&modules] {
        for (void* module : modules) resolvePluginEntryPoints(module);
    };
    // Both threads walk the same six modules in the same order, so they are likely to meet at the
    // same module.
    std::thread a(registerAll);
    std::thread b(registerAll);
    a.join();
    b.join();
    // Set only after both joins, so the sender keeps walking the list until the last registration
    // is done.
    done = true;
    sender.join();
    // Twelve registrations were asked for, and the six repeats must add nothing.
    EXPECT_EQ(getNativePluginCount(), count + 6);
    for (void* module : modules) {
        EXPECT_GE(indexOfModule(module), 0);
        // The counter is asked of the module itself, through a function it exports. This catches a
        // load entry that ran twice even when the list holds the module once.
        auto loads = reinterpret_cast<int32_t (*)()>(platform::findSymbol(module, "CountingPluginLoadCalls"));
        ASSERT_NE(loads, nullptr);
        EXPECT_EQ(loads(), 1) << "the load entry runs once";
    }
}

}  // namespace
}  // namespace engine::test
