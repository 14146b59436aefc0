/*
 * Captures the calling thread's stack as text, one line per frame, into a string or a caller's
 * buffer. Each capture function takes the shared mutex, creates its walker on first use, sets the
 * output and the skip count, and starts the walk. The platform then calls visit for each event,
 * which formats a line and appends it to the chosen output. The output is detached before the
 * mutex is released, since the walkers outlive the memory they write to.
 */
#include <cstdio>
#include <cstring>
#include <new>

#include "core/log/CallStackWalker.h"
#include "core/log/Log.h"
#include "core/sync/Mutex.h"

namespace engine {
namespace {

// One mutex covers both walkers: their creation, and the output and skip count they carry during a
// walk.
Mutex& callStackMutex() {
    static Mutex mutex;
    return mutex;
}

// Created on first use and kept for the process: a report on the way out of the
// process may still want a stack.
CallStackWalker* gStringWalker = nullptr;
CallStackWalker* gBufferWalker = nullptr;

CallStackWalker* createWalker() {
    void* memory = memAllocate(sizeof(CallStackWalker), 16, kMemCallStack, 0, ENGINE_MEM_SITE);
    if (!memory) return nullptr;  // reported by the memory manager; the stack text stays empty
    return new (memory) CallStackWalker();
}

// The frames of the capture itself: CallStackWalker::walk and the capture function.
constexpr uint32_t kCaptureFrames = 2;

}  // namespace

void CallStackWalker::setOutput(StdString* output) {
    output_ = output;
    buffer_ = nullptr;
    capacity_ = 0;
    bufferLength_ = 0;
}

// Exactly one kind of output is active at a time. The terminator is written at once, so a walk
// that yields no frame leaves an empty text and not old contents.
void CallStackWalker::setOutput(char* buffer, size_t capacity) {
    output_ = nullptr;
    buffer_ = buffer;
    capacity_ = capacity;
    bufferLength_ = 0;
    if (buffer_ && capacity_ > 0) buffer_[0] = '\0';
}

void CallStackWalker::clearOutput() {
    output_ = nullptr;
    buffer_ = nullptr;
    capacity_ = 0;
}

__attribute__((noinline)) void CallStackWalker::walk() {
    platform::walkCallStack(&CallStackWalker::visit, this);
    // Keeps this frame on the stack: as a tail call it would vanish and the skip
    // count would swallow a frame of the caller.
    __asm__ volatile("" ::: "memory");
}

// A plain static function that the platform can call; the context is the walker that walk passed
// in.
void CallStackWalker::visit(void* context, platform::StackWalkEvent event, const platform::StackFrame* frame) {
    auto* walker = static_cast<CallStackWalker*>(context);
    walker->formatCallStackFrame(
        event == platform::StackWalkEvent::frame ? CallStackEntryKind::frame : CallStackEntryKind::finished, frame);
}

void CallStackWalker::formatCallStackFrame(CallStackEntryKind kind, const platform::StackFrame* frame) {
    // Skipping comes before any other test, so every event uses up one count. With skipFrames 1
    // the count starts at 3, and the fourth frame is the first one written.
    if (skipCount_ > 0) {
        --skipCount_;
        return;
    }
    if (kind == CallStackEntryKind::finished || !frame || frame->address == 0) return;

    const char* module = frame->module && frame->module[0] ? frame->module : kUnknownModule;
    const char* function = frame->function && frame->function[0] ? frame->function : kUnknownFunction;
    char line[1024];
    int length;
    auto address = static_cast<unsigned long long>(frame->address);
    if (frame->sourceFile && frame->sourceFile[0]) {
        length = std::snprintf(line, sizeof(line), "0x%016llx (%s) %s:%d %s\n", address, module, frame->sourceFile,
                               frame->line, function);
    } else {
        length = std::snprintf(line, sizeof(line), "0x%016llx (%s) %s\n", address, module, function);
    }
    if (length < 0) return;
    // snprintf returns the length the full line would have had. A line of 1500 characters is cut
    // to the 1023 that fit before the terminator, and the last of them becomes the line break.
    size_t size = static_cast<size_t>(length) < sizeof(line) ? static_cast<size_t>(length) : sizeof(line) - 1;
    if (size > 0 && line[size - 1] != '\n') line[size - 1] = '\n';  // a cut line still ends its line
    append(line, size);
}

void CallStackWalker::append(const char* text, size_t length) {
    if (output_) {
        output_->append(text, length);
        return;
    }
    if (!buffer_ || capacity_ == 0) return;
    // bufferLength_ never exceeds capacity_ - 1, so this cannot wrap below zero. With capacity 8
    // and 5 bytes used, 2 more fit and the last byte stays for the terminator.
    size_t room = capacity_ - 1 - bufferLength_;
    size_t copied = length < room ? length : room;
    std::memcpy(buffer_ + bufferLength_, text, copied);
    bufferLength_ += copied;
    buffer_[bufferLength_] = '\0';
}

// Must stay a real frame of its own, because kCaptureFrames counts it; inlined, the skip would
// remove one of the caller's frames.
__attribute__((noinline)) StdString captureCallStack(uint32_t skipFrames) {
    StdString output;
    MutexLock lock(&callStackMutex());
    if (!gStringWalker) gStringWalker = createWalker();
    if (!gStringWalker) return output;
    gStringWalker->setOutput(&output);
    gStringWalker->setSkipCount(skipFrames + kCaptureFrames);
    gStringWalker->walk();
    // The walker would otherwise keep a pointer to this function's local string.
    gStringWalker->clearOutput();
    return output;
}

__attribute__((noinline)) size_t captureCallStackToBuffer(char* buffer, size_t capacity, uint32_t skipFrames) {
    MutexLock lock(&callStackMutex());
    if (!gBufferWalker) gBufferWalker = createWalker();
    if (!gBufferWalker) {
        // Callers can read the buffer as a string even when there is no walker.
        if (buffer && capacity > 0) buffer[0] = '\0';
        return 0;
    }
    gBufferWalker->setOutput(buffer, capacity);
    gBufferWalker->setSkipCount(skipFrames + kCaptureFrames);
    gBufferWalker->walk();
    // The number of bytes written, without the terminator; a full buffer of capacity 8 gives 7.
    size_t length = gBufferWalker->bufferLength();
    gBufferWalker->clearOutput();
    return length;
}

}  // namespace engine
