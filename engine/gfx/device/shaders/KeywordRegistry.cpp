/*
 * Gives each distinct keyword name a bit index and converts between space-separated text, name
 * lists and 256-bit sets. A new name passes three stages: a look-up without the lock, a capacity
 * check on the reader side, and a second look-up on the writer side before it is inserted with the
 * map's size as its index. initKeywordRegistry has to run first, because registering the built-in
 * names into an empty map is what makes their indices match the BuiltinKeyword constants. Text
 * parsing goes through the same registration, so reading a string can add names.
 */
#include "gfx/device/shaders/KeywordRegistry.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "core/containers/TextIdMap.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/ModuleTable.h"
#include "core/sync/ReaderWriterSpinLock.h"
#include "core/text/Format.h"

namespace engine {

namespace {

// Expands the same list as the BuiltinKeyword enum, so position here equals the constant's value:
// the 25th text must get index 24, kKeywordInstancing. A repeated text would take no new index and
// shift those after it.
constexpr const char* kBuiltinKeywordNames[] = {
#define ENGINE_BUILTIN_KEYWORD(constant, text) text,
#include "gfx/device/shaders/BuiltinKeywords.inc"
};
static_assert(std::size(kBuiltinKeywordNames) == kBuiltinKeywordCount);

// The overflow report's flags: the error class of the once-only reports.
constexpr uint32_t kKeywordOverflowReportFlags = 256;
// Word copies shorter than this stay on the stack.
constexpr size_t kStackWordBytes = 2000;

// Indices are dense: the map's size is the next free index, and byIndex[i] is the key of the entry
// whose id is i, or null while i is unused.
struct KeywordRegistry {
    ReaderWriterSpinLock lock;
    TextIdMap names{kMemShaderRuntime, false};
    // The key copies by index.
    const char* byIndex[kMaxKeywordCount] = {};
};

std::atomic<KeywordRegistry*> gRegistry{nullptr};

bool textLess(const StdString& a, const StdString& b) { return a < b; }  // char_traits<char> compares as unsigned

// The caller holds the reader side, so no name is inserted while the entries are walked.
void reportOverflow(const KeywordRegistry& registry, const char* name) {
    StdString text = formatString("More than %d shader keywords are in use; '%s' shares the last keyword's bit. The "
                                  "keywords in use:",
                                  kMaxKeywordCount, name);
    StringList sorted;
    sorted.reserve(kMaxKeywordCount);
    for (int32_t i = 0; i < registry.names.size(); ++i) sorted.emplace_back(registry.names.entryAt(i).key);
    std::sort(sorted.begin(), sorted.end(), textLess);
    for (const StdString& registered : sorted) {
        text += ' ';
        text += registered;
    }
    reportOnce(text.c_str(), kKeywordOverflowReportFlags, 0);
}

}  // namespace

int32_t KeywordSet::count() const {
    int32_t total = 0;
    for (uint32_t word : words) total += std::popcount(word);
    return total;
}

bool KeywordSet::operator==(const KeywordSet& other) const { return std::memcmp(words, other.words, sizeof(words)) == 0; }

void initKeywordRegistry() {
    if (gRegistry.load(std::memory_order_acquire) != nullptr) return;
    void* memory = memAllocate(sizeof(KeywordRegistry), alignof(KeywordRegistry), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) {
        failModuleInitialization("the shader keyword registry could not be allocated: the system gave too little memory");
        return;
    }
    // Published before the loop because keywordIndexForName loads gRegistry itself; with the
    // pointer still null it would report and register nothing.
    gRegistry.store(new (memory) KeywordRegistry(), std::memory_order_release);
    for (const char* name : kBuiltinKeywordNames) keywordIndexForName(name);
}

void destroyKeywordRegistry() {
    // The exchange lets one caller take the pointer, so a repeated call finds null and returns.
    KeywordRegistry* registry = gRegistry.exchange(nullptr, std::memory_order_acq_rel);
    if (registry == nullptr) return;
    registry->~KeywordRegistry();
    memFree(registry, kMemShaderRuntime);
}

int32_t keywordIndexForName(const char* name) {
    KeywordRegistry* registry = gRegistry.load(std::memory_order_acquire);
    if (registry == nullptr) {
        reportOnce("A shader keyword was asked for before the keyword registry exists", kReportError, 0);
        return kMaxKeywordIndex;
    }
    if (name == nullptr) name = "";
    const TextIdMap::Probe probe = registry->names.probe(name);
    int32_t index = -1;
    // Known names are found without the lock: the map is safe to read beside its one writer.
    if (registry->names.find(probe, &index)) return index;
    {
        // This scope must end before the writer side is taken below, since a writer waits for
        // readers to leave. The size can therefore change in between and is checked again.
        SpinReadLockScope read(registry->lock);
        if (registry->names.size() >= kMaxKeywordCount) {
            reportOverflow(*registry, name);
            return kMaxKeywordIndex;
        }
    }
    // Prepared before the writer lock to keep that hold short; the id stays -1 until the index is
    // known.
    TextIdMap::Entry* entry = registry->names.makeEntry(probe, -1);
    SpinWriteLockScope write(registry->lock);
    // Another thread may have registered this name since the first look-up. Its index wins and the
    // spare entry is freed, so a name never gets two indices.
    if (registry->names.find(probe, &index)) {
        registry->names.freeEntry(entry);
        return index;
    }
    index = registry->names.size();
    // Two threads can both pass the earlier check at size 255: the first takes index 255, the
    // second finds size 256 here and gets kMaxKeywordIndex, also 255, without registering.
    if (index >= kMaxKeywordCount) {
        registry->names.freeEntry(entry);
        return kMaxKeywordIndex;
    }
    // The id is set before insertion because readers without the lock may find the entry as soon
    // as it is in the map.
    entry->id = index;
    registry->names.insertEntry(entry);
    registry->byIndex[index] = entry->key;
    return index;
}

// The result points at the registry's own key, not a copy, so it must not be used after
// destroyKeywordRegistry.
const char* keywordNameForIndex(int32_t index) {
    KeywordRegistry* registry = gRegistry.load(std::memory_order_acquire);
    if (registry == nullptr || index < 0 || index >= kMaxKeywordCount) return "";
    SpinReadLockScope read(registry->lock);
    const char* name = registry->byIndex[index];
    return name != nullptr ? name : "";
}

int32_t registeredKeywordCount() {
    KeywordRegistry* registry = gRegistry.load(std::memory_order_acquire);
    if (registry == nullptr) return 0;
    SpinReadLockScope read(registry->lock);
    return registry->names.size();
}

void keywordSetFromString(const char* text, KeywordSet* set) {
    set->reset();
    if (text == nullptr) return;
    const size_t length = std::strlen(text);
    char stackWord[kStackWordBytes];
    // Sized for the whole text, so any single word and its terminator fit; texts up to 1998
    // characters use the stack.
    char* word = length + 1 < kStackWordBytes
                     ? stackWord
                     : static_cast<char*>(memAllocate(length + 1, 16, kMemScratch, 0, ENGINE_MEM_SITE));
    size_t start = 0;
    // For "a  b" (length 4) start goes 0, 2, 3, 5: "a" is enabled, the empty word at 2 is skipped,
    // "b" is enabled, and 5 ends the loop.
    while (start <= length) {
        const char* space = static_cast<const char*>(std::memchr(text + start, ' ', length - start));
        const size_t end = space != nullptr ? static_cast<size_t>(space - text) : length;
        if (end > start) {
            std::memcpy(word, text + start, end - start);
            word[end - start] = '\0';
            set->enable(keywordIndexForName(word));
        }
        start = end + 1;
    }
    if (word != stackWord) memFree(word, kMemScratch);
}

void keywordSetToNames(const KeywordSet& set, StringList& names) {
    names.clear();
    names.reserve(static_cast<size_t>(set.count()));
    for (int32_t i = 0; i < kMaxKeywordCount; ++i) {
        if (set.isEnabled(i)) names.emplace_back(keywordNameForIndex(i));
    }
    std::sort(names.begin(), names.end(), textLess);
}

void keywordSetToString(const KeywordSet& set, StdString& text) {
    StringList names;
    keywordSetToNames(set, names);
    joinKeywordNames(names, text);
}

void joinKeywordNames(const StringList& names, StdString& text) {
    text.clear();
    size_t total = 0;
    // One extra character per name covers the separators: "A" and "B" reserve 4 and use 3.
    for (const StdString& name : names) total += name.size() + 1;
    text.reserve(total);
    for (const StdString& name : names) {
        if (!text.empty()) text += ' ';
        text += name;
    }
}

void joinSortedNames(const StringList& names, StdString& text) {
    StringList sorted(names);
    std::sort(sorted.begin(), sorted.end(), textLess);
    joinKeywordNames(sorted, text);
}

}  // namespace engine
