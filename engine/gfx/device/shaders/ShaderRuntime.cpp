/*
 * Turns a parsed shader form into a runtime of subshaders and reference-counted passes, then
 * chooses which subshader serves the current level and each pass category. Building runs in a
 * fixed order: default properties, the form's own subshaders, copies of the fallback's subshaders,
 * the device support check, and last the collection of state properties. Finding a use-pass,
 * fallback or dependency may build another runtime, so a per-thread counter bounds the nesting.
 * Building makes no choice of subshader: resolveSubShaders does that, and must run again whenever
 * the level or the subshader list changes. Passes may be shared between subshaders, while each
 * subshader object has one owning runtime.
 */
#include "gfx/device/shaders/ShaderRuntime.h"

#include <cstring>
#include <new>

#include "core/log/Log.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/text/StringUtils.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/ProgramSource.h"
#include "gfx/device/shaders/ProgramVariantSet.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntimeServices.h"
#include "gfx/device/shaders/StoredShaderForm.h"
#include "gfx/device/shaders/TagRegistry.h"

namespace engine {

// Paired by index with kRenderQueueBases. The names must be upper case because parseRenderQueue
// raises its text before comparing, and since no name is a prefix of another their order does not
// affect the match.
const char* const kRenderQueueNames[kRenderQueueNameCount] = {"BACKDROP", "OPAQUE", "CUTOUT", "BLENDED", "OVERLAY"};
const int32_t kRenderQueueBases[kRenderQueueNameCount] = {1000, 2000, 2450, 3000, 4000};
const char* const kPathChoiceTagName = "RenderPath";
const char* const kPathChoiceSecondValue = "Deferred";
const char* const kDeferredPassTagName = "RequiresPath";
const char* const kDeferredPassTagValue = "Deferred";

namespace {

// Building a runtime finds other shaders, whose runtimes may be built in turn
// (use-passes, fallbacks): a cycle in the data would never end, so the nesting is bounded.
constexpr int32_t kMaxNestedShaderBuilds = 16;
// Counted per thread, so builds that run side by side on different threads do not use up each
// other's limit.
thread_local int32_t nestedShaderBuilds = 0;

// Ties the count to a scope, so that each return from a build takes it down again.
struct NestedBuild {
    NestedBuild() { ++nestedShaderBuilds; }
    ~NestedBuild() { --nestedShaderBuilds; }
};

// Property descriptions whose flags carry this bit hold colours.
constexpr uint32_t kPropertyDescriptionColor = 0x20;
// Subshaders with a pass of one of these categories serve a main render path.
constexpr int32_t kMainCategoryMask = 1 << kPassCategoryForward | 1 << kPassCategoryVertex | 1 << kPassCategoryDeferred;
// The categories a subshader of mode-0 passes only serves.
constexpr int32_t kAlwaysPassCategoryMask = 1 << kPassCategoryForward | 1 << kPassCategoryVertex;

// An empty string stands in for a null shader, so the result can go straight into a %s format.
const char* sourceName(const ProgramSource* shader) { return shader != nullptr ? shader->programSourceName() : ""; }
int32_t sourceInstance(const ProgramSource* shader) {
    return shader != nullptr ? shader->programSourceInstanceId() : 0;
}

// Clears the output first, so a caller sees null when no search service is installed. A true
// result may still come with a null runtime, which is why callers test both.
bool findShader(const char* name, DynamicArray<ObjectReference>* references, ShaderRuntime** runtime) {
    *runtime = nullptr;
    const ShaderRuntimeServices& services = shaderRuntimeServices();
    return services.findShader != nullptr && services.findShader(name, references, runtime);
}

void reportBadQueue(const char* text, const ProgramSource* shader) {
    const StdString message =
        formatString("Shader '%s': the render queue '%s' is not a queue name with an optional offset",
                     sourceName(shader), text);
    reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, sourceInstance(shader));
}

bool tagValueIsText(const TagMap& tags, int32_t key, int32_t value) { return tags.find(key, -1) == value; }

// Returns a pass that carries one reference for the caller, or null when the pass asks for the
// deferred path on a device without it. The caller skips a null, so the rest of the subshader is
// still built.
ShaderPass* buildShaderPass(const PassRecord& record, const ProgramSource* shader) {
    const StateBlockRecord& state = record.stateBlock;
    if (!getGpuCaps()->supportsDeferredShading &&
        tagValueIsText(state.tags, tagNameToId(kDeferredPassTagName), tagNameToId(kDeferredPassTagValue))) {
        return nullptr;
    }
    ShaderPass* pass = ShaderPass::create(kShaderPassNormal);
    // The tags come before the state: a depth-only pass's unset biases are read against them.
    pass->tags.entries = state.tags.entries;
    // The flag only supplies a mode when the tags name none; an explicit mode tag wins.
    if (state.defaultModeFlag != 0 && pass->tags.find(kTagMode, -1) < 0) pass->tags.set(kTagMode, kTagModeLitBase);
    pass->loadState(state, &pass->propertyIds);
    pass->trailingFlag = record.trailingFlag;
    pass->name = state.name;
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        // Bit n of the mask stands for stage n: a mask of 3 builds stages 0 and 1 and leaves the
        // others unset.
        if ((record.stageMask >> stage & 1u) == 0) continue;
        const DynamicArray<ProgramDescription>& variants = record.programs[stage].variants;
        // Holds pointers into the record's own descriptions, not copies, so the record has to stay
        // in place during the call below.
        DynamicArray<ProgramDescription*> descriptions(kMemSmallArray);
        descriptions.reserve(static_cast<uint32_t>(variants.size()));
        for (const ProgramDescription& description : variants) {
            descriptions.push_back(const_cast<ProgramDescription*>(&description));
        }
        // Every stage, like loadState above, is given the same propertyIds object, so the pass
        // gathers its property ids in one place.
        ProgramVariantSet* set =
            buildStageVariantSet(descriptions, stage, state.stateIntB, &pass->propertyIds, shader);
        pass->setStage(stage, set, shader);
        set->releaseDefault();
    }
    pass->dropExcludedVariants(shader);
    return pass;
}

ShaderPass* buildGrabPass(const PassRecord& record) {
    ShaderPass* pass = ShaderPass::create(kShaderPassGrab);
    pass->name = record.name;
    pass->tags.entries = record.tags.entries;
    if (!record.grabTextureName.empty()) pass->grabTextureNameId = propertyIdOf(record.grabTextureName.c_str());
    return pass;
}

// Splits at the last slash, because shader names may contain slashes themselves:
// "Custom/Lit/SHADOW" gives the shader "Custom/Lit" and the pass "SHADOW". Returns how many passes
// were added; 0 covers bad text, an unknown shader and an unknown pass alike.
int32_t resolveUsePass(const EngineString& text, SubShaderRuntime& subShader,
                       DynamicArray<ObjectReference>* references) {
    const char* begin = text.c_str();
    const char* slash = std::strrchr(begin, '/');
    if (slash == nullptr || slash == begin) return 0;
    const EngineString shaderName(begin, static_cast<size_t>(slash - begin));
    ShaderRuntime* runtime = nullptr;
    if (!findShader(shaderName.c_str(), references, &runtime) || runtime == nullptr || runtime->subShaders.empty()) {
        return 0;
    }
    // Only the first subshader of the other shader is searched. The passes found are shared with
    // it, not copied, and arrive with a reference already taken; as they bypass appendPass, the
    // count is raised by hand.
    const int32_t found = runtime->subShaders[0]->findPassesByName(slash + 1, subShader.passes);
    subShader.passCount += found;
    return found;
}

// One use-pass that finds nothing discards the whole subshader, and the result is null. A normal
// pass that cannot be built is merely left out.
SubShaderRuntime* buildSubShaderRuntime(const SubShaderRecord& serialized, DynamicArray<ObjectReference>* references,
                                        const ProgramSource* shader) {
    SubShaderRuntime* subShader = SubShaderRuntime::create(serialized.passes.size());
    for (const PassRecord& record : serialized.passes) {
        if (record.passType == kShaderPassNormal) {
            if (ShaderPass* pass = buildShaderPass(record, shader)) {
                subShader->appendPass(pass);
                // appendPass took its own reference, so the one from creation is given up here and
                // the subshader becomes the holder.
                pass->release();
            }
        } else if (record.passType == kShaderPassUse) {
            if (resolveUsePass(record.usePassText, *subShader, references) == 0) {
                // Also releases the passes appended so far, including those shared from other
                // shaders.
                subShader->destroy();
                return nullptr;
            }
        } else if (record.passType == kShaderPassGrab) {
            ShaderPass* pass = buildGrabPass(record);
            subShader->appendPass(pass);
            pass->release();
        }
    }
    subShader->tags.entries = serialized.tags.entries;
    subShader->level = serialized.level;
    return subShader;
}

// Reads an optional signed decimal after blanks; false when no digit follows.
bool readOffset(const char* text, int64_t* out) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') ++text;
    bool negative = false;
    // The sign must touch the digits: " +10" reads as 10, while "+ 10" fails the digit test below.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (*text < '0' || *text > '9') return false;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Stops growing once past 2^40, so the last step stays below about 1.1e13 and cannot
        // overflow 64 bits. Further digits are still consumed, and the caller clamps the result to
        // 32 bits anyway.
        if (value < (int64_t(1) << 40)) value = value * 10 + (*text - '0');
    }
    *out = negative ? -value : value;
    return true;
}

}  // namespace

// Changes only a to z, independent of the locale; other bytes, including those of multi-byte
// characters, pass unchanged.
EngineString toUpperAscii(const char* text) {
    EngineString upper(text);
    char* characters = upper.mutableData();
    for (uint32_t i = 0; i < upper.size(); ++i) {
        if (characters[i] >= 'a' && characters[i] <= 'z') characters[i] = static_cast<char>(characters[i] - 'a' + 'A');
    }
    return upper;
}

// Accepts a queue name in any case, with an optional offset: "Opaque" gives 2000, "Opaque+10"
// gives 2010 and "cutout-50" gives 2400. Text after the offset's digits is ignored. On failure the
// output is left untouched.
bool parseRenderQueue(const char* text, int32_t* out) {
    if (text == nullptr) return false;
    const EngineString upper = toUpperAscii(text);
    for (int32_t i = 0; i < kRenderQueueNameCount; ++i) {
        const size_t length = std::strlen(kRenderQueueNames[i]);
        if (std::strncmp(upper.c_str(), kRenderQueueNames[i], length) != 0) continue;
        if (upper.size() == length) {
            *out = kRenderQueueBases[i];
            return true;
        }
        int64_t offset = 0;
        // A name followed by something other than a number, such as "OPAQUEX", is not a match; the
        // search goes on and ends in false.
        if (!readOffset(upper.c_str() + length, &offset)) continue;
        // Summed in 64 bits so that a huge offset saturates at the 32-bit limits instead of
        // wrapping.
        int64_t queue = kRenderQueueBases[i] + offset;
        if (queue > INT32_MAX) queue = INT32_MAX;
        if (queue < INT32_MIN) queue = INT32_MIN;
        *out = static_cast<int32_t>(queue);
        return true;
    }
    return false;
}

// Returns a new table that the caller must release under kMemShaderRuntime, the label it is
// allocated with. Types 0 and 1 become vectors, 2 and 3 floats, 4 a texture entry; a description
// of another type adds nothing.
PropertyTable* buildDefaultProperties(const DynamicArray<PropertyDescriptionRecord>& descriptions) {
    void* memory = memAllocate(sizeof(PropertyTable), alignof(PropertyTable), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    PropertyTable* table = new (memory) PropertyTable(kMemShaderRuntime);
    for (const PropertyDescriptionRecord& description : descriptions) {
        const PropertyNameId id = propertyIdOf(description.name.c_str());
        // Type 0 is a colour by itself; the other vector and float types need the flag bit for it.
        const bool color = description.type == 0 || (description.flags & kPropertyDescriptionColor) != 0;
        const uint32_t flags = color ? kPropertyFlagColor : 0u;
        const float* v = description.defaultValue;
        switch (description.type) {
            case 0:
            case 1:
                table->setVector(id, Vector4(v[0], v[1], v[2], v[3]), flags);
                break;
            case 2:
            case 3:
                table->setFloat(id, v[0], flags);
                break;
            case 4: {
                // The declaration borrows the name's characters from the description. An empty
                // name is passed as null, meaning that no default texture was named.
                const TexturePropertyDeclaration declaration{
                    description.defaultTextureName.empty() ? nullptr : description.defaultTextureName.c_str(),
                    description.defaultTextureDimension};
                table->addTextureEntry(id, &declaration);
                break;
            }
            default:
                break;
        }
    }
    return table;
}

// --- Subshaders --------------------------------------------------------------------

SubShaderRuntime* SubShaderRuntime::create(int32_t passCapacity) {
    // Memory comes from the labelled allocator and the object is built in place, so it has to end
    // through destroy() rather than delete.
    void* memory =
        memAllocate(sizeof(SubShaderRuntime), alignof(SubShaderRuntime), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    return new (memory) SubShaderRuntime(passCapacity);
}

SubShaderRuntime::SubShaderRuntime(int32_t passCapacity) {
    // The test keeps a negative capacity from turning into a huge unsigned one.
    if (passCapacity > 0) passes.reserve(static_cast<uint32_t>(passCapacity));
}

// Drops this subshader's references only; a pass that another subshader shares lives on.
SubShaderRuntime::~SubShaderRuntime() {
    for (ShaderPass* pass : passes) pass->release();
    passes.clear();
}

void SubShaderRuntime::destroy() {
    this->~SubShaderRuntime();
    memFree(this, kMemShaderRuntime);
}

// Takes a reference of its own; the caller keeps the one it had and must release it if it no
// longer needs it.
void SubShaderRuntime::appendPass(ShaderPass* pass) {
    pass->addRef();
    passes.push_back(pass);
    passCount = passes.size();
}

// Removes the passes this device cannot run and tells whether the subshader is still usable. An
// unsupported pass without a mode tag, or with one of the two lit modes or the deferred fill mode,
// rejects the whole subshader; a pass of another mode is only taken out. The subshader may already
// have lost passes when the result is false.
bool SubShaderRuntime::checkSupport(const char* shaderName) {
    uint32_t removedModes = 0;
    uint32_t removedCategories = 0;
    bool removed = false;
    for (int32_t i = 0; i < passes.size();) {
        ShaderPass* pass = passes[i];
        pass->parseTags(shaderName);
        if (pass->isSupported(shaderName)) {
            ++i;
            continue;
        }
        const int32_t modeValue = pass->tags.find(kTagMode, -1);
        if (modeValue < 0 || modeValue == kTagModeLitBase || modeValue == kTagModeLitAdditive ||
            modeValue == kTagModeDeferredFill) {
            // Earlier turns of the loop may have erased passes, so the count is brought up to date
            // before leaving.
            passCount = passes.size();
            return false;
        }
        // Mode and category are noted before the release, which may drop the last reference to the
        // pass.
        removedModes |= 1u << pass->mode;
        if (pass->category() != kPassCategoryNone) removedCategories |= 1u << pass->category();
        pass->release();
        // The index stays put, since the next pass moves into the freed position.
        passes.erase(passes.begin() + i);
        removed = true;
    }
    // A second sweep removes supported passes that share a mode or category with a removed one. It
    // needs its own loop because such a pass may stand before the removed one: with passes A and B
    // of one mode and only B unsupported, A is kept at first and goes here.
    if (removed) {
        for (int32_t i = 0; i < passes.size();) {
            ShaderPass* pass = passes[i];
            const int32_t category = pass->category();
            const bool sameMode = (removedModes >> pass->mode & 1u) != 0;
            const bool sameCategory = category != kPassCategoryNone && (removedCategories >> category & 1u) != 0;
            if (!sameMode && !sameCategory) {
                ++i;
                continue;
            }
            pass->release();
            passes.erase(passes.begin() + i);
        }
        // Erasing shifts positions, so a stored index has to be found again; -1 means that no such
        // pass was known and needs no search.
        if (shadowCasterPassIndex != -1) shadowCasterPassIndex = findPassByMode(kPassModeShadowCaster);
    }
    passCount = passes.size();
    if (!passes.empty()) return true;
    logMessagef("A subshader has no pass this device supports.\n");
    logMessagef("Shader '%s': the subshader is left out.\n", shaderName != nullptr ? shaderName : "");
    return false;
}

// Returns the first pass whose mode tag names the mode, ignoring case, or -1. It compares the
// tag's text rather than the pass's mode field, and the range test guards the name table.
int32_t SubShaderRuntime::findPassByMode(int32_t mode) const {
    if (mode < 0 || mode >= kPassModeCount) return -1;
    for (int32_t i = 0; i < passes.size(); ++i) {
        const int32_t value = passes[i]->tags.find(kTagMode, -1);
        if (value >= 0 && compareIgnoreCase(tagIdToName(value), passModeNames[mode]) == 0) return i;
    }
    return -1;
}

// Matches the exact name, case included, and appends each match with a new reference that the
// owner of the output array must release. Several passes may share a name. The length test comes
// first so that memcmp stays inside both strings.
int32_t SubShaderRuntime::findPassesByName(const char* name, DynamicArray<ShaderPass*>& out) const {
    const size_t length = std::strlen(name);
    int32_t found = 0;
    for (ShaderPass* pass : passes) {
        if (pass->name.size() != length || std::memcmp(pass->name.c_str(), name, length) != 0) continue;
        pass->addRef();
        out.push_back(pass);
        ++found;
    }
    return found;
}

// Derives the category mask, mode flags, shadow pass index and queue from the passes and tags. It
// relies on each pass's mode being set, and has to run again after the pass list changes.
void SubShaderRuntime::resolve(const ProgramSource* shader) {
    categoryMask = 0;
    hasMode5 = hasMode4 = hasReservedVariant = hasMainCategory = 0;
    bool alwaysPass = false;
    for (const ShaderPass* pass : passes) {
        const int32_t category = modeToCategory(pass->mode);
        if (category != kPassCategoryNone) categoryMask |= 1 << category;
        if (pass->mode == kPassModeDeferredFill) {
            hasMode5 = 1;
            if (pass->hasReservedKeywordVariants() || pass->tags.find(kTagReservedVariant, -1) >= 0) {
                hasReservedVariant = 1;
            }
        } else if (pass->mode == kPassModeLitAdditive) {
            if ((pass->tagFlags & kPassTagIgnoresProjectors) != 0) hasMode4 = 1;
        } else if (pass->mode == kPassModeAlways) {
            alwaysPass = true;
        }
    }
    // Taken before the mask is widened below, so a subshader with only mode-0 passes serves the
    // forward and vertex categories without counting as one for a main render path.
    hasMainCategory = (categoryMask & kMainCategoryMask) != 0 ? 1 : 0;
    if (categoryMask == 0 && alwaysPass) categoryMask = kAlwaysPassCategoryMask;
    shadowCasterPassIndex = findPassByMode(kPassModeShadowCaster);
    if (tags.find(kTagCastsNoShadows, -1) == kTagValueYes) castsShadows = 0;
    // -1 says that the subshader has no queue of its own, which makes getRenderQueue answer with
    // the runtime's. A text that cannot be parsed is reported and leaves it at -1.
    renderQueue = -1;
    const int32_t queueValue = tags.find(kTagQueue, -1);
    if (queueValue >= 0) {
        const char* text = tagIdToName(queueValue);
        int32_t queue = 0;
        if (parseRenderQueue(text, &queue)) {
            renderQueue = queue;
        } else {
            reportBadQueue(text, shader);
        }
    }
}

// The copy shares the pass objects through added references but has its own pass list, so the
// support check can drop passes from the copy without changing the source's list.
SubShaderRuntime* copySubShaderRuntime(const SubShaderRuntime& source) {
    SubShaderRuntime* copy = SubShaderRuntime::create(source.passes.size());
    for (ShaderPass* pass : source.passes) copy->appendPass(pass);
    copy->passCount = source.passCount;
    copy->tags.entries = source.tags.entries;
    copy->level = source.level;
    copy->categoryMask = source.categoryMask;
    copy->hasMode5 = source.hasMode5;
    copy->hasMode4 = source.hasMode4;
    copy->hasReservedVariant = source.hasReservedVariant;
    copy->hasMainCategory = source.hasMainCategory;
    copy->castsShadows = source.castsShadows;
    copy->shadowCasterPassIndex = source.shadowCasterPassIndex;
    copy->renderQueue = source.renderQueue;
    return copy;
}

// --- The runtime -----------------------------------------------------------------

ShaderRuntime* ShaderRuntime::create() {
    void* memory = memAllocate(sizeof(ShaderRuntime), alignof(ShaderRuntime), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    return new (memory) ShaderRuntime();
}

ShaderRuntime::ShaderRuntime() = default;

// Subshaders set aside as unsupported are still owned by the runtime and are destroyed along with
// the active list.
ShaderRuntime::~ShaderRuntime() {
    for (SubShaderRuntime* subShader : subShaders) subShader->destroy();
    for (SubShaderRuntime* subShader : removedSubShaders) subShader->destroy();
    subShaders.clear();
    removedSubShaders.clear();
    if (defaultProperties != nullptr) defaultProperties->release(kMemShaderRuntime);
    defaultProperties = nullptr;
}

void ShaderRuntime::destroy() {
    this->~ShaderRuntime();
    memFree(this, kMemShaderRuntime);
}

// An override of -1 means the global level is used. An unchanged value returns early, so after a
// change of the global level resolveSubShaders has to be called directly.
void ShaderRuntime::setLevelOverride(int32_t level, const ProgramSource* shader) {
    if (level == levelOverride) return;
    levelOverride = level;
    resolveSubShaders(*this, shader);
}

// An index out of range, or a subshader without its own queue, falls back to the runtime's queue.
int32_t ShaderRuntime::getRenderQueue(int32_t subshaderIndex) const {
    if (subshaderIndex >= 0 && subshaderIndex < subShaders.size() && subShaders[subshaderIndex]->renderQueue != -1) {
        return subShaders[subshaderIndex]->renderQueue;
    }
    return renderQueue;
}

// With activeOnly set, only the active subshader is asked. Otherwise the first subshader in list
// order that has the tag answers; -1 means the tag was not found.
int32_t ShaderRuntime::getTag(int32_t tagId, bool activeOnly) const {
    if (activeOnly) {
        const SubShaderRuntime* active = activeSubShaderRuntime();
        return active != nullptr ? active->tags.find(tagId, -1) : -1;
    }
    for (const SubShaderRuntime* subShader : subShaders) {
        const int32_t value = subShader->tags.find(tagId, -1);
        if (value != -1) return value;
    }
    return -1;
}

// The returned text belongs to the dependency entry and is valid only while that entry stays in
// place. Null means that no dependency has exactly this name.
const char* ShaderRuntime::findDependency(const char* dependencyName) const {
    const size_t length = std::strlen(dependencyName);
    for (const ShaderDependency& dependency : dependencies) {
        if (dependency.name.size() == length && std::memcmp(dependency.name.c_str(), dependencyName, length) == 0) {
            return dependency.shaderName.c_str();
        }
    }
    return nullptr;
}

// Covers the passes of each subshader, not just the active one, so a later change of the active
// subshader finds its passes prepared.
void ShaderRuntime::prepareStateForKey(int32_t key, const PropertyTable* passProperties,
                                       const PropertyTable* contextProperties) {
    for (SubShaderRuntime* subShader : subShaders) {
        for (ShaderPass* pass : subShader->passes) pass->prepareStateForKey(key, passProperties, contextProperties);
    }
}

// Gives the caller a table of its own, empty when the shader has no defaults. The table's block is
// allocated under kMemShaderRuntime whatever label is passed; the label goes to the table's
// constructor.
PropertyTable* ShaderRuntime::copyDefaultProperties(MemoryLabel label) const {
    void* memory = memAllocate(sizeof(PropertyTable), alignof(PropertyTable), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    if (defaultProperties == nullptr) return new (memory) PropertyTable(label);
    return new (memory) PropertyTable(label, *defaultProperties);
}

void ShaderRuntime::removeUnsupportedSubShaders() {
    // Runs backwards so that an erase does not move the subshaders still to be checked. Ownership
    // passes to removedSubShaders, which therefore receives them in reverse order.
    for (int32_t i = subShaders.size() - 1; i >= 0; --i) {
        if (subShaders[i]->checkSupport(name.c_str())) continue;
        removedSubShaders.push_back(subShaders[i]);
        subShaders.erase(subShaders.begin() + i);
    }
}

void ShaderRuntime::purgeUnsupportedSubShaders() {
    removeUnsupportedSubShaders();
    for (SubShaderRuntime* subShader : removedSubShaders) subShader->destroy();
    removedSubShaders.clear();
}

// Appends copies after the shader's own subshaders, so at equal eligibility its own are chosen
// first. Copies are needed because each runtime destroys the subshaders in its list. A missing
// fallback is logged and the build goes on.
void ShaderRuntime::appendFallbackSubShaders(DynamicArray<ObjectReference>* references) {
    if (fallbackName.empty()) return;
    ShaderRuntime* fallback = nullptr;
    if (!findShader(fallbackName.c_str(), references, &fallback)) {
        logMessagef("Shader '%s': its fallback shader '%s' was not found.\n", name.c_str(), fallbackName.c_str());
        return;
    }
    // Falling back to itself is refused, as the loop below would then append to the very list it
    // walks.
    if (fallback == nullptr || fallback == this) {
        logMessagef("Shader '%s': its fallback shader '%s' has no runtime data.\n", name.c_str(),
                    fallbackName.c_str());
        return;
    }
    for (const SubShaderRuntime* subShader : fallback->subShaders) subShaders.push_back(copySubShaderRuntime(*subShader));
}

// A missing dependency is only logged and does not stop the build. The fallback's subshaders must
// already be in the list, so that they too are checked against the device.
void ShaderRuntime::checkDependenciesAndLink(DynamicArray<ObjectReference>* references) {
    for (const ShaderDependency& dependency : dependencies) {
        ShaderRuntime* found = nullptr;
        if (!findShader(dependency.shaderName.c_str(), references, &found)) {
            logMessagef("Shader '%s': dependency '%s' names the shader '%s', which was not found.\n", name.c_str(),
                        dependency.name.c_str(), dependency.shaderName.c_str());
        }
    }
    // Comes before the collection below, so that passes dropped here add no ids to
    // statePropertyIds.
    purgeUnsupportedSubShaders();
    for (SubShaderRuntime* subShader : subShaders) {
        for (ShaderPass* pass : subShader->passes) pass->collectStateProperties(defaultProperties, statePropertyIds);
    }
}

// Returns a runtime the caller must destroy, or null when the nesting limit is reached or no
// subshader can run. The caller still has to run resolveSubShaders before relying on the active
// subshader or the queue.
ShaderRuntime* buildShaderRuntime(const ParsedShaderForm& form, DynamicArray<ObjectReference>* dependencyReferences,
                                  bool dependenciesComplete, const ProgramSource* shader) {
    if (!dependenciesComplete && dependencyReferences != nullptr) dependencyReferences->clear();
    // Tested before counting this build: 16 builds can be under way on a thread, and a seventeenth
    // is refused.
    if (nestedShaderBuilds >= kMaxNestedShaderBuilds) {
        const StdString message = formatString(
            "Shader '%s': the shaders it builds on nest deeper than %d (do its fallbacks or use-passes form a "
            "cycle?); it is not built",
            form.name.c_str(), kMaxNestedShaderBuilds);
        reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, sourceInstance(shader));
        return nullptr;
    }
    const NestedBuild nested;
    ShaderRuntime* runtime = ShaderRuntime::create();
    // A fallback that names the shader itself is dropped, since looking it up would lead back to
    // the shader being built.
    if (!form.fallbackName.empty() && !(form.fallbackName == form.name)) runtime->fallbackName = form.fallbackName;
    runtime->name = form.name;
    runtime->secondName = form.extraName;
    runtime->dependencies.reserve(static_cast<uint32_t>(form.dependencies.size()));
    for (const ShaderDependencyName& dependency : form.dependencies) {
        runtime->dependencies.push_back(ShaderDependency{dependency.key, dependency.shaderName});
    }
    runtime->defaultProperties = buildDefaultProperties(form.properties);
    for (const SubShaderRecord& serialized : form.subShaders) {
        // A subshader whose use-pass could not be found comes back null and is skipped; the others
        // can still carry the shader.
        if (SubShaderRuntime* subShader = buildSubShaderRuntime(serialized, dependencyReferences, shader)) {
            runtime->subShaders.push_back(subShader);
        }
    }
    runtime->appendFallbackSubShaders(dependencyReferences);
    runtime->checkDependenciesAndLink(dependencyReferences);
    if (!runtime->subShaders.empty()) return runtime;
    if (form.suppressNoSubShaderMessage == 0) {
        logMessagef("No subshader of a shader can run on this device.\n");
        logMessagef("Shader '%s' falls back to the built-in fallback shader.\n", form.name.c_str());
    }
    runtime->destroy();
    return nullptr;
}

// Refreshes each subshader, then chooses the active one and one per category. The first eligible
// subshader in list order wins: at level 200, subshaders of levels 300, 200 and 100 give index 1.
void resolveSubShaders(ShaderRuntime& runtime, const ProgramSource* shader) {
    runtime.anyMainCategory = 0;
    for (SubShaderRuntime* subShader : runtime.subShaders) {
        subShader->resolve(shader);
        runtime.anyMainCategory |= subShader->hasMainCategory;
    }
    const int32_t level = runtime.levelOverride == -1 ? globalShaderLevel : runtime.levelOverride;
    auto eligible = [&](int32_t i) {
        const SubShaderRuntime* subShader = runtime.subShaders[i];
        return !subShader->passes.empty() && subShader->level <= level;
    };
    const int32_t count = runtime.subShaders.size();
    // Index 0 stays when no subshader is eligible, so being active does not prove that a subshader
    // fits the level.
    runtime.activeSubShader = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (eligible(i)) {
            runtime.activeSubShader = i;
            break;
        }
    }
    for (int32_t c = 0; c < kPassCategoryCount; ++c) {
        int32_t& chosen = runtime.categorySubShader[c];
        chosen = -1;
        for (int32_t i = 0; i < count && chosen < 0; ++i) {
            if (eligible(i) && (runtime.subShaders[i]->categoryMask >> c & 1) != 0) chosen = i;
        }
        // Except for the shadow category, a choice is withdrawn when an earlier category already
        // uses a subshader nearer the front. If category 0 chose subshader 0 and category 1 would
        // choose subshader 1, category 1 ends at -1; had both chosen subshader 0, both would
        // stand.
        if (c == kPassCategoryShadow || chosen < 0) continue;
        for (int32_t earlier = 0; earlier < c; ++earlier) {
            const int32_t other = runtime.categorySubShader[earlier];
            if (other != -1 && other < chosen) {
                chosen = -1;
                break;
            }
        }
    }
    // Set back to defaults before the early return, so values from an earlier resolve do not
    // linger when there is no active subshader.
    runtime.renderQueue = kDefaultRenderQueue;
    runtime.tag10Flag = 0;
    runtime.tagChoice = 0;
    const SubShaderRuntime* active = runtime.activeSubShaderRuntime();
    if (active == nullptr) return;
    // Unlike a subshader's own -1, the runtime's queue keeps kDefaultRenderQueue when the tag is
    // absent or cannot be parsed.
    const int32_t queueValue = active->tags.find(kTagQueue, -1);
    if (queueValue >= 0) {
        const char* text = tagIdToName(queueValue);
        int32_t queue = 0;
        if (parseRenderQueue(text, &queue)) {
            runtime.renderQueue = queue;
        } else {
            reportBadQueue(text, shader);
        }
    }
    runtime.tag10Flag = active->tags.find(kTagUnbatched, -1) == kTagValueYes ? 1 : 0;
    // A yes value gives 1 and the value named by kPathChoiceSecondValue gives 2; an absent tag or
    // another value leaves 0.
    const int32_t choice = active->tags.find(tagNameToId(kPathChoiceTagName), -1);
    if (choice == kTagValueYes) {
        runtime.tagChoice = 1;
    } else if (choice >= 0 && choice == tagNameToId(kPathChoiceSecondValue)) {
        runtime.tagChoice = 2;
    }
}

}  // namespace engine
