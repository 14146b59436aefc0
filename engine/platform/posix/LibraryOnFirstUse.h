#pragma once
// An outside library that only some games use, opened by its shared object
// name at its first use instead of linked, so a process that never uses it
// never maps it (nor the libraries it brings). Its calls are a table of
// function pointers, filled by name; the library then stays loaded for the
// rest of the process.
//
// Threads: any; libraryCalls opens the library once, whichever thread comes
// first, and the table is read-only after.

#include <cstddef>
#include <cstdio>
#include <mutex>

#include "platform/DynamicLibrary.h"

namespace platform {

struct LibraryOnFirstUse {
    bool loaded = false;
    char failure[256] = {};  // why it is not loaded, once tried
};

// Points `slot` at the library's function `name`; false when it exports none.
template <typename Function>
bool bindLibraryCall(void* library, const char* name, Function* slot) {
    *slot = reinterpret_cast<Function>(findSymbol(library, name));
    return *slot != nullptr;
}

// Opens `soname` and hands it to `bind`, which fills the table and answers the
// name of the first function the library lacks, or null. `what` starts the
// failure text ("The HTTP library").
template <typename Bind>
void openLibraryOnFirstUse(const char* what, const char* soname, Bind bind, LibraryOnFirstUse* out) {
    char reason[192];
    void* library = loadLibrary(soname, reason, sizeof reason);
    if (library == nullptr) {
        std::snprintf(out->failure, sizeof out->failure, "%s %s could not be loaded: %s", what, soname, reason);
        return;
    }
    if (const char* missing = bind(library)) {
        std::snprintf(out->failure, sizeof out->failure, "%s %s has no function %s", what, soname, missing);
        releaseLibrary(library);
        return;
    }
    out->loaded = true;
}

// A library's table of calls (a struct of function pointers), the state of its
// opening and the once-flag that guards it; constant-initialised, so it may be
// a global that is used during start-up.
template <typename Calls>
struct LibraryCallTable {
    Calls calls{};
    LibraryOnFirstUse library{};
    std::once_flag once;
};

// The table's calls, the library opened by the first caller; null (the reason
// in table.library.failure) when it could not be. `bind(library, calls)` fills
// the calls and answers the first name the library lacks, or null
// (ENGINE_BIND_LIBRARY_CALL does one name).
template <typename Calls, typename Bind>
const Calls* libraryCalls(LibraryCallTable<Calls>& table, const char* what, const char* soname, Bind bind) {
    std::call_once(table.once, [&] {
        openLibraryOnFirstUse(what, soname, [&](void* library) { return bind(library, &table.calls); }, &table.library);
    });
    return table.library.loaded ? &table.calls : nullptr;
}

// One member of a table of calls: a pointer of the type of the library's own
// function of that name (its header declares it).
#define ENGINE_LIBRARY_CALL_SLOT(name) decltype(&::name) name = nullptr;

// Inside a bind function with parameters `library` and `calls`.
#define ENGINE_BIND_LIBRARY_CALL(name) \
    if (!bindLibraryCall(library, #name, &calls->name)) return #name;

}  // namespace platform
