#pragma once
// A material whose textures are computed by the generation library from a
// generator package and named input values (class 185). Renderers use it as
// any material; its own part is the inputs, the output textures and a
// copyable GenerationData record that the procedural manager works on.
//
// Stored after the material's fields: reservedSettingA, reservedSettingB
// (int32), reservedFlag (bool, padded), outputTextures (array of
// references), flags (uint32), generationMode (int32), package (reference),
// inputs (array of InputRecord), generatorName (string, padded),
// animationUpdateRate (int32), contentHash (16 bytes). After a transfer:
// the inputs-edited bit is clear in memory (a write stores it first); a
// read moves the legacy bit 0x1 into generationMode; an empty generatorName
// becomes the material's name; a converting read of version 2 or older takes
// one legacy "reservedSetting" for both reserved settings, and a missing
// reservedFlag reads as true.
//
// Main thread only; the worker sees GenerationData copies, whose shared
// members carry atomic reference counts.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/text/StringUtils.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/textures/images/ImageRef.h"
#include "loading/Identifier16.h"
#include "math/Color.h"
#include "math/Vector4.h"
#include "objects/serialize/ObjectReference.h"
#include "procedural/materials/GeneratorInstance.h"
#include "procedural/materials/GenerationPass.h"
#include "procedural/materials/GeneratorPackage.h"
#include "procedural/materials/ProceduralInputs.h"

namespace engine {

class GeneratedTexture;

// Flag bits of GenerationData::flags.
constexpr uint32_t kGenerationLegacyMode = 0x1;
constexpr uint32_t kGenerationAnimated = 0x4;
constexpr uint32_t kGenerationRecreateOutputs = 0x8;
constexpr uint32_t kGenerationLinkedConstants = 0x20;
constexpr uint32_t kGenerationAfterLinking = 0x40;
constexpr uint32_t kGenerationReuseCachedLink = 0x80;
constexpr uint32_t kGenerationBroken = 0x800;
constexpr uint32_t kGenerationReadable = 0x1000;
constexpr uint32_t kGenerationPendingInstance = 0x8000;
constexpr uint32_t kGenerationStored = 0x10000;
constexpr uint32_t kGenerationInputsEdited = 0x20000;
constexpr uint32_t kGenerationFrozen = 0x40000;
constexpr uint32_t kGenerationRegenerateAll = 0x80000;

// generationMode values with a meaning of their own.
constexpr int32_t kGenerationModeLazy = 0;
constexpr int32_t kGenerationModeOnLoad = 1;
constexpr int32_t kGenerationModeStored = 3;
constexpr int32_t kGenerationModeEdited = 4;
constexpr int32_t kGenerationModeEditedLazy = 5;

// Appended to the name of a texture that replaces an output of an instance copy.
constexpr const char* kOutputNameSuffix = " (Clone)";
static_assert(sizeof(" (Clone)") == 9, "the suffix is 8 characters");

// updateAnimationTime refreshes when t > last + animationUpdateRate / kAnimationRateScale.
constexpr float kAnimationRateScale = 1000.0f;

// One output: the texture it fills and its ids. uid and alphaUid hold the
// library's output id in the linked program in their low word and the key
// (the output's id in the package) in their high word.
// Bits of OutputRecord::recordFlags.
constexpr uint32_t kOutputHoldsDeviceTexture = 0x2;
constexpr uint32_t kOutputRebindAfterUpload = 0x4;

struct OutputRecord {
    InstanceId textureId = 0;
    uint32_t outputId = 0;
    uint32_t recordFlags = 0;
    uint32_t alphaSourceId = 0;
    uint32_t declaredSourceUid = 0;
    int32_t textureFormat = 0;
    int32_t imageKind = 0;
    uint8_t alphaFromChannel0 = 1;
    uint8_t invertedRanges = 0;
    uint32_t sourceUid = 0;
    uint64_t uid = 0;
    uint64_t alphaUid = 0;
    int32_t state = 0;
    uint8_t valid = 0;
    int32_t channelMapping = 0;

    static uint32_t lowWord(uint64_t uid) { return static_cast<uint32_t>(uid); }
    static uint32_t highWord(uint64_t uid) { return static_cast<uint32_t>(uid >> 32); }
    static uint64_t withLowWord(uint64_t uid, uint32_t low) { return (uid & ~uint64_t(0xFFFFFFFFu)) | low; }
    static uint64_t withHighWord(uint64_t uid, uint32_t high) { return (uid & 0xFFFFFFFFu) | (uint64_t(high) << 32); }
    uint32_t key() const { return highWord(uid); }
    void setOutputId(uint32_t libraryId) { uid = withLowWord(uid, libraryId); }
    // This record := the texture's own (its channel mapping the texture's
    // usage mode, valid when it holds generated data), or the default record.
    void captureTexture(const GeneratedTexture* texture);
    // The live generated texture the record names, or null.
    static GeneratedTexture* texture(const OutputRecord& record);
};

// One image input of a GenerationData, in the order of the image inputs:
// the bound texture, the image record handed to the library as the input's
// value (the answer to its image requests is read from it), the last
// request, and the buffers the answer lives in. The buffers belong to this
// binding alone: a copy takes the texture, the record (without pixels) and
// the request, never the buffers, so no two bindings free one block.
struct ImageInputBinding {
    ImageInputBinding() = default;
    ImageInputBinding(const ImageInputBinding& other) { assign(other); }
    ImageInputBinding& operator=(const ImageInputBinding& other) {
        if (&other != this) assign(other);
        return *this;
    }
    // A move (a growing list) keeps the buffers with the moved binding.
    ImageInputBinding(ImageInputBinding&& other) noexcept { take(other); }
    ImageInputBinding& operator=(ImageInputBinding&& other) noexcept {
        if (&other != this) {
            dropBuffers();
            take(other);
        }
        return *this;
    }
    ~ImageInputBinding() { dropBuffers(); }

    // Frees this binding's buffers, then takes the other's texture, image
    // record and request.
    void assign(const ImageInputBinding& other);
    // The read-back image (object under kMemProcedural, pixels under the
    // image label) and the wide buffer freed; the record holds no pixels.
    void dropBuffers();
    // The read-back image in that size and texture format (made or reset).
    ImageBuffer* readbackImage(int32_t width, int32_t height, int32_t format);
    // The read-back RGB or RGBA bytes into the delivered layout.
    void convertReadback(bool oneChannel, bool wide, int32_t bytesPerPixel);

    InstanceId texture = 0;
    GeneratedImage image;
    int32_t requestWidth = 0;
    int32_t requestHeight = 0;
    uint8_t requestFormat = 0;
    uint8_t requestTail[3] = {};
    ImageBuffer* readback = nullptr;
    void* wideBuffer = nullptr;

private:
    void take(ImageInputBinding& other) noexcept {
        texture = other.texture;
        image = other.image;
        requestWidth = other.requestWidth;
        requestHeight = other.requestHeight;
        requestFormat = other.requestFormat;
        for (int i = 0; i < 3; ++i) requestTail[i] = other.requestTail[i];
        readback = other.readback;
        wideBuffer = other.wideBuffer;
        other.readback = nullptr;
        other.wideBuffer = nullptr;
        other.image.pixels = nullptr;
    }
};

class GenerationData {
public:
    GenerationData() = default;
    GenerationData(const GenerationData& other) { assign(other); }
    GenerationData& operator=(const GenerationData& other) {
        assign(other);
        return *this;
    }
    ~GenerationData() { releaseReferences(); }

    // Copies every field; shared members take the other's reference first.
    void assign(const GenerationData& other);
    // This record := the material's, with each output's valid byte from its texture.
    void captureFrom(const class GeneratedMaterial& material);
    // Drops the instance and the package data.
    void releaseReferences();
    void setInstance(GeneratorInstance* instance);
    void setPackageData(GeneratorPackageData* data);

    // One pass: true when the results hold this pass's images or the copy
    // is broken; false when nothing had to be computed.
    bool generate(GenerationPassHost& host, GenerationResults& results);
    void pushInputs(GenerationPassHost& host, int32_t pass, bool& changed, OutputKeySet& altered);
    void queueOutputs(GenerationPassHost& host, int32_t pass, bool& changed, OutputKeySet& altered,
                      const OutputKeySet& loaded);
    // Each record whose texture lives takes the texture's part back.
    void refreshOutputTextures(class GeneratedMaterial& material);
    // Every image input's read-back buffers freed.
    void dropImageInputBuffers();

    InstanceId materialId = 0;
    GeneratorInstance* instance = nullptr;
    GeneratorPackageData* packageData = nullptr;
    StdString generatorName;
    uint32_t flags = 0;
    InputList inputs;
    std::vector<ImageInputBinding> imageInputs;
    std::vector<OutputRecord> outputs;
    Identifier16 contentHash;
    int32_t generationMode = kGenerationModeOnLoad;
};

class GeneratedMaterial final : public MaterialAsset {
public:
    GeneratedMaterial(MemoryLabel label, int32_t mode);
    ~GeneratedMaterial() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    // The second start-up hook and the shut-down hook (the manager's creation and removal).
    static void registerClass(ClassHook second, ClassHook shutdown);

    void finishSetup(int32_t mode) override;
    void prepareForDestruction() override;
    MaterialAsset* createInstanceCopy() override;

    // Generation.
    void rebuildTextures();
    void rebuildTexturesImmediately();
    void updateAnimationTime(float seconds);
    void acceptGenerationData(const GenerationData& copy);
    // Gives up the linked instance and package data; every input dirty.
    void detachInstance();
    // Outputs resolve, the package resolves (or mode 3): else broken.
    void bindOutputs();
    // Every output texture replaced by a new one (named with
    // kOutputNameSuffix when renaming), then bound and linked again.
    void recreateOutputTextures(bool rename);
    // The output texture of exactly that name, or null.
    GeneratedTexture* findGeneratedTexture(const char* name);
    // An output whose alpha comes from another output takes that output's key.
    void resolveAlphaSources();
    void freeze();

    // Inputs by name (identifier first, then label).
    InputRecord* findInput(const char* name);
    bool hasInput(const char* name) { return findInput(name) != nullptr; }
    bool getInputBoolean(const char* name);
    float getInputFloat(const char* name);
    Vector4 getInputVector(const char* name);
    ColorRGBAf getInputColor(const char* name);
    int32_t getInputEnum(const char* name);
    ReflectedObject* getInputTexture(const char* name);
    void setInputBoolean(const char* name, bool value);
    void setInputFloat(const char* name, float value);
    void setInputVector(const char* name, const Vector4& value);
    void setInputColor(const char* name, const ColorRGBAf& value);
    void setInputEnum(const char* name, int32_t index);
    void applyInputValue(InputRecord& input, const InputValue& value);
    // The texture-reference input of that identifier binds the texture (null: none).
    void setImageInput(const char* identifier, ReflectedObject* texture);
    bool checkModifiable();
    bool isInputCached(const char* name);
    InputRecord* setInputCached(const char* name, bool on);
    void clearCacheAndRebuild();
    bool isInputVisible(const char* name);
    // Script entry guard: true (and the script error raised) when frozen.
    bool warnIfLocked(const char* operation);

    // Presets.
    StdString exportPreset();
    bool applyPreset(const char* text, size_t length);

    // State.
    GenerationData& generation() { return generation_; }
    const GenerationData& generation() const { return generation_; }
    uint32_t flags() const { return generation_.flags; }
    bool isBroken() const { return (generation_.flags & kGenerationBroken) != 0; }
    int32_t generationMode() const { return generation_.generationMode; }
    void setGenerationMode(int32_t mode) { generation_.generationMode = mode; }
    int32_t& pendingGenerations() { return pendingGenerations_; }
    ObjectReference& package() { return package_; }
    DynamicArray<ObjectReference>& outputTextures() { return outputTextures_; }
    const DynamicArray<ObjectReference>& outputTextures() const { return outputTextures_; }
    int32_t reservedSettingA() const { return reservedSettingA_; }
    int32_t reservedSettingB() const { return reservedSettingB_; }
    bool reservedFlag() const { return reservedFlag_; }
    void setReservedSettings(int32_t a, int32_t b, bool flag) {
        reservedSettingA_ = a;
        reservedSettingB_ = b;
        reservedFlag_ = flag;
    }
    int32_t animationUpdateRate() const { return animationUpdateRate_; }
    void setAnimationUpdateRate(int32_t rate) { animationUpdateRate_ = rate; }
    float lastAnimationTime() const { return lastAnimationTime_; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    enum class TransferKind { Schema, Converting, Streamed, Write, Remap };
    template <TransferKind K, typename Kind>
    void transferFields(Kind& kind);
    void requestRebuild();
    void setInputValue(const char* name, const InputValue& value);

    int32_t pendingGenerations_ = 0;
    ObjectReference package_;
    int32_t reservedSettingA_ = 9;
    int32_t reservedSettingB_ = 9;
    bool reservedFlag_ = true;
    DynamicArray<ObjectReference> outputTextures_{kMemProcedural};
    GenerationData generation_;
    int32_t animationUpdateRate_ = 42;
    float lastAnimationTime_ = 0.0f;
};


// True when the identifier is exactly one of kLinkedConstantInputNames.
bool isLinkedConstantInput(const InputRecord& input);

// The global reload after a texture-quality change.
void reloadAllGeneratedMaterials(bool unload, bool reload);

}  // namespace engine
