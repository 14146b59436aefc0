/*
 * Reads and writes packages of image generators, links them, and computes their outputs as RGBA8
 * pixels on the CPU. A linker gathers packages, constants and output choices, and linkerLink
 * writes a single generator back out as a package, the form createGeneratorInstance accepts. The
 * host then sets inputs, queues output uids and calls computeInstance, which asks for images,
 * fills pixels and offers each result through callbacks. Instances and linkers keep a plain
 * pointer to their context, so it must stay alive while they use it. Apart from two atomic
 * counters nothing is locked, so one object must not be used from two threads at once.
 */
#include "procedural/library/GenerationLibrary.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace engine::genlib {

namespace {

// A cursor over the caller's bytes, which it neither copies nor owns. A read that does not fit
// returns false, and callers give up on the whole package at the first such failure.
class ByteReader {
public:
    ByteReader(const uint8_t* bytes, size_t size) : at_(bytes), end_(bytes + size) {}
    bool u16(uint16_t* v) { return take(v, 2); }
    bool u32(uint32_t* v) { return take(v, 4); }
    bool f32(float* v) { return take(v, 4); }
    bool text(std::vector<char>* out) {
        uint16_t length = 0;
        // A text is a 16-bit length and then that many characters without a terminator, so a name
        // of 5 characters takes 7 bytes. The length is checked against the limit and the remaining
        // bytes before anything is copied.
        if (!u16(&length) || length > kMaxNameBytes || static_cast<size_t>(end_ - at_) < length) return false;
        out->assign(at_, at_ + length);
        at_ += length;
        return true;
    }
    bool atEnd() const { return at_ == end_; }

private:
    bool take(void* v, size_t n) {
        // Compares the count of remaining bytes instead of forming at_ + n, which could point
        // beyond the buffer.
        if (static_cast<size_t>(end_ - at_) < n) return false;
        std::memcpy(v, at_, n);  // little-endian hosts only, as the engine
        at_ += n;
        return true;
    }
    const uint8_t* at_;
    const uint8_t* end_;
};

void put(std::vector<uint8_t>& out, const void* v, size_t n) {
    // An empty vector may have a null data pointer, which must not reach memcpy.
    if (n == 0) return;
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, v, n);
}
void putU16(std::vector<uint8_t>& out, uint16_t v) { put(out, &v, 2); }
void putU32(std::vector<uint8_t>& out, uint32_t v) { put(out, &v, 4); }
void putText(std::vector<uint8_t>& out, const std::vector<char>& text) {
    // Clipped to the same limit that ByteReader::text accepts, so a written name can be read back.
    const uint16_t length = static_cast<uint16_t>(std::min<size_t>(text.size(), kMaxNameBytes));
    putU16(out, length);
    put(out, text.data(), length);
}

// Field order here is the format and must stay in step with writeGeneratorPackage. Counts are
// checked before each resize, so a damaged count cannot ask for a huge allocation. On false the
// generator is left half filled, and the caller discards it.
bool readGenerator(ByteReader& reader, bool withFlags, PackageGenerator* generator) {
    uint32_t inputCount = 0;
    if (!reader.text(&generator->name) || !reader.u32(&generator->formula) || generator->formula >= kFormulaCount ||
        !reader.u32(&inputCount) || inputCount > kMaxInputs) {
        return false;
    }
    generator->inputs.resize(inputCount);
    for (PackageInput& input : generator->inputs) {
        if (!reader.u32(&input.uid) || !reader.u32(&input.type)) return false;
        for (float& d : input.defaults) {
            if (!reader.f32(&d)) return false;
        }
        if (!reader.text(&input.identifier)) return false;
    }
    uint32_t outputCount = 0;
    if (!reader.u32(&outputCount) || outputCount > kMaxOutputs) return false;
    generator->outputs.resize(outputCount);
    for (PackageOutput& output : generator->outputs) {
        if (!reader.u32(&output.uid) || !reader.u16(&output.width) || !reader.u16(&output.height)) return false;
        // Sides of zero are refused here, so the pixel and mip code can rely on at least one texel
        // per output.
        if (output.width == 0 || output.height == 0 || output.width > kMaxOutputSide ||
            output.height > kMaxOutputSide) {
            return false;
        }
        uint16_t flags = 0;
        // Only packages with the mip magic carry this field. Unknown bits are refused rather than
        // dropped, since rewriting the package would lose them.
        if (withFlags && (!reader.u16(&flags) || (flags & ~kOutputMipChain) != 0)) return false;
        output.mipChain = (flags & kOutputMipChain) != 0;
    }
    return true;
}

}  // namespace

// On a bad package the generator list ends up empty, never partly filled. Null bytes with size 0
// pass the argument check but then fail as a bad package, because there is no magic to read.
int32_t readGeneratorPackage(const void* bytes, size_t size, PackageContents* out) {
    if (out == nullptr || (bytes == nullptr && size != 0)) return kLibraryBadArgument;
    out->generators.clear();
    out->flagsLayout = false;
    ByteReader reader(static_cast<const uint8_t*>(bytes), size);
    uint32_t magic = 0;
    uint32_t count = 0;
    if (!reader.u32(&magic) || (magic != kPackageMagic && magic != kPackageMagicWithMips) || !reader.u32(&count) ||
        count > kMaxGenerators) {
        return kLibraryBadPackage;
    }
    const bool withFlags = magic == kPackageMagicWithMips;
    out->flagsLayout = withFlags;
    out->generators.resize(count);
    for (PackageGenerator& generator : out->generators) {
        if (!readGenerator(reader, withFlags, &generator)) {
            out->generators.clear();
            return kLibraryBadPackage;
        }
    }
    // Trailing bytes make the package invalid, so the size passed in must be the exact size of the
    // package.
    if (!reader.atEnd()) {
        out->generators.clear();
        return kLibraryBadPackage;
    }
    return kLibraryOk;
}

std::vector<uint8_t> writeGeneratorPackage(const PackageContents& contents) {
    // The layout with flags is used when the contents ask for it or when an output has mips, since
    // the plain layout has no place to store that.
    bool withFlags = contents.flagsLayout;
    for (const PackageGenerator& generator : contents.generators) {
        for (const PackageOutput& output : generator.outputs) withFlags = withFlags || output.mipChain;
    }
    std::vector<uint8_t> out;
    putU32(out, withFlags ? kPackageMagicWithMips : kPackageMagic);
    putU32(out, static_cast<uint32_t>(contents.generators.size()));
    for (const PackageGenerator& generator : contents.generators) {
        putText(out, generator.name);
        putU32(out, generator.formula);
        putU32(out, static_cast<uint32_t>(generator.inputs.size()));
        for (const PackageInput& input : generator.inputs) {
            putU32(out, input.uid);
            putU32(out, input.type);
            put(out, input.defaults, sizeof input.defaults);
            putText(out, input.identifier);
        }
        putU32(out, static_cast<uint32_t>(generator.outputs.size()));
        for (const PackageOutput& output : generator.outputs) {
            putU32(out, output.uid);
            putU16(out, output.width);
            putU16(out, output.height);
            if (withFlags) putU16(out, output.mipChain ? kOutputMipChain : uint16_t{0});
        }
    }
    return out;
}

// ---- Generator side ----

struct GeneratorContextState {
    void* user = nullptr;
    OutputReadyCallback outputReady = nullptr;
    OutputReadyCallback beforeOutput = nullptr;
    AllocateCallback allocate = nullptr;
    FreeCallback release = nullptr;
    ImageInputCallback imageInput = nullptr;
};

struct InstanceImage {
    std::vector<uint8_t> rgba;
    uint16_t width = 0;
    uint16_t height = 0;
};

// values and images run parallel to generator.inputs, one entry per input, and are sized once at
// creation. An input index checked against one is therefore valid for the others.
struct GeneratorInstanceState {
    GeneratorContextState* context = nullptr;
    PackageGenerator generator;
    std::vector<std::array<float, 4>> values;
    std::vector<InstanceImage> images;
    std::vector<uint32_t> queued;  // output indices
    // True for the length of computeInstance, so that a callback cannot start a second compute on
    // the same instance.
    bool computing = false;
    // The output being answered inside callback 2.
    int32_t readyOutput = -1;
    LibraryImage readyImage;
    uint8_t options[88] = {};
};

int32_t createGeneratorContext(GeneratorContext* out, void* user, uint32_t version, uint32_t) {
    if (out == nullptr) return kLibraryBadArgument;
    *out = nullptr;
    if (version != kGeneratorVersion) return kLibraryBadVersion;
    auto* context = new (std::nothrow) GeneratorContextState;
    if (context == nullptr) return kLibraryNoMemory;
    context->user = user;
    *out = context;
    return kLibraryOk;
}

// The function arrives under a generic type and is cast back by id, so it must really have the
// signature belonging to that id; the compiler cannot check it. Passing null removes a callback.
// kCallbackIgnored is accepted but nothing is stored for it.
int32_t setGeneratorCallback(GeneratorContext context, uint32_t id, void (*function)()) {
    if (context == nullptr) return kLibraryBadArgument;
    switch (id) {
        case kCallbackOutputReady: context->outputReady = reinterpret_cast<OutputReadyCallback>(function); break;
        case kCallbackBeforeOutput: context->beforeOutput = reinterpret_cast<OutputReadyCallback>(function); break;
        case kCallbackAllocate: context->allocate = reinterpret_cast<AllocateCallback>(function); break;
        case kCallbackFree: context->release = reinterpret_cast<FreeCallback>(function); break;
        case kCallbackImageInput: context->imageInput = reinterpret_cast<ImageInputCallback>(function); break;
        case kCallbackIgnored: break;
        default: return kLibraryBadArgument;
    }
    return kLibraryOk;
}

// Does not release instances made from the context; they still point at it and must not compute
// afterwards.
int32_t destroyGeneratorContext(GeneratorContext context) {
    delete context;
    return kLibraryOk;
}

// Everything is copied out of the linked bytes, so the caller may free them, or release the linker
// that holds them, once this returns.
int32_t createGeneratorInstance(GeneratorHandle* out, GeneratorContext context, const void* linked, size_t size,
                                uint32_t) {
    if (out == nullptr || context == nullptr) return kLibraryBadArgument;
    *out = nullptr;
    PackageContents contents;
    const int32_t result = readGeneratorPackage(linked, size, &contents);
    if (result != kLibraryOk) return result;
    // A package with several generators has to go through linkerLink first, which picks one.
    if (contents.generators.size() != 1) return kLibraryBadPackage;
    auto* instance = new (std::nothrow) GeneratorInstanceState;
    if (instance == nullptr) return kLibraryNoMemory;
    instance->context = context;
    instance->generator = std::move(contents.generators[0]);
    for (const PackageInput& input : instance->generator.inputs) {
        // Inputs start at their package defaults, which is also how constants set in the linker
        // reach the pixels.
        instance->values.push_back({input.defaults[0], input.defaults[1], input.defaults[2], input.defaults[3]});
    }
    instance->images.resize(instance->generator.inputs.size());
    *out = instance;
    return kLibraryOk;
}

int32_t releaseGeneratorInstance(GeneratorHandle handle) {
    delete handle;
    return kLibraryOk;
}

uint32_t instanceInputCount(GeneratorHandle handle) {
    return handle ? static_cast<uint32_t>(handle->generator.inputs.size()) : 0;
}
uint32_t instanceOutputCount(GeneratorHandle handle) {
    return handle ? static_cast<uint32_t>(handle->generator.outputs.size()) : 0;
}

// Reports the defaults from the package, not the values given later to setInstanceInput.
int32_t getInstanceInput(GeneratorHandle handle, uint32_t index, InputDescriptor* out) {
    if (handle == nullptr || out == nullptr) return kLibraryBadArgument;
    if (index >= handle->generator.inputs.size()) return kLibraryBadIndex;
    const PackageInput& input = handle->generator.inputs[index];
    out->uid = input.uid;
    out->type = input.type;
    std::memcpy(out->defaults, input.defaults, sizeof out->defaults);
    return kLibraryOk;
}

int32_t getInstanceOutput(GeneratorHandle handle, uint32_t index, OutputDescriptor* out) {
    if (handle == nullptr || out == nullptr) return kLibraryBadArgument;
    if (index >= handle->generator.outputs.size()) return kLibraryBadIndex;
    const PackageOutput& output = handle->generator.outputs[index];
    *out = OutputDescriptor{output.uid, output.width, output.height, kFormatRgba8};
    return kLibraryOk;
}

int32_t setInstanceInput(GeneratorHandle handle, uint32_t flags, uint32_t index, uint32_t type, const float* values,
                         uint32_t) {
    if (handle == nullptr) return kLibraryBadArgument;
    if (index >= handle->generator.inputs.size()) return kLibraryBadIndex;
    // The caller must name the input's own type; nothing is converted between types.
    if (type != handle->generator.inputs[index].type) return kLibraryBadArgument;
    if (flags & 0x800) return kLibraryOk;  // an image input: its pixels come through callback 9
    if (values == nullptr) return kLibraryBadArgument;
    // Four floats are read whatever the type, so values must point to four even for an input that
    // uses only the first.
    for (int i = 0; i < 4; ++i) handle->values[index][i] = values[i];
    return kLibraryOk;
}

// Replaces the queue instead of adding to it; a count of zero empties it. A uid listed twice is
// computed twice, in the order given.
int32_t queueInstanceOutputs(GeneratorHandle handle, uint32_t, const uint32_t* uids, uint32_t count, uint32_t) {
    if (handle == nullptr || (uids == nullptr && count != 0)) return kLibraryBadArgument;
    // Built aside first, so an unknown uid leaves the previous queue as it was.
    std::vector<uint32_t> queued;
    for (uint32_t i = 0; i < count; ++i) {
        const auto& outputs = handle->generator.outputs;
        auto found = std::find_if(outputs.begin(), outputs.end(), [&](const PackageOutput& o) { return o.uid == uids[i]; });
        if (found == outputs.end()) return kLibraryBadIndex;
        queued.push_back(static_cast<uint32_t>(found - outputs.begin()));
    }
    handle->queued = std::move(queued);
    return kLibraryOk;
}

// Copies tightly packed RGBA8 rows, so the caller keeps its buffer. Null pixels or a zero side
// remove the image, after which a tint uses white in its place. It may be called from inside the
// image input callback, as pixels are filled only after those callbacks.
int32_t supplyInputImage(GeneratorHandle handle, uint32_t inputIndex, const uint8_t* rgba, uint16_t width,
                         uint16_t height) {
    if (handle == nullptr) return kLibraryBadArgument;
    if (inputIndex >= handle->images.size()) return kLibraryBadIndex;
    InstanceImage& image = handle->images[inputIndex];
    if (rgba == nullptr || width == 0 || height == 0) {
        image = InstanceImage{};
        return kLibraryOk;
    }
    // The widening to size_t comes first because the product of two 16-bit sides can overflow int.
    image.rgba.assign(rgba, rgba + size_t(width) * height * 4);
    image.width = width;
    image.height = height;
    return kLibraryOk;
}

namespace {

uint8_t channelByte(float v) {
    // Written as a negated comparison so that NaN also gives 0. In between the value is rounded:
    // 0.5 gives 127.5 and so 128.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// The n-th colour (4-float) input's bytes; white when there is none.
void colourInput(const GeneratorInstanceState& instance, int32_t nth, uint8_t out[4]) {
    int32_t seen = 0;
    for (size_t i = 0; i < instance.generator.inputs.size(); ++i) {
        if (instance.generator.inputs[i].type != 3) continue;
        // seen counts only inputs of type 3, so nth is a position among those and not an input
        // index.
        if (seen++ == nth) {
            for (int c = 0; c < 4; ++c) out[c] = channelByte(instance.values[i][c]);
            return;
        }
    }
    std::memset(out, 255, 4);
}

// Takes the first input of type 4 or 0 as the checker's side in pixels. The result stays within 1
// to 65536, so fillPixels can divide by it.
int32_t checkerSize(const GeneratorInstanceState& instance) {
    for (size_t i = 0; i < instance.generator.inputs.size(); ++i) {
        const uint32_t type = instance.generator.inputs[i].type;
        if (type == 4 || type == 0) {
            const float v = instance.values[i][0];
            // Negated so that NaN lands here too. Larger values are cut to whole pixels, 2.9
            // giving 2.
            if (!(v >= 1.0f)) return 1;
            return v > 65536.0f ? 65536 : static_cast<int32_t>(v);
        }
    }
    return 1;
}

// Returns the first image input that has pixels, skipping those the host left empty. The pointer
// refers into the instance and lasts until that image is replaced.
const InstanceImage* imageInput(const GeneratorInstanceState& instance) {
    for (size_t i = 0; i < instance.generator.inputs.size(); ++i) {
        if (instance.generator.inputs[i].type == 5 && !instance.images[i].rgba.empty()) return &instance.images[i];
    }
    return nullptr;
}

// Writes level 0 only, as packed rows of 4 bytes per pixel; fillMipChain builds the rest from it.
void fillPixels(const GeneratorInstanceState& instance, const PackageOutput& output, uint8_t* pixels) {
    uint8_t a[4];
    uint8_t b[4];
    colourInput(instance, 0, a);
    colourInput(instance, 1, b);
    const int32_t size = checkerSize(instance);
    const InstanceImage* image = imageInput(instance);
    for (uint32_t y = 0; y < output.height; ++y) {
        for (uint32_t x = 0; x < output.width; ++x) {
            uint8_t* p = pixels + (size_t(y) * output.width + x) * 4;
            switch (instance.generator.formula) {
                case kFormulaChecker: {
                    // Cells are counted from the top left and the parity of their sum picks the
                    // colour. With size 4, pixel (5, 2) is in cell (1, 0), whose sum is odd, so it
                    // gets b.
                    const bool even = ((x / size) + (y / size)) % 2 == 0;
                    std::memcpy(p, even ? a : b, 4);
                    break;
                }
                case kFormulaGradient:
                    for (int c = 0; c < 4; ++c) {
                        // Dividing by width - 1 makes the last column exactly b; a width of 1
                        // would divide by zero and takes a instead. From 0 to 255 over 5 columns,
                        // column 1 has t = 0.25, so 63.75 rounds to 64.
                        const float t = output.width > 1 ? float(x) / float(output.width - 1) : 0.0f;
                        p[c] = static_cast<uint8_t>(std::lround(a[c] + (float(b[c]) - float(a[c])) * t));
                    }
                    break;
                case kFormulaTint:
                    for (int c = 0; c < 4; ++c) {
                        uint32_t source = 255;
                        if (image != nullptr) {
                            // The image repeats when it is smaller than the output and is cut off
                            // when larger; it is not scaled.
                            const uint32_t sx = x % image->width;
                            const uint32_t sy = y % image->height;
                            source = image->rgba[(size_t(sy) * image->width + sx) * 4 + c];
                        }
                        // Adding 127 rounds to nearest: 128 times 128 gives 16511 / 255 = 64. A
                        // source of 255 returns the tint unchanged.
                        p[c] = static_cast<uint8_t>((a[c] * source + 127) / 255);
                    }
                    break;
                default: std::memcpy(p, a, 4); break;
            }
        }
    }
}

// The levels of an output: one, or the full chain down to 1 x 1.
uint32_t levelCount(const PackageOutput& output) {
    if (!output.mipChain) return 1;
    uint32_t levels = 1;
    // The longer side decides, as the shorter one stays at 1 once it gets there. For 5 x 3 the
    // side goes 5, 2, 1, which makes 3 levels.
    for (uint32_t side = std::max(output.width, output.height); side > 1; side >>= 1) ++levels;
    return levels;
}

// Size of all levels laid end to end without padding. With mips, 5 x 3 has levels 5 x 3, 2 x 1 and
// 1 x 1, so 60 + 8 + 4 = 72 bytes. computeInstance allocates this amount, so the halving here must
// match that in fillMipChain, or the fill would run past the buffer.
size_t chainBytes(const PackageOutput& output) {
    size_t bytes = 0;
    uint32_t w = output.width;
    uint32_t h = output.height;
    for (uint32_t level = 0; level < levelCount(output); ++level) {
        bytes += size_t(w) * h * 4;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    return bytes;
}

// Each level below the first from the one above: the rounded mean of its 2 x 2
// texels (of 2 x 1 or 1 x 2 where a side is already 1).
void fillMipChain(const PackageOutput& output, uint8_t* pixels) {
    uint32_t w = output.width;
    uint32_t h = output.height;
    uint8_t* above = pixels;
    for (uint32_t level = 1; level < levelCount(output); ++level) {
        const uint32_t nw = std::max(1u, w / 2);
        const uint32_t nh = std::max(1u, h / 2);
        // Each level begins right where the one above ends, the same packing that chainBytes adds
        // up.
        uint8_t* next = above + size_t(w) * h * 4;
        const uint32_t sx = w > 1 ? 2 : 1;
        const uint32_t sy = h > 1 ? 2 : 1;
        for (uint32_t y = 0; y < nh; ++y) {
            for (uint32_t x = 0; x < nw; ++x) {
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (uint32_t dy = 0; dy < sy; ++dy) {
                        // On an odd side longer than 1 the last row or column is not read: a width
                        // of 5 halves to 2 and uses columns 0 to 3.
                        for (uint32_t dx = 0; dx < sx; ++dx) sum += above[((size_t(y) * sy + dy) * w + x * sx + dx) * 4 + c];
                    }
                    const uint32_t n = sx * sy;
                    // Half of n is added to round: texels 10, 11, 12 and 12 sum to 45, and (45 +
                    // 2) / 4 gives 11.
                    next[(size_t(y) * nw + x) * 4 + c] = static_cast<uint8_t>((sum + n / 2) / n);
                }
            }
        }
        above = next;
        w = nw;
        h = nh;
    }
}

}  // namespace

// Runs in two passes: first the host is asked for every image input, then each queued output is
// allocated, filled and offered. Callbacks run on this thread, inside the call. They must not
// queue outputs or call finishInstance for this handle, because the loop below walks the queue
// itself.
int32_t computeInstance(GeneratorHandle handle, uint32_t) {
    if (handle == nullptr || handle->computing) return kLibraryBadArgument;
    GeneratorContextState* context = handle->context;
    handle->computing = true;
    // Image requests: RGBA8 of the first output's size, one level.
    uint8_t request[kImageRequestBytes] = {};
    const uint32_t requestWidth = handle->generator.outputs.empty() ? 1u : handle->generator.outputs[0].width;
    const uint32_t requestHeight = handle->generator.outputs.empty() ? 1u : handle->generator.outputs[0].height;
    std::memcpy(request + 12, &requestWidth, 4);
    std::memcpy(request + 16, &requestHeight, 4);
    request[20] = kFormatRgba8;
    request[21] = 1;
    for (size_t i = 0; i < handle->generator.inputs.size(); ++i) {
        // The input index i passed here is the one supplyInputImage expects. The request block
        // sits on this stack frame, so the callback must not keep its address.
        if (handle->generator.inputs[i].type == 5 && context->imageInput != nullptr) {
            context->imageInput(context->user, reinterpret_cast<uintptr_t>(handle), 0, i, 0,
                                reinterpret_cast<uintptr_t>(request));
        }
    }
    int32_t result = kLibraryOk;
    for (uint32_t index : handle->queued) {
        const PackageOutput& output = handle->generator.outputs[index];
        if (context->beforeOutput != nullptr) context->beforeOutput(context->user, 0, 0);
        const size_t bytes = chainBytes(output);
        void* pixels = context->allocate != nullptr ? context->allocate(context->user, bytes, 16) : nullptr;
        // A missing allocator counts as a failed allocation. The output is skipped and the others
        // are still computed, so kLibraryNoMemory means at least one output is missing, not that
        // all are.
        if (pixels == nullptr) {
            result = kLibraryNoMemory;
            continue;
        }
        fillPixels(*handle, output, static_cast<uint8_t*>(pixels));
        fillMipChain(output, static_cast<uint8_t*>(pixels));
        // Must be set before outputReady is called: getComputedOutput and takeOutputImage answer
        // from these two fields while the callback runs.
        handle->readyOutput = static_cast<int32_t>(index);
        handle->readyImage = LibraryImage{pixels, output.width, output.height, kFormatRgba8, 0,
                                          static_cast<uint8_t>(levelCount(output)), 0};
        if (context->outputReady != nullptr) context->outputReady(context->user, reinterpret_cast<uintptr_t>(handle), index);
        // An image nobody took is freed here.
        if (handle->readyImage.pixels != nullptr && context->release != nullptr) {
            context->release(context->user, handle->readyImage.pixels);
        }
        // Closes the window in which the output can be asked for; from here both queries return
        // kLibraryNotComputed until the next output is ready.
        handle->readyImage = LibraryImage{};
        handle->readyOutput = -1;
    }
    handle->computing = false;
    return result;
}

// Empties the queue, which computeInstance leaves in place: computing again without this call
// produces the same outputs once more.
int32_t finishInstance(GeneratorHandle handle) {
    if (handle == nullptr) return kLibraryBadArgument;
    handle->queued.clear();
    return kLibraryOk;
}

// Keeps 88 bytes as they are, so options88 must point to at least that many. They do not influence
// computeInstance and can be read back with lastInstanceOptions.
int32_t setInstanceOptions(GeneratorHandle handle, uint32_t, const void* options88, uint32_t, uint32_t) {
    if (handle == nullptr || options88 == nullptr) return kLibraryBadArgument;
    std::memcpy(handle->options, options88, sizeof handle->options);
    return kLibraryOk;
}

int32_t lastInstanceOptions(GeneratorHandle handle, uint8_t out[88]) {
    if (handle == nullptr || out == nullptr) return kLibraryBadArgument;
    std::memcpy(out, handle->options, sizeof handle->options);
    return kLibraryOk;
}

// Takes the two numbers that outputReady was given, the handle and the output index, and works
// only from inside that callback. Another index is refused even if that output was computed
// earlier.
int32_t getComputedOutput(uintptr_t a, uintptr_t b, OutputDescriptor* out) {
    auto* handle = reinterpret_cast<GeneratorHandle>(a);
    if (handle == nullptr || out == nullptr) return kLibraryBadArgument;
    if (handle->readyOutput < 0 || b != static_cast<uintptr_t>(handle->readyOutput)) return kLibraryNotComputed;
    const PackageOutput& output = handle->generator.outputs[b];
    *out = OutputDescriptor{output.uid, output.width, output.height, kFormatRgba8};
    return kLibraryOk;
}

// Looks up by uid, where getComputedOutput goes by index. The pixels can be taken once per output;
// a second call finds them null and returns kLibraryNotComputed.
int32_t takeOutputImage(GeneratorHandle handle, uint32_t, uint32_t outputUid, uint32_t, LibraryImage* out) {
    if (handle == nullptr || out == nullptr) return kLibraryBadArgument;
    if (handle->readyOutput < 0 || handle->generator.outputs[handle->readyOutput].uid != outputUid ||
        handle->readyImage.pixels == nullptr) {
        return kLibraryNotComputed;
    }
    *out = handle->readyImage;
    handle->readyImage.pixels = nullptr;  // the caller owns it now (free it with callback 6's counterpart)
    return kLibraryOk;
}

// ---- Linker side ----

namespace {
// Totals for the whole process, over all linkers, and not reduced when a linker is released.
// Atomic because linkers on different threads may count at once.
std::atomic<uint64_t> gPackagesAdded{0};
std::atomic<uint64_t> gLinksMade{0};
}  // namespace

struct LinkerContextState {
    UidChangedCallback uidChanged = nullptr;
    void* user = nullptr;
};

// declared and declaredSources run parallel: entry i of the second is the uid that output i was
// copied from. The linked bytes belong to the linker, and callers of linkerLink only borrow them.
struct LinkerState {
    LinkerContextState* context = nullptr;
    PackageContents added;
    std::vector<char> selected;
    std::vector<std::pair<uint32_t, std::array<int32_t, 4>>> constants;
    std::vector<PackageOutput> declared;
    std::vector<uint32_t> declaredSources;
    std::vector<LinkChannelBlock> declaredChannels;
    std::vector<uint32_t> chosen;
    // Each linker counts from the same start, so declared uids are distinct within one linker but
    // repeat between linkers.
    uint32_t nextUid = 0x10000u;
    std::vector<uint8_t> linked;
};

int32_t createLinkerContext(LinkerContext* out, uint32_t version, uint32_t) {
    if (out == nullptr) return kLibraryBadArgument;
    *out = nullptr;
    if (version != kLinkerVersion) return kLibraryBadVersion;
    *out = new (std::nothrow) LinkerContextState;
    return *out ? kLibraryOk : kLibraryNoMemory;
}

int32_t setLinkerCallback(LinkerContext context, uint32_t id, UidChangedCallback function, void* user) {
    if (context == nullptr || id != kLinkerCallbackUidChanged) return kLibraryBadArgument;
    context->uidChanged = function;
    context->user = user;
    return kLibraryOk;
}

int32_t createLinker(Linker* out, LinkerContext context) {
    if (out == nullptr || context == nullptr) return kLibraryBadArgument;
    *out = new (std::nothrow) LinkerState;
    if (*out == nullptr) return kLibraryNoMemory;
    (*out)->context = context;
    return kLibraryOk;
}

// Parses into a local first, so a bad package adds nothing. Generators are appended in call order,
// and the very first is the one linked when no name is selected.
int32_t linkerAddPackage(Linker linker, const void* bytes, size_t size) {
    if (linker == nullptr) return kLibraryBadArgument;
    PackageContents contents;
    const int32_t result = readGeneratorPackage(bytes, size, &contents);
    if (result != kLibraryOk) return result;
    for (PackageGenerator& generator : contents.generators) linker->added.generators.push_back(std::move(generator));
    gPackagesAdded.fetch_add(1);
    return kLibraryOk;
}

// The name is compared byte for byte with its length, without a terminator. It is not looked up
// until linkerLink, so it may be selected before its package is added. An empty name goes back to
// the first generator.
int32_t linkerSelectGenerator(Linker linker, const char* name, size_t length) {
    if (linker == nullptr || (name == nullptr && length != 0)) return kLibraryBadArgument;
    linker->selected.assign(name, name + length);
    return kLibraryOk;
}

int32_t linkerSetConstantInput(Linker linker, uint32_t inputUid, const int32_t values[4]) {
    if (linker == nullptr || values == nullptr) return kLibraryBadArgument;
    // Only recorded here and applied in call order at link time, so the last value for a uid wins.
    // A uid the linked generator lacks has no effect.
    linker->constants.push_back({inputUid, {values[0], values[1], values[2], values[3]}});
    return kLibraryOk;
}

// Copies the first added output that has sourceUid, with its size and mips, under a new uid. The
// source must come from a package added earlier; outputs declared before are not searched.
int32_t linkerDeclareOutput(Linker linker, uint32_t* outNewUid, uint32_t format, uint32_t sourceUid, uint32_t,
                            const LinkChannelBlock* channels) {
    if (linker == nullptr || outNewUid == nullptr) return kLibraryBadArgument;
    linker->declaredChannels.push_back(channels != nullptr ? *channels : LinkChannelBlock{});
    if (format != kFormatRgba8) return kLibraryBadArgument;
    for (const PackageGenerator& generator : linker->added.generators) {
        for (const PackageOutput& output : generator.outputs) {
            if (output.uid != sourceUid) continue;
            PackageOutput declared = output;
            declared.uid = linker->nextUid++;
            linker->declared.push_back(declared);
            linker->declaredSources.push_back(sourceUid);
            *outNewUid = declared.uid;
            // Called after the output is recorded and outNewUid is written, so the callback can
            // already select the new uid.
            if (linker->context->uidChanged) linker->context->uidChanged(linker->context->user, 0, sourceUid, declared.uid);
            return kLibraryOk;
        }
    }
    return kLibraryBadIndex;
}

// Mode 1 adds a uid to the choice, and mode 2 with uid 0 clears it. A uid must already belong to
// an added package or a declared output, so choosing comes after adding and declaring.
int32_t linkerSelectOutputs(Linker linker, uint32_t mode, uint32_t uid) {
    if (linker == nullptr) return kLibraryBadArgument;
    if (mode == 2 && uid == 0) {
        linker->chosen.clear();
        return kLibraryOk;
    }
    if (mode != 1) return kLibraryBadArgument;
    bool known = false;
    for (const PackageGenerator& generator : linker->added.generators) {
        for (const PackageOutput& output : generator.outputs) known = known || output.uid == uid;
    }
    for (const PackageOutput& output : linker->declared) known = known || output.uid == uid;
    if (!known) return kLibraryBadIndex;
    linker->chosen.push_back(uid);
    return kLibraryOk;
}

// Reads the gathered state without changing it, so a linker can be given more and linked again.
// The returned bytes stay valid until the next successful link or the linker's release. On failure
// the outputs are null and 0.
int32_t linkerLink(Linker linker, const void** outData, size_t* outSize) {
    if (linker == nullptr || outData == nullptr || outSize == nullptr) return kLibraryBadArgument;
    *outData = nullptr;
    *outSize = 0;
    if (linker->added.generators.empty()) return kLibraryBadPackage;
    const PackageGenerator* pick = &linker->added.generators[0];
    if (!linker->selected.empty()) {
        pick = nullptr;
        for (const PackageGenerator& generator : linker->added.generators) {
            // The loop runs on after a match, so among generators of the same name the one added
            // last is used.
            if (generator.name == linker->selected) pick = &generator;
        }
        if (pick == nullptr) return kLibraryBadIndex;
    }
    PackageContents one;
    // A copy, since the constants and output choices below must not alter the added package.
    one.generators.push_back(*pick);
    PackageGenerator& generator = one.generators[0];
    for (const auto& [uid, values] : linker->constants) {
        for (PackageInput& input : generator.inputs) {
            if (input.uid != uid) continue;
            // Converted by value, so the integer 3 becomes 3.0f, and stored as the default that an
            // instance will start from.
            for (int c = 0; c < 4; ++c) input.defaults[c] = static_cast<float>(values[c]);
        }
    }
    auto chosen = [&](uint32_t uid) {
        return std::find(linker->chosen.begin(), linker->chosen.end(), uid) != linker->chosen.end();
    };
    // Take a package with outputs 1 and 2, and output 1 declared again as 0x10000. With nothing
    // chosen, all three are linked. With 1 chosen, only 0x10000 is, because its source matches.
    // Had nothing been declared, choosing 1 would keep the package's output 1.
    if (linker->chosen.empty()) {
        for (const PackageOutput& declared : linker->declared) generator.outputs.push_back(declared);
    } else if (!linker->declared.empty()) {
        // Declared outputs replace the package's: those chosen by their own uid or their source's.
        generator.outputs.clear();
        for (size_t i = 0; i < linker->declared.size(); ++i) {
            if (chosen(linker->declared[i].uid) || chosen(linker->declaredSources[i])) {
                generator.outputs.push_back(linker->declared[i]);
            }
        }
    } else {
        std::vector<PackageOutput> kept;
        for (const PackageOutput& output : generator.outputs) {
            if (chosen(output.uid)) kept.push_back(output);
        }
        generator.outputs = std::move(kept);
    }
    // Appended declarations can exceed the limit that readGenerator enforces, and such a package
    // could not be read back.
    if (generator.outputs.size() > kMaxOutputs) return kLibraryBadArgument;
    // Replaces the earlier bytes, so pointers handed out by a previous link must no longer be
    // used.
    linker->linked = writeGeneratorPackage(one);
    gLinksMade.fetch_add(1);
    *outData = linker->linked.data();
    *outSize = linker->linked.size();
    return kLibraryOk;
}

// Returns the block given with a linkerDeclareOutput call, or a default one where channels was
// null.
int32_t linkerDeclaredChannels(Linker linker, uint32_t index, LinkChannelBlock* out) {
    if (linker == nullptr || out == nullptr) return kLibraryBadArgument;
    if (index >= linker->declaredChannels.size()) return kLibraryBadIndex;
    *out = linker->declaredChannels[index];
    return kLibraryOk;
}

uint64_t packagesAddedToLinkers() { return gPackagesAdded.load(); }
uint64_t linksMade() { return gLinksMade.load(); }

// Also frees the bytes returned by linkerLink, so create the instance or copy them first. The
// context is not owned and is released separately.
int32_t releaseLinker(Linker linker) {
    delete linker;
    return kLibraryOk;
}

int32_t releaseLinkerContext(LinkerContext context) {
    delete context;
    return kLibraryOk;
}

}  // namespace engine::genlib
