#pragma once
// What the procedural-material calls ask of the procedural-material library,
// which lies above the bindings: a generated material's inputs, state and
// generation, its generated textures and the manager's worker. The library
// installs an implementation; without one each call reports once that
// procedural materials are absent and answers its none value. The calls
// check the lock themselves: a frozen material refuses every change with the
// invalid-operation exception before the implementation is asked.
//
// Threads: main thread.

#include <cstdint>
#include <vector>

#include "core/memory/LabelAllocator.h"

namespace engine {

class ReflectedObject;

// One input's description as scripts read it.
struct ProceduralInputDescription {
    StdString name;
    StdString label;
    StdString group;
    int32_t type = 0;
    bool hasRange = false;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float step = 0.0f;
    std::vector<StdString> optionNames;
    std::vector<StdString> componentLabels;
};

class ProceduralMaterialServices {
public:
    virtual ~ProceduralMaterialServices() = default;

    // ---- Inputs by name ----
    virtual bool hasInput(ReflectedObject& material, const char* name) = 0;
    virtual bool boolInput(ReflectedObject& material, const char* name) = 0;
    virtual void setBoolInput(ReflectedObject& material, const char* name, bool value) = 0;
    virtual float floatInput(ReflectedObject& material, const char* name) = 0;
    virtual void setFloatInput(ReflectedObject& material, const char* name, float value) = 0;
    virtual void vectorInput(ReflectedObject& material, const char* name, float out[4]) = 0;
    virtual void setVectorInput(ReflectedObject& material, const char* name, const float value[4]) = 0;
    virtual void colorInput(ReflectedObject& material, const char* name, float out[4]) = 0;
    virtual void setColorInput(ReflectedObject& material, const char* name, const float value[4]) = 0;
    // -1 for a name no input has or no matching option.
    virtual int32_t enumInput(ReflectedObject& material, const char* name) = 0;
    // 0 for a name no input has.
    virtual int32_t enumOptionCount(ReflectedObject& material, const char* name) = 0;
    virtual void setEnumInput(ReflectedObject& material, const char* name, int32_t index) = 0;
    virtual ReflectedObject* textureInput(ReflectedObject& material, const char* name) = 0;
    virtual void setTextureInput(ReflectedObject& material, const char* name, ReflectedObject* texture) = 0;
    virtual bool isInputVisible(ReflectedObject& material, const char* name) = 0;
    virtual bool isInputCached(ReflectedObject& material, const char* name) = 0;
    virtual void setInputCached(ReflectedObject& material, const char* name, bool cached) = 0;
    virtual void clearInputCaches(ReflectedObject& material) = 0;

    // ---- State and generation ----
    virtual bool hasPackageSettings(ReflectedObject& material) = 0;
    virtual int32_t packageSetting(ReflectedObject& material) = 0;
    virtual int32_t setPackageSetting(ReflectedObject& material, int32_t value) = 0;
    virtual int32_t animationInterval(ReflectedObject& material) = 0;
    virtual void setAnimationInterval(ReflectedObject& material, int32_t interval) = 0;
    virtual int32_t loadingBehaviour(ReflectedObject& material) = 0;
    virtual void setLoadingBehaviour(ReflectedObject& material, int32_t behaviour) = 0;
    virtual void requestGeneration(ReflectedObject& material) = 0;
    virtual void generateNow(ReflectedObject& material) = 0;
    virtual int32_t requestsInFlight(ReflectedObject& material) = 0;
    virtual bool hasCachedData(ReflectedObject& material) = 0;
    virtual bool keepsPixelsReadable(ReflectedObject& material) = 0;
    virtual void setKeepsPixelsReadable(ReflectedObject& material, bool readable) = 0;
    virtual bool isFrozen(ReflectedObject& material) = 0;
    // Only called on a material that is not frozen.
    virtual void freeze(ReflectedObject& material) = 0;
    virtual StdString presetText(ReflectedObject& material) = 0;
    virtual bool applyPresetText(ReflectedObject& material, const char* text) = 0;
    virtual ReflectedObject* findGeneratedTexture(ReflectedObject& material, const char* name) = 0;
    // One entry per generated-texture record; null for a record whose texture is gone.
    virtual void generatedTextures(ReflectedObject& material, std::vector<ReflectedObject*>* out) = 0;
    virtual void inputDescriptions(ReflectedObject& material, std::vector<ProceduralInputDescription>* out) = 0;

    // ---- Generated textures ----
    virtual int32_t textureFurtherInteger(ReflectedObject& texture) = 0;
    virtual ReflectedObject* owningMaterial(ReflectedObject& texture) = 0;
    virtual int32_t dataState(ReflectedObject& texture) = 0;
    virtual int32_t uploadState(ReflectedObject& texture) = 0;
    virtual void textureSize(ReflectedObject& texture, int32_t* width, int32_t* height) = 0;
    // Copies width x height 4-byte colours; false leaves `out` as it is.
    virtual bool readPixels(ReflectedObject& texture, int32_t width, int32_t height, uint32_t* out) = 0;

    // ---- The manager ----
    virtual void stopAll() = 0;
    virtual int32_t workerUsage() = 0;
    virtual void setWorkerUsage(int32_t usage) = 0;
};

void setProceduralMaterialServices(ProceduralMaterialServices* services);
ProceduralMaterialServices* getProceduralMaterialServices();

}  // namespace engine
