#pragma once
// The fixture of the shader-asset tests and of the code that uses loaded
// shaders: the registries, the object registry with every class, the
// built-in resource table, a recording device, and builders of shader assets.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log/Log.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPassTestSupport.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine::test {

inline std::vector<ShaderAsset*> replacedCalls;

// The console lines printed while alive, consumed.
class PrintedLines {
public:
    PrintedLines() : previous_(setPrintHook(&record)) { lines().clear(); }
    ~PrintedLines() { setPrintHook(previous_); }
    static bool contains(const char* text) {
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    static std::vector<std::string>& lines() {
        static std::vector<std::string> all;
        return all;
    }
    static bool record(int32_t, const char* format, va_list arguments) {
        char text[512];
        std::vsnprintf(text, sizeof(text), format, arguments);
        lines().push_back(text);
        return false;
    }
    PrintHook previous_;
};
inline void recordReplaced(ShaderAsset* shader) { replacedCalls.push_back(shader); }

// An asset as a read leaves it: its parsed form filled, not yet set up; one
// sub-shader of one normal pass per mode text (none without modes).
inline ShaderAsset* makeParsedShader(const char* name, std::initializer_list<const char*> modes, bool quiet = false) {
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    ParsedShaderForm& form = *shader->parsedForm();
    form.name = name;
    form.suppressNoSubShaderMessage = quiet ? 1 : 0;
    if (modes.size() != 0) {
        SubShaderRecord& subShader = form.subShaders.emplace_back();
        subShader.tags.set(tagNameToId("Kind"), tagNameToId("Main"));
        int32_t n = 0;
        for (const char* mode : modes) {
            subShader.passes.push_back(normalPassRecord(("P" + std::to_string(n++)).c_str(), mode));
        }
    }
    return shader;
}

// The built-in fallback shader in the built-in resource table, set up (with
// the test's device current) and found.
inline ShaderAsset* installFallbackShaderAsset() {
    ShaderAsset* fallback = makeParsedShader("Internal/Fallback", {"Always"});
    getBuiltinResourceTable()->addEntry(
        {kBuiltinFallbackShaderName, ShaderAsset::staticDescriptor(), 1, fallback->getInstanceId(), 0});
    getBuiltinResourceTable()->sortEntries();
    fallback->finishSetup(kSetupAfterLoad);
    EXPECT_EQ(getFallbackShader(), fallback);
    return fallback;
}

class ShaderAssetTest : public ShaderPassTest {
protected:
    void SetUp() override {
        ShaderPassTest::SetUp();
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        installShaderAssetServices();
        createBuiltinResourceTable();
        getBuiltinResourceTable()->beginRegistration("builtin");
        replacedCalls.clear();
        setShaderReplacedHandler(&recordReplaced);
        device_ = makeDevice();
    }
    void TearDown() override {
        delete device_;
        setShaderReplacedHandler(nullptr);
        setScriptDrawingShaderState(nullptr);
        clearShaderQueues();
        releaseFallbackRuntimeData();
        DynamicArray<ReflectedObject*> live(kMemDefault);
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        for (ReflectedObject* object : live)
            destroyObjectIgnoringFiles(object);
        destroyBuiltinResourceTable();
        shutdownObjectRegistry();
        ShaderPassTest::TearDown();
    }

    ShaderAsset* makeShader(const char* name, std::initializer_list<const char*> modes, bool quiet = false) {
        return makeParsedShader(name, modes, quiet);
    }

    ShaderAsset* installFallback() { return installFallbackShaderAsset(); }

    virtual ApplyDeviceScope* makeDevice() { return new ApplyDeviceScope(); }

    ApplyDeviceScope* device_ = nullptr;
};

}  // namespace engine::test
