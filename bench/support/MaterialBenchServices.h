#pragma once
// The device and shader services a material needs, for the benchmarks that
// make materials in a started script runtime (startScriptBenchRuntime): the
// property names, keywords, tags and shader services, a recording device in
// the current, main and real device slots, the built-in table with the
// fallback shader, and the fixture shader with properties that benchmarks
// make their materials for. Once per process, after the classes are
// registered; everything made lives until the process ends.

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialFixtureShader.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"

namespace engine::bench {

struct MaterialBenchServices {
    test::ApplyRecordingDevice* device = nullptr;
    // "Bench/Fixture": the fixture shader with properties, set up.
    ShaderAsset* shader = nullptr;
};

inline MaterialBenchServices installMaterialBenchServices() {
    MaterialBenchServices services;
    createPropertyNameRegistry();
    initKeywordRegistry();
    createTagRegistry();
    installShaderAssetServices();
    createShaderPassContext();
    services.device = new test::ApplyRecordingDevice(kNullRendererKind);
    setCurrentGraphicsDevice(services.device);
    setMainGraphicsDevice(services.device);
    setRealGraphicsDevice(services.device);
    createBuiltinResourceTable();
    getBuiltinResourceTable()->beginRegistration("builtin");
    ShaderAsset* fallback = test::makeMaterialFixtureShader("Internal/Fallback", false);
    getBuiltinResourceTable()->addEntry(
        {kBuiltinFallbackShaderName, ShaderAsset::staticDescriptor(), 1, fallback->getInstanceId(), 0});
    getBuiltinResourceTable()->sortEntries();
    fallback->finishSetup(kSetupAfterLoad);
    services.shader = test::makeMaterialFixtureShader("Bench/Fixture", true);
    services.shader->finishSetup(kSetupAfterLoad);
    return services;
}

}  // namespace engine::bench
