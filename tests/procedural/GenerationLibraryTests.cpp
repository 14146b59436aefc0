// The stand-in generation library: its package reader against malformed
// bytes, its formulas pixel by pixel through the callbacks, and the linker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "genpackage/PackageWriter.h"
#include "procedural/library/GenerationLibrary.h"

namespace engine::test {
namespace {

using namespace engine::genlib;

// A failed build is recorded as a test failure without stopping the caller, which then goes on
// with whatever bytes the writer left.
std::vector<uint8_t> package(const std::vector<std::string>& generators) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(genpackage::buildPackage(generators, &bytes, &error)) << error;
    return bytes;
}

TEST(GenerationLibraryTest, TheReaderTakesOnlyWholePackages) {
    const std::vector<uint8_t> sample = genpackage::samplePackage();
    PackageContents contents;
    ASSERT_EQ(readGeneratorPackage(sample.data(), sample.size(), &contents), kLibraryOk);
    ASSERT_EQ(contents.generators.size(), 2u);
    EXPECT_EQ(std::string(contents.generators[0].name.begin(), contents.generators[0].name.end()), "checker");
    EXPECT_EQ(contents.generators[0].inputs.size(), 5u);
    EXPECT_EQ(contents.generators[1].outputs[0].uid, 200u);
    // Each proper prefix, from 0 bytes to one short of the whole, must be refused. The contents
    // still hold two generators from the good read when size 0 is tried, so the empty check shows
    // that a refused read also clears its result.
    for (size_t size = 0; size < sample.size(); ++size) {
        EXPECT_EQ(readGeneratorPackage(sample.data(), size, &contents), kLibraryBadPackage) << size;
        EXPECT_TRUE(contents.generators.empty());
    }
    // One byte too many is refused as well: the reader has to end exactly on the last byte, not
    // merely find enough data.
    std::vector<uint8_t> longer = sample;
    longer.push_back(0);
    EXPECT_EQ(readGeneratorPackage(longer.data(), longer.size(), &contents), kLibraryBadPackage);
    std::vector<uint8_t> manyGenerators = sample;
    // Index 4 is the first byte after the layout digit at index 3. Raised to 0xFF, it claims more
    // generators than the bytes can supply.
    manyGenerators[4] = 0xFF;
    EXPECT_EQ(readGeneratorPackage(manyGenerators.data(), manyGenerators.size(), &contents), kLibraryBadPackage);
    const std::vector<uint8_t> emptyOutput = package({"flat solid output:1:1x1"});
    std::vector<uint8_t> zeroWidth = emptyOutput;
    // In the first layout a package ends with the last output's width and height, two bytes each,
    // low byte first. Four from the end is therefore the low byte of the width, and clearing it
    // turns 1 into 0.
    zeroWidth[zeroWidth.size() - 4] = 0;
    EXPECT_EQ(readGeneratorPackage(zeroWidth.data(), zeroWidth.size(), &contents), kLibraryBadPackage);
    // A null pointer with a nonzero size is the caller's mistake and gets its own code, apart from
    // damaged data.
    EXPECT_EQ(readGeneratorPackage(nullptr, 4, &contents), kLibraryBadArgument);
}

TEST(GenerationLibraryTest, DescriptionsAreCheckedByTheWriter) {
    std::vector<uint8_t> bytes;
    std::string error;
    // In order: a name without a formula, an unknown formula, an input that stops before its
    // defaults and name, an output of width 0, and an output with no height.
    for (const char* bad : {"lonely", "x spiral", "x solid input:1:3", "x solid output:1:0x4", "x solid output:1:4"}) {
        EXPECT_FALSE(genpackage::buildPackage({bad}, &bytes, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// Computes the package's only generator with the given input values (per
// input index) and returns the pixels of its first output.
struct Computed {
    // Level 0 only, four bytes per pixel, rows packed without padding; pixel() relies on that.
    std::vector<uint8_t> pixels;
    uint16_t width = 0;
    uint16_t height = 0;
    // Counts the output-ready callbacks that ran to their end; a failed assertion in ready()
    // leaves it unchanged.
    int32_t outputs = 0;
    int32_t before = 0;
    int32_t imageRequests = 0;
    uint8_t mipCount = 0;
    std::vector<uint8_t> chain;  // every level the image names, level 0 first
    GeneratorHandle handle = nullptr;
    // One four-byte texel owned by the caller, which must outlive compute(). Null leaves the
    // library's image request unanswered.
    const std::vector<uint8_t>* image = nullptr;
};

// The blocks come from malloc, which is what lets ready() pass the pixels it has taken to
// std::free.
void* allocate(void*, size_t size, size_t) { return std::malloc(size); }
void release(void*, void* block) { std::free(block); }
// The user pointer is the one given to createGeneratorContext, so the cast is right only while
// compute() passes a Computed there.
void before(void* user, uintptr_t, uintptr_t) { ++static_cast<Computed*>(user)->before; }
// Runs from inside the library with the instance handle in a. It copies the image into the
// Computed, because the instance is gone by the time compute() returns. A failed assertion leaves
// just this callback, so the test then sees missing pixels and a low output count.
void ready(void* user, uintptr_t a, uintptr_t b) {
    auto* run = static_cast<Computed*>(user);
    OutputDescriptor descriptor;
    ASSERT_EQ(getComputedOutput(a, b, &descriptor), kLibraryOk);
    LibraryImage image;
    // Taking the image moves its pixels to this callback, which frees them once both copies are
    // made.
    ASSERT_EQ(takeOutputImage(reinterpret_cast<GeneratorHandle>(a), 2, descriptor.uid, 1, &image), kLibraryOk);
    const auto* p = static_cast<const uint8_t*>(image.pixels);
    run->pixels.assign(p, p + size_t(image.width) * image.height * 4);
    size_t chainBytes = 0;
    // The levels lie back to back, each side halving but never falling below 1. A 4x1 image with
    // three levels has 4 + 2 + 1 = 7 texels, so 28 bytes.
    for (uint32_t level = 0; level < image.mipCount; ++level) {
        chainBytes += size_t(std::max(1, image.width >> level)) * size_t(std::max(1, image.height >> level)) * 4;
    }
    run->chain.assign(p, p + chainBytes);
    run->mipCount = image.mipCount;
    run->width = image.width;
    run->height = image.height;
    ++run->outputs;
    std::free(image.pixels);
}
// The request is counted even when no image is given, so a test can tell an unanswered request
// from one that was never made.
void imageInput(void* user, uintptr_t handle, uintptr_t, uintptr_t index, uintptr_t, uintptr_t) {
    auto* run = static_cast<Computed*>(user);
    ++run->imageRequests;
    if (run->image != nullptr) {
        // The size is fixed at 1x1, so the vector must hold at least four bytes.
        supplyInputImage(reinterpret_cast<GeneratorHandle>(handle), static_cast<uint32_t>(index), run->image->data(), 1, 1);
    }
}

// Takes one generator through its whole life: context, callbacks, instance, inputs, queue,
// compute, then teardown in reverse. The results arrive through the callbacks, which write into
// run by way of the user pointer.
Computed compute(const std::string& description, const std::vector<std::vector<float>>& values,
            const std::vector<uint8_t>* image = nullptr) {
    Computed run;
    run.image = image;
    GeneratorContext context = nullptr;
    EXPECT_EQ(createGeneratorContext(&context, &run, kGeneratorVersion, 0), kLibraryOk);
    // The setter takes one plain function type, so callbacks of different signatures are cast to
    // it. Each must match the signature the library calls for its slot, since a call through any
    // other type is undefined and the compiler can't catch it here.
    setGeneratorCallback(context, kCallbackAllocate, reinterpret_cast<void (*)()>(&allocate));
    setGeneratorCallback(context, kCallbackFree, reinterpret_cast<void (*)()>(&release));
    setGeneratorCallback(context, kCallbackBeforeOutput, reinterpret_cast<void (*)()>(&before));
    setGeneratorCallback(context, kCallbackOutputReady, reinterpret_cast<void (*)()>(&ready));
    setGeneratorCallback(context, kCallbackImageInput, reinterpret_cast<void (*)()>(&imageInput));
    const std::vector<uint8_t> bytes = package({description});
    GeneratorHandle handle = nullptr;
    EXPECT_EQ(createGeneratorInstance(&handle, context, bytes.data(), bytes.size(), 0), kLibraryOk);
    // The position in values is the input index. A list shorter than the inputs leaves the rest at
    // their package defaults.
    for (size_t i = 0; i < values.size(); ++i) {
        InputDescriptor descriptor;
        EXPECT_EQ(getInstanceInput(handle, static_cast<uint32_t>(i), &descriptor), kLibraryOk);
        // An empty entry keeps the default, so {{}, {}, {0.0f}} changes just the third input.
        if (values[i].empty()) continue;
        float v[4] = {};
        // The buffer holds four floats, so an entry may have at most four; missing ones stay 0.
        std::memcpy(v, values[i].data(), sizeof(float) * values[i].size());
        EXPECT_EQ(setInstanceInput(handle, 0, static_cast<uint32_t>(i), descriptor.type, v, 0), kLibraryOk);
    }
    OutputDescriptor output;
    EXPECT_EQ(getInstanceOutput(handle, 0, &output), kLibraryOk);
    // Just the first output is queued, which is why the tests expect a single before and a single
    // ready callback.
    EXPECT_EQ(queueInstanceOutputs(handle, 0, &output.uid, 1, 0), kLibraryOk);
    EXPECT_EQ(computeInstance(handle, 0), kLibraryOk);
    finishInstance(handle);
    releaseGeneratorInstance(handle);
    // The context holds the address of run, so it is destroyed before run is returned.
    destroyGeneratorContext(context);
    return run;
}

// Doesn't check its bounds: x and y must lie inside level 0, and the run must have produced an
// output.
std::vector<uint8_t> pixel(const Computed& run, uint32_t x, uint32_t y) {
    const uint8_t* p = run.pixels.data() + (size_t(y) * run.width + x) * 4;
    return std::vector<uint8_t>(p, p + 4);
}

TEST(GenerationLibraryTest, FormulasComputeTheirPixels) {
    const std::vector<uint8_t> red{255, 0, 0, 255};
    const std::vector<uint8_t> blue{0, 0, 255, 255};
    // 0.5 becomes 127.5 and rounds up to 128, while 2 and -1 clamp to 255 and 0.
    const Computed solid = compute("s solid input:1:3:0,1,0,1:c output:9:2x2", {{0.0f, 0.5f, 2.0f, -1.0f}});
    EXPECT_EQ(solid.outputs, 1);
    EXPECT_EQ(solid.before, 1);
    EXPECT_EQ(pixel(solid, 1, 1), (std::vector<uint8_t>{0, 128, 255, 0})) << "channels clamp to [0, 1]";

    // The cell is the pixel divided by the size, and an even sum of cell x and y gives colour a.
    // With size 2, (1,1) is in cell (0,0) and red, (2,0) in cell (1,0) and blue, (2,2) in cell
    // (1,1) and red again.
    const Computed checker = compute("c checker input:1:3:1,0,0,1:a input:2:3:0,0,1,1:b input:3:4:2:size output:9:8x8", {});
    ASSERT_EQ(checker.width, 8);
    EXPECT_EQ(pixel(checker, 0, 0), red);
    EXPECT_EQ(pixel(checker, 1, 1), red);
    EXPECT_EQ(pixel(checker, 2, 0), blue);
    EXPECT_EQ(pixel(checker, 2, 2), red);
    // A float 0 has the same bytes as an integer 0, so the float buffer serves here whichever way
    // the input is read.
    const Computed fine = compute("c checker input:1:3:1,0,0,1:a input:2:3:0,0,1,1:b input:3:4:2:size output:9:8x8",
                             {{}, {}, {0.0f}});
    EXPECT_EQ(pixel(fine, 1, 0), blue) << "a size below 1 is 1";

    // The position is x / (width - 1), so both ends hit their colours exactly: pixel 2 of 5 is at
    // 2/4, and 127.5 rounds to 128.
    const Computed gradient = compute("g gradient input:1:3:0,0,0,0:a input:2:3:1,1,1,1:b output:9:5x1", {});
    EXPECT_EQ(pixel(gradient, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(gradient, 2, 0), (std::vector<uint8_t>{128, 128, 128, 128}));
    EXPECT_EQ(pixel(gradient, 4, 0), (std::vector<uint8_t>{255, 255, 255, 255}));

    const std::vector<uint8_t> grey{128, 64, 255, 0};
    // The image is multiplied by the colour: 128 * 0.5 = 64, and the other channels pass
    // unchanged. The single texel covers the whole 2x2 output.
    const Computed tint = compute("t tint input:1:3:0.5,1,1,1:c input:2:5:0:image output:9:2x2", {}, &grey);
    EXPECT_EQ(tint.imageRequests, 1);
    EXPECT_EQ(pixel(tint, 1, 0), (std::vector<uint8_t>{64, 64, 255, 0}));
    const Computed white = compute("t tint input:1:3:0.5,1,1,1:c input:2:5:0:image output:9:1x1", {});
    EXPECT_EQ(pixel(white, 0, 0), (std::vector<uint8_t>{128, 255, 255, 255})) << "a missing image reads white";
}

// A package keeps its first layout unless an output asks for its mip chain;
// the second layout's flags word is read back and checked.
TEST(GenerationLibraryTest, OutputsWithTheirMipChainUseTheSecondLayout) {
    PackageContents contents;
    const std::vector<uint8_t> plain = package({"s solid output:1:4x4"});
    ASSERT_GE(plain.size(), 4u);
    EXPECT_EQ(plain[3], '1') << "no output with mips: the first layout";
    const std::vector<uint8_t> mips = package({"s solid output:1:4x4:mips output:2:2x2"});
    // An output takes 8 bytes and a flags word 2, so this package is 12 bytes longer than the
    // plain one.
    ASSERT_EQ(mips.size(), plain.size() + 8 + 2 * 2) << "a second output, and a flags word after each";
    EXPECT_EQ(mips[3], '2');
    ASSERT_EQ(readGeneratorPackage(mips.data(), mips.size(), &contents), kLibraryOk);
    ASSERT_EQ(contents.generators[0].outputs.size(), 2u);
    EXPECT_TRUE(contents.generators[0].outputs[0].mipChain);
    EXPECT_FALSE(contents.generators[0].outputs[1].mipChain);
    EXPECT_EQ(writeGeneratorPackage(contents), mips) << "written back byte for byte";

    // A package of the second layout whose outputs all have their flags clear
    // is written back in that layout, not shortened into the first.
    std::vector<uint8_t> noneAsks = mips;
    // The second output with its flags fills the last 10 bytes, which puts the first output's
    // flags word at 12 and 11 from the end, low byte first.
    noneAsks[noneAsks.size() - 12] = 0;  // the first output's flags word (its low byte)
    ASSERT_EQ(readGeneratorPackage(noneAsks.data(), noneAsks.size(), &contents), kLibraryOk);
    EXPECT_FALSE(contents.generators[0].outputs[0].mipChain);
    EXPECT_EQ(writeGeneratorPackage(contents), noneAsks) << "the second layout kept";

    // The last two bytes are the second output's flags word. A value of 0x02 placed 2 from the end
    // sets bit 1, and 0x80 placed 1 from the end sets bit 15. Unknown bits must refuse the package
    // instead of being ignored.
    struct Case {
        const char* what;
        size_t at;  // from the end
        uint8_t value;
    } const damaged[] = {
        {"an unknown flag bit", 2, 0x02},
        {"a high flag bit", 1, 0x80},
    };
    for (const Case& c : damaged) {
        std::vector<uint8_t> bytes = mips;
        bytes[bytes.size() - c.at] = c.value;
        EXPECT_EQ(readGeneratorPackage(bytes.data(), bytes.size(), &contents), kLibraryBadPackage) << c.what;
    }
    // Read as the first layout, an output is 8 bytes with no flags word, so the second output
    // would be read two bytes too early.
    std::vector<uint8_t> firstLayoutRead = mips;
    firstLayoutRead[3] = '1';
    EXPECT_EQ(readGeneratorPackage(firstLayoutRead.data(), firstLayoutRead.size(), &contents), kLibraryBadPackage)
        << "the flags read as data of the first layout leave bytes over";
    // Loses just the high byte of the last flags word, which is 0 here; the reader still has to
    // miss it.
    std::vector<uint8_t> cut(mips.begin(), mips.end() - 1);
    EXPECT_EQ(readGeneratorPackage(cut.data(), cut.size(), &contents), kLibraryBadPackage);
    std::string error;
    EXPECT_FALSE(genpackage::buildPackage({"s solid output:1:4x4:more"}, &cut, &error)) << "only \":mips\" may follow";
}

// Each level below the first is the rounded mean of 2 x 2 texels above, or
// of 2 texels once a side is 1; the image names every level.
TEST(GenerationLibraryTest, AMipChainOutputHoldsEveryLevelDownToOneTexel) {
    // The expected chain lists the bytes of all levels in order, so a wrong level size shows up as
    // well as a wrong mean. In the checker, two red and two blue texels give 510 / 4 = 127.5,
    // rounded to 128. In the gradient, 0 and 85 give 43, 170 and 255 give 213, and those two give
    // 128.
    struct Case {
        const char* description;
        uint8_t levels;
        std::vector<uint8_t> chain;
    } const cases[] = {
        {"c checker input:1:3:1,0,0,1:a input:2:3:0,0,1,1:b input:3:4:1:size output:9:2x2:mips", 2,
         {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 128, 0, 128, 255}},
        {"g gradient input:1:3:0,0,0,0:a input:2:3:1,1,1,1:b output:9:4x1:mips", 3,
         {0, 0, 0, 0, 85, 85, 85, 85, 170, 170, 170, 170, 255, 255, 255, 255,  //
          43, 43, 43, 43, 213, 213, 213, 213,                                //
          128, 128, 128, 128}},
        {"s solid input:1:3:0,1,0,1:c output:9:1x2:mips", 2, {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}},
        {"s solid input:1:3:0,1,0,1:c output:9:1x2", 1, {0, 255, 0, 255, 0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        const Computed run = compute(c.description, {});
        EXPECT_EQ(run.mipCount, c.levels) << c.description;
        EXPECT_EQ(run.chain, c.chain) << c.description;
    }
    // Sides run 64, 32, 16, 8, 4, 2, 1, which makes seven levels. At 8x8 each square of the
    // checker is one pure texel; the 4x4 level is the first to mix them, and the mean stays the
    // same from there down.
    const Computed big = compute("c checker input:1:3:1,0,0,1:a input:2:3:0,0,1,1:b input:3:4:8:size output:9:64x64:mips", {});
    EXPECT_EQ(big.mipCount, 7);
    // 5461 texels, 21844 bytes.
    ASSERT_EQ(big.chain.size(), size_t(4) * (4096 + 1024 + 256 + 64 + 16 + 4 + 1));
    EXPECT_EQ(std::vector<uint8_t>(big.chain.end() - 4, big.chain.end()), (std::vector<uint8_t>{128, 0, 128, 255}))
        << "the last level is the mean of the whole checker";
}

// Appends three numbers per change, so the test can compare the whole history as one flat list and
// would notice an extra call.
void recordUid(void* user, uint32_t kind, uint32_t oldUid, uint32_t newUid) {
    static_cast<std::vector<uint32_t>*>(user)->insert(static_cast<std::vector<uint32_t>*>(user)->end(),
                                                       {kind, oldUid, newUid});
}

TEST(GenerationLibraryTest, TheLinkerSelectsConstantsAndDeclaredOutputs) {
    const std::vector<uint8_t> sample = genpackage::samplePackage();
    LinkerContext context = nullptr;
    ASSERT_EQ(createLinkerContext(&context, kLinkerVersion, 19), kLibraryOk);
    std::vector<uint32_t> changes;
    // Registered before the output is declared, since that declaration is what reports the change
    // of uid.
    setLinkerCallback(context, kLinkerCallbackUidChanged, &recordUid, &changes);
    Linker linker = nullptr;
    ASSERT_EQ(createLinker(&linker, context), kLibraryOk);
    ASSERT_EQ(linkerAddPackage(linker, sample.data(), sample.size()), kLibraryOk);
    ASSERT_EQ(linkerSelectGenerator(linker, "checker", 7), kLibraryOk);
    const int32_t seed[4] = {9, 0, 0, 0};
    // Input uid 5 is the checker's fifth input. The value goes in as an integer and is read back
    // below as the default 9.0f of input index 4.
    linkerSetConstantInput(linker, 5, seed);
    uint32_t newUid = 0;
    const LinkChannelBlock channels{};
    ASSERT_EQ(linkerDeclareOutput(linker, &newUid, kFormatRgba8, 100, 2, &channels), kLibraryOk);
    EXPECT_EQ(changes, (std::vector<uint32_t>{0, 100, newUid}));
    // After these calls the linked generator holds the new output alone, without the package's own
    // output 100. The refused uid 4242 must leave the selection usable.
    linkerSelectOutputs(linker, 2, 0);
    EXPECT_EQ(linkerSelectOutputs(linker, 1, 4242), kLibraryBadIndex);
    linkerSelectOutputs(linker, 1, newUid);
    const void* data = nullptr;
    size_t size = 0;
    // The program comes back as a bare pointer and size, and is read here while the linker is
    // still alive.
    ASSERT_EQ(linkerLink(linker, &data, &size), kLibraryOk);
    PackageContents linked;
    ASSERT_EQ(readGeneratorPackage(data, size, &linked), kLibraryOk);
    ASSERT_EQ(linked.generators.size(), 1u);
    ASSERT_EQ(linked.generators[0].outputs.size(), 1u);
    EXPECT_EQ(linked.generators[0].outputs[0].uid, newUid);
    EXPECT_EQ(linked.generators[0].inputs[4].defaults[0], 9.0f);
    // Selecting an unknown name succeeds; the mistake comes out only at the link, so a caller
    // can't rely on the select's result.
    ASSERT_EQ(linkerSelectGenerator(linker, "nothing", 7), kLibraryOk);
    EXPECT_EQ(linkerLink(linker, &data, &size), kLibraryBadIndex);
    // The linker goes before the context it was created from.
    releaseLinker(linker);
    releaseLinkerContext(context);
    GeneratorContext wrong = nullptr;
    EXPECT_EQ(createGeneratorContext(&wrong, nullptr, 0x10003, 0), kLibraryBadVersion);
}

}  // namespace
}  // namespace engine::test
