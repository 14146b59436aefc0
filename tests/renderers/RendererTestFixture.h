/*
 * Each test gets its own device, which stays current from SetUp until the end of TearDown, so
 * recorded draws, feature answers and property overrides start afresh. SetUp registers the
 * renderer classes before the base set-up, and makes the device current before the declaration
 * cache and the vertex layouts are built. The helpers build on one another: a registered renderer
 * is a named active entity, an added component and a flush of pending renderers. Tests rely on
 * registry indices following the order of those calls.
 */
#pragma once
// The renderer tests' fixtures: a device that records draws, world matrices,
// property tables and answers feature queries as told; entities with
// transforms carrying mesh slots and rigid renderers; meshes with submeshes of
// given topologies, uploaded to the device.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/meshes/MeshTestFixture.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/RendererClasses.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine::test {

class DrawRecordingDevice final : public NullDevice {
public:
    struct Draw {
        DeviceBuffer* indexBuffer;
        std::vector<DeviceBuffer*> streams;
        std::vector<DrawRange> ranges;
        Matrix4x4 world;
        PropertyTable* properties;
    };
    DrawRecordingDevice() : NullDevice(0) {}
    void drawBuffers(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams, int32_t streamCount,
                     const DrawRange* ranges, int32_t rangeCount, DeviceVertexDeclaration*, const uint32_t*) override {
        // The streams, the ranges and the world matrix are copied, since a test reads the draw
        // long after the caller's arrays may have gone. The property table is kept as a bare
        // pointer, so a test sees its present contents, not those at the time of the draw.
        Draw draw{indexBuffer, {}, {}, *getWorldMatrix(), lastProperties};
        for (int32_t i = 0; i < streamCount; ++i) draw.streams.push_back(streams[i].buffer);
        for (int32_t i = 0; i < rangeCount; ++i) draw.ranges.push_back(ranges[i]);
        draws.push_back(std::move(draw));
    }
    bool queryFeature(int32_t feature) override { return feature == answeredFeature; }
    void setPropertyOverrides(PropertyTable* table) override { lastProperties = table; }
    std::vector<Draw> draws;
    // One feature at a time can be answered with true; the initial -1 matches no query numbered
    // from 0 up.
    int32_t answeredFeature = -1;
    // Set by the latest override call and carried into each later draw until the next call
    // replaces it.
    PropertyTable* lastProperties = nullptr;
};

class RendererTest : public MeshAssetTest {
protected:
    void SetUp() override {
        addRendererClassRegistrations();
        MeshAssetTest::SetUp();
        runSecondHooks();
        setCurrentGraphicsDevice(&device);
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        // Entries left by an earlier test would shift the indices, and tests count theirs from 0.
        releaseRendererRegistry();
        processPendingRenderers(true);
    }
    void TearDown() override {
        // The base tear-down runs while the registry, the declaration cache and the device are
        // still in place. The device goes last because it is a member of the fixture and must not
        // stay current after the test.
        processPendingRenderers(true);
        MeshAssetTest::TearDown();
        releaseRendererRegistry();
        VertexDeclarationCache::destroy();
        setCurrentGraphicsDevice(nullptr);
        getGpuCaps()->resetToDefaults();
    }

    RendererRegistry& registry() { return *getRendererRegistry(); }

    // An active entity whose transform has its hierarchy.
    GameEntity* entityNamed(const char* name) {
        GameEntity* entity = makeEntity(name);
        entity->getTransform()->ensureHierarchy();
        entity->activate();
        return entity;
    }

    // Attaches the component without flushing, so the caller can still give it a mesh before
    // processPendingRenderers registers it.
    RigidMeshRenderer* addRenderer(GameEntity* entity) {
        auto* renderer = make<RigidMeshRenderer>(*RigidMeshRenderer::staticDescriptor());
        renderer->resetToDefaults();
        entity->addComponent(renderer);
        return renderer;
    }
    MeshSlotComponent* addSlot(GameEntity* entity) {
        auto* slot = make<MeshSlotComponent>(*MeshSlotComponent::staticDescriptor());
        entity->addComponent(slot);
        return slot;
    }
    // An active entity with a transform and a rigid renderer, registered.
    RigidMeshRenderer* registeredRenderer(const char* name, MeshAsset* mesh = nullptr) {
        GameEntity* entity = entityNamed(name);
        RigidMeshRenderer* renderer = addRenderer(entity);
        if (mesh != nullptr) renderer->setMeshReference(ObjectReference{mesh->getInstanceId()});
        processPendingRenderers(true);
        return renderer;
    }

    // Four vertices on the unit square, one submesh per entry of `topologies`
    // (triangles 0-1-2 0-2-3, a strip 0-1-3-2 or a quad 0-1-2-3), uploaded.
    MeshAsset* uploadedMesh(const std::vector<int32_t>& topologies, bool uv = false) {
        MeshAsset* mesh = makeMesh();
        const Vector3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        mesh->setVertices(positions, 4);
        if (uv) {
            const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            mesh->setTexCoords(0, uvs, 2, 4);
        }
        mesh->setSubMeshCount(static_cast<int32_t>(topologies.size()), false);
        for (size_t i = 0; i < topologies.size(); ++i) {
            static const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
            static const uint16_t strip[4] = {0, 1, 3, 2};
            static const uint16_t quad[4] = {0, 1, 2, 3};
            const int32_t topology = topologies[i];
            // The strip swaps the last two corners: 0-1-3-2 yields triangles 0-1-3 and 1-3-2,
            // which cover the square, where 0-1-2-3 would overlap. Any topology other than
            // triangles or a strip gets the quad's indices.
            const uint16_t* indices = topology == kTopologyTriangles ? triangles
                                      : topology == kTopologyTriangleStrip ? strip
                                                                            : quad;
            const uint32_t count = topology == kTopologyTriangles ? 6 : 4;
            EXPECT_TRUE(mesh->setIndices16(indices, count, static_cast<int32_t>(i), topology, true));
        }
        mesh->uploadToDevice();
        return mesh;
    }

    DrawRecordingDevice device;
};

}  // namespace engine::test
