/*
 * Keeps callbacks in a fixed array whose first count_ entries are in use, without gaps and in the
 * order they were added. Changes finish by storing the new count, which is what lookups and
 * invocations read first. The same function and user data may be added more than once and then
 * take one entry each.
 */
#include "core/threads/CallbackList.h"

#include "core/log/Report.h"

namespace engine {

void CallbackList::append(GenericFunction function, void* userData, uint8_t kind, bool returnsValue,
                          const void* signature) {
    if (!function) {
        // Both functions null (a subscriber whose function pointer was never set):
        // storing it would crash the next invocation of the whole list.
        reportError("Callback list: a null callback was not added", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    uint32_t count = count_.load(std::memory_order_relaxed);
    // A count of 64 would index past the last entry.
    if (count >= kCapacity) {
        reportError("Callback list is full (64 callbacks); the new callback was not added", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    Entry& e = entries_[count];
    e.function = function;
    e.userData = userData;
    e.kind = kind;
    e.returnsValue = returnsValue;
    e.signature = signature;
    // Publish only after the entry is complete: other threads read the count first.
    count_.store(count + 1, std::memory_order_release);
}

bool CallbackList::removeEntry(GenericFunction function, void* userData) {
    uint32_t count = count_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        // The kind is not compared. A plain function that was added with user data is found only
        // when the same pointer is passed again.
        if (entries_[i].function != function || entries_[i].userData != userData) continue;
        // Removing B from A, B, C, D moves C and D down one slot, clears the fourth and leaves a
        // count of 3.
        for (uint32_t j = i + 1; j < count; ++j) entries_[j - 1] = entries_[j];
        entries_[count - 1] = Entry{};
        count_.store(count - 1, std::memory_order_release);
        return true;
    }
    return false;
}

bool CallbackList::findWithoutUserData(GenericFunction function) const {
    uint32_t count = count_.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& e = entries_[i];
        if (e.function != function) continue;
        // A plain entry matches whatever user data it stores, since that is never passed on.
        // Otherwise the search continues, as a later entry for the same function may still match.
        if (e.kind == kKindPlain || e.userData == nullptr) return true;
    }
    return false;
}

void CallbackList::reportSignatureMismatch(uint32_t index) {
    reportError("Callback list entry was registered with other argument types than this invocation passes; "
                "it was skipped",
                static_cast<int32_t>(index), __FILE__, __LINE__, kReportError, 0);
}

}  // namespace engine
