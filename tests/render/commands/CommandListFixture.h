/*
 * Supplies the set-up for tests that record commands, replay them and then inspect what reached
 * the device or the fakes. The device counts or logs calls and passes most of them on to its base
 * class, so that the usual recording still works. A test that needs the fake camera or blitter
 * installs it itself, and TearDown removes both in any case. The fixture owns one reference to its
 * list and returns the list's temporaries before the pool goes away.
 */
#pragma once
// Command lists over a recording null device: the texture classes, property
// names, the global pass context, the surface table and the temporary pool,
// fresh for each test; a fake current camera with settable built-in targets
// and a fake blitter that logs what it is asked to draw.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log/Report.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/TextureBlits.h"
#include "render/commands/CommandListCamera.h"
#include "render/commands/RenderCommandList.h"
#include "support/ReportCapture.h"

namespace engine::test {

// Logs clears, device events and matrix writes besides the texture calls.
class CommandDevice final : public RecordingDevice {
public:
    // Of the colour just the red channel is logged, so colours that must be told apart need
    // different reds. Flags 1, red 1, depth 1 and stencil 0 give "clear 1 1.000000 1.000000 0".
    void clear(uint32_t flags, const float color[4], float depth, int32_t stencil) override {
        log.push_back("clear " + std::to_string(flags) + " " + std::to_string(color[0]) + " " +
                      std::to_string(depth) + " " + std::to_string(stencil));
        RecordingDevice::clear(flags, color, depth, stencil);
    }
    // Answers 0 itself and does not call the base class, unlike the other overrides here.
    int32_t queryIntegerPairForScript(int32_t first, int32_t second) override {
        log.push_back("event " + std::to_string(first) + " " + std::to_string(second));
        return 0;
    }
    // Bindings are counted and kept out of the log, so tests can compare whole log sequences
    // without them.
    void applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) override {
        ++targetBindings;
        RecordingDevice::applyRenderTargetSetupToBackend(setup);
    }
    // The world, view and projection setters share one counter, which tells how many writes
    // happened but not of which kind.
    void setWorldMatrix(const Matrix4x4* matrix) override {
        ++matrixWrites;
        RecordingDevice::setWorldMatrix(matrix);
    }
    void setViewMatrix(const Matrix4x4* matrix) override {
        ++matrixWrites;
        RecordingDevice::setViewMatrix(matrix);
    }
    void setProjectionMatrix(const Matrix4x4* matrix) override {
        ++matrixWrites;
        RecordingDevice::setProjectionMatrix(matrix);
    }

    std::vector<std::string> log;
    int32_t targetBindings = 0;
    int32_t matrixWrites = 0;
};

// The camera being rendered, as command lists see it.
class FakeCamera final : public CommandListCameraSource {
public:
    // Reports success even when no target was set; unset slots come out as null.
    bool captureBuiltinTargets(TextureBase* out[16]) override {
        for (int32_t i = 0; i < 16; ++i) out[i] = targets[i];
        return true;
    }
    TextureBase* targets[16] = {};
};

class FakeBlits final : public TextureBlits {
public:
    // A plain copy has no pass or flags, so both are logged as 0.
    void blitToRenderTarget(ShaderPassContext&, TextureBase* source, TextureBase* destination) override {
        log.push_back({"copy", source, destination, 0, 0});
    }
    // The material data and shader are not logged; a test that cares about them needs a blitter of
    // its own.
    void blitWithMaterial(ShaderPassContext&, TextureBase* source, TextureBase* destination, MaterialSharedData*,
                          int32_t, ShaderAsset*, int32_t pass, int32_t flags) override {
        log.push_back({"material", source, destination, pass, flags});
    }
    // The texture pointers are for comparing identity and own nothing.
    struct Call {
        std::string kind;
        TextureBase* source;
        TextureBase* destination;
        int32_t pass;
        int32_t flags;
    };
    std::vector<Call> log;
};

class CommandListFixture : public ::testing::Test {
protected:
    // The device exists before the texture classes, registries and pool are started. The pool
    // pointer can be read only after the pool has been created, and the list comes last.
    void SetUp() override {
        applyCapsPreset(CapsPreset::Full);
        device = std::make_unique<CommandDevice>();
        startTextureClasses(&registerStandInTextures);
        createPropertyNameRegistry();
        createShaderPassContext();
        createTextureIdTable();
        createRenderTargetPool();
        pool = getTemporaryRenderTargetPool();
        clearReportOnce();
        list = RenderCommandList::create(kMemScriptCommandLists);
        list->setName("frame");
    }
    void TearDown() override {
        // A fake declared inside a test body is already destroyed at this point, so the installed
        // pointers are cleared before any other teardown runs.
        installCommandListCameraSource(nullptr);
        installTextureBlits(nullptr);
        // A test may release the list itself if it sets the pointer to null. Otherwise the
        // temporaries go back first, while the pool still exists to take them.
        if (list != nullptr) {
            list->releaseTemporaries();
            list->releaseReference();
        }
        pool->destroyAll();
        destroyRenderTargetPool();
        stopTextureClasses();
        destroyTextureIdTable();
        destroyShaderPassContext();
        destroyPropertyNameRegistry();
        device.reset();
        clearReportOnce();
    }

    // A pooled render texture (created, so it has surfaces).
    RenderTargetTexture* makeTarget(int32_t width = 32, int32_t height = 32, int32_t format = 0) {
        RenderTargetTexture* texture = pool->getTemporary(width, height, 2, format, 0, 0, 0, 1);
        texture->ensureCreated();
        return texture;
    }

    // An object target is named either by instance id or by property name. The half not used holds
    // kNoPropertyId here and 0 in byName.
    static RenderTargetIdentifier byObject(const ReflectedObject* object) {
        return {kTargetObject, kNoPropertyId, ReflectedObject::readInstanceId(object)};
    }
    static RenderTargetIdentifier byName(PropertyNameId name) { return {kTargetObject, name, 0}; }
    static RenderTargetIdentifier builtin(int32_t type) { return {type, kNoPropertyId, 0}; }

    std::unique_ptr<CommandDevice> device;
    TemporaryRenderTargetPool* pool = nullptr;
    RenderCommandList* list = nullptr;
};

}  // namespace engine::test
