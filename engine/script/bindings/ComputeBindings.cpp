// The compute calls of scripts: a compute program's kernels found by name,
// its constants and buffers set, its kernels dispatched; and GPU buffers,
// whose engine record the script object owns (made by its create call, freed
// by its release call), filled and read back from script arrays, and their
// hidden counters set and copied.
//
// Data between a script array and a buffer moves only when the element size
// the script names is the array's own and the bytes fit the buffer, so a
// script can never make the engine read or write past either.

#include <cstdint>
#include <cstring>
#include <new>

#include "core/memory/GlobalAllocator.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/compute/ComputeProgram.h"
#include "gfx/device/compute/GpuBuffer.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "math/Vector4.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/RenderingArguments.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

constexpr const char* kNullBufferMessage = "The GPU buffer is null (it was never created or has been released)";

// The engine record in a buffer object's first field; null for null.
GpuBuffer* bufferRecord(ScriptObject* buffer) { return scriptReceiver<GpuBuffer>(buffer); }

// Releases the device buffer, then destroys and frees the record.
void destroyRecord(GpuBuffer* buffer) {
    buffer->release();
    buffer->~GpuBuffer();
    globalDelete(buffer);
}

PropertyNameId nameIdOf(ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return propertyIdOf(text.c_str());
}

// ---- GPU buffers ----

// A buffer needs elements, each of some bytes, and all of them within what
// the device's 32-bit sizes can name.
void createBuffer(ScriptObject* self, int32_t count, int32_t stride, int32_t type) {
    ScriptInternalCallScope scope;
    if (self == nullptr) return;
    if (count <= 0 || stride <= 0 || int64_t(count) * stride > INT32_MAX) {
        raiseScriptInvalidArgumentError("A GPU buffer of %d elements of %d bytes cannot be made", count, stride);
        return;
    }
    // A second create lets go of the first record instead of losing it.
    if (GpuBuffer* previous = bufferRecord(self)) {
        setScriptWrapperEngineObject(self, nullptr);
        destroyRecord(previous);
    }
    setScriptWrapperEngineObject(self, new (globalNew(sizeof(GpuBuffer))) GpuBuffer(count, stride, uint32_t(type)));
}

void releaseBuffer(ScriptObject* self) {
    ScriptInternalCallScope scope;
    GpuBuffer* buffer = bufferRecord(self);
    if (buffer == nullptr) return;
    setScriptWrapperEngineObject(self, nullptr);
    destroyRecord(buffer);
}

void copyCount(ScriptObject* source, ScriptObject* destination, int32_t byteOffset) {
    callStatic([=] { GpuBuffer::copyCounter(bufferRecord(source), bufferRecord(destination), uint32_t(byteOffset)); });
}

template <typename Body>
auto onBuffer(ScriptObject* self, Body&& body) {
    ScriptInternalCallScope scope;
    return callOnRecordOrRaise<GpuBuffer>(self, kNullBufferMessage, std::forward<Body>(body));
}

int32_t getStride(ScriptObject* self) {
    return onBuffer(self, [](GpuBuffer& b) { return b.stride; });
}
int32_t getCount(ScriptObject* self) {
    return onBuffer(self, [](GpuBuffer& b) { return b.count; });
}

// The bytes of `array` that a transfer of `elementSize`-byte elements moves;
// -1 after raising when the size is not the array's own or the bytes do not
// fit the buffer.
int64_t checkedTransferBytes(const GpuBuffer& buffer, ScriptArray* array, int32_t elementSize) {
    if (array == nullptr) {
        raiseScriptArgumentNullError("data");
        return -1;
    }
    const int32_t own = getScriptArrayClassElementSize(getScriptObjectClass(reinterpret_cast<ScriptObject*>(array)));
    if (elementSize != own) {
        raiseScriptInvalidArgumentError("Element size %d is not the array's element size %d", elementSize, own);
        return -1;
    }
    const int64_t bytes = int64_t(getScriptArrayLengthDirect(array)) * own;
    const int64_t capacity = int64_t(buffer.count) * int64_t(buffer.stride);
    if (bytes > capacity) {
        raiseScriptInvalidArgumentError("%lld bytes of data do not fit the GPU buffer of %lld bytes",
                                        static_cast<long long>(bytes), static_cast<long long>(capacity));
        return -1;
    }
    return bytes;
}

void setData(ScriptObject* self, ScriptArray* array, int32_t elementSize) {
    onBuffer(self, [array, elementSize](GpuBuffer& b) {
        const int64_t bytes = checkedTransferBytes(b, array, elementSize);
        if (bytes > 0) b.setData(getScriptArrayElementAddress(array, 0, elementSize), uint32_t(bytes));
    });
}
void getData(ScriptObject* self, ScriptArray* array, int32_t elementSize) {
    onBuffer(self, [array, elementSize](GpuBuffer& b) {
        const int64_t bytes = checkedTransferBytes(b, array, elementSize);
        if (bytes > 0) b.getData(getScriptArrayElementAddress(array, 0, elementSize), uint32_t(bytes));
    });
}
void setCounterValue(ScriptObject* self, int32_t value) {
    onBuffer(self, [value](GpuBuffer& b) { b.setCounterValue(uint32_t(value)); });
}
intptr_t getNativeBufferPointer(ScriptObject* self) {
    ScriptInternalCallScope scope;
    GpuBuffer* buffer = bufferRecord(self);
    if (raiseScriptErrorUnless(buffer)) return 0;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    return device != nullptr ? device->getNativeBufferPointer(BufferId(buffer->bufferId)) : 0;
}

// ---- Compute programs ----

int32_t findKernel(ScriptObject* self, ScriptString* name) {
    const PropertyNameId id = nameIdOf(name);
    return callOnReceiver<ComputeProgram>(self, [id](ComputeProgram& p) {
        const int32_t kernel = p.findKernel(id);
        if (kernel < 0) raiseEngineScriptError("Compute program %s has no kernel %s", p.getName(), propertyIdToName(id));
        return kernel;
    });
}
uint8_t hasKernel(ScriptObject* self, ScriptString* name) {
    const PropertyNameId id = nameIdOf(name);
    return callOnReceiver<ComputeProgram>(self, [id](ComputeProgram& p) { return scriptBoolResult(p.hasKernel(id)); });
}
void getKernelThreadGroupSizes(ScriptObject* self, int32_t kernel, uint32_t* x, uint32_t* y, uint32_t* z) {
    callOnReceiver<ComputeProgram>(self, [=](ComputeProgram& p) {
        if (p.getThreadGroupSize(uint32_t(kernel), x, y, z)) return;
        *x = *y = *z = 0;
        raiseEngineScriptError("Kernel index %d is out of range for compute program %s", kernel, p.getName());
    });
}
void setFloat(ScriptObject* self, int32_t id, float value) {
    callOnReceiver<ComputeProgram>(self, [id, value](ComputeProgram& p) { p.setConstant(id, 4, &value); });
}
void setInt(ScriptObject* self, int32_t id, int32_t value) {
    callOnReceiver<ComputeProgram>(self, [id, value](ComputeProgram& p) { p.setConstant(id, 4, &value); });
}
void setVector(ScriptObject* self, int32_t id, const Vector4* value) {
    const Vector4 v = readScriptValue<Vector4>(value);
    callOnReceiver<ComputeProgram>(self, [id, &v](ComputeProgram& p) { p.setConstant(id, 16, &v); });
}
// The constant's own size bounds the copy (ComputeProgram::setConstant).
void setFloats(ScriptObject* self, int32_t id, ScriptArray* values) {
    callOnReceiver<ComputeProgram>(self, [id, values](ComputeProgram& p) {
        const int32_t length = values != nullptr ? getScriptArrayLengthDirect(values) : 0;
        if (length <= 0) return;
        p.setConstant(id, int32_t(int64_t(length) * 4 > INT32_MAX ? INT32_MAX : length * 4),
                      getScriptArrayElementAddress(values, 0, 4));
    });
}
void setBuffer(ScriptObject* self, int32_t kernel, int32_t id, ScriptObject* buffer) {
    callOnReceiver<ComputeProgram>(self, [=](ComputeProgram& p) {
        GpuBuffer* record = bufferRecord(buffer);
        if (record == nullptr) {
            raiseNullReferenceErrorFormatted("%s", kNullBufferMessage);
            return;
        }
        p.setBuffer(uint32_t(kernel), id, BufferId(record->bufferId));
    });
}
void dispatch(ScriptObject* self, int32_t kernel, int32_t x, int32_t y, int32_t z) {
    callOnReceiver<ComputeProgram>(self, [=](ComputeProgram& p) { p.dispatch(uint32_t(kernel), x, y, z); });
}
void dispatchIndirect(ScriptObject* self, int32_t kernel, ScriptObject* arguments, int32_t byteOffset) {
    callOnReceiver<ComputeProgram>(self, [=](ComputeProgram& p) {
        GpuBuffer* record = bufferRecord(arguments);
        if (record == nullptr) {
            raiseNullReferenceErrorFormatted("%s", kNullBufferMessage);
            return;
        }
        p.dispatchIndirect(uint32_t(kernel), BufferId(record->bufferId), byteOffset);
    });
}
int64_t unsupportedQuery(ScriptString*) {
    return callStatic([] { return int64_t(0); });
}

#define ENGINE_BUFFER_CALL(name, function) \
    { "Engine.Rendering.GpuBuffer::" name, reinterpret_cast<const void*>(&function) }
#define ENGINE_COMPUTE_CALL(name, function) \
    { "Engine.Rendering.ComputeProgram::" name, reinterpret_cast<const void*>(&function) }

const BindingCall kCalls[] = {
    ENGINE_BUFFER_CALL("CreateNative", createBuffer),
    ENGINE_BUFFER_CALL("ReleaseNative", releaseBuffer),
    ENGINE_BUFFER_CALL("CopyCount", copyCount),
    ENGINE_BUFFER_CALL("GetStride", getStride),
    ENGINE_BUFFER_CALL("GetCount", getCount),
    ENGINE_BUFFER_CALL("SetDataWithSize", setData),
    ENGINE_BUFFER_CALL("GetDataWithSize", getData),
    ENGINE_BUFFER_CALL("SetCounterValue", setCounterValue),
    ENGINE_BUFFER_CALL("GetNativeBufferPtr", getNativeBufferPointer),
    ENGINE_COMPUTE_CALL("FindKernel", findKernel),
    ENGINE_COMPUTE_CALL("HasKernel", hasKernel),
    ENGINE_COMPUTE_CALL("GetKernelThreadGroupSizes", getKernelThreadGroupSizes),
    ENGINE_COMPUTE_CALL("SetFloat", setFloat),
    ENGINE_COMPUTE_CALL("SetInt", setInt),
    ENGINE_COMPUTE_CALL("SetVector", setVector),
    ENGINE_COMPUTE_CALL("SetFloats", setFloats),
    ENGINE_COMPUTE_CALL("SetInts", setFloats),
    ENGINE_COMPUTE_CALL("SetBuffer", setBuffer),
    ENGINE_COMPUTE_CALL("Dispatch", dispatch),
    ENGINE_COMPUTE_CALL("DispatchIndirect", dispatchIndirect),
    ENGINE_COMPUTE_CALL("UnsupportedQuery", unsupportedQuery),
};
#undef ENGINE_BUFFER_CALL
#undef ENGINE_COMPUTE_CALL

}  // namespace

void registerComputeBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
