/*
 * Stands in for the shaders, batching and lighting around the forward path, so that a test can
 * read what the path did as lines of text. A test fills a ForwardScene with lights and set-ups,
 * builds queue entries from fake shaders, and hands inputs() and services() to the path, which
 * calls back into the same scene through the user pointer. Device calls and service callbacks
 * write to one shared log, so their relative order can be checked. The log outlives scene and
 * device, so a test clears it before the render it measures. Inputs and services hold plain
 * pointers into the scene, which must outlive them.
 */
#pragma once
// A small forward scene on the recording device: fake shaders (sub-shaders,
// passes and light modes held by the test), nodes whose draw callbacks log
// what was drawn, lights and per-node light set-ups, and services that log
// the frame steps, light writes and shadow-map work of a pass.

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightSharedData.h"
#include "objects/model/ReflectedObject.h"
#include "render/paths/ForwardRenderPath.h"
#include "support/RecordingDevice.h"

namespace engine::test {

// A static inside an inline function gives one log to all source files that include this header.
// It is returned by reference, so callers can clear it as well as read it.
inline std::vector<std::string>& forwardLog() {
    static std::vector<std::string> log;
    return log;
}
inline void logLine(const std::string& line) { forwardLog().push_back(line); }

// The recording device with the draw-state calls of the forward path.
class ForwardRecordingDevice : public RecordingDevice {
public:
    void setScissorRect(const int32_t rect[4]) override {
        logLine("scissor " + std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," +
                std::to_string(rect[2]) + "," + std::to_string(rect[3]));
        RecordingDevice::setScissorRect(rect);
    }
    void disableScissor() override {
        logLine("scissor off");
        RecordingDevice::disableScissor();
    }
    // Only logged, as is setStereoActiveEyes below; neither is passed on to RecordingDevice,
    // unlike the scissor and quad calls.
    void noteUnclearedTarget() override { logLine("uncleared"); }
    void immediateBegin(int32_t kind, const uint32_t* channels) override {
        logLine("quad begin " + std::to_string(kind));
        RecordingDevice::immediateBegin(kind, channels);
    }
    void immediateMultiTexCoord(int32_t unit, float u, float v, float w) override {
        char text[96];
        // Three significant digits keep the expected strings short: 0.33333 is logged as 0.333 and
        // 1.0 as plain 1.
        std::snprintf(text, sizeof(text), "uv%d %.3g %.3g %.3g", unit, u, v, w);
        logLine(text);
        RecordingDevice::immediateMultiTexCoord(unit, u, v, w);
    }
    void immediateVertex(float x, float y, float z) override {
        char text[96];
        std::snprintf(text, sizeof(text), "vertex %.3g %.3g %.3g", x, y, z);
        logLine(text);
        RecordingDevice::immediateVertex(x, y, z);
    }
    void immediateEnd() override {
        logLine("quad end");
        RecordingDevice::immediateEnd();
    }
    void setStereoActiveEyes(uint32_t mask) override { logLine("eyes " + std::to_string(mask)); }
    // Writes no line, so a test reads the viewport back with getViewport instead of searching the
    // log.
    void setViewport(const int32_t rect[4]) override { RecordingDevice::setViewport(rect); }
    void applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) override {
        // Counted and not logged. Nothing here resets the count, so a test sets it to zero before
        // the render it measures.
        ++targetBinds;
        RecordingDevice::applyRenderTargetSetupToBackend(setup);
    }
    int32_t targetBinds = 0;
};

// Handed to the path as its shader: an object of the model (the path asks a
// shader for its instance id when it orders different shaders; every fake's
// is 0) whose other answers come from the fields below through the services.
struct FakeShader : ReflectedObject {
    FakeShader() : ReflectedObject(kMemDefault, 0) {}
    // A copy is a new object with the same answers.
    FakeShader(const FakeShader& other)
        : ReflectedObject(kMemDefault, 0), chosen(other.chosen), fallback(other.fallback), passes(other.passes) {
        std::memcpy(flags, other.flags, sizeof(flags));
    }
    FakeShader& operator=(const FakeShader&) = delete;
    const ClassDescriptor* classDescriptor() const override { return nullptr; }

    int32_t chosen = 0;
    int32_t fallback = -1;
    uint8_t flags[3] = {1, 0, 1};
    // A pass's position here is the index by which the path asks for it, so the order of this list
    // is the shader's pass order.
    std::vector<ForwardPassInfo> passes;
};
// Undoes the cast made by asShader or entry. It works only for pointers that came from a
// FakeShader, and nothing checks this.
inline FakeShader* fakeOf(ShaderAsset* shader) { return reinterpret_cast<FakeShader*>(shader); }
inline ShaderAsset* asShader(FakeShader& shader) { return reinterpret_cast<ShaderAsset*>(&shader); }
// Turns a small number into a fake address that is never read, and fakeApplyPass divides by 16 to
// get it back. Pass 3 becomes address 48 and is logged as "apply 3". Number 0 would give a null
// pass.
inline ShaderPass* fakePass(uintptr_t n) { return reinterpret_cast<ShaderPass*>(n * 16); }
inline ForwardPassInfo passOf(int32_t lightMode, uintptr_t id, int32_t type = 0, bool optional = false) {
    ForwardPassInfo info;
    info.pass = fakePass(id);
    info.lightMode = lightMode;
    info.passType = type;
    info.optional = optional;
    return info;
}

inline int32_t fakeChosen(ShaderAsset* s) { return fakeOf(s)->chosen; }
inline int32_t fakeFallback(ShaderAsset* s, bool) { return fakeOf(s)->fallback; }
inline void fakeFlags(ShaderAsset* s, int32_t, uint8_t out[3]) { std::memcpy(out, fakeOf(s)->flags, 3); }
inline int32_t fakePassCount(ShaderAsset* s, int32_t) { return static_cast<int32_t>(fakeOf(s)->passes.size()); }
// The sub-shader index is ignored here and in the two functions above, so all sub-shaders of a
// fake share one set of flags and passes. The pass index must be below the count from
// fakePassCount.
inline ForwardPassInfo fakePassInfo(ShaderAsset* s, int32_t, int32_t i) { return fakeOf(s)->passes[i]; }

// Pass application always succeeds with a pass that draws at once.
inline const uint32_t* fakeApplyPass(MaterialSharedData&, ShaderPassContext&, ShaderAsset*, ShaderPass* pass, int32_t,
                                     bool, GrabCache*, GpuProgram** programs) {
    // Static because the caller gets a pointer to it that must stay valid after the return.
    static const uint32_t kPassState[1] = {0u};
    // Fills every stage slot, so the caller never reads a leftover program pointer.
    for (int32_t i = 0; i < kProgramStageSlots; ++i) programs[i] = nullptr;
    logLine("apply " + std::to_string(reinterpret_cast<uintptr_t>(pass) / 16));
    return kPassState;
}
inline void fakeBuildLayout(InstancedPropertyLayout& layout, const GpuProgram* const[kProgramStageSlots]) {
    layout.clear();
}

inline bool logDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t submesh) {
    logLine("draw " + std::to_string(index) + "/" + std::to_string(submesh));
    return true;
}

// One object's lights: the main light and the extra pixel lights, by index
// into the scene's lights (-1: none).
struct FakeLightSetup {
    int32_t mainLight = -1;
    std::vector<int32_t> pixelLights;
    // Copied into every harmonic coefficient of the set-up, so one number is enough to make two
    // objects' lighting differ.
    float harmonic = 0.0f;
    float lastFade = 1.0f;
};

// Nodes point into slots and material, and services() stores the scene's own address, so a scene
// has to stay in place while in use. It holds one reference to each light's shared data and gives
// it back when destroyed.
class ForwardScene {
public:
    explicit ForwardScene(int32_t nodeCount = 0) { resize(nodeCount); }
    ~ForwardScene() {
        for (LightSharedData* light : shared) light->releaseReference();
    }

    void resize(int32_t count) {
        nodes.resize(count);
        slots.resize(count);
        setups.resize(count);
        // Starts at 0 and not at the old count, because growing slots may move them and leave the
        // old nodes' material pointers stale. As a result, a draw callback or bounds set by a test
        // are lost on resize.
        for (int32_t i = 0; i < count; ++i) {
            RenderNode& node = nodes[i];
            node.drawCallback = logDraw;
            node.nodeFlags = 0;
            node.materialCount = 1;
            slots[i].shared = &material;
            node.materials = &slots[i];
            node.renderData.worldBounds = AABB{Vector3(0, 0, 5), Vector3(1, 1, 1)};
            node.renderData.localToWorld.m[12] = static_cast<float>(i);
        }
    }

    // type: kCasterLightSun etc.; rect: its screen rectangle.
    int32_t addLight(int32_t type, bool shadows, float x = 0.0f, float z = 0.0f, float range = 10.0f) {
        LightSharedData* data = LightSharedData::create(kMemDefault);
        data->lightType = type;
        data->range = range;
        // Ids run from 100 in the order of adding, so the second light has 101. The shadow tests
        // look up cached maps by this number.
        data->ownerInstanceId = 100 + static_cast<int32_t>(shared.size());
        shared.push_back(data);
        ActiveLight light;
        light.light = data;
        light.lightType = type;
        light.castsShadows = shadows ? 1 : 0;
        light.positionAndRange = Vector4(x, 0.0f, z, range);
        light.screenRects[0] = LightScreenRect{0.25f, 0.25f, 0.5f, 0.5f};
        lights.push_back(light);
        // Returns an index and not a pointer, since adding another light may move the vector. For
        // the same reason, lights should be added before a render and not during one.
        return static_cast<int32_t>(lights.size()) - 1;
    }

    RenderQueueEntry entry(int32_t node, FakeShader& shader, uint16_t queue = 2000) const {
        RenderQueueEntry e;
        e.shader = reinterpret_cast<ShaderAsset*>(&shader);
        e.nodeIndex = static_cast<uint32_t>(node);
        e.renderQueue = queue;
        e.materialId = 2;
        // Falls as the node index rises: node 0 gets 1, node 1 gets 0.5 and node 3 gets 0.25. Each
        // node thus has its own key.
        e.distanceKey = 1.0f / (1.0f + node);
        return e;
    }

    // Appends an ObjectLightSetup as raw bytes, followed by one ActiveLight pointer for each pixel
    // light. It is static so that it can serve as a plain callback, and finds its scene through
    // user.
    static void buildSetup(void* user, const RenderNode&, int32_t nodeIndex, const ForwardLightSettings& settings,
                           DynamicArray<uint8_t>& block) {
        ForwardScene& scene = *static_cast<ForwardScene*>(user);
        scene.settingsSeen.push_back(settings.pixelLightCount);
        const FakeLightSetup& fake = scene.setups[nodeIndex];
        // The stored count and the number of pointers appended must agree, so both use this
        // limited value. With six lights in the set-up and a limit of four, the count is 4 and the
        // last two lights are dropped.
        const int32_t pixel = std::min<int32_t>(static_cast<int32_t>(fake.pixelLights.size()), settings.pixelLightCount);
        ObjectLightSetup setup;
        setup.mainLight = fake.mainLight >= 0 ? &scene.lights[fake.mainLight] : nullptr;
        setup.pixelLightCount = pixel;
        setup.pixelFade = fake.lastFade;
        for (float& h : setup.sh.coefficients) h = fake.harmonic;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&setup);
        for (size_t i = 0; i < sizeof(setup); ++i) block.push_back(bytes[i]);
        for (int32_t i = 0; i < pixel; ++i) {
            const ActiveLight* light = &scene.lights[fake.pixelLights[i]];
            // Copies the bytes of the pointer itself, not of the light, so the block refers to
            // entries of the scene's lights vector and is valid only until that vector moves.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&light);
            for (size_t b = 0; b < sizeof(light); ++b) block.push_back(p[b]);
        }
    }

    std::string lightName(const ActiveLight* light) const {
        // Subtracting the start of the vector gives the index, so the third light is "L2". The
        // pointer must lie within this scene's lights.
        return light == nullptr ? "none" : "L" + std::to_string(light - lights.data());
    }

    ForwardPathServices services() {
        ForwardPathServices s;
        s.shaders = ForwardShaderQueries{fakeChosen, fakeFallback, fakeFlags, fakePassCount, fakePassInfo};
        s.batcher = NodeDrawBatcher::Services{fakeApplyPass, fakeBuildLayout};
        s.buildLightSetup = buildSetup;
        s.applyNoLights = [](void*, GraphicsDevice&, ShaderPassContext&) { logLine("no lights"); };
        s.applyBaseLights = [](void* user, GraphicsDevice&, ShaderPassContext&, const ObjectLightSetup& setup) {
            logLine("base lights main " + static_cast<ForwardScene*>(user)->lightName(setup.mainLight));
        };
        s.applyVertexLights = [](void*, GraphicsDevice&, ShaderPassContext&, const ObjectLightSetup&) {
            logLine("vertex lights");
        };
        s.applyExtraLight = [](void* user, GraphicsDevice&, ShaderPassContext&, const ActiveLight& light, float fade) {
            char text[64];
            std::snprintf(text, sizeof(text), "extra %s fade %.2f",
                          static_cast<ForwardScene*>(user)->lightName(&light).c_str(), fade);
            logLine(text);
        };
        s.grabForPass = [](void* user, GrabCache&, const ShaderPass*) {
            logLine("grab");
            // The scene's grabTaken is the answer, so a test can choose whether the path is told
            // that the grab happened.
            return static_cast<ForwardScene*>(user)->grabTaken;
        };
        s.clearViewport = [](void*) { logLine("clear"); };
        s.applyEnvironment = [](void*) { logLine("environment"); };
        s.beforeStereoSceneDraw = [](void*) { logLine("stereo notice"); };
        s.runCameraEvent = [](void*, int32_t event) { logLine("event " + std::to_string(event)); };
        s.user = this;
        return s;
    }

    ForwardPathInputs inputs() {
        ForwardPathInputs in;
        // A plain pointer to the nodes: later changes to a node are seen by the path, but after a
        // resize the inputs must be fetched again.
        in.nodes = nodes.data();
        in.nodeCount = static_cast<int32_t>(nodes.size());
        in.passContext = &context;
        in.pixelLightCount = 4;
        return in;
    }

    std::vector<RenderNode> nodes;
    std::vector<RenderMaterialEntry> slots;
    std::vector<FakeLightSetup> setups;
    std::vector<ActiveLight> lights;
    std::vector<LightSharedData*> shared;
    // Gets one entry for each buildSetup call, in call order, and is never cleared here.
    std::vector<int32_t> settingsSeen;
    MaterialSharedData material;
    ShaderPassContext context;
    bool grabTaken = true;
};

// Lines of the log that start with the prefix.
inline std::vector<std::string> linesStartingWith(const std::string& prefix) {
    // Holds copies, so the result stays usable after the log is cleared. A line shorter than the
    // prefix does not match, and an empty prefix matches every line.
    std::vector<std::string> found;
    for (const std::string& line : forwardLog())
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

}  // namespace engine::test
