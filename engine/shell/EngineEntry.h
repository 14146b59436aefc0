#pragma once
// The engine's entry operations, called by the program that owns the process
// in this order: startProcessServices, setCommandLine (core/services/
// CommandLine.h), startEngineFromDataFolder, startEngineServices,
// applyStoredScreenSize, startFirstScene, runFrame (app/frame/Frame.h) until
// requestQuit (ApplicationState.h) succeeds, then releaseProcessServices. The
// program stops when either start-up phase returns false.
//
// Threads: every entry operation runs on the main thread, the one that called
// startProcessServices. Start-up creates the other engine threads and the
// shut-down stops them.
// Failures: a failed start-up step shows an error notice where the table of
// failures asks for one, logs the reason and returns false; nothing else fails.

#include <cstdint>

namespace engine {

class LoadSceneOperation;

// Once per start: records the main thread, readies the memory manager, creates
// the file system and the built-in resource table, runs the module initialisers.
void startProcessServices();
// Phase 1: the data folder becomes the base of relative paths, the object-file
// manager is created, the built-in resource files are mapped, the engine's
// first initialisation runs, the main data file is mounted and the first group
// of global managers is loaded from the settings file. False when the settings
// file is missing or a manager of that group is missing or of the wrong class.
bool startEngineFromDataFolder(const char* dataFolder, const char* builtinResourceFolder);
// The engine's first initialisation; always true.
bool initializeEngine();
// Phase 2: the second initialisation, the device capability check and the
// remaining global managers. False when one of them fails; after a failed
// device creation a later call tries again.
bool startEngineServices(int32_t ignored);
// The second initialisation, once between a start and a shutdownEngine
// (later calls return true at once). False when no graphics device could be
// made; nothing is marked done then, so the next call retries.
bool initializeEngineManagers(int32_t ignored);
// The quality level's first set-up, then the stored (or default) screen size
// and mode; the display manager's answer, false without one.
bool applyStoredScreenSize();
// An empty active scene, then the build's first scene. The load operation of
// an asynchronous start (the caller owns its reference); null after a load
// made at once, when the stereo display takes over, or when the build lists no
// scene (reported).
LoadSceneOperation* startFirstScene(bool asynchronous);
LoadSceneOperation* loadFirstScene(bool asynchronous);
// After a first scene loaded at once: false when it could not be loaded (no
// scene listed, its file missing, damaged or not a scene), with the cause
// reported; the program cannot go on. True after an asynchronous start or
// when the stereo display took the first scene over.
bool firstSceneLoaded();
// The engine's shut-down, called by an accepted quit request.
void shutdownEngine();
// Destroys every object, in the passes of the shut-down (SceneObjectTeardown.cpp).
void destroyAllSceneObjects();
// Once per start, the last call: module shut-downs, the file system and the
// records kept to process end; afterwards no engine allocation is live.
void releaseProcessServices();
// The built-in resource file of the folder under its fixed name, and the extra
// resource name under its lower-case form.
void mapBuiltinResourceFiles(const char* builtinResourceFolder);

bool areProcessServicesStarted();
bool areEngineManagersInitialized();

// The stored preferences that hold the last screen size and mode.
constexpr const char kStoredScreenWidthKey[] = "engine.display.lastScreenWidth";
constexpr const char kStoredScreenHeightKey[] = "engine.display.lastScreenHeight";
constexpr const char kStoredFullScreenKey[] = "engine.display.lastScreenWasFull";
static_assert(sizeof(kStoredScreenWidthKey) - 1 == 30 && sizeof(kStoredScreenHeightKey) - 1 == 31 &&
                  sizeof(kStoredFullScreenKey) - 1 == 32,
              "the screen-size keys are fixed texts of 30, 31 and 32 characters");

// The first scene's scene file and asset package.
constexpr const char kFirstSceneFilePath[] = "scene0";
constexpr const char kFirstSceneAssetPackagePath[] = "scene0_assets.bundle";
static_assert(sizeof(kFirstSceneFilePath) - 1 == 6 && sizeof(kFirstSceneAssetPackagePath) - 1 == 20,
              "the first scene's file texts have 6 and 20 characters");

// The steps of start-up and shut-down that belong to the process rather than
// the engine: the memory manager's start, final maintenance and tear-down, the
// log's close, the blocking error notice, and three steps of the window code
// (after the display manager is created, before it is destroyed, and in an
// accepted quit). A null entry is skipped. The defaults are the platform's;
// tests that share their process with other code install their own.
struct PlatformEntrySteps {
    void (*initializeMemory)();
    void (*finalMemoryMaintenance)();
    void (*closeLog)();
    void (*shutdownMemory)();
    void (*showErrorNotice)(const char* text);
    void (*afterDisplayManagerCreated)();
    void (*beforeDisplayManagerDestroyed)();
    void (*duringQuit)();
};
// Null restores the defaults. The table must outlive its use.
void setPlatformEntrySteps(const PlatformEntrySteps* steps);
const PlatformEntrySteps& getPlatformEntrySteps();

}  // namespace engine
