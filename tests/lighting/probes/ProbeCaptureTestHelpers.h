#pragma once
// Shared fixture of the reflection-probe tests: entities with real
// transforms, the application, texture and lighting classes, a null device,
// the probe manager, a clock whose frame count the test advances, and capture
// hooks that record what would have been drawn instead of drawing.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/AppClasses.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/LightingClasses.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "objects/model/EngineClock.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/transform/TransformTestHelpers.h"
#include "support/FrameCountClock.h"

namespace engine::test {

// What the fake hooks saw, in call order.
struct ProbeHookCall {
    enum Kind { Faces, Card, Filter, Copy } kind;
    const CubemapCaptureProbe* probe;  // null for filter and copy
    int32_t faceMask;
    int32_t firstLevel;
    int32_t lastLevel;
    bool final;
    const RenderTargetTexture* target;
};

inline std::vector<ProbeHookCall>& probeHookCalls() {
    static std::vector<ProbeHookCall> calls;
    return calls;
}
inline int32_t& fakeBounces() {
    static int32_t bounces = 1;
    return bounces;
}
inline bool& fakeGiReady() {
    static bool ready = true;
    return ready;
}

inline ProbeCaptureHooks recordingProbeHooks() {
    ProbeCaptureHooks hooks;
    hooks.renderCubeFaces = [](CubemapCaptureProbe& probe, RenderTargetTexture& target, int32_t mask, bool) {
        probeHookCalls().push_back({ProbeHookCall::Faces, &probe, mask, 0, 0, false, &target});
    };
    hooks.renderCard = [](CubemapCaptureProbe& probe, RenderTargetTexture& target, int32_t mask, bool) {
        probeHookCalls().push_back({ProbeHookCall::Card, &probe, mask, 0, 0, false, &target});
    };
    hooks.filter = [](RenderTargetTexture& source, RenderTargetTexture&, bool, int32_t mask, int32_t first,
                      int32_t last, bool final) -> int32_t {
        probeHookCalls().push_back({ProbeHookCall::Filter, nullptr, mask, first, last, final, &source});
        return final ? 1 : 0;
    };
    hooks.copy = [](RenderTargetTexture&, RenderTargetTexture& target) {
        probeHookCalls().push_back({ProbeHookCall::Copy, nullptr, 63, 0, 0, false, &target});
        return true;
    };
    hooks.reflectionBounces = [] { return fakeBounces(); };
    hooks.globalIlluminationReady = [] { return fakeGiReady(); };
    return hooks;
}

class ProbeFixture : public TransformFixture {
protected:
    void SetUp() override {
        addAppClassRegistrations();
        addDeviceClassRegistrations();
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        TransformFixture::SetUp();
        device = std::make_unique<NullDevice>(0);
        setCurrentGraphicsDevice(device.get());
        setMainGraphicsDevice(device.get());
        installEngineClock(&frames);
        // Captures get mip chains, so both filter steps run.
        shaderLevelBefore = getGpuCaps()->shaderLevel;
        getGpuCaps()->shaderLevel = 30;
        mipsBefore = getGpuCaps()->supportsRenderTextureMips;
        getGpuCaps()->supportsRenderTextureMips = true;
        probeHookCalls().clear();
        fakeBounces() = 1;
        fakeGiReady() = true;
        installProbeCaptureHooks(recordingProbeHooks());
        // The frame loop's mode: live probes capture when they start.
        setGlobalModeFlag(1);
        createCubemapCaptureProbeManager();
        manager = getCubemapCaptureProbeManager();
    }

    void TearDown() override {
        // The fixture's sweep destroys every object in turn: the probes first
        // let go of the textures they own.
        while (!manager->registeredProbes().empty()) manager->registeredProbes()[0]->setEnabled(0);
        manager->purgeFreeRenderContexts(true);
        destroyCubemapCaptureProbeManager();
        setGlobalModeFlag(0);
        installProbeCaptureHooks(ProbeCaptureHooks{});
        installEngineClock(nullptr);
        getGpuCaps()->shaderLevel = shaderLevelBefore;
        getGpuCaps()->supportsRenderTextureMips = mipsBefore;
        TransformFixture::TearDown();
        setMainGraphicsDevice(nullptr);
        setCurrentGraphicsDevice(nullptr);
        device.reset();
    }

    // A reset probe on an active entity with a built transform, not yet set up.
    CubemapCaptureProbe* makeProbe(const char* name = "probe", Vector3 position = {0, 0, 0}) {
        TransformComponent* transform = node(name);
        build(transform);
        transform->setLocalPosition(position);
        auto* probe = make<CubemapCaptureProbe>(*CubemapCaptureProbe::staticDescriptor());
        probe->resetToDefaults();
        transform->getEntity()->addComponentRaw(probe);
        return probe;
    }

    // A running live probe of the given refresh mode and time slicing.
    CubemapCaptureProbe* makeLiveProbe(const char* name, int32_t refresh, int32_t slicing) {
        CubemapCaptureProbe* probe = makeProbe(name);
        probe->setMode(probeModeLive);
        probe->setRefreshMode(refresh);
        probe->setTimeSlicing(slicing);
        probe->setHdr(false);
        probe->finishSetup(0);
        EXPECT_TRUE(probe->running());
        return probe;
    }

    // One frame of the loop: the clock moves on, the manager updates.
    void runFrame() {
        ++frames.frame;
        manager->update();
    }

    int32_t countCalls(ProbeHookCall::Kind kind, const CubemapCaptureProbe* probe = nullptr) const {
        int32_t n = 0;
        for (const ProbeHookCall& call : probeHookCalls()) {
            if (call.kind == kind && (probe == nullptr || call.probe == probe)) ++n;
        }
        return n;
    }

    std::unique_ptr<NullDevice> device;
    FrameCountClock frames;
    CubemapCaptureProbeManager* manager = nullptr;
    int32_t shaderLevelBefore = 20;
    bool mipsBefore = false;
};

}  // namespace engine::test
