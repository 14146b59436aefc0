/*
 * Runs the whole forward path over a queue built from a small scene and a two-pass lit shader.
 * What the path does ends up as text in one shared log, which is emptied before and after a test
 * so that no line leaks into the next one.
 */
#pragma once
// The forward path's test fixture: a recording device, a scene of four
// nodes and a lit shader of a base and an additive pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/settings/SceneTextureSettings.h"
#include "drawing/nodes/LightmapBinding.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "lighting/probes/ProbeBlendData.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/paths/ForwardRenderPath.h"
#include "render/paths/ForwardTestScene.h"
#include "render/paths/ObjectDrawState.h"

namespace engine::test {

using Lines = std::vector<std::string>;

class ForwardRenderPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        forwardLog().clear();
        int32_t viewport[4] = {0, 0, 200, 100};
        device.setViewport(viewport);
        lit.passes = {passOf(kPassLightForwardBase, 1), passOf(kPassLightForwardAdd, 2)};
    }
    void TearDown() override { forwardLog().clear(); }

    void render(std::vector<RenderQueueEntry> queue, bool opaque = true, bool afterDeferred = false, bool clear = true,
                uint32_t flags = 0) {
        // Taken from the scene again on each call, so a callback that a test has replaced in
        // services is lost here. Such tests call renderForwardPath themselves.
        services = scene.services();
        renderForwardPath(in, queue.data(), static_cast<int32_t>(queue.size()), opaque, afterDeferred, clear, flags,
                          services);
    }

    ForwardRecordingDevice device;
    ForwardScene scene{4};
    // Must stay declared below scene, whose inputs() initialises it.
    ForwardPathInputs in = scene.inputs();
    ForwardPathServices services;
    FakeShader lit;
};

}  // namespace engine::test
