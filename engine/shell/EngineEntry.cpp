/*
 * Takes the engine from a bare process to its first scene and back down again.
 * startEngineFromDataFolder calls initializeEngine and loads the core settings;
 * startEngineServices then calls initializeEngineManagers for the device and its tables, loads the
 * remaining managers and sets up scripting. A failed start-up step logs its reason and returns
 * false up the chain, while trouble with the scripts is reported and the run goes on without them.
 * Two flags carry state between the calls: one says that the device-dependent services exist and
 * steers shutdownEngine, the other holds the outcome of the first scene load.
 */
#include "shell/EngineEntry.h"

#include <atomic>
#include <thread>

#include "app/AppClasses.h"
#include "app/callbacks/EngineCallbackLists.h"
#include "app/display/DisplayManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/BuildConfiguration.h"
#include "app/settings/QualitySettings.h"
#include "app/settings/SceneTextureSettings.h"
#include "app/time/TimeKeeper.h"
#include "core/io/FileHelpers.h"
#include "core/io/StoredPreferences.h"
#include "core/log/CallbackHub.h"
#include "core/log/Log.h"
#include "core/log/Report.h"
#include "core/services/ModuleTable.h"
#include "core/services/ProcessorFeatures.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "core/text/InternedString.h"
#include "core/text/PathUtils.h"
#include "core/threads/JobScheduler.h"
#include "core/threads/Thread.h"
#include "drawing/nodes/RendererRegistry.h"
#include "files/AsyncFileRequest.h"
#include "files/vfs/FileSystem.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceCreation.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/MeshClasses.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/HeadlessDisplayManager.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/ScreenTexture.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/targets/GrabPasses.h"
#include "gi/inputs/GIInputs.h"
#include "gi/manager/GIManager.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/LightingClasses.h"
#include "lighting/SkyMeshes.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "loading/DeferredCallQueue.h"
#include "loading/PreRenderUpdatesHook.h"
#include "loading/SceneEntry.h"
#include "loading/SceneList.h"
#include "net/NetClasses.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/files/SettingsManagers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectDestruction.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/TypeRegistry.h"
#include "platform/DynamicLibrary.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "procedural/manager/ProceduralClasses.h"
#include "render/PreRenderUpdates.h"
#include "render/RenderClasses.h"
#include "renderers/BillboardCardRenderer.h"
#include "renderers/DetailLevelGroupManager.h"
#include "renderers/RendererClasses.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/MathBindings.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptNativeLibraries.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/ScriptRuntimeRecord.h"
#include "script/runtime/StringPairAsset.h"
#include "shadows/DeferredShadowKeywords.h"
#include "shadows/ForwardShadowMaps.h"
#include "shell/ApplicationIdentityForwarder.h"
#include "shell/ApplicationServicesForwarder.h"
#include "shell/CameraHookInstaller.h"
#include "shell/DataFolder.h"
#include "shell/FrameHooks.h"
#include "shell/SceneActivationForwarder.h"
#include "shell/plugins/NativePlugins.h"
#include "wind/GradientNoise.h"
#include "wind/WindClasses.h"

namespace engine {

namespace {

// Three answers, because the log may ask while no settings object exists: none then, otherwise yes
// for a nonzero logRedirectEnabled and no for zero. The function is handed to the log at the end
// of startEngineFromDataFolder, after the core managers were loaded.
LogToFileAnswer logToFileAnswer() {
    const ApplicationSettings* settings = getApplicationSettings();
    if (settings == nullptr) return LogToFileAnswer::none;
    return settings->logRedirectEnabled != 0 ? LogToFileAnswer::yes : LogToFileAnswer::no;
}

}  // namespace

namespace {

// True from the end of initializeEngineManagers until shutdownEngine has released what that
// function built. A failed device creation leaves it false, so a retry runs the whole sequence
// again and a shut-down skips the release of tables that were not made.
bool gEngineManagersInitialized = false;

// The step table is asked at each call, so steps installed later through setPlatformEntrySteps
// take effect here. With a null entry nothing is shown, which is why the callers log the reason
// separately.
void showErrorNotice(const char* text) {
    if (void (*show)(const char*) = getPlatformEntrySteps().showErrorNotice) show(text);
}

// The log line of a failed start-up step.
void reportStartupFailure(const StdString& text) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

// Every slot of the remaining global managers whose class is registered.
constexpr uint32_t kRemainingManagersMask = 0xFFFFFFFFu;

// The texts of start-up's notices and log lines.
constexpr const char kDeviceFailureNotice[] =
    "The graphics device could not be created. Please check the graphics driver and the command line.";
constexpr const char kStartupBanner[] = "Starting the engine services (data version %s)\n";

// The renderer registry's deferred updates, for the code outside the engine
// that draws into the engine's frame.
void runRendererRegistryUpdates() {
    // This has to be a plain function with a fixed address: initializeEngineManagers finds an
    // earlier registration by comparing that address. The registry is looked up at each run and
    // may be absent.
    if (RendererRegistry* registry = getRendererRegistry()) registry->runDeferredUpdates();
}

// Classes of the libraries below this one join the registration list; the
// object model's registration ends with the callback lists' start-up run.
void addEngineClassRegistrations() {
    // initializeEngine calls this before registerAllClasses, which works through the list built
    // here. A class library added to the engine needs its call in this function; joining the list
    // after registerAllClasses would be too late for the type registry, which is finalized right
    // afterwards.
    addAppClassRegistrations();
    addDeviceClassRegistrations();
    addScriptRuntimeClassRegistrations();
    addTextureClassRegistrations();
    addMeshClassRegistrations();
    addRendererClassRegistrations();
    addLightingClassRegistrations();
    addRenderClassRegistrations();
    addNetClassRegistrations();
    addWindClassRegistrations();
    gi::linkGIModule();
    gi::linkGIInputs();
    addProceduralClassRegistrations();
    installForwardShadowServices();
    installDeferredShadowKeywords();
    installEngineStartupHook();
}

// What the engine draws with comes from the built-in resource file: without
// the file, or without its fallback shader, every frame would come out wrong
// while the run looked clean. Empty when both are there; else what failed,
// naming the file.
StdString describeMissingBuiltins() {
    // The lock spans both questions, so the failure text and the path describe the same state of
    // the registry. Both answers are kept in locals and the lock is given back before the shader
    // is looked at.
    ObjectFileRegistry* files = getObjectFileRegistry();
    if (files == nullptr) return StdString();
    files->lock();
    const EngineString unopened = files->describeOpenFailure(kBuiltinResourceAlias);
    const StdString path = files->actualPathFor(kBuiltinResourceAlias);
    files->unlock();
    if (!unopened.empty()) {
        return formatString("%s; without its built-in resources the engine cannot draw", unopened.c_str());
    }
    // A fallback shader that was read but builds no subshader draws nothing.
    const ShaderAsset* fallback = getFallbackShader();
    // A missing fallback shader and one without runtime data both end as a null runtime, so they
    // share the message below with a shader that has zero subshaders. One subshader is enough to
    // pass.
    const ShaderRuntime* runtime = fallback != nullptr ? fallback->runtimeData() : nullptr;
    if (runtime != nullptr && runtime->subShaderCount() > 0) return StdString();
    return formatString("The built-in resource file '%s' holds no usable fallback shader '%s'; the engine cannot draw "
                        "without it",
                        path.c_str(), kBuiltinFallbackShaderName);
}

}  // namespace

bool areEngineManagersInitialized() { return gEngineManagersInitialized; }

// Needs the object-file manager, so startEngineFromDataFolder calls it straight after
// createObjectFileManager and before initializeEngine. Without the manager it reports and maps
// nothing. The first alias leads to a file inside the given folder, the second leads from a
// lower-case name to the file's real spelling.
void mapBuiltinResourceFiles(const char* builtinResourceFolder) {
    ObjectFileRegistry* manager = getObjectFileRegistry();
    if (manager == nullptr) {
        reportError("The built-in resource files cannot be mapped without the object-file manager", 0, __FILE__,
                    __LINE__, kReportError, 0);
        return;
    }
    // A null folder counts as an empty one, so the path is then built from the file name alone.
    const StdString builtinPath =
        appendPathComponent(builtinResourceFolder != nullptr ? builtinResourceFolder : "", kBuiltinResourceFileInFolder);
    manager->setPathAlias(kBuiltinResourceAlias, builtinPath.c_str());
    // The buffer has the size of the constant including its closing zero, and the loop copies that
    // zero too, so the result is terminated without an extra step. Only A to Z change: 'C' is 2
    // past 'A' and becomes 2 past 'a', which is 'c'; digits, dots and underscores stay as they
    // are. No locale is involved.
    char lower[sizeof(kExtraResourceFileName)];
    for (size_t i = 0; i < sizeof(kExtraResourceFileName); ++i) {
        const char c = kExtraResourceFileName[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    manager->setPathAlias(lower, kExtraResourceFileName);
}

// The order matters: the folder is set before the object-file manager exists, the aliases before
// initializeEngine, and the classes are registered there before the settings file is read into
// manager objects. A false return leaves the finished steps in place; nothing is undone here.
bool startEngineFromDataFolder(const char* dataFolder, const char* builtinResourceFolder) {
    const char* folder = dataFolder != nullptr ? dataFolder : "";
    // Asked before anything else, so a failed module initialisation stops the start before the
    // data folder is set or a thread is started.
    if (const char* failure = moduleInitializationFailure()) {
        reportStartupFailure(formatString("The engine cannot start: %s", failure));
        return false;
    }
    pauseOnceIfEnvironmentFlag();
    setDataFolder(folder);
    keepDataFolderPath(folder);
    createObjectFileManager();
    mapBuiltinResourceFiles(builtinResourceFolder);
    // No report is needed here, since initializeEngine has already logged the step that failed.
    if (!initializeEngine()) return false;
    if (vfs::FileSystem* fileSystem = vfs::getFileSystem()) {
        fileSystem->mountMainDataFile(folder, appendPathComponent(folder, kMainDataFileName).c_str());
    }
    const StdString settingsPath = appendPathComponent(folder, kSettingsFileName);
    // A path of exactly kMaxFilePathLength characters still passes; one more is refused. The check
    // comes before the file is looked for, so an overlong path gets its own message instead of
    // being reported as a missing file.
    if (settingsPath.size() > kMaxFilePathLength) {
        reportStartupFailure(formatString("The data folder's path is longer than the %u characters a path may have; "
                                          "the engine cannot start on it",
                                          unsigned(kMaxFilePathLength)));
        return false;
    }
    if (!isFile(settingsPath.c_str())) {
        reportStartupFailure(describeMissingSettingsFile(folder) + "; the engine cannot start");
        return false;
    }
    // The file is loaded by its bare name, while the checks above used the joined path; the name
    // is resolved against the data folder set at the top of this function.
    EngineString error = loadCoreManagersFromSettingsFile(kSettingsFileName);
    // Damage in the build configuration does not come back as a load error, so it is asked for
    // separately and turned into one. An error that is already there is kept, as it names the
    // earlier cause.
    const BuildConfiguration* build = getBuildConfigurationManager();
    if (error.empty() && build != nullptr && build->wasReadDamaged()) {
        const StdString text = formatString(
            "The settings file '%s' is damaged: its build configuration runs past the end of its data",
            kSettingsFileName);
        error = EngineString(text.c_str(), text.size());
    }
    if (!error.empty()) {
        // Of the failures handled in this function, this is the one that also shows a notice to
        // the user; the others are only logged.
        showErrorNotice(error.c_str());
        reportStartupFailure(formatString("The settings of '%s' could not be loaded: %s", folder, error.c_str()));
        return false;
    }
    // From here the settings decide where the log goes: the next line the log
    // prints moves it into the log file when they ask for that.
    setLogToFileQuery(&logToFileAnswer);
    // Run last, so the callbacks find the core managers loaded and the log already able to ask for
    // its target.
    getCallbackHub().firstPhaseFinished().invokeAllWithoutArgs();
    return true;
}

// Builds everything that needs neither settings nor a graphics device. Classes are listed,
// registered and finalized first, because the global manager table, the message table and the
// settings load that follows all work with registered classes. What is installed from the scene
// list downwards has its counterpart in shutdownEngine, so a step added here usually needs one
// there.
bool initializeEngine() {
    // The calling thread is recorded before the first additional thread is started, so later
    // checks for the main thread have something to compare with.
    recordMainThread();
    startObjectDestructionThread();
    addEngineClassRegistrations();
    registerAllClasses();
    TypeRegistry* registry = getTypeRegistry();
    if (registry != nullptr) registry->finalize();
    initGlobalManagerTable();
    createScriptRuntimeRecord();
    createClassIntegrationOrderTable();
    installScriptRuntime();
    installScriptBindings();
    installScriptNoiseFunction(&gradientNoise2D);
    if (!startFileRequestThread()) {
        // Every file the engine reads goes through it: without it nothing loads.
        reportStartupFailure(StdString("The file request thread could not be started (the system gives the process "
                                       "no more threads); the engine cannot read its data"));
        return false;
    }
    // The built-in messages are registered before the dispatch table is initialized with the type
    // registry. The table is only completed later, by its build call in initializeEngineManagers.
    registerBuiltinMessages();
    getMessageDispatchTable().initialize(registry, ReflectedObject::staticDescriptor());
    // The built-in name table: interned texts that the program holds as constants cost nothing.
    createBuiltinStringTable();
    createRenderTargetPool();
    createTextureUploadQueue();
    installGrabPassServices();
    EngineCallbackLists* lists = EngineCallbackLists::instance();
    runEngineStartupOnce(lists);
    // The once-only start-up run comes first, so that callbacks joining during it are already on
    // the list when the list is invoked.
    if (lists != nullptr) lists->initializationList.invokeAllWithoutArgs();
    createDisplayManager();
    if (void (*step)() = getPlatformEntrySteps().afterDisplayManagerCreated) step();
    runStartupHooks();
    // Before any scene can load, so the first scene's texture settings take their ranges.
    SceneTextureSettings::registerSceneCallbacks();
    createSceneList();
    installSceneActivationForwarder();
    installApplicationIdentityForwarder();
    installApplicationServicesForwarder();
    installPreRenderUpdatesHook(&runPreRenderUpdates);
    installRuntimeHooks();
    installEngineCameraHooks();
    return true;
}

// Creates the graphics device and then all that depends on it. The command line and the device
// hooks come before the device because they take part in its creation; shader tables, vertex
// layouts and built-in resources come after it.
bool initializeEngineManagers(int32_t) {
    if (gEngineManagersInitialized) return true;
    const BuildConfiguration* build = getBuildConfigurationManager();
    logMessagef(kStartupBanner, build != nullptr ? build->dataVersion().c_str() : "");
    parseGraphicsCommandLine();
    installTextureDeviceHooks();
    installMaterialScreenBlitCalls();
    installGlBackend();
    // Leaving here keeps the flag false, so the next call repeats the steps above as well; they
    // must therefore stand being run more than once.
    if (initializeGraphicsDevice(0) == nullptr) return false;
    startJobScheduler();
    getDeferredCallQueue()->startWorkers();
    markShaderRuntimeReady();
    createPropertyNameRegistry();
    createShaderPassContext();
    initGlobalShaderLevel();
    buildBuiltinShaderPropertyTables();
    runSecondHooks();
    getMessageDispatchTable().build();
    // The built-in resources have to be registered before preloadFallbackShader below looks for
    // its shader among them. describeMissingBuiltins later checks whether that worked, as nothing
    // is reported at this point.
    registerAllBuiltinResources();
    VertexDeclarationCache::createIfMissing();
    createDetailLevelGroupManager();
    rebuildPredefinedVertexLayouts();
    createBillboardCardBatcher();
    installGeometryBufferPoolFactory();
    preloadFallbackShader();
    if (DefaultShaderTable* table = getDefaultShaderTable()) table->warmUpPreloadedVariantSets();
    CallbackList& externalRender = getCallbackHub().secondPhaseSetup();
    // An engine started again after shutdownEngine comes through here a second time. Without the
    // check, a function still on the list would be added twice and the registry's deferred updates
    // would run twice for each invocation.
    if (!externalRender.isRegisteredWithoutUserData(&runRendererRegistryUpdates)) {
        externalRender.add(&runRendererRegistryUpdates);
    }
    // Set before the callbacks run, so areEngineManagersInitialized answers true inside them and a
    // nested call to initializeEngineManagers returns at once instead of building everything
    // again.
    gEngineManagersInitialized = true;
    getCallbackHub().engineInitialized().invokeAllWithoutArgs();
    return true;
}

// The managed runtime starts threads of its own (its finalizer and its
// collector's workers, as many as the processors allow) and stops the process
// when the system refuses one: ask the system for at least as many first, all
// at once.
constexpr int32_t kScriptRuntimeThreads = 16;

// Keeps a probe thread alive until the flag turns true. The pointer must be the std::atomic<bool>
// that systemGivesScriptRuntimeThreads passes; yielding in the loop lets the other threads run
// during the short wait.
uint32_t waitForRelease(void* release) {
    while (!static_cast<std::atomic<bool>*>(release)->load()) std::this_thread::yield();
    return 0;
}

// The probes are held until all have been requested, because a thread that ended early would give
// its place back and hide a limit. If the system refuses the sixth, five are waiting, the result
// turns false and the remaining ten are not requested.
bool systemGivesScriptRuntimeThreads() {
    std::atomic<bool> release{false};
    Thread probes[kScriptRuntimeThreads];
    bool all = true;
    for (Thread& probe : probes) {
        probe.setName("ScriptRuntimeProbe");
        all = all && probe.start(&waitForRelease, &release);
    }
    // The flag is set before the joins, which would otherwise wait for threads that never end. The
    // joins must come before the return, since the threads read a local variable of this function.
    release = true;
    for (Thread& probe : probes) probe.join(false);
    return all;
}

#if defined(__SANITIZE_THREAD__)
// GCC announces the thread sanitizer with a macro, Clang through __has_feature. The inner test
// stands on a line of its own because a compiler without __has_feature could not parse it within
// the same condition.
constexpr bool kThreadSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizerBuild = true;
#else
constexpr bool kThreadSanitizerBuild = false;
#endif
#else
constexpr bool kThreadSanitizerBuild = false;
#endif

// The managed runtime: set up once, then the settings' script manager loads
// its assemblies from the data folder's assembly folder. Without the runtime
// or the engine's assembly the game runs without scripts, reported.
bool startScriptRuntime() {
    // Static because installScriptApi gets the address of this table, which has to stay valid
    // after the function returns.
    static ScriptRuntimeApi api;
    if (isScriptRuntimeCleanedUp()) {
        // An engine started again in the same process (tests, embedders): the
        // runtime cannot start twice, so this run has no scripts.
        reportError("The managed runtime was shut down earlier in this process and cannot start again; this run "
                    "has no scripts",
                    0, __FILE__, __LINE__, kReportWarning, 0);
        return true;
    }
    if (kThreadSanitizerBuild) {
        // The runtime's collector stops threads with signals, which the thread
        // sanitizer holds back while a thread waits on a lock: a collection then
        // waits forever on the runtime's own finalizer thread.
        reportError("The managed runtime does not run in a thread-sanitizer build; this run has no scripts", 0,
                    __FILE__, __LINE__, kReportWarning, 0);
        return true;
    }
    // A later call in the same run skips the set-up and goes straight to loading the assemblies.
    if (!isScriptRuntimeSetUp()) {
        if (!systemGivesScriptRuntimeThreads()) {
            reportStartupFailure(StdString("The system refuses the threads the managed runtime needs; this run has "
                                           "no scripts"));
            return true;
        }
        // The table is filled before anything else, because the folder queries below are called
        // through it. The library loader is also in place before the runtime starts, so scripts
        // can reach native plugins from the first call on.
        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        const EngineString dataFolder = getDataFolderPath();
        setScriptNativeLibraryLoader(&loadNativePlugin, &platform::findSymbol,
                                     appendPathComponent(dataFolder.c_str(), kPluginFolderName).c_str());
        StringList folders;
        folders.push_back(StdString(api.runtimeAssemblyFolder()));
        folders.push_back(appendPathComponent(dataFolder.c_str(), kScriptAssemblyFolder));
        if (!setupScriptRuntime(folders, api.runtimeConfigurationFolder(), "", nullptr)) {
            reportStartupFailure(StdString("The managed runtime could not be started; this run has no scripts"));
            return true;
        }
    }
    ScriptManager* manager = getScriptManager();
    // A build without scripts ends here quietly: an empty assembly list is a normal case and is
    // not reported.
    if (manager == nullptr || manager->assemblyNames().empty()) return true;
    if (reloadScriptAssemblies(*manager) == 2) {
        reportStartupFailure(formatString("The engine's script assembly %s/%s could not be loaded; this run has no "
                                          "scripts",
                                          kScriptAssemblyFolder, kEngineAssemblyName));
    }
    return true;
}

// The checks run from the general to the particular: a device, its capabilities, the built-in
// resources, then the managers read from the settings files. Only the first two failures show a
// notice. A caller may try again after a failed device creation, since initializeEngineManagers
// marks nothing as done in that case.
bool startEngineServices(int32_t) {
    if (!initializeEngineManagers(0)) {
        showErrorNotice(kDeviceFailureNotice);
        reportStartupFailure(StdString("The engine could not start: no graphics device could be created"));
        return false;
    }
    StdString summary;
    formatGpuCapsSummary(summary);
    // An empty summary means that nothing is lacking; any text is the list of missing capabilities
    // and ends the start.
    if (!summary.empty()) {
        showErrorNotice(summary.c_str());
        reportStartupFailure(formatString("The graphics device lacks what the engine needs: %s", summary.c_str()));
        return false;
    }
    const StdString missing = describeMissingBuiltins();
    if (!missing.empty()) {
        reportStartupFailure(missing);
        return false;
    }
    const EngineString error =
        loadRemainingManagers(kSettingsFileName, kSecondSettingsFileName, kRemainingManagersMask);
    if (!error.empty()) {
        reportStartupFailure(formatString("The remaining settings could not be loaded: %s", error.c_str()));
        return false;
    }
    // Each path through startScriptRuntime answers true, so a missing or refused runtime does not
    // stop the engine here.
    if (!startScriptRuntime()) return false;
    setBuiltinTimeValues(-1.0f);
    getCallbackHub().settingsLoaded().invokeAllWithoutArgs();
    return true;
}

bool applyStoredScreenSize() {
    // Done before the checks below, so the quality level is set up even when the screen size
    // cannot be applied.
    if (QualityLevelManager* quality = getQualityLevelManager()) quality->finishSetup(0);
    const ApplicationSettings* settings = getApplicationSettings();
    DisplayManager* display = getDisplayManager();
    if (settings == nullptr || display == nullptr) {
        reportError(settings == nullptr ? "The screen size cannot be applied before the application settings are loaded"
                                        : "The screen size cannot be applied without a display manager",
                    0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    const ApplicationSettings& s = *settings;
    // Each value falls back to its own default. With a stored width of 1280 and no stored height,
    // the result is 1280 by the default height, unless the display's own mode replaces both below.
    int32_t width = readStoredPreferenceInt(kStoredScreenWidthKey, s.defaultScreenWidth);
    int32_t height = readStoredPreferenceInt(kStoredScreenHeightKey, s.defaultScreenHeight);
    const bool fullScreen = readStoredPreferenceInt(kStoredFullScreenKey, s.defaultFullScreen) != 0;
    // The height key is asked only when the width key exists.
    const bool useDisplayMode =
        fullScreen &&
        !(hasStoredPreference(kStoredScreenWidthKey) && hasStoredPreference(kStoredScreenHeightKey)) &&
        s.defaultUseDisplayResolution != 0;
    // The display's current mode wins only in full screen, with the setting on and at least one of
    // the two size keys absent. If only the width is stored, the pair counts as incomplete and the
    // stored width is overwritten too. In a window the stored or default size is kept.
    if (useDisplayMode) {
        const DisplayMode mode = display->getCurrentMode();
        width = mode.width;
        height = mode.height;
    }
    const bool result = display->setScreenMode(width, height, fullScreen, 0);
    display->setCursorVisible(true);
    return result;
}

namespace {

// Shared by startFirstScene, loadFirstScene and firstSceneLoaded. It says that a load is known to
// have failed, so before any load, and while an asynchronous one is still running,
// firstSceneLoaded answers true.
bool gFirstSceneFailed = false;

}  // namespace

bool firstSceneLoaded() { return !gFirstSceneFailed; }

LoadSceneOperation* startFirstScene(bool asynchronous) {
    gFirstSceneFailed = false;
    SceneList* scenes = getSceneList();
    if (scenes == nullptr) {
        gFirstSceneFailed = true;
        reportError("The first scene cannot start without the scene list", 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    // Gives the callbacks that run next an active scene to work in, although the build's own scene
    // is not loaded yet.
    scenes->createAndActivateEmptyScene();
    getCallbackHub().beforeFirstSceneLoad().invokeAllWithoutArgs();
    if (StereoDisplayInterface* stereo = getStereoDisplayInterface()) {
        // When the stereo display takes the scene over, the null result is not a failure: the flag
        // stays clear, and loadFirstScene is not called from here.
        if (stereo->takesOverFirstScene()) {
            stereo->beginFirstScene();
            return nullptr;
        }
    }
    return loadFirstScene(asynchronous);
}

LoadSceneOperation* loadFirstScene(bool asynchronous) {
    if (TimeKeeper* time = getTimeKeeper()) time->reset(true);
    SceneList* scenes = getSceneList();
    const BuildConfiguration* build = getBuildConfigurationManager();
    // Failure is assumed first, so both early returns below leave the right answer without setting
    // it themselves. It is cleared once there is a path to load.
    gFirstSceneFailed = true;
    if (scenes == nullptr || build == nullptr || build->getSceneCount() == 0) {
        reportError("The build lists no scene to load first; no scene is loaded", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return nullptr;
    }
    const StdString path = build->scenePaths()[0];
    if (path.empty()) {
        reportError("The build's first scene has no usable path; no scene is loaded", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return nullptr;
    }
    gFirstSceneFailed = false;
    const uint8_t sceneId[16] = {};
    constexpr int32_t kFirstSceneMode = 2;
    // The asynchronous branch returns with the flag clear, because the outcome is not known yet.
    // Only the immediate load below can set it again.
    if (asynchronous) {
        return scenes->beginSceneLoad(path.c_str(), kFirstSceneFilePath, kFirstSceneAssetPackagePath, sceneId, 0,
                                      kFirstSceneMode, false, nullptr);
    }
    const SceneEntry* scene = scenes->loadSceneNow(path.c_str(), kFirstSceneFilePath, kFirstSceneAssetPackagePath,
                                                   sceneId, 0, kFirstSceneMode);
    // No scene entry at all counts as failed. Only a file that was read but holds no scene objects
    // gets its message here; then every outcome other than loaded sets the flag.
    const SceneEntry::FileOutcome outcome = scene != nullptr ? scene->fileOutcome() : SceneEntry::FileOutcome::failed;
    if (outcome == SceneEntry::FileOutcome::notAScene) {
        const StdString text = formatString("The first scene's file '%s' holds no scene objects: it is not a scene",
                                            kFirstSceneFilePath);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
    gFirstSceneFailed = outcome != SceneEntry::FileOutcome::loaded;
    return nullptr;
}

// Takes the engine down roughly against the order of its start: scene objects first, while the
// managers they use still exist, then hooks and tables, then the device's resources, and the
// device and display manager last. It also has to work after a start that stopped halfway.
void shutdownEngine() {
    // Outstanding drawing is finished before the objects it may still use are destroyed. The first
    // test keeps a run without a device from asking for one.
    if (hasGraphicsDevice()) {
        if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) device->finishRendering();
    }
    destroyAllSceneObjects();
    forgetBuiltinTextures();
    SceneTextureSettings::unregisterSceneCallbacks();
    destroySceneList();
    uninstallSceneActivationForwarder();
    uninstallApplicationIdentityForwarder();
    uninstallApplicationServicesForwarder();
    installPreRenderUpdatesHook(nullptr);
    uninstallEngineCameraHooks();
    destroyScriptRuntimeRecord();
    freeScriptClassCache();
    destroyClassIntegrationOrderTable();
    getMessageDispatchTable().clear();
    destroyBuiltinStringTable();
    runShutdownHooks();
    EngineCallbackLists* lists = EngineCallbackLists::instance();
    // initializeEngine may have stopped at its file request thread, before it made this call.
    // Repeating it here puts the shut-down list in the same state either way, and after a full
    // start the once-only run has nothing left to do.
    runEngineStartupOnce(lists);
    if (lists != nullptr) lists->shutdownList.invokeAllWithoutArgs();
    destroySkyMeshes();
    destroyRenderTargetPool();
    destroyTextureUploadQueue();
    // These belong to initializeEngineManagers and exist only if it ran to its end. Clearing the
    // flag afterwards lets a later start in the same process build them again.
    if (gEngineManagersInitialized) {
        releaseFallbackRuntimeData();
        clearShaderQueues();
        if (BuiltinResourceTable* table = getBuiltinResourceTable()) table->releaseAll();
        destroyShaderPassContext();
        destroyBuiltinShaderProperties();
        destroyPropertyNameRegistry();
        destroyBillboardCardBatcher();
        VertexDeclarationCache::destroy();
        destroyDetailLevelGroupManager();
        gEngineManagersInitialized = false;
    }
    stopObjectDestructionThread();
    // Stopped and freed: a queue the start-up never reached is not made just to be stopped.
    destroyDeferredCallQueue();
    // The window code gets its turn while both the device and the display manager still exist. The
    // device goes before the display manager, after the pools, queues and shader tables that were
    // made for it.
    if (void (*step)() = getPlatformEntrySteps().beforeDisplayManagerDestroyed) step();
    destroyMainGraphicsDevice();
    destroyDisplayManager();
}

}  // namespace engine
