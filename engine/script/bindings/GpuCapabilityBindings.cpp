// What scripts may ask about the graphics device and the machine: values of
// the capability record (limits, feature flags, the per-format support
// tables), the device's renderer kind and threading mode, a few application
// answers and the machine's own texts; the calls on a script object that
// holds an outside native capability object; and the script-runtime calls
// for stand-alone script objects and coroutine release.
//
// Every capability call is static and raises only for a format outside its
// table.

#include "app/host/HostQueries.h"
#include "app/settings/BuildConfiguration.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceCreation.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "lighting/DefaultShaderTable.h"
#include "objects/model/ObjectRegistry.h"
#include "platform/SystemInformation.h"
#include "platform/Thread.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/NativeCapabilityObject.h"
#include "script/bindings/RenderingArguments.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptCoroutine.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"
#include "shadows/ShadowSupport.h"

namespace engine {

namespace {

// The render-texture format whose support the deferred path needs, and the
// default shader table entry of its lighting shader.
constexpr int32_t kDeferredTargetFormat = 13;
constexpr int32_t kDeferredShaderKind = 4;

// The record is dereferenced without a test, so it has to exist before a script makes any of the
// calls that read it.
const GpuCaps& caps() { return *getGpuCaps(); }

// Field is a pointer to member fixed at compile time, so the lambda needs no capture and each
// field gets its own function without parameters. The return type follows the field's type:
// changing a field in GpuCaps also changes what the script side must declare.
template <auto Field>
auto readCaps() {
    return callStatic([] { return caps().*Field; });
}
// For fields that are already true or false. The answer passes through scriptBoolResult so that
// the script receives a one-byte flag.
template <auto Field>
uint8_t readCapsFlag() {
    return callStatic([] { return scriptBoolResult(caps().*Field); });
}
// True when the integer field is above 0 / not 0.
template <auto Field>
uint8_t readCapsPositive() {
    return callStatic([] { return scriptBoolResult(caps().*Field > 0); });
}
// Differs from readCapsPositive only below zero: a field of -1 counts as false there and as true
// here. For 0, 1 or 2 the two agree.
template <auto Field>
uint8_t readCapsNonZero() {
    return callStatic([] { return scriptBoolResult(caps().*Field != 0); });
}
// A new script string is built from the record's text on each call; nothing is cached between
// calls.
template <auto Field>
ScriptString* readCapsText() {
    return callStatic([] { return newScriptStringUtf8((caps().*Field).c_str()); });
}

// Without a build configuration the answer is false, so both shadow queries report no support
// until one exists.
bool buildAllowsShadows() {
    const BuildConfiguration* build = getBuildConfigurationManager();
    return build != nullptr && build->flags().shadowsAllowed;
}
// Two independent conditions must hold: the build permits shadows and the device's capabilities
// allow them. The build is asked first, and the capability test is skipped when it says no.
uint8_t getShadowsSupported() {
    return callStatic([] { return scriptBoolResult(buildAllowsShadows() && shadowsSupported(caps())); });
}
// Repeats both conditions of getShadowsSupported and adds the device's own rule for soft shadows.
// For the same state, soft shadows are therefore never reported where plain shadows are not.
uint8_t getSoftShadowsSupported() {
    return callStatic([] {
        return scriptBoolResult(softShadowsAllowedByDevice(caps()) && buildAllowsShadows() &&
                                shadowsSupported(caps()));
    });
}
// The answer is true only if the default shader table exists, the device supports the target
// format, the table's entry resolves to a shader asset and that shader reports itself as
// supported. The first condition that fails ends the test with false and no script error.
uint8_t getDeferredPathAvailable() {
    return callStatic([] {
        DefaultShaderTable* table = getDefaultShaderTable();
        if (table == nullptr || !caps().renderTextureFormatSupported[kDeferredTargetFormat]) return scriptBoolResult(false);
        // The table keeps an instance id, not a pointer, so the object is looked up anew on each
        // call. The result may be null or of another type, hence the type test before the static
        // cast.
        ReflectedObject* object = resolveInstanceId(table->entryForKind(kDeferredShaderKind)->shader.instanceId);
        const ShaderAsset* shader = object != nullptr && object->isDerivedFrom(*ShaderAsset::staticDescriptor())
                                        ? static_cast<const ShaderAsset*>(object)
                                        : nullptr;
        return scriptBoolResult(shader != nullptr && shader->isSupported());
    });
}

uint8_t getRenderTextureFormatSupported(int32_t format) {
    return callStatic([format] {
        // The check must precede the table access, since format is used directly as an index. The
        // last accepted value is the table size minus 1, the same upper limit that the message
        // prints.
        if (format < 0 || format >= kRenderTextureFormatTableSize) {
            raiseScriptInvalidArgumentError("Render texture format %d is out of range 0..%d", format,
                                            kRenderTextureFormatTableSize - 1);
            // The value returned after raising is written as uint8_t because a lambda with a
            // deduced return type needs the same type from all its returns.
            return uint8_t(0);
        }
        return scriptBoolResult(caps().renderTextureFormatSupported[format]);
    });
}
uint8_t getTextureFormatSupported(int32_t format) {
    return callStatic([format] {
        // This range starts at 1, unlike the render texture table's: format 0 raises here but is a
        // legal index there.
        if (format < 1 || format >= kTextureFormatTableSize) {
            raiseScriptInvalidArgumentError("Texture format %d is out of range 1..%d", format,
                                            kTextureFormatTableSize - 1);
            return uint8_t(0);
        }
        return scriptBoolResult(caps().textureFormatSupported[format]);
    });
}

// ---- Device and system values ----

int32_t getRendererKind() {
    // 0 stands for having no current device, so a script can ask before the device is created
    // without an exception.
    return callStatic([] {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        return device != nullptr ? device->rendererKind() : 0;
    });
}
uint8_t getDeviceThreaded() {
    // Only threading mode 1 counts as threaded; any other mode value gives false.
    return callStatic([] { return scriptBoolResult(getDeviceThreadingMode() == 1); });
}
int32_t getDeviceTypeValue() {
    return callStatic([] { return getPlatformCode(); });
}
uint8_t getPauseListenerFlag() {
    return callStatic([] { return scriptBoolResult(queryPauseListenerFlag()); });
}
int32_t getSystemMemory() {
    return callStatic([] { return platform::systemMemoryMegabytes(); });
}
int32_t getProcessorCount() {
    return callStatic([] { return int32_t(platform::processorCount()); });
}
// The text source is a template argument, so one body serves the operating system, processor type
// and device kind calls, each as a separate function with its own address.
template <const char* (*Text)()>
ScriptString* systemText() {
    return callStatic([] { return newScriptStringUtf8(Text()); });
}
// Texts the platform copies into caller memory; 256 bytes hold a host name or machine identifier.
template <size_t (*Copy)(char*, size_t)>
ScriptString* copiedSystemText() {
    return callStatic([] {
        // The buffer starts zeroed and lives on the stack only for this call; the script string is
        // made from it before the lambda returns.
        char text[256] = {};
        const size_t length = Copy(text, sizeof text);
        // The length reported by Copy decides how much text is taken, not the position of a
        // terminating zero.
        return newScriptStringWithLength(text, uint32_t(length));
    });
}

// ---- The native capability object ----

constexpr const char* kNullArgumentMessage = "The argument is null (the object holds no native capability object)";

// The shared path of the native object calls: it finds the record behind self, or raises with the
// message above when there is none. It opens no call scope itself, so each caller opens a
// ScriptInternalCallScope first.
template <typename Body>
int32_t onNativeObject(ScriptObject* self, Body&& body) {
    return callOnRecordOrRaise<NativeCapabilityObject>(self, kNullArgumentMessage, std::forward<Body>(body));
}
// The query is a pointer to member function fixed at compile time. QueryA to QueryE thus share
// this body while each remains a plain function taking only the script object.
template <int32_t (NativeCapabilityObject::*Query)()>
int32_t nativeQuery(ScriptObject* self) {
    ScriptInternalCallScope scope;
    return onNativeObject(self, [](NativeCapabilityObject& o) { return (o.*Query)(); });
}
int32_t nativeQueryAt(ScriptObject* self, int32_t index) {
    ScriptInternalCallScope scope;
    // A negative index is corrected rather than refused: -3 is reported and then answered as index
    // 0. This happens before self is examined, so the report appears even when the object turns
    // out to hold no native record. No upper limit is applied here.
    if (index < 0) {
        StdString text = formatString("Capability index %d is negative; index 0 is asked instead", index);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        index = 0;
    }
    return onNativeObject(self, [index](NativeCapabilityObject& o) { return o.queryAt(index); });
}
int32_t nativeApplySetting(ScriptObject* self, int32_t value) {
    ScriptInternalCallScope scope;
    // The script's boolean arrives as a 32-bit integer and is reduced to a bool once, before the
    // native call.
    const bool on = scriptBoolArg(value);
    return onNativeObject(self, [on](NativeCapabilityObject& o) { return o.applySetting(on); });
}

// ---- Script-runtime calls ----

ScriptObject* createStandalone(ScriptTypeObject* type) {
    return callStatic([type] { return createStandaloneScriptObject(type, true); });
}
ScriptObject* createStandaloneByName(ScriptString* name) {
    // The wrapper is a local outside the lambda so that it outlives the call that borrows it by
    // reference.
    const ScriptStringArg text(name);
    // asStdString returns a temporary that lasts until the end of the full expression, so the
    // character pointer stays valid while the object is being created.
    return callStatic([&text] { return createStandaloneScriptObjectByName(text.asStdString().c_str()); });
}
void bindOrphan(ScriptObject* self) {
    callStatic([self] { bindOrphanStandaloneScript(self); });
}
void releaseCoroutine(ScriptObject* coroutine) {
    callStatic([coroutine] { ScriptCoroutine::releaseFromScript(scriptReceiver<ScriptCoroutine>(coroutine)); });
}
// There is no result to inspect: a script learns the outcome from whether the null-reference
// exception is raised. The test is whether the wrapper still has a native pointer, so a script
// object that itself exists can fail it.
void checkValid(ScriptObject* self) {
    ScriptInternalCallScope scope;
    if (scriptWrapperNativePointer(self) == nullptr) raiseNullReferenceError();
}

// The three macros differ only in the script class they prefix to the name. As they erase the
// function type, a changed return width or parameter list in a function goes unnoticed by the
// compiler and must be matched in the script declaration.
#define CAPS_CALL(name, function) \
    { "Engine.Rendering.GpuCapabilities::" name, reinterpret_cast<const void*>(&function) }
#define NATIVE_CALL(name, function) \
    { "Engine.Rendering.NativeCapabilityInterface::" name, reinterpret_cast<const void*>(&function) }
#define RUNTIME_CALL(name, function) \
    { "Engine.Rendering.ScriptObjectCalls::" name, reinterpret_cast<const void*>(&function) }

// Most of the capability rows name a field directly, so exposing another field usually takes just
// a row with the reader that fits it: readCaps for the raw value, readCapsFlag for a bool,
// readCapsText for a string. Separate functions are for answers that combine several sources or
// take a parameter.
const BindingCall kCalls[] = {
    CAPS_CALL("GetDeviceName", readCapsText<&GpuCaps::deviceName>),
    CAPS_CALL("GetDeviceVendor", readCapsText<&GpuCaps::deviceText1>),
    CAPS_CALL("GetDeviceVersion", readCapsText<&GpuCaps::deviceText3>),
    CAPS_CALL("GetDeviceInfoA", readCaps<&GpuCaps::deviceInfo1>),
    CAPS_CALL("GetDeviceInfoB", readCaps<&GpuCaps::deviceInfo2>),
    CAPS_CALL("GetTextureOriginTop", readCapsFlag<&GpuCaps::textureOriginTop>),
    CAPS_CALL("GetReversedDepth", readCapsFlag<&GpuCaps::usesReversedZ>),
    CAPS_CALL("GetMaxTextureSize", readCaps<&GpuCaps::maxTextureSize>),
    CAPS_CALL("GetMaxRenderTextureSize", readCaps<&GpuCaps::maxRenderTextureSize>),
    CAPS_CALL("GetMaxRenderTargets", readCaps<&GpuCaps::maxRenderTargets>),
    CAPS_CALL("GetNonPowerOfTwoSupport", readCaps<&GpuCaps::npotSupport>),
    CAPS_CALL("GetSupportsRenderTextures", readCapsPositive<&GpuCaps::renderTextureSupport>),
    CAPS_CALL("GetSupportsCompute", readCapsFlag<&GpuCaps::supportsComputeShaders>),
    CAPS_CALL("GetSupportsInstancing", readCapsFlag<&GpuCaps::supportsInstancing>),
    CAPS_CALL("GetSupportsCubeRenderTextures", readCapsFlag<&GpuCaps::supportsCubeRenderTextures>),
    CAPS_CALL("GetSupportsSparseTextures", readCapsNonZero<&GpuCaps::sparseTextureSupport>),
    CAPS_CALL("GetDeviceInfoC", readCaps<&GpuCaps::deviceInfo3>),
    CAPS_CALL("GetHalfFloatFiltering", readCapsFlag<&GpuCaps::supportsHalfFloatFiltering>),
    CAPS_CALL("GetFloatFiltering", readCapsFlag<&GpuCaps::supportsFloatFiltering>),
    CAPS_CALL("GetDepthFiltering", readCapsFlag<&GpuCaps::supportsDepthFiltering>),
    CAPS_CALL("GetSupportsShadows", getShadowsSupported),
    CAPS_CALL("GetSupportsSoftShadows", getSoftShadowsSupported),
    CAPS_CALL("GetDeferredPathAvailable", getDeferredPathAvailable),
    CAPS_CALL("SupportsRenderTextureFormat", getRenderTextureFormatSupported),
    CAPS_CALL("SupportsTextureFormat", getTextureFormatSupported),
    CAPS_CALL("GetRendererKind", getRendererKind),
    CAPS_CALL("GetDeviceThreaded", getDeviceThreaded),
    CAPS_CALL("GetDeviceType", getDeviceTypeValue),
    CAPS_CALL("GetPauseListenerFlag", getPauseListenerFlag),
    CAPS_CALL("GetSystemMemorySize", getSystemMemory),
    CAPS_CALL("GetProcessorCount", getProcessorCount),
    CAPS_CALL("GetOperatingSystem", systemText<&platform::operatingSystemText>),
    CAPS_CALL("GetProcessorType", systemText<&platform::processorTypeText>),
    CAPS_CALL("GetDeviceKind", systemText<&platform::deviceKindText>),
    CAPS_CALL("GetMachineName", copiedSystemText<&platform::copyDeviceName>),
    CAPS_CALL("GetMachineIdentifier", copiedSystemText<&platform::copyDeviceIdentifier>),
    NATIVE_CALL("QueryA", nativeQuery<&NativeCapabilityObject::queryA>),
    NATIVE_CALL("QueryB", nativeQuery<&NativeCapabilityObject::queryB>),
    NATIVE_CALL("QueryC", nativeQuery<&NativeCapabilityObject::queryC>),
    NATIVE_CALL("QueryD", nativeQuery<&NativeCapabilityObject::queryD>),
    NATIVE_CALL("QueryAt", nativeQueryAt),
    NATIVE_CALL("QueryE", nativeQuery<&NativeCapabilityObject::queryE>),
    NATIVE_CALL("ApplySetting", nativeApplySetting),
    RUNTIME_CALL("CreateStandalone", createStandalone),
    RUNTIME_CALL("CreateStandaloneByName", createStandaloneByName),
    RUNTIME_CALL("BindOrphan", bindOrphan),
    RUNTIME_CALL("ReleaseCoroutine", releaseCoroutine),
    RUNTIME_CALL("CheckValid", checkValid),
};
#undef CAPS_CALL
#undef NATIVE_CALL
#undef RUNTIME_CALL

}  // namespace

void registerGpuCapabilityBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
