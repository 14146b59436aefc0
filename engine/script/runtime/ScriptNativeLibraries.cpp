/*
 * Answers the script runtime's requests to load a native library and to find symbols in it.
 * Requests enter through the runtime hooks, pass the filters of loadNativeLibraryHook, are turned
 * into a path under the plug-in folder and reach the loader set by setScriptNativeLibraryLoader.
 * Until a folder is set every name is refused, and until a loader is set no library loads.
 */
#include "script/runtime/ScriptNativeLibraries.h"

#include <string_view>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "files/vfs/FileSystem.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptComponent.h"

namespace engine {

namespace {

NativeLibraryLoader gLoad = nullptr;
NativeLibrarySymbol gSymbol = nullptr;
StdString gPluginFolder;

// The parts of a '/'-separated path with '.', empty parts and '..' resolved;
// false when '..' climbs above the start.
bool normalizeParts(const StdString& path, StringList& parts) {
    size_t start = 0;
    // The bound includes size() so that the text after the last '/' is handled even when empty.
    // "a//b/./c/../d" gives a, b, d.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == StdString::npos) end = path.size();
        const StdString part = path.substr(start, end - start);
        if (part == "..") {
            // The parts gathered so far stay in the output, so callers must drop it on false.
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

StdString slashes(const char* text) {
    StdString out(text != nullptr ? text : "");
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

// The error text is cleared and never filled: the runtime sees a failure only as null, and the
// details go to the engine's report.
void* runtimeLoad(const char* name, int32_t, char** errorText, void*) {
    if (errorText != nullptr) *errorText = nullptr;
    return loadNativeLibraryHook(name, true);
}

void* runtimeSymbol(void* library, const char* name, char** errorText, void*) {
    if (errorText != nullptr) *errorText = nullptr;
    if (library == nullptr) return nullptr;
    // Without a symbol function from the shell, the engine's own resolver is asked.
    return gSymbol != nullptr ? gSymbol(library, name) : resolveNativeSymbol(library, name, 1);
}

// Passes no unload on to the plug-in loader.
void* runtimeClose(void*, void*) { return nullptr; }

}  // namespace

void setScriptNativeLibraryLoader(NativeLibraryLoader load, NativeLibrarySymbol symbol, const char* pluginFolder) {
    gLoad = load;
    gSymbol = symbol;
    if (pluginFolder == nullptr) {
        // The swap also gives back the string's storage, which clear() may keep.
        StdString().swap(gPluginFolder);
        return;
    }
    gPluginFolder = slashes(pluginFolder);
}

void installScriptNativeLibraryHooks() {
    scriptApi().setNativeLibraryHooks(&runtimeLoad, &runtimeSymbol, &runtimeClose, nullptr);
}

// With the folder "/data/plugins", the name "x/../libfoo.so" gives "/data/plugins/libfoo.so",
// while "../libfoo.so" and "/libfoo.so" give the empty string.
StdString pluginPathInsideFolder(const char* pluginFolder, const char* name) {
    const StdString folder = slashes(pluginFolder);
    const StdString relative = slashes(name);
    if (folder.empty() || relative.empty() || relative[0] == '/') return StdString();
    StringList folderParts;
    StringList parts;
    if (!normalizeParts(folder, folderParts)) return StdString();
    parts = folderParts;
    // Each '..' may only undo a part of the name itself, never one of the folder.
    StringList nameParts;
    if (!normalizeParts(relative, nameParts) || nameParts.empty()) return StdString();
    for (const StdString& part : nameParts) parts.push_back(part);
    // Splitting dropped the folder's leading '/', so it is put back for an absolute folder.
    StdString joined = folder[0] == '/' ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) joined += "/";
        joined += parts[i];
    }
    return joined;
}

namespace {

// The runtime looks for a precompiled image beside every assembly it loads
// (the assembly's name with ".so" after it) and in its own cache; the engine
// ships none, and such a probe is no script's request.
bool isPrecompiledImageProbe(std::string_view name) {
    for (std::string_view ending : {std::string_view(".dll.so"), std::string_view(".exe.so")}) {
        if (name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending) return true;
    }
    return false;
}

}  // namespace

void* loadNativeLibraryHook(const char* name, bool log) {
    if (name == nullptr) return nullptr;
    // This test and the mount test come before the path check, so names they catch give null
    // without any report.
    if (isPrecompiledImageProbe(name)) return nullptr;
    if (vfs::FileSystem* files = vfs::getFileSystem(); files != nullptr && files->isHandledByMount(name)) return nullptr;
    const StdString path = pluginPathInsideFolder(gPluginFolder.c_str(), name);
    if (path.empty()) {
        if (log) {
            const StdString text = formatString(
                "A script asked for the native library '%s', which lies outside the plug-in folder; it is not loaded",
                name);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        }
        return nullptr;
    }
    // A missing loader is treated like a failed load: a warning, where a name outside the folder
    // is an error.
    void* library = gLoad != nullptr ? gLoad(path.c_str()) : nullptr;
    if (library == nullptr && log) {
        const StdString text = formatString("The native library %s could not be loaded", path.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
    }
    return library;
}

}  // namespace engine
