#pragma once
// Turns the frames of a native stack walk into text. captureCallStack (Log.h)
// is the way in for engine code; the walker is public so that its per-frame step
// can be driven with made-up frames.
//
// One walker serves one walk at a time; captureCallStack serialises its two
// walkers with a process-wide lock.

#include <cstddef>
#include <cstdint>

#include "core/memory/LabelAllocator.h"
#include "platform/Backtrace.h"

namespace engine {

enum class CallStackEntryKind {
    frame,     // a frame of the walk
    finished,  // the notification after the last frame
};

class CallStackWalker {
public:
    // Text for a frame whose module is unknown, and for an unknown function.
    static constexpr const char* kUnknownModule = "<unknown module>";
    static constexpr const char* kUnknownFunction = "<unknown function>";

    // Output into a standard string (appended to) ...
    void setOutput(StdString* output);
    // ... or into a caller's buffer: never written past capacity, always terminated.
    void setOutput(char* buffer, size_t capacity);
    void clearOutput();
    void setSkipCount(uint32_t skipFrames) { skipCount_ = skipFrames; }

    // Walks the calling thread's stack; the first frame delivered is the caller of walk.
    void walk();

    // The per-frame step: skipped frames, the final notification and frames at
    // address 0 output nothing; any other frame appends one line.
    void formatCallStackFrame(CallStackEntryKind kind, const platform::StackFrame* frame);

    size_t bufferLength() const { return bufferLength_; }

private:
    static void visit(void* context, platform::StackWalkEvent event, const platform::StackFrame* frame);
    void append(const char* text, size_t length);

    StdString* output_ = nullptr;
    char* buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t bufferLength_ = 0;
    uint32_t skipCount_ = 0;
};

}  // namespace engine
