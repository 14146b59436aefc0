#pragma once
// Camera queries that answer a square pixel rectangle at the origin for the
// current camera (what temporary targets of "the camera's size" are made
// at) and ignore destroyed targets; for GL tests without a camera manager.

#include <cstdint>

#include "gfx/textures/CameraQueries.h"

namespace engine::test {

struct SquareCameraQueries final : CameraQueries {
    explicit SquareCameraQueries(int32_t side) : size(side) {}
    bool currentCameraPixelRect(bool, int32_t out[4]) override {
        out[0] = 0;
        out[1] = 0;
        out[2] = size;
        out[3] = size;
        return true;
    }
    void onRenderSurfaceDestroyed(SurfaceRecord*, TextureBase*) override {}
    void onRenderTextureDestroyed(TextureBase*) override {}
    int32_t size;
};

}  // namespace engine::test
