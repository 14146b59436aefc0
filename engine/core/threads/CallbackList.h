#pragma once
// A fixed list of up to 64 callbacks, called in registration order.
//
// A callback is either a plain function, called with the invocation's arguments,
// or a function whose first parameter is a user-data pointer, called with the
// stored user data followed by the arguments. Callbacks return void or int32_t.
// Each list has one argument signature; an entry whose signature does not match
// the invocation is reported and skipped instead of being called through the
// wrong type.
//
// Threads: registration and removal belong to the main thread. Invocation may
// run on any thread while the list is not being changed by another one; the
// count is published with release/acquire, so an entry added on one thread is
// complete before another thread can see it. Removal while another thread
// invokes the same list is not safe.
//
// The constructor is constexpr so that lists in static records are ready before
// any dynamic initialisation runs.

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace engine {

namespace callback_detail {
// One distinct address per argument signature (an inline variable is one object program-wide).
template <typename... Args>
inline constexpr char kSignatureTag = 0;
}  // namespace callback_detail

class CallbackList {
public:
    static constexpr uint32_t kCapacity = 64;

    enum Kind : uint8_t {
        kKindPlain = 0,         // function(arguments...)
        kKindWithUserData = 1,  // function(userData, arguments...)
    };

    using GenericFunction = void (*)();

    struct Entry {
        GenericFunction function = nullptr;
        void* userData = nullptr;
        uint8_t kind = kKindPlain;
        bool returnsValue = false;        // int32_t result rather than void
        const void* signature = nullptr;  // the argument types, see callback_detail::kSignatureTag
    };

    constexpr CallbackList() = default;
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;

    // Stores {plain, userData, kind 0} when `plain` is not null, otherwise
    // {withUserData, userData, kind 1}. A full list, or both functions null,
    // reports an error and stores nothing.
    template <typename R, typename... Args>
    void add(R (*plain)(Args...), std::type_identity_t<R (*)(void*, Args...)> withUserData = nullptr,
             void* userData = nullptr) {
        static_assert(std::is_void_v<R> || std::is_same_v<R, int32_t>, "callbacks return void or int32_t");
        if (plain) {
            append(reinterpret_cast<GenericFunction>(plain), userData, kKindPlain, !std::is_void_v<R>,
                   &callback_detail::kSignatureTag<Args...>);
        } else {
            append(reinterpret_cast<GenericFunction>(withUserData), userData, kKindWithUserData,
                   !std::is_void_v<R>, &callback_detail::kSignatureTag<Args...>);
        }
    }

    template <typename R, typename... Args>
    void add(std::nullptr_t, R (*withUserData)(void*, Args...), void* userData) {
        static_assert(std::is_void_v<R> || std::is_same_v<R, int32_t>, "callbacks return void or int32_t");
        append(reinterpret_cast<GenericFunction>(withUserData), userData, kKindWithUserData, !std::is_void_v<R>,
               &callback_detail::kSignatureTag<Args...>);
    }

    // Removes the first entry with this function and user data, keeping the order
    // of the others. Returns false when there is none. Removing an entry while the
    // same list is being invoked makes that pass skip the entry that followed it.
    template <typename F>
    bool remove(F function, void* userData = nullptr) {
        static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);
        return removeEntry(reinterpret_cast<GenericFunction>(function), userData);
    }

    // True when `function` is registered so that it is called without user data:
    // kind 0, or kind 1 with null user data.
    template <typename F>
    bool isRegisteredWithoutUserData(F function) const {
        static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);
        return findWithoutUserData(reinterpret_cast<GenericFunction>(function));
    }

    // Calls every entry from first to last and returns the last result (0 for an
    // empty list or a void callback). The count is read before each step, so a
    // callback added during the pass is called in the same pass.
    int32_t invokeAllWithoutArgs() { return invokeEntries<>(); }

    // One to five arguments. The one- and two-argument forms return the last
    // result, the others nothing. The argument types must be those the list's
    // callbacks were registered with (give them explicitly when deduction would
    // pick another type).
    template <typename... Args>
    auto invokeAll(Args... args) {
        static_assert(sizeof...(Args) >= 1 && sizeof...(Args) <= 5, "one to five arguments");
        if constexpr (sizeof...(Args) <= 2) {
            return invokeEntries<Args...>(args...);
        } else {
            invokeEntries<Args...>(args...);
        }
    }

    // Calls every entry with one pointer-wide argument (a flag or a pointer cast to
    // an integer): function(argument), or function(userData, argument) for an entry
    // with user data. The entries must take a uintptr_t; their results are ignored.
    void invokeWithArgument(uintptr_t argument) { invokeEntries<uintptr_t>(argument); }

    uint32_t size() const { return count_.load(std::memory_order_acquire); }
    const Entry& entry(uint32_t index) const { return entries_[index]; }

private:
    void append(GenericFunction function, void* userData, uint8_t kind, bool returnsValue, const void* signature);
    bool removeEntry(GenericFunction function, void* userData);
    bool findWithoutUserData(GenericFunction function) const;
    static void reportSignatureMismatch(uint32_t index);

    template <typename... Args>
    int32_t invokeEntries(Args... args) {
        int32_t result = 0;
        for (uint32_t i = 0; i < count_.load(std::memory_order_acquire); ++i) {
            const Entry& e = entries_[i];
            if (e.signature != &callback_detail::kSignatureTag<Args...>) {
                reportSignatureMismatch(i);
                continue;
            }
            result = callEntry<Args...>(e, args...);
        }
        return result;
    }

    template <typename... Args>
    static int32_t callEntry(const Entry& e, Args... args) {
        if (e.kind == kKindPlain) {
            if (e.returnsValue) return reinterpret_cast<int32_t (*)(Args...)>(e.function)(args...);
            reinterpret_cast<void (*)(Args...)>(e.function)(args...);
            return 0;
        }
        if (e.returnsValue) return reinterpret_cast<int32_t (*)(void*, Args...)>(e.function)(e.userData, args...);
        reinterpret_cast<void (*)(void*, Args...)>(e.function)(e.userData, args...);
        return 0;
    }

    Entry entries_[kCapacity]{};
    std::atomic<uint32_t> count_{0};
};

}  // namespace engine
