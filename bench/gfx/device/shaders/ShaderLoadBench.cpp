// Loading a shader of 256 variants: the streamed read of its stored form (the
// parsed form, the program-set lists, the LZ4 decode of the one set the null
// renderer takes) and the build of its runtime data (every variant's blob
// parsed into a program, the variant set), beside the work that cannot be
// left out: LZ4's own bounded block decode of the same set into the same
// size, then the parse of each of its 257 blobs (256 vertex variants and one
// fragment program).

#include <benchmark/benchmark.h>

#include <lz4.h>

#include <cstring>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/ProgramSource.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/StoredShaderForm.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ContainerTransfers.h"
#include "shaders/CompiledProgramBlobWriter.h"
#include "shaders/StoredShaderWriter.h"

namespace {

using namespace engine;

// Eight keyword bits give 2^8 = 256 combinations. The loops over the bits are written with a
// literal 8, so a change to this count has to be matched there, or two variants could end up with
// the same keywords.
constexpr int32_t kVariants = 256;

// The blobs of the loaded form, as the asset hands them to program creation.
class BlobSource final : public ProgramSource {
public:
    // Holds a reference and copies nothing, so the table, and the form that owns it, must outlive
    // this object.
    explicit BlobSource(const EmbeddedBlobTable& table) : table_(table) {}
    const char* programSourceName() const override { return "Bench/Variants"; }
    int32_t programSourceInstanceId() const override { return 0; }
    bool getEmbeddedBlob(int32_t index, const uint8_t** begin, uint32_t* length) const override {
        return table_.getBlob(index, begin, length);
    }

private:
    const EmbeddedBlobTable& table_;
};

// Each set bit of the variant adds one keyword: variant 5, binary 101, gets VARIANT_BIT_0 and
// VARIANT_BIT_2, and variant 0 gets none. The 192 bytecode bytes repeat the variant number, which
// fits a byte up to 255, so the vertex blobs differ in content as well as in keywords.
std::vector<uint8_t> variantBlob(int32_t type, int32_t variant) {
    CompiledProgramBlobFields fields;
    fields.programType = type;
    for (int32_t bit = 0; bit < 8; ++bit) {
        if ((variant >> bit & 1) != 0) fields.keywords.push_back("VARIANT_BIT_" + std::to_string(bit));
    }
    fields.bytecode.assign(192, static_cast<uint8_t>(variant));
    fields.channelBindings = {{0, 0}, {1, 2}};
    BlobConstantBuffer& defaults = fields.constantBuffers.emplace_back();
    for (const char* name : {"_Color", "_Tint", "_Scale", "_Offset"}) {
        BlobMember& member = defaults.members.emplace_back();
        member.name = name;
        member.rows = 1;
        member.columns = 4;
        // The size is read after the new member has been added, so the four locations come out as
        // 16, 32, 48 and 64.
        member.location = static_cast<int32_t>(defaults.members.size()) * 16;
    }
    return compiledProgramBlob(fields);
}

// Holds the same program set in two forms: inside the complete stored shader for the streamed
// reads, and as bare LZ4 data for the peers. Both come from one packing, so the two sides decode
// identical bytes.
struct Fixture {
    Fixture() {
        // The engine's allocator sets, as the player has them.
        initMainThreadMemory();
        createPropertyNameRegistry();
        initShaderRegistries();
        device = createNullDevice(0);
        setCurrentGraphicsDevice(device);
        setRealGraphicsDevice(device);
        StoredShaderForm form;
        // The length is passed by hand and must match the text: "Bench/Variants" has 14
        // characters.
        form.parsedForm.name.assign("Bench/Variants", 14);
        PassRecord& pass = form.parsedForm.subShaders.emplace_back().passes.emplace_back();
        pass.stateBlock.tags.set(kTagMode, tagNameToId("Always"));
        ProgramSetBlobs set{4, {}};
        for (int32_t v = 0; v < kVariants; ++v) {
            // The loop number v is given to the stage and is also the position of the blob pushed
            // at the end of this pass of the loop, so the two must advance together.
            ProgramDescription& d = addGlslStage(pass, 1, 15, v);
            for (int32_t bit = 0; bit < 8; ++bit) {
                // The description enables the same names that variantBlob writes into the blob.
                // The two bit loops have to agree, or the stored form and its blob would name
                // different variants.
                if ((v >> bit & 1) != 0) d.keywords.enable(keywordIndexForName(("VARIANT_BIT_" + std::to_string(bit)).c_str()));
            }
            set.blobs.push_back(variantBlob(15, v));
        }
        // The fragment program is given index 256, the place of the next blob pushed. It must
        // therefore follow the whole vertex loop; pushed earlier, it would shift the vertex blobs
        // behind it by one.
        addGlslStage(pass, 2, 16, kVariants);
        set.blobs.push_back(variantBlob(16, 0));
        const RawProgramSets packed = packProgramSets({set});
        stored = storedShaderBytes("variants", form, packed);
        // Only one set was packed, so these bytes are that set alone and entry 0 of the decoded
        // sizes is its full size.
        compressed = packed.bytes;
        decodedSize = packed.decodedSizes[0];
        // The page source reads from an engine array, so the stored bytes are copied into one
        // here, once, outside the timed loops.
        storedArray.resizeZeroed(static_cast<int32_t>(stored.size()), kMemDefault);
        std::memcpy(storedArray.data(), stored.data(), stored.size());
    }
    GraphicsDevice* device;
    std::vector<uint8_t> stored;
    DynamicArray<uint8_t> storedArray = DynamicArray<uint8_t>(kMemDefault);
    std::vector<uint8_t> compressed;
    uint32_t decodedSize = 0;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LoadShaderOf256Variants(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Source and reader are made afresh in each iteration, so every read starts again at
        // offset 0.
        ByteArrayPageSource source(&f.storedArray);
        ArchiveReader reader(0, kMemShaderRuntime);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(f.stored.size()));
        // The stream is read strictly in order: the object's name, the padding up to a multiple of
        // four, then the shader form. Without the name and the alignment step the form would be
        // read from the wrong offset.
        EngineString name;
        readField<false>(reader, name);
        reader.align4();
        StoredShaderForm form;
        readStoredShaderForm<false>(reader, form);
        reader.stream.detach();
        // The blobs point into the form, which stays alive until the end of the iteration, after
        // the runtime has been destroyed.
        BlobSource blobs(form.embeddedBlobs);
        ShaderRuntime* runtime = buildShaderRuntime(form.parsedForm, &form.dependencies, true, &blobs);
        benchmark::DoNotOptimize(runtime);
        // The build may give null, hence the check. Destroying the runtime inside the loop keeps
        // memory from growing over the run, and its cost is part of the figure.
        if (runtime != nullptr) runtime->destroy();
    }
    // 257 items per iteration: the 256 vertex variants and the fragment program. The other
    // benchmarks here count the same way, so items per second can be compared.
    state.SetItemsProcessed(state.iterations() * (kVariants + 1));
}
BENCHMARK(BM_LoadShaderOf256Variants);

// The read alone (parsed form, lists, decode), without the runtime build.
void BM_ReadStoredShaderOf256Variants(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        ByteArrayPageSource source(&f.storedArray);
        ArchiveReader reader(0, kMemShaderRuntime);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(f.stored.size()));
        EngineString name;
        readField<false>(reader, name);
        reader.align4();
        StoredShaderForm form;
        readStoredShaderForm<false>(reader, form);
        reader.stream.detach();
        // The form is also destroyed within the iteration, so freeing what was read counts towards
        // the time.
        benchmark::DoNotOptimize(form.embeddedBlobs.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * (kVariants + 1));
}
BENCHMARK(BM_ReadStoredShaderOf256Variants);

// LZ4's block decode alone, into room of the decoded size.
void BM_Lz4DecodeOf256Variants(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // A new vector in each iteration puts the allocation and the zero fill into the figure.
        // The loader has to find room for its decoded table as well.
        std::vector<uint8_t> table(f.decodedSize);
        const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(f.compressed.data()),
                                                reinterpret_cast<char*>(table.data()),
                                                static_cast<int>(f.compressed.size()), static_cast<int>(table.size()));
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * (kVariants + 1));
}
BENCHMARK(BM_Lz4DecodeOf256Variants);

void BM_Lz4DecodeAndBlobParsesOf256Variants(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<uint8_t> table(f.decodedSize);
        const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(f.compressed.data()),
                                                reinterpret_cast<char*>(table.data()),
                                                static_cast<int>(f.compressed.size()), static_cast<int>(table.size()));
        benchmark::DoNotOptimize(decoded);
        uint32_t count = 0;
        // The decoded table starts with a 32-bit count, followed by one offset and length pair of
        // 8 bytes per blob. memcpy reads the numbers without any demand on alignment.
        std::memcpy(&count, table.data(), 4);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t offset = 0;
            uint32_t length = 0;
            // Entry 0 has its offset at byte 4 and its length at byte 8; entry 256 has them at
            // 2052 and 2056. The directory of 257 entries thus ends at byte 2060. Offsets count
            // from the start of the table, not from the end of the directory.
            std::memcpy(&offset, table.data() + 4 + 8 * i, 4);
            std::memcpy(&length, table.data() + 8 + 8 * i, 4);
            ProgramDescription* parsed = parseCompiledProgramBlob(table.data() + offset, table.data() + offset + length);
            benchmark::DoNotOptimize(parsed);
            // Freed at once, so one parsed description is alive at a time and the release is
            // timed, as it is in the full load.
            ProgramDescription::destroy(parsed);
        }
    }
    state.SetItemsProcessed(state.iterations() * (kVariants + 1));
}
BENCHMARK(BM_Lz4DecodeAndBlobParsesOf256Variants);

}  // namespace
