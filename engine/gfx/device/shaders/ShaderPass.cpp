/*
 * Turns one parsed pass into what the device needs to draw with it: the programs of its stages and
 * the blend, depth, raster and stencil states. loadState takes each stored state as a constant or
 * a property id, and prepareStateForKey resolves these against property tables into entries cached
 * by key, with key 0 made at load. collectStateProperties, which needs the loaded sources, decides
 * whether those entries can be used or whether the states must be resolved at each apply. apply
 * then sets the programs first and the states after them, while a grab pass is handed to the
 * runtime services instead. The tags have to be filled before loadState and parseTags, as both
 * read them.
 */
#include "gfx/device/shaders/ShaderPass.h"

#include <cstring>
#include <new>

#include "core/hash/MurmurHash.h"
#include "core/log/Log.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/text/StringUtils.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ProgramSource.h"
#include "gfx/device/shaders/ProgramVariantSet.h"
#include "gfx/device/shaders/ShaderRuntimeServices.h"
#include "gfx/device/shaders/TagRegistry.h"

namespace engine {

const char* const kPassTagFlagText = "yes";
const char* const kPassTagSecondFlagText = "on";

namespace {

const PropertyTable* globalProperties() {
    const ShaderPassContext* context = getShaderPassContext();
    return context != nullptr ? &context->properties : nullptr;
}

// A state is either a constant or bound to a property, never both: a stored value of 2 without a
// property is kept as 2, while the same 2 beside a property id is dropped and the value set to 0.
void takeValue(StateValueSource& source, const StateValue& stored) {
    source.propertyId = stored.propertyId;
    source.value = stored.propertyId == kNoPropertyId ? stored.value : 0.0f;
}

void takeStencilSet(StencilOperationSources& set, const StencilOpState& stored) {
    takeValue(set.passOperation, stored.passOp);
    takeValue(set.failOperation, stored.failOp);
    takeValue(set.depthFailOperation, stored.depthFailOp);
    takeValue(set.compare, stored.compare);
}

// The comparison is unsigned, so a negative id counts as a very large one instead of slipping
// under the limit.
bool isRegisteredStateId(PropertyNameId id) {
    return id != kNoPropertyId && static_cast<uint32_t>(id) < kPropertyIdVectorTag;
}

bool hasFloatEntry(const PropertyTable* table, PropertyNameId id) {
    return table != nullptr && table->findEntry(kPropertyFloat, id) >= 0;
}

// Only the tag's own text is lowered, so lowerText must already be in lower case or nothing
// matches. A missing tag gives false.
bool tagValueIs(const TagMap& tags, int32_t key, const char* lowerText) {
    const int32_t value = tags.find(key, -1);
    if (value < 0) return false;
    return toLowerAscii(tagIdToName(value)) == lowerText;
}

bool blendTargetSupported(const BlendTargetDescriptor& target, const GpuCaps& caps) {
    // Without separate alpha blending the hardware has one set of factors and one operation for
    // all channels, so colour and alpha must agree in all three.
    if (!caps.supportsSeparateAlphaBlend &&
        (target.sourceColor != target.sourceAlpha || target.destinationColor != target.destinationAlpha ||
         target.colorOperation != target.alphaOperation)) {
        return false;
    }
    for (const int32_t op : {int32_t(target.colorOperation), int32_t(target.alphaOperation)}) {
        if ((op == 1 || op == 2) && !caps.supportsBlendSubtract) return false;
        if ((op == 3 || op == 4) && !caps.supportsBlendMinMax) return false;
    }
    const int32_t color = target.colorOperation;
    const int32_t alpha = target.alphaOperation;
    if (color >= 5 && color <= 20 && !caps.supportsBlendLogicOps) return false;
    // Operations 21 to 35 need the capability and the same operation on both sides: colour 25 with
    // alpha 25 can pass, colour 25 with alpha 0 fails here, and colour 0 with alpha 25 fails on
    // the next line.
    if (color >= 21 && color <= 35 && (!caps.supportsAdvancedBlendOps || alpha != color)) return false;
    if (alpha >= 21 && alpha <= 35 && alpha != color) return false;
    return true;
}

}  // namespace

// The pass is built in memory taken under kMemShaderRuntime, so it must end through release or
// destroy, which run the destructor and free under the same label. A plain delete would not match
// the allocation.
ShaderPass* ShaderPass::create(int32_t type) {
    void* memory = memAllocate(sizeof(ShaderPass), alignof(ShaderPass), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    return new (memory) ShaderPass(type);
}

ShaderPass::ShaderPass(int32_t passType) : type(passType) { resetState(); }

ShaderPass::~ShaderPass() {
    for (ProgramVariantSet*& set : stages) {
        if (set != nullptr) set->releaseDefault();
        set = nullptr;
    }
}

// The pass may be gone when this returns; a caller that gave up its reference must not touch it
// again.
void ShaderPass::release() {
    if (--referenceCount > 0) return;
    destroy();
}

void ShaderPass::destroy() {
    this->~ShaderPass();
    memFree(this, kMemShaderRuntime);
}

// Fills every source with its default. This matters for the blend targets: loadState writes only
// target 0 when the targets share one state, and the others keep what is set here.
void ShaderPass::resetState() {
    blend = RenderStateBlock();
    depth = DepthStateSources();
    raster = RasterStateSources();
    stencil = StencilStateSources();
    stencilReference = StateValueSource();
}

void ShaderPass::loadState(const StateBlockRecord& serialized, PassPropertyIdSet* passPropertyIds) {
    takeValue(depth.compare, serialized.depthCompare);
    takeValue(depth.write, serialized.depthWrite);
    takeValue(raster.cull, serialized.cullMode);
    takeValue(raster.slopeBias, serialized.slopeBias);
    takeValue(raster.depthBias, serialized.depthBias);
    takeValue(blend.alphaToCoverage, serialized.alphaToCoverage);
    blend.perTarget = serialized.separateBlendTargets != 0 ? 1 : 0;
    // With a shared state only the first stored target is read; the rest of the record is ignored.
    const int32_t targets = blend.perTarget != 0 ? kMaxColorTargets : 1;
    for (int32_t i = 0; i < targets; ++i) {
        const BlendTargetState& stored = serialized.blendTargets[i];
        BlendTargetSources& target = blend.targets[i];
        takeValue(target.sourceColor, stored.srcColorFactor);
        takeValue(target.destinationColor, stored.dstColorFactor);
        takeValue(target.sourceAlpha, stored.srcAlphaFactor);
        takeValue(target.destinationAlpha, stored.dstAlphaFactor);
        takeValue(target.colorOperation, stored.colorOp);
        takeValue(target.alphaOperation, stored.alphaOp);
        takeValue(target.writeMask, stored.writeMask);
    }
    takeStencilSet(stencil.bothFaces, serialized.stencilBothFaces);
    takeStencilSet(stencil.frontFaces, serialized.stencilFrontFaces);
    takeStencilSet(stencil.backFaces, serialized.stencilBackFaces);
    takeValue(stencil.readMask, serialized.stencilReadMask);
    takeValue(stencil.writeMask, serialized.stencilWriteMask);
    takeValue(stencilReference, serialized.stencilReference);
    serializedValue = serialized.stateIntB;

    // The stencil reference is recorded here because collectStateProperties does not visit it. It
    // is resolved anew at each apply, so a property behind it never forces the state objects to be
    // rebuilt.
    if (passPropertyIds != nullptr && isRegisteredStateId(stencilReference.propertyId)) {
        passPropertyIds->insert(stencilReference.propertyId);
    }
    // A depth-only pass whose biases nobody set draws without bias.
    if (raster.depthBias.isDefault(kUnsetDepthBias) && raster.slopeBias.isDefault(kUnsetDepthBias) &&
        tags.find(kTagMode, -1) == kTagModeDepthOnly) {
        // Both biases must still be unset. If the pass sets either of them, both are left as
        // loaded.
        raster.depthBias.value = 0.0f;
        raster.slopeBias.value = 0.0f;
    }
    const PropertyTable* global = globalProperties();
    // Has to come last, since the entry is resolved from all the sources filled above, the bias
    // correction included. Without a device nothing is cached, and isBlendSupported and
    // applyNormal each handle the empty cache.
    prepareStateForKey(0, global, global);
}

void ShaderPass::parseTags(const char* shaderName, int32_t instanceId) {
    // Set up front so that a pass without a mode tag gets this mode silently; only a tag with an
    // unknown text is reported.
    mode = kPassModeAlways;
    const int32_t modeValue = tags.find(kTagMode, -1);
    if (modeValue >= 0) {
        const char* text = tagIdToName(modeValue);
        int32_t found = -1;
        for (int32_t i = 0; i < kPassModeCount && found < 0; ++i) {
            // Case is ignored, and the loop stops at the first match because its condition tests
            // found.
            if (compareIgnoreCase(text, passModeNames[i]) == 0) found = i;
        }
        if (found >= 0) {
            mode = found;
        } else {
            const StdString message =
                formatString("Shader '%s': pass '%s' has the unknown pass mode '%s'; it is drawn as mode '%s'",
                             shaderName != nullptr ? shaderName : "", name.c_str(), text,
                             passModeNames[kPassModeAlways]);
            reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, instanceId);
        }
    }
    // Rebuilt from zero, so parsing again drops flags whose tags have changed. The two tags expect
    // different texts: "yes" for the scene texture and "on" for the projectors, and neither
    // accepts the other's word.
    tagFlags = 0;
    if (tagValueIs(tags, kTagNeedsSceneTexture, kPassTagFlagText)) tagFlags |= kPassTagNeedsSceneTexture;
    if (tagValueIs(tags, kTagIgnoresProjectors, kPassTagSecondFlagText)) tagFlags |= kPassTagIgnoresProjectors;
}

bool ShaderPass::isSupported(const char* shaderName) {
    // A grab pass has no programs to check; it depends only on render textures being available.
    if (type == kShaderPassGrab) return getGpuCaps()->renderTextureSupport > 0;
    if (type != kShaderPassNormal) return false;
    // Slots 1 and 2 are the required ones. The other stages may be null without making the pass
    // unsupported.
    if (stages[1] == nullptr || stages[2] == nullptr) {
        logMessagef("A shader pass lacks one of the two programs every pass needs.\n");
        logMessagef("Shader '%s', pass '%s': the pass is not supported.\n", shaderName != nullptr ? shaderName : "",
                    name.c_str());
        return false;
    }
    return isBlendSupported();
}

bool ShaderPass::isBlendSupported() {
    if (unsupported != 0) return false;
    BlendDescriptor resolved;
    const BlendDescriptor* descriptor = nullptr;
    // On a pass loaded with a device the first entry is the one for key 0, as loadState adds it
    // before any other key can be prepared.
    if (!stateCache.empty() && stateCache[0].blend != nullptr) {
        descriptor = &stateCache[0].blend->description;
    } else {
        // Loaded without a device: the same values the key-0 entry would hold.
        const PropertyTable* global = globalProperties();
        // resolved is declared outside this branch because descriptor points at it and is read
        // until the end of the method.
        resolveBlendState(blend, global, global, resolved);
        descriptor = &resolved;
    }
    const GpuCaps& caps = *getGpuCaps();
    const bool perTarget = (descriptor->flags & kBlendPerTarget) != 0;
    if (perTarget && !caps.supportsPerTargetBlend) return false;
    // Without the per-target flag only target 0 decides; the contents of the others are not looked
    // at.
    const int32_t targets = perTarget ? kMaxColorTargets : 1;
    for (int32_t i = 0; i < targets; ++i) {
        if (!blendTargetSupported(descriptor->targets[i], caps)) return false;
    }
    return true;
}

bool ShaderPass::hasReservedKeywordVariants() const {
    for (const ProgramVariantSet* set : stages) {
        if (set != nullptr && set->reservedKeywords) return true;
    }
    return false;
}

// Gathers the distinct property ids that drive the pass's state objects and sets resolvePerApply
// when the cached entries cannot stand for them. Results of an earlier call are cleared, but
// shaderStateIds is only added to, so several passes can share one list.
void ShaderPass::collectStateProperties(const PropertyTable* shaderDefaults,
                                        DynamicArray<PropertyNameId>& shaderStateIds) {
    statePropertyIds.clear();
    resolvePerApply = 0;
    auto collect = [&](const StateValueSource& source) {
        const PropertyNameId id = source.propertyId;
        if (!isRegisteredStateId(id)) return;
        bool known = false;
        for (const PropertyNameId seen : statePropertyIds) known = known || seen == id;
        if (!known) statePropertyIds.push_back(id);
        // A property missing from the shader's defaults gets its value from elsewhere, and that
        // value may differ from one apply to the next. One such id is enough to make the whole
        // pass resolve its states each time, and with null defaults any registered id does so.
        if (!hasFloatEntry(shaderDefaults, id)) resolvePerApply = 1;
    };
    const int32_t targets = blend.perTarget != 0 ? kMaxColorTargets : 1;
    for (int32_t i = 0; i < targets; ++i) {
        const BlendTargetSources& t = blend.targets[i];
        for (const StateValueSource* s : {&t.sourceColor, &t.destinationColor, &t.sourceAlpha, &t.destinationAlpha,
                                          &t.colorOperation, &t.alphaOperation, &t.writeMask}) {
            collect(*s);
        }
    }
    for (const StateValueSource* s : {&blend.alphaToCoverage, &depth.write, &depth.compare, &raster.cull,
                                      &raster.depthBias, &raster.slopeBias, &stencil.readMask, &stencil.writeMask}) {
        collect(*s);
    }
    for (const StencilOperationSources* set : {&stencil.bothFaces, &stencil.frontFaces, &stencil.backFaces}) {
        for (const StateValueSource* s :
             {&set->compare, &set->passOperation, &set->failOperation, &set->depthFailOperation}) {
            collect(*s);
        }
    }
    // Merges without duplicates: a pass with ids 3 and 7 and a shader list already holding 7 gives
    // 7, 3.
    for (const PropertyNameId id : statePropertyIds) {
        bool known = false;
        for (const PropertyNameId seen : shaderStateIds) known = known || seen == id;
        if (!known) shaderStateIds.push_back(id);
    }
}

// Returns true only when an entry was added. False means either that the key is already cached or
// that there is no device, so it does not prove that an entry exists. An existing entry is not
// refreshed, even if the tables hold other values by now.
bool ShaderPass::prepareStateForKey(int32_t key, const PropertyTable* passProperties,
                                    const PropertyTable* contextProperties) {
    for (const RenderStateEntry& entry : stateCache) {
        if (entry.key == key) return false;
    }
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return false;
    RenderStateEntry entry;
    entry.key = key;
    buildStateEntry(*device, passProperties, contextProperties, entry);
    // Adding can move the entries, so a pointer into stateCache must not be kept across this call.
    stateCache.push_back(entry);
    return true;
}

void ShaderPass::buildStateEntry(GraphicsDevice& device, const PropertyTable* passProperties,
                                 const PropertyTable* contextProperties, RenderStateEntry& entry) const {
    BlendDescriptor blendDescriptor;
    DepthDescriptor depthDescriptor;
    RasterDescriptor rasterDescriptor;
    StencilDescriptor stencilDescriptor;
    resolveBlendState(blend, passProperties, contextProperties, blendDescriptor);
    resolveDepthState(depth, passProperties, contextProperties, depthDescriptor);
    resolveRasterState(raster, passProperties, contextProperties, rasterDescriptor);
    // Must follow the raster step, because the stencil state is resolved with the cull mode found
    // there.
    resolveStencilState(stencil, passProperties, contextProperties, rasterDescriptor.cullMode, stencilDescriptor);
    entry.blend = device.createBlendState(&blendDescriptor);
    entry.depth = device.createDepthState(&depthDescriptor);
    entry.raster = device.createRasterState(&rasterDescriptor);
    entry.stencil = device.createStencilState(&stencilDescriptor);
}

// Hashes the pass's address, the keyword words and the packed parameters of the program chosen for
// each stage. Because of the address, two passes with equal parameters still get different input,
// and the result means nothing outside the current run.
uint32_t ShaderPass::hashProgramParameters(const ProgramSource*, const KeywordSet& keywords,
                                           const PropertyTable* passProperties, const ShaderPassContext& context) {
    DynamicArray<uint8_t> buffer(kMemScratch);
    const ShaderPass* self = this;
    buffer.resize(static_cast<int32_t>(sizeof(self) + sizeof(keywords.words)));
    std::memcpy(buffer.data(), &self, sizeof(self));
    std::memcpy(buffer.data() + sizeof(self), keywords.words, sizeof(keywords.words));
    for (ProgramVariantSet* set : stages) {
        if (set == nullptr) continue;
        int32_t status = kProgramStatusFine;
        GpuProgram* program = set->getProgram(keywords, nullptr, &status);
        // A stage without a program or without parameters adds nothing; the other stages still
        // count.
        if (program == nullptr || program->parameters == nullptr) continue;
        program->parameters->packForPass(passProperties, &context.properties, buffer, 0, nullptr, nullptr);
    }
    return murmurHash2A(buffer.data(), static_cast<size_t>(buffer.size()), kStateHashSeed);
}

// Returns the channel mask of the program in slot 1, or null for a grab pass, for a missing
// program and when there is no device. programsOut may be null; otherwise it needs room for
// kProgramStageCount pointers.
const uint32_t* ShaderPass::apply(int32_t key, PropertyTable* passProperties, ShaderPassContext& context,
                                  const ProgramSource* shader, GrabCache* grabCache, GpuProgram** programsOut) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr) device->prepareForPassApply();
    if (type == kShaderPassNormal && device != nullptr) {
        return applyNormal(*device, key, passProperties, context, shader, programsOut);
    }
    if (type == kShaderPassGrab) {
        const ShaderRuntimeServices& services = shaderRuntimeServices();
        // The cache decides the route: with one, only applyCachedGrab is tried, and grabNow does
        // not step in when that service is not installed.
        if (grabCache != nullptr) {
            if (services.applyCachedGrab != nullptr) services.applyCachedGrab(grabTextureNameId, context, grabCache);
        } else if (services.grabNow != nullptr) {
            services.grabNow(grabTextureNameId, context);
        }
    }
    if (programsOut != nullptr) {
        // Reached by grab passes and by normal passes without a device. The slots are cleared so
        // that the caller does not read programs left from an earlier apply.
        for (int32_t i = 0; i < kProgramStageCount; ++i) programsOut[i] = nullptr;
    }
    return nullptr;
}

const uint32_t* ShaderPass::applyNormal(GraphicsDevice& device, int32_t key, PropertyTable* passProperties,
                                        ShaderPassContext& context, const ProgramSource* shader,
                                        GpuProgram** programsOut) {
    GpuProgramStages programs;
    selectPrograms(shader, context, programs.programs);
    if (programsOut != nullptr) {
        for (int32_t i = 0; i < kProgramStageCount; ++i) programsOut[i] = programs.programs[i];
    }
    device.setGpuPrograms(&programs, passProperties, &context.properties);
    device.noteAppliedPrograms(programs);
    // Points into the program itself, so it is valid only as long as that program lives.
    const uint32_t* channelMask = programs.programs[1] != nullptr ? &programs.programs[1]->channelMask : nullptr;

    RenderStateEntry fresh;
    const RenderStateEntry* entry = nullptr;
    if (resolvePerApply != 0) {
        // fresh belongs to this call and is not added to stateCache, so the next apply resolves
        // again with whatever the tables hold then.
        buildStateEntry(device, passProperties, &context.properties, fresh);
        entry = &fresh;
    } else {
        // The cached states keep the values resolved when the key was prepared; passProperties no
        // longer affects them here, only the programs and the stencil reference.
        entry = findStateEntry(key);
    }
    // A pass loaded while no device existed has no entry: its states are left as they are.
    if (entry == nullptr) return channelMask;
    device.setBlendState(entry->blend);
    device.setDepthState(entry->depth);
    device.setRasterState(entry->raster);
    const int32_t reference =
        truncateStateValue(resolveStateValue(stencilReference, passProperties, &context.properties));
    // When the context holds back the stencil state, the device keeps the one it has and only the
    // reference value changes.
    if (context.applyStencilState != 0) {
        device.setStencilState(entry->stencil, reference);
    } else {
        device.setStencilReference(reference);
    }
    return channelMask;
}

}  // namespace engine
