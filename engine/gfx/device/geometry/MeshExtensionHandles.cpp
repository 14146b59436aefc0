/*
 * Makes up to two extension handles for a mesh on demand and gives them back. Zero stands for no
 * handle, so a creation that yields 0 is tried again at the next request, and a release without an
 * extension merely forgets the numbers.
 */
#include "gfx/device/geometry/MeshExtensionHandles.h"

#include "core/services/ServiceSlots.h"
#include "math/Matrix4x4.h"

namespace engine {

namespace {

int32_t createHandle(const MeshAsset* mesh, int32_t kind) {
    GraphicsExtensionInterface* extension = getGraphicsExtensionInterface();
    if (extension == nullptr) return 0;
    Matrix4x4 identity;
    identity.setIdentity();
    return extension->createMeshHandle(mesh, kind, 0, identity.m, 0, 0);
}

}  // namespace

int32_t MeshExtensionHandles::getKind0(const MeshAsset* mesh) {
    if (kind0Handle == 0) kind0Handle = createHandle(mesh, 0);
    return kind0Handle;
}

int32_t MeshExtensionHandles::getKind1(const MeshAsset* mesh) {
    if (kind1Handle == 0) kind1Handle = createHandle(mesh, 1);
    return kind1Handle;
}

void MeshExtensionHandles::createRequested(const MeshAsset* mesh, uint32_t requestFlags) {
    if ((requestFlags & kMeshRequestsKind0Handle) != 0) getKind0(mesh);
    if ((requestFlags & kMeshRequestsKind1Handle) != 0) getKind1(mesh);
}

void MeshExtensionHandles::markStale() {
    if (kind0Handle != 0 || kind1Handle != 0) stale = true;
}

void MeshExtensionHandles::release() {
    GraphicsExtensionInterface* extension = getGraphicsExtensionInterface();
    if (extension != nullptr) {
        // The step through uint32_t keeps a negative handle from being sign-extended: on a 64-bit
        // build -1 is passed as 0xFFFFFFFF, not as sixty-four set bits.
        if (kind0Handle != 0) extension->releaseHandleA(uintptr_t(uint32_t(kind0Handle)));
        if (kind1Handle != 0) extension->releaseHandleB(uintptr_t(uint32_t(kind1Handle)));
    }
    kind0Handle = 0;
    kind1Handle = 0;
}

}  // namespace engine
