/*
 * Draws a triangle without area for each shader variant to be prepared: either the entries of a
 * ShaderVariantSet or the keyword sets found in the passes of all collected shaders. Both routes
 * open a frame if none is open, fill one vertex chunk and set an orthographic projection. They
 * then put each keyword set into a private pass context, apply the pass and draw with the program
 * it returns. Scope guards restore the matrices first and end the frame last. The route over all
 * shaders also remembers the passes and variant sets it has met, so shared ones are drawn once.
 */
#include "gfx/device/shaders/ShaderWarmUp.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/services/HighResolutionClock.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/shaders/ProgramVariantSet.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderVariantSet.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

// The warm-up vertex as the vertex-declaration cache sees it: position,
// normal, colour, two texture coordinates, all floats (60 bytes).
VertexLayout makeWarmUpLayout() {
    // The offsets add up from the float counts: the normal starts at 12, the colour at 24, the
    // first coordinates at 40 and the second at 48, whose 3 floats end at 60. Resizing a channel
    // moves all later ones and the vertex size with them.
    VertexLayout layout;
    layout.channels[kChannelPosition] = ChannelInfo{0, 0, kVertexFormatFloat32, 3};
    layout.channels[kChannelNormal] = ChannelInfo{0, 12, kVertexFormatFloat32, 3};
    layout.channels[kChannelColor] = ChannelInfo{0, 24, kVertexFormatFloat32, 4};
    layout.channels[kChannelUV0] = ChannelInfo{0, 40, kVertexFormatFloat32, 2};
    layout.channels[kChannelUV1] = ChannelInfo{0, 48, kVertexFormatFloat32, 3};
    return layout;
}

const VertexLayout& warmUpLayout() {
    static const VertexLayout layout = makeWarmUpLayout();
    return layout;
}

void drawWithProgram(const uint32_t* channelMask, DynamicGeometryBuffer* geometry, GeometryChunk& chunk) {
    uint32_t presentMask = 0;
    // This call also fills presentMask, so it has to come before drawChunk.
    DeviceVertexDeclaration* declaration = resolveVertexDeclaration(warmUpLayout(), *channelMask, &presentMask);
    geometry->drawChunk(chunk, channelMask, presentMask, declaration, nullptr, 0);
}

// Begins a frame when none is open; false (the frame ended again) when the
// device then turns out not to be valid.
struct FrameBracket {
    explicit FrameBracket(GraphicsDevice& target) : device(target) {
        // With a frame already open, opened stays false and the destructor leaves that frame to
        // whoever began it.
        if (device.insideFrame()) return;
        device.beginFrame();
        opened = true;
        if (!device.isValidState()) {
            device.endFrame();
            // The frame has just been ended, so the destructor must not end it a second time.
            opened = false;
            valid = false;
        }
    }
    ~FrameBracket() {
        if (opened) device.endFrame();
    }
    FrameBracket(const FrameBracket&) = delete;
    FrameBracket& operator=(const FrameBracket&) = delete;

    GraphicsDevice& device;
    bool opened = false;
    bool valid = true;
};

// Saves the matrices and sets the warm-up projection for its lifetime.
struct DrawPreparation {
    explicit DrawPreparation(GraphicsDevice& device) {
        saved.capture(device);
        setOrthoProjection(kWarmUpNear, kWarmUpFar, device);
    }
    ~DrawPreparation() { saved.restore(); }
    DrawPreparation(const DrawPreparation&) = delete;
    DrawPreparation& operator=(const DrawPreparation&) = delete;

    SavedMatrixState saved;
};

}  // namespace

void ShaderVariantSet::forEachVariant(WarmUpVisitor visitor, DynamicGeometryBuffer* geometry,
                                      GeometryChunk& chunk) const {
    // One private copy serves the whole walk: a visitor may overwrite its keywords without
    // touching the global context, but what it leaves behind is seen by the next visit.
    ShaderPassContext context;
    if (const ShaderPassContext* global = getShaderPassContext()) context.copyFrom(*global);
    for (const auto& [id, entries] : variantsByShader_) {
        if (id == 0) continue;
        // Loads only when no live object has this id. A missing object or one of another class
        // gives null in the cast below, and its entries are skipped.
        ReflectedObject* object = findLiveObject(id);
        if (object == nullptr) object = loadObjectForInstanceId(id);
        const ShaderAsset* shader = dynamic_cast<const ShaderAsset*>(object);
        if (shader == nullptr || shader->runtimeData() == nullptr) continue;
        for (const ShaderVariantEntry& entry : entries) {
            int32_t subShaderIndex = -1;
            ShaderPass* pass = findPassForMode(*shader->runtimeData(), entry.passMode, &subShaderIndex);
            // Only the first pass found for the mode counts; if it is not a normal pass, the entry
            // is skipped without a further search.
            if (pass != nullptr && pass->type == kShaderPassNormal) {
                visitor(shader, subShaderIndex, pass, entry, geometry, chunk, context);
            }
        }
    }
}

DynamicGeometryBuffer* createWarmUpGeometry(GeometryChunk& chunk) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || device->rendererKind() == kWarmUpSkippedRendererKind) return nullptr;
    DynamicGeometryBuffer* buffer = device->getDynamicGeometryBuffer();
    if (buffer == nullptr || !buffer->beginChunk(kWarmUpVertexBytes, kWarmUpVertexCount, 0, kWarmUpChunkMode, chunk)) {
        return nullptr;
    }
    if (chunk.vertexPointer == nullptr) return nullptr;
    // All vertices coincide, so the triangle has no area. The chunk is filled and ended once, then
    // reused for every draw.
    std::memset(chunk.vertexPointer, 0, kWarmUpVertexBytes * kWarmUpVertexCount);
    buffer->endChunk(chunk, kWarmUpVertexCount, 0);
    return buffer;
}

ShaderPass* findPassForMode(const ShaderRuntime& runtime, int32_t mode, int32_t* subShaderIndex) {
    *subShaderIndex = -1;
    if (uint32_t(mode) > 12u) return nullptr;
    const int32_t level = getGlobalShaderLevel();
    for (int32_t s = 0; s < runtime.subShaders.size(); ++s) {
        const SubShaderRuntime* subShader = runtime.subShaders[uint32_t(s)];
        // A subshader above the global level is passed over, and one without the mode lets the
        // search go on. At level 200 with subshaders of 600, 200 and 100, the second is searched
        // first and the third only if the second has no such pass.
        if (subShader == nullptr || subShader->level > level) continue;
        for (ShaderPass* pass : subShader->passes) {
            if (pass != nullptr && pass->mode == mode) {
                *subShaderIndex = s;
                return pass;
            }
        }
    }
    return nullptr;
}

void drawWarmUpVariant(const ShaderAsset* shader, int32_t, ShaderPass* pass, const ShaderVariantEntry& entry,
                       DynamicGeometryBuffer* geometry, GeometryChunk& chunk, ShaderPassContext& context) {
    // Has to be set before apply, which receives the keywords only through the context.
    context.keywords = entry.keywords;
    const uint32_t* program =
        pass->apply(0, shader->runtimeData()->defaultProperties, context, shader, nullptr, nullptr);
    if (program != nullptr) drawWithProgram(program, geometry, chunk);
}

void ShaderVariantSet::warmUp() {
    if (isWarmedUp_) return;
    // Set ahead of the checks, so a call that returns early, for instance without a device, also
    // counts as done until a change or setWarmedUp resets the flag.
    isWarmedUp_ = true;
    if (variantsByShader_.empty()) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    FrameBracket frame(*device);
    if (!frame.valid) return;
    GeometryChunk chunk;
    DynamicGeometryBuffer* geometry = createWarmUpGeometry(chunk);
    if (geometry == nullptr) return;
    // Declared after the frame guard and therefore destroyed before it, so the matrices are
    // restored before a frame opened here ends.
    DrawPreparation preparation(*device);
    forEachVariant(&drawWarmUpVariant, geometry, chunk);
}

int32_t warmUpPass(ShaderPass* pass, PropertyTable* defaultProperties, const ShaderAsset* shader,
                   DynamicGeometryBuffer* geometry, GeometryChunk& chunk, WarmUpPassSet& passes,
                   WarmUpVariantSetSet& variantSets, ShaderPassContext& context) {
    if (pass->type != kShaderPassNormal) return 0;
    // The caller's two sets carry over between calls: a pass met before, or below a variant set
    // already drawn through another pass, returns 0.
    if (!passes.insert(pass).second) return 0;
    ProgramVariantSet* first = pass->stage(1);
    ProgramVariantSet* second = pass->stage(2);
    ProgramVariantSet* chosen = nullptr;
    // The stage with more programs supplies the keyword sets, and a tie goes to the second: 6
    // against 4 picks the first, 4 against 4 the second. If one stage is missing, the other is
    // taken.
    if (first != nullptr && (second == nullptr || first->programCount() > second->programCount())) {
        chosen = first;
    } else {
        chosen = second;
    }
    if (chosen == nullptr) return 1;
    if (!variantSets.insert(chosen).second) return 0;
    DynamicArray<KeywordSet> keywordSets(kMemScratch);
    chosen->copyKeywordSets(keywordSets);
    int32_t drawn = 0;
    for (const KeywordSet& keywords : keywordSets) {
        context.keywords = keywords;
        const uint32_t* program = pass->apply(0, defaultProperties, context, shader, nullptr, nullptr);
        if (program == nullptr) continue;
        drawWithProgram(program, geometry, chunk);
        ++drawn;
    }
    return drawn;
}

int32_t warmUpShader(const ShaderRuntime& runtime, const ShaderAsset* shader, DynamicGeometryBuffer* geometry,
                     GeometryChunk& chunk, WarmUpPassSet& passes, WarmUpVariantSetSet& variantSets) {
    ShaderPassContext context;
    if (const ShaderPassContext* global = getShaderPassContext()) context.copyFrom(*global);
    int32_t total = 0;
    // Subshaders are visited whatever their level, unlike in findPassForMode, so variants for
    // other shader levels are drawn too.
    for (const SubShaderRuntime* subShader : runtime.subShaders) {
        if (subShader == nullptr) continue;
        for (ShaderPass* pass : subShader->passes) {
            if (pass == nullptr) continue;
            total += warmUpPass(pass, runtime.defaultProperties, shader, geometry, chunk, passes, variantSets, context);
        }
    }
    return total;
}

void warmUpAllShaders() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    FrameBracket frame(*device);
    if (!frame.valid) return;
    const double start = getRealTimeSeconds();
    int32_t shaderCount = 0;
    int32_t variantCount = 0;
    GeometryChunk chunk;
    DynamicGeometryBuffer* geometry = createWarmUpGeometry(chunk);
    if (geometry == nullptr) return;
    DrawPreparation preparation(*device);
    // Shared by all shaders of this run, so a pass that a later shader holds as a fallback copy is
    // not drawn again and adds nothing to the variant count, although that shader is still
    // counted.
    WarmUpPassSet passes;
    WarmUpVariantSetSet variantSets;
    DynamicArray<ReflectedObject*> shaders(kMemScratch);
    collectObjectsOfType(ShaderAsset::staticDescriptor(), shaders, false);
    for (ReflectedObject* object : shaders) {
        const ShaderAsset* shader = static_cast<const ShaderAsset*>(object);
        if (shader->runtimeData() == nullptr) continue;
        ++shaderCount;
        variantCount += warmUpShader(*shader->runtimeData(), shader, geometry, chunk, passes, variantSets);
    }
    logMessagef("Shader warm-up: %d shaders, %d variants in %.3f s", shaderCount, variantCount,
                getRealTimeSeconds() - start);
}

}  // namespace engine
