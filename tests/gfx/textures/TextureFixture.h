#pragma once
// The texture classes over a recording device: the application's and the
// texture library's classes registered, a fresh object registry, the global
// texture settings at their start values, and two stand-in texture classes
// (an ordinary one and one posing as the generated-texture class) whose
// releases and re-uploads land in one shared event list.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppClasses.h"
#include "app/settings/SettingsAccess.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/RecordingDevice.h"

namespace engine::test {

inline std::vector<std::string>& textureEvents() {
    static std::vector<std::string> events;
    return events;
}

// A texture with settable sizes, mips, dimension and re-upload answer.
template <ClassId Id>
class StandInTexture : public TextureBase {
public:
    StandInTexture(MemoryLabel label, int32_t mode) : TextureBase(label, mode) {}
    static inline ClassDescriptor descriptor{};
    static ClassDescriptor* staticDescriptor() { return &descriptor; }
    const ClassDescriptor* classDescriptor() const override { return &descriptor; }

    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    bool hasMipmaps() const override { return mips; }
    bool canReupload() const override { return reuploadable; }
    int32_t getDimensionKind() const override { return dimension; }
    void releaseGpuTexture(bool force) override {
        textureEvents().push_back(label + (force ? ":release-forced" : ":release"));
    }
    void reupload() override { textureEvents().push_back(label + ":reupload"); }

    int32_t width = 64;
    int32_t height = 64;
    bool mips = false;
    bool reuploadable = true;
    int32_t dimension = kTextureDimension2D;
    std::string label;
};

// Class 7 is free in the id table; 186 is the generated texture's id.
using OrdinaryTexture = StandInTexture<7>;
using GeneratedStandIn = StandInTexture<kClassIdGeneratedTexture>;

template <typename T>
void registerStandInTexture(const char* name, ClassId id) {
    ClassRegistration record =
        makeClassRegistration(T::staticDescriptor(), TextureBase::staticDescriptor(), &createObjectFactory<T>, name,
                              id, sizeof(T), false);
    registerClassRecord(record);
}

inline void registerStandInTextures() {
    registerStandInTexture<OrdinaryTexture>("OrdinaryStandInTexture", 7);
    registerStandInTexture<GeneratedStandIn>("GeneratedTexture", kClassIdGeneratedTexture);
}

// Makes the engine render in linear (1) or gamma (0) space while alive.
class ScopedColorSpace final : public ApplicationSettingsAccess {
public:
    explicit ScopedColorSpace(int32_t space) : space_(space) { setApplicationSettingsAccess(this); }
    ~ScopedColorSpace() { setApplicationSettingsAccess(nullptr); }
    int32_t activeColorSpace() const override { return space_; }
    bool deviceJobFenceFlag() const override { return false; }
    void setDeviceJobFenceFlag(bool) override {}

private:
    int32_t space_;
};

// A fresh object registry with the application's and the texture library's
// classes (and those `more` registers, added once per process), their hooks
// run, the global texture settings at their start values and a fresh texture
// upload queue.
inline void startTextureClasses(void (*more)() = nullptr) {
    addAppClassRegistrations();
    addTextureClassRegistrations();
    static bool added = false;
    if (more != nullptr && !added) addClassRegistrationFunction(more);
    added = added || more != nullptr;
    initObjectRegistry();
    registerAllClasses();
    getTypeRegistry()->finalize();
    runStartupHooks();
    resetGlobalTextureSettings();
    createTextureUploadQueue();
}

// Destroys every object left, runs the shutdown hooks and drops the registry.
inline void stopTextureClasses() {
    DynamicArray<ReflectedObject*> live;
    collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
    for (ReflectedObject* object : live)
        destroyObjectIgnoringFiles(object);
    runShutdownHooks();
    shutdownObjectRegistry();
    resetGlobalTextureSettings();
    destroyTextureUploadQueue();
}

// What the tests that draw into render textures start around their device,
// and stop in reverse: the texture classes, the property names, the global
// pass context and the texture-id table.
inline void startRenderTextureServices() {
    startTextureClasses();
    createPropertyNameRegistry();
    createShaderPassContext();
    createTextureIdTable();
}

inline void stopRenderTextureServices() {
    stopTextureClasses();
    destroyTextureIdTable();
    destroyShaderPassContext();
    destroyPropertyNameRegistry();
}

class TextureFixture : public ::testing::Test {
protected:
    virtual CapsPreset capsPreset() const { return CapsPreset::Full; }
    // Changes to the preset's capabilities before the device copies them.
    virtual void adjustCaps(GpuCaps&) const {}

    void SetUp() override {
        applyCapsPreset(capsPreset());
        adjustCaps(nullDevicePreset().caps);
        device = std::make_unique<RecordingDevice>();
        startTextureClasses(&registerStandInTextures);
        textureEvents().clear();
    }

    void TearDown() override {
        stopTextureClasses();
        setSpriteRefreshHook(nullptr);
        device.reset();
    }

    template <typename T>
    T* make(const char* label = "t") {
        auto* texture = static_cast<T*>(createObjectOfClass(T::staticDescriptor(), 0, kMemDefault,
                                                            kCreateRegisterLocked));
        texture->label = label;
        return texture;
    }

    std::unique_ptr<RecordingDevice> device;
};

}  // namespace engine::test
