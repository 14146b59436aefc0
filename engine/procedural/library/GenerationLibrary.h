#pragma once
// The texture-generation library the procedural materials call, as a small
// deterministic stand-in: the engine reaches it only through the calls below,
// with the argument words the engine relies on. Real generated textures need
// the closed library; this one computes a few fixed formulas so that the
// engine side (linking, inputs, outputs, callbacks) can run and be tested.
//
// Package layout (little-endian, written by tools/genpackage and by
// writeGeneratorPackage):
//   u32 magic kPackageMagic, u32 generator count (at most kMaxGenerators)
//   per generator:
//     u16 name length (at most kMaxNameBytes), the name's bytes
//     u32 formula (GeneratorFormula)
//     u32 input count (at most kMaxInputs)
//     per input: u32 uid, u32 type (the engine's input types: 0..3 floats
//       with 1..4 components, 4 and 8..10 integers, 5 image), four f32
//       defaults, u16 identifier length (at most kMaxNameBytes), its bytes
//     u32 output count (at most kMaxOutputs)
//     per output: u32 uid, u16 width, u16 height (each 1..kMaxOutputSide),
//       and in a package of kPackageMagicWithMips a u16 of output flags
//       (kOutputMipChain; any other bit is refused)
// The writer uses kPackageMagicWithMips only when an output asks for its
// mip chain (or the contents were read from that layout), so packages
// without one keep the first layout byte for byte.
// Anything else (a short block, a count or length over its limit, bytes left
// over) is refused with kLibraryBadPackage.
//
// Formulas, on RGBA8 pixels, every output of a generator computed the same
// way from its inputs in declaration order (a colour is a 4-float input,
// each component clamped to [0, 1] and times 255 rounded):
//   solid     every pixel the first colour
//   checker   squares of the third input's size (integer, at least 1) in
//             pixels, the first colour where (x / size + y / size) is even,
//             else the second
//   gradient  along x: first colour at x = 0 to the second at x = width - 1
//             (channel = a + (b - a) * x / (width - 1), rounded)
//   tint      the first colour times each pixel of the image input (the
//             second input, type 5) delivered by callback 9; a missing image
//             reads as white
//
// An output with kOutputMipChain comes with its full mip chain, level 0
// first, each next level the rounded mean of 2 x 2 texels of the one above
// (a side of 1 stays 1); the image names the number of levels.
//
// Linked data: linkerLink gives the bytes of a one-generator package (the
// generator named in linkerSelectGenerator, else the first one of the
// first package added), with the constant inputs and the declared outputs
// applied: once outputs are declared and chosen, the program holds the
// declared outputs chosen by their uid or by their source's uid. Generator instances are made from such data.
//
// Callbacks, all on the calling thread:
//   2 (word a, word b)            an output is computed: a is the instance
//                                 handle, b the output's index; answer with
//                                 getComputedOutput / takeOutputImage
//   3 (word a, word b)            before each output is computed
//   5 (size, alignment) -> block  pixel storage; null fails the output
//   6 (block)                     frees what 5 gave
//   9 (handle, 0, input index, 0, request) -> answer the image of an image
//                                 input with supplyInputImage; request
//                                 points to kImageRequestBytes: u32 width
//                                 at 12, u32 height at 16, format code at
//                                 20, mip count at 21 (the stand-in asks
//                                 RGBA8 of its first output's size)
//   10 (four words)               never called by the stand-in
//   linker 4 (0, kind, old uid, new uid): an output (kind 0) got a new uid
// computeInstance calls 9 for every image input, then 3 and 2 per queued
// output in the queued order.
//
// Threads: a context and its instances are used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::genlib {

constexpr uint32_t kPackageMagic = 0x31504750u;          // "PGP1"
constexpr uint32_t kPackageMagicWithMips = 0x32504750u;  // "PGP2": outputs carry their flags
constexpr uint16_t kOutputMipChain = 0x1;
constexpr uint32_t kGeneratorVersion = 0x10004u;
constexpr uint32_t kLinkerVersion = 0x10001u;
constexpr uint32_t kMaxGenerators = 64;
constexpr uint32_t kMaxInputs = 64;
constexpr uint32_t kMaxOutputs = 16;
constexpr uint32_t kMaxNameBytes = 256;
constexpr uint32_t kMaxOutputSide = 1024;
// RGBA, 8 bits a channel: the library code the engine maps to its 32-bit RGBA format.
constexpr uint8_t kFormatRgba8 = 0;
constexpr size_t kImageRequestBytes = 24;

enum LibraryResult : int32_t {
    kLibraryOk = 0,
    kLibraryBadArgument = 1,
    kLibraryBadVersion = 2,
    kLibraryBadPackage = 3,
    kLibraryBadIndex = 4,
    kLibraryNoMemory = 5,
    kLibraryNotComputed = 6,
};

enum GeneratorFormula : uint32_t {
    kFormulaSolid = 0,
    kFormulaChecker = 1,
    kFormulaGradient = 2,
    kFormulaTint = 3,
};
constexpr uint32_t kFormulaCount = 4;

struct PackageInput {
    uint32_t uid = 0;
    uint32_t type = 0;
    float defaults[4] = {};
    std::vector<char> identifier;
};
struct PackageOutput {
    uint32_t uid = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    bool mipChain = false;
};
struct PackageGenerator {
    std::vector<char> name;
    uint32_t formula = kFormulaSolid;
    std::vector<PackageInput> inputs;
    std::vector<PackageOutput> outputs;
};
struct PackageContents {
    std::vector<PackageGenerator> generators;
    // Read from a package of the second layout: written back in it, so a
    // package read and written again keeps its bytes.
    bool flagsLayout = false;
};

// The package reader: kLibraryOk and the contents, else kLibraryBadPackage.
int32_t readGeneratorPackage(const void* bytes, size_t size, PackageContents* out);
// Its writer: the layout above (names longer than kMaxNameBytes are cut).
std::vector<uint8_t> writeGeneratorPackage(const PackageContents& contents);

// The image record the engine receives (its own GeneratedImage has this shape).
struct LibraryImage {
    void* pixels = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t format = 0;
    uint8_t reserved0 = 0;
    uint8_t mipCount = 0;
    uint8_t reserved1 = 0;
};

// An input descriptor: word 0 the uid, word 1 the type, then the defaults.
struct InputDescriptor {
    uint32_t uid = 0;
    uint32_t type = 0;
    float defaults[4] = {};
};
// An output descriptor: word 0 the uid, then the size and format.
struct OutputDescriptor {
    uint32_t uid = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t format = 0;
};

using GeneratorContext = struct GeneratorContextState*;
using GeneratorHandle = struct GeneratorInstanceState*;
using LinkerContext = struct LinkerContextState*;
using Linker = struct LinkerState*;

using OutputReadyCallback = void (*)(void* user, uintptr_t a, uintptr_t b);
using AllocateCallback = void* (*)(void* user, size_t size, size_t alignment);
using FreeCallback = void (*)(void* user, void* block);
using ImageInputCallback = void (*)(void* user, uintptr_t handle, uintptr_t, uintptr_t inputIndex, uintptr_t,
                                    uintptr_t request);
using IgnoredCallback = void (*)(void* user, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
using UidChangedCallback = void (*)(void* user, uint32_t kind, uint32_t oldUid, uint32_t newUid);

enum CallbackId : uint32_t {
    kCallbackOutputReady = 2,
    kCallbackBeforeOutput = 3,
    kCallbackAllocate = 5,
    kCallbackFree = 6,
    kCallbackImageInput = 9,
    kCallbackIgnored = 10,
    kLinkerCallbackUidChanged = 4,
};

// Generator side.
int32_t createGeneratorContext(GeneratorContext* out, void* user, uint32_t version, uint32_t reserved);
// The function pointer cast to void (*)(); its real type is given by the id.
int32_t setGeneratorCallback(GeneratorContext context, uint32_t id, void (*function)());
int32_t destroyGeneratorContext(GeneratorContext context);
int32_t createGeneratorInstance(GeneratorHandle* out, GeneratorContext context, const void* linked, size_t size,
                                uint32_t reserved);
int32_t releaseGeneratorInstance(GeneratorHandle handle);
int32_t getInstanceInput(GeneratorHandle handle, uint32_t index, InputDescriptor* out);
// flags 0, or 0x800 for an image input (values then null).
int32_t setInstanceInput(GeneratorHandle handle, uint32_t flags, uint32_t index, uint32_t type, const float* values,
                         uint32_t reserved);
int32_t queueInstanceOutputs(GeneratorHandle handle, uint32_t mode, const uint32_t* uids, uint32_t count,
                             uint32_t reserved);
int32_t computeInstance(GeneratorHandle handle, uint32_t reserved);
int32_t finishInstance(GeneratorHandle handle);
int32_t setInstanceOptions(GeneratorHandle handle, uint32_t reserved, const void* options88, uint32_t, uint32_t);
int32_t getComputedOutput(uintptr_t a, uintptr_t b, OutputDescriptor* out);
int32_t takeOutputImage(GeneratorHandle handle, uint32_t two, uint32_t outputUid, uint32_t one, LibraryImage* out);
// The answer to callback 9: RGBA8 pixels of width x height (copied), or null.
int32_t supplyInputImage(GeneratorHandle handle, uint32_t inputIndex, const uint8_t* rgba, uint16_t width,
                         uint16_t height);
// The stand-in's own extras: an output's descriptor by index, and the
// number of inputs and outputs of an instance.
int32_t getInstanceOutput(GeneratorHandle handle, uint32_t index, OutputDescriptor* out);
uint32_t instanceInputCount(GeneratorHandle handle);
uint32_t instanceOutputCount(GeneratorHandle handle);

// Linker side.
int32_t createLinkerContext(LinkerContext* out, uint32_t version, uint32_t mode);
int32_t setLinkerCallback(LinkerContext context, uint32_t id, UidChangedCallback function, void* user);
int32_t createLinker(Linker* out, LinkerContext context);
int32_t linkerAddPackage(Linker linker, const void* bytes, size_t size);
int32_t linkerSelectGenerator(Linker linker, const char* name, size_t length);
int32_t linkerSetConstantInput(Linker linker, uint32_t inputUid, const int32_t values[4]);
// The channel block of a declared output: four entries {source uid,
// source channel, low, high}, then whether the ranges are used (68 bytes).
struct LinkChannelEntry {
    int32_t sourceUid = 0;
    int32_t sourceChannel = 0;
    float low = 0.0f;
    float high = 0.0f;
};
struct LinkChannelBlock {
    LinkChannelEntry entries[4];
    int32_t rangesUsed = 0;
};
static_assert(sizeof(LinkChannelBlock) == 68);
int32_t linkerDeclareOutput(Linker linker, uint32_t* outNewUid, uint32_t format, uint32_t sourceUid, uint32_t two,
                            const LinkChannelBlock* channels);
// mode 2 with uid 0 clears the choice; mode 1 adds an output of an added
// package or a declared one (another uid: kLibraryBadIndex).
int32_t linkerSelectOutputs(Linker linker, uint32_t mode, uint32_t uid);
int32_t linkerLink(Linker linker, const void** outData, size_t* outSize);
// The stand-in's own extras: the channel block given with the linker's
// index-th declare call (refused ones too), and the number of packages added to any linker
// and of links made since the process started.
int32_t linkerDeclaredChannels(Linker linker, uint32_t index, LinkChannelBlock* out);
uint64_t packagesAddedToLinkers();
// The last options record handed to setInstanceOptions of an instance (zeros before).
int32_t lastInstanceOptions(GeneratorHandle handle, uint8_t out[88]);
uint64_t linksMade();
int32_t releaseLinker(Linker linker);
int32_t releaseLinkerContext(LinkerContext context);

}  // namespace engine::genlib
