// The script runtime's set-up and shut-down, loading and reloading the
// assemblies, class lookup by assembly, namespace and nested name, the common
// classes and the tables between native and script classes.

#include <algorithm>
#include <cstring>

#include "core/io/FileHelpers.h"
#include "core/log/CallbackHub.h"
#include "core/log/Log.h"
#include "core/log/Report.h"
#include "core/services/ProcessorFeatures.h"
#include "core/text/Format.h"
#include "core/services/HighResolutionClock.h"
#include "files/vfs/FileSystem.h"
#include "loading/PreloadQueue.h"
#include "platform/Process.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/PrimitiveTypes.h"
#include "objects/model/TypeRegistry.h"
#include "script/runtime/BindingStartupSlot.h"
#include "script/runtime/serialization/ScriptFieldSerialization.h"
#include "script/runtime/CommonClassEvents.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptClassUserData.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptNativeLibraries.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntimeRecord.h"
#include "script/runtime/ScriptRuntimeSeam.h"

namespace engine {

namespace {

constexpr const char kRootDomainName[] = "Engine Root Domain";
constexpr const char kScriptDomainName[] = "Engine Scripts";
constexpr const char kRuntimeVersion[] = "v4.0.30319";
constexpr const char kFolderSeparator[] = ":";

// The flags move one way: both false, then setUp, then both. setUp stays true after the shut-down,
// which is how a later set-up call learns that the runtime is used up.
struct SetupState {
    bool setUp = false;
    // The runtime cannot start again after its clean-up.
    bool cleanedUp = false;
    void* block = nullptr;
    // Created by the set-up and destroyed by the shut-down; null outside that span.
    StringList* allowedFolders = nullptr;
};
SetupState gSetup;
// The domain the assemblies live in, also after the manager is gone: the
// shut-down unloads it before the runtime cleans up.
ScriptDomain* gScriptDomain = nullptr;
// Stands in while there is no folder list, so allowedScriptAssemblyFolders can return a reference
// at any time.
const StringList kNoFolders;

// The file and line recorded are those of this helper, the same for each report, so the text
// itself has to say which step failed.
void reportScript(const StdString& text, int32_t instanceId = 0, uint32_t mode = kReportError) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, mode, instanceId);
}

// Null gives the empty string, which lets callers pass optional folders straight through.
StdString forwardSlashes(const char* text) {
    StdString out(text != nullptr ? text : "");
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Needs gSetup.allowedFolders to exist already, and runs before the runtime is initialized. The
// folders "A\B" and "C" give the search path "A/B:C", while setFolders gets just the first one,
// "A/B". The allowed list receives both with forward slashes, so a comparison against it has to
// use the same form.
void setScriptRuntimeFolders(const StringList& folders, const char* configurationFolder) {
    StdString joined;
    for (size_t i = 0; i < folders.size(); ++i) {
        logMessagef("Script assembly folder %d: %s\n", int32_t(i), folders[i].c_str());
        if (i != 0) joined += kFolderSeparator;
        joined += forwardSlashes(folders[i].c_str());
        gSetup.allowedFolders->push_back(forwardSlashes(folders[i].c_str()));
    }
    logMessagef("Script configuration folder: %s\n", configurationFolder != nullptr ? configurationFolder : "");
    const StdString first = folders.empty() ? StdString() : forwardSlashes(folders[0].c_str());
    const StdString configuration = forwardSlashes(configurationFolder);
    scriptApi().setFolders(first.c_str(), configuration.c_str());
    scriptApi().setAssemblySearchPath(joined.c_str());
}

// The engine assembly's base classes and the seam the wrappers read.
void fillEngineSeam(ScriptManager& manager) {
    // Image 0 is the engine's assembly. Without it the base classes become null instead of keeping
    // handles from an earlier domain. Runs after each successful engine load, since a new domain
    // gives new class handles.
    EngineScriptBaseClasses& bases = engineScriptBaseClasses();
    ScriptImage* engine = manager.images().empty() ? nullptr : manager.images()[0];
    bases.objectBase = engine != nullptr ? getScriptClassFromNameRaw(engine, "Engine", "ReflectedObject") : nullptr;
    bases.behaviourBase = engine != nullptr ? getScriptClassFromNameRaw(engine, "Engine", "ScriptComponent") : nullptr;
    bases.standaloneBase = engine != nullptr ? getScriptClassFromNameRaw(engine, "Engine", "StandaloneScript") : nullptr;
    ScriptRuntimeSeam& seam = scriptRuntimeSeam();
    seam.managerPresent = true;
    seam.engineImage = engine;
    seam.engineExceptionClass = engine != nullptr ? getScriptClassFromNameRaw(engine, "Engine", "EngineException") : nullptr;
    ScriptClass* errors = engine != nullptr ? getScriptClassFromNameRaw(engine, "Engine.Internal", "ScriptErrors") : nullptr;
    seam.exceptionDetailsMethod = findScriptMethodWithCount(errors, "ExtractDetails", -1).method;
    seam.stackTraceMethod = findScriptMethodWithCount(errors, "ProcessStackTrace", -1).method;
    seam.bindWrapperToNative = [](ScriptObject* wrapper, ReflectedObject* object) { bindWrapperToNative(wrapper, object); };
}

// Drops the handles that point into the engine image before its domain goes. managerPresent and
// bindWrapperToNative stay as they are, because neither refers to anything in the domain.
void clearEngineSeam() {
    engineScriptBaseClasses() = EngineScriptBaseClasses{};
    ScriptRuntimeSeam& seam = scriptRuntimeSeam();
    seam.engineImage = nullptr;
    seam.engineExceptionClass = nullptr;
    seam.exceptionDetailsMethod = nullptr;
    seam.stackTraceMethod = nullptr;
}

// Every script component lets its instance go; every other wrapper loses its engine object.
void releaseAllWrappers() {
    // Works in two passes over the registered objects. Script components go first, through
    // unbindScript; the second pass covers all reflected objects and touches just those that still
    // have a script object. It has to run while the old domain is still loaded, as the wrappers
    // live there.
    DynamicArray<ReflectedObject*> objects(kMemScratch);
    collectObjectsOfType(ScriptComponent::staticDescriptor(), objects, false);
    for (ReflectedObject* object : objects) static_cast<ScriptComponent*>(object)->unbindScript();
    objects.clear();
    collectObjectsOfType(ReflectedObject::staticDescriptor(), objects, false);
    for (ReflectedObject* object : objects) {
        if (object->getScriptObject() != nullptr) object->setScriptObject(nullptr);
    }
}

// A fresh domain for the assemblies; the old one (the process has one, whichever
// manager loaded it) is unloaded with everything in it.
void replaceScriptDomain(ScriptManager& manager) {
    // On the first load there is no old domain and the unload part is skipped. Otherwise the
    // thread moves to the root domain first, because a domain is not to be unloaded while it is
    // current, and the class user data goes while its classes still exist.
    const ScriptRuntimeApi& api = scriptApi();
    if (gScriptDomain != nullptr) {
        api.setCurrentDomain(api.rootDomain());
        clearScriptClassUserData();
        api.unloadChildDomain(gScriptDomain);
        gScriptDomain = nullptr;
    }
    // Cleared before the creation, so that on failure the manager does not keep a pointer to the
    // unloaded domain; the root domain then stays current.
    manager.setScriptDomain(nullptr);
    ScriptDomain* domain = api.createChildDomain(kScriptDomainName);
    if (domain == nullptr) {
        reportScript("The script domain could not be created; scripts run in the root domain");
        return;
    }
    api.setCurrentDomain(domain);
    manager.setScriptDomain(domain);
    gScriptDomain = domain;
}

// Replaces the domain and loads just the engine's assembly into the new one; the game's assemblies
// follow in reloadScriptAssemblies. The first load takes this path too, with nothing to release.
// Returns false when the engine's image is missing afterwards, and the tables are then left empty.
bool unloadScriptDomain(ScriptManager& manager) {
    logMessagef("---- Reloading the script assemblies ----\n");
    if (PreloadQueue* queue = findPreloadQueue()) {
        // The loading thread is attached to the runtime, and the domain's
        // unload cannot stop the world while it waits for work: the unload
        // would wait for ever. Its queue finished, it stops here; the next
        // queued load starts it again, attached to the new domain.
        queue->completeAll();
        queue->stop();
    }
    bool anyLoaded = false;
    // On the first load no image is set, so the reload message is left out.
    for (ScriptImage* image : manager.images()) anyLoaded |= image != nullptr;
    if (anyLoaded) reportScript("The script assemblies are being reloaded", manager.getInstanceId(), kReportMessage);
    releaseAllWrappers();
    // Comes before the domain is replaced, so the listeners that free cached class handles run
    // while those handles still refer to loaded classes.
    clearCommonScriptClasses(manager.commonClasses());
    // loadSelectedAssemblies keeps an image of index 0 or 1 that is already set. Without this
    // reset it would take the old domain's engine image for a loaded one and skip the engine.
    std::fill(manager.images().begin(), manager.images().end(), nullptr);
    clearEngineSeam();
    replaceScriptDomain(manager);
    ScriptBitSet engineOnly = makeScriptBitSet(kMemScriptSetup, 2);
    // Two bits with the value 1 select index 0 and leave out index 1, whose image slot is set to
    // null if it exists.
    engineOnly.words[0] = 1;
    loadSelectedAssemblies(manager, engineOnly);
    collectScriptGarbage(getScriptGcMaxGeneration());
    // Without the engine nothing else can be resolved, so the tables lose their entries here
    // rather than keep classes of the unloaded domain.
    if (manager.images().empty() || manager.images()[0] == nullptr) {
        for (size_t i = 0; i < manager.images().size() && i < 2; ++i) manager.images()[i] = nullptr;
        manager.nativeToScriptTable().clear();
        manager.classPairs().clear();
        manager.commonClasses() = CommonScriptClasses{};
        return false;
    }
    fillEngineSeam(manager);
    return true;
}

StdString assemblyPath(const StdString& name) {
    StdString path(kScriptAssemblyFolder);
    path += "/";
    path += name;
    return path;
}

// The assemblies of index 2 and up whose files exist, and the engine's.
ScriptBitSet markPresentAssemblies(ScriptManager& manager) {
    // Bit 0 is set without looking for a file: a missing engine assembly shows up as a failed load
    // instead. Bit 1 is left clear. With no names at all the set still has one bit, so that word 0
    // can be written. The caller hands the words on to loadSelectedAssemblies or frees them.
    const int32_t count = int32_t(manager.assemblyNames().size());
    ScriptBitSet bits = makeScriptBitSet(kMemScriptSetup, count < 1 ? 1 : count);
    bits.words[0] |= 1;
    vfs::FileSystem* files = vfs::getFileSystem();
    for (int32_t i = 2; i < count; ++i) {
        const StdString path = assemblyPath(manager.assemblyNames()[i]);
        // Without a file system the path is tested as it stands, relative to the process's working
        // folder.
        const bool present =
            files != nullptr ? files->exists(files->resolvePath(path.c_str()).c_str()) : pathExists(path.c_str());
        // Index 33 lands in word 1, bit 1.
        if (present) bits.words[i / 32] |= 1u << (i % 32);
    }
    return bits;
}

// Clearing the pointer makes a second call on the same set do nothing. Other copies of the set
// keep the old pointer and must not be used any more.
void freeBits(ScriptBitSet& bits) {
    if (bits.words != nullptr) memFree(bits.words, bits.label);
    bits.words = nullptr;
}

// A null image gives null, so callers can pass the slot of an assembly that did not load. A null
// namespace means the global one, written as the empty string.
ScriptClass* classInImage(ScriptImage* image, const char* namespaceName, const char* name) {
    return image != nullptr ? getScriptClassFromNameRaw(image, namespaceName != nullptr ? namespaceName : "", name)
                            : nullptr;
}

// The name is one part of a longer path and need not end in a zero, so the length is compared
// first and then that many characters. For "Outer/Inner/Deep" the first call gets the rest from
// "Inner" on with length 5.
ScriptClass* findNestedClass(ScriptClass* outer, const char* name, size_t length) {
    void* iterator = nullptr;
    while (ScriptClass* nested = scriptApi().classNextNested(outer, &iterator)) {
        const char* nestedName = getScriptClassName(nested);
        if (std::strlen(nestedName) == length && std::strncmp(nestedName, name, length) == 0) return nested;
    }
    return nullptr;
}

// Any method of the class itself by name and parameter count, abstract ones
// (an interface's) included.
ScriptMethodRef declaredMethod(ScriptClass* scriptClass, const char* name, int32_t parameterCount) {
    // An overload with the right name but another parameter count does not end the walk. A null
    // class gives the empty reference, so the result of a failed class lookup can be passed in
    // directly.
    if (scriptClass == nullptr) return {};
    void* iterator = nullptr;
    while (ScriptMethod* method = scriptApi().classNextMethod(scriptClass, &iterator)) {
        if (std::strcmp(scriptApi().methodName(method), name) != 0) continue;
        ScriptMethodRef found = makeScriptMethodRef(method);
        if (getScriptMethodParamCount(found) == parameterCount) return found;
    }
    return {};
}

}  // namespace

// The reference points into a list that the shut-down destroys, so callers should not keep it
// beyond that.
const StringList& allowedScriptAssemblyFolders() { return gSetup.allowedFolders != nullptr ? *gSetup.allowedFolders : kNoFolders; }

bool isScriptRuntimeSetUp() { return gSetup.setUp && !gSetup.cleanedUp; }

bool isScriptRuntimeCleanedUp() { return gSetup.cleanedUp; }

// Configures and starts the runtime once per process. A later call changes nothing, ignores its
// arguments and tells whether the runtime is still usable: true before the shut-down, false after
// it. The function table has to be installed beforehand. Folders, signal handling, debug settings
// and options are passed on before initRuntime, so that they are in place when it starts.
bool setupScriptRuntime(const StringList& assemblyFolders, const char* configurationFolder, const char* optionsA,
                        const char* optionsB) {
    if (gSetup.setUp) return !gSetup.cleanedUp;
    const ScriptRuntimeApi& api = scriptApi();
    gSetup.block = memAllocate(4, 4, kMemScriptSetup, 0, ENGINE_MEM_SITE);
    void* listMemory = memAllocate(sizeof(StringList), alignof(StringList), kMemScriptSetup, 0, ENGINE_MEM_SITE);
    // Built in place in engine memory, which is why the shut-down calls the destructor itself
    // before it frees the block.
    gSetup.allowedFolders = new (listMemory) StringList();
    pauseOnceIfEnvironmentFlag();
    setScriptRuntimeFolders(assemblyFolders, configurationFolder);
    api.configCrashChaining(0);
    // The C runtime here prints no abort message of its own to switch off.
    platform::logAbortSignals();
    api.configSignalChaining(1);
    api.configDebugSymbols(0, api.configDebugFormat(0), 0);
    api.configOptions(optionsA != nullptr ? optionsA : "", optionsB != nullptr ? optionsB : "", 0);
    if (api.initRuntime(kRootDomainName, kRuntimeVersion) == nullptr) {
        reportScript("The managed runtime could not be started; scripts cannot run");
        return false;
    }
    api.setMainThread(api.currentThread());
    // Static, so the address handed to the runtime stays good after this function returns.
    static const ScriptRuntimeHookRecord hooks{nullptr, nullptr};
    api.configUnhandledHook(&hooks);
    api.configTraceLevel(0);
    installScriptNativeLibraryHooks();
    // Set just after a successful start. After a failed one, isScriptRuntimeSetUp stays false and
    // shutdownScriptRuntimeHost returns at once.
    gSetup.setUp = true;
    // The native functions are registered here, ahead of the first assembly load, so script code
    // finds them from its first call on.
    registerScriptValueRecordCalls([](const char* name, const void* function) {
        scriptApi().addInternalCall(name, function);
    });
    runInstalledBindingStartup();
    return true;
}

// Does its work once: it returns at once before a successful set-up and on a second call. The
// order matters. The script domain is unloaded while the runtime still works, then come the
// collection and the finalizers, and cleanUp on the root domain ends it. No call through the table
// may follow that.
void shutdownScriptRuntimeHost() {
    if (!gSetup.setUp || gSetup.cleanedUp) return;
    const ScriptRuntimeApi& api = scriptApi();
    api.shutdownEnterRoot();
    if (gScriptDomain != nullptr) {
        api.unloadChildDomain(gScriptDomain);
        gScriptDomain = nullptr;
        // The manager may already be gone by now; if it is still there, it must not keep the
        // unloaded domain.
        if (ScriptManager* manager = getScriptManager()) manager->setScriptDomain(nullptr);
    }
    api.shutdownCollect();
    api.shutdownFinalize();
    api.shutdownBegin();
    api.cleanUp(api.rootDomain());
    gSetup.cleanedUp = true;
    clearScriptClassUserData();
    setScriptNativeLibraryLoader(nullptr, nullptr, nullptr);
    // Later calls of allowedScriptAssemblyFolders fall back to the empty list.
    if (gSetup.allowedFolders != nullptr) {
        gSetup.allowedFolders->~StringList();
        memFree(gSetup.allowedFolders, kMemScriptSetup);
        gSetup.allowedFolders = nullptr;
    }
    if (gSetup.block != nullptr) memFree(gSetup.block, kMemScriptSetup);
    gSetup.block = nullptr;
}

// The word count rounds up: 2 bits need (2 + 31) / 32 = 1 word, 33 bits need 2. A count of 0 gives
// wordCount 0 but still allocates one zeroed word, so words can be dereferenced. The caller owns
// the words, and the label is kept in the set because freeing needs it.
ScriptBitSet makeScriptBitSet(MemoryLabel label, int32_t bitCount) {
    ScriptBitSet bits{label, nullptr, bitCount, (bitCount + 31) / 32};
    const size_t bytes = size_t(bits.wordCount < 1 ? 1 : bits.wordCount) * 4;
    bits.words = static_cast<uint32_t*>(memAllocate(bytes, 4, label, 0, ENGINE_MEM_SITE));
    std::memset(bits.words, 0, bytes);
    return bits;
}

// With bytes given, the path just names the assembly in the runtime and in messages; with null
// bytes the file at the path is read. Returns null after a report at whichever step fails:
// reading, opening the image or loading the assembly from it.
ScriptAssembly* loadAssemblyFromFile(const char* bytes, uint32_t size, const char* path) {
    vfs::FileSystem* files = vfs::getFileSystem();
    const StdString resolved = files != nullptr ? files->resolvePath(path) : StdString(path);
    StdString contents;
    if (bytes == nullptr) {
        if (!readFileToString(&contents, resolved.c_str())) {
            reportScript(formatString("The script assembly %s could not be read", resolved.c_str()));
            return nullptr;
        }
        bytes = contents.data();
        size = uint32_t(contents.size());
    }
    const ScriptRuntimeApi& api = scriptApi();
    int32_t status = 0;
    ScriptImage* image = api.openImageFromMemory(bytes, size, 1, &status, 0, resolved.c_str());
    // Drops the file's bytes before the load to keep peak memory down. The image therefore has to
    // hold its own copy and must not refer to the buffer.
    contents = StdString();
    if (image == nullptr || status != 0) {
        reportScript(formatString("The script assembly %s is not a valid assembly (status %d)", resolved.c_str(),
                                  status));
        return nullptr;
    }
    logMessagef("Loading the script assembly %s\n", resolved.c_str());
    ScriptAssembly* assembly = api.loadAssemblyFromImage(image, resolved.c_str(), &status, 0);
    // Gives up this function's reference, whether the load worked or not; a loaded assembly keeps
    // its image alive by itself.
    api.closeImage(image);
    if (assembly == nullptr || status != 0) {
        reportScript(formatString("The script assembly %s could not be loaded (status %d)", resolved.c_str(), status));
        return nullptr;
    }
    return assembly;
}

// Returns true when something failed, the reverse of the usual sense. The bit set comes by value
// but shares its words with the caller's copy, and both exits free them, so the caller must
// neither read nor free its set afterwards. One failed assembly does not stop the others from
// loading.
bool loadSelectedAssemblies(ScriptManager& manager, ScriptBitSet bits) {
    bool failed = false;
    if (manager.assemblyNames().empty()) {
        freeBits(bits);
        return false;
    }
    bool engineLoaded = false;
    ScriptManager::ImageList& images = manager.images();
    // The set and the name list can differ in length; the shorter one bounds the loop, so neither
    // is read past its end.
    const int32_t count = std::min<int32_t>(bits.bitCount, int32_t(manager.assemblyNames().size()));
    for (int32_t i = 0; i < count; ++i) {
        const bool selected = (bits.words[i / 32] >> (i % 32)) & 1u;
        if (!selected) {
            // Leaving an assembly out also forgets its image, so lookups do not return classes
            // from an earlier load.
            if (size_t(i) < images.size()) images[i] = nullptr;
            continue;
        }
        // Grows the list just as far as needed, so it can stay shorter than the name list. Code
        // that indexes it by name position has to check the size.
        if (images.size() <= size_t(i)) images.resize(size_t(i) + 1, nullptr);
        // A reload calls this function twice, first for the engine alone and then with the
        // engine's bit set again. The second call keeps the image from the first.
        if (i < 2 && images[i] != nullptr) continue;
        const StdString& name = manager.assemblyNames()[i];
        // An empty name is a gap in the list: it is neither loaded nor counted as a failure, and
        // it keeps the other indexes in place.
        if (name.empty()) continue;
        if (i < 2) engineLoaded = true;
        const StdString path = assemblyPath(name);
        ScriptAssembly* assembly = loadAssemblyFromFile(nullptr, 0, path.c_str());
        images[i] = assembly != nullptr ? scriptApi().assemblyImage(assembly) : nullptr;
        if (images[i] == nullptr) {
            failed = true;
            reportScript(formatString("The script assembly %s failed to load", path.c_str()), manager.getInstanceId(),
                         0x44);
        }
    }
    // Runs the engine's script-side initialization in the call that loaded it, so a reload's
    // second call, which skips the loaded engine, does not repeat it. An exception thrown there is
    // caught in the local variable and does not change the result.
    if (engineLoaded && images.size() > 0 && images[0] != nullptr) {
        ScriptCall call(findScriptMethodWithCount(classInImage(images[0], "Engine.Internal", "EngineRuntime"),
                                                  "Initialize", 0));
        ScriptObject* exception = nullptr;
        if (call.check()) call.invoke(&exception);
    }
    freeBits(bits);
    return failed;
}

// Returns 0 when the listed game assemblies were found and loaded, 1 when some were missing or
// failed but the reload went through to its end, and 2 when the engine's assembly did not load.
// With 2 the rest is skipped, so the common classes stay cleared and the reload event does not
// fire.
int32_t reloadScriptAssemblies(ScriptManager& manager) {
    const double started = getRealTimeSeconds();
    if (!unloadScriptDomain(manager)) return 2;
    ScriptBitSet present = markPresentAssemblies(manager);
    // A listed game assembly whose file is missing counts as failed.
    bool failed = false;
    // Has to come before loadSelectedAssemblies, which frees the words of the set. That function
    // passes over missing files as unselected and would not count them.
    for (size_t i = 2; i < manager.assemblyNames().size(); ++i) {
        if (((present.words[i / 32] >> (i % 32)) & 1u) == 0 && !manager.assemblyNames()[i].empty()) {
            reportScript(formatString("The script assembly %s is missing",
                                      assemblyPath(manager.assemblyNames()[i]).c_str()),
                         manager.getInstanceId(), 0x44);
            failed = true;
        }
    }
    failed |= loadSelectedAssemblies(manager, present);
    // The common classes come before the class tables, because the tables take the bool, int and
    // float classes from them.
    manager.cacheClassesAndPublishFolder();
    buildNativeScriptClassTables(manager);
    // Fired last, so listeners find the images, common classes and class tables of the new domain
    // in place.
    getCallbackHub().scriptManagerEvents().invokeAllWithoutArgs();
    logMessagef("Reloading the script assemblies took %.3f seconds\n", getRealTimeSeconds() - started);
    return failed ? 1 : 0;
}

// Fills the common classes, then hands the base folder to script code. The folder ends in exactly
// the slash that script code can append a name to: "data" becomes "data/", "data/" stays, and with
// no file system it is "/".
void ScriptManager::cacheClassesAndPublishFolder() {
    cacheCommonScriptClasses(common_);
    vfs::FileSystem* files = vfs::getFileSystem();
    StdString folder = files != nullptr ? StdString(files->getBaseFolder().c_str()) : StdString();
    if (folder.empty() || folder.back() != '/') folder += "/";
    ScriptClassCache* cache = getScriptClassCache();
    // Without a class cache the call is built on an empty method reference, and check decides
    // whether it is invoked.
    ScriptCall call(cache != nullptr ? cache->methodAt(kScriptCacheBaseFolderMethod) : ScriptMethodRef{});
    call.addStringArg(folder.c_str());
    ScriptObject* exception = nullptr;
    if (call.check()) call.invoke(&exception);
}

// ---- Lookup -----------------------------------------------------------------------

ScriptClass* findScriptClassInAssembly(ScriptManager* manager, const char* className, const char* namespaceName,
                                       const char* assemblyName) {
    // Tries three sources in turn: the core library by its file name, the manager's list by exact
    // name, and last the runtime's own lookup by assembly name. A null manager skips the second.
    // Nothing is reported here; each failure gives null.
    if (className == nullptr || assemblyName == nullptr) return nullptr;
    ScriptImage* image = nullptr;
    if (std::strcmp(assemblyName, kCoreLibraryFileName) == 0) {
        image = getScriptCoreImage();
    } else {
        bool listed = false;
        if (manager != nullptr) {
            const StringList& names = manager->assemblyNames();
            for (size_t k = 0; k < names.size(); ++k) {
                if (names[k] != assemblyName) continue;
                listed = true;
                // A listed assembly that has not loaded gives a null image, and the search ends
                // there. It does not go on to the runtime's lookup, which could bring in an
                // assembly the manager does not track.
                image = k < manager->images().size() ? manager->images()[k] : nullptr;
                break;
            }
        }
        if (!listed) {
            StdString name(assemblyName);
            const size_t extension = std::strlen(kAssemblyExtension);
            // The runtime looks assemblies up without their file extension. If the extension is
            // "dll", "Game.dll" has 8 characters, the dot is at 8 - 3 - 1 = 4, and "Game" remains.
            // A name made of nothing but the dot and the extension is kept whole.
            if (name.size() > extension + 1 && name[name.size() - extension - 1] == '.' &&
                name.compare(name.size() - extension, extension, kAssemblyExtension) == 0) {
                name.resize(name.size() - extension - 1);
            }
            ScriptAssemblyName* parsed = scriptApi().parseAssemblyName(name.c_str());
            if (parsed == nullptr) return nullptr;
            ScriptAssembly* assembly = scriptApi().loadAssemblyByName(parsed);
            // Freed ahead of the null check, so the failing path releases the parsed name too.
            scriptApi().freeAssemblyName(parsed);
            if (assembly == nullptr) return nullptr;
            image = scriptApi().assemblyImage(assembly);
        }
    }
    return classInImage(image, namespaceName, className);
}

// A slash separates a nested class from its outer one. "Outer/Inner/Deep" is looked up as "Outer"
// in the assembly, then "Inner" inside it, then "Deep" inside that. The namespace applies to the
// outermost class, and the first part that is missing ends the walk with null.
ScriptClass* findScriptClassByName(const char* assemblyName, const char* namespaceName, const char* name) {
    if (name == nullptr) return nullptr;
    ScriptManager* manager = getScriptManager();
    const char* slash = std::strchr(name, '/');
    if (slash == nullptr) return findScriptClassInAssembly(manager, name, namespaceName, assemblyName);
    const StdString first(name, size_t(slash - name));
    ScriptClass* current = findScriptClassInAssembly(manager, first.c_str(), namespaceName, assemblyName);
    const char* part = slash + 1;
    while (current != nullptr) {
        const char* next = std::strchr(part, '/');
        const size_t length = next != nullptr ? size_t(next - part) : std::strlen(part);
        current = findNestedClass(current, part, length);
        if (next == nullptr) break;
        part = next + 1;
    }
    return current;
}

// For classes that have to exist. Null arguments are replaced for the message, since they lead to
// a failed lookup and would otherwise reach the formatter.
ScriptClass* findScriptClassOrReport(const char* assemblyName, const char* namespaceName, const char* name) {
    ScriptClass* found = findScriptClassByName(assemblyName, namespaceName, name);
    if (found == nullptr) {
        reportScript(formatString("The script class %s.%s was not found in the assembly %s",
                                  namespaceName != nullptr ? namespaceName : "", name != nullptr ? name : "",
                                  assemblyName != nullptr ? assemblyName : ""));
    }
    return found;
}

// A missing class and a missing method both give the empty reference.
ScriptMethodRef findScriptMethodSilent(const char* assemblyName, const char* namespaceName, const char* className,
                                       const char* methodName) {
    ScriptClass* scriptClass = findScriptClassByName(assemblyName, namespaceName, className);
    if (scriptClass == nullptr) return {};
    return findScriptMethodWithCount(scriptClass, methodName, -1);
}

// One message covers a missing class and a missing method, so its reader has to check both.
ScriptMethodRef findScriptMethodOrReport(const char* assemblyName, const char* namespaceName, const char* className,
                                         const char* methodName) {
    ScriptMethodRef method = findScriptMethodSilent(assemblyName, namespaceName, className, methodName);
    if (method.empty()) {
        reportScript(formatString("The script method %s was not found in %s, class %s.%s",
                                  methodName != nullptr ? methodName : "", assemblyName != nullptr ? assemblyName : "",
                                  namespaceName != nullptr ? namespaceName : "", className != nullptr ? className : ""));
    }
    return method;
}

// Tries the engine's namespaces in their listed order and takes the first match, so that order
// decides between equal names. A miss is not reported: buildNativeScriptClassTables asks for each
// native class, and one without a script counterpart is an ordinary case there.
ScriptClass* findEngineScriptClass(const char* name) {
    for (const char* space : kEngineNamespaces) {
        if (ScriptClass* found = findScriptClassByName(kEngineAssemblyName, space, name)) return found;
    }
    return nullptr;
}

// The built event fires before the fields below are filled. A listener therefore has to look up
// its own classes and must not read this cache, which is still empty after the clearing in a
// reload.
void cacheCommonScriptClasses(CommonScriptClasses& cache) {
    fireCommonClassesBuilt();
    ScriptImage* core = getScriptCoreImage();
    // A missing class is reported and its field stays null, while the rest are still looked up, so
    // one run lists all the missing names.
    auto coreClass = [core](const char* space, const char* name) {
        ScriptClass* found = classInImage(core, space, name);
        if (found == nullptr) reportScript(formatString("The core class %s.%s is missing", space, name));
        return found;
    };
    ScriptManager* manager = getScriptManager();
    cache.engineImage = manager != nullptr && !manager->images().empty() ? manager->images()[0] : nullptr;
    cache.runtimeTypeClass = coreClass("System", "RuntimeType");
    cache.objectClass = coreClass("System", "Object");
    cache.stringClass = coreClass("System", "String");
    cache.int32Class = coreClass("System", "Int32");
    cache.singleClass = coreClass("System", "Single");
    cache.booleanClass = coreClass("System", "Boolean");
    cache.byteClass = coreClass("System", "Byte");
    cache.charClass = coreClass("System", "Char");
    cache.int16Class = coreClass("System", "Int16");
    cache.uint16Class = coreClass("System", "UInt16");
    cache.uint32Class = coreClass("System", "UInt32");
    cache.int64Class = coreClass("System", "Int64");
    cache.uint64Class = coreClass("System", "UInt64");
    cache.doubleClass = coreClass("System", "Double");
    cache.sbyteClass = coreClass("System", "SByte");
    cache.arrayClass = coreClass("System", "Array");
    cache.typeClass = coreClass("System", "Type");
    cache.enumClass = coreClass("System", "Enum");
    cache.valueTypeClass = coreClass("System", "ValueType");
    cache.exceptionClass = coreClass("System", "Exception");
    cache.attributeClass = coreClass("System", "Attribute");
    cache.delegateClass = coreClass("System", "Delegate");
    cache.enumeratorInterface = coreClass("System.Collections", "IEnumerator");
    cache.byteArrayClass = cache.byteClass != nullptr ? getScriptArrayClass(cache.byteClass, 1) : nullptr;
    // These three depend on class fields set above and have to stay below them. If such a class is
    // missing, the reference is empty.
    cache.moveNextMethod = declaredMethod(cache.enumeratorInterface, "MoveNext", 0);
    cache.currentMethod = declaredMethod(cache.enumeratorInterface, "get_Current", 0);
    cache.toStringMethod = declaredMethod(cache.objectClass, "ToString", 0);
}

// The listeners go first, so they can free what they hold before the handles in the cache are
// dropped.
void clearCommonScriptClasses(CommonScriptClasses& cache) {
    fireCommonClassesCleared();
    cache = CommonScriptClasses{};
}

// Builds two tables. The first maps each native class index to the script class that represents
// it, the second pairs script classes with native types. It needs the engine's base classes and
// the common classes of the current domain, so it runs after both are set.
void buildNativeScriptClassTables(ScriptManager& manager) {
    const TypeRegistry* registry = getTypeRegistry();
    ScriptManager::ClassTable& table = manager.nativeToScriptTable();
    ScriptManager::PairList& pairs = manager.classPairs();
    // Emptied before the early returns below, so a missing registry or base class leaves no
    // entries from the previous domain behind.
    pairs.clear();
    table.clear();
    clearScriptClassUserData();
    if (registry == nullptr || registry->classTable() == nullptr) return;
    const uint32_t classCount = uint32_t(registry->classTable()[0].count);
    // Sized even when the base class is missing, so an index below the class count can be looked
    // up and gives null.
    table.assign(classCount, nullptr);
    ScriptClass* objectBase = engineScriptBaseClasses().objectBase;
    if (objectBase == nullptr) return;
    // Class indexes number bases before their descendants, so each base's entry is ready first.
    for (uint32_t index = 0; index < classCount; ++index) {
        const ClassDescriptor* descriptor = registry->descriptorForClassIndex(index);
        if (descriptor == nullptr) continue;
        ScriptClass* same = findEngineScriptClass(descriptor->name);
        // An equal name is not enough: the script class must also derive from the engine's object
        // base. Otherwise an unrelated class that happens to share the name would stand for the
        // native one.
        if (same != nullptr && isScriptSubclassOf(same, objectBase)) {
            table[index] = same;
            pairs.push_back({same, descriptor});
            setScriptClassUserData(same, const_cast<ClassDescriptor*>(descriptor));
        } else if (descriptor->base != nullptr && descriptor->base->classIndex >= 0 &&
                   uint32_t(descriptor->base->classIndex) < classCount) {
            // A native class without its own script class uses its base's entry. If class 7 has
            // base 3, entry 7 copies entry 3, which may itself come from further up. No pair is
            // added, so a script class stays paired with the native class of its own name.
            table[index] = table[descriptor->base->classIndex];
        }
    }
    // Adds value types to the pairs but not to the index table or the class user data. With
    // neither a class nor a name the lookup gives null and no pair is added, which covers a common
    // class that was not found.
    auto pairPrimitive = [&](const char* scriptName, ClassId primitiveId, ScriptClass* scriptClass) {
        ScriptClass* found = scriptClass != nullptr ? scriptClass : findEngineScriptClass(scriptName);
        const ClassDescriptor* primitive = registry->findById(primitiveId);
        if (found != nullptr && primitive != nullptr) pairs.push_back({found, primitive});
    };
    pairPrimitive("Vector3", kPrimitiveVector3, nullptr);
    pairPrimitive("Quaternion", kPrimitiveQuaternion, nullptr);
    const CommonScriptClasses& common = manager.commonClasses();
    pairPrimitive(nullptr, kPrimitiveBool, common.booleanClass);
    pairPrimitive(nullptr, kPrimitiveInt, common.int32Class);
    pairPrimitive(nullptr, kPrimitiveFloat, common.singleClass);
    // Sorting brings pairs of the same script class together, as the removal below requires.
    // std::less gives a total order even for pointers to unrelated objects. The stable sort keeps
    // insertion order among equals, so the first pair added is the one that remains: a registered
    // class wins over a primitive.
    std::stable_sort(pairs.begin(), pairs.end(), [](const ScriptClassPair& a, const ScriptClassPair& b) {
        return std::less<ScriptClass*>()(a.scriptClass, b.scriptClass);
    });
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const ScriptClassPair& a, const ScriptClassPair& b) { return a.scriptClass == b.scriptClass; }),
                pairs.end());
}

}  // namespace engine
