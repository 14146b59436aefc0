#pragma once
// Walking the calling thread's native call stack.

#include <cstdint>

namespace platform {

struct StackFrame {
    uintptr_t address = 0;
    const char* module = nullptr;      // the file of the executable or library, null when unknown
    const char* sourceFile = nullptr;  // null when no line information is available
    int32_t line = 0;
    const char* function = nullptr;    // demangled where possible, null when unknown
};

enum class StackWalkEvent {
    frame,     // `frame` describes one frame
    finished,  // follows the last frame; `frame` is null
};

// The texts in a frame are valid only during the call.
using StackFrameVisitor = void (*)(void* context, StackWalkEvent event, const StackFrame* frame);

// Calls `visitor` for each frame of the calling thread, innermost first, beginning
// with the caller of walkCallStack, then once with `finished`. At most 128 frames.
// Source file and line come from the modules' debug information; a module
// without it, or a process where the debug-information library cannot be
// opened (it is opened at the first walk), gives frames with the symbol name alone.
// Safe on any thread: the lookups in the debug information (kept for the
// process once first read) are serialised inside; the visitor runs outside that lock.
void walkCallStack(StackFrameVisitor visitor, void* context);

// The shared object the walks read debug information through ("libname.so.N").
const char* debugInfoLibraryName();

}  // namespace platform
