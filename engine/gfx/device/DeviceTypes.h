#pragma once
// The small records and handles of the graphics device interface: surfaces,
// render-target setups, state descriptions, texture bindings and the opaque
// back-end objects behind handles.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

using TextureId = int32_t;  // 0 = none
using BufferId = int32_t;   // 0 = none

// The dimension kinds of textures and surfaces.
enum TextureDimension : int32_t {
    kTextureDimensionAny = 1,
    kTextureDimension2D = 2,
    kTextureDimension3D = 3,
    kTextureDimensionCube = 4,
    kTextureDimension2DArray = 5,
    kTextureDimensionCubeArray = 6,
};

enum SurfaceKind : uint8_t {
    kSurfaceDepth = 0,
    kSurfaceColor = 1,
};

// The back end could not create the surface. A bit of its own: the flags callers
// pass (0x40 among them: a surface no texture samples) stay as they are.
constexpr uint32_t kSurfaceCreationFailed = 0x80000000u;

// One colour or depth render surface. The device allocates it with the size the
// back end names for its kind; the back end's own fields follow this part.
struct SurfaceRecord {
    TextureId textureId;
    int32_t width;
    int32_t height;
    int32_t volumeDepth;  // plane count of a depth surface: 2 for dimension kind 5, else 1
    int32_t samples;
    uint32_t flags;
    int32_t dimension;
    uint8_t pendingLoadAction;   // consumed and cleared when the surface is bound
    uint8_t pendingStoreAction;  // the same
    uint8_t kind;                // SurfaceKind
    uint8_t builtIn;             // 1 for the back-buffer surfaces, which are never destroyed
};
static_assert(sizeof(SurfaceRecord) == 32, "the shared part of every surface record");

using SurfaceHandle = SurfaceRecord*;

constexpr int32_t kMaxColorTargets = 8;

// A render-target binding as the device receives it; zeroed before it is filled.
struct RenderTargetSetup {
    SurfaceHandle colors[kMaxColorTargets];
    SurfaceHandle depth;
    int32_t colorCount;
    int32_t mipLevel;
    int32_t cubeFace;
    int32_t slice;
    int32_t flags;
    uint8_t colorLoadActions[kMaxColorTargets];
    uint8_t colorStoreActions[kMaxColorTargets];
    uint8_t depthLoadAction;
    uint8_t depthStoreAction;
};

// Device state descriptions. Equal descriptions give the same state handle, so
// every byte counts: the padding bytes are named and stay 0.
struct BlendTargetDescriptor {
    uint8_t writeMask = 15;
    uint8_t sourceColor = 1;
    uint8_t destinationColor = 0;
    uint8_t sourceAlpha = 1;
    uint8_t destinationAlpha = 0;
    uint8_t colorOperation = 0;
    uint8_t alphaOperation = 0;
    uint8_t padding = 0;
};

constexpr uint32_t kBlendPerTarget = 0x1;
constexpr uint32_t kBlendAlphaToCoverage = 0x2;

struct BlendDescriptor {
    BlendTargetDescriptor targets[kMaxColorTargets];
    uint32_t flags = 0;
};
static_assert(sizeof(BlendDescriptor) == 68, "8 targets of 8 bytes and the flags word");

struct DepthDescriptor {
    uint8_t writeEnabled = 1;
    uint8_t compareFunction = 2;
};
static_assert(sizeof(DepthDescriptor) == 2, "write flag and comparison");

struct StencilFaceDescriptor {
    uint8_t compare = 8;
    uint8_t passOperation = 0;
    uint8_t failOperation = 0;
    uint8_t depthFailOperation = 0;
};

struct StencilDescriptor {
    uint8_t enabled = 0;
    uint8_t readMask = 255;
    uint8_t writeMask = 255;
    uint8_t padding = 0;
    StencilFaceDescriptor front;
    StencilFaceDescriptor back;
};
static_assert(sizeof(StencilDescriptor) == 12, "the stencil test description");

struct RasterDescriptor {
    int32_t cullMode = 2;
    int32_t depthBias = 0;
    float slopeBias = 0.0f;
};
static_assert(sizeof(RasterDescriptor) == 12, "cull mode, depth bias and slope bias");

// The state objects behind the handles. Each holds its description; the back
// end keeps its own object in `backendObject`.
template <typename Descriptor>
struct DeviceState {
    Descriptor description;
    void* backendObject;
};
using BlendStateHandle = const DeviceState<BlendDescriptor>*;
using DepthStateHandle = const DeviceState<DepthDescriptor>*;
using StencilStateHandle = const DeviceState<StencilDescriptor>*;
using RasterStateHandle = const DeviceState<RasterDescriptor>*;

// One texture of a packed parameter stream.
struct TextureBinding {
    int32_t unit;
    int32_t samplerIndex;
    TextureId textureId;
};
static_assert(sizeof(TextureBinding) == 12, "12-byte texture bindings");

// Bases of the back ends' objects behind opaque handles; each back end derives
// its own record and is the only one to look inside.
// A device buffer: isLost is true once the device has discarded its contents
// (they must be written again); capacity is the bytes its storage holds.
struct DeviceBuffer {
    virtual bool isLost() const { return false; }
    int32_t capacity = 0;

protected:
    ~DeviceBuffer() = default;
};
struct DeviceSkinningStore {};
struct DeviceGeometryBufferSet {};
struct DeviceVertexDeclaration {};

// A device's per-frame geometry memory (gfx/device/geometry/DynamicGeometryBuffer.h).
class DynamicGeometryBuffer;

// A constant vertex stream: {buffer, stride 8}.
struct ConstantVertexStream {
    DeviceBuffer* buffer;
    int32_t stride;
};

// One range of a buffer draw, 32 bytes: topology (a submesh topology code),
// the first index's byte offset, counts and the vertex bases. Instanced draws
// carry their instance count (0 = not instanced) in reserved[kRangeInstanceCount]
// and their first instance slot in reserved[kRangeFirstInstance].
struct DrawRange {
    int32_t topology = 0;
    int32_t firstIndexByte = 0;
    int32_t indexCount = 0;
    int32_t baseVertex = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t reserved[2] = {0, 0};
};
constexpr int32_t kRangeInstanceCount = 0;
constexpr int32_t kRangeFirstInstance = 1;
static_assert(sizeof(DrawRange) == 32);

// The buffers and declaration of one draw; streams bind in slot order.
struct DrawStreamBindings {
    static constexpr int32_t kMaxStreams = 4;
    struct Stream {
        DeviceBuffer* buffer = nullptr;
        int32_t stride = 0;
    };
    DeviceBuffer* indexBuffer = nullptr;
    int32_t streamCount = 0;
    Stream streams[kMaxStreams];
    DeviceVertexDeclaration* declaration = nullptr;
};

using ComputeKernelHandle = intptr_t;      // 0 = none
using ComputeConstantBufferHandle = intptr_t;

// The resources of one compute dispatch; each count is the length of its lists.
struct ComputeResourceBindings {
    int32_t textureCount;
    const TextureId* textureIds;
    const int32_t* textureDimensions;
    const int32_t* textureSlots;
    int32_t samplerCount;
    const uint32_t* samplerWords;
    int32_t bufferCount;
    const BufferId* bufferIds;
    const int32_t* bufferSlots;
    const int32_t* bufferParameters;
    int32_t randomWriteCount;
    const BufferId* randomWriteBufferIds;
    const TextureId* randomWriteTextureIds;
    const int32_t* randomWriteTextureDimensions;
    const int32_t* randomWriteSlots;
    const int32_t* randomWriteParameters;
};

// The values of one constant-buffer upload of a compute kernel.
struct ComputeConstantUpload {
    int32_t bufferCount;
    const ComputeConstantBufferHandle* handles;
    uint32_t dirtyMask;
    int32_t totalBytes;
    const void* constantMemory;
    const int32_t* sizes;
    const int32_t* offsets;
    const int32_t* kernelSlots;
};

// Records of other parts of the graphics layer, handed through the interface.
class PropertyTable;
class GpuProgram;
class DeviceProgram;
class ParameterBuilder;
struct VertexLayout;
struct GpuProgramStages;
struct BufferWriteRequest;
struct GeometryJobChunk;
struct GeometryChunk;
struct PassTargetState;
class RecordedPassState;
struct RenderJobNode;
struct ComputeKernelState;
struct ComputeKernelDescription;
struct ComputeParameterList;
struct ComputeConstantBuffer;
struct ComputeDeviceParameter;
struct BoneMatrix;

using GeometryJobHandle = uint32_t;
using JobCallback = void (*)(void* data);

}  // namespace engine
