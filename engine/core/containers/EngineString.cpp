/*
 * Keeps text in one of three states: inline characters while heap_ is null, an owned heap buffer
 * with a non-zero capacity, or a borrowed buffer marked by capacity 0. Edits never write to a
 * borrowed buffer: they first copy it into own storage through reserve or mutableData, or let go
 * of it in assign. Lengths are stored, and edits of own storage end by writing a terminator. Owned
 * buffers are freed with label_, which decides whether a move assignment can take one over.
 */
#include "core/containers/EngineString.h"

#include <algorithm>
#include <cstring>

#include "core/memory/Memory.h"

namespace engine {
namespace {

constexpr size_t kStringAlignment = 16;
// Replacement texts taken from the string itself are copied aside; short ones stay on the stack.
constexpr uint32_t kStackCopyLimit = 2000;

}  // namespace

EngineString::EngineString(MemoryLabel label) noexcept : label_(label) { storage_.characters[0] = '\0'; }

EngineString::EngineString(const char* text) {
    storage_.characters[0] = '\0';
    if (text != nullptr) assign(text, std::strlen(text));
}

EngineString::EngineString(const char* text, size_t count, MemoryLabel label) : label_(label) {
    storage_.characters[0] = '\0';
    if (text != nullptr) assign(text, count);
}

EngineString::EngineString(const EngineString& other) : label_(other.label_) {
    storage_.characters[0] = '\0';
    assign(other);
}

EngineString::EngineString(EngineString&& other) noexcept
    : heap_(other.heap_), storage_(other.storage_), length_(other.length_), label_(other.label_) {
    // The label came along with the buffer, so this string can free it; the source becomes an
    // empty inline string and no longer points to it.
    other.heap_ = nullptr;
    other.length_ = 0;
    other.storage_.characters[0] = '\0';
}

EngineString::~EngineString() { releaseOwned(); }

EngineString& EngineString::operator=(const EngineString& other) {
    assign(other);
    return *this;
}

EngineString& EngineString::operator=(EngineString&& other) noexcept {
    if (this == &other) return *this;
    if (other.isOwned() && other.label_ != label_) {
        // The buffer would have to be freed with a label this string does not carry.
        assign(other.c_str(), other.length_);
        // The source keeps its text and buffer on this path, unlike after the transfer below.
        return *this;
    }
    releaseOwned();
    heap_ = other.heap_;
    storage_ = other.storage_;
    length_ = other.length_;
    other.heap_ = nullptr;
    other.length_ = 0;
    other.storage_.characters[0] = '\0';
    return *this;
}

EngineString& EngineString::operator=(const char* text) {
    assign(text, text != nullptr ? std::strlen(text) : 0);
    return *this;
}

// Copies nothing, so the buffer must outlive this string and the strings assigned from it while
// they still borrow. A null buffer gives an empty inline string.
EngineString EngineString::borrow(const char* buffer, size_t length, MemoryLabel label) noexcept {
    EngineString string(label);
    if (buffer == nullptr) return string;
    string.heap_ = const_cast<char*>(buffer);  // never written while borrowed
    string.storage_.capacity = 0;
    string.length_ = static_cast<uint32_t>(length);
    return string;
}

// A borrowed buffer reports 0, which makes it look too small for any non-empty text.
uint32_t EngineString::capacity() const noexcept {
    if (heap_ == nullptr) return kInlineCapacity;
    return storage_.capacity;
}

// A borrowed buffer is only forgotten, not freed. storage_ and length_ are left stale, so callers
// set them afterwards.
void EngineString::releaseOwned() noexcept {
    if (isOwned()) memFree(heap_, label_);
    heap_ = nullptr;
}

// Sets the room to n characters plus a terminator, and can shrink as well as grow: an owned buffer
// is reallocated to exactly n, or given up for inline storage when n fits there. A borrowed string
// always ends up with own storage, even when n is no more than its length.
void EngineString::reserve(uint32_t n) {
    // Shrinking below the content would cut characters (and overrun a smaller buffer).
    if (n < length_) n = length_;
    if (heap_ == nullptr) {
        if (n <= kInlineCapacity) return;
        char* buffer = static_cast<char*>(memAllocate(size_t(n) + 1, kStringAlignment, label_, 0, ENGINE_MEM_SITE));
        std::memcpy(buffer, storage_.characters, size_t(length_) + 1);
        heap_ = buffer;
        storage_.capacity = n;
        return;
    }
    if (storage_.capacity > 0) {
        if (n > kInlineCapacity) {
            heap_ = static_cast<char*>(
                memReallocate(heap_, size_t(n) + 1, kStringAlignment, label_, 0, ENGINE_MEM_SITE));
            storage_.capacity = n;
        } else {
            char* old = heap_;
            std::memcpy(storage_.characters, old, size_t(length_) + 1);
            memFree(old, label_);
            heap_ = nullptr;
        }
        return;
    }
    // Borrowed: the characters are copied and the other buffer is left as it is.
    const char* borrowed = heap_;
    if (n <= kInlineCapacity) {
        heap_ = nullptr;
        // Only length_ characters are read and the terminator is added here, so the borrowed
        // buffer need not have one.
        std::memcpy(storage_.characters, borrowed, length_);
        storage_.characters[length_] = '\0';
        return;
    }
    char* buffer = static_cast<char*>(memAllocate(size_t(n) + 1, kStringAlignment, label_, 0, ENGINE_MEM_SITE));
    std::memcpy(buffer, borrowed, length_);
    buffer[length_] = '\0';
    heap_ = buffer;
    storage_.capacity = n;
}

// Callers that write through the pointer must fetch it again after a reserve, which can move the
// characters.
char* EngineString::mutableData() {
    if (isBorrowed()) reserve(length_);
    return heap_ != nullptr ? heap_ : storage_.characters;
}

// The caller has made room for count characters and a terminator. A null text is fine with count
// 0.
void EngineString::copyCharacters(const char* text, uint32_t count) {
    char* target = heap_ != nullptr ? heap_ : storage_.characters;
    if (count > 0) std::memmove(target, text, count);
    target[count] = '\0';
    length_ = count;
}

// Handles text that points into this string before anything is released, since freeing the buffer
// first would destroy the source. Room that is already sufficient is reused; otherwise a new
// buffer of exactly count characters replaces the old one.
void EngineString::assign(const char* text, size_t countIn) {
    if (text == nullptr) countIn = 0;
    uint32_t count = static_cast<uint32_t>(countIn);
    const char* current = c_str();
    if (text >= current && text < current + length_) {
        // A piece of the string cannot run past its end: for "abcdef" with text at offset 2 and
        // count 10, count becomes 4 and the result is "cdef".
        count = std::min<uint32_t>(count, length_ - static_cast<uint32_t>(text - current));
        if (!isBorrowed()) {
            char* target = heap_ != nullptr ? heap_ : storage_.characters;
            if (text != target) std::memmove(target, text, count);
            target[count] = '\0';
            length_ = count;
            return;
        }
        // A borrowed buffer is never written: the piece is copied into own storage below.
    }
    if (capacity() >= count && !isBorrowed()) {
        copyCharacters(text, count);
        return;
    }
    // The old characters are not needed any more: text lies outside them, or in a borrowed buffer
    // that this call does not free.
    releaseOwned();
    if (count <= kInlineCapacity) {
        heap_ = nullptr;
    } else {
        heap_ = static_cast<char*>(memAllocate(size_t(count) + 1, kStringAlignment, label_, 0, ENGINE_MEM_SITE));
        storage_.capacity = count;
    }
    copyCharacters(text, count);
}

void EngineString::assign(const EngineString& other) {
    if (&other == this) return;
    if (!other.isBorrowed()) {
        assign(other.c_str(), other.length_);
        return;
    }
    // Assigning from a borrowed string borrows the same buffer instead of copying, so its lifetime
    // now binds this string too.
    releaseOwned();
    heap_ = other.heap_;
    storage_.capacity = 0;
    length_ = other.length_;
}

void EngineString::resize(uint32_t n, char fill) {
    // Taking the larger of both lengths gives own storage with room for the new size in one step.
    if (isBorrowed()) reserve(n > length_ ? n : length_);
    if (n > capacity()) reserve(n);
    char* characters = heap_ != nullptr ? heap_ : storage_.characters;
    if (n > length_) std::memset(characters + length_, fill, n - length_);
    characters[n] = '\0';
    length_ = n;
}

void EngineString::replace(uint32_t position, uint32_t count, const char* text, uint32_t newCount) {
    if (text == nullptr) newCount = 0;
    if (isBorrowed()) reserve(length_);
    if (position > length_) position = length_;
    // Position is clamped first, so this subtraction cannot wrap, and a count past the end means
    // up to the end.
    count = std::min(count, length_ - position);

    const char* current = c_str();
    char stackCopy[kStackCopyLimit];
    char* scratchCopy = nullptr;
    if (newCount > 0 && text >= current && text <= current + length_) {
        // The source moves with the tail or with a reallocation: work from a copy.
        char* copy = stackCopy;
        if (newCount >= kStackCopyLimit) {
            scratchCopy = static_cast<char*>(memAllocate(newCount, kStringAlignment, kMemScratch, 0, ENGINE_MEM_SITE));
            copy = scratchCopy;
        }
        std::memcpy(copy, text, newCount);
        text = copy;
    }

    // Replacing 2 characters at position 1 of "abcdef" with "WXYZ" gives tail 3 and newLength 8:
    // "def" moves from offset 3 to 5, then the new text fills offsets 1 to 4, giving "aWXYZdef".
    const uint32_t tail = length_ - position - count;
    const uint32_t newLength = length_ - count + newCount;
    if (newCount < count) {
        char* characters = mutableData();
        std::memmove(characters + position + newCount, characters + position + count, tail);
    } else if (newCount > count) {
        const uint32_t room = capacity();
        // At least doubling the room keeps repeated appends from reallocating each time. The tail
        // moves only after this, in the buffer that has the space.
        if (room < newLength) reserve(std::max(2 * room, newLength));
        char* characters = mutableData();
        std::memmove(characters + position + newCount, characters + position + count, tail);
    }
    char* characters = mutableData();
    length_ = newLength;
    characters[newLength] = '\0';
    if (newCount > 0) std::memcpy(characters + position, text, newCount);

    if (scratchCopy != nullptr) memFree(scratchCopy, kMemScratch);
}

bool EngineString::equals(const EngineString& a, const EngineString& b) noexcept {
    // The length test comes first, so memcmp never reads past the shorter string.
    return a.length_ == b.length_ && std::memcmp(a.c_str(), b.c_str(), a.length_) == 0;
}

bool EngineString::less(const EngineString& a, const EngineString& b) noexcept {
    const uint32_t shared = std::min(a.length_, b.length_);
    const int order = std::memcmp(a.c_str(), b.c_str(), shared);  // compares unsigned bytes
    if (order != 0) return order < 0;
    // With equal shared characters the shorter string sorts first, so "ab" comes before "abc".
    return a.length_ < b.length_;
}

EngineString EngineString::concat(const EngineString& string, const char* text) {
    const uint32_t textLength = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    EngineString result(kMemScratch);
    const uint32_t total = string.length_ + textLength;
    // Reserving the total up front lets both parts go in without a second allocation. The result
    // carries the scratch label, not that of the argument.
    if (total > 14) result.reserve(total);
    result.assign(string.c_str(), string.length_);
    result.replace(result.length_, 0, text, textLength);
    return result;
}

EngineString EngineString::concat(const char* text, const EngineString& string) {
    const uint32_t textLength = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    EngineString result(kMemScratch);
    const uint32_t total = string.length_ + textLength;
    if (total > 14) result.reserve(total);
    // A null text has length 0 here and leaves the result empty before the append.
    result.assign(text, textLength);
    result.replace(result.length_, 0, string.c_str(), string.length_);
    return result;
}

// Returns the same object on every call, built on first use, so callers can hold the reference
// instead of one to a temporary.
const EngineString& emptyEngineString() noexcept {
    static const EngineString empty;
    return empty;
}

}  // namespace engine
