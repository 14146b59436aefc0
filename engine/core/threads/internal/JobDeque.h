#pragma once
// A thread's deque of scheduler entries, in front of the shared ready stack
// and group queue. Private to the job scheduler: included only by its sources and tests.
//
// The owning thread pushes and pops at the bottom with plain loads and stores
// (a pop has one store-to-load fence; within kMostStolen entries of the top it
// takes a locked exchange instead); any other thread steals from the top with
// one compare-exchange, one entry or half of them.
// Entries are nonzero words (the scheduler tags job nodes and groups). The
// ring doubles up to kLargestCapacity; past that, or when memory runs out,
// push() refuses and the caller uses the shared structures. Old rings stay
// allocated until release(), because a thief may still read them.
//
// Threads: push, announce, publishAnnounced and pop only on the owner; steal,
// stealHalf, looksEmpty and isAnnouncingOrNonEmpty from any thread; init and
// release while no other thread uses the deque.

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
    // The most one steal takes. The owner pops the bottom entry with plain
    // loads and stores while it is this far from the top; closer, it takes
    // the rest with one compare-exchange (see popNearTop).
    static constexpr uint32_t kMostStolen = 16;

    JobDeque() = default;
    JobDeque(const JobDeque&) = delete;
    JobDeque& operator=(const JobDeque&) = delete;

    // Allocates the first ring (label 10); false when memory is exhausted (push then always refuses).
    bool init();
    // Frees every ring; entries still held are the caller's (take them with pop first).
    void release();

    bool push(uintptr_t entry) {
        if (!makeRoom()) return false;
        publish(entry);
        return true;
    }

    // A push in two halves, for an owner that fences and reads who sleeps
    // between them: the fence then waits only for the announcement, a store
    // to the owner's own line, and not for the entry's stores to the lines
    // thieves read, which complete while the owner goes on. Between the two
    // the deque counts as holding work for a thread about to sleep (see
    // isAnnouncingOrNonEmpty), so a worker that counts itself asleep after
    // the owner's read of who sleeps still finds the entry.
    // announce() makes room and announces (false when the deque is full:
    // nothing is announced); every announce() that succeeded is followed by
    // one publishAnnounced() before the owner uses the deque again.
    bool announce() {
        if (!makeRoom()) return false;
        announcing_.store(1, std::memory_order_relaxed);
        return true;
    }
    void publishAnnounced(uintptr_t entry) {
        publish(entry);
        // After the bottom: whoever sees the announcement gone sees the entry.
        announcing_.store(0, std::memory_order_release);
    }

    uintptr_t pop() {
        // Empty by the owner's own view: the real top is at or past ownTop_.
        if (ownBottom_ <= ownTop_) return 0;
        if (ownBottom_ - 1 - ownTop_ >= kMostStolen) {
            const int64_t bottom = ownBottom_ - 1;
            bottom_.store(bottom, std::memory_order_relaxed);
            // The claim on the bottom entry must be visible before the top is read:
            // a thief reads the two in the other order.
            storeLoadFence();
            const int64_t top = top_.load(std::memory_order_relaxed);
            ownTop_ = top;
            if (bottom - top >= kMostStolen) {
                // A thief takes at most kMostStolen entries from a top at or
                // before this one: none of them reaches the bottom entry.
                ownBottom_ = bottom;
                return ownRing_->slots[bottom & ownRing_->mask].load(std::memory_order_relaxed);
            }
            // Thieves came close meanwhile: the claim is given back.
            bottom_.store(ownBottom_, std::memory_order_release);
        }
        return popNearTop();
    }

    // The oldest entry, or 0 when the deque is empty or another thread took it first.
    uintptr_t steal() {
        uintptr_t entry = 0;
        return steal(1, &entry) ? entry : 0;
    }

    // Takes half of the entries (at least one, at most `most` and kMostStolen),
    // oldest first, with one compare-exchange; their number, 0 when the deque
    // is empty or another thread took the top first. `out` holds `most` words.
    uint32_t stealHalf(uintptr_t* out, uint32_t most) { return steal(most, out); }

    // A racy look without fences, for idle threads deciding where to steal.
    bool looksEmpty() const {
        return bottom_.load(std::memory_order_relaxed) <= top_.load(std::memory_order_relaxed);
    }

    // The last look of a thread about to sleep, after its barrier: an entry
    // announced and not yet published counts as work. The owner's line is
    // read only here, so that idle thieves do not pull it away from the owner.
    bool isAnnouncingOrNonEmpty() const {
        return announcing_.load(std::memory_order_acquire) != 0 || !looksEmpty();
    }

private:
    struct Ring {
        int64_t mask;
        Ring* older;
        std::atomic<uintptr_t> slots[1];
    };

    static Ring* newRing(int64_t capacity, Ring* older);

    // Room for one more entry at the bottom, growing the ring when it is
    // full; false when it cannot grow.
    bool makeRoom() {
        const int64_t bottom = ownBottom_;
        Ring* ring = ownRing_;
        if (!ring) return false;
        if (bottom - ownTop_ > ring->mask) {
            // Looks full by the owner's last view of the top: look at the real one.
            ownTop_ = top_.load(std::memory_order_acquire);
            if (bottom - ownTop_ > ring->mask) return grow(ring, ownTop_, bottom) != nullptr;
        }
        return true;
    }

    void publish(uintptr_t entry) {
        const int64_t bottom = ownBottom_;
        Ring* ring = ownRing_;
        ring->slots[bottom & ring->mask].store(entry, std::memory_order_relaxed);
        // Publishes the entry, and whatever it points to, to thieves.
        bottom_.store(bottom + 1, std::memory_order_release);
        ownBottom_ = bottom + 1;
    }

    // The owner's pop within kMostStolen of the top.
    uintptr_t popNearTop();
    uint32_t steal(uint32_t most, uintptr_t* out);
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
    // Written by the owner, read only by threads about to sleep: a line of its
    // own, so that their reads do not take the owner's copies away from it.
    alignas(64) std::atomic<uint32_t> announcing_{0};
};

// Near the top a thief with an older view of the bottom may take the entry
// the owner wants, so the owner takes every entry left with one exchange of
// the top, keeps the newest and puts the others back at the bottom.
inline uintptr_t JobDeque::popNearTop() {
    Ring* ring = ownRing_;
    uintptr_t held[kMostStolen];
    int64_t top = top_.load(std::memory_order_seq_cst);
    for (;;) {
        const int64_t count = ownBottom_ - top;
        if (count <= 0) {
            ownTop_ = top;
            return 0;
        }
        for (int64_t i = 0; i < count; ++i) held[i] = ring->slots[(top + i) & ring->mask].load(std::memory_order_relaxed);
        // A failed exchange loads the new top.
        if (top_.compare_exchange_strong(top, ownBottom_, std::memory_order_seq_cst, std::memory_order_seq_cst)) {
            // Empty now; the rest go back below a top that never moves back,
            // so a thief's older view of it fails its exchange.
            const int64_t bottom = ownBottom_;
            ownTop_ = bottom;
            for (int64_t i = 0; i + 1 < count; ++i) ring->slots[(bottom + i) & ring->mask].store(held[i], std::memory_order_relaxed);
            ownBottom_ = bottom + count - 1;
            if (count > 1) bottom_.store(ownBottom_, std::memory_order_release);
            return held[count - 1];
        }
    }
}

inline uint32_t JobDeque::steal(uint32_t most, uintptr_t* out) {
    // Ordered loads (plain loads on x86): the top before the bottom.
    int64_t top = top_.load(std::memory_order_seq_cst);
    const int64_t bottom = bottom_.load(std::memory_order_seq_cst);
    if (top >= bottom) return 0;
    int64_t count = (bottom - top + 1) / 2;
    if (count > int64_t(most)) count = most;
    if (count > int64_t(kMostStolen)) count = kMostStolen;
    Ring* ring = ring_.load(std::memory_order_acquire);
    for (int64_t i = 0; i < count; ++i) out[i] = ring->slots[(top + i) & ring->mask].load(std::memory_order_relaxed);
    if (!top_.compare_exchange_strong(top, top + count, std::memory_order_seq_cst, std::memory_order_relaxed)) return 0;
    return static_cast<uint32_t>(count);
}

}  // namespace engine
