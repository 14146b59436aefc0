// Reads arbitrary bytes as a shader variant set's stored form, natively or
// byte-swapped, writes it again and checks what the set promises after any
// read: every list sorted without repeats, and add, contains and remove
// agreeing with each other on every stored entry of a valid pass mode.
//
// Input: one selector byte (bit 0: byte-swapped), then the object's stream.
// Seeds: the writer's streams of an empty set and of one with two shaders.

#include <cstdint>
#include <cstdlib>

#include "StreamedReadFuzzing.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderVariantSet.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

ShaderVariantSet* createSet() {
    static bool ready = [] {
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initKeywordRegistry();
        return true;
    }();
    (void)ready;
    return static_cast<ShaderVariantSet*>(
        createObjectOfClass(ShaderVariantSet::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

// A stand-in shader of the given id: the set reads only its instance id.
const ShaderAsset* shaderWithId(InstanceId id) {
    static ShaderAsset* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    shader->setInstanceId(id);
    return shader;
}

void check(ShaderVariantSet* set) {
    for (const auto& [id, list] : set->variantsByShader()) {
        for (int32_t i = 1; i < list.size(); ++i) {
            if (!shaderVariantEntryLess(list[uint32_t(i - 1)], list[uint32_t(i)])) std::abort();
        }
    }
    // Edits go through a copy of each list: they change the map being walked.
    for (const auto& [id, list] : ShaderVariantSet::ShaderMap(set->variantsByShader())) {
        const ShaderAsset* shader = shaderWithId(id);
        for (const ShaderVariantEntry& entry : list) {
            // A stored pass mode outside 0..12 is kept but never matched.
            if (uint32_t(entry.passMode) >= uint32_t(kShaderVariantPassModeCount)) {
                if (set->contains(shader, entry.passMode, entry.keywords)) std::abort();
                continue;
            }
            if (!set->contains(shader, entry.passMode, entry.keywords)) std::abort();
            if (set->add(shader, entry.passMode, entry.keywords)) std::abort();
            if (!set->remove(shader, entry.passMode, entry.keywords)) std::abort();
            if (set->contains(shader, entry.passMode, entry.keywords)) std::abort();
        }
    }
}

}  // namespace

void writeFuzzSeeds() {
    ShaderVariantSet* empty = createSet();
    fuzz::addStreamSeeds("empty", 0, empty);
    destroyObjectIgnoringFiles(empty);

    ShaderVariantSet* full = createSet();
    full->setName("warm");
    KeywordSet some;
    some.enable(keywordIndexForName("FOG_ON"));
    some.enable(keywordIndexForName("ALPHA_CUT"));
    full->add(shaderWithId(12), 3, some);
    full->add(shaderWithId(12), 0, KeywordSet());
    full->add(shaderWithId(7), 12, some);
    fuzz::addStreamSeeds("two-shaders", 0, full);
    destroyObjectIgnoringFiles(full);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ShaderVariantSet* set = createSet();
    fuzz::readStreamedThenWrite(set, bytes, swapped);
    check(set);
    destroyObjectIgnoringFiles(set);
    return 0;
}
