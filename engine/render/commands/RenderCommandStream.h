#pragma once
// The records of a command list's stream: a 4-byte kind word, then the kind's
// payload. Fields are 4-byte words in recording order; the words prepare and
// execute fill with resolved pointers are pointer-sized slots, so on a 64-bit
// build they take 8 bytes and the fields after them move. Records start at
// multiples of kRecordAlignment. The stream holds live pointers and is only
// meaningful inside the process that recorded it.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine {

enum RenderCommandKind : int32_t {
    kCommandDrawRenderer = 0,
    kCommandDrawMesh = 1,
    kCommandDrawProcedural = 2,
    kCommandDrawProceduralIndirect = 3,
    kCommandDrawMeshInstanced = 4,
    kCommandSetRenderTarget = 5,
    kCommandSetRenderTargets = 6,
    kCommandBlit = 7,
    kCommandClearRenderTarget = 8,
    kCommandGetTemporary = 9,
    kCommandReleaseTemporary = 10,
    kCommandSetGlobalFloat = 11,
    kCommandSetGlobalVector = 12,
    kCommandSetGlobalMatrix = 13,
    kCommandSetGlobalTexture = 14,
    kCommandSetGlobalBuffer = 15,
    kCommandSetGlobalFloatArray = 16,
    kCommandSetGlobalVectorArray = 17,
    kCommandSetGlobalMatrixArray = 18,
    kCommandSetShadowSamplingMode = 19,
    kCommandIssueDeviceEvent = 20,
    kCommandKindCount = 21,
};

constexpr size_t kRecordAlignment = sizeof(void*) > 4 ? sizeof(void*) : 4;
constexpr size_t kKindWordSize = 4;
// The stream's first capacity, growth step and storage alignment.
constexpr size_t kStreamFirstCapacity = 256;
constexpr size_t kStreamGrowStep = 8192;
// The largest payload an array command records (its count times its element
// size, plus the header).
constexpr uint64_t kMaxArrayPayloadBytes = 0x10000000u;

// A resolved pointer in a payload: pointer-sized, 4-byte aligned, read and
// written through memcpy.
struct PointerSlot {
    template <typename T>
    T* get() const {
        void* pointer;
        std::memcpy(&pointer, words, sizeof pointer);
        return static_cast<T*>(pointer);
    }
    void set(const void* pointer) { std::memcpy(words, &pointer, sizeof pointer); }

    uint32_t words[sizeof(void*) / 4];
};
constexpr uint32_t kSlotWiden = sizeof(PointerSlot) - 4;

struct DrawRendererPayload {
    int32_t renderer;
    int32_t material;
    uint16_t submesh;
    int16_t pass;
    PointerSlot shader;
    PointerSlot sharedData;
    int32_t itemIndex;
};

struct DrawMeshPayload {
    float matrix[16];
    int32_t mesh;
    int32_t material;
    uint16_t submesh;
    int16_t pass;
    int32_t block;
    PointerSlot shader;
    PointerSlot sharedData;
    int32_t itemIndex;
};

// Kinds 2 and 3.
struct DrawProceduralPayload {
    float matrix[16];
    int32_t material;
    int32_t pass;
    int32_t topology;
    int32_t countOrBuffer;     // kind 2: vertex count; kind 3: argument buffer
    int32_t instancesOrOffset;  // kind 2: instance count; kind 3: byte offset
    int32_t block;
    PointerSlot shader;
    PointerSlot sharedData;
};

struct DrawMeshInstancedPayload {
    int32_t mesh;
    int32_t material;
    uint16_t submesh;
    int16_t pass;
    int32_t block;
    PointerSlot shader;
    PointerSlot sharedData;
    int32_t itemIndex;
};

struct SetRenderTargetPayload {
    int32_t instanceId;
    int32_t type;
    int32_t nameId;
    int32_t mipLevel;
    int32_t cubeFace;
    int32_t slice;
    PointerSlot object;
};

constexpr int32_t kMaxCommandColorTargets = 8;

struct SetRenderTargetsPayload {
    int32_t count;
    int32_t colorIds[kMaxCommandColorTargets];
    int32_t colorTypes[kMaxCommandColorTargets];
    int32_t colorNames[kMaxCommandColorTargets];
    int32_t depthId;
    int32_t depthType;
    int32_t depthName;
    int32_t mipLevel;
    int32_t cubeFace;
    int32_t slice;
    PointerSlot colorObjects[kMaxCommandColorTargets];  // prepare: objects; execute: render textures
    PointerSlot depthObject;
    PointerSlot colorSurfaces[kMaxCommandColorTargets];  // execute
    PointerSlot depthSurface;
};

struct BlitPayload {
    int32_t sourceId;
    int32_t sourceType;
    int32_t sourceName;
    int32_t destinationId;
    int32_t destinationType;
    int32_t destinationName;
    int32_t material;
    int16_t pass;
    uint16_t padding;
    PointerSlot source;
    PointerSlot destination;
    PointerSlot shader;
    PointerSlot sharedData;
    int32_t flags;
};

// Blit flags that prepare works out.
constexpr int32_t kBlitFlagBase = 1;
constexpr int32_t kBlitFlagSourceProperty = 2;

struct ClearPayload {
    float color[4];
    uint32_t flags;
    float depth;
    int32_t stencil;
};

struct GetTemporaryPayload {
    int32_t name;
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t depthMode;
    int32_t filterMode;
    int32_t colorSpaceMode;
    int32_t antiAliasing;
    int32_t reserved;
};

struct NamePayload {
    int32_t name;
};

struct FloatPayload {
    int32_t name;
    float value;
};

struct VectorPayload {
    int32_t name;
    float value[4];
};

struct MatrixPayload {
    int32_t name;
    float value[16];
};

// Target type -1: the texture object itself.
constexpr int32_t kTextureObjectItself = -1;

struct SetTexturePayload {
    int32_t name;
    int32_t instanceId;
    int32_t type;
    int32_t nameId;
    PointerSlot object;
};

struct BufferPayload {
    int32_t name;
    uint32_t buffer;
};

// Kinds 16 to 18; the elements follow.
struct ArrayPayloadHeader {
    int32_t name;
    int32_t count;
};

struct ShadowSamplingPayload {
    int32_t instanceId;
    int32_t type;
    int32_t nameId;
    int32_t mode;
    PointerSlot object;
};

struct DeviceEventPayload {
    int32_t first;
    int32_t second;
};

static_assert(sizeof(DrawRendererPayload) == 24 + 2 * kSlotWiden && sizeof(DrawMeshPayload) == 92 + 2 * kSlotWiden &&
                  sizeof(DrawProceduralPayload) == 96 + 2 * kSlotWiden &&
                  sizeof(DrawMeshInstancedPayload) == 28 + 2 * kSlotWiden &&
                  sizeof(SetRenderTargetPayload) == 28 + kSlotWiden &&
                  sizeof(SetRenderTargetsPayload) == 196 + 18 * kSlotWiden && sizeof(BlitPayload) == 52 + 4 * kSlotWiden &&
                  sizeof(ClearPayload) == 28 && sizeof(GetTemporaryPayload) == 36 && sizeof(NamePayload) == 4 &&
                  sizeof(FloatPayload) == 8 && sizeof(VectorPayload) == 20 && sizeof(MatrixPayload) == 68 &&
                  sizeof(SetTexturePayload) == 20 + kSlotWiden && sizeof(BufferPayload) == 8 &&
                  sizeof(ArrayPayloadHeader) == 8 && sizeof(ShadowSamplingPayload) == 20 + kSlotWiden &&
                  sizeof(DeviceEventPayload) == 8,
              "the payloads keep their word layout, pointer slots widened to pointer size");
static_assert(offsetof(DrawMeshPayload, shader) == 80 && offsetof(SetRenderTargetsPayload, colorObjects) == 124 &&
                  offsetof(BlitPayload, source) == 32,
              "the words before the first pointer slot keep their offsets");

// By kind: the payload size of a fixed-size kind (for the array kinds, their
// header) and the element size of the array kinds (0 for the others).
inline constexpr uint32_t kPayloadSizes[kCommandKindCount] = {
    sizeof(DrawRendererPayload), sizeof(DrawMeshPayload),     sizeof(DrawProceduralPayload),
    sizeof(DrawProceduralPayload), sizeof(DrawMeshInstancedPayload), sizeof(SetRenderTargetPayload),
    sizeof(SetRenderTargetsPayload), sizeof(BlitPayload),     sizeof(ClearPayload),
    sizeof(GetTemporaryPayload), sizeof(NamePayload),         sizeof(FloatPayload),
    sizeof(VectorPayload),       sizeof(MatrixPayload),       sizeof(SetTexturePayload),
    sizeof(BufferPayload),       sizeof(ArrayPayloadHeader),  sizeof(ArrayPayloadHeader),
    sizeof(ArrayPayloadHeader),  sizeof(ShadowSamplingPayload), sizeof(DeviceEventPayload)};
inline constexpr uint32_t kElementSizes[kCommandKindCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                              0, 0, 0, 0, 0, 4, 16, 64, 0, 0};

// 0 for a kind outside 0..20.
inline uint32_t fixedPayloadSize(int32_t kind) {
    return static_cast<uint32_t>(kind) < kCommandKindCount ? kPayloadSizes[kind] : 0;
}
inline uint32_t arrayElementSize(int32_t kind) {
    return static_cast<uint32_t>(kind) < kCommandKindCount ? kElementSizes[kind] : 0;
}
inline size_t alignRecordOffset(size_t offset) { return (offset + kRecordAlignment - 1) & ~(kRecordAlignment - 1); }

}  // namespace engine
