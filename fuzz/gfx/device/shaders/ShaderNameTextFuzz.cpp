// Keyword texts, tag texts and property names as object files and scripts
// give them: keyword sets round-trip through their text form, and every name
// maps back to the id it was given.
//
// Input: a selector byte, then the text (up to its first zero byte).

#include <string>

#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

void ensureRegistries() {
    static const bool created = [] {
        createPropertyNameRegistry();
        initShaderRegistries();
        return true;
    }();
    (void)created;
}

}  // namespace

void writeFuzzSeeds() {
    SeedBytes().u8(0).text("LIGHT_POINT  SHADOW_FILTERED MY_FEATURE ").save("keywords");
    SeedBytes().u8(1).text("PassMode").save("tag");
    SeedBytes().u8(1).text("passmode").save("tag-folded");
    SeedBytes().u8(2).text("_MainTex").save("property");
    SeedBytes().u8(2).text("<no property>").save("property-none");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ensureRegistries();
    FuzzInput input(data, size);
    const uint8_t selector = input.takeU8();
    const std::string text(input.takeText());
    switch (selector % 3) {
        case 0: {
            KeywordSet set;
            keywordSetFromString(text.c_str(), &set);
            StdString form;
            keywordSetToString(set, form);
            KeywordSet again;
            keywordSetFromString(form.c_str(), &again);
            // Past the keyword limit new names alias the last index; the sets still agree.
            ENGINE_FUZZ_CHECK(again == set);
            break;
        }
        case 1: {
            const int32_t id = tagNameToId(text.c_str());
            ENGINE_FUZZ_CHECK(id >= 0);
            ENGINE_FUZZ_CHECK(tagNameToId(tagIdToName(id)) == id);
            break;
        }
        default: {
            const PropertyNameId id = propertyIdOf(text.c_str());
            ENGINE_FUZZ_CHECK(propertyIdOf(propertyIdToName(id)) == id);
            ENGINE_FUZZ_CHECK(propertyIdForNameHash(propertyNameHash(text.c_str())) != -1 || id == -1);
            break;
        }
    }
    return 0;
}
