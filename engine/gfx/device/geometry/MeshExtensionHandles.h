#pragma once
// The two handles the graphics extension service builds from a mesh, kept
// with the mesh: made only when asked for, marked stale when the mesh's
// vertices or indices change, released with the mesh.
//
// Threads: the thread that edits the mesh. Without an installed extension
// nothing is made or released.

#include <cstdint>

namespace engine {

class MeshAsset;

// Bits of a mesh's extension-request flags.
constexpr uint32_t kMeshRequestsKind1Handle = 0x2u;
constexpr uint32_t kMeshRequestsKind0Handle = 0x4u;

struct MeshExtensionHandles {
    // The handle of a kind, created first when it is 0.
    int32_t getKind0(const MeshAsset* mesh);
    int32_t getKind1(const MeshAsset* mesh);
    // Creates the missing handles the flags ask for.
    void createRequested(const MeshAsset* mesh, uint32_t requestFlags);
    // Set only while a handle exists.
    void markStale();
    // Releases the kind-0 handle with the first release (A), the kind-1 handle
    // with the second (B), and clears both.
    void release();

    int32_t values[2] = {0, 0};  // kept for the mesh code
    int32_t kind1Handle = 0;
    int32_t kind0Handle = 0;
    bool stale = false;
};

}  // namespace engine
