#include "shell/EngineEntry.h"

#include "app/callbacks/EngineCallbackLists.h"
#include "app/settings/SettingsAccess.h"
#include "core/io/FileHelpers.h"
#include "core/io/StoredPreferences.h"
#include "core/log/Log.h"
#include "core/memory/GlobalAllocator.h"
#include "core/services/ModuleTable.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/MessageChannel.h"
#include "drawing/nodes/RendererRegistry.h"
#include "files/archives/ArchiveMountBackend.h"
#include "files/cache/FileCacheManager.h"
#include "files/vfs/FileSystem.h"
#include "gfx/device/GpuCaps.h"
#include "loading/BuiltinResourceTable.h"
#include "loading/DeferredCallQueue.h"
#include "loading/DownloadOperation.h"
#include "loading/PathRegistry.h"
#include "net/HttpRequest.h"
#include "net/HttpTransportSetup.h"
#include "net/ScriptHttpRequests.h"
#include "net/ScriptNetworking.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "platform/ErrorNotice.h"
#include "render/CameraManager.h"
#include "render/InstancedMeshRenderer.h"
#include "render/RenderLoop.h"
#include "script/runtime/ScriptCoroutine.h"
#include "shell/DataFolder.h"
#include "shell/plugins/NativePlugins.h"
#include "shell/plugins/PluginInterfaceRegistry.h"
#include "wind/WindSourceScriptSettings.h"

namespace engine {

namespace {

bool gProcessServicesStarted = false;

void initializeProcessMemory() { initMainThreadMemory(); }
void runFinalMemoryMaintenance() { GlobalAllocator::instance().frameMaintenance(true); }
void shutdownProcessMemory() { memoryManagerShutdown(); }

constexpr PlatformEntrySteps kDefaultPlatformSteps = {
    &initializeProcessMemory,
    &runFinalMemoryMaintenance,
    &logShutdown,
    &shutdownProcessMemory,
    &platform::showErrorNotice,
    nullptr,
    nullptr,
    nullptr,
};
const PlatformEntrySteps* gPlatformSteps = &kDefaultPlatformSteps;

void runPlatformStep(void (*step)()) {
    if (step != nullptr) step();
}

}  // namespace

void setPlatformEntrySteps(const PlatformEntrySteps* steps) {
    gPlatformSteps = steps != nullptr ? steps : &kDefaultPlatformSteps;
}

const PlatformEntrySteps& getPlatformEntrySteps() { return *gPlatformSteps; }

bool areProcessServicesStarted() { return gProcessServicesStarted; }

void startProcessServices() {
    if (gProcessServicesStarted) return;
    recordMainThread();
    gProcessServicesStarted = true;
    runPlatformStep(gPlatformSteps->initializeMemory);
    vfs::createFileSystem();
    // Plug-ins' load entries look interfaces up, and modules' initialisers may register theirs.
    createPluginInterfaceRegistry();
    registerEngineGraphicsInterface();
    setPreloadPluginLoader(&loadPreloadPluginsFromList);
    createBuiltinResourceTable();
    // The files code makes its plain downloads through this slot.
    // Before the first HTTPS transfer can start.
    net::installTlsLockingCallbacks();
    setHttpRequestFactory(&net::createPlainHttpRequest);
    // Coroutines that yield a request wait for its completion callback.
    setCoroutineRequestWait(&net::HttpRequest::setCompletionCallback);
    // Scripts make their requests with bodies and headers through this slot.
    setScriptHttpRequestMaker(&net::makeScriptHttpRequest);
    // The scripts' settings setters write the wind source's settings.
    setScriptSettingsReceiver(&windSourceSettingsReceiver());
    // The multiplayer calls reach the session manager and the host directory through these.
    setNetworkingServices(&net::scriptNetworkingServices());
    runModuleInitializers();
}

void releaseProcessServices() {
    if (!gProcessServicesStarted) return;
    gProcessServicesStarted = false;
    runModuleShutdowns();
    setHttpRequestFactory(nullptr);
    setCoroutineRequestWait(nullptr);
    setScriptHttpRequestMaker(nullptr);
    setScriptSettingsReceiver(nullptr);
    setNetworkingServices(nullptr);
    net::removeTlsLockingCallbacks();
    // The plug-ins stay loaded; nothing calls them from here on.
    setPreloadPluginLoader(nullptr);
    destroyPluginInterfaceRegistry();
    destroyPluginPathMap();
    releaseNativePluginList();
    destroyBuiltinResourceTable();
    destroyDeferredCallQueue();
    destroyPathRegistry();
    stopRenderLoopModule();
    releaseRendererRegistry();
    // After the registry: its transient group hands queued renderers back to the pool.
    destroyInstancedRendererPool();
    archives::destroyArchiveMountBackend();
    // Its scan threads and lock files use the file system.
    cache::destroyFileCacheManager();
    // The base folder lives beside the file system; cleared while the file system still exists.
    setDataFolder("");
    vfs::destroyFileSystem();
    destroyMessageChannel();
    // The records kept to process end go before the final maintenance.
    EngineCallbackLists::releaseInstance();
    releaseDataFolderPath();
    releaseGpuCapsTexts();
    releaseBuiltinMessageList();
    // Registered by the classes' start-up hooks, and read into memory on first use.
    clearRenamedFields();
    closeStoredPreferences();
    runPlatformStep(gPlatformSteps->finalMemoryMaintenance);
    runPlatformStep(gPlatformSteps->closeLog);
    runPlatformStep(gPlatformSteps->shutdownMemory);
}

}  // namespace engine
