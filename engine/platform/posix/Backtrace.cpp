#include "platform/Backtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "LibraryOnFirstUse.h"

namespace platform {
namespace {

// The debug-information library is opened at the first stack walk, not linked
// (it brings the decompressors its sections may need): most runs never walk one.
#define ENGINE_DEBUG_INFO_CALLS(X)   \
    X(dwfl_addrmodule)               \
    X(dwfl_begin)                    \
    X(dwfl_build_id_find_debuginfo)  \
    X(dwfl_end)                      \
    X(dwfl_lineinfo)                 \
    X(dwfl_linux_proc_find_elf)      \
    X(dwfl_linux_proc_report)        \
    X(dwfl_module_addrname)          \
    X(dwfl_module_getsrc)            \
    X(dwfl_module_info)              \
    X(dwfl_report_begin_add)         \
    X(dwfl_report_end)

struct DebugInfoCalls {
    ENGINE_DEBUG_INFO_CALLS(ENGINE_LIBRARY_CALL_SLOT)
};

LibraryCallTable<DebugInfoCalls> gDebugInfoLibrary;

const DebugInfoCalls* debugInfoLibrary() {
    return libraryCalls(gDebugInfoLibrary, "The debug-information library", ENGINE_DEBUG_INFO_LIBRARY_NAME,
                        [](void* library, DebugInfoCalls* calls) -> const char* {
                            ENGINE_DEBUG_INFO_CALLS(ENGINE_BIND_LIBRARY_CALL)
                            return nullptr;
                        });
}

// The debug information of the process's modules, read by elfutils (none
// where its library cannot be opened). Building it reads /proc/self/maps and
// opens every module, so it is built once and kept; a module loaded later is
// added when one of its addresses first shows up.
// Libdwfl is not thread-safe: every use is under the lock.
class DebugInfo {
public:
    std::mutex& lock() { return mutex_; }

    // The module holding the address, or null (for example without /proc).
    Dwfl_Module* moduleAt(const DebugInfoCalls& dw, uintptr_t address) {
        if (!session_ && !open(dw)) return nullptr;
        Dwfl_Module* module = dw.dwfl_addrmodule(session_, address);
        if (!module && refresh(dw)) module = dw.dwfl_addrmodule(session_, address);
        return module;
    }

private:
    bool open(const DebugInfoCalls& dw) {
        callbacks_.find_elf = dw.dwfl_linux_proc_find_elf;
        callbacks_.find_debuginfo = dw.dwfl_build_id_find_debuginfo;
        session_ = dw.dwfl_begin(&callbacks_);
        if (!session_) return false;
        if (!refresh(dw)) {
            dw.dwfl_end(session_);
            session_ = nullptr;
            return false;
        }
        return true;
    }

    bool refresh(const DebugInfoCalls& dw) {
        dw.dwfl_report_begin_add(session_);
        const bool reported = dw.dwfl_linux_proc_report(session_, getpid()) == 0;
        return dw.dwfl_report_end(session_, nullptr, nullptr) == 0 && reported;
    }

    std::mutex mutex_;
    Dwfl_Callbacks callbacks_{};
    Dwfl* session_ = nullptr;
};

DebugInfo& debugInfo() {
    // Never destroyed: a report during the process's exit may still want a stack.
    static DebugInfo* info = new DebugInfo();
    return *info;
}

// Fills the source file, line and (for functions the dynamic symbol table does
// not name, such as static ones) the function from the debug information. The
// texts belong to the kept session and stay valid.
void addDebugInfo(uintptr_t lookup, StackFrame* frame, const char** rawFunction) {
    const DebugInfoCalls* calls = debugInfoLibrary();
    if (!calls) return;
    const DebugInfoCalls& dw = *calls;
    Dwfl_Module* module = debugInfo().moduleAt(dw, lookup);
    if (!module) return;
    if (!*rawFunction) *rawFunction = dw.dwfl_module_addrname(module, lookup);
    if (!frame->module) {
        const char* file = nullptr;
        const char* name = dw.dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, &file, nullptr);
        frame->module = file ? file : name;
    }
    Dwfl_Line* line = dw.dwfl_module_getsrc(module, lookup);
    if (!line) return;  // a binary without line information: the symbol name has to do
    int lineNumber = 0;
    const char* source = dw.dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
    if (source && source[0]) {
        frame->sourceFile = source;
        frame->line = lineNumber;
    }
}

}  // namespace

const char* debugInfoLibraryName() { return ENGINE_DEBUG_INFO_LIBRARY_NAME; }

__attribute__((noinline)) void walkCallStack(StackFrameVisitor visitor, void* context) {
    constexpr int kMaxFrames = 128;
    void* addresses[kMaxFrames + 2];
    int count = backtrace(addresses, kMaxFrames + 2);

    // The walk begins with the caller: the entry holding this function's return
    // address. Usually that is entry 1, but an instrumented backtrace may leave out
    // this function's own frame, so look for it instead of assuming.
    void* caller = __builtin_return_address(0);
    int first = 1;
    for (int i = 0; i < count && i < 4; ++i) {
        if (addresses[i] == caller) {
            first = i;
            break;
        }
    }
    if (count - first > kMaxFrames) count = first + kMaxFrames;

    for (int i = first; i < count; ++i) {
        StackFrame frame;
        frame.address = reinterpret_cast<uintptr_t>(addresses[i]);
        // A return address points past the call; one byte back stays inside the caller.
        const uintptr_t lookup = frame.address - 1;
        const char* rawFunction = nullptr;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(lookup), &info) != 0) {
            frame.module = info.dli_fname && info.dli_fname[0] ? info.dli_fname : nullptr;
            rawFunction = info.dli_sname;
        }
        {
            // Only the lookup is locked: the visitor may do anything, walking included.
            std::lock_guard<std::mutex> guard(debugInfo().lock());
            addDebugInfo(lookup, &frame, &rawFunction);
        }
        char* demangled = nullptr;
        if (rawFunction) {
            int status = 0;
            demangled = abi::__cxa_demangle(rawFunction, nullptr, nullptr, &status);
            frame.function = status == 0 && demangled ? demangled : rawFunction;
        }
        visitor(context, StackWalkEvent::frame, &frame);
        std::free(demangled);
    }
    visitor(context, StackWalkEvent::finished, nullptr);
}

}  // namespace platform
