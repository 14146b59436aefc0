// The camera calls of scripts: projection and clipping, layers and clearing,
// viewport and target, matrices, stereo eyes, point and ray conversions,
// immediate renders, the command lists of the camera's events, two ray casts
// through the physics services, and the list of all cameras. Everything
// forwards to CameraComponent and the camera manager but the oblique
// projection and the ray casts' checks, which are computed here.

#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "render/camera/CameraComponent.h"
#include "render/commands/RenderCommandList.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/RenderingArguments.h"
#include "script/bindings/ScriptRenderBuffers.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

using Camera = CameraComponent;

// Ray casts shorter than this, or along a direction not longer than the
// epsilon, hit nothing.
constexpr float kMinRayDistance = 1e-5f;
constexpr float kRayDirectionEpsilon = 1e-5f;
// Layer 2 holds what ray casts never hit.
constexpr uint32_t kRayIgnoredLayerBit = 1u << 2;
// The factor of the oblique near-plane construction.
constexpr double kObliqueFactor = 2.0;
// Used both as the length of the array handed to scripts and as the length demanded back from
// them.
constexpr int32_t kLayerCullDistanceCount = kCameraLayerCount;
constexpr int32_t kFrustumCornerCount = 4;

// Read and written as raw script memory, so the order and types of the members are a contract with
// the script-side ray.
struct ScriptRay {
    Vector3 origin;
    Vector3 direction;
};
// Six floats of 4 bytes: the origin starts at byte 0 and the direction at byte 12. Padding or an
// added member would shift what scripts read, so it stops the build.
static_assert(sizeof(ScriptRay) == 24);

// Null while there is no class cache; callers then return null in place of an array.
ScriptClass* cachedClass(int32_t index) {
    ScriptClassCache* cache = getScriptClassCache();
    return cache != nullptr ? cache->classAt(index) : nullptr;
}

// ---- All cameras ----

int32_t totalCameraCount() {
    // Counts the entries of both id lists without resolving them, so an id whose camera is gone is
    // still counted. New arrays are sized by this number and fillCameraArray measures the script's
    // array against it.
    CameraManager* manager = getCameraManager();
    return manager != nullptr ? manager->onScreenCameras().size() + manager->offScreenCameras().size() : 0;
}

// Writes the list's cameras from `start` on (a null element for a reference
// that no longer resolves, the index advancing all the same) and returns the
// next index.
int32_t fillScriptArrayWithCameras(ScriptArray* array, const DynamicArray<InstanceId>& cameras, int32_t start) {
    const int32_t length = getScriptArrayLengthApi(array);
    int32_t index = start;
    // The second condition keeps the writes inside the array even if it is shorter than the list.
    for (int32_t i = 0; i < cameras.size() && index < length; ++i) {
        if (cameras[i] == 0) continue;
        ReflectedObject* object = resolveInstanceId(cameras[i], true);
        scriptArraySetRef(array, index++, getOrCreateScriptWrapper(asCameraComponent(object)));
    }
    return start + cameras.size();
}

// Both lists, then null in every element after them.
int32_t fillWithAllCameras(ScriptArray* array) {
    CameraManager* manager = getCameraManager();
    int32_t count = 0;
    if (manager != nullptr) {
        count = fillScriptArrayWithCameras(array, manager->onScreenCameras(), 0);
        // Starts where the first list ended: with 3 on-screen and 2 off-screen cameras the two
        // calls start at 0 and 3, and the result is 5.
        count = fillScriptArrayWithCameras(array, manager->offScreenCameras(), count);
    }
    // A script may pass the same array again and again. With 5 cameras in an array of 8, elements
    // 5 to 7 are cleared so that they do not keep cameras of an earlier call. Without a manager
    // the count is 0 and the whole array is cleared.
    for (int32_t i = count; i < getScriptArrayLengthApi(array); ++i)
        scriptArraySetRef(array, i, nullptr);
    return count;
}

int32_t getCameraCount() {
    return callStatic([] { return totalCameraCount(); });
}

ScriptArray* getAllCameras() {
    return callStatic([]() -> ScriptArray* {
        ScriptClass* cameraClass = cachedClass(kScriptCacheCameraClass);
        if (cameraClass == nullptr) return nullptr;
        // The elements are references, hence the pointer size. The length comes from the same two
        // lists that the fill walks.
        ScriptArray* array = newScriptArray(cameraClass, sizeof(void*), totalCameraCount());
        if (array != nullptr) fillWithAllCameras(array);
        return array;
    });
}

int32_t fillCameraArray(ScriptArray* array) {
    return callStatic([array]() -> int32_t {
        if (raiseScriptErrorUnless(array)) return 0;
        // Refuses a short array before writing, so the script never gets a partly filled one; a
        // longer array is accepted and its tail cleared.
        if (getScriptArrayLengthApi(array) < totalCameraCount()) {
            raiseScriptInvalidArgumentError("The camera array holds %d elements, too few for the %d cameras",
                                            getScriptArrayLengthApi(array), totalCameraCount());
            return 0;
        }
        return fillWithAllCameras(array);
    });
}

void setupCurrentCamera(ScriptObject* cameraWrapper) {
    callStatic([cameraWrapper] {
        // A wrapper without a camera is a valid argument here, not an error: it means that no
        // camera is to be current, and the lines below carry that out.
        if (Camera* camera = scriptReceiver<Camera>(cameraWrapper)) {
            camera->setupCurrent(getShaderPassContext());
            return;
        }
        if (CameraManager* manager = getCameraManager()) manager->setCurrentCamera(nullptr);
        // With no camera the active target is set to null as well; clearing the manager's current
        // camera alone would not touch it. This happens even when there is no manager.
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    });
}

// ---- Target buffers ----

// The records checked against their owners' surfaces before the camera
// keeps them; false after a raise.
bool targetBuffersOf(const ScriptRenderBufferRecord* colors, int32_t count, const ScriptRenderBufferRecord& depth,
                     ScriptTargetBuffer* out, ScriptTargetBuffer& depthOut) {
    // Entries are written as they pass the check, so after a false result the output may be partly
    // filled and must not be used. Both callers return at once in that case.
    for (int32_t i = 0; i < count; ++i) {
        if (checkedRenderBufferSurface(&colors[i], "colour buffer") == nullptr) return false;
        out[i] = ScriptTargetBuffer{colors[i].instanceId, colors[i].surface};
    }
    // The depth buffer is as necessary as the colours: colour buffers alone are refused.
    if (checkedRenderBufferSurface(&depth, "depth buffer") == nullptr) return false;
    depthOut = ScriptTargetBuffer{depth.instanceId, depth.surface};
    return true;
}

void setTargetBuffer(ScriptObject* self, const ScriptRenderBufferRecord* color, const ScriptRenderBufferRecord* depth) {
    // Both records are copied out of script memory first, so the values that are checked are the
    // same ones the camera receives.
    const ScriptRenderBufferRecord colorRecord = readScriptValue<ScriptRenderBufferRecord>(color);
    const ScriptRenderBufferRecord depthRecord = readScriptValue<ScriptRenderBufferRecord>(depth);
    callOnReceiver<Camera>(self, [&](Camera& c) {
        // A one-element array lets the single-target call share the check and the camera method of
        // the array call.
        ScriptTargetBuffer colors[1];
        ScriptTargetBuffer depthBuffer;
        if (!targetBuffersOf(&colorRecord, 1, depthRecord, colors, depthBuffer)) return;
        c.setTargetBuffersFromScript(1, colors, depthBuffer);
    });
}

void setTargetBufferArray(ScriptObject* self, ScriptArray* colors, const ScriptRenderBufferRecord* depth) {
    callStatic([=] {
        // A null array counts as zero buffers and so ends in the same reported error as an empty
        // one, without a null reference being raised.
        const int32_t count = colors != nullptr ? getScriptArrayLengthApi(colors) : 0;
        // The upper limit also guards the two local arrays below, which have room for exactly
        // kCameraMaxTargetBuffers entries.
        if (count < 1 || count > kCameraMaxTargetBuffers) {
            reportError(formatString("Invalid camera target buffer count %d: 1 to %d colour buffers can be targets",
                                     count, kCameraMaxTargetBuffers)
                            .c_str(),
                        0, __FILE__, __LINE__, kReportError, 0);
            return;
        }
        // The camera is looked up by hand because the count is judged first: a bad count is
        // reported even when the camera is gone.
        Camera* camera = scriptReceiver<Camera>(self);
        if (camera == nullptr) {
            raiseNullReferenceError();
            return;
        }
        ScriptRenderBufferRecord records[kCameraMaxTargetBuffers];
        // Copies just the records the script supplied. The remaining local entries stay unused,
        // since the check and the camera both receive the count.
        std::memcpy(records, getScriptArrayElementAddress(colors, 0, int32_t(sizeof(ScriptRenderBufferRecord))),
                    sizeof(ScriptRenderBufferRecord) * size_t(count));
        const ScriptRenderBufferRecord depthRecord = readScriptValue<ScriptRenderBufferRecord>(depth);
        ScriptTargetBuffer buffers[kCameraMaxTargetBuffers];
        ScriptTargetBuffer depthBuffer;
        if (!targetBuffersOf(records, count, depthRecord, buffers, depthBuffer)) return;
        camera->setTargetBuffersFromScript(count, buffers, depthBuffer);
    });
}

// ---- Plain fields and setters ----

template <auto Field>
auto readField(ScriptObject* self) {
    // The result has the type of the field itself, so a field used here needs a type the script
    // side can take as it is; flags go through readFlag.
    return callOnReceiver<Camera>(self, [](Camera& c) { return c.*Field; });
}
template <auto Field>
uint8_t readFlag(ScriptObject* self) {
    // Any non-zero field value reads as true.
    return callOnReceiver<Camera>(self, [](Camera& c) { return scriptBoolResult((c.*Field) != 0); });
}
template <auto Field>
void writeFlag(ScriptObject* self, int32_t value) {
    // Whatever the script passed, the field ends up as 1 or 0.
    callOnReceiver<Camera>(self, [value](Camera& c) { c.*Field = scriptBoolArg(value) ? 1 : 0; });
}
template <auto Field, typename Value>
void writeField(ScriptObject* self, Value value) {
    // Stores straight into the field, so no camera code reacts to the change. A property whose
    // change must be followed by other work belongs in callSetter instead.
    callOnReceiver<Camera>(self, [value](Camera& c) { c.*Field = value; });
}
template <auto Setter, typename Value>
void callSetter(ScriptObject* self, Value value) {
    // Goes through the camera's own method, for properties where the camera takes part in the
    // change. The value type is spelled out in the call table, because it cannot be deduced when
    // just the address of the thunk is taken.
    callOnReceiver<Camera>(self, [value](Camera& c) { (c.*Setter)(value); });
}
template <auto Action>
void callAction(ScriptObject* self) {
    callOnReceiver<Camera>(self, [](Camera& c) { (c.*Action)(); });
}
template <auto Getter>
auto callGetter(ScriptObject* self) {
    // The plain auto return type drops references, so the script receives a copy of what the
    // getter returned.
    return callOnReceiver<Camera>(self, [](Camera& c) { return (c.*Getter)(); });
}

void setOrthographic(ScriptObject* self, int32_t value) {
    // Not built with callSetter, because the script's integer has to be turned into a bool first.
    callOnReceiver<Camera>(self, [value](Camera& c) { c.setOrthographic(scriptBoolArg(value)); });
}
float getFieldOfView(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) { return c.getFieldOfView(); });
}
float getAspect(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) { return c.getAspect(); });
}
void setCullingMask(ScriptObject* self, int32_t mask) {
    // The cast keeps the bit pattern: -1 from a script becomes 0xFFFFFFFF, all 32 layers, and
    // getCullingMask turns it back into -1.
    callOnReceiver<Camera>(self, [mask](Camera& c) { c.setCullingMask(uint32_t(mask)); });
}
void setEventMask(ScriptObject* self, int32_t mask) {
    callOnReceiver<Camera>(self, [mask](Camera& c) { c.setEventMask(uint32_t(mask)); });
}
int32_t getCullingMask(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) { return int32_t(c.cullingMask); });
}
int32_t getEventMask(ScriptObject* self) {
    // Reads rayQueryLayerMask, the same field that rayLayerMask combines with the culling mask.
    // The mask a script sees here therefore decides what the camera's ray casts can hit.
    return callOnReceiver<Camera>(self, [](Camera& c) { return int32_t(c.rayQueryLayerMask); });
}
int32_t getEffectiveRenderingPath(ScriptObject* self) {
    // Gives the path the camera works out, which can differ from the stored setting that
    // GetRenderingPath returns.
    return callOnReceiver<Camera>(self, [](Camera& c) { return c.getActualRenderingPath(); });
}
uint8_t isHighRangeActive(ScriptObject* self) {
    // Computed on each call. It is not simply the highRangeAllowed flag that SetHighRange writes,
    // so a script can allow high range and still read false.
    return callOnReceiver<Camera>(self, [](Camera& c) { return scriptBoolResult(c.computeHdrActive()); });
}

ScriptArray* getHighRangeProblems(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) -> ScriptArray* {
        // Held by value for the whole loop, so the character pointers taken from its strings stay
        // valid while the script strings are made. With no problems the script gets an array of
        // length zero.
        const DynamicArray<EngineString> problems = c.getHdrWarnings();
        ScriptArray* array =
            newScriptArray(getScriptManager()->commonClasses().stringClass, sizeof(void*), problems.size());
        for (int32_t i = 0; i < problems.size(); ++i) {
            scriptArraySetRef(array, i,
                              reinterpret_cast<ScriptObject*>(
                                  newScriptStringWithLength(problems[i].c_str(), uint32_t(problems[i].size()))));
        }
        return array;
    });
}

ScriptArray* getLayerCullDistances(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) -> ScriptArray* {
        ScriptArray* array =
            newScriptArray(getScriptManager()->commonClasses().singleClass, sizeof(float), kLayerCullDistanceCount);
        // The number of bytes comes from the camera's field while the array's length comes from
        // the constant, so the two have to describe the same number of floats.
        std::memcpy(getScriptArrayElementAddress(array, 0, sizeof(float)), c.layerFarDistances,
                    sizeof c.layerFarDistances);
        return array;
    });
}

void setLayerCullDistances(ScriptObject* self, ScriptArray* values) {
    // Opened here because the array is checked, and may raise, before callOnReceiver is reached.
    ScriptInternalCallScope scope;
    if (raiseScriptErrorUnless(values)) return;
    // The length has to match exactly. The copy below moves the whole field's worth of bytes and
    // would read past the end of a shorter array, while extra values of a longer one would be
    // dropped without notice.
    if (getScriptArrayLengthApi(values) != kLayerCullDistanceCount) {
        raiseEngineScriptError("Layer cull distances need %d values, not %d", kLayerCullDistanceCount,
                               getScriptArrayLengthApi(values));
        return;
    }
    callOnReceiver<Camera>(self, [values](Camera& c) {
        std::memcpy(c.layerFarDistances, getScriptArrayElementAddress(values, 0, sizeof(float)),
                    sizeof c.layerFarDistances);
    });
}

void getBackgroundColor(ScriptObject* self, ColorRGBAf* out) {
    callOnReceiver<Camera>(self, [out](Camera& c) { writeScriptValue(out, c.clearColor); });
}
void setBackgroundColor(ScriptObject* self, const ColorRGBAf* value) {
    // The script's value is read inside the lambda, so the setter and the read both wait until the
    // camera has been found.
    callOnReceiver<Camera>(self, [value](Camera& c) { c.setBackgroundColor(readScriptValue<ColorRGBAf>(value)); });
}

// ---- Viewport and target ----

void getViewportRect(ScriptObject* self, FloatRect* out) {
    callOnReceiver<Camera>(self, [out](Camera& c) { writeScriptValue(out, c.viewportRect); });
}
void setViewportRect(ScriptObject* self, const FloatRect* value) {
    callOnReceiver<Camera>(self, [value](Camera& c) { c.setViewportRect(readScriptValue<FloatRect>(value)); });
}
void getPixelRect(ScriptObject* self, FloatRect* out) {
    callOnReceiver<Camera>(self, [out](Camera& c) { writeScriptValue(out, c.computePixelRect(true)); });
}
void setPixelRect(ScriptObject* self, const FloatRect* value) {
    callOnReceiver<Camera>(self, [value](Camera& c) { c.setPixelRect(readScriptValue<FloatRect>(value)); });
}
int32_t getPixelWidth(ScriptObject* self) {
    // Width and height come from the same rounded rectangle, so the two whole numbers belong
    // together. GetPixelRect returns a float rectangle computed by a different method.
    return callOnReceiver<Camera>(self, [](Camera& c) { return c.computeRoundedPixelRect().width; });
}
int32_t getPixelHeight(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) { return c.computeRoundedPixelRect().height; });
}
ScriptObject* getTargetTexture(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) { return getOrCreateScriptWrapper(c.getTargetTexture()); });
}
void setTargetTexture(ScriptObject* self, ScriptObject* texture) {
    // The texture argument is narrowed to a render target here, so the camera's setter receives a
    // RenderTargetTexture pointer and not a general texture.
    callOnReceiver<Camera>(
        self, [texture](Camera& c) { c.setTargetTexture(scriptArgumentOfClass<RenderTargetTexture>(texture)); });
}

// ---- Matrices ----

template <auto Getter>
void readMatrix(ScriptObject* self, Matrix4x4* out) {
    // The matrix is copied into storage the script provides, so later changes to the camera's
    // matrix do not show in it.
    callOnReceiver<Camera>(self, [out](Camera& c) { writeScriptValue(out, (c.*Getter)()); });
}
template <auto Setter>
void writeMatrix(ScriptObject* self, const Matrix4x4* value) {
    callOnReceiver<Camera>(self, [value](Camera& c) { (c.*Setter)(readScriptValue<Matrix4x4>(value)); });
}

void resetProjectionMatrices(ScriptObject* self) {
    callOnReceiver<Camera>(self, [](Camera& c) {
        c.resetProjectionMatrix();
        // The flag is cleared separately from the projection reset, so that both projections go
        // back together and the camera no longer counts a non-jittered one as set.
        c.hasNonJitteredProjection = 0;
    });
}

// Zero stays zero, which matters to the oblique projection: a plane with no tilt along an axis
// takes the middle of that axis and neither side.
double signOf(float value) { return value > 0.0f ? 1.0 : (value < 0.0f ? -1.0 : 0.0); }

// The camera's projection with its near plane replaced by the clip plane
// (a, b, c, d) in camera space; the camera is left as it is.
void computeObliqueProjection(ScriptObject* self, const Vector4* plane, Matrix4x4* out) {
    callOnReceiver<Camera>(self, [plane, out](Camera& c) {
        const Vector4 clip = readScriptValue<Vector4>(plane);
        Matrix4x4 p = c.getProjectionMatrix();
        Matrix4x4 q;
        // A projection without an inverse is replaced by the identity, so that the steps below
        // work on defined numbers.
        if (!Matrix4x4::invert(p, q)) q = Matrix4x4::identity();
        // The signs of the plane's x and y pick the corner of the far side of clip space that the
        // plane faces: (sx, sy, 1, 1).
        const double sx = signOf(clip.x);
        const double sy = signOf(clip.y);
        // That clip-space point taken back into camera space. Matrices are stored column by
        // column, so q.m[4 + i] is row i of the second column, and the sum is q times (sx, sy, 1,
        // 1).
        double corner[4];
        for (int i = 0; i < 4; ++i)
            corner[i] = q.m[i] * sx + q.m[4 + i] * sy + q.m[8 + i] + q.m[12 + i];
        const double dot = clip.x * corner[0] + clip.y * corner[1] + clip.z * corner[2] + clip.w * corner[3];
        // Scales the plane so that the far plane still goes through the chosen corner. There the
        // plane times s gives 2 and the projection's fourth row gives 1, so the new third row
        // gives 2 - 1 = 1, which is depth equal to w.
        const double s = kObliqueFactor / dot;
        // Elements 2, 6, 10 and 14 are the third row, 3, 7, 11 and 15 the fourth. The new third
        // row plus the fourth equals the scaled plane, so points on the plane get z = -w, the near
        // limit. Example: an identity projection and the plane (0, 0, -1, -1) give the corner (0,
        // 0, 1, 1), a dot of -2 and s = -1. The third row becomes (0, 0, 1, 0), unchanged, as z =
        // -1 was already the near plane.
        p.m[2] = float(clip.x * s - p.m[3]);
        p.m[6] = float(clip.y * s - p.m[7]);
        p.m[10] = float(clip.z * s - p.m[11]);
        p.m[14] = float(clip.w * s - p.m[15]);
        writeScriptValue(out, p);
    });
}

void getVelocity(ScriptObject* self, Vector3* out) {
    // Copies the velocity the camera has stored; nothing is computed at the time of the call.
    callOnReceiver<Camera>(self, [out](Camera& c) { writeScriptValue(out, c.velocity); });
}

// ---- Stereo ----

// Eyes 0 and 1 only: the camera keeps two eyes' matrices.
bool raiseUnlessEye(int32_t eye) {
    // True means that an error was raised, so callers return at once. This keeps a bad eye number
    // away from the camera's two-element matrix storage.
    if (eye == kCameraLeftEye || eye == kCameraRightEye) return false;
    raiseScriptInvalidArgumentError("Eye %d does not exist; the eyes are 0 (left) and 1 (right)", eye);
    return true;
}

template <const Matrix4x4& (Camera::*Getter)(int32_t)>
ScriptArray* readBothEyes(ScriptObject* self) {
    ScriptInternalCallScope scope;
    ScriptClass* matrixClass = cachedClass(kScriptCacheMatrixClass);
    // Made before the camera is looked up. A missing matrix class or a failed allocation is
    // carried into the lambda as null and becomes the result there.
    ScriptArray* array = matrixClass != nullptr ? newScriptArray(matrixClass, sizeof(Matrix4x4), 2) : nullptr;
    return callOnReceiver<Camera>(self, [array](Camera& c) -> ScriptArray* {
        if (array == nullptr) return nullptr;
        // The eye number is also the array index: element 0 is the left eye and element 1 the
        // right.
        for (int32_t eye = 0; eye < 2; ++eye) {
            writeScriptValue(getScriptArrayElementAddress(array, eye, sizeof(Matrix4x4)), (c.*Getter)(eye));
        }
        return array;
    });
}
template <const Matrix4x4& (Camera::*Getter)(int32_t)>
void readEye(ScriptObject* self, int32_t eye, Matrix4x4* out) {
    callOnReceiver<Camera>(self, [eye, out](Camera& c) {
        // On a bad eye the script's output matrix is left as it was.
        if (raiseUnlessEye(eye)) return;
        writeScriptValue(out, (c.*Getter)(eye));
    });
}
template <void (Camera::*Setter)(int32_t, const Matrix4x4&)>
void writeBothEyes(ScriptObject* self, const Matrix4x4* left, const Matrix4x4* right) {
    // The eyes are stored by two separate calls, left first. Each reads its matrix just before
    // passing it to the camera's setter.
    callOnReceiver<Camera>(self, [left](Camera& c) { (c.*Setter)(kCameraLeftEye, readScriptValue<Matrix4x4>(left)); });
    // The first store may have raised (a gone camera): then nothing more runs.
    if (scriptReceiver<Camera>(self) == nullptr) return;
    callOnReceiver<Camera>(self,
                           [right](Camera& c) { (c.*Setter)(kCameraRightEye, readScriptValue<Matrix4x4>(right)); });
}
template <void (Camera::*Setter)(int32_t, const Matrix4x4&)>
void writeEye(ScriptObject* self, int32_t eye, const Matrix4x4* value) {
    callOnReceiver<Camera>(self, [eye, value](Camera& c) {
        if (raiseUnlessEye(eye)) return;
        (c.*Setter)(eye, readScriptValue<Matrix4x4>(value));
    });
}

float getStereoSeparation(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) { return c.getStereoSeparation(); });
}
uint8_t isStereoActive(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) { return scriptBoolResult(c.isStereoActive()); });
}
int32_t getEyeBeingRendered(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) { return c.getActiveEye(); });
}

// The four corners go into elements 0..3: a shorter array is refused before
// anything is written.
void computeFrustumCorners(ScriptObject* self, const FloatRect* viewport, float distance, int32_t eye,
                           ScriptArray* corners) {
    callOnReceiver<Camera>(self, [viewport, distance, eye, corners](Camera& c) {
        if (raiseScriptErrorUnless(corners)) return;
        // Longer arrays are accepted; elements from index 4 on keep their content.
        if (getScriptArrayLengthApi(corners) < kFrustumCornerCount) {
            raiseScriptInvalidArgumentError("The corner array holds %d elements; the four corners need 4",
                                            getScriptArrayLengthApi(corners));
            return;
        }
        // The value for no eye is also allowed, which readEye and writeEye do not accept: a
        // frustum can be asked for without choosing one of the two eyes.
        if (eye != kCameraNoEye && raiseUnlessEye(eye)) return;
        // The camera fills a local array and the result is then copied in one block: four points
        // of 12 bytes, 48 bytes in all.
        Vector3 out[kFrustumCornerCount];
        c.computeFrustumCorners(readScriptValue<FloatRect>(viewport), distance, eye, out);
        std::memcpy(getScriptArrayElementAddress(corners, 0, sizeof(Vector3)), out, sizeof out);
    });
}

// ---- Conversions ----

template <Vector3 (Camera::*Map)(const Vector3&)>
void mapPoint(ScriptObject* self, const Vector3* value, Vector3* out) {
    // The point is read completely before the result is written, so a script may pass the same
    // variable as input and output.
    callOnReceiver<Camera>(
        self, [value, out](Camera& c) { writeScriptValue(out, (c.*Map)(readScriptValue<Vector3>(value))); });
}
template <Vector3 (Camera::*Map)(const Vector3&) const>
void mapPointConst(ScriptObject* self, const Vector3* value, Vector3* out) {
    // Same steps as mapPoint. A second template is needed because a pointer to a const member
    // function is a different type and does not fit the first one's parameter.
    callOnReceiver<Camera>(
        self, [value, out](Camera& c) { writeScriptValue(out, (c.*Map)(readScriptValue<Vector3>(value))); });
}
void worldToScreenPoint(ScriptObject* self, const Vector3* value, Vector3* out) {
    callOnReceiver<Camera>(self, [value, out](Camera& c) {
        writeScriptValue(out, c.worldToScreenPoint(readScriptValue<Vector3>(value)));
    });
}
template <CameraRay (Camera::*Map)(const Vector3&)>
void rayThrough(ScriptObject* self, const Vector2* point, ScriptRay* out) {
    callOnReceiver<Camera>(self, [point, out](Camera& c) {
        const Vector2 xy = readScriptValue<Vector2>(point);
        // The script gives a 2D point while the camera's methods take three components, so z is
        // filled with 0.
        const CameraRay ray = (c.*Map)(Vector3{xy.x, xy.y, 0.0f});
        // Repacked into ScriptRay, whose layout is fixed by the size check above, so the camera's
        // own ray type can change without disturbing scripts.
        writeScriptValue(out, ScriptRay{ray.origin, ray.direction});
    });
}

// ---- Rendering ----

void renderNow(ScriptObject* self) {
    // Uses the render-target flag alone and no replacement shader. The next call differs from it
    // just by the extra flag.
    callOnReceiver<Camera>(self, [](Camera& c) { c.renderImmediately(kCameraRenderSetTarget, nullptr, ""); });
}
void renderNowWithoutStateRestore(ScriptObject* self) {
    // Adds the flag that leaves out the backup of the render state. The state the rendering leaves
    // behind then stays in effect, so a caller that depends on the earlier state has to set it
    // again.
    callOnReceiver<Camera>(
        self, [](Camera& c) { c.renderImmediately(kCameraRenderSetTarget | kCameraRenderNoStateBackup, nullptr, ""); });
}
void renderNowWithReplacement(ScriptObject* self, ScriptObject* shader, ScriptString* tag) {
    // Built outside the lambda and captured by reference, so it outlives the call that reads it.
    const ScriptStringArg text(tag);
    callOnReceiver<Camera>(self, [shader, &text](Camera& c) {
        // The converted text is a named local because the camera receives a bare pointer to its
        // characters, which has to stay valid until the rendering has returned.
        const EngineString utf8 = text.asStdString();
        c.renderImmediately(kCameraRenderSetTarget, scriptArgumentOfClass<ShaderAsset>(shader), utf8.c_str());
    });
}
void setReplacementShader(ScriptObject* self, ScriptObject* shader, ScriptString* tag) {
    const ScriptStringArg text(tag);
    callOnReceiver<Camera>(self, [shader, &text](Camera& c) {
        const EngineString utf8 = text.asStdString();
        ShaderAsset* asset = scriptArgumentOfClass<ShaderAsset>(shader);
        // Passes the shader's instance id and not a pointer, with 0 when the argument is not a
        // shader. The immediate render above passes the shader object itself.
        c.setReplacementShader(asset != nullptr ? asset->getInstanceId() : 0, utf8.c_str());
    });
}

// The target is tested before the receiver.
uint8_t renderToCubemap(ScriptObject* self, ScriptObject* target, int32_t faceMask) {
    ScriptInternalCallScope scope;
    // Accepts the general texture base class, which lets both cube map calls in the table share
    // this function, one for cube map textures and one for render textures.
    TextureBase* texture = scriptArgumentOfClass<TextureBase>(target);
    if (texture == nullptr) {
        // A missing target is reported and the script gets false; no exception is raised.
        reportError("Rendering into a cube map needs a target texture; none was given", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return 0;
    }
    return callOnReceiver<Camera>(self, [texture, faceMask](Camera& c) {
        // The face mask is handed on unchanged, and the camera's own success result becomes the
        // script's bool.
        return scriptBoolResult(c.renderToCubemap(texture, faceMask, nullptr, nullptr));
    });
}

void copySettingsFrom(ScriptObject* self, ScriptObject* other) {
    callOnReceiver<Camera>(self, [other](Camera& c) {
        Camera* source = scriptReceiver<Camera>(other);
        if (source == nullptr) {
            // The report carries the id of the camera that was to receive the settings, so the
            // message can be traced to an object. That camera is left unchanged.
            reportError("Copying camera settings needs a source camera; none was given", 0, __FILE__, __LINE__,
                        kReportError, c.getInstanceId());
            return;
        }
        c.copyFrom(*source);
    });
}

// ---- Event command lists ----

bool raiseUnlessCameraEvent(int32_t event) {
    // Valid events run from 0 to the count minus one: -1 and the count itself are both refused. As
    // with raiseUnlessEye, true means that an error was raised.
    if (event >= 0 && event < kCameraCommandEventCount) return false;
    raiseScriptIndexOutOfRangeError("Camera event %d is outside 0..%d", event, kCameraCommandEventCount - 1);
    return true;
}

void addCommandList(ScriptObject* self, int32_t event, ScriptObject* list) {
    ScriptInternalCallScope scope;
    // The command list is examined before the camera, so a missing list ends the call whatever
    // state the camera is in.
    RenderCommandList* native = requiredCommandList(list);
    if (native == nullptr) return;
    callOnReceiver<Camera>(self, [event, native](Camera& c) {
        // Checked before the event number is used to select a list in the camera's storage.
        if (raiseUnlessCameraEvent(event)) return;
        c.eventCommandLists.add(event, native);
    });
}
void removeCommandList(ScriptObject* self, int32_t event, ScriptObject* list) {
    ScriptInternalCallScope scope;
    RenderCommandList* native = requiredCommandList(list);
    // Same order of checks as in addCommandList: list, camera, event.
    if (native == nullptr) return;
    callOnReceiver<Camera>(self, [event, native](Camera& c) {
        if (raiseUnlessCameraEvent(event)) return;
        c.eventCommandLists.remove(event, native);
    });
}
void removeCommandListsOfEvent(ScriptObject* self, int32_t event) {
    callOnReceiver<Camera>(self, [event](Camera& c) {
        if (raiseUnlessCameraEvent(event)) return;
        c.eventCommandLists.clearEvent(event);
    });
}
void removeAllCommandLists(ScriptObject* self) {
    // Covers all events at once, so there is no event number to check.
    callOnReceiver<Camera>(self, [](Camera& c) { c.eventCommandLists.releaseAll(); });
}
ScriptArray* getCommandListsOfEvent(ScriptObject* self, int32_t event) {
    return callOnReceiver<Camera>(self, [event](Camera& c) -> ScriptArray* {
        // A bad event gives null along with the raised error.
        if (raiseUnlessCameraEvent(event)) return nullptr;
        return newCommandListArray(&c.eventCommandLists, event);
    });
}
int32_t getCommandListCount(ScriptObject* self) {
    return callOnReceiver<Camera>(self, [](Camera& c) { return c.eventCommandLists.totalCount(); });
}

// ---- Physics queries ----

// The ray record, or false for too short a distance or a degenerate direction.
bool prepareRay(const ScriptRay* ray, float distance, ScriptRay& out) {
    // Tested before the script's ray is read, so a query that is too short costs nothing more.
    if (distance < kMinRayDistance) return false;
    const ScriptRay in = readScriptValue<ScriptRay>(ray);
    // Squared in double precision: a component of 1e20 squares to 1e40, which overflows a float
    // but not a double.
    const double x = in.direction.x, y = in.direction.y, z = in.direction.z;
    const float length = float(std::sqrt(x * x + y * y + z * z));
    // Written as a negated comparison so that a length that is not a number is refused too; a
    // plain test for smaller or equal would let it through.
    if (!(length > kRayDirectionEpsilon)) return false;
    out.origin = in.origin;
    // The services are given a unit direction, so the distance is in world units whatever length
    // the script's vector had. (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    out.direction = Vector3{in.direction.x / length, in.direction.y / length, in.direction.z / length};
    return true;
}

// A layer can be hit if the camera draws it and its event mask holds it, except for layer 2. With
// a culling mask of 0xFF and an event mask of 0x0F the common bits are 0x0F, and taking out 0x04
// leaves 0x0B.
uint32_t rayLayerMask(const Camera& c) { return (c.cullingMask & c.rayQueryLayerMask) & ~kRayIgnoredLayerBit; }

ScriptObject* hitObjectWrapper(bool hit, const PhysicsRaycastHit& record) {
    // The hit record is looked at just when the service reported a hit. A hit that names no
    // collider counts as none.
    if (!hit || record.colliderInstanceId == 0) return nullptr;
    return getOrCreateScriptWrapper(resolveInstanceId(record.colliderInstanceId));
}

// The unread parameter has to stay: arguments arrive by position, and removing it would put the
// query option in the wrong place.
ScriptObject* raycastFirstHit(ScriptObject* self, const ScriptRay* ray, float distance, int32_t /*unread*/,
                              int32_t queryOption) {
    ScriptInternalCallScope scope;
    PhysicsQueryInterface* physics = getPhysicsQueryInterface();
    // No physics service looks the same to the script as a ray that hits nothing: null and no
    // error.
    if (physics == nullptr) return nullptr;
    ScriptRay prepared;
    // Runs before the camera is looked up, so a ray that is too short or has no direction gives
    // null without the camera being checked.
    if (!prepareRay(ray, distance, prepared)) return nullptr;
    return callOnReceiver<Camera>(self, [&](Camera& c) -> ScriptObject* {
        PhysicsRaycastHit hit;
        // Origin and direction are passed as the address of their first component; the service
        // reads the three floats from there.
        const bool found =
            physics->raycast(&prepared.origin.x, &prepared.direction.x, distance, rayLayerMask(c), queryOption, &hit);
        return hitObjectWrapper(found, hit);
    });
}

// The same steps through the other physics service, whose query takes no option.
ScriptObject* raycastFirstHitSecondService(ScriptObject* self, const ScriptRay* ray, float distance) {
    ScriptInternalCallScope scope;
    SecondPhysicsQueryInterface* physics = getSecondPhysicsQueryInterface();
    if (physics == nullptr) return nullptr;
    ScriptRay prepared;
    if (!prepareRay(ray, distance, prepared)) return nullptr;
    return callOnReceiver<Camera>(self, [&](Camera& c) -> ScriptObject* {
        PhysicsRaycastHit hit;
        // Uses the prepared unit direction, the script's distance and the camera's layer mask,
        // just as the first service does, so both casts follow the same rules about what can be
        // hit.
        const bool found = physics->raycast(&prepared.origin.x, &prepared.direction.x, distance, rayLayerMask(c), &hit);
        return hitObjectWrapper(found, hit);
    });
}

// The class name is fixed here because all rows belong to one script class: "GetDepth" becomes
// "Engine.Rendering.CameraComponent::GetDepth".
#define ENGINE_CAMERA_CALL(name, function) \
    { "Engine.Rendering.CameraComponent::" name, reinterpret_cast<const void*>(&function) }

// The template argument decides whether a row touches a field directly or goes through a camera
// method, so a property's behaviour is chosen here. Rows with a comma between template arguments
// need their parentheses to stay one macro argument. The cast in the GetWorldToCameraMatrix row
// picks one overload, as the bare name would be ambiguous for an auto parameter.
const BindingCall kCalls[] = {
    ENGINE_CAMERA_CALL("GetCameraCount", getCameraCount),
    ENGINE_CAMERA_CALL("GetAllCameras", getAllCameras),
    ENGINE_CAMERA_CALL("FillCameraArray", fillCameraArray),
    ENGINE_CAMERA_CALL("SetupCurrent", setupCurrentCamera),
    ENGINE_CAMERA_CALL("GetFieldOfView", getFieldOfView),
    ENGINE_CAMERA_CALL("SetFieldOfView", (callSetter<&Camera::setFieldOfView, float>)),
    ENGINE_CAMERA_CALL("ResetFieldOfView", callAction<&Camera::resetFieldOfView>),
    ENGINE_CAMERA_CALL("GetNearClipPlane", callGetter<&Camera::getNearClipPlane>),
    ENGINE_CAMERA_CALL("SetNearClipPlane", (callSetter<&Camera::setNearClipPlane, float>)),
    ENGINE_CAMERA_CALL("GetFarClipPlane", callGetter<&Camera::getFarClipPlane>),
    ENGINE_CAMERA_CALL("SetFarClipPlane", (callSetter<&Camera::setFarClipPlane, float>)),
    ENGINE_CAMERA_CALL("GetOrthographicSize", readField<&Camera::orthoHalfHeight>),
    ENGINE_CAMERA_CALL("SetOrthographicSize", (callSetter<&Camera::setOrthographicSize, float>)),
    ENGINE_CAMERA_CALL("GetOrthographic", readFlag<&Camera::orthographic>),
    ENGINE_CAMERA_CALL("SetOrthographic", setOrthographic),
    ENGINE_CAMERA_CALL("GetAspect", getAspect),
    ENGINE_CAMERA_CALL("SetAspect", (callSetter<&Camera::setAspect, float>)),
    ENGINE_CAMERA_CALL("ResetAspect", callAction<&Camera::resetAspect>),
    ENGINE_CAMERA_CALL("GetDepth", readField<&Camera::depth>),
    ENGINE_CAMERA_CALL("SetDepth", (callSetter<&Camera::setDepth, float>)),
    ENGINE_CAMERA_CALL("GetRenderingPath", readField<&Camera::renderPathSetting>),
    ENGINE_CAMERA_CALL("SetRenderingPath", (writeField<&Camera::renderPathSetting, int32_t>)),
    ENGINE_CAMERA_CALL("GetEffectiveRenderingPath", getEffectiveRenderingPath),
    ENGINE_CAMERA_CALL("GetHighRangeActive", isHighRangeActive),
    ENGINE_CAMERA_CALL("SetHighRange", writeFlag<&Camera::highRangeAllowed>),
    ENGINE_CAMERA_CALL("GetHighRangeProblems", getHighRangeProblems),
    ENGINE_CAMERA_CALL("GetDepthTextureMode", readField<&Camera::depthTextureRequest>),
    ENGINE_CAMERA_CALL("SetDepthTextureMode", (callSetter<&Camera::setDepthTextureMode, int32_t>)),
    ENGINE_CAMERA_CALL("GetDeferredOptionMode", readField<&Camera::opaqueSortRule>),
    ENGINE_CAMERA_CALL("SetDeferredOptionMode", (writeField<&Camera::opaqueSortRule, int32_t>)),
    ENGINE_CAMERA_CALL("GetTransparentSortMode", readField<&Camera::transparentSortRule>),
    ENGINE_CAMERA_CALL("SetTransparentSortMode", (writeField<&Camera::transparentSortRule, int32_t>)),
    ENGINE_CAMERA_CALL("GetOcclusionCulling", readFlag<&Camera::occlusionCullingOn>),
    ENGINE_CAMERA_CALL("SetOcclusionCulling", writeFlag<&Camera::occlusionCullingOn>),
    ENGINE_CAMERA_CALL("GetLayerCullSpherical", readFlag<&Camera::layerFarDistancesRadial>),
    ENGINE_CAMERA_CALL("SetLayerCullSpherical", writeFlag<&Camera::layerFarDistancesRadial>),
    ENGINE_CAMERA_CALL("GetLayerCullDistances", getLayerCullDistances),
    ENGINE_CAMERA_CALL("SetLayerCullDistances", setLayerCullDistances),
    ENGINE_CAMERA_CALL("GetClearAfterLighting", readFlag<&Camera::stencilClearAfterLights>),
    ENGINE_CAMERA_CALL("SetClearAfterLighting", writeFlag<&Camera::stencilClearAfterLights>),
    ENGINE_CAMERA_CALL("GetJitter", readFlag<&Camera::useJitteredProjectionForTransparent>),
    ENGINE_CAMERA_CALL("SetJitter", writeFlag<&Camera::useJitteredProjectionForTransparent>),
    ENGINE_CAMERA_CALL("GetCameraKind", readField<&Camera::cameraKind>),
    ENGINE_CAMERA_CALL("SetCameraKind", (writeField<&Camera::cameraKind, int32_t>)),
    ENGINE_CAMERA_CALL("GetCullingMask", getCullingMask),
    ENGINE_CAMERA_CALL("SetCullingMask", setCullingMask),
    ENGINE_CAMERA_CALL("GetEventMask", getEventMask),
    ENGINE_CAMERA_CALL("SetEventMask", setEventMask),
    ENGINE_CAMERA_CALL("GetClearMode", readField<&Camera::clearMode>),
    ENGINE_CAMERA_CALL("SetClearMode", (callSetter<&Camera::setClearFlags, int32_t>)),
    ENGINE_CAMERA_CALL("GetBackgroundColor", getBackgroundColor),
    ENGINE_CAMERA_CALL("SetBackgroundColor", setBackgroundColor),
    ENGINE_CAMERA_CALL("GetViewportRect", getViewportRect),
    ENGINE_CAMERA_CALL("SetViewportRect", setViewportRect),
    ENGINE_CAMERA_CALL("GetPixelRect", getPixelRect),
    ENGINE_CAMERA_CALL("SetPixelRect", setPixelRect),
    ENGINE_CAMERA_CALL("GetPixelWidth", getPixelWidth),
    ENGINE_CAMERA_CALL("GetPixelHeight", getPixelHeight),
    ENGINE_CAMERA_CALL("GetTargetTexture", getTargetTexture),
    ENGINE_CAMERA_CALL("SetTargetTexture", setTargetTexture),
    ENGINE_CAMERA_CALL("RecordSetTargetBuffer", setTargetBuffer),
    ENGINE_CAMERA_CALL("RecordSetTargetBufferArray", setTargetBufferArray),
    ENGINE_CAMERA_CALL("GetTargetDisplay", readField<&Camera::displayIndex>),
    ENGINE_CAMERA_CALL("SetTargetDisplay", (callSetter<&Camera::setTargetDisplay, int32_t>)),
    ENGINE_CAMERA_CALL("GetCameraToWorldMatrix", readMatrix<&Camera::getCameraToWorldMatrix>),
    ENGINE_CAMERA_CALL("GetWorldToCameraMatrix",
                       readMatrix<static_cast<const Matrix4x4& (Camera::*)()>(&Camera::getWorldToCameraMatrix)>),
    ENGINE_CAMERA_CALL("SetWorldToCameraMatrix", writeMatrix<&Camera::setWorldToCameraMatrix>),
    ENGINE_CAMERA_CALL("ResetWorldToCameraMatrix", callAction<&Camera::resetWorldToCameraMatrix>),
    ENGINE_CAMERA_CALL("GetProjectionMatrix", readMatrix<&Camera::getProjectionMatrix>),
    ENGINE_CAMERA_CALL("SetProjectionMatrix", writeMatrix<&Camera::setProjectionMatrix>),
    ENGINE_CAMERA_CALL("ResetProjectionMatrix", resetProjectionMatrices),
    ENGINE_CAMERA_CALL("GetNonJitteredProjectionMatrix", readMatrix<&Camera::getNonJitteredProjection>),
    ENGINE_CAMERA_CALL("SetNonJitteredProjectionMatrix", writeMatrix<&Camera::setNonJitteredProjection>),
    ENGINE_CAMERA_CALL("GetCullingMatrix", readMatrix<&Camera::getCullingMatrix>),
    ENGINE_CAMERA_CALL("SetCullingMatrix", writeMatrix<&Camera::setCullingMatrix>),
    ENGINE_CAMERA_CALL("ResetCullingMatrix", callAction<&Camera::resetCullingMatrix>),
    ENGINE_CAMERA_CALL("ComputeObliqueProjection", computeObliqueProjection),
    ENGINE_CAMERA_CALL("GetVelocity", getVelocity),
    ENGINE_CAMERA_CALL("GetStereoActive", isStereoActive),
    ENGINE_CAMERA_CALL("GetStereoSeparation", getStereoSeparation),
    ENGINE_CAMERA_CALL("SetStereoSeparation", (writeField<&Camera::eyeSeparation, float>)),
    ENGINE_CAMERA_CALL("GetStereoConvergence", readField<&Camera::eyeConvergence>),
    ENGINE_CAMERA_CALL("SetStereoConvergence", (writeField<&Camera::eyeConvergence, float>)),
    ENGINE_CAMERA_CALL("GetStereoFirstEyeOnly", readFlag<&Camera::renderFirstEyeOnly>),
    ENGINE_CAMERA_CALL("SetStereoFirstEyeOnly", writeFlag<&Camera::renderFirstEyeOnly>),
    ENGINE_CAMERA_CALL("GetStereoEyeMask", readField<&Camera::stereoEyeMask>),
    ENGINE_CAMERA_CALL("SetStereoEyeMask", (writeField<&Camera::stereoEyeMask, int32_t>)),
    ENGINE_CAMERA_CALL("GetEyeViewMatrices", readBothEyes<&Camera::getStereoViewMatrix>),
    ENGINE_CAMERA_CALL("GetEyeViewMatrix", readEye<&Camera::getStereoViewMatrix>),
    ENGINE_CAMERA_CALL("SetEyeViewMatrices", writeBothEyes<&Camera::setStereoViewMatrix>),
    ENGINE_CAMERA_CALL("SetEyeViewMatrix", writeEye<&Camera::setStereoViewMatrix>),
    ENGINE_CAMERA_CALL("ResetEyeViewMatrices", callAction<&Camera::resetStereoViewMatrices>),
    ENGINE_CAMERA_CALL("GetEyeProjectionMatrices", readBothEyes<&Camera::getStereoProjectionMatrix>),
    ENGINE_CAMERA_CALL("GetEyeProjectionMatrix", readEye<&Camera::getStereoProjectionMatrix>),
    ENGINE_CAMERA_CALL("SetEyeProjectionMatrices", writeBothEyes<&Camera::setStereoProjectionMatrix>),
    ENGINE_CAMERA_CALL("SetEyeProjectionMatrix", writeEye<&Camera::setStereoProjectionMatrix>),
    ENGINE_CAMERA_CALL("ResetEyeProjectionMatrices", callAction<&Camera::resetStereoProjectionMatrices>),
    ENGINE_CAMERA_CALL("GetEyeBeingRendered", getEyeBeingRendered),
    ENGINE_CAMERA_CALL("ComputeFrustumCorners", computeFrustumCorners),
    ENGINE_CAMERA_CALL("WorldToScreenPoint", worldToScreenPoint),
    ENGINE_CAMERA_CALL("WorldToViewportPoint", mapPoint<&Camera::worldToViewportPoint>),
    ENGINE_CAMERA_CALL("ViewportToWorldPoint", mapPoint<&Camera::viewportToWorldPoint>),
    ENGINE_CAMERA_CALL("ScreenToWorldPoint", mapPoint<&Camera::screenToWorldPoint>),
    ENGINE_CAMERA_CALL("ScreenToViewportPoint", mapPointConst<&Camera::screenToViewportPoint>),
    ENGINE_CAMERA_CALL("ViewportToScreenPoint", mapPointConst<&Camera::viewportToScreenPoint>),
    ENGINE_CAMERA_CALL("ViewportPointToRay", rayThrough<&Camera::viewportPointToRay>),
    ENGINE_CAMERA_CALL("ScreenPointToRay", rayThrough<&Camera::screenPointToRay>),
    ENGINE_CAMERA_CALL("RenderNow", renderNow),
    ENGINE_CAMERA_CALL("RenderNowWithoutStateRestore", renderNowWithoutStateRestore),
    ENGINE_CAMERA_CALL("RenderNowWithReplacement", renderNowWithReplacement),
    ENGINE_CAMERA_CALL("SetReplacementShader", setReplacementShader),
    ENGINE_CAMERA_CALL("ResetReplacementShader", callAction<&Camera::resetReplacementShader>),
    ENGINE_CAMERA_CALL("RenderToCubemapTexture", renderToCubemap),
    ENGINE_CAMERA_CALL("RenderToCubeRenderTexture", renderToCubemap),
    ENGINE_CAMERA_CALL("CopyFrom", copySettingsFrom),
    ENGINE_CAMERA_CALL("AddCommandList", addCommandList),
    ENGINE_CAMERA_CALL("RemoveCommandList", removeCommandList),
    ENGINE_CAMERA_CALL("RemoveCommandListsOfEvent", removeCommandListsOfEvent),
    ENGINE_CAMERA_CALL("RemoveAllCommandLists", removeAllCommandLists),
    ENGINE_CAMERA_CALL("GetCommandListsOfEvent", getCommandListsOfEvent),
    ENGINE_CAMERA_CALL("GetCommandListCount", getCommandListCount),
    ENGINE_CAMERA_CALL("RaycastFirstHit", raycastFirstHit),
    ENGINE_CAMERA_CALL("RaycastFirstHitSecondService", raycastFirstHitSecondService),
};
#undef ENGINE_CAMERA_CALL

}  // namespace

// The number of rows is deduced from the array, so a new call needs just a new row in the table
// and no count or end marker.
void registerCameraBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
