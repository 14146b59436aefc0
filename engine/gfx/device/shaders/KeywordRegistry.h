#pragma once
// Shader keywords: every keyword name gets a bit index from 0 to 255 for the
// run, and every holder of keywords (a program variant, a material, the pass
// context) keeps a 256-bit KeywordSet. Rendering tests bits, never texts; the
// text forms (space-separated names) are what object files and scripts use.
//
// Threads: after initKeywordRegistry any thread may register and look up names
// (a reader/writer spin lock; known names take the reader side only). Creation
// and destruction run while nothing else uses the registry; without one,
// lookups report once and answer kMaxKeywordIndex.
// Memory: key copies and the registry with kMemShaderRuntime.

#include <cstdint>

#include "core/text/StringUtils.h"

namespace engine {

enum BuiltinKeyword : int32_t {
#define ENGINE_BUILTIN_KEYWORD(constant, text) constant,
#include "gfx/device/shaders/BuiltinKeywords.inc"
    kBuiltinKeywordCount
};
static_assert(kBuiltinKeywordCount == 28 && kKeywordInstancing == 24 && kKeywordSpriteSnapToGrid == 26,
              "code sets these bits by index");
static_assert(kKeywordLightSpot == 0 && kKeywordLightPointMasked == 4 && kKeywordShadowDepthPass == 5 &&
                  kKeywordShadowSingleCascade == 10 && kKeywordBakedLightOn == 11 && kKeywordRealtimeBakedLight == 14 &&
                  kKeywordFogRampLinear == 15 && kKeywordFogRampExpSquared == 17 && kKeywordPerVertexLights == 19 &&
                  kKeywordDepthFadeParticles == 20 && kKeywordHighRangeLightBuffer == 21 &&
                  kKeywordScaleSignNegative == 22 && kKeywordScaleSignPositive == 23 &&
                  kKeywordStereoSingleTarget == 25 && kKeywordStereoSinglePass == 27,
              "the lighting, fog, camera and stereo code sets these bits by index");

constexpr int32_t kMaxKeywordCount = 256;
constexpr int32_t kMaxKeywordIndex = kMaxKeywordCount - 1;

// 256 bits: keyword i is bit i % 32 of word i / 32. Compared, hashed and copied
// as a plain 32-byte value; where order matters, word 7 is the most significant.
struct KeywordSet {
    uint32_t words[8] = {};

    void enable(int32_t index) { words[index >> 5] |= 1u << (index & 31); }
    void disable(int32_t index) { words[index >> 5] &= ~(1u << (index & 31)); }
    bool isEnabled(int32_t index) const { return (words[index >> 5] >> (index & 31) & 1u) != 0; }
    void reset() {
        for (uint32_t& word : words) word = 0;
    }
    int32_t count() const;
    bool operator==(const KeywordSet& other) const;
    bool operator!=(const KeywordSet& other) const { return !(*this == other); }
};
static_assert(sizeof(KeywordSet) == 32, "eight words");

// Creates the registry and registers the built-in names; a second call does nothing.
void initKeywordRegistry();
void destroyKeywordRegistry();

// Registers the name when it is new. Past 256 names the new name is not
// registered: the overflow is reported once and the answer is kMaxKeywordIndex.
int32_t keywordIndexForName(const char* name);
// The registered name with that index, or the empty text.
const char* keywordNameForIndex(int32_t index);
int32_t registeredKeywordCount();

// Clears the set, then enables every space-separated name (empty words are skipped).
void keywordSetFromString(const char* text, KeywordSet* set);
// The names of the set's bits, sorted ascending bytewise.
void keywordSetToNames(const KeywordSet& set, StringList& names);
void keywordSetToString(const KeywordSet& set, StdString& text);
// The texts joined with single spaces in list order (an empty text after a
// non-empty one leaves two spaces in a row).
void joinKeywordNames(const StringList& names, StdString& text);
// A sorted copy of the list, joined the same way; the list is unchanged.
void joinSortedNames(const StringList& names, StdString& text);

}  // namespace engine
