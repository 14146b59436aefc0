/*
 * Keeps, per shader instance id, a sorted list of distinct pass mode and keyword set entries. The
 * methods add, remove and contains build a probe entry, find its place with lowerBound and test
 * for equality there, so they rely on the lists staying in shaderVariantEntryLess order; bulk
 * loading restores that order through normalizeLists. A change to the entries clears the warmed-up
 * flag, which lets the next warmUp run again.
 */
#include "gfx/device/shaders/ShaderVariantSet.h"

#include <algorithm>
#include <cstring>

#include "gfx/device/shaders/ShaderAsset.h"
#include "objects/model/ClassDescriptor.h"
#include "objects/model/ClassIds.h"

namespace engine {

namespace {

ClassDescriptor gShaderVariantSetDescriptor;

// The cast turns a negative mode into a huge number, so one comparison covers both ends: -1
// becomes 4294967295 and fails, 12 passes, 13 fails.
bool isValidPassMode(int32_t passMode) { return uint32_t(passMode) < uint32_t(kShaderVariantPassModeCount); }

const ShaderVariantEntry* lowerBound(const ShaderVariantSet::EntryList& list, const ShaderVariantEntry& entry) {
    return std::lower_bound(list.begin(), list.end(), entry, shaderVariantEntryLess);
}

constexpr const char kTrimCharacters[] = " \t";

}  // namespace

bool shaderVariantEntryLess(const ShaderVariantEntry& a, const ShaderVariantEntry& b) {
    if (a.passMode != b.passMode) return a.passMode < b.passMode;
    // Starting at word 7 lets a bit in a higher word outweigh everything below it: a set with only
    // bit 0 of word 1 sorts after one with all of word 0 set.
    for (int32_t word = 7; word >= 0; --word) {
        if (a.keywords.words[word] != b.keywords.words[word]) return a.keywords.words[word] < b.keywords.words[word];
    }
    return false;
}

bool operator==(const ShaderVariantEntry& a, const ShaderVariantEntry& b) {
    return a.passMode == b.passMode && a.keywords == b.keywords;
}

void sortShaderVariantEntries(DynamicArray<ShaderVariantEntry>& entries) {
    std::sort(entries.begin(), entries.end(), shaderVariantEntryLess);
    // std::unique drops only neighbouring repeats, so the sort has to come first; the resize then
    // cuts the leftover tail.
    ShaderVariantEntry* end = std::unique(entries.begin(), entries.end());
    entries.resize(int32_t(end - entries.begin()));
}

ShaderVariantSet::ShaderVariantSet(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {}
ShaderVariantSet::~ShaderVariantSet() = default;

ClassDescriptor* ShaderVariantSet::staticDescriptor() { return &gShaderVariantSetDescriptor; }
const ClassDescriptor* ShaderVariantSet::classDescriptor() const { return &gShaderVariantSetDescriptor; }

bool ShaderVariantSet::add(const ShaderAsset* shader, int32_t passMode, const KeywordSet& keywords) {
    if (shader == nullptr || !isValidPassMode(passMode)) return false;
    auto found = variantsByShader_.try_emplace(shader->getInstanceId(), EntryList(kMemShaderRuntime)).first;
    EntryList& list = found->second;
    const ShaderVariantEntry entry{keywords, passMode};
    const ShaderVariantEntry* at = lowerBound(list, entry);
    if (at != list.end() && *at == entry) return false;
    // The index is taken before push_back, which may reallocate and leave the pointer dangling.
    // The rotate then moves the new last entry into place: adding B to A, C gives A, C, B and then
    // A, B, C.
    const int32_t index = int32_t(at - list.begin());
    list.push_back(entry);
    std::rotate(list.begin() + index, list.end() - 1, list.end());
    isWarmedUp_ = false;
    return true;
}

bool ShaderVariantSet::remove(const ShaderAsset* shader, int32_t passMode, const KeywordSet& keywords) {
    if (shader == nullptr || !isValidPassMode(passMode)) return false;
    const auto found = variantsByShader_.find(shader->getInstanceId());
    if (found == variantsByShader_.end()) return false;
    EntryList& list = found->second;
    const ShaderVariantEntry entry{keywords, passMode};
    const ShaderVariantEntry* at = lowerBound(list, entry);
    if (at == list.end() || !(*at == entry)) return false;
    const int32_t index = int32_t(at - list.begin());
    // Moves the entry to the end while the others keep their order, so the resize drops exactly
    // that one: removing B from A, B, C gives A, C, B and then A, C.
    std::rotate(list.begin() + index, list.begin() + index + 1, list.end());
    list.resize(list.size() - 1);
    isWarmedUp_ = false;
    return true;
}

bool ShaderVariantSet::contains(const ShaderAsset* shader, int32_t passMode, const KeywordSet& keywords) const {
    if (shader == nullptr || !isValidPassMode(passMode)) return false;
    const auto found = variantsByShader_.find(shader->getInstanceId());
    if (found == variantsByShader_.end()) return false;
    const ShaderVariantEntry entry{keywords, passMode};
    const ShaderVariantEntry* at = lowerBound(found->second, entry);
    return at != found->second.end() && *at == entry;
}

int32_t ShaderVariantSet::getVariantCount() const {
    int32_t count = 0;
    for (const auto& [id, list] : variantsByShader_)
        count += list.size();
    return count;
}

void ShaderVariantSet::clear() {
    variantsByShader_.clear();
    isWarmedUp_ = false;
}

void ShaderVariantSet::normalizeLists() {
    for (auto& [id, list] : variantsByShader_)
        sortShaderVariantEntries(list);
}

KeywordSet keywordSetFromNames(const char* const* names, int32_t count) {
    KeywordSet set;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = names[i];
        if (name == nullptr) continue;
        size_t begin = 0;
        size_t end = std::strlen(name);
        // Both loops stay between begin and end, so the terminating zero is not tested; strchr
        // would count it as a match. Two spaces, FOO and a tab end with begin 2 and end 5.
        while (begin < end && std::strchr(kTrimCharacters, name[begin]) != nullptr)
            ++begin;
        while (end > begin && std::strchr(kTrimCharacters, name[end - 1]) != nullptr)
            --end;
        if (begin == end) continue;
        const StdString trimmed(name + begin, end - begin);
        set.enable(keywordIndexForName(trimmed.c_str()));
    }
    return set;
}

void registerShaderVariantSetClass() {
    registerClassRecord(makeClassRegistration(&gShaderVariantSetDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<ShaderVariantSet>, kClassNameShaderVariantSet,
                                              kClassIdShaderVariantSet, sizeof(ShaderVariantSet), false));
}

}  // namespace engine
