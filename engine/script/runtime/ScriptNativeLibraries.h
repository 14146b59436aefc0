#pragma once
// How script code reaches native libraries: the runtime asks the engine for a
// library a script names, and the engine loads it from the native plug-in
// folder through the plug-in loader (a slot the shell fills). A name that
// leads outside the plug-in folder ('..', an absolute path) is refused and
// reported, so an assembly cannot make the engine load any library.
//
// Threads: the hooks run on whatever thread the runtime resolves a library
// on; the slot is filled on the main thread at start-up.

#include "core/text/StringUtils.h"

namespace engine {

using NativeLibraryLoader = void* (*)(const char* path);
using NativeLibrarySymbol = void* (*)(void* library, const char* name);

// The plug-in loader, its symbol lookup and the plug-in folder (a full path).
void setScriptNativeLibraryLoader(NativeLibraryLoader load, NativeLibrarySymbol symbol, const char* pluginFolder);
// Gives the runtime the engine's fallback hooks.
void installScriptNativeLibraryHooks();

// The plug-in folder joined with the name, '.' and '..' resolved; empty when
// the result lies outside the folder.
StdString pluginPathInsideFolder(const char* pluginFolder, const char* name);
// The load hook: null when a mounted file system serves the name, when it
// leads outside the folder (reported when `log` is set) or when loading fails;
// the runtime's probes for an assembly's precompiled image ("<name>.dll.so")
// give null without a report.
void* loadNativeLibraryHook(const char* name, bool log);

}  // namespace engine
