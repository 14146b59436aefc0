// The graphics-device calls of scripts: immediate-mode geometry, the world,
// view and projection matrices with their save-and-restore stacks, the
// orthographic and pixel projections, the viewport, the active render
// target and its buffers, the device flags, clearing, procedural draws, the
// projection form of the graphics API and a few device queries passed
// through. Every call works on the calling thread's current device and does
// nothing without one.

#include <cstring>
#include <optional>

#include "core/log/Report.h"
#include "gfx/device/DeviceDerivedMatrices.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/PixelRect.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ScreenProjection.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/TextureBase.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "objects/serialize/ValueRecords.h"
#include "render/CameraManager.h"
#include "render/ScreenDrawing.h"
#include "render/camera/CameraComponent.h"
#include "renderers/RenderNodeDrawing.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/MaterialSetPass.h"
#include "script/bindings/RenderingArguments.h"
#include "script/bindings/ScriptRenderBuffers.h"
#include "script/runtime/ScriptExceptions.h"
#include "gfx/meshes/script/RenderTargetScriptSelection.h"

namespace engine {

namespace {

// Saved matrices per stack; the count starts at 1 (the bottom slot).
constexpr int32_t kMatrixStackSlots = 16;
// The device's per-eye matrix kinds the stacks keep.
constexpr int32_t kEyeProjection = kStereoProjection;
// The view kind is saved, restored and reset to identity side by side with the kind below; a
// change to one of these paths usually needs the same change for the other.
constexpr int32_t kEyeView = kStereoView;
constexpr int32_t kEyeCombined = kStereoExtraA;
// The largest array element count scripts may ask the device for.
constexpr int32_t kFixedArrayLimit = 1023;

// A fixed-size stack in which slots[count - 1] is the next slot to write, not the last one saved.
// From count 1, a push of A fills slots[0] and makes count 2, and a push of B fills slots[1] and
// makes count 3. A pop then lowers count to 2, and top() reads slots[1], which is B. The first
// push therefore overwrites the starting matrix.
struct MatrixSaveStack {
    Matrix4x4 slots[kMatrixStackSlots];
    int32_t count = 1;

    // The bottom slot holds the matrix the stack starts from.
    explicit MatrixSaveStack(const Matrix4x4& bottom) { slots[0] = bottom; }
    void push(const Matrix4x4& matrix) {
        // Each push leaves count one higher, so 15 pushes take it from 1 to 16 and fill slots 0 to
        // 14. The sixteenth is refused here with count unchanged, which keeps every later index
        // inside the array.
        if (count >= kMatrixStackSlots) {
            reportError("Matrix stack full: at most 15 matrices can be saved", 0, __FILE__, __LINE__, kReportError, 0);
            return;
        }
        // The write has to come before the increment, because pop lowers count first and then
        // expects the saved matrix at slots[count - 1].
        slots[count - 1] = matrix;
        ++count;
    }
    void pop() {
        // Count never falls below 1, so top() has a valid index even after a pop too many. Such a
        // pop only reports the error, and top() then gives whatever the bottom slot holds: the
        // starting matrix, or the last one saved at the first level.
        if (count <= 1) {
            reportError("Matrix stack empty: no saved matrix to restore", 0, __FILE__, __LINE__, kReportError, 0);
            return;
        }
        --count;
    }
    // Gives the restored matrix when read straight after a pop. After a push it points at the slot
    // above the saved matrix, which that push has not written.
    const Matrix4x4& top() const { return slots[count - 1]; }
};

// The world, view and projection stacks, then per eye its projection, view
// and combined-matrix stacks.
struct MatrixSaveStacks {
    // Every stack is seeded from the device's matrices at this moment, the per-eye ones too,
    // whatever the stereo mode is. A restore without a save thus has a real matrix to fall back
    // on. There are nine stacks in all: three for the device and three for each of the two eyes.
    explicit MatrixSaveStacks(GraphicsDevice& device)
        : world(*device.getWorldMatrix()),
          view(*device.getViewMatrix()),
          projection(*device.getProjectionMatrix()),
          eyes{eyeStacks(device, 0), eyeStacks(device, 1)} {}

    struct EyeStacks {
        MatrixSaveStack projection;
        MatrixSaveStack view;
        MatrixSaveStack combined;
    };
    // Turns the device's fill-through-pointer call into a returned value, so that an eye matrix
    // can be passed directly to a constructor or a push.
    static Matrix4x4 eyeMatrix(GraphicsDevice& device, int32_t eye, int32_t kind) {
        Matrix4x4 matrix;
        device.getStereoEyeMatrix(eye, kind, &matrix);
        return matrix;
    }
    static EyeStacks eyeStacks(GraphicsDevice& device, int32_t eye) {
        // The order must match the member order of EyeStacks: projection, view, combined. All
        // three have the same type, so swapped entries would still compile and would seed the
        // wrong stacks.
        return EyeStacks{MatrixSaveStack(eyeMatrix(device, eye, kEyeProjection)),
                         MatrixSaveStack(eyeMatrix(device, eye, kEyeView)),
                         MatrixSaveStack(eyeMatrix(device, eye, kEyeCombined))};
    }

    MatrixSaveStack world;
    MatrixSaveStack view;
    MatrixSaveStack projection;
    EyeStacks eyes[2];
};

// The stacks belong to the device they were made for: made from its
// matrices on first use, and again when another device is current.
MatrixSaveStacks& matrixStacks(GraphicsDevice& device) {
    static std::optional<MatrixSaveStacks> stacks;
    static GraphicsDevice* madeFor = nullptr;
    // Only one device is remembered, by its address. Switching to another device and back rebuilds
    // the stacks both times, and emplace destroys whatever was still saved, so a save and its
    // restore must run with the same device current and no call for another device between them.
    if (!stacks || madeFor != &device) {
        stacks.emplace(device);
        madeFor = &device;
    }
    return *stacks;
}

// Saves all the matrices as one level, so the world, view and projection stacks rise together. The
// device's own matrices are only read, and drawing goes on with them unchanged.
void saveMatrixState(GraphicsDevice& device) {
    MatrixSaveStacks& stacks = matrixStacks(device);
    stacks.view.push(*device.getViewMatrix());
    stacks.world.push(*device.getWorldMatrix());
    stacks.projection.push(*device.getProjectionMatrix());
    // The per-eye stacks move only while the stereo mode is not 0. A save and its restore need to
    // agree on that, or the eye stacks end up at a different depth from the three device stacks.
    if (device.stereoMode() == 0) return;
    for (int32_t eye = 0; eye < 2; ++eye) {
        MatrixSaveStacks::EyeStacks& eyeStacks = stacks.eyes[eye];
        eyeStacks.view.push(MatrixSaveStacks::eyeMatrix(device, eye, kEyeView));
        eyeStacks.combined.push(MatrixSaveStacks::eyeMatrix(device, eye, kEyeCombined));
        eyeStacks.projection.push(MatrixSaveStacks::eyeMatrix(device, eye, kEyeProjection));
    }
}

// The counterpart of saveMatrixState: it lowers each stack first and then loads its top into the
// device. With nothing saved the pops report errors, three without stereo and nine with it, and
// the device is still given the bottom matrices.
void restoreMatrixState(GraphicsDevice& device) {
    MatrixSaveStacks& stacks = matrixStacks(device);
    stacks.world.pop();
    stacks.view.pop();
    stacks.projection.pop();
    device.setProjectionMatrix(&stacks.projection.top());
    device.setViewMatrix(&stacks.view.top());
    device.setWorldMatrix(&stacks.world.top());
    if (device.stereoMode() == 0) return;
    // The eye matrices are loaded after the device's own, and each of the three kinds has to be
    // popped before its top is read.
    for (int32_t eye = 0; eye < 2; ++eye) {
        MatrixSaveStacks::EyeStacks& eyeStacks = stacks.eyes[eye];
        eyeStacks.projection.pop();
        eyeStacks.view.pop();
        eyeStacks.combined.pop();
        device.setStereoEyeMatrix(eye, kEyeProjection, &eyeStacks.projection.top());
        device.setStereoEyeMatrix(eye, kEyeView, &eyeStacks.view.top());
        device.setStereoEyeMatrix(eye, kEyeCombined, &eyeStacks.combined.top());
    }
}

// After an orthographic or pixel projection, each eye draws with
// the device's projection and identity view and combined matrices.
void followProjectionPerEye(GraphicsDevice& device) {
    // Without stereo the device's own matrices are enough, and the eye matrices stay as they were.
    if (device.stereoMode() == 0) return;
    const Matrix4x4 identity = Matrix4x4::identity();
    // Read back from the device, so callers must set the new projection before they call this
    // function. The copy keeps the value fixed while the eye matrices are being written.
    const Matrix4x4 projection = *device.getProjectionMatrix();
    for (int32_t eye = 0; eye < 2; ++eye) {
        device.setStereoEyeMatrix(eye, kEyeProjection, &projection);
        device.setStereoEyeMatrix(eye, kEyeView, &identity);
        device.setStereoEyeMatrix(eye, kEyeCombined, &identity);
    }
}

// A static call on the current device; nothing (the default result) without one.
template <typename Body>
auto onDevice(Body&& body) -> decltype(body(std::declval<GraphicsDevice&>())) {
    return callStatic([&body]() -> decltype(body(std::declval<GraphicsDevice&>())) {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        // The body is named only inside decltype and so is not run, and the null device is never
        // dereferenced. The expression makes a value-initialised result: 0 for a number, and for a
        // body that returns nothing simply void(), which is a legal return value in a void
        // function.
        if (device == nullptr) return decltype(body(*device))();
        return body(*device);
    });
}

// ---- Immediate-mode geometry ----

// The script's primitive codes in the device's kinds (-1: no such primitive).
int32_t deviceKindOfPrimitive(int32_t mode) {
    switch (mode) {
        case 1: return kPrimitiveLines;
        case 4: return kPrimitiveTriangles;
        case 5: return kPrimitiveTriangleStrip;
        case 7: return kPrimitiveQuads;
        // Codes between the known ones, such as 2, 3 and 6, end here as well; the caller tests for
        // a negative kind.
        default: return -1;
    }
}

// The mode is checked inside the device call, so with no current device even an invalid mode
// passes without an error.
void beginPrimitive(int32_t mode) {
    onDevice([mode](GraphicsDevice& device) {
        const int32_t kind = deviceKindOfPrimitive(mode);
        if (kind < 0) {
            raiseEngineScriptError("Invalid primitive mode %d: use lines (1), triangles (4), triangle strip (5) or quads (7)",
                                   mode);
            return;
        }
        // The pass state comes from the last set-pass a script made and is read at this moment.
        // Scripts must therefore select the pass before they begin the primitive; one selected
        // afterwards is not part of this begin.
        device.immediateBegin(kind, lastScriptSetPassResult().passState);
    });
}
void endPrimitive() {
    onDevice([](GraphicsDevice& device) { device.immediateEnd(); });
}
void vertex3(float x, float y, float z) {
    onDevice([=](GraphicsDevice& device) { device.immediateVertex(x, y, z); });
}
void vertexOf(const Vector3* v) {
    // The script's value is copied into a local before the device is looked up, and the lambda
    // works on that copy. The other calls that take a vector, colour, matrix or rectangle by
    // pointer follow the same order.
    const Vector3 p = readScriptValue<Vector3>(v);
    onDevice([p](GraphicsDevice& device) { device.immediateVertex(p.x, p.y, p.z); });
}
void colorOf(const ColorRGBAf* c) {
    const ColorRGBAf k = readScriptValue<ColorRGBAf>(c);
    onDevice([k](GraphicsDevice& device) { device.immediateColor(k.r, k.g, k.b, k.a); });
}
void texCoordOf(const Vector3* v) {
    const Vector3 t = readScriptValue<Vector3>(v);
    onDevice([t](GraphicsDevice& device) { device.immediateTexCoord(t.x, t.y, t.z); });
}
void texCoord2(float x, float y) {
    // A two-component coordinate is sent as three with the last set to 0, so (0.25, 0.5) reaches
    // the device as (0.25, 0.5, 0).
    onDevice([=](GraphicsDevice& device) { device.immediateTexCoord(x, y, 0.0f); });
}
void texCoord3(float x, float y, float z) {
    onDevice([=](GraphicsDevice& device) { device.immediateTexCoord(x, y, z); });
}
void multiTexCoord2(int32_t unit, float x, float y) {
    onDevice([=](GraphicsDevice& device) { device.immediateMultiTexCoord(unit, x, y, 0.0f); });
}
void multiTexCoord3(int32_t unit, float x, float y, float z) {
    onDevice([=](GraphicsDevice& device) { device.immediateMultiTexCoord(unit, x, y, z); });
}
void multiTexCoordOf(int32_t unit, const Vector3* v) {
    const Vector3 t = readScriptValue<Vector3>(v);
    onDevice([unit, t](GraphicsDevice& device) { device.immediateMultiTexCoord(unit, t.x, t.y, t.z); });
}

// ---- Matrices ----

void pushMatrices() {
    // One script push covers world, view and projection together, plus the eye matrices in stereo.
    // Scripts cannot save one of them alone, and all of them share the same limit of 15 levels.
    onDevice([](GraphicsDevice& device) { saveMatrixState(device); });
}
void popMatrices() {
    onDevice([](GraphicsDevice& device) { restoreMatrixState(device); });
}
// Resets the view only. The world and projection matrices keep their values, although scripts know
// this call as LoadIdentity.
void loadIdentityView() {
    onDevice([](GraphicsDevice& device) {
        const Matrix4x4 identity = Matrix4x4::identity();
        device.setViewMatrix(&identity);
        // In stereo each eye has a view of its own, so resetting the device's view alone would
        // leave the eyes with their old ones.
        if (device.stereoMode() == 0) return;
        for (int32_t eye = 0; eye < 2; ++eye) {
            device.setStereoEyeMatrix(eye, kEyeView, &identity);
            device.setStereoEyeMatrix(eye, kEyeCombined, &identity);
        }
    });
}
void loadOrthographic() {
    onDevice([](GraphicsDevice& device) {
        setOrthoProjection(-1.0f, kOrthoFarPlane, device);
        // Has to follow the projection call, because it copies the projection the device holds by
        // then to both eyes.
        followProjectionPerEye(device);
    });
}
void loadPixelProjection() {
    onDevice([](GraphicsDevice& device) {
        CameraManager* manager = getCameraManager();
        CameraComponent* camera = manager != nullptr ? manager->getCurrentCamera() : nullptr;
        // The pixel rectangle comes from the current camera. Without a manager or a camera the
        // call returns before it changes any matrix.
        if (camera == nullptr) return;
        const FloatRect rect = camera->computePixelRect(true);
        Matrix4x4 projection;
        // The edges are the rectangle's own corners, not 0 to width. A rectangle at (100, 50) of
        // size 800 by 600 spans x from 100 to 900 and y from 50 to 650, so one unit is one pixel
        // and positions count from the same origin as the rectangle.
        projection.setOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, kOrthoFarPlane);
        device.setProjectionMatrix(&projection);
        const Matrix4x4 identity = Matrix4x4::identity();
        // Pixel coordinates hold only if no camera view is applied on top. The world matrix is
        // left alone, so a transform a script has set there still moves the geometry.
        device.setViewMatrix(&identity);
        followProjectionPerEye(device);
    });
}
void loadProjection(const Matrix4x4* m) {
    const Matrix4x4 projection = readScriptValue<Matrix4x4>(m);
    onDevice([&projection](GraphicsDevice& device) {
        device.setProjectionMatrix(&projection);
        // Runs after the projection is set so that the derived matrices are worked out from the
        // new one. Setting the view or the world through the calls below does not include this
        // step.
        refreshDerivedMatrices(device);
    });
}
void getWorldView(Matrix4x4* out) {
    // The write is inside the device call, so without a device the script's matrix keeps the
    // contents it had.
    onDevice([out](GraphicsDevice& device) { writeScriptValue(out, *device.getWorldViewMatrix()); });
}
void setView(const Matrix4x4* m) {
    const Matrix4x4 view = readScriptValue<Matrix4x4>(m);
    onDevice([&view](GraphicsDevice& device) { device.setViewMatrix(&view); });
}
void setWorld(const Matrix4x4* m) {
    const Matrix4x4 world = readScriptValue<Matrix4x4>(m);
    onDevice([&world](GraphicsDevice& device) { device.setWorldMatrix(&world); });
}
// The capability byte says whether render-texture projections keep
// their orientation; only otherwise does rendering into a texture flip.
void projectionForGpu(const Matrix4x4* m, int32_t renderIntoTexture, Matrix4x4* out) {
    Matrix4x4 working = readScriptValue<Matrix4x4>(m);
    callStatic([&working, renderIntoTexture] {
        // Asks for the real device, not for the thread's current one as most calls here do. If
        // there is none, the conversion is skipped and the script gets its own matrix back
        // unchanged.
        GraphicsDevice* real = getRealGraphicsDevice();
        if (real == nullptr) return;
        const bool originTop = getGpuCaps()->textureOriginTop;
        // With textureOriginTop set, flip is false whatever the script passes. With it clear, flip
        // follows the argument: 1 gives true and 0 gives false.
        const bool flip = !originTop && scriptBoolArg(renderIntoTexture);
        real->convertProjectionForGpu(&working, originTop, flip);
    });
    // The result is written only after the input was copied and converted in place, so the script
    // may pass the same matrix as input and output.
    writeScriptValue(out, working);
}
void setViewport(const FloatRect* r) {
    const FloatRect rect = readScriptValue<FloatRect>(r);
    onDevice([&rect](GraphicsDevice& device) {
        // The rounding helper works on arrays, so the rectangle is laid out as x, y, width, height
        // before it is turned into whole pixels for the device.
        const float values[4] = {rect.x, rect.y, rect.width, rect.height};
        int32_t pixels[4];
        roundRectToPixels(values, pixels);
        device.setViewport(pixels);
    });
}
void invalidateDeviceState() {
    onDevice([](GraphicsDevice& device) {
        // The matrices are put aside and loaded again so that they survive the invalidation. This
        // takes one level of the same stacks scripts push to, so at most 14 levels may be in use
        // when the call is made.
        saveMatrixState(device);
        device.invalidateState();
        restoreMatrixState(device);
    });
}

// ---- Render targets and buffers ----

void renderToDisplay() {
    callStatic([] { setActiveRenderTarget(nullptr, 0, -1, 0, 0); });
}
void setTargetFromBuffers(const ScriptRenderBufferRecord* color, const ScriptRenderBufferRecord* depth, int32_t mip,
                          int32_t face, int32_t slice) {
    callStatic([=] {
        const ScriptRenderBufferRecord colorRecord = readScriptValue<ScriptRenderBufferRecord>(color);
        const ScriptRenderBufferRecord depthRecord = readScriptValue<ScriptRenderBufferRecord>(depth);
        // Both records are checked before anything is built from them. If the check fails the
        // function returns without setting a target, so the colour and depth buffers are changed
        // together or not at all.
        if (!validateScriptRenderBuffers(1, &colorRecord, &depthRecord)) return;
        const RenderBufferRef colors[1] = {{colorRecord.instanceId, colorRecord.surface}};
        const RenderBufferRef depthRef{depthRecord.instanceId, depthRecord.surface};
        setRenderTargetsTakingActions(1, colors, &depthRef, mip, face, slice);
    });
}
// One body serves both buffers, and the flag decides at compile time which surface is asked for.
// The record starts as id 0 with a null surface and is written to the script in every case, so
// that is what a script sees without a device.
template <bool Color>
void getActiveBuffer(ScriptRenderBufferRecord* out) {
    ScriptRenderBufferRecord record{0, nullptr};
    callStatic([&record] {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        if (device == nullptr) return;
        // The id is that of the texture at colour index 0, for the depth record too. With no
        // texture there the id is 0, while the surface is still asked of the device.
        TextureBase* texture = getActiveRenderTargetTexture(0);
        record.instanceId = texture != nullptr ? texture->getInstanceId() : 0;
        if constexpr (Color) {
            device->getActiveColorSurface(&record.surface, 0);
        } else {
            device->getActiveDepthSurface(&record.surface);
        }
    });
    writeScriptValue(out, record);
}
// The template argument is a pointer to a member and picks which action byte of the surface is
// read, so the load and store calls share this code. A result of 0 can be the stored action or
// mean that the check gave no surface.
template <uint8_t SurfaceRecord::*Action>
int32_t getBufferAction(const ScriptRenderBufferRecord* buffer) {
    return callStatic([buffer]() -> int32_t {
        const ScriptRenderBufferRecord record = readScriptValue<ScriptRenderBufferRecord>(buffer);
        SurfaceHandle surface = checkedRenderBufferSurface(&record, "render buffer");
        return surface != nullptr ? surface->*Action : 0;
    });
}
template <uint8_t SurfaceRecord::*Action>
void setBufferAction(const ScriptRenderBufferRecord* buffer, int32_t value) {
    callStatic([buffer, value] {
        const ScriptRenderBufferRecord record = readScriptValue<ScriptRenderBufferRecord>(buffer);
        if (SurfaceHandle surface = checkedRenderBufferSurface(&record, "render buffer")) {
            // The action is stored on the surface itself, not in the script's record, so another
            // record that names the same surface reads it back. Only the low eight bits are kept:
            // 257 is stored as 1 and 256 as 0.
            surface->*Action = uint8_t(value & 0xff);
        }
    });
}
void clearTarget(int32_t clearDepth, int32_t clearColor, const ColorRGBAf* c, float depth) {
    const ColorRGBAf colour = readScriptValue<ColorRGBAf>(c);
    callStatic([=] {
        uint32_t flags = 0;
        if (scriptBoolArg(clearColor)) flags |= kClearColor;
        // Depth and stencil are cleared together; scripts have no way here to ask for just one of
        // them. With clearDepth true and clearColor false the flags are kClearDepth |
        // kClearStencil. With both false the clear is still called, with flags 0.
        if (scriptBoolArg(clearDepth)) flags |= kClearDepth | kClearStencil;
        const float values[4] = {colour.r, colour.g, colour.b, colour.a};
        clearRenderTarget(flags, values, depth, 0, getShaderPassContext());
    });
}

// ---- Flags and queries ----

uint8_t getSrgbWrite() {
    return onDevice([](GraphicsDevice& device) { return scriptBoolResult(device.getSrgbWrite()); });
}
void setSrgbWrite(int32_t value) {
    onDevice([value](GraphicsDevice& device) { device.setSrgbWrite(scriptBoolArg(value)); });
}
// What scripts call wireframe is the device's render-mode flag, read here and written by the
// setter below.
uint8_t getWireframe() {
    return onDevice([](GraphicsDevice& device) { return scriptBoolResult(device.getRenderModeFlag()); });
}
void setWireframe(int32_t value) {
    onDevice([value](GraphicsDevice& device) { device.setRenderModeFlag(scriptBoolArg(value)); });
}
uint8_t getInvertCulling() {
    return onDevice([](GraphicsDevice& device) { return scriptBoolResult(device.getInvertCulling()); });
}
void setInvertCulling(int32_t value) {
    onDevice([value](GraphicsDevice& device) { device.setInvertCulling(scriptBoolArg(value)); });
}
// Reads the capability record and not a device, so the answer does not depend on a device being
// current on this thread.
int32_t getGraphicsTier() {
    return callStatic([] { return getGpuCaps()->graphicsTier; });
}
void drawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) {
    callStatic([=] { drawProceduralGeometry(topology, vertexCount, instanceCount); });
}
int32_t getFixedArrayLimit() { return kFixedArrayLimit; }
int32_t queryInteger(int32_t value, int32_t* out) {
    // The result is kept outside the device call, so that the script's variable is written even
    // without a device; it then receives 0, the same value that is returned.
    const int32_t result = onDevice([value](GraphicsDevice& device) { return device.queryIntegerForScript(value); });
    writeScriptValue(out, result);
    return result;
}
// Like the other plain queries below, this hands on the device's answer unchanged and gives 0 when
// there is no device.
int32_t queryValue() {
    return onDevice([](GraphicsDevice& device) { return device.queryValueForScript(); });
}
int32_t queryIntegerByKey(int32_t key) {
    return onDevice([key](GraphicsDevice& device) { return device.queryIntegerByKeyForScript(key); });
}
int32_t queryState() {
    return onDevice([](GraphicsDevice& device) { return device.queryStateForScript(); });
}
void setMaskValue(int32_t value) {
    onDevice([value](GraphicsDevice& device) { device.setMaskValue(value); });
}
void setTwoStateValues(int32_t a, int32_t b) {
    onDevice([a, b](GraphicsDevice& device) { device.setTwoStateValues(a, b); });
}
int32_t queryCounter() {
    return onDevice([](GraphicsDevice& device) { return device.queryCounterForScript(); });
}

// Joins the class prefix and the name into one string literal and drops the function's type in the
// cast. The compiler can no longer compare signatures, so parameter and return types must be kept
// in step with the script declarations by hand. A template instance with a comma between its
// arguments would need extra parentheses or an alias, since the preprocessor splits at the comma.
#define ENGINE_DEVICE_CALL(name, function) \
    { "Engine.Rendering.GraphicsDevice::" name, reinterpret_cast<const void*>(&function) }

// Pairs each script name with its function. The names that start with Record belong to functions
// that take at least one struct by pointer, while the others pass plain numbers, or in
// QueryInteger a pointer to one. The buffer entries at the end create the load and store variants
// of the two action templates.
const BindingCall kCalls[] = {
    ENGINE_DEVICE_CALL("Begin", beginPrimitive),
    ENGINE_DEVICE_CALL("End", endPrimitive),
    ENGINE_DEVICE_CALL("Vertex3", vertex3),
    ENGINE_DEVICE_CALL("RecordVertex", vertexOf),
    ENGINE_DEVICE_CALL("RecordColor", colorOf),
    ENGINE_DEVICE_CALL("RecordTexCoord", texCoordOf),
    ENGINE_DEVICE_CALL("TexCoord2", texCoord2),
    ENGINE_DEVICE_CALL("TexCoord3", texCoord3),
    ENGINE_DEVICE_CALL("MultiTexCoord2", multiTexCoord2),
    ENGINE_DEVICE_CALL("MultiTexCoord3", multiTexCoord3),
    ENGINE_DEVICE_CALL("RecordMultiTexCoord", multiTexCoordOf),
    ENGINE_DEVICE_CALL("PushMatrix", pushMatrices),
    ENGINE_DEVICE_CALL("PopMatrix", popMatrices),
    ENGINE_DEVICE_CALL("LoadIdentity", loadIdentityView),
    ENGINE_DEVICE_CALL("LoadOrtho", loadOrthographic),
    ENGINE_DEVICE_CALL("LoadPixelMatrix", loadPixelProjection),
    ENGINE_DEVICE_CALL("RecordLoadProjectionMatrix", loadProjection),
    ENGINE_DEVICE_CALL("RecordGetModelViewMatrix", getWorldView),
    ENGINE_DEVICE_CALL("RecordSetViewMatrix", setView),
    ENGINE_DEVICE_CALL("RecordSetWorldMatrix", setWorld),
    ENGINE_DEVICE_CALL("RecordGpuProjectionMatrix", projectionForGpu),
    ENGINE_DEVICE_CALL("RecordSetViewport", setViewport),
    ENGINE_DEVICE_CALL("InvalidateState", invalidateDeviceState),
    ENGINE_DEVICE_CALL("RenderToDisplay", renderToDisplay),
    ENGINE_DEVICE_CALL("RecordSetRenderTargetBuffers", setTargetFromBuffers),
    ENGINE_DEVICE_CALL("RecordActiveColorBuffer", getActiveBuffer<true>),
    ENGINE_DEVICE_CALL("RecordActiveDepthBuffer", getActiveBuffer<false>),
    ENGINE_DEVICE_CALL("RecordClear", clearTarget),
    ENGINE_DEVICE_CALL("GetSrgbWrite", getSrgbWrite),
    ENGINE_DEVICE_CALL("SetSrgbWrite", setSrgbWrite),
    ENGINE_DEVICE_CALL("GetWireframe", getWireframe),
    ENGINE_DEVICE_CALL("SetWireframe", setWireframe),
    ENGINE_DEVICE_CALL("GetInvertCulling", getInvertCulling),
    ENGINE_DEVICE_CALL("SetInvertCulling", setInvertCulling),
    ENGINE_DEVICE_CALL("GetGraphicsTier", getGraphicsTier),
    ENGINE_DEVICE_CALL("DrawProcedural", drawProcedural),
    ENGINE_DEVICE_CALL("GetFixedArrayLimit", getFixedArrayLimit),
    ENGINE_DEVICE_CALL("QueryInteger", queryInteger),
    ENGINE_DEVICE_CALL("QueryValue", queryValue),
    ENGINE_DEVICE_CALL("QueryIntegerByKey", queryIntegerByKey),
    ENGINE_DEVICE_CALL("QueryState", queryState),
    ENGINE_DEVICE_CALL("SetMaskValue", setMaskValue),
    ENGINE_DEVICE_CALL("SetTwoStateValues", setTwoStateValues),
    ENGINE_DEVICE_CALL("QueryCounter", queryCounter),
    ENGINE_DEVICE_CALL("RecordGetBufferLoadAction", getBufferAction<&SurfaceRecord::pendingLoadAction>),
    ENGINE_DEVICE_CALL("RecordSetBufferLoadAction", setBufferAction<&SurfaceRecord::pendingLoadAction>),
    ENGINE_DEVICE_CALL("RecordGetBufferStoreAction", getBufferAction<&SurfaceRecord::pendingStoreAction>),
    ENGINE_DEVICE_CALL("RecordSetBufferStoreAction", setBufferAction<&SurfaceRecord::pendingStoreAction>),
};

#undef ENGINE_DEVICE_CALL

}  // namespace

// The only function here that other code can link to, since everything above sits in an unnamed
// namespace. The table is a constant with static lifetime, so pointers into it stay valid after
// this call returns.
void registerGraphicsDeviceBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
