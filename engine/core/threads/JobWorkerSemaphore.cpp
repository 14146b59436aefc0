// The wake-up handshake between submitters and sleeping workers: the worker
// semaphore's word, the wake-ups sent on by the first woken worker and the
// last look before sleeping.

#include "core/threads/JobScheduler.h"
#include "core/threads/internal/JobDeque.h"
#include "platform/Semaphore.h"

namespace engine {
namespace {

// The worker semaphore's word: the count in the low half; in the high half
// the wake-ups owed and not sent (bits 32..47) and those on their way (48..63).
int32_t countOf(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
uint32_t unsentOf(uint64_t word) { return static_cast<uint32_t>(word >> 32) & 0xFFFFu; }
uint32_t sentOf(uint64_t word) { return static_cast<uint32_t>(word >> 48); }
uint64_t semaphoreWord(int32_t count, uint32_t unsent, uint32_t sent) {
    return (uint64_t(sent) << 48) | (uint64_t(unsent) << 32) | static_cast<uint32_t>(count);
}

}  // namespace

void JobScheduler::WorkerSemaphore::signal(int32_t n) {
    if (raise(n)) semaphore->signal(1);
}

bool JobScheduler::WorkerSemaphore::raise(int32_t n) {
    if (n <= 0) return false;
    // The caller has published work and fenced: a worker that counted itself
    // asleep before the work appeared is seen here. With the count at its
    // maximum nothing is written: the only sleepers are those a wake-up is
    // owed to, and the worker that gives them back looks for work again.
    uint64_t word = this->word.load(std::memory_order_acquire);
    for (;;) {
        const int32_t current = countOf(word);
        const uint32_t unsent = unsentOf(word);
        const uint32_t sent = sentOf(word);
        int64_t wanted = int64_t(current) + n;
        const int32_t next = wanted > maximum ? maximum : static_cast<int32_t>(wanted);
        if (next <= current) return false;
        // Sleepers woken: one for every step below zero.
        const int32_t woken = current < 0 ? (next < 0 ? next : 0) - current : 0;
        // One system call wakes the first; it sends the rest. While a wake-up
        // is on its way, the worker it reaches takes the new ones along: a
        // burst of submissions makes one call.
        const bool wakeOne = woken > 0 && sent == 0;
        const uint32_t nextSent = sent + (wakeOne ? 1u : 0u);
        const uint32_t nextUnsent = unsent + uint32_t(woken) - (wakeOne ? 1u : 0u);
        if (this->word.compare_exchange_weak(word, semaphoreWord(next, nextUnsent, nextSent),
                                             std::memory_order_seq_cst, std::memory_order_acquire)) {
            return wakeOne;
        }
    }
}

void JobScheduler::WorkerSemaphore::passWake(const JobScheduler& scheduler) {
    uint64_t word = this->word.load(std::memory_order_acquire);
    for (;;) {
        // This worker is one of the wake-ups sent.
        const uint32_t unsent = unsentOf(word);
        const uint32_t sent = sentOf(word);
        const uint32_t stillSent = sent > 0 ? sent - 1 : 0;
        const int32_t current = countOf(word);
        uint64_t next;
        uint32_t sendNow = 0;
        uint32_t givenBack = 0;
        if (unsent == 0) {
            next = semaphoreWord(current, 0, stillSent);
        } else if (scheduler.hasVisibleWork(true) || scheduler.sumPending() > 0) {
            // Read after the word: a signal that changed the word published its
            // work first. Work remains while jobs are pending, too: a thread that
            // took a submitted group makes its jobs visible only when it starts it.
            // Every wake-up owed goes now, with one call: the sleepers then start
            // together instead of each waiting for the one before.
            next = semaphoreWord(current, 0, stillSent + unsent);
            sendNow = unsent;
        } else {
            // Nothing left to do for them: the sleepers not woken count as
            // sleeping again. Spare counts above zero go with them: they stand
            // for work that is gone (new work changes the word first), and
            // sleepers beside spare counts would never be woken.
            next = semaphoreWord((current < 0 ? current : 0) - int32_t(unsent), 0, stillSent);
            givenBack = unsent;
        }
        if (this->word.compare_exchange_weak(word, next, std::memory_order_seq_cst, std::memory_order_acquire)) {
            if (sendNow > 0) {
                semaphore->signal(sendNow);
            } else if (givenBack > 0) {
                // A submitter whose signal found the count at its maximum wrote
                // nothing: it may have published its work (or the stop) after
                // the look above and still not changed the word this exchange
                // compared. Look once more, after a barrier that pairs with the
                // submitter's, and send the given-back wake-ups after all.
                storeLoadFence();
                if (scheduler.hasVisibleWork(true)) signal(static_cast<int32_t>(givenBack));
            }
            return;
        }
    }
}

void JobScheduler::WorkerSemaphore::wait(const JobScheduler& scheduler) {
    uint64_t word = this->word.load(std::memory_order_relaxed);
    int32_t current;
    for (;;) {
        current = countOf(word);
        if (current == INT32_MIN + 1) return;
        if (this->word.compare_exchange_weak(word, semaphoreWord(current - 1, unsentOf(word), sentOf(word)),
                                             std::memory_order_seq_cst, std::memory_order_relaxed)) {
            break;
        }
    }
    // The semaphore's post/wait pair orders what the signaller published before the work is looked for again.
    if (current - 1 < 0) {
        // A submitter reads the word after it publishes its work; one that read
        // it before the count above went down saw nobody asleep and woke
        // nobody, so the work is looked for once more now, after a barrier
        // that pairs with the submitter's.
        storeLoadFence();
        // The semaphore then counts the wake-up given here; this worker or another takes it.
        // Only what can be taken counts: jobs pending behind an open dependency would keep it waking.
        if (scheduler.hasVisibleWork(true)) signal(1);
        semaphore->wait();
        passWake(scheduler);
    }
}

}  // namespace engine
