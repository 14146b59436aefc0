/*
 * Manages materials whose textures a generator library computes, from setup and input changes to
 * storage and global reload. Input setters change the records in generation_, and a rebuild goes
 * to the worker through the installed request sink. Finished work returns through
 * acceptGenerationData, which pushes the output records into the textures. bindOutputs has to run
 * before results can reach the textures, because it ties package data, image inputs and output
 * records to live objects and marks the material broken when a required one is missing. The
 * generator instance and the package data are reference counted and shared between copies of
 * GenerationData.
 */
#include "procedural/materials/GeneratedMaterial.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "core/memory/Memory.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTransfers.h"
#include "procedural/materials/GeneratedTexture.h"
#include "procedural/materials/ProceduralRequestSink.h"
#include "procedural/materials/ReadbackConversions.h"
#include "script/runtime/ScriptExceptions.h"

namespace engine {

namespace {
ClassDescriptor gGeneratedMaterialDescriptor{};
// Not owned: nothing here deletes the sink. Null means none is installed, and each user below
// tests for that, so materials can still load, change inputs and be destroyed without one.
ProceduralRequestSink* gSink = nullptr;
constexpr MemoryLabel kInstanceCopyLabel = static_cast<MemoryLabel>(50);
constexpr const char* kLegacyReservedSettingName = "reservedSetting";

// The length test comes first, so memcmp never reads past a shorter text and a prefix does not
// match: "time" against "timer" fails on 4 versus 5.
bool isNamed(const StdString& text, const char* name, size_t length) {
    return text.size() == length && std::memcmp(text.data(), name, length) == 0;
}

}  // namespace

// Compares the identifier and not the label, unlike findInput, so a label that happens to equal
// one of these names does not force a relink in applyInputValue.
bool isLinkedConstantInput(const InputRecord& input) {
    for (const char* name : kLinkedConstantInputNames) {
        if (isNamed(input.identifier, name, std::strlen(name))) return true;
    }
    return false;
}

ProceduralRequestSink* getProceduralRequestSink() { return gSink; }
void installProceduralRequestSink(ProceduralRequestSink* sink) { gSink = sink; }

// Takes over the handle in either outcome. On success the returned holder releases it in its
// destructor; when the allocation fails it is released here, so the caller must not release it
// again after a null result.
GeneratorInstance* createGeneratorInstanceHolder(genlib::GeneratorHandle handle) {
    void* block = memAllocate(sizeof(GeneratorInstance), kGeneratorInstanceAlignment, kMemProcedural, kAllocQuiet,
                              ENGINE_MEM_SITE);
    if (block == nullptr) {
        genlib::releaseGeneratorInstance(handle);
        return nullptr;
    }
    return new (block) GeneratorInstance(handle);
}

namespace {
// Atomic because the hook may be installed on one thread while an instance is destroyed on
// another.
std::atomic<GeneratorInstanceForgetHook> gForgetHook{nullptr};
}  // namespace

void setGeneratorInstanceForgetHook(GeneratorInstanceForgetHook hook) { gForgetHook.store(hook); }

GeneratorInstance::~GeneratorInstance() {
    // The hook runs first, while the handle is still held, so whoever remembers this instance as
    // the active one can drop the pointer before its contents go.
    if (GeneratorInstanceForgetHook hook = gForgetHook.load()) hook(this);
    if (handle_ != nullptr) genlib::releaseGeneratorInstance(handle_);
    // Linked data is freed only when this object owns it. Borrowed data belongs to someone else,
    // and freeing it here would lead to a double free.
    if (!dataBorrowed() && linkedData_ != nullptr) memFree(const_cast<void*>(linkedData_), kMemProcedural);
}

// ---- Image inputs ----

void ImageInputBinding::dropBuffers() {
    // The readback image was built with placement new, so its destructor is called by hand before
    // the block is freed; the wide buffer is a raw block and needs only the free. Both pointers
    // are nulled, which makes a second call harmless.
    if (readback != nullptr) {
        readback->~ImageBuffer();
        memFree(readback, kMemProcedural);
        readback = nullptr;
    }
    if (wideBuffer != nullptr) {
        memFree(wideBuffer, kMemProcedural);
        wideBuffer = nullptr;
    }
    // The pixels pointer may point into the readback just freed, since convertReadback sets it
    // that way, so it must not outlive the buffers.
    image.pixels = nullptr;
}

// Copies the description of the input but not its buffers. Sharing the pointers would make two
// bindings free the same block, so the copy starts with null pixels and has to obtain its own
// readback.
void ImageInputBinding::assign(const ImageInputBinding& other) {
    dropBuffers();
    texture = other.texture;
    image = other.image;
    image.pixels = nullptr;
    requestWidth = other.requestWidth;
    requestHeight = other.requestHeight;
    requestFormat = other.requestFormat;
    std::memcpy(requestTail, other.requestTail, sizeof requestTail);
}

// Reuses the existing image object and resets it to the requested size and format, so pixels from
// an earlier request must not be relied on after the call. Returns null when the object cannot be
// allocated. The binding keeps ownership.
ImageBuffer* ImageInputBinding::readbackImage(int32_t width, int32_t height, int32_t format) {
    if (readback == nullptr) {
        void* block = memAllocate(sizeof(ImageBuffer), 16, kMemProcedural, kAllocQuiet, ENGINE_MEM_SITE);
        if (block == nullptr) return nullptr;
        readback = new (block) ImageBuffer();
    }
    readback->reset(width, height, format, false);
    return readback;
}

// Picks the conversion from the two flags: one channel and not wide replaces the readback by an
// 8-bit grey image; one channel and wide writes 16-bit grey into wideBuffer; wide alone widens
// each channel into wideBuffer; neither leaves the pixels as read. The wide cases do not allocate
// wideBuffer, so the caller must have made it large enough beforehand.
void ImageInputBinding::convertReadback(bool oneChannel, bool wide, int32_t bytesPerPixel) {
    if (readback == nullptr || readback->pixels == nullptr) return;
    const int32_t count = readback->width * readback->height;
    if (oneChannel && !wide) {
        void* block = memAllocate(sizeof(ImageBuffer), 16, kMemProcedural, kAllocQuiet, ENGINE_MEM_SITE);
        if (block == nullptr) return;
        auto* grey = new (block) ImageBuffer(readback->width, readback->height, kTexFormatAlpha8);
        if (grey->pixels != nullptr) convertReadbackToGrey8(readback->pixels, count, grey->pixels);
        // The old readback is destroyed only after the conversion has read from it. The image
        // record is then pointed at the new pixels, because any earlier pointer into the old
        // readback is now dead.
        readback->~ImageBuffer();
        memFree(readback, kMemProcedural);
        readback = grey;
        image.pixels = grey->pixels;
    } else if (oneChannel) {
        convertReadbackToGrey16(readback->pixels, count, static_cast<uint16_t*>(wideBuffer));
    } else if (wide) {
        // A wide channel takes two bytes, so bytesPerPixel / 2 is the channel count. A 16 x 16
        // image at 8 bytes per pixel gives 256 * 4 = 1024 values to widen.
        widenReadbackChannels(readback->pixels, count * (bytesPerPixel / 2), static_cast<uint16_t*>(wideBuffer));
    }
}

void GenerationData::dropImageInputBuffers() {
    for (ImageInputBinding& binding : imageInputs) binding.dropBuffers();
}

// ---- GenerationData ----

void GenerationData::setInstance(GeneratorInstance* other) {
    // Retains the new instance before releasing the old one. When both are the same object with a
    // single reference, the opposite order would destroy it between the two steps. Passing null
    // just drops the reference; setPackageData follows the same pattern.
    if (other != nullptr) other->retain();
    if (instance != nullptr) instance->releaseShared();
    instance = other;
}

void GenerationData::setPackageData(GeneratorPackageData* other) {
    if (other != nullptr) other->retain();
    if (packageData != nullptr) packageData->releaseData();
    packageData = other;
}

void GenerationData::assign(const GenerationData& other) {
    setInstance(other.instance);
    setPackageData(other.packageData);
    // Self-assignment is tested only here because the two calls above already cope with it: each
    // retains and then releases the same object, leaving its count unchanged.
    if (&other == this) return;
    materialId = other.materialId;
    generatorName = other.generatorName;
    flags = other.flags;
    inputs = other.inputs;
    imageInputs = other.imageInputs;
    outputs = other.outputs;
    contentHash = other.contentHash;
    generationMode = other.generationMode;
}

void GenerationData::releaseReferences() {
    setInstance(nullptr);
    setPackageData(nullptr);
}

void GenerationData::captureFrom(const GeneratedMaterial& material) {
    // Takes a snapshot of the material and then refreshes each output's valid mark by checking
    // that its texture still resolves. An output whose id is not among the material's texture
    // references keeps the mark it was copied with.
    assign(material.generation());
    for (OutputRecord& output : outputs) {
        for (const ObjectReference& texture : material.outputTextures()) {
            if (texture.instanceId != output.textureId) continue;
            output.valid = resolveInstanceId(texture.instanceId) != nullptr ? 1 : 0;
            break;
        }
    }
}

// ---- The class ----

GeneratedMaterial::GeneratedMaterial(MemoryLabel label, int32_t mode) : MaterialAsset(label, mode) {}

GeneratedMaterial::~GeneratedMaterial() = default;

ClassDescriptor* GeneratedMaterial::staticDescriptor() { return &gGeneratedMaterialDescriptor; }
const ClassDescriptor* GeneratedMaterial::classDescriptor() const { return &gGeneratedMaterialDescriptor; }

void GeneratedMaterial::registerClass(ClassHook second, ClassHook shutdown) {
    ClassRegistration record = makeClassRegistration(&gGeneratedMaterialDescriptor, MaterialAsset::staticDescriptor(),
                                                     &createObjectFactory<GeneratedMaterial>, kClassNameGeneratedMaterial,
                                                     kClassIdGeneratedMaterial, sizeof(GeneratedMaterial), false);
    record.secondHook = second;
    record.shutdownHook = shutdown;
    registerClassRecord(record);
}

void GeneratedMaterial::bindOutputs() {
    // Stops at the first failure with the broken flag set, and later steps are then skipped. The
    // flag is never cleared here, so a caller that wants a fresh verdict must clear it first, as
    // createInstanceCopy does.
    if (outputTextures_.empty()) {
        generation_.flags |= kGenerationBroken;
        return;
    }
    GeneratorPackage* package = nullptr;
    if (ReflectedObject* object = resolveInstanceId(package_.instanceId)) {
        if (object->isDerivedFrom(*GeneratorPackage::staticDescriptor())) package = static_cast<GeneratorPackage*>(object);
    }
    if (package == nullptr) {
        package_.instanceId = 0;
        // Without a package nothing can be computed, but a material in stored mode lives from its
        // saved textures and may go on with null package data.
        if (generation_.generationMode != kGenerationModeStored) {
            generation_.flags |= kGenerationBroken;
            return;
        }
    }
    generation_.setPackageData(package != nullptr ? package->data() : nullptr);
    // k counts image inputs only, so imageInputs is a dense list. With inputs float, image, float,
    // image, the bindings land in slots 0 and 1, not 1 and 3. Existing slots are updated and
    // missing ones are appended.
    size_t k = 0;
    for (InputRecord& input : generation_.inputs) {
        if (input.type != kInputImage) continue;
        InstanceId texture = 0;
        if (input.value.texture.instanceId != 0) {
            if (resolveInstanceId(input.value.texture.instanceId) != nullptr) {
                texture = input.value.texture.instanceId;
            } else {
                // A reference to an object that no longer resolves is reset, so the input counts
                // as unset from here on.
                input.value.texture.instanceId = 0;
            }
        }
        if (k < generation_.imageInputs.size()) {
            generation_.imageInputs[k].texture = texture;
        } else {
            ImageInputBinding binding;
            binding.texture = texture;
            generation_.imageInputs.push_back(binding);
        }
        ++k;
    }
    // Keeps output record i paired with outputTextures_[i]; the loop below relies on that shared
    // index.
    generation_.outputs.resize(static_cast<size_t>(outputTextures_.size()));
    for (int32_t i = 0; i < outputTextures_.size(); ++i) {
        ObjectReference& reference = outputTextures_[i];
        OutputRecord& output = generation_.outputs[static_cast<size_t>(i)];
        output.textureId = reference.instanceId;
        GeneratedTexture* texture = OutputRecord::texture(output);
        if (texture == nullptr) reference.instanceId = 0;
        // Capture runs even for a null texture, before the early return, so the record is updated
        // for the missing texture as well.
        output.captureTexture(texture);
        if (texture == nullptr) {
            generation_.flags |= kGenerationBroken;
            return;
        }
        texture->setOwnerIfUnset(*this);
    }
}

void GeneratedMaterial::recreateOutputTextures(bool rename) {
    // Cleared first so that a later requestRebuild takes the normal path instead of replacing the
    // textures again.
    generation_.flags &= ~kGenerationRecreateOutputs;
    if (getGlobalModeFlag() && generation_.generationMode == kGenerationModeStored) return;
    for (ObjectReference& reference : outputTextures_) {
        OutputRecord named;
        named.textureId = reference.instanceId;
        GeneratedTexture* old = OutputRecord::texture(named);
        GeneratedTexture* fresh = old != nullptr ? GeneratedTexture::createReplacement(*old, *this) : nullptr;
        // A texture that is missing or cannot be replaced leaves id 0 in the reference.
        // bindOutputs below then finds no object for it and marks the material broken.
        reference.instanceId = fresh != nullptr ? fresh->getInstanceId() : 0;
        if (fresh != nullptr && rename) {
            const StdString name = StdString(fresh->getName()) + kOutputNameSuffix;
            fresh->setName(name.c_str());
        }
    }
    // The new textures have received no results yet, so each input is marked dirty and a full
    // regeneration is flagged.
    for (InputRecord& input : generation_.inputs) input.flags |= kInputDirty;
    generation_.flags |= kGenerationRegenerateAll;
    bindOutputs();
    const int32_t m = generation_.generationMode;
    if (m == kGenerationModeLazy || m == kGenerationModeEditedLazy) generation_.flags |= kGenerationAfterLinking;
    ProceduralRequestSink* sink = getProceduralRequestSink();
    // The request is the last operand on purpose: it is made only for an unbroken material that
    // has no instance yet, and the pending count rises only when the sink accepts it.
    if (sink != nullptr && !isBroken() && generation_.instance == nullptr && sink->requestLink(*this)) {
        ++pendingGenerations_;
    }
}

GeneratedTexture* GeneratedMaterial::findGeneratedTexture(const char* name) {
    // Returns the first texture whose name matches exactly, and null for a null name or no match.
    // Unset references and ids that no longer resolve to a texture are passed over.
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    for (const ObjectReference& reference : outputTextures_) {
        if (reference.instanceId == 0) continue;
        OutputRecord named;
        named.textureId = reference.instanceId;
        GeneratedTexture* texture = OutputRecord::texture(named);
        if (texture == nullptr) continue;
        const char* own = texture->getName();
        if (own != nullptr && std::strlen(own) == length && std::memcmp(own, name, length) == 0) return texture;
    }
    return nullptr;
}

void GenerationData::refreshOutputTextures(GeneratedMaterial&) {
    // Hands each record to its texture first and then asks the texture whether it holds generated
    // data, so valid reflects the state after the record was applied. Outputs without a live
    // texture are left as they are.
    for (OutputRecord& output : outputs) {
        GeneratedTexture* texture = OutputRecord::texture(output);
        if (texture == nullptr) continue;
        texture->applyOutputRecord(output);
        output.valid = texture->holdsGeneratedData() ? 1 : 0;
    }
}

void GeneratedMaterial::resolveAlphaSources() {
    for (OutputRecord& output : generation_.outputs) {
        // An output may name another output as the source of its alpha. A source id of 0 means
        // none, and a nonzero high word means it was resolved before. Otherwise the first output
        // with that id supplies its key for the high word. An id with no match stays unresolved
        // and is tried again on the next call.
        if (output.alphaSourceId == 0 || OutputRecord::highWord(output.alphaUid) != 0) continue;
        for (const OutputRecord& source : generation_.outputs) {
            if (source.outputId != output.alphaSourceId) continue;
            output.alphaUid = OutputRecord::withHighWord(output.alphaUid, source.key());
            break;
        }
    }
}

void GeneratedMaterial::finishSetup(int32_t mode) {
    MaterialAsset::finishSetup(mode);
    generation_.materialId = getInstanceId();
    // Binding comes before resolving alpha sources, which reads the output records that binding
    // sizes and fills, and before the isBroken test below, which depends on the flag binding may
    // set.
    bindOutputs();
    resolveAlphaSources();
    generation_.flags |= kGenerationRegenerateAll;
    const int32_t m = generation_.generationMode;
    const bool lazy = m == kGenerationModeLazy || m == 2 || m == kGenerationModeStored || m == kGenerationModeEditedLazy;
    ProceduralRequestSink* sink = getProceduralRequestSink();
    if (!lazy && !isBroken()) {
        // Set to 1 rather than incremented, because setup starts the count afresh. Lazy and stored
        // modes issue no request here, and neither does a broken material.
        pendingGenerations_ = 1;
        if (sink != nullptr) sink->requestGeneration(*this, false);
    }
    if (sink != nullptr) sink->addAnimatedMaterial(*this);
}

void GeneratedMaterial::prepareForDestruction() {
    MaterialAsset::prepareForDestruction();
    detachInstance();
    ProceduralRequestSink* sink = getProceduralRequestSink();
    if (sink != nullptr && (generation_.flags & kGenerationAnimated)) sink->removeAnimatedMaterial(getInstanceId());
}

void GeneratedMaterial::detachInstance() {
    ProceduralRequestSink* sink = getProceduralRequestSink();
    // The handle is passed to the sink before releaseReferences, which may drop the last reference
    // to the instance and with it the handle.
    if (sink != nullptr && generation_.instance != nullptr && generation_.instance->handle() != nullptr)
        sink->addImageInputOwner(generation_.instance->handle(), getInstanceId());
    generation_.releaseReferences();
    // Any later generation starts from a new link, so the inputs are marked dirty again and
    // nothing carries over from the old instance.
    for (InputRecord& input : generation_.inputs) input.flags |= kInputDirty;
    generation_.flags |= kGenerationRegenerateAll;
}

void GeneratedMaterial::requestRebuild() {
    // The first rebuild of an instance copy comes through here: it replaces the textures shared
    // with the source material by its own. recreateOutputTextures makes its own link request and
    // does its own counting, hence the return.
    if (generation_.flags & kGenerationRecreateOutputs) {
        recreateOutputTextures(true);
        return;
    }
    if (getGlobalModeFlag() && generation_.generationMode == kGenerationModeStored) return;
    ++pendingGenerations_;
    if (ProceduralRequestSink* sink = getProceduralRequestSink()) sink->requestGeneration(*this, false);
}

void GeneratedMaterial::rebuildTextures() { requestRebuild(); }

void GeneratedMaterial::rebuildTexturesImmediately() {
    // The request has to be queued before the wait, otherwise there would be nothing new to wait
    // for. Without a sink the call returns at once.
    rebuildTextures();
    if (ProceduralRequestSink* sink = getProceduralRequestSink()) sink->waitForMaterial(*this);
}

void GeneratedMaterial::updateAnimationTime(float t) {
    if (animationUpdateRate_ < 1) return;
    const float next = lastAnimationTime_ + static_cast<float>(animationUpdateRate_) / kAnimationRateScale;
    // Updates when more than one step has passed or when time ran backwards. With the last update
    // at 2.0 and a step of 0.5, t = 2.3 and t = 2.5 do nothing, while t = 2.6 and t = 1.0 both
    // update. The negated form also rejects a NaN time, since both comparisons are then false.
    if (!(lastAnimationTime_ > t || t > next)) return;
    lastAnimationTime_ = t;
    setInputFloat(kTimeInputName, t);
    requestRebuild();
}

MaterialAsset* GeneratedMaterial::createInstanceCopy() {
    auto* copy = static_cast<GeneratedMaterial*>(
        createObjectOfClass(&gGeneratedMaterialDescriptor, 0, kInstanceCopyLabel, kCreateRegisterLocked));
    if (copy == nullptr) return nullptr;
    copy->resetToDefaults();
    // Setup runs before the fields are filled in. As long as the copy has no output textures,
    // bindOutputs marks it broken, so no generation is requested for a half-built material.
    copy->finishSetup(kSetupEntityByCode);
    copy->package_ = package_;
    copy->generation_.generatorName = generation_.generatorName;
    copy->reservedSettingA_ = reservedSettingA_;
    copy->reservedSettingB_ = reservedSettingB_;
    copy->reservedFlag_ = reservedFlag_;
    copy->outputTextures_.clear();
    // The copy refers to the same textures as its source for now. kGenerationRecreateOutputs, set
    // below, makes its first requestRebuild replace them, so the source's textures are not
    // overwritten.
    for (const ObjectReference& texture : outputTextures_) copy->outputTextures_.push_back(texture);
    copy->animationUpdateRate_ = animationUpdateRate_;
    copy->generation_.inputs = generation_.inputs;
    copy->generation_.generationMode = generation_.generationMode;
    copy->generation_.contentHash = generation_.contentHash;
    copy->generation_.setPackageData(generation_.packageData);
    copy->generation_.flags = (generation_.flags & ~kGenerationLinkedConstants) | kGenerationReuseCachedLink |
                              kGenerationRecreateOutputs;
    // A frozen material has given up its package, so binding the copy would only mark it broken.
    // Otherwise the broken flag taken over from the source is cleared and binding decides anew.
    if (!(generation_.flags & kGenerationFrozen)) {
        copy->generation_.flags &= ~kGenerationBroken;
        copy->bindOutputs();
    }
    return copy;
}

void GeneratedMaterial::acceptGenerationData(const GenerationData& copy) {
    // Inputs may have been set while the worker was computing, and assign replaces the whole list.
    // The current values are therefore saved and put back by index, up to the shorter list. If an
    // input was 0.2 when the copy was taken and is 0.7 now, it stays 0.7.
    const InputList kept = generation_.inputs;
    generation_.assign(copy);
    const size_t common = std::min(kept.size(), generation_.inputs.size());
    for (size_t i = 0; i < common; ++i) generation_.inputs[i].value = kept[i].value;
    generation_.refreshOutputTextures(*this);
}

void GeneratedMaterial::freeze() {
    if (generation_.flags & kGenerationFrozen) return;
    // Waits first, so outstanding work on this material is finished before its buffers, instance
    // and package data are released. A second call returns at the flag test above.
    if (ProceduralRequestSink* sink = getProceduralRequestSink()) sink->waitForMaterial(*this);
    generation_.dropImageInputBuffers();
    generation_.releaseReferences();
    package_ = ObjectReference{};
    for (InputRecord& input : generation_.inputs) {
        // Image references are cleared along with the package, so a frozen material no longer
        // refers to its source textures.
        if (input.type == kInputImage) input.value.texture = ObjectReference{};
    }
    generation_.flags |= kGenerationFrozen;
}

bool GeneratedMaterial::warnIfLocked(const char* operation) {
    // True tells the caller to give up the operation; the script error has then been raised
    // already.
    if (!(generation_.flags & kGenerationFrozen)) return false;
    raiseScriptInvalidOperationError("%s: the generated material '%s' is frozen and cannot be changed", operation,
                                     getName());
    return true;
}

// ---- Inputs ----

InputRecord* GeneratedMaterial::findInput(const char* name) {
    // Identifiers win over labels because they are searched in a pass of their own. If input 0 has
    // the label "size" and input 1 the identifier "size", input 1 is returned. The pointer leads
    // into generation_.inputs and must not be kept across anything that replaces that list, such
    // as acceptGenerationData.
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    for (InputRecord& input : generation_.inputs) {
        if (isNamed(input.identifier, name, length)) return &input;
    }
    for (InputRecord& input : generation_.inputs) {
        if (isNamed(input.label, name, length)) return &input;
    }
    return nullptr;
}

bool GeneratedMaterial::getInputBoolean(const char* name) {
    const InputRecord* input = findInput(name);
    return input != nullptr && input->value.components[0] > kInputTruthThreshold;
}

float GeneratedMaterial::getInputFloat(const char* name) {
    const InputRecord* input = findInput(name);
    return input != nullptr ? input->value.components[0] : 0.0f;
}

Vector4 GeneratedMaterial::getInputVector(const char* name) {
    const InputRecord* input = findInput(name);
    if (input == nullptr) return Vector4();
    const float* c = input->value.components;
    return Vector4(c[0], c[1], c[2], c[3]);
}

ColorRGBAf GeneratedMaterial::getInputColor(const char* name) {
    const InputRecord* input = findInput(name);
    if (input == nullptr) return ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    const float* c = input->value.components;
    return ColorRGBAf(c[0], c[1], c[2], c[3]);
}

int32_t GeneratedMaterial::getInputEnum(const char* name) {
    const InputRecord* input = findInput(name);
    if (input == nullptr) return -1;
    const float v = input->value.components[0];
    // Converting a float outside the int32 range is undefined behaviour in C++, so such values are
    // refused first; NaN fails both comparisons and is refused too.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return -1;
    // The result is the position in the option list, not the stored value. With option values 0, 5
    // and 9, a component of 5.0 returns 1, and a value that matches no option returns -1.
    const int32_t whole = static_cast<int32_t>(v);
    for (size_t i = 0; i < input->options.size(); ++i) {
        if (input->options[i].value == whole) return static_cast<int32_t>(i);
    }
    return -1;
}

ReflectedObject* GeneratedMaterial::getInputTexture(const char* name) {
    const InputRecord* input = findInput(name);
    if (input == nullptr || input->type != kInputImage) return nullptr;
    return resolveInstanceId(input->value.texture.instanceId);
}

void GeneratedMaterial::setInputValue(const char* name, const InputValue& value) {
    if (!checkModifiable()) return;
    InputRecord* input = findInput(name);
    if (input == nullptr) return;
    // The manager's input-change step: a broken material takes no change.
    if (isBroken()) return;
    applyInputValue(*input, value);
}

void GeneratedMaterial::setInputBoolean(const char* name, bool on) {
    InputValue value;
    value.components[0] = on ? kInputTrueValue : 0.0f;
    setInputValue(name, value);
}

void GeneratedMaterial::setInputFloat(const char* name, float v) {
    InputValue value;
    value.components[0] = v;
    setInputValue(name, value);
}

void GeneratedMaterial::setInputVector(const char* name, const Vector4& v) {
    InputValue value;
    value.components[0] = v.x;
    value.components[1] = v.y;
    value.components[2] = v.z;
    value.components[3] = v.w;
    setInputValue(name, value);
}

void GeneratedMaterial::setInputColor(const char* name, const ColorRGBAf& c) {
    InputValue value;
    value.components[0] = c.r;
    value.components[1] = c.g;
    value.components[2] = c.b;
    value.components[3] = c.a;
    setInputValue(name, value);
}

void GeneratedMaterial::setInputEnum(const char* name, int32_t index) {
    if (!checkModifiable()) return;
    InputRecord* input = findInput(name);
    // Takes a position and stores the option's value, the inverse of getInputEnum: with option
    // values 0, 5 and 9, index 1 stores 5.0. An index outside the list is ignored.
    if (input == nullptr || index < 0 || static_cast<size_t>(index) >= input->options.size()) return;
    InputValue value;
    value.components[0] = static_cast<float>(input->options[index].value);
    if (isBroken()) return;
    applyInputValue(*input, value);
}

void GeneratedMaterial::applyInputValue(InputRecord& input, const InputValue& given) {
    InputValue value = given;
    // Normalises before comparing, so a given value that normalises to the one already stored does
    // not count as a change.
    input.normalizeValue(value.components);
    bool changed = true;
    if (input.widgetKind == kWidgetTextureReference) {
        if (!(value.texture == input.value.texture)) input.value.texture = value.texture;
    } else {
        // Compares and copies only the components the type has. A three-component input uses 12
        // bytes and its fourth component is never touched. The comparison is bitwise, so 0.0 and
        // -0.0 count as different.
        const int32_t n = componentCountOfInputType(input.type);
        if (n <= 0 || std::memcmp(value.components, input.value.components, sizeof(float) * n) == 0) {
            changed = false;
        } else {
            std::memcpy(input.value.components, value.components, sizeof(float) * n);
        }
    }
    if (changed) {
        input.flags |= kInputChanged;
        // In the two edited modes one changed input marks the whole set dirty, so the next
        // generation recomputes everything instead of just what depends on that input.
        if (generation_.generationMode == kGenerationModeEdited ||
            generation_.generationMode == kGenerationModeEditedLazy) {
            generation_.flags |= kGenerationInputsEdited | kGenerationRegenerateAll;
            for (InputRecord& each : generation_.inputs) each.flags |= kInputDirty;
        }
    }
    // Such an input was linked into the instance as a constant, so a new value cannot reach it
    // there and the instance is given up. The flag is cleared so that this happens once per link.
    if ((generation_.flags & kGenerationLinkedConstants) && isLinkedConstantInput(input)) {
        generation_.flags &= ~kGenerationLinkedConstants;
        detachInstance();
        ReflectedObject* object = resolveInstanceId(package_.instanceId);
        if (object != nullptr && object->isDerivedFrom(*GeneratorPackage::staticDescriptor())) {
            // detachInstance also released the package data, which the next link needs, so it is
            // fetched again from the package.
            generation_.setPackageData(static_cast<GeneratorPackage*>(object)->data());
        }
    }
}

void GeneratedMaterial::setImageInput(const char* identifier, ReflectedObject* texture) {
    if (!checkModifiable() || identifier == nullptr) return;
    const size_t length = std::strlen(identifier);
    size_t count = 0;
    for (InputRecord& input : generation_.inputs) {
        if (!isNamed(input.identifier, identifier, length)) {
            // Counts the texture inputs passed over, which gives the slot in imageInputs. With
            // inputs float, texture A, texture B, setting B arrives with count 1. Only identifiers
            // are matched here, not labels.
            if (input.widgetKind == kWidgetTextureReference) ++count;
            continue;
        }
        if (input.widgetKind != kWidgetTextureReference || count >= generation_.imageInputs.size()) return;
        const InstanceId id = texture != nullptr ? texture->getInstanceId() : 0;
        // The binding and the input value hold the same id and have to change together. The value
        // goes through the sink when there is one, otherwise straight to applyInputValue.
        generation_.imageInputs[count].texture = id;
        InputValue value;
        value.texture.instanceId = id;
        if (ProceduralRequestSink* sink = getProceduralRequestSink()) {
            sink->onInputChanged(*this, input, value);
        } else if (!isBroken()) {
            applyInputValue(input, value);
        }
        return;
    }
}

bool GeneratedMaterial::checkModifiable() {
    // Both conditions are needed: stored mode alone still accepts changes while the global mode
    // flag is off. A refusal is reported as a warning and not as an error.
    if (getGlobalModeFlag() && generation_.generationMode == kGenerationModeStored) {
        const StdString text = formatString(
            "The inputs of generated material '%s' are read-only: it uses its stored textures", getName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, getInstanceId());
        return false;
    }
    return true;
}

bool GeneratedMaterial::isInputCached(const char* name) {
    const InputRecord* input = findInput(name);
    return input != nullptr && (input->flags & kInputCached) != 0;
}

InputRecord* GeneratedMaterial::setInputCached(const char* name, bool on) {
    InputRecord* input = findInput(name);
    if (input == nullptr) return nullptr;
    input->flags = on ? (input->flags | kInputCached) : (input->flags & ~kInputCached);
    return input;
}

void GeneratedMaterial::clearCacheAndRebuild() {
    if (warnIfLocked("clearCacheAndRebuild")) return;
    // The cache marks are removed even from a broken material; only the request is withheld from
    // it.
    for (InputRecord& input : generation_.inputs) input.flags &= ~kInputCached;
    if (isBroken()) return;
    if (ProceduralRequestSink* sink = getProceduralRequestSink()) sink->requestGeneration(*this, true);
}

// ---- Stored form ----

template <GeneratedMaterial::TransferKind K, typename Kind>
void GeneratedMaterial::transferFields(Kind& kind) {
    // One body serves reading, writing, schema and remapping, so the streamed read and write visit
    // the fields in the same order. A field added or moved here changes the stored layout for
    // both.
    constexpr bool isRead = K == TransferKind::Converting || K == TransferKind::Streamed;
    if constexpr (K == TransferKind::Converting) {
        if (kind.reader.versionAtLeast(2)) {
            int32_t legacy = reservedSettingA_;
            kind.field(kLegacyReservedSettingName, legacy);
            reservedSettingA_ = legacy;
            reservedSettingB_ = legacy;
        } else {
            kind.field("reservedSettingA", reservedSettingA_);
            kind.field("reservedSettingB", reservedSettingB_);
        }
        bool flag = true;
        kind.field("reservedFlag", flag);
        reservedFlag_ = flag;
    } else {
        kind.field("reservedSettingA", reservedSettingA_);
        kind.field("reservedSettingB", reservedSettingB_);
        kind.field("reservedFlag", reservedFlag_);
    }
    kind.align();
    kind.field("outputTextures", outputTextures_);
    kind.field("flags", generation_.flags);
    if constexpr (isRead) {
        // The mode bits are split out of the flag word before the generationMode field is read, so
        // they act as its starting value and an explicitly stored mode replaces them.
        generation_.generationMode = static_cast<int32_t>(generation_.flags & kGenerationLegacyMode);
        generation_.flags &= ~kGenerationLegacyMode;
    }
    if constexpr (K != TransferKind::Remap) generation_.flags &= ~kGenerationInputsEdited;
    kind.field("generationMode", generation_.generationMode);
    kind.field("package", package_);
    kind.field("inputs", generation_.inputs);
    kind.field("generatorName", generation_.generatorName);
    kind.align();
    // An empty generator name falls back to the object's own name, and to an empty string when
    // there is none, so a null pointer is never assigned.
    if (generation_.generatorName.empty()) generation_.generatorName = getName() != nullptr ? getName() : "";
    kind.field("animationUpdateRate", animationUpdateRate_);
    kind.field("contentHash", generation_.contentHash);
}

void GeneratedMaterial::transferSafeRead(ConvertingReader& transfer) {
    // The base class transfers its fields first here and in the other five entry points, so the
    // material's own fields follow the base's in the stored form.
    MaterialAsset::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields<TransferKind::Converting>(kind);
}

void GeneratedMaterial::transferSchema(SchemaTreeBuilder& transfer) {
    MaterialAsset::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields<TransferKind::Schema>(kind);
}

void GeneratedMaterial::transferReadSwapped(ArchiveReader& transfer) {
    MaterialAsset::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields<TransferKind::Streamed>(kind);
}

void GeneratedMaterial::transferRead(ArchiveReader& transfer) {
    MaterialAsset::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields<TransferKind::Streamed>(kind);
}

void GeneratedMaterial::transferWrite(ArchiveWriter& transfer) {
    MaterialAsset::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields<TransferKind::Write>(kind);
}

void GeneratedMaterial::transferRemap(ReferenceRemapper& transfer) {
    MaterialAsset::transferRemap(transfer);
    RemapKind kind{transfer};
    transferFields<TransferKind::Remap>(kind);
}

// ---- Global reload ----

void reloadAllGeneratedMaterials(bool unload, bool reload) {
    DynamicArray<ReflectedObject*> materials(kMemScratch);
    collectObjectsOfType(&gGeneratedMaterialDescriptor, materials, true);
    if (materials.empty()) return;
    ProceduralRequestSink* sink = getProceduralRequestSink();
    // Outstanding work is drained before textures are dropped below, and the closing wait lets the
    // requests made in the loop finish before the function returns.
    if (sink != nullptr) sink->waitUntilIdle();
    for (ReflectedObject* object : materials) {
        auto* material = static_cast<GeneratedMaterial*>(object);
        bool canRegenerate = reload;
        if (unload) {
            for (const ObjectReference& reference : material->outputTextures()) {
                OutputRecord named;
                named.textureId = reference.instanceId;
                GeneratedTexture* texture = OutputRecord::texture(named);
                if (texture == nullptr) continue;
                const int32_t state = texture->outputRecord().state;
                if (state == kOutputStateStoredPixels || state == kOutputStateGenerated) {
                    texture->invalidateData();
                    texture->releaseGpuTexture(false);
                } else {
                    // One live texture in any other state keeps the whole material from being
                    // rebuilt or uploaded again, though the loop still goes through its remaining
                    // textures.
                    canRegenerate = false;
                }
            }
        }
        if (!(reload && canRegenerate)) continue;
        // Computed materials are marked fully dirty and queued for regeneration. Stored ones are
        // not computed, so their textures are uploaded again instead.
        if (material->generationMode() != kGenerationModeStored) {
            for (InputRecord& input : material->generation().inputs) input.flags |= kInputDirty;
            material->generation().flags |= kGenerationRegenerateAll;
            material->rebuildTextures();
        } else {
            for (const ObjectReference& reference : material->outputTextures()) {
                OutputRecord named;
                named.textureId = reference.instanceId;
                if (GeneratedTexture* texture = OutputRecord::texture(named)) texture->reupload();
            }
        }
    }
    if (sink != nullptr) sink->waitUntilIdle();
}

}  // namespace engine
