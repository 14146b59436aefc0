// The render command list calls of scripts: making and releasing the native
// list, its name and size, and one call per command kind it records; and the
// listing of every object of a script type. The script object holds one
// reference on its list; cameras and lights that hold the list keep their own.
// A script object whose list is gone raises the null-reference exception
// with a message, as a missing argument does.

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/compute/GpuBuffer.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/textures/TextureBase.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "render/commands/CameraEventCommandLists.h"
#include "render/commands/RenderCommandList.h"
#include "render/commands/RenderCommandStream.h"
#include "renderers/RendererBase.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/RenderingArguments.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/bindings/ScriptValueLists.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

using List = RenderCommandList;

// Temporary render textures: depth bits to the recorded depth mode.
constexpr int32_t kDepthModeNone = 0;
// Not a bit count: the recorded mode is a small number that depthModeForBits chooses from the bits
// a script asks for.
constexpr int32_t kDepthMode16 = 1;
constexpr int32_t kDepthMode24 = 2;
// The clear flags are bits that combine: colour alone is 1, depth with stencil is 6, and both
// together are 7.
constexpr int32_t kClearColorFlag = 1;
constexpr int32_t kClearDepthStencilFlags = 6;

// The receiver's native list; a receiver without one raises (null then).
// For thunks that hold the internal-call scope already.
List* listOrRaise(ScriptObject* self) {
    // Yields null for a wrapper whose list was released, because release clears the wrapper's
    // native pointer.
    List* list = scriptReceiver<List>(self);
    if (list == nullptr) [[unlikely]] {
        raiseNullReferenceErrorFormatted("The command list argument is null (its native list was released)");
    }
    // Still null after the raise, so a caller must test the result and return without touching the
    // list.
    return list;
}

// Runs body(list) on the receiver's native list; a receiver without one raises.
template <typename Body>
auto callOnList(ScriptObject* self, Body&& body) -> decltype(body(std::declval<List&>())) {
    using Result = decltype(body(std::declval<List&>()));
    // Opened before the receiver is resolved, so that the raise and the body both run inside it.
    // Thunks that must check other arguments first open the scope themselves and use listOrRaise
    // instead of this helper.
    ScriptInternalCallScope scope;
    List* list = listOrRaise(self);
    if (list == nullptr) [[unlikely]] {
        if constexpr (std::is_void_v<Result>) {
            return;
        } else {
            // A value-initialized result accompanies the exception: 0 for getSizeInBytes, a null
            // pointer for getName.
            return Result{};
        }
    }
    return std::forward<Body>(body)(*list);
}

// A property block argument: its wrapper's record (null for null).
const PropertyTable* propertyBlockArg(ScriptObject* block) { return scriptReceiver<PropertyTable>(block); }
// A GPU buffer argument's device id; 0 for null.
uint32_t bufferIdArg(ScriptObject* buffer) {
    // Only the id goes into the recorded command, not a pointer to the buffer object.
    const GpuBuffer* native = scriptReceiver<GpuBuffer>(buffer);
    return native != nullptr ? native->bufferId : 0;
}
// Copies the identifier out of script memory, so what is recorded does not depend on the script's
// variable afterwards.
RenderTargetIdentifier identifierArg(const RenderTargetIdentifier* value) {
    return readScriptValue<RenderTargetIdentifier>(value);
}
// Describes a texture object as a render target identifier, so that a texture can use the same
// blit path as other targets. The texture is named by its instance id, with nameId left at -1, and
// no pointer to it is kept.
RenderTargetIdentifier objectIdentifier(ScriptObject* texture) {
    RenderTargetIdentifier id;
    id.type = kTargetObject;
    id.nameId = -1;
    id.instanceId = getInstanceIdFromScriptWrapper(texture);
    return id;
}

// ---- The list itself ----

void create(ScriptObject* self) {
    ScriptInternalCallScope scope;
    if (self == nullptr) return;
    // The wrapper takes over the reference the new list starts with; release gives that one back.
    // An earlier list in the wrapper is not looked at, so this belongs to a newly made script
    // object.
    setScriptWrapperEngineObject(self, List::create(kMemScriptCommandLists));
}

// Nothing for a receiver without a list: releasing twice is harmless.
void release(ScriptObject* self) {
    ScriptInternalCallScope scope;
    List* list = scriptReceiver<List>(self);
    if (list == nullptr) return;
    // The wrapper lets go before the reference is dropped. If this was the last reference the list
    // may be destroyed in the next step, and the wrapper must not point at it by then. A camera or
    // light that holds its own reference keeps the list alive.
    setScriptWrapperEngineObject(self, nullptr);
    list->releaseReference();
}

ScriptString* getName(ScriptObject* self) {
    // The length is measured up to the terminator and passed explicitly, in bytes rather than
    // characters.
    return callOnList(
        self, [](List& list) { return newScriptStringWithLength(list.name(), uint32_t(std::strlen(list.name()))); });
}
void setName(ScriptObject* self, ScriptString* name) {
    // Converted before the receiver is checked, since callOnList opens its scope only afterwards.
    const ScriptStringArg text(name);
    // The temporary string behind c_str() lives until setName returns, so the pointer is valid for
    // the length of that call and no longer.
    callOnList(self, [&text](List& list) { list.setName(text.asStdString().c_str()); });
}
int32_t getSizeInBytes(ScriptObject* self) {
    // Counts the bytes that recorded commands occupy in the stream, narrowed to the signed 32-bit
    // integer scripts use.
    return callOnList(self, [](List& list) { return int32_t(list.stream().usedSize()); });
}
void clear(ScriptObject* self) {
    callOnList(self, [](List& list) { list.clear(); });
}

// ---- Draws ----

void drawMesh(ScriptObject* self, ScriptObject* mesh, const Matrix4x4* matrix, ScriptObject* material, int32_t submesh,
              int32_t pass, ScriptObject* block) {
    ScriptInternalCallScope scope;
    MeshAsset* native = scriptArgumentOfClass<MeshAsset>(mesh);
    // The mesh is checked before the receiver, so a call with neither a mesh nor a list reports
    // the mesh. Nothing is recorded in either case. The material and property block are not
    // checked here and go on as they were resolved.
    if (native == nullptr) {
        raiseNullReferenceErrorFormatted("The mesh argument is null");
        return;
    }
    List* const list = listOrRaise(self);
    if (list == nullptr) return;
    list->drawMesh(readScriptValue<Matrix4x4>(matrix), native, scriptArgumentOfClass<MaterialAsset>(material), submesh,
                   pass, propertyBlockArg(block));
}

void drawRenderer(ScriptObject* self, ScriptObject* renderer, ScriptObject* material, int32_t submesh, int32_t pass) {
    ScriptInternalCallScope scope;
    RendererBase* native = scriptArgumentOfClass<RendererBase>(renderer);
    // Same order as drawMesh: the renderer argument first, then the list, and an exception from
    // the first check prevents the second from raising another.
    if (native == nullptr) {
        raiseNullReferenceErrorFormatted("The renderer argument is null");
        return;
    }
    List* const list = listOrRaise(self);
    if (list == nullptr) return;
    list->drawRenderer(native, scriptArgumentOfClass<MaterialAsset>(material), submesh, pass);
}

void drawProcedural(ScriptObject* self, const Matrix4x4* matrix, ScriptObject* material, int32_t pass, int32_t topology,
                    int32_t vertexCount, int32_t instanceCount, ScriptObject* block) {
    // Unlike drawMesh there is no argument that must be present, so callOnList is enough. Topology
    // and the two counts are recorded as given, without a range check here.
    callOnList(self, [&](List& list) {
        list.drawProcedural(readScriptValue<Matrix4x4>(matrix), scriptArgumentOfClass<MaterialAsset>(material), pass,
                            topology, vertexCount, instanceCount, propertyBlockArg(block));
    });
}

// The argument buffer is required: a null one raises as a null array does.
void drawProceduralIndirect(ScriptObject* self, const Matrix4x4* matrix, ScriptObject* material, int32_t pass,
                            int32_t topology, ScriptObject* buffer, int32_t argumentOffset, ScriptObject* block) {
    ScriptInternalCallScope scope;
    // Tested before the receiver. Without this check bufferIdArg below would turn a null buffer
    // into id 0 and the draw would be recorded with it.
    if (scriptReceiver<GpuBuffer>(buffer) == nullptr) {
        // The text is the parameter name shown to the script author, so it should match the script
        // method's parameter rather than the C++ one.
        raiseScriptArgumentNullError("bufferWithArgs");
        return;
    }
    List* const list = listOrRaise(self);
    if (list == nullptr) return;
    list->drawProceduralIndirect(readScriptValue<Matrix4x4>(matrix), scriptArgumentOfClass<MaterialAsset>(material),
                                 pass, topology, bufferIdArg(buffer), argumentOffset, propertyBlockArg(block));
}

// Reads `count` matrices from the array: a count outside 0..length is refused.
void drawMeshInstanced(ScriptObject* self, ScriptObject* mesh, int32_t submesh, ScriptObject* material, int32_t pass,
                       ScriptArray* matrices, int32_t count, ScriptObject* block) {
    ScriptInternalCallScope scope;
    MeshAsset* native = scriptArgumentOfClass<MeshAsset>(mesh);
    if (native == nullptr) {
        raiseNullReferenceErrorFormatted("The mesh argument is null");
        return;
    }
    if (matrices == nullptr) {
        raiseScriptArgumentNullError("matrices");
        return;
    }
    const int32_t length = getScriptArrayLengthApi(matrices);
    // The array length is the upper limit, since the recorder reads count matrices from the
    // address below. With 10 matrices in the array, counts 0 to 10 pass, while 12 and -1 raise
    // with both numbers in the message.
    if (count < 0 || count > length) {
        raiseScriptInvalidArgumentError("Drawing %d instances needs that many matrices; the array holds %d", count,
                                        length);
        return;
    }
    // Resolved last, after mesh, array and count, so an argument error takes priority over a
    // released list.
    List* const list = listOrRaise(self);
    if (list == nullptr) return;
    // The matrices are handed over as one flat run of floats, but count remains a number of
    // matrices, not of floats.
    const auto* first = static_cast<const float*>(getScriptArrayElementAddress(matrices, 0, sizeof(Matrix4x4)));
    list->drawMeshInstanced(native, submesh, scriptArgumentOfClass<MaterialAsset>(material), pass, first, count,
                            propertyBlockArg(block));
}

// ---- Targets ----

void setRenderTarget(ScriptObject* self, const RenderTargetIdentifier* target, int32_t mip, int32_t face,
                     int32_t slice) {
    // Mip, face and slice are passed through in the order the script gave them.
    callOnList(self, [&](List& list) { list.setRenderTarget(identifierArg(target), mip, face, slice); });
}
void setColorAndDepthTarget(ScriptObject* self, const RenderTargetIdentifier* color,
                            const RenderTargetIdentifier* depth, int32_t mip, int32_t face, int32_t slice) {
    callOnList(self, [&](List& list) {
        // A single colour target with a depth target is recorded through the multi-target call, as
        // a table of one entry.
        const RenderTargetIdentifier colors[1] = {identifierArg(color)};
        list.setRenderTargets(1, colors, identifierArg(depth), mip, face, slice);
    });
}

void setColorTargets(ScriptObject* self, ScriptArray* colors, const RenderTargetIdentifier* depth) {
    ScriptInternalCallScope scope;
    const int32_t count = getScriptArrayLengthApi(colors);
    // This check protects the fixed-size table below: the copy writes count entries into room for
    // kMaxCommandColorTargets. It comes before the receiver check, so a bad count is reported even
    // when the list is gone.
    if (count < 1 || count > kMaxCommandColorTargets) {
        StdString text = formatString("Setting %d colour targets: the count must be 1..%d; nothing is recorded", count,
                                      kMaxCommandColorTargets);
        // Logged as an error instead of raised, so the script carries on after this call with its
        // previous targets still recorded.
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    List* const list = listOrRaise(self);
    if (list == nullptr) return;
    RenderTargetIdentifier table[kMaxCommandColorTargets];
    // A raw byte copy, which relies on the script struct and RenderTargetIdentifier having the
    // same size and field order. A change to one needs the same change in the other.
    std::memcpy(table, getScriptArrayElementAddress(colors, 0, sizeof(RenderTargetIdentifier)),
                size_t(count) * sizeof(RenderTargetIdentifier));
    // This form offers no choice of mip, face or slice to the script; it records mip 0, face -1
    // and slice 0.
    list->setRenderTargets(count, table, identifierArg(depth), 0, -1, 0);
}

void blitFromTexture(ScriptObject* self, ScriptObject* texture, const RenderTargetIdentifier* destination,
                     ScriptObject* material, int32_t pass) {
    callOnList(self, [&](List& list) {
        // Differs from blit in its source alone: a texture object is wrapped as an identifier
        // first, while blit takes one the script has already built.
        list.blit(objectIdentifier(texture), identifierArg(destination), scriptArgumentOfClass<MaterialAsset>(material),
                  pass);
    });
}
void blit(ScriptObject* self, const RenderTargetIdentifier* source, const RenderTargetIdentifier* destination,
          ScriptObject* material, int32_t pass) {
    callOnList(self, [&](List& list) {
        list.blit(identifierArg(source), identifierArg(destination), scriptArgumentOfClass<MaterialAsset>(material),
                  pass);
    });
}

// Rounds a requested bit count up to a supported mode, with 24 bits as the ceiling: 0 or a
// negative count gives none, 1 to 16 give the 16-bit mode, and anything larger, 24 and 32 alike,
// gives the 24-bit mode.
int32_t depthModeForBits(int32_t bits) {
    if (bits <= 0) return kDepthModeNone;
    return bits <= 16 ? kDepthMode16 : kDepthMode24;
}

void getTemporaryRenderTexture(ScriptObject* self, int32_t nameId, int32_t width, int32_t height, int32_t depthBits,
                               int32_t filterMode, int32_t format, int32_t readWrite, int32_t antiAliasing) {
    callOnList(self, [&](List& list) {
        // The order changes here: the script sends depth bits, filter mode, format, while the list
        // takes format, depth mode, filter mode. These are plain integers, so a swapped pair would
        // compile without complaint.
        list.getTemporaryRenderTexture(nameId, width, height, format, depthModeForBits(depthBits), filterMode,
                                       readWrite, antiAliasing);
    });
}
void releaseTemporaryRenderTexture(ScriptObject* self, int32_t nameId) {
    // Matches the earlier request by nameId, the same number that was given to
    // getTemporaryRenderTexture.
    callOnList(self, [nameId](List& list) { list.releaseTemporaryRenderTexture(nameId); });
}

void clearRenderTarget(ScriptObject* self, int32_t clearDepth, int32_t clearColor, const ColorRGBAf* color,
                       float depth) {
    callOnList(self, [&](List& list) {
        // The script passes depth before colour, but the flags are built independently of that
        // order. Clearing both gives 1 | 6 = 7; with both off the flags are 0 and the call is
        // still passed to the list.
        const uint32_t flags = (scriptBoolArg(clearColor) ? kClearColorFlag : 0) |
                               (scriptBoolArg(clearDepth) ? kClearDepthStencilFlags : 0);
        const ColorRGBAf value = readScriptValue<ColorRGBAf>(color);
        // Unpacked field by field into red, green, blue, alpha order, so the result does not
        // depend on the memory layout of ColorRGBAf. The colour is read even when only depth is
        // cleared.
        const float rgba[4] = {value.r, value.g, value.b, value.a};
        list.clearRenderTarget(flags, rgba, depth, 0);
    });
}

// ---- Shader values ----

void setGlobalFloat(ScriptObject* self, int32_t nameId, float value) {
    callOnList(self, [&](List& list) { list.setGlobalFloat(nameId, value); });
}
void setGlobalVector(ScriptObject* self, int32_t nameId, const Vector4* value) {
    // The value is read at the time of recording, so later changes to the script's variable do not
    // reach the recorded command.
    callOnList(self, [&](List& list) { list.setGlobalVector(nameId, readScriptValue<Vector4>(value)); });
}
void setGlobalMatrix(ScriptObject* self, int32_t nameId, const Matrix4x4* value) {
    callOnList(self, [&](List& list) { list.setGlobalMatrix(nameId, readScriptValue<Matrix4x4>(value)); });
}
void setGlobalTexture(ScriptObject* self, int32_t nameId, const RenderTargetIdentifier* target) {
    callOnList(self, [&](List& list) { list.setGlobalTexture(nameId, identifierArg(target)); });
}
void setGlobalBuffer(ScriptObject* self, int32_t nameId, ScriptObject* buffer) {
    // A null buffer is not an error here; it is recorded as id 0.
    callOnList(self, [&](List& list) { list.setGlobalBuffer(nameId, bufferIdArg(buffer)); });
}

template <typename Element>
void recordValues(List& list, int32_t nameId, const Element* values, int32_t count) {
    // Chosen at compile time from the element type. The last branch takes whatever is neither
    // float nor Vector4, so a new element type needs its own branch ahead of it or it ends up in
    // the matrix call.
    if constexpr (std::is_same_v<Element, float>) {
        list.setGlobalFloatArray(nameId, values, count);
    } else if constexpr (std::is_same_v<Element, Vector4>) {
        list.setGlobalVectorArray(nameId, values, count);
    } else {
        list.setGlobalMatrixArray(nameId, values, count);
    }
}

// Array form: a null array raises argument-null, an empty one invalid-argument,
// both before the receiver.
template <typename Element>
void setGlobalArray(ScriptObject* self, int32_t nameId, ScriptArray* values) {
    ScriptInternalCallScope scope;
    if (values == nullptr) {
        raiseScriptArgumentNullError("values");
        return;
    }
    const int32_t count = getScriptArrayLengthApi(values);
    // Settled before an element address is requested, so the address of element 0 is taken only
    // from an array that has one.
    if (count == 0) {
        raiseScriptInvalidArgumentError("Zero-sized array is not allowed");
        return;
    }
    List* const list = listOrRaise(self);
    if (list == nullptr) return;
    // Element must match the script array's real element type: the size is used to find the
    // address, and the cast is not checked at run time.
    recordValues(*list, nameId, static_cast<const Element*>(getScriptArrayElementAddress(values, 0, sizeof(Element))),
                 count);
}

// List form: the list's items and count as they are; a null list raises as
// the array form does.
template <typename Element>
void setGlobalList(ScriptObject* self, int32_t nameId, ScriptObject* values) {
    ScriptInternalCallScope scope;
    if (values == nullptr) {
        raiseScriptArgumentNullError("values");
        return;
    }
    ScriptArray* items = nullptr;
    int32_t count = 0;
    // The count comes from the list and not from the length of its items array, which may have
    // spare room at the end.
    readScriptValueList(values, &items, &count);
    List* const list = listOrRaise(self);
    if (list == nullptr) return;
    // In contrast to the array form, an empty list is accepted. It is recorded with a null pointer
    // and count 0, and the items array is not touched.
    const Element* first =
        count > 0 ? static_cast<const Element*>(getScriptArrayElementAddress(items, 0, sizeof(Element))) : nullptr;
    recordValues(*list, nameId, first, count);
}

void setTargetSamplingMode(ScriptObject* self, const RenderTargetIdentifier* target, int32_t mode) {
    // Reaches the list's shadow sampling setting; the mode number is not checked here.
    callOnList(self, [&](List& list) { list.setShadowSamplingMode(identifierArg(target), mode); });
}
void issueDeviceEvent(ScriptObject* self, int32_t first, int32_t second) {
    callOnList(self, [&](List& list) { list.issueDeviceEvent(first, second); });
}

ScriptArray* findObjectsOfScriptType(ScriptTypeObject* type) {
    // Concerns no particular list, so there is no receiver to resolve; it shares this table but
    // records nothing.
    return callStatic([type] { return findObjectsOfTypeForScript(type, 2); });
}

// Macro arguments split at commas, so an entry such as setGlobalList<float> works, but a template
// with two arguments would need an alias first. As the cast hides signatures, each thunk must
// agree with its script declaration by hand.
#define ENGINE_COMMAND_LIST_CALL(name, function) \
    { "Engine.Rendering.RenderCommandList::" name, reinterpret_cast<const void*>(&function) }

// The element type in the template entries has to agree with the name beside it. Pairing a Vector
// list name with the float instance would compile and then read the elements with the wrong size.
const BindingCall kCalls[] = {
    ENGINE_COMMAND_LIST_CALL("CreateNative", create),
    ENGINE_COMMAND_LIST_CALL("ReleaseNative", release),
    ENGINE_COMMAND_LIST_CALL("GetName", getName),
    ENGINE_COMMAND_LIST_CALL("SetName", setName),
    ENGINE_COMMAND_LIST_CALL("GetSizeInBytes", getSizeInBytes),
    ENGINE_COMMAND_LIST_CALL("Clear", clear),
    ENGINE_COMMAND_LIST_CALL("RecordDrawMesh", drawMesh),
    ENGINE_COMMAND_LIST_CALL("RecordDrawRenderer", drawRenderer),
    ENGINE_COMMAND_LIST_CALL("RecordDrawProcedural", drawProcedural),
    ENGINE_COMMAND_LIST_CALL("RecordDrawProceduralIndirect", drawProceduralIndirect),
    ENGINE_COMMAND_LIST_CALL("RecordDrawMeshInstanced", drawMeshInstanced),
    ENGINE_COMMAND_LIST_CALL("RecordSetRenderTarget", setRenderTarget),
    ENGINE_COMMAND_LIST_CALL("RecordSetColorAndDepthTarget", setColorAndDepthTarget),
    ENGINE_COMMAND_LIST_CALL("RecordSetColorTargets", setColorTargets),
    ENGINE_COMMAND_LIST_CALL("RecordBlitFromTexture", blitFromTexture),
    ENGINE_COMMAND_LIST_CALL("RecordBlit", blit),
    ENGINE_COMMAND_LIST_CALL("GetTemporaryRT", getTemporaryRenderTexture),
    ENGINE_COMMAND_LIST_CALL("ReleaseTemporaryRT", releaseTemporaryRenderTexture),
    ENGINE_COMMAND_LIST_CALL("RecordClear", clearRenderTarget),
    ENGINE_COMMAND_LIST_CALL("SetGlobalFloat", setGlobalFloat),
    ENGINE_COMMAND_LIST_CALL("RecordSetGlobalVector", setGlobalVector),
    ENGINE_COMMAND_LIST_CALL("RecordSetGlobalMatrix", setGlobalMatrix),
    ENGINE_COMMAND_LIST_CALL("SetGlobalFloatList", setGlobalList<float>),
    ENGINE_COMMAND_LIST_CALL("SetGlobalVectorList", setGlobalList<Vector4>),
    ENGINE_COMMAND_LIST_CALL("SetGlobalMatrixList", setGlobalList<Matrix4x4>),
    ENGINE_COMMAND_LIST_CALL("SetGlobalFloatArray", setGlobalArray<float>),
    ENGINE_COMMAND_LIST_CALL("SetGlobalVectorArray", setGlobalArray<Vector4>),
    ENGINE_COMMAND_LIST_CALL("SetGlobalMatrixArray", setGlobalArray<Matrix4x4>),
    ENGINE_COMMAND_LIST_CALL("RecordSetGlobalTexture", setGlobalTexture),
    ENGINE_COMMAND_LIST_CALL("RecordSetGlobalBuffer", setGlobalBuffer),
    ENGINE_COMMAND_LIST_CALL("RecordSetTargetSamplingMode", setTargetSamplingMode),
    ENGINE_COMMAND_LIST_CALL("IssueDeviceEvent", issueDeviceEvent),
    ENGINE_COMMAND_LIST_CALL("FindObjectsOfScriptType", findObjectsOfScriptType),
};
#undef ENGINE_COMMAND_LIST_CALL

}  // namespace

// For bindings outside this file that take a command list as an argument. It raises and still
// returns null, so the caller has to check the result before using it. It opens no internal-call
// scope of its own.
RenderCommandList* requiredCommandList(ScriptObject* list) {
    RenderCommandList* native = scriptReceiver<RenderCommandList>(list);
    if (native == nullptr) raiseNullReferenceErrorFormatted("The command list argument must not be null");
    return native;
}

// Builds a script array with a new wrapper for each list attached to one event. A missing lists
// object or an event without entries gives an empty array, while null is returned if the script
// class is unavailable or the array cannot be made.
ScriptArray* newCommandListArray(const CameraEventCommandLists* lists, int32_t event) {
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* listClass = cache != nullptr ? cache->classAt(kScriptCacheCommandListClass) : nullptr;
    if (listClass == nullptr) return nullptr;
    const CameraEventCommandLists::ListArray* entries = lists != nullptr ? lists->listAt(event) : nullptr;
    const int32_t count = entries != nullptr ? entries->size() : 0;
    // Elements are object references, hence the pointer size.
    ScriptArray* array = newScriptArray(listClass, sizeof(void*), count);
    for (int32_t i = 0; i < count && array != nullptr; ++i) {
        RenderCommandList* list = (*entries)[i];
        ScriptObject* wrapper = newScriptObject(listClass);
        // Stops at the first wrapper that cannot be created. The array is still returned, with the
        // wrappers stored so far.
        if (wrapper == nullptr) break;
        setScriptWrapperEngineObject(wrapper, list);
        // The new wrapper needs a reference of its own, because release drops one when the script
        // lets go. Without this, releasing the returned object would take away the reference held
        // by the camera or light.
        if (list != nullptr) list->addReference();
        scriptArraySetRef(array, i, wrapper);
    }
    return array;
}

// Hands the table to the script runtime; the thunks themselves are not visible outside this file.
void registerCommandListBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
