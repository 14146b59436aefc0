#pragma once
// A recorded sequence of rendering commands that scripts build once and the
// engine replays: draws, render-target switches, clears, blits, temporary
// render textures, shader values and device events. Recording appends one
// record per command to a growable byte stream (RenderCommandStream.h); replay
// is two walks, prepare (resolves objects, reserves render items, takes the
// temporaries) before drawing starts and execute on the current device.
//
// Threads: recording, prepare and execute run on the main thread; the
// reference count is atomic, the stream is not locked. Memory: the stream and
// the arrays use the list's label, the name kMemString, property blocks
// kMemShaderRuntime; the last release destroys the list with the list's label.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/containers/MemoryBlock.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "objects/model/RefCountedData.h"
#include "render/commands/RenderTargetIdentifier.h"

namespace engine {

class MaterialAsset;
class MaterialSharedData;
class MeshAsset;
class PropertyTable;
class ReflectedObject;
class RenderItemQueue;
class RenderTargetTexture;
class TextureBase;
struct Matrix4x4;
struct ShaderPassContext;
struct Vector4;

// The label of lists that scripts create.
constexpr MemoryLabel kMemScriptCommandLists = kMemRenderRecords;

class RenderCommandList : public RefCountedData {
public:
    struct Temporary {
        PropertyNameId name;
        RenderTargetTexture* texture;
    };

    // A new list (reference count 1) allocated with `label`; null when out of memory.
    static RenderCommandList* create(MemoryLabel label);
    // A new list holding a copy of the other's commands, property blocks and name.
    static RenderCommandList* createCopy(const RenderCommandList& other);

    explicit RenderCommandList(MemoryLabel label);
    // Copies the stream, the draw count, the value flag, each property block and
    // the name; temporaries and held shared data start empty.
    explicit RenderCommandList(const RenderCommandList& other);
    RenderCommandList& operator=(const RenderCommandList&) = delete;

    // Drops one reference; the last frees the list with its own label.
    void releaseReference() { release(stream_.label()); }
    void addReference() { retain(); }

    const char* name() const { return name_.c_str(); }
    void setName(const char* name) { name_ = EngineString(name); }
    MemoryLabel label() const { return stream_.label(); }

    // --- Recording (each appends one record) ----------------------------------
    void drawRenderer(ReflectedObject* renderer, MaterialAsset* material, int32_t submesh, int32_t pass);
    void drawMesh(const Matrix4x4& matrix, MeshAsset* mesh, MaterialAsset* material, int32_t submesh, int32_t pass,
                  const PropertyTable* block);
    void drawProcedural(const Matrix4x4& matrix, MaterialAsset* material, int32_t pass, int32_t topology,
                        int32_t vertexCount, int32_t instanceCount, const PropertyTable* block);
    void drawProceduralIndirect(const Matrix4x4& matrix, MaterialAsset* material, int32_t pass, int32_t topology,
                                uint32_t argumentBuffer, int32_t argumentOffset, const PropertyTable* block);
    // `matrices` holds count x 16 floats.
    void drawMeshInstanced(MeshAsset* mesh, int32_t submesh, MaterialAsset* material, int32_t pass,
                           const float* matrices, int32_t count, const PropertyTable* block);
    void setRenderTarget(const RenderTargetIdentifier& target, int32_t mipLevel, int32_t cubeFace, int32_t slice);
    // count is taken as 1..8 (the script layer refuses other counts).
    void setRenderTargets(int32_t count, const RenderTargetIdentifier* colors, const RenderTargetIdentifier& depth,
                          int32_t mipLevel, int32_t cubeFace, int32_t slice);
    void blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& destination, MaterialAsset* material,
              int32_t pass);
    void clearRenderTarget(uint32_t flags, const float color[4], float depth, int32_t stencil);
    void getTemporaryRenderTexture(PropertyNameId name, int32_t width, int32_t height, int32_t format,
                                   int32_t depthMode, int32_t filterMode, int32_t colorSpaceMode,
                                   int32_t antiAliasing);
    void releaseTemporaryRenderTexture(PropertyNameId name);
    void setGlobalFloat(PropertyNameId name, float value);
    void setGlobalVector(PropertyNameId name, const Vector4& value);
    void setGlobalMatrix(PropertyNameId name, const Matrix4x4& value);
    // target.type -1 names the texture object itself.
    void setGlobalTexture(PropertyNameId name, const RenderTargetIdentifier& target);
    void setGlobalBuffer(PropertyNameId name, uint32_t buffer);
    void setGlobalFloatArray(PropertyNameId name, const float* values, int32_t count);
    void setGlobalVectorArray(PropertyNameId name, const Vector4* values, int32_t count);
    void setGlobalMatrixArray(PropertyNameId name, const Matrix4x4* values, int32_t count);
    void setShadowSamplingMode(const RenderTargetIdentifier& target, int32_t mode);
    void issueDeviceEvent(int32_t first, int32_t second);

    // Empties the stream and frees the property blocks; temporaries and held
    // shared data are left alone.
    void clear();

    // --- Replay ---------------------------------------------------------------
    void prepare(ShaderPassContext& context, RenderItemQueue& queue);
    // The number of draw commands that drew something.
    int32_t execute(ShaderPassContext& context, RenderItemQueue& queue);
    // Only the temporaries and value commands (kinds 9, 11..18), on `context`,
    // and the target checks of kinds 5 and 6: what shadow passes need.
    void applyGlobalValues(ShaderPassContext& context);
    // Returns the temporaries to the pool, releases the held shared data.
    void releaseTemporaries();
    // Prepares and executes at once with the global context and an empty
    // queue of its own, then gives the temporaries back.
    void executeNow();

    // --- Inspection -----------------------------------------------------------
    GrowableMemoryBlock& stream() { return stream_; }
    const GrowableMemoryBlock& stream() const { return stream_; }
    int32_t drawCount() const { return drawCount_; }
    bool hasValueCommands() const { return hasValueCommands_ != 0; }
    const DynamicArray<PropertyTable*>& propertyBlocks() const { return propertyBlocks_; }
    const DynamicArray<Temporary>& temporaries() const { return temporaries_; }
    int32_t heldSharedDataCount() const { return heldSharedData_.size(); }
    TextureBase* builtinTarget(int32_t index) const { return builtinTargets_[index]; }

protected:
    ~RenderCommandList() override;

private:
    friend struct CommandReplay;

    // Room for one record of `payloadBytes` after its kind word; null when
    // the stream cannot grow (nothing is recorded then).
    uint8_t* appendRecord(int32_t kind, uint32_t payloadBytes);
    int32_t copyPropertyBlock(const PropertyTable* block);
    void recordArray(int32_t kind, PropertyNameId name, const void* values, int32_t count);
    void freePropertyBlocks();

    GrowableMemoryBlock stream_;
    int32_t drawCount_ = 0;
    uint8_t hasValueCommands_ = 0;
    DynamicArray<PropertyTable*> propertyBlocks_;
    DynamicArray<Temporary> temporaries_;
    DynamicArray<MaterialSharedData*> heldSharedData_;
    TextureBase* builtinTargets_[kBuiltinTargetSlots] = {};
    EngineString name_;
};

}  // namespace engine
