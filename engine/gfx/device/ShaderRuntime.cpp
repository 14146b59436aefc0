/*
 * Owns the global shader pass context and fills the device's built-in time vectors. The context is
 * created once, handed out by pointer and destroyed with the label it recorded; before creation
 * and after destruction the getter returns null. The time values take a separate path: the inputs
 * come from the caller and the time keeper, the vectors are computed or reused per thread, and the
 * result is copied into the current device's built-in block.
 */
#include "gfx/device/ShaderRuntime.h"

#include <cmath>
#include <cstring>
#include <new>

#include "app/settings/SettingsAccess.h"
#include "app/time/TimeKeeper.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"

namespace engine {

class ShaderAsset;

namespace {

// Nothing here sets it back to false, not even destroying the context.
bool shaderRuntimeReady = false;
ShaderPassContext* globalShaderContext = nullptr;
// The current shader and pass of the immediate paths; cleared at shut-down.
const ShaderAsset* activeShader = nullptr;
// -1 stands for no pass.
int32_t activePass = -1;

// The scale factors and the period of the time vectors, and the clamp of the
// delta times (below the minimum: the minimum; above the maximum: the nominal step).
constexpr double kTimeScaleSlow = 1.0 / 20.0;
constexpr double kTimeScaleDouble = 2.0;
constexpr double kTimeScaleTriple = 3.0;
constexpr double kSineScaleEighth = 1.0 / 8.0;
constexpr double kSineScaleQuarter = 1.0 / 4.0;
constexpr double kSineScaleHalf = 1.0 / 2.0;
constexpr double kWrapScaleQuadruple = 4.0;
constexpr double kWrapPeriod = 1000.0;
constexpr float kMinimumTimeDelta = 1e-6f;
constexpr double kMaximumTimeDelta = 1.0;
constexpr float kReplacedTimeDelta = 1.0f / 30.0f;
// The built-in vectors the times fill, in the order they are computed.
constexpr int32_t kTimeVectorCount = 5;
// Entry i names the slot that receives kept.vectors[i], so this order and the setVector calls in
// setBuiltinTimeValues must change together.
constexpr int32_t kTimeVectorSlots[kTimeVectorCount] = {kBuiltinVectorTimeScaled, kBuiltinVectorTimeSine,
                                                        kBuiltinVectorTimeCosine, kBuiltinVectorTimeWrapped,
                                                        kBuiltinVectorTimeDelta};

// Keeps the delta above zero, because setBuiltinTimeValues divides by it. A delta of 0 becomes
// 0.000001, 2.5 becomes 1/30, and exactly 1 stays 1.
float clampTimeDelta(float delta) {
    if (delta < kMinimumTimeDelta) return kMinimumTimeDelta;
    if (static_cast<double>(delta) > kMaximumTimeDelta) return kReplacedTimeDelta;
    return delta;
}

void setVector(float* slot, float x, float y, float z, float w) {
    slot[0] = x;
    slot[1] = y;
    slot[2] = z;
    slot[3] = w;
}

}  // namespace

void markShaderRuntimeReady() { shaderRuntimeReady = true; }

bool isShaderRuntimeReady() { return shaderRuntimeReady; }

// The global pointer is set last, once the context is fully set up. A second call reports an error
// and keeps the existing context.
void createShaderPassContext() {
    if (globalShaderContext != nullptr) {
        reportError("The global shader pass context exists already; the second creation is ignored", 0, __FILE__,
                    __LINE__, kReportError, 0);
        return;
    }
    void* memory =
        memAllocate(sizeof(ShaderPassContext), alignof(ShaderPassContext), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    ShaderPassContext* context = new (memory) ShaderPassContext();
    context->memoryLabel = kMemShaderRuntime;
    context->strictVariants = 0;
    // The application settings' pass-context byte, the one the device also reads after its job fences.
    if (const ApplicationSettingsAccess* settings = getApplicationSettingsAccess()) {
        context->strictVariants = settings->deviceJobFenceFlag() ? 1 : 0;
    }
    globalShaderContext = context;
}

void destroyShaderPassContext() {
    if (globalShaderContext == nullptr) return;
    // Read before the destructor runs, since the label is stored inside the object being
    // destroyed.
    const MemoryLabel label = globalShaderContext->memoryLabel;
    globalShaderContext->~ShaderPassContext();
    memFree(globalShaderContext, label);
    globalShaderContext = nullptr;
}

ShaderPassContext* getShaderPassContext() { return globalShaderContext; }

void clearActiveShaderState() {
    activeShader = nullptr;
    activePass = -1;
}

// A negative time asks for the time since the scene was loaded, or 0 without a time keeper.
// Without a current device nothing happens.
void setBuiltinTimeValues(float time) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    const TimeKeeper* keeper = getTimeKeeper();
    float t = time;
    float delta = 0;
    float smoothed = 0;
    if (keeper != nullptr) {
        if (t < 0) t = static_cast<float>(keeper->timeSinceSceneLoad());
        delta = keeper->currentRecord().delta;
        smoothed = keeper->currentRecord().smoothedDelta;
    } else if (t < 0) {
        t = 0;
    }
    // Also applied when there is no time keeper: both deltas are then 0 and become the minimum, so
    // the reciprocals below stay finite.
    delta = clampTimeDelta(delta);
    smoothed = clampTimeDelta(smoothed);
    // Every camera of a frame sets the same times: the vectors of the last
    // inputs are kept (per thread) and written again without the sines,
    // cosines and wraps.
    struct KeptTimeVectors {
        float inputs[3];
        float vectors[kTimeVectorCount][4];
        // The inputs hold nothing meaningful until the first computation on a thread, so this flag
        // forces it.
        bool valid = false;
    };
    thread_local KeptTimeVectors kept;
    const float inputs[3] = {t, delta, smoothed};
    // Compares the bytes of all three inputs, so a change in either delta alone also recomputes
    // the sines and wraps.
    if (!kept.valid || std::memcmp(kept.inputs, inputs, sizeof(inputs)) != 0) {
        const double td = t;
        const float doubled = static_cast<float>(td * kTimeScaleDouble);
        const float tripled = static_cast<float>(td * kTimeScaleTriple);
        // At t = 600 this holds 30, 600, 1200 and 1800.
        setVector(kept.vectors[0], static_cast<float>(td * kTimeScaleSlow), t, doubled, tripled);
        setVector(kept.vectors[1], static_cast<float>(std::sin(td * kSineScaleEighth)),
                  static_cast<float>(std::sin(td * kSineScaleQuarter)),
                  static_cast<float>(std::sin(td * kSineScaleHalf)), static_cast<float>(std::sin(td)));
        setVector(kept.vectors[2], static_cast<float>(std::cos(td * kSineScaleEighth)),
                  static_cast<float>(std::cos(td * kSineScaleQuarter)),
                  static_cast<float>(std::cos(td * kSineScaleHalf)), static_cast<float>(std::cos(td)));
        // Each multiple is wrapped after scaling: t = 600 gives 600, 200, 800 and 400. The second
        // and third start from the products already rounded to single precision, the fourth from
        // the double product.
        setVector(kept.vectors[3], static_cast<float>(std::fmod(td, kWrapPeriod)),
                  static_cast<float>(std::fmod(static_cast<double>(doubled), kWrapPeriod)),
                  static_cast<float>(std::fmod(static_cast<double>(tripled), kWrapPeriod)),
                  static_cast<float>(std::fmod(td * kWrapScaleQuadruple, kWrapPeriod)));
        setVector(kept.vectors[4], delta, static_cast<float>(1.0 / delta), smoothed,
                  static_cast<float>(1.0 / smoothed));
        std::memcpy(kept.inputs, inputs, sizeof(inputs));
        kept.valid = true;
    }
    // Copied on every call, even when the kept vectors are reused, because they belong to the
    // thread while the block belongs to whichever device is current.
    BuiltinValueBlock& values = device->builtinValues();
    for (int32_t i = 0; i < kTimeVectorCount; ++i)
        std::memcpy(values.vectors[kTimeVectorSlots[i]], kept.vectors[i], sizeof(kept.vectors[i]));
}

}  // namespace engine
