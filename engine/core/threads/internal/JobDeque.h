#pragma once
// A thread's deque of scheduler entries, in front of the shared ready stack
// and group queue. Private to the job scheduler: included only by its sources and tests.
//
// The owning thread pushes and pops at the bottom with plain loads and stores
// (a pop has one store-to-load fence and takes a locked exchange only for the
// last entry); any other thread steals from the top with one compare-exchange.
// Entries are nonzero words (the scheduler tags job nodes and groups). The
// ring doubles up to kLargestCapacity; past that, or when memory runs out,
// push() refuses and the caller uses the shared structures. Old rings stay
// allocated until release(), because a thief may still read them.
//
// Threads: push and pop only on the owner; steal, looksEmpty and size from
// any thread; init and release while no other thread uses the deque.

#include <atomic>
#include <cstdint>

namespace engine {

// A full barrier between this thread's earlier stores and its later loads: what
// a thread needs after publishing with a plain store and before it reads
// whether anyone sleeps (or, in pop, whether a thief took the entry).
inline void storeLoadFence() {
#if defined(__SANITIZE_THREAD__)
    // The sanitizer does not model fences; a locked read-modify-write orders the processor the same way.
    static thread_local std::atomic<uint32_t> word{0};
    word.fetch_add(0, std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

class JobDeque {
public:
    static constexpr int64_t kInitialCapacity = 256;
    static constexpr int64_t kLargestCapacity = int64_t(1) << 17;

    JobDeque() = default;
    JobDeque(const JobDeque&) = delete;
    JobDeque& operator=(const JobDeque&) = delete;

    // Allocates the first ring (label 10); false when memory is exhausted (push then always refuses).
    bool init();
    // Frees every ring; entries still held are the caller's (take them with pop first).
    void release();

    bool push(uintptr_t entry) {
        const int64_t bottom = ownBottom_;
        Ring* ring = ownRing_;
        if (!ring) return false;
        if (bottom - ownTop_ > ring->mask) {
            // Looks full by the owner's last view of the top: look at the real one.
            ownTop_ = top_.load(std::memory_order_acquire);
            if (bottom - ownTop_ > ring->mask) {
                ring = grow(ring, ownTop_, bottom);
                if (!ring) return false;
            }
        }
        ring->slots[bottom & ring->mask].store(entry, std::memory_order_relaxed);
        // Publishes the entry, and whatever it points to, to thieves.
        bottom_.store(bottom + 1, std::memory_order_release);
        ownBottom_ = bottom + 1;
        return true;
    }

    uintptr_t pop() {
        // Empty by the owner's own view: the real top is at or past ownTop_.
        if (ownBottom_ <= ownTop_) return 0;
        const int64_t bottom = ownBottom_ - 1;
        Ring* ring = ownRing_;
        bottom_.store(bottom, std::memory_order_relaxed);
        // The claim on the bottom entry must be visible before the top is read:
        // a thief reads the two in the other order.
        storeLoadFence();
        int64_t top = top_.load(std::memory_order_relaxed);
        ownTop_ = top;
        if (top > bottom) {
            bottom_.store(bottom + 1, std::memory_order_relaxed);
            return 0;
        }
        uintptr_t entry = ring->slots[bottom & ring->mask].load(std::memory_order_relaxed);
        if (top == bottom) {
            // The last entry: a thief may be taking it at the same moment.
            // Either way the top is one further now (a failed exchange loads it).
            if (top_.compare_exchange_strong(top, top + 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {
                ownTop_ = top + 1;
            } else {
                entry = 0;
                ownTop_ = top;
            }
            bottom_.store(bottom + 1, std::memory_order_relaxed);
            return entry;
        }
        ownBottom_ = bottom;
        return entry;
    }

    // The oldest entry, or 0 when the deque is empty or another thread took it first.
    uintptr_t steal() {
        // Ordered loads (plain loads on x86): the top before the bottom.
        int64_t top = top_.load(std::memory_order_seq_cst);
        const int64_t bottom = bottom_.load(std::memory_order_seq_cst);
        if (top >= bottom) return 0;
        Ring* ring = ring_.load(std::memory_order_acquire);
        uintptr_t entry = ring->slots[top & ring->mask].load(std::memory_order_relaxed);
        if (!top_.compare_exchange_strong(top, top + 1, std::memory_order_seq_cst, std::memory_order_relaxed)) return 0;
        return entry;
    }

    // A racy look without fences, for idle threads deciding where to steal.
    bool looksEmpty() const {
        return bottom_.load(std::memory_order_relaxed) <= top_.load(std::memory_order_relaxed);
    }

private:
    struct Ring {
        int64_t mask;
        Ring* older;
        std::atomic<uintptr_t> slots[1];
    };

    static Ring* newRing(int64_t capacity, Ring* older);
    Ring* grow(Ring* ring, int64_t top, int64_t bottom);

    // Thieves write the top, the owner the bottom: separate cache lines.
    alignas(64) std::atomic<int64_t> top_{0};
    alignas(64) std::atomic<int64_t> bottom_{0};
    std::atomic<Ring*> ring_{nullptr};
    // The owner's own copies, on a line no thief reads: the bottom, a top that
    // the real one is at or past, and the ring.
    alignas(64) int64_t ownBottom_ = 0;
    int64_t ownTop_ = 0;
    Ring* ownRing_ = nullptr;
};

}  // namespace engine
