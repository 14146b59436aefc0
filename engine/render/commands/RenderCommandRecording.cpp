// Recording into a command list: one record per command, appended to the
// stream, plus private copies of the property blocks draws are given.

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "objects/model/ReflectedObject.h"
#include "render/commands/RenderCommandList.h"
#include "render/commands/RenderCommandStream.h"

namespace engine {

namespace {

// What a list is called until it is given a name.
constexpr const char* kDefaultListName = "Unnamed command buffer";
static_assert(sizeof("Unnamed command buffer") - 1 == 22, "the default name has 22 characters");

// A null address stays null through the cast, so the recorders can pass appendRecord's result
// straight in and test the typed pointer for failure. The address must be the one after the kind
// word, not the start of the record.
template <typename Payload>
Payload* payloadAt(uint8_t* record) {
    return reinterpret_cast<Payload*>(record);
}

// Records keep instance ids rather than pointers, because time may pass between recording and
// replay. The replay turns an id back into an object with resolveMaterial or resolveTexture, which
// give null when nothing suitable is found under it.
int32_t idOf(const void* object) {
    return ReflectedObject::readInstanceId(static_cast<const ReflectedObject*>(object));
}


}  // namespace

RenderCommandList* RenderCommandList::create(MemoryLabel label) {
    void* memory = memAllocate(sizeof(RenderCommandList), alignof(RenderCommandList), label, 0, ENGINE_MEM_SITE);
    return memory != nullptr ? new (memory) RenderCommandList(label) : nullptr;
}

// The copy is built with the other list's label, and a failed allocation gives null, as in create.
RenderCommandList* RenderCommandList::createCopy(const RenderCommandList& other) {
    void* memory =
        memAllocate(sizeof(RenderCommandList), alignof(RenderCommandList), other.label(), 0, ENGINE_MEM_SITE);
    return memory != nullptr ? new (memory) RenderCommandList(other) : nullptr;
}

RenderCommandList::RenderCommandList(MemoryLabel label)
    : stream_(label, kStreamFirstCapacity, kStreamGrowStep),
      propertyBlocks_(label),
      temporaries_(label),
      heldSharedData_(label),
      name_(kDefaultListName, std::strlen(kDefaultListName), kMemString) {}

// Copies the records and clones the property blocks, but starts with no temporaries and no held
// shared data. Those belong to a replay of the other list, whose releaseTemporaries gives them
// back; sharing them here would release them twice.
RenderCommandList::RenderCommandList(const RenderCommandList& other)
    : RefCountedData(),
      stream_(other.label(), 0, kStreamGrowStep),
      drawCount_(other.drawCount_),
      hasValueCommands_(other.hasValueCommands_),
      propertyBlocks_(other.label()),
      temporaries_(other.label()),
      heldSharedData_(other.label()),
      name_(other.name_) {
    // The bytes are taken as they stand, including the block indexes inside draw records. The
    // cloned blocks below must therefore sit at the same positions as in the other list.
    stream_.copy(other.stream_);
    propertyBlocks_.reserve(static_cast<uint32_t>(other.propertyBlocks_.size()));
    for (const PropertyTable* block : other.propertyBlocks_) {
        void* memory = memAllocate(sizeof(PropertyTable), alignof(PropertyTable), kMemShaderRuntime, 0,
                                   ENGINE_MEM_SITE);
        // A failed allocation still pushes a null, to keep later positions right. If block 1 of
        // three cannot be cloned, a record naming block 2 still finds its own block at index 2.
        propertyBlocks_.push_back(memory != nullptr ? new (memory) PropertyTable(label(), *block) : nullptr);
    }
}

RenderCommandList::~RenderCommandList() {
    clear();
    // The temporaries and held shared data were given back by releaseTemporaries
    // after the last replay; only the arrays go.
}

// Adds one record, made of a kind word and a zeroed payload, and returns the address of the
// payload. Null means the stream could not grow; the used size is then unchanged, so the walk sees
// no half-made record. Use the address before the next append, which may grow the stream and move
// its bytes.
uint8_t* RenderCommandList::appendRecord(int32_t kind, uint32_t payloadBytes) {
    // The record starts at the aligned offset, which can lie past the used size. If 20 bytes are
    // used and the offset comes out as 24, a 12-byte payload ends at 24 plus the kind word plus
    // 12.
    const size_t start = alignRecordOffset(stream_.usedSize());
    const size_t end = start + kKindWordSize + payloadBytes;
    if (end > stream_.capacity() && stream_.grow(stream_.capacity(), end) == nullptr) return nullptr;
    // The base address is read after the growth above, since an address taken earlier could point
    // into the old storage.
    uint8_t* record = stream_.data() + start;
    // Clears the gap left by alignment. The storage may hold bytes of earlier records, because
    // clear resets the used size without wiping anything.
    if (start > stream_.usedSize()) std::memset(stream_.data() + stream_.usedSize(), 0, start - stream_.usedSize());
    std::memcpy(record, &kind, sizeof kind);
    // Zeroing gives a known start to fields that the recorders leave alone, such as the object
    // slots that prepare fills in later.
    std::memset(record + kKindWordSize, 0, payloadBytes);
    stream_.setUsedSize(end);
    return record + kKindWordSize;
}

// Clones the caller's block so that later changes to it do not reach the recorded draw. Returns
// the clone's index in propertyBlocks_, or -1 when there is no block or no memory; the mesh and
// procedural draws are recorded in either case.
int32_t RenderCommandList::copyPropertyBlock(const PropertyTable* block) {
    if (block == nullptr) return -1;
    void* memory =
        memAllocate(sizeof(PropertyTable), alignof(PropertyTable), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return -1;
    propertyBlocks_.push_back(new (memory) PropertyTable(label(), *block));
    return propertyBlocks_.size() - 1;
}

// Swaps the array into a local first, so the member is already empty while the blocks are being
// released. Null entries can come from the copy constructor and are passed over.
void RenderCommandList::freePropertyBlocks() {
    DynamicArray<PropertyTable*> blocks(label());
    blocks.swap(propertyBlocks_);
    for (PropertyTable* block : blocks) {
        if (block != nullptr) block->release(kMemShaderRuntime);
    }
}

// Drops the records and their blocks together, since a block index means nothing without its
// record. The name, the temporaries and the held shared data are untouched; the last two are the
// business of releaseTemporaries.
void RenderCommandList::clear() {
    stream_.setUsedSize(0);
    drawCount_ = 0;
    hasValueCommands_ = 0;
    freePropertyBlocks();
}

void RenderCommandList::drawRenderer(ReflectedObject* renderer, MaterialAsset* material, int32_t submesh,
                                     int32_t pass) {
    auto* payload = payloadAt<DrawRendererPayload>(appendRecord(kCommandDrawRenderer, sizeof(DrawRendererPayload)));
    if (payload == nullptr) return;
    payload->renderer = idOf(renderer);
    payload->material = idOf(material);
    // Keeps the low 16 bits: submesh 3 stays 3, while -1 is stored as 65535. The pass is stored
    // signed, so a pass of -1 stays -1.
    payload->submesh = static_cast<uint16_t>(submesh);
    payload->pass = static_cast<int16_t>(pass);
    // Set by hand because the zero left by appendRecord would read as the first item.
    payload->itemIndex = -1;
    // Counted after the record exists, so a failed append adds nothing. prepare reserves queue
    // items by this count.
    ++drawCount_;
}

void RenderCommandList::drawMesh(const Matrix4x4& matrix, MeshAsset* mesh, MaterialAsset* material, int32_t submesh,
                                 int32_t pass, const PropertyTable* block) {
    // The block is cloned before the record is appended. If the append then fails, the clone stays
    // in propertyBlocks_ with no record using it until clear or the destructor frees it.
    const int32_t blockIndex = copyPropertyBlock(block);
    auto* payload = payloadAt<DrawMeshPayload>(appendRecord(kCommandDrawMesh, sizeof(DrawMeshPayload)));
    if (payload == nullptr) return;
    std::memcpy(payload->matrix, matrix.m, sizeof payload->matrix);
    payload->mesh = idOf(mesh);
    payload->material = idOf(material);
    payload->submesh = static_cast<uint16_t>(submesh);
    payload->pass = static_cast<int16_t>(pass);
    payload->block = blockIndex;
    payload->itemIndex = -1;
    ++drawCount_;
}

namespace {

// Fills the payload shared by both procedural kinds. The two middle numbers are a vertex count and
// an instance count for a direct draw, or an argument buffer and an offset for an indirect one;
// the record's kind tells which.
void fillProcedural(DrawProceduralPayload* payload, const Matrix4x4& matrix, int32_t material, int32_t pass,
                    int32_t topology, int32_t first, int32_t second, int32_t block) {
    std::memcpy(payload->matrix, matrix.m, sizeof payload->matrix);
    payload->material = material;
    payload->pass = pass;
    payload->topology = topology;
    payload->countOrBuffer = first;
    payload->instancesOrOffset = second;
    payload->block = block;
}

}  // namespace

// Leaves drawCount_ alone, unlike the renderer and mesh draws, so prepare reserves no queue item
// on its account.
void RenderCommandList::drawProcedural(const Matrix4x4& matrix, MaterialAsset* material, int32_t pass,
                                       int32_t topology, int32_t vertexCount, int32_t instanceCount,
                                       const PropertyTable* block) {
    const int32_t blockIndex = copyPropertyBlock(block);
    auto* payload =
        payloadAt<DrawProceduralPayload>(appendRecord(kCommandDrawProcedural, sizeof(DrawProceduralPayload)));
    if (payload == nullptr) return;
    fillProcedural(payload, matrix, idOf(material), pass, topology, vertexCount, instanceCount, blockIndex);
}

void RenderCommandList::drawProceduralIndirect(const Matrix4x4& matrix, MaterialAsset* material, int32_t pass,
                                               int32_t topology, uint32_t argumentBuffer, int32_t argumentOffset,
                                               const PropertyTable* block) {
    const int32_t blockIndex = copyPropertyBlock(block);
    auto* payload = payloadAt<DrawProceduralPayload>(
        appendRecord(kCommandDrawProceduralIndirect, sizeof(DrawProceduralPayload)));
    if (payload == nullptr) return;
    // The unsigned buffer id shares a signed field with the vertex count. Casting it back to
    // unsigned gives the same id, even when the top bit is set and the stored number is negative.
    fillProcedural(payload, matrix, idOf(material), pass, topology, static_cast<int32_t>(argumentBuffer),
                   argumentOffset, blockIndex);
}

// Records many instances as one draw with one table of its own, built from the matrices and the
// caller's block together. Without memory for that table the whole command is left out, because
// the matrices would have nowhere to live; the other draws carry on with block -1.
void RenderCommandList::drawMeshInstanced(MeshAsset* mesh, int32_t submesh, MaterialAsset* material, int32_t pass,
                                          const float* matrices, int32_t count, const PropertyTable* block) {
    // A negative count is treated as zero, and the command is still recorded with a table built
    // for no instances.
    if (count < 0) count = 0;
    void* memory =
        memAllocate(sizeof(PropertyTable), alignof(PropertyTable), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return;
    auto* instances = new (memory) PropertyTable(label());
    buildInstanceMatrixTable(*instances, matrices, count, block);
    propertyBlocks_.push_back(instances);
    const int32_t blockIndex = propertyBlocks_.size() - 1;

    auto* payload =
        payloadAt<DrawMeshInstancedPayload>(appendRecord(kCommandDrawMeshInstanced, sizeof(DrawMeshInstancedPayload)));
    if (payload == nullptr) return;
    payload->mesh = idOf(mesh);
    payload->material = idOf(material);
    payload->submesh = static_cast<uint16_t>(submesh);
    payload->pass = static_cast<int16_t>(pass);
    payload->block = blockIndex;
    payload->itemIndex = -1;
    // One draw whatever the number of instances: 500 matrices still raise the count by one.
    ++drawCount_;
}

// Stores how to find the target, not the target itself. prepare looks up the instance id, while
// built-in types and temporary names are settled in execute, when earlier commands have taken
// effect.
void RenderCommandList::setRenderTarget(const RenderTargetIdentifier& target, int32_t mipLevel, int32_t cubeFace,
                                        int32_t slice) {
    auto* payload =
        payloadAt<SetRenderTargetPayload>(appendRecord(kCommandSetRenderTarget, sizeof(SetRenderTargetPayload)));
    if (payload == nullptr) return;
    payload->instanceId = target.instanceId;
    payload->type = target.type;
    payload->nameId = target.nameId;
    payload->mipLevel = mipLevel;
    payload->cubeFace = cubeFace;
    payload->slice = slice;
}

void RenderCommandList::setRenderTargets(int32_t count, const RenderTargetIdentifier* colors,
                                         const RenderTargetIdentifier& depth, int32_t mipLevel, int32_t cubeFace,
                                         int32_t slice) {
    // The count is brought into 1 to kMaxCommandColorTargets. A count of 0 becomes 1, so colors
    // must point to at least one identifier even then.
    if (count < 1) count = 1;
    if (count > kMaxCommandColorTargets) count = kMaxCommandColorTargets;
    auto* payload =
        payloadAt<SetRenderTargetsPayload>(appendRecord(kCommandSetRenderTargets, sizeof(SetRenderTargetsPayload)));
    if (payload == nullptr) return;
    payload->count = count;
    for (int32_t i = 0; i < kMaxCommandColorTargets; ++i) {
        const bool used = i < count;
        // Slots past the count get id 0, which resolveTexture turns into null without a lookup.
        payload->colorIds[i] = used ? colors[i].instanceId : 0;
        payload->colorTypes[i] = used ? colors[i].type : 0;
        payload->colorNames[i] = used ? colors[i].nameId : -1;
    }
    payload->depthId = depth.instanceId;
    payload->depthType = depth.type;
    payload->depthName = depth.nameId;
    payload->mipLevel = mipLevel;
    payload->cubeFace = cubeFace;
    payload->slice = slice;
}

// A material that resolves to nothing at replay does not cancel the blit; execute then uses the
// plain copy without a material.
void RenderCommandList::blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& destination,
                             MaterialAsset* material, int32_t pass) {
    auto* payload = payloadAt<BlitPayload>(appendRecord(kCommandBlit, sizeof(BlitPayload)));
    if (payload == nullptr) return;
    payload->sourceId = source.instanceId;
    payload->sourceType = source.type;
    payload->sourceName = source.nameId;
    payload->destinationId = destination.instanceId;
    payload->destinationType = destination.type;
    payload->destinationName = destination.nameId;
    payload->material = idOf(material);
    payload->pass = static_cast<int16_t>(pass);
}

void RenderCommandList::clearRenderTarget(uint32_t flags, const float color[4], float depth, int32_t stencil) {
    auto* payload = payloadAt<ClearPayload>(appendRecord(kCommandClearRenderTarget, sizeof(ClearPayload)));
    if (payload == nullptr) return;
    // The size comes from the payload's array, because an array parameter is really a pointer and
    // its sizeof would be that of a pointer. The caller must supply all four floats.
    std::memcpy(payload->color, color, sizeof payload->color);
    payload->flags = flags;
    payload->depth = depth;
    payload->stencil = stencil;
}

// No texture is created here. prepare takes it from the pool and files it under this name, so
// commands that use the name must be recorded after this one.
void RenderCommandList::getTemporaryRenderTexture(PropertyNameId name, int32_t width, int32_t height, int32_t format,
                                                  int32_t depthMode, int32_t filterMode, int32_t colorSpaceMode,
                                                  int32_t antiAliasing) {
    auto* payload = payloadAt<GetTemporaryPayload>(appendRecord(kCommandGetTemporary, sizeof(GetTemporaryPayload)));
    if (payload == nullptr) return;
    *payload = {name, width, height, format, depthMode, filterMode, colorSpaceMode, antiAliasing, 0};
}

void RenderCommandList::releaseTemporaryRenderTexture(PropertyNameId name) {
    auto* payload = payloadAt<NamePayload>(appendRecord(kCommandReleaseTemporary, sizeof(NamePayload)));
    if (payload != nullptr) payload->name = name;
}

void RenderCommandList::setGlobalFloat(PropertyNameId name, float value) {
    auto* payload = payloadAt<FloatPayload>(appendRecord(kCommandSetGlobalFloat, sizeof(FloatPayload)));
    if (payload == nullptr) return;
    *payload = {name, value};
    // Lets applyGlobalValues know that a walk is worthwhile; with the flag at zero it returns at
    // once.
    hasValueCommands_ = 1;
}

void RenderCommandList::setGlobalVector(PropertyNameId name, const Vector4& value) {
    auto* payload = payloadAt<VectorPayload>(appendRecord(kCommandSetGlobalVector, sizeof(VectorPayload)));
    if (payload == nullptr) return;
    payload->name = name;
    payload->value[0] = value.x;
    payload->value[1] = value.y;
    payload->value[2] = value.z;
    payload->value[3] = value.w;
    hasValueCommands_ = 1;
}

void RenderCommandList::setGlobalMatrix(PropertyNameId name, const Matrix4x4& value) {
    auto* payload = payloadAt<MatrixPayload>(appendRecord(kCommandSetGlobalMatrix, sizeof(MatrixPayload)));
    if (payload == nullptr) return;
    payload->name = name;
    std::memcpy(payload->value, value.m, sizeof payload->value);
    hasValueCommands_ = 1;
}

void RenderCommandList::setGlobalTexture(PropertyNameId name, const RenderTargetIdentifier& target) {
    auto* payload = payloadAt<SetTexturePayload>(appendRecord(kCommandSetGlobalTexture, sizeof(SetTexturePayload)));
    if (payload == nullptr) return;
    payload->name = name;
    payload->instanceId = target.instanceId;
    payload->type = target.type;
    payload->nameId = target.nameId;
    hasValueCommands_ = 1;
}

void RenderCommandList::setGlobalBuffer(PropertyNameId name, uint32_t buffer) {
    auto* payload = payloadAt<BufferPayload>(appendRecord(kCommandSetGlobalBuffer, sizeof(BufferPayload)));
    if (payload == nullptr) return;
    *payload = {name, buffer};
    hasValueCommands_ = 1;
}

namespace {

// The payload of an array command, or 0 when the elements cannot be recorded
// (reported): more bytes than one record can hold.
uint32_t arrayPayloadBytes(const RenderCommandList& list, int32_t count, uint32_t elementSize) {
    // Multiplies in 64 bits, since 32 could wrap and pass the limit: 100,000,000 elements of 64
    // bytes are 6,400,000,000 bytes, which would wrap to 2,105,032,704. The header is always part
    // of the sum, so a result of 0 can stand for refusal alone.
    const uint64_t bytes = sizeof(ArrayPayloadHeader) + static_cast<uint64_t>(count) * elementSize;
    if (bytes <= kMaxArrayPayloadBytes) return static_cast<uint32_t>(bytes);
    StdString text = formatString("Command list '%s' cannot record an array of %d values; the command is left out",
                                  list.name(), count);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return 0;
}

}  // namespace

// Shared path of the three array setters. The kind decides the element size, so the type behind
// values must match that kind; nothing here can check it.
void RenderCommandList::recordArray(int32_t kind, PropertyNameId name, const void* values, int32_t count) {
    // A negative count or a missing array is recorded as an empty array, not dropped, so the
    // replay still sees a command for this name.
    if (count < 0 || (count > 0 && values == nullptr)) count = 0;
    const uint32_t elementSize = arrayElementSize(kind);
    const uint32_t bytes = arrayPayloadBytes(*this, count, elementSize);
    if (bytes == 0) return;
    uint8_t* payload = appendRecord(kind, bytes);
    if (payload == nullptr) return;
    const ArrayPayloadHeader header{name, count};
    // The header goes first and the elements follow directly after it, with no gap.
    // applyValueCommand reads them back at the same offset, so both places must change together.
    std::memcpy(payload, &header, sizeof header);
    if (count > 0) std::memcpy(payload + sizeof header, values, static_cast<size_t>(count) * elementSize);
    hasValueCommands_ = 1;
}

void RenderCommandList::setGlobalFloatArray(PropertyNameId name, const float* values, int32_t count) {
    recordArray(kCommandSetGlobalFloatArray, name, values, count);
}

void RenderCommandList::setGlobalVectorArray(PropertyNameId name, const Vector4* values, int32_t count) {
    recordArray(kCommandSetGlobalVectorArray, name, values, count);
}

void RenderCommandList::setGlobalMatrixArray(PropertyNameId name, const Matrix4x4* values, int32_t count) {
    recordArray(kCommandSetGlobalMatrixArray, name, values, count);
}

// The change holds for the commands that follow in the same execute, which undoes it after its
// walk.
void RenderCommandList::setShadowSamplingMode(const RenderTargetIdentifier& target, int32_t mode) {
    auto* payload =
        payloadAt<ShadowSamplingPayload>(appendRecord(kCommandSetShadowSamplingMode, sizeof(ShadowSamplingPayload)));
    if (payload == nullptr) return;
    payload->instanceId = target.instanceId;
    payload->type = target.type;
    payload->nameId = target.nameId;
    payload->mode = mode;
}

void RenderCommandList::issueDeviceEvent(int32_t first, int32_t second) {
    auto* payload = payloadAt<DeviceEventPayload>(appendRecord(kCommandIssueDeviceEvent, sizeof(DeviceEventPayload)));
    if (payload != nullptr) *payload = {first, second};
}

}  // namespace engine
