// Reads arbitrary bytes as a stored shader after its name, native or
// byte-swapped, streamed or through the converting reader with the form's own
// schema tree: counts, texts, pass records, name tables, tag maps, the
// program-set lists and their compressed bytes. The read must end without a
// crash, an out-of-bounds access or an allocation the input could not pay
// for; every blob the table hands out lies inside it, and the form read is
// written again.
//
// Input: one selector byte (bit 0: swapped, bit 1: converting read), then the stream.
// Seeds: the stored shader writer's assets with passes and program sets, and
// a set claiming more decoded bytes than its block can give.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/StoredShaderForm.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "shaders/CompiledProgramBlobWriter.h"
#include "shaders/StoredShaderWriter.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

void ensureRuntime() {
    static const bool ready = [] {
        createPropertyNameRegistry();
        initShaderRegistries();
        GraphicsDevice* device = createNullDevice(0);
        setCurrentGraphicsDevice(device);
        setRealGraphicsDevice(device);
        return true;
    }();
    (void)ready;
}

constexpr const char kRootType[] = "StoredShader";

// The tree a build of today writes for the form.
SchemaTree& formTree() {
    static SchemaTree* tree = [] {
        auto* built = new SchemaTree(kMemSchema);
        SchemaTreeBuilder builder(0, built, nullptr, 0);
        builder.beginNode(kSchemaRootName, kRootType, nullptr, 0);
        StoredShaderForm shape;
        schemaStoredShaderForm(builder, StoredShaderFields::of(shape));
        builder.endNode();
        return built;
    }();
    return *tree;
}

// Each seed twice: for the streamed and for the converting read.
void seed(const char* name, StoredShaderForm& form, const RawProgramSets& sets) {
    std::vector<uint8_t> bytes = storedShaderBytes(name, form, sets);
    // The target reads after the name: drop it again (count, text, align).
    const size_t skip = 4 + ((std::strlen(name) + 3) & ~size_t(3));
    for (uint8_t selector : {0, 2}) {
        std::vector<uint8_t> input{selector};
        input.insert(input.end(), bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
        const std::string seedName = std::string(name) + (selector != 0 ? "-converting" : "");
        fuzz::addSeed(seedName.c_str(), input.data(), input.size());
    }
}

}  // namespace

void writeFuzzSeeds() {
    ensureRuntime();
    StoredShaderForm empty;
    seed("empty", empty, RawProgramSets());

    StoredShaderForm form;
    form.parsedForm.name.assign("Fuzz/Seed", 9);
    PropertyDescriptionRecord& p = form.parsedForm.properties.emplace_back();
    p.name.assign("_Color", 6);
    p.textList.emplace_back().assign("t", 1);
    SubShaderRecord& sub = form.parsedForm.subShaders.emplace_back();
    sub.tags.set(tagNameToId("Queue"), tagNameToId("Transparent"));
    PassRecord& pass = sub.passes.emplace_back();
    pass.stageMask = 0x6;
    pass.stateBlock.blendTargets[0].writeMask.propertyId = propertyIdOf("_Mask");
    for (int stage : {1, 2}) {
        ProgramDescription& d = pass.programs[stage].variants.emplace_back();
        d.embeddedBlobIndex = stage - 1;
        ChannelBindingList::add(d.channelBindings, 0, 0, false, nullptr);
        addProgramVectorParam(d, "_Color", 0, 0, 0, 4);
        addProgramTextureBinding(d, "_MainTex", 0, 0, 2);
        addProgramConstantBuffer(d, "Block", 32);
        addProgramMatrixParam(d, "_Matrix", 0, 0, 0, 4);
        addConstantBufferBinding(d, "Block", 1);
        addProgramBufferBinding(d, "_Items", 2);
        addProgramRandomWriteBinding(d, "_Out", 1, 0);
        d.keywords.enable(keywordIndexForName("FUZZ_ON"));
    }
    CompiledProgramBlobFields vertex;
    vertex.programType = 15;
    vertex.bytecode = {1, 2, 3};
    CompiledProgramBlobFields fragment = vertex;
    fragment.programType = 16;
    const RawProgramSets sets =
        packProgramSets({{4, {compiledProgramBlob(vertex), compiledProgramBlob(fragment)}}, {8, {}}});
    seed("passes-and-sets", form, sets);
    // Once found: a decoded size far beyond what the compressed bytes can
    // give took its room (and the time to clear it) before the decode failed.
    RawProgramSets huge = sets;
    huge.decodedSizes[0] = 0x70000000u;
    seed("claimed-decoded-size", form, huge);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ensureRuntime();
    if (size < 1) return 0;
    const bool swapped = (data[0] & 1) != 0;
    DynamicArray<uint8_t> array(kMemDefault);
    array.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(array.data(), data + 1, size - 1);
    ByteArrayPageSource source(&array);
    const uint32_t length = static_cast<uint32_t>(size - 1);
    StoredShaderForm form;
    if ((data[0] & 2) != 0) {
        ConvertingReader reader;
        reader.prepare(formTree().root(), 0, length, swapped ? kArchiveSwapped : 0, kMemShaderRuntime)
            .attach(&source, 0, length);
        if (reader.beginField(kSchemaRootName, kRootType, nullptr, true) != kFieldAbsent) {
            convertStoredShaderForm(reader, StoredShaderFields::of(form));
            reader.endField();
        }
        reader.stream.detach();
    } else {
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemShaderRuntime);
        reader.stream.attach(&source, 0, length);
        if (swapped) {
            readStoredShaderForm<true>(reader, form);
        } else {
            readStoredShaderForm<false>(reader, form);
        }
        reader.stream.detach();
    }

    const EmbeddedBlobTable& table = form.embeddedBlobs;
    for (int32_t i = 0; i < 64; ++i) {
        const uint8_t* start = nullptr;
        uint32_t length = 0;
        if (!table.getBlob(i, &start, &length)) break;
        ENGINE_FUZZ_CHECK(start >= table.bytes.data() &&
                          start + length <= table.bytes.data() + table.bytes.size());
    }
    DynamicArray<uint8_t> out(kMemDefault);
    ByteArrayPageSink sink(&out);
    ArchiveWriter writer;
    writer.stream.attach(&sink);
    writeStoredShaderForm(writer, form);
    writer.stream.finish();
    return 0;
}
