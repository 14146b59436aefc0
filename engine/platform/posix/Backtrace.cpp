#include "platform/Backtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>

namespace platform {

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
        char* demangled = nullptr;
        Dl_info info{};
        // A return address points past the call; one byte back stays inside the caller.
        if (dladdr(reinterpret_cast<void*>(frame.address - 1), &info) != 0) {
            frame.module = info.dli_fname && info.dli_fname[0] ? info.dli_fname : nullptr;
            if (info.dli_sname) {
                int status = 0;
                demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                frame.function = status == 0 && demangled ? demangled : info.dli_sname;
            }
        }
        visitor(context, StackWalkEvent::frame, &frame);
        std::free(demangled);
    }
    visitor(context, StackWalkEvent::finished, nullptr);
}

}  // namespace platform
