#pragma once
// The material, texture and render-texture binding tests' frame: the motion
// tests' script manager process (fixture classes in namespace RenderingTests
// of this folder's Game.dll) with the device, shader and texture services on
// top: a null device that records pass applications, the property, keyword
// and tag registries, the global pass context, the built-in resource table
// with a fallback shader, a fixture shader of two passes, the built-in
// textures and the temporary render-texture pool. The services are set up
// once per process and kept.

#include <string>
#include <vector>

#include "MotionTestSupport.h"
#include "gfx/device/shaders/ShaderAsset.h"

namespace engine {
class FlatTexture;
class GraphicsDevice;
}  // namespace engine

namespace engine::test {

class RenderingBindingTest : public MotionBindingTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The process's device, made by the first test's set-up: a null device
    // that records pass applications, unless a test program makes another.
    virtual GraphicsDevice* createDevice();
    GraphicsDevice* device() const;

    // The materials' fixture shader (gfx/device/materials/MaterialFixtureShader.h).
    ShaderAsset* shader() const;
    ShaderAsset* fallbackShader() const;
    // A readable RGBA32 flat texture with mips off.
    FlatTexture* makeTexture(int32_t width, int32_t height, int32_t format = 4);

    ScriptObject* wrap(ReflectedObject* object);
    bool boolean(const char* className, const char* method, std::initializer_list<FixtureArg> args);
    std::vector<uint8_t> bytes(const char* className, const char* method, std::initializer_list<FixtureArg> args);
    // The elements of a returned array of 4-byte values or 1-byte values; -1 entries for null.
    std::vector<int32_t> ints(const char* className, const char* method, std::initializer_list<FixtureArg> args);
    // A script array from bytes.
    ScriptObject* byteArray(const std::vector<uint8_t>& values);
};

}  // namespace engine::test
