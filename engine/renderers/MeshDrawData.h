#pragma once
// The node data of mesh render nodes: counted references to a mesh's
// geometry block and device buffers (and those of an extra-streams mesh), the
// renderer that built the node and the deformed-vertex holders that replace
// or follow stream 0. Taken from the render-item queue's per-frame memory when
// the node is built and released when the queue is cleared, so edits to the
// mesh (copy-on-write) or its destruction never reach a node in flight.
//
// Threads: built on the main thread or in render jobs (references are taken
// with atomic increments); read on the thread that owns the current device.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "objects/model/InstanceId.h"
#include "objects/model/RefCountedData.h"

namespace engine {

class MeshAsset;
class MeshGpuBuffers;
class MeshSharedData;
class VertexLayoutEntry;

// A device vertex buffer of deformed vertices, counted (label kMemVertexData);
// the last reference destroys the buffer on the current device.
class DeformedBufferHolder final : public RefCountedData {
public:
    // A new empty buffer from the current device, count 1; null without a device.
    static DeformedBufferHolder* create();
    // The holder itself when this is its only reference; otherwise a new holder
    // with a new empty buffer, and one reference of the old one dropped. The
    // contents are never copied. Null makes a new holder.
    static DeformedBufferHolder* unshare(DeformedBufferHolder* holder);
    DeviceBuffer* vertexBuffer = nullptr;

protected:
    ~DeformedBufferHolder() override;
};

struct MeshDrawData {
    MeshSharedData* sharedData = nullptr;
    MeshSharedData* extraSharedData = nullptr;
    MeshGpuBuffers* gpuBuffers = nullptr;
    MeshGpuBuffers* extraGpuBuffers = nullptr;
    InstanceId ownerInstanceId = 0;
    DeformedBufferHolder* deformedBuffers = nullptr;
    DeformedBufferHolder* previousDeformedBuffers = nullptr;

    // One reference on each given object.
    static void init(MeshDrawData& data, MeshAsset* mesh, MeshAsset* extraMesh, InstanceId owner,
                     DeformedBufferHolder* deformed, DeformedBufferHolder* previous);
    // Every held reference; the record is empty afterwards.
    static void release(MeshDrawData& data);
    // Every held reference, for a record that is discarded at once (its
    // fields still name what it held).
    static void releaseReferences(const MeshDrawData& data);
    // The bindings and declaration for the mask's channels; false (bindings
    // cleared) without device vertex data. With keep, the caller's index
    // buffer and streams stay and no defaults or declaration are added.
    static bool setupStreams(const MeshDrawData& data, uint32_t channelMask, DrawStreamBindings& bindings, bool keep,
                             bool usePrevious);
    // setupStreams, then the submesh's draw range from the captured geometry.
    static bool prepareSubmeshDraw(const MeshDrawData& data, uint32_t channelMask, int32_t submesh,
                                   DrawStreamBindings& bindings, DrawRange& range, bool keep);
};

// The layout of previous-frame positions: one stream carrying channel 1.
VertexLayoutEntry* previousPositionLayoutEntry();

}  // namespace engine
