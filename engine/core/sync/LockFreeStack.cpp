#include "core/sync/LockFreeStack.h"

#include <new>

namespace engine {
namespace {

#if defined(__x86_64__)
typedef unsigned __int128 __attribute__((may_alias)) HeadWord;
#elif defined(__i386__) || UINTPTR_MAX == 0xFFFFFFFFu
typedef uint64_t __attribute__((may_alias)) HeadWord;
#else
#error "LockFreeStack needs a double-word compare-exchange on this target"
#endif

#if defined(__SANITIZE_THREAD__)
#define ENGINE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ENGINE_THREAD_SANITIZER 1
#endif
#endif

static_assert(sizeof(HeadWord) == 2 * sizeof(uintptr_t));

#if defined(__SANITIZE_THREAD__)
// The sanitizer's own annotations (its runtime defines them).
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

// Full-barrier double-word compare-exchange. On failure `expected` receives the
// value the head held, so callers retry without another read.
#if defined(__x86_64__) && !defined(ENGINE_THREAD_SANITIZER)
// The instruction itself: compilers lower a 16-byte builtin exchange to a
// library call (libatomic) or need the cx16 extension for the whole file, and
// clang does not take the per-function target alone.
bool exchangeHead(uintptr_t* words, LockFreeStack::Snapshot& expected, void* top, uint32_t count) {
    uint64_t seenTop = reinterpret_cast<uintptr_t>(expected.top);
    uint64_t seenCount = expected.count;
    bool exchanged;
    __asm__ __volatile__("lock cmpxchg16b %1"
                         : "=@ccz"(exchanged), "+m"(*reinterpret_cast<HeadWord*>(words)), "+a"(seenTop),
                           "+d"(seenCount)
                         : "b"(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(top))),
                           "c"(static_cast<uint64_t>(count))
                         : "memory");
    if (exchanged) return true;
    expected = {reinterpret_cast<void*>(static_cast<uintptr_t>(seenTop)), static_cast<uint32_t>(seenCount)};
    return false;
}
#else
// 8-byte heads, and ThreadSanitizer builds, whose runtime must see the exchange
// as an atomic (GCC makes the builtin its 128-bit atomic under the cx16 target).
constexpr unsigned kWordBits = 8 * sizeof(uintptr_t);

HeadWord pack(void* top, uint32_t count) {
    return static_cast<HeadWord>(reinterpret_cast<uintptr_t>(top)) | (static_cast<HeadWord>(count) << kWordBits);
}

LockFreeStack::Snapshot unpack(HeadWord word) {
    return {reinterpret_cast<void*>(static_cast<uintptr_t>(word)), static_cast<uint32_t>(word >> kWordBits)};
}

#if defined(__x86_64__)
__attribute__((target("cx16")))
#endif
bool exchangeHead(uintptr_t* words, LockFreeStack::Snapshot& expected, void* top, uint32_t count) {
    HeadWord want = pack(expected.top, expected.count);
    HeadWord seen = __sync_val_compare_and_swap(reinterpret_cast<HeadWord*>(words), want, pack(top, count));
    if (seen == want) return true;
    expected = unpack(seen);
    return false;
}
#endif

}  // namespace

// Only the node's owner writes its next word (a node in the stack is written
// by nobody), so a load and a store do what an exchange would, without the
// locked instruction. Both stay atomic: a stale popper may read the word at
// the same time, and the head's {top, count} exchange is what guards against
// that reader using it.
void* setNext(void* node, void* value) {
    void** word = static_cast<void**>(node);
    void* previous = __atomic_load_n(word, __ATOMIC_RELAXED);
    __atomic_store_n(word, value, __ATOMIC_RELAXED);
    return previous;
}

void* getNext(const void* node) { return __atomic_load_n(static_cast<void* const*>(node), __ATOMIC_RELAXED); }

namespace {

// Its new owner may be writing the word as its own data: the value is then
// discarded by the caller's check, so the sanitizer need not see the read.
// (Ignoring the read keeps an acquire load's synchronisation.)
template <typename Word, int Order>
Word loadStaleWord(const void* node) {
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    Word next = __atomic_load_n(static_cast<const Word*>(node), Order);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    return next;
#else
    return __atomic_load_n(static_cast<const Word*>(node), Order);
#endif
}

}  // namespace

void* readStaleNext(const void* node) { return loadStaleWord<void*, __ATOMIC_RELAXED>(node); }

void* readStaleNextAcquire(const void* node) { return loadStaleWord<void*, __ATOMIC_ACQUIRE>(node); }

uint32_t readStaleWord32Acquire(const void* word) { return loadStaleWord<uint32_t, __ATOMIC_ACQUIRE>(word); }

LockFreeStack* LockFreeStack::create(void* memory) { return memory ? new (memory) LockFreeStack() : nullptr; }

LockFreeStack::Snapshot LockFreeStack::read() const {
    // The count is read on both sides of the top: when it did not move, the pair
    // was the head's value at the moment the top was read (the count only grows
    // or is set by an exchange, so it cannot return to the same value in between).
    // Reading the top word is also what orders this read after the exchange that
    // wrote it, for the sanitizer as for the hardware.
    for (;;) {
        uint32_t before = static_cast<uint32_t>(__atomic_load_n(&words_[1], __ATOMIC_ACQUIRE));
        void* top = reinterpret_cast<void*>(__atomic_load_n(&words_[0], __ATOMIC_ACQUIRE));
        uint32_t after = static_cast<uint32_t>(__atomic_load_n(&words_[1], __ATOMIC_ACQUIRE));
        if (before == after) return {top, after};
        spinPause();
    }
}

void LockFreeStack::store(void* top, uint32_t count) {
    __atomic_store_n(&words_[0], reinterpret_cast<uintptr_t>(top), __ATOMIC_RELAXED);
    __atomic_store_n(&words_[1], static_cast<uintptr_t>(count), __ATOMIC_RELEASE);
}

bool LockFreeStack::isEmpty() const { return __atomic_load_n(&words_[0], __ATOMIC_ACQUIRE) == 0; }

void LockFreeStack::push(void* node) { pushChain(node, node); }

void LockFreeStack::pushChain(void* first, void* last) {
    Snapshot head = read();
    do {
        setNext(last, head.top);
    } while (!exchangeHead(words_, head, first, head.count + 1));
}

void* LockFreeStack::pop() {
    Snapshot head = read();
    for (;;) {
        if (!head.top) return nullptr;
        // The node may be popped and recycled by another thread right now; its
        // first word stays readable and the count makes our exchange fail then.
        void* next = readStaleNext(head.top);
        if (exchangeHead(words_, head, next, head.count + 1)) return head.top;
    }
}

void* LockFreeStack::popAll() {
    Snapshot head = read();
    for (;;) {
        if (!head.top) return nullptr;
        if (exchangeHead(words_, head, nullptr, head.count + 1)) return head.top;
    }
}

bool LockFreeStack::pushChainIfCount(void* first, void* last, uint32_t expected) {
    Snapshot head = read();
    while (head.count == expected) {
        void* previous = getNext(last);
        setNext(last, head.top);
        if (exchangeHead(words_, head, first, expected)) return true;
        setNext(last, previous);
    }
    return false;
}

void* LockFreeStack::takeIfUnchanged(void* top, uint32_t count) {
    Snapshot expected{top, count};
    return exchangeHead(words_, expected, nullptr, count + 1) ? top : nullptr;
}

void* LockFreeStack::exchangeForCount(uint32_t newCount) {
    Snapshot head = read();
    while (!exchangeHead(words_, head, nullptr, newCount)) {
    }
    return head.top;
}

bool LockFreeStack::compareExchange(Snapshot& expected, void* top, uint32_t count) {
    return exchangeHead(words_, expected, top, count);
}

}  // namespace engine
