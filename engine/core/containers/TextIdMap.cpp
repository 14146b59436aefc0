#include "core/containers/TextIdMap.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"

namespace engine {

namespace {

constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
constexpr uint64_t kFinalMultiplier = 0xff51afd7ed558ccdull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint32_t kFirstSlotCount = 16;
constexpr size_t kKeyAlignment = 16;

uint64_t load64(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

uint32_t load32(const char* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

// The last 1 to 7 bytes of a text as one word, read without a byte loop: with
// overlapping loads from the text's own bytes (equal texts give equal words).
uint64_t tailWord(const char* text, size_t length, size_t done) {
    const size_t left = length - done;
    if (length >= 8) return load64(text + length - 8) >> (8 * (8 - left));
    if (left >= 4) return load32(text) | static_cast<uint64_t>(load32(text + length - 4)) << 32;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    return bytes[0] | static_cast<uint64_t>(bytes[left / 2]) << 8 | static_cast<uint64_t>(bytes[left - 1]) << 16;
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
        uint64_t word = load64(text + i);
        if (ignoreCase) word = foldWord(word);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 32;
    }
    if (i < length) {
        uint64_t word = tailWord(text, length, i);
        if (ignoreCase) word = foldWord(word);
        h = (h ^ word) * kMultiplier;
    }
    h ^= h >> 29;
    h *= kFinalMultiplier;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// Bytewise equality of two texts of one length, a word at a time.
bool sameBytes(const char* a, const char* b, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        if (load64(a + i) != load64(b + i)) return false;
    }
    if (i == length) return true;
    if (length >= 8) return load64(a + length - 8) == load64(b + length - 8);
    for (; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

uint32_t mixSecondary(uint32_t key) {
    uint64_t h = (static_cast<uint64_t>(key) + 1) * kFinalMultiplier;
    return static_cast<uint32_t>(h >> 32);
}

}  // namespace

TextIdMap::TextIdMap(MemoryLabel label, bool ignoreCase, bool withSecondaryKeys)
    : label_(label),
      ignoreCase_(ignoreCase),
      withSecondaryKeys_(withSecondaryKeys),
      entries_(label),
      secondaryHeads_(label) {}

TextIdMap::~TextIdMap() {
    for (Entry* entry : entries_) memFree(entry, label_);
    SlotTable* table = table_.load(std::memory_order_relaxed);
    while (table != nullptr) {
        SlotTable* replaced = table->replaced;
        memFree(table, label_);
        table = replaced;
    }
}

TextIdMap::SlotTable* TextIdMap::allocateTable(uint32_t count, MemoryLabel label) {
    static_assert(sizeof(SlotTable) % alignof(std::atomic<Entry*>) == 0, "the slots follow the table");
    const size_t bytes = sizeof(SlotTable) + sizeof(std::atomic<Entry*>) * count;
    void* block = memAllocate(bytes, alignof(SlotTable), label, 0, ENGINE_MEM_SITE);
    SlotTable* table = new (block) SlotTable{count - 1, nullptr, nullptr};
    std::atomic<Entry*>* slots = reinterpret_cast<std::atomic<Entry*>*>(static_cast<char*>(block) + sizeof(SlotTable));
    for (uint32_t i = 0; i < count; ++i) new (&slots[i]) std::atomic<Entry*>(nullptr);
    table->slots = slots;
    return table;
}

TextIdMap::Probe TextIdMap::probe(const char* text) const {
    const size_t length = std::strlen(text);
    return Probe{text, static_cast<uint32_t>(length), hashText(text, length, ignoreCase_)};
}

bool TextIdMap::sameKey(const Entry& entry, const Probe& probe) const {
    if (entry.length != probe.length) return false;
    if (!ignoreCase_) return sameBytes(entry.key, probe.text, probe.length);
    for (uint32_t i = 0; i < probe.length; ++i) {
        if (foldByte(entry.key[i]) != foldByte(probe.text[i])) return false;
    }
    return true;
}

bool TextIdMap::find(const Probe& probe, int32_t* outId) const {
    const SlotTable* table = table_.load(std::memory_order_acquire);
    if (table == nullptr) return false;
    for (uint32_t i = probe.hash & table->mask;; i = (i + 1) & table->mask) {
        const Entry* entry = table->slots[i].load(std::memory_order_acquire);
        if (entry == nullptr) return false;
        if (entry->hash == probe.hash && sameKey(*entry, probe)) {
            *outId = entry->id;
            return true;
        }
    }
}

TextIdMap::Entry* TextIdMap::makeEntry(const Probe& probe, int32_t id, uint32_t secondaryKey) const {
    void* block = memAllocate(sizeof(Entry) + probe.length + 1, kKeyAlignment, label_, 0, ENGINE_MEM_SITE);
    char* key = static_cast<char*>(block) + sizeof(Entry);
    std::memcpy(key, probe.text, probe.length);
    key[probe.length] = '\0';
    return new (block) Entry{probe.hash, probe.length, id, secondaryKey, nullptr, key};
}

void TextIdMap::freeEntry(Entry* entry) const { memFree(entry, label_); }

void TextIdMap::growSlots() {
    SlotTable* old = table_.load(std::memory_order_relaxed);
    const uint32_t count = old == nullptr ? kFirstSlotCount : (old->mask + 1) * 2;
    SlotTable* fresh = allocateTable(count, label_);
    for (Entry* entry : entries_) {
        uint32_t i = entry->hash & fresh->mask;
        while (fresh->slots[i].load(std::memory_order_relaxed) != nullptr) i = (i + 1) & fresh->mask;
        fresh->slots[i].store(entry, std::memory_order_relaxed);
    }
    // Readers still in the old table finish there; it is freed with the map.
    fresh->replaced = old;
    table_.store(fresh, std::memory_order_release);
}

void TextIdMap::growSecondarySlots() {
    const int32_t count = secondaryHeads_.empty() ? static_cast<int32_t>(kFirstSlotCount) : secondaryHeads_.size() * 2;
    DynamicArray<Entry*> fresh(label_);
    fresh.resize(count, nullptr);
    const uint32_t mask = static_cast<uint32_t>(count) - 1;
    for (Entry* head : secondaryHeads_) {
        if (head == nullptr) continue;
        uint32_t i = mixSecondary(head->secondaryKey) & mask;
        while (fresh[i] != nullptr) i = (i + 1) & mask;
        fresh[i] = head;
    }
    secondaryHeads_.swap(fresh);
}

void TextIdMap::insertEntry(Entry* entry) {
    const SlotTable* current = table_.load(std::memory_order_relaxed);
    if (current == nullptr || (static_cast<uint32_t>(entries_.size()) + 1) * 2 > current->mask + 1) growSlots();
    entries_.push_back(entry);
    SlotTable* table = table_.load(std::memory_order_relaxed);
    uint32_t i = entry->hash & table->mask;
    while (table->slots[i].load(std::memory_order_relaxed) != nullptr) i = (i + 1) & table->mask;
    table->slots[i].store(entry, std::memory_order_release);
    if (!withSecondaryKeys_) return;

    // The entry joins the end of its secondary chain, so chains list entries in insertion order.
    if ((secondaryCount_ + 1) * 2 > secondaryHeads_.size()) growSecondarySlots();
    const uint32_t mask = static_cast<uint32_t>(secondaryHeads_.size()) - 1;
    for (uint32_t s = mixSecondary(entry->secondaryKey) & mask;; s = (s + 1) & mask) {
        Entry*& head = secondaryHeads_[s];
        if (head == nullptr) {
            head = entry;
            ++secondaryCount_;
            return;
        }
        if (head->secondaryKey == entry->secondaryKey) {
            Entry* last = head;
            while (last->nextWithSecondaryKey != nullptr) last = last->nextWithSecondaryKey;
            last->nextWithSecondaryKey = entry;
            return;
        }
    }
}

const TextIdMap::Entry* TextIdMap::firstWithSecondaryKey(uint32_t secondaryKey) const {
    if (secondaryHeads_.empty()) return nullptr;
    const uint32_t mask = static_cast<uint32_t>(secondaryHeads_.size()) - 1;
    for (uint32_t s = mixSecondary(secondaryKey) & mask;; s = (s + 1) & mask) {
        const Entry* head = secondaryHeads_[s];
        if (head == nullptr) return nullptr;
        if (head->secondaryKey == secondaryKey) return head;
    }
}

}  // namespace engine
