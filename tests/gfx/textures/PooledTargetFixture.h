#pragma once
// The texture fixture with what pooled render targets are drawn with: the
// property names, the global pass context, the surface-to-texture table and
// the temporary pool, all made fresh for each test and destroyed after it.

#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureIdTable.h"

namespace engine::test {

class PooledTargetFixture : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        createPropertyNameRegistry();
        createShaderPassContext();
        createTextureIdTable();
        createRenderTargetPool();
        pool = getTemporaryRenderTargetPool();
    }
    void TearDown() override {
        pool->destroyAll();
        destroyRenderTargetPool();
        TextureFixture::TearDown();
        destroyTextureIdTable();
        destroyShaderPassContext();
        destroyPropertyNameRegistry();
    }

    TemporaryRenderTargetPool* pool = nullptr;
};

}  // namespace engine::test
