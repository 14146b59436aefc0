#include "core/containers/TextIdMap.h"

#include <cstring>

#include "core/memory/Memory.h"

namespace engine {

namespace {

constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
constexpr uint64_t kFinalMultiplier = 0xff51afd7ed558ccdull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr int32_t kFirstSlotCount = 16;
constexpr size_t kKeyAlignment = 16;

uint64_t loadWord(const char* bytes, size_t count) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, count);
    return word;
}

// A-Z to a-z in all eight bytes at once; bytes of 0x80 and above are left alone.
uint64_t foldWord(uint64_t word) {
    const uint64_t heptets = word & ~kHighBits;
    const uint64_t atLeastA = heptets + (0x80 - 'A') * kLowBits;
    const uint64_t aboveZ = heptets + (0x80 - 'Z' - 1) * kLowBits;
    const uint64_t upper = atLeastA & ~aboveZ & ~word & kHighBits;
    return word | (upper >> 2);
}

char foldByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

uint32_t hashText(const char* text, size_t length, bool ignoreCase) {
    uint64_t h = static_cast<uint64_t>(length) * kMultiplier;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word = loadWord(text + i, 8);
        if (ignoreCase) word = foldWord(word);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 32;
    }
    if (i < length) {
        uint64_t word = loadWord(text + i, length - i);
        if (ignoreCase) word = foldWord(word);
        h = (h ^ word) * kMultiplier;
    }
    h ^= h >> 29;
    h *= kFinalMultiplier;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

uint32_t mixSecondary(uint32_t key) {
    uint64_t h = (static_cast<uint64_t>(key) + 1) * kFinalMultiplier;
    return static_cast<uint32_t>(h >> 32);
}

}  // namespace

TextIdMap::TextIdMap(MemoryLabel label, bool ignoreCase, bool withSecondaryKeys)
    : label_(label), ignoreCase_(ignoreCase), withSecondaryKeys_(withSecondaryKeys), entries_(label), slots_(label), secondarySlots_(label) {}

TextIdMap::~TextIdMap() {
    for (const Entry& entry : entries_) memFree(const_cast<char*>(entry.key), label_);
}

TextIdMap::Probe TextIdMap::probe(const char* text) const {
    const size_t length = std::strlen(text);
    return Probe{text, static_cast<uint32_t>(length), hashText(text, length, ignoreCase_)};
}

bool TextIdMap::sameKey(const Entry& entry, const Probe& probe) const {
    if (entry.length != probe.length) return false;
    if (!ignoreCase_) return std::memcmp(entry.key, probe.text, probe.length) == 0;
    for (uint32_t i = 0; i < probe.length; ++i) {
        if (foldByte(entry.key[i]) != foldByte(probe.text[i])) return false;
    }
    return true;
}

bool TextIdMap::find(const Probe& probe, int32_t* outId) const {
    if (slots_.empty()) return false;
    const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
    for (uint32_t i = probe.hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry < 0) return false;
        if (slot.hash == probe.hash && sameKey(entries_[slot.entry], probe)) {
            *outId = entries_[slot.entry].id;
            return true;
        }
    }
}

char* TextIdMap::copyKey(const Probe& probe) const {
    char* copy = static_cast<char*>(memAllocate(probe.length + 1, kKeyAlignment, label_, 0, ENGINE_MEM_SITE));
    std::memcpy(copy, probe.text, probe.length);
    copy[probe.length] = '\0';
    return copy;
}

void TextIdMap::freeKeyCopy(char* copy) const { memFree(copy, label_); }

void TextIdMap::growSlots() {
    const int32_t count = slots_.empty() ? kFirstSlotCount : slots_.size() * 2;
    DynamicArray<Slot> fresh(label_);
    fresh.resize(count, Slot{0, -1});
    const uint32_t mask = static_cast<uint32_t>(count) - 1;
    for (const Slot& slot : slots_) {
        if (slot.entry < 0) continue;
        uint32_t i = slot.hash & mask;
        while (fresh[i].entry >= 0) i = (i + 1) & mask;
        fresh[i] = slot;
    }
    slots_.swap(fresh);
}

void TextIdMap::growSecondarySlots() {
    const int32_t count = secondarySlots_.empty() ? kFirstSlotCount : secondarySlots_.size() * 2;
    DynamicArray<Slot> fresh(label_);
    fresh.resize(count, Slot{0, -1});
    const uint32_t mask = static_cast<uint32_t>(count) - 1;
    for (const Slot& slot : secondarySlots_) {
        if (slot.entry < 0) continue;
        uint32_t i = mixSecondary(slot.hash) & mask;
        while (fresh[i].entry >= 0) i = (i + 1) & mask;
        fresh[i] = slot;
    }
    secondarySlots_.swap(fresh);
}

void TextIdMap::insertCopy(char* copy, const Probe& probe, int32_t id, uint32_t secondaryKey) {
    if ((entries_.size() + 1) * 2 > slots_.size()) growSlots();
    const int32_t index = entries_.size();
    entries_.push_back(Entry{copy, probe.length, id, secondaryKey, -1});
    const uint32_t mask = static_cast<uint32_t>(slots_.size()) - 1;
    uint32_t i = probe.hash & mask;
    while (slots_[i].entry >= 0) i = (i + 1) & mask;
    slots_[i] = Slot{probe.hash, index};
    if (!withSecondaryKeys_) return;

    // The entry joins the end of its secondary chain, so chains list entries in insertion order.
    if ((secondaryCount_ + 1) * 2 > secondarySlots_.size()) growSecondarySlots();
    const uint32_t secondaryMask = static_cast<uint32_t>(secondarySlots_.size()) - 1;
    for (uint32_t s = mixSecondary(secondaryKey) & secondaryMask;; s = (s + 1) & secondaryMask) {
        Slot& slot = secondarySlots_[s];
        if (slot.entry < 0) {
            slot = Slot{secondaryKey, index};
            ++secondaryCount_;
            return;
        }
        if (slot.hash == secondaryKey) {
            int32_t last = slot.entry;
            while (entries_[last].nextWithSecondaryKey >= 0) last = entries_[last].nextWithSecondaryKey;
            entries_[last].nextWithSecondaryKey = index;
            return;
        }
    }
}

int32_t TextIdMap::firstWithSecondaryKey(uint32_t secondaryKey) const {
    if (secondarySlots_.empty()) return -1;
    const uint32_t mask = static_cast<uint32_t>(secondarySlots_.size()) - 1;
    for (uint32_t s = mixSecondary(secondaryKey) & mask;; s = (s + 1) & mask) {
        const Slot& slot = secondarySlots_[s];
        if (slot.entry < 0) return -1;
        if (slot.hash == secondaryKey) return slot.entry;
    }
}

}  // namespace engine
