/*
 * Lets mesh code run without a real graphics device and keeps what it sends out for the tests to
 * inspect. MeshAssetTest registers the classes and message handlers and makes meshes and users; a
 * mesh message reaches record, which appends it to the user's list. MeshUploadTest adds a current
 * device whose overrides log a call and pass it on to NullDevice. The device slot and the caps
 * outlive a single test, so the TearDown methods reset them.
 */
#pragma once
// The mesh tests' fixtures: a component that records the mesh messages it
// receives, a recording graphics extension, meshes laid out by hand, a
// device that keeps every buffer write, and a recorder of reports with their
// mode flags and objects.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/containers/HandleTable.h"
#include "core/log/Log.h"
#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/meshes/MeshClasses.h"
#include "gfx/meshes/MeshDeviceBuffers.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "objects/entities/EntityTestHelpers.h"
#include "gfx/meshes/MeshAsset.h"
#include "support/ReportCapture.h"

namespace engine::test {

// Every report's mode flags, object and text while alive; the console stays quiet.
class ReportRecorder {
public:
    struct Entry {
        uint32_t flags;
        int32_t instanceId;
        std::string text;
    };
    // Only one recorder may live at a time: a second would take over current() and set it to null
    // when it goes, leaving the first without entries.
    ReportRecorder() : previous_(setReportCompleteHook(&ReportRecorder::hook)) { current() = this; }
    ~ReportRecorder() {
        setReportCompleteHook(previous_);
        current() = nullptr;
    }
    ReportRecorder(const ReportRecorder&) = delete;
    ReportRecorder& operator=(const ReportRecorder&) = delete;
    std::vector<Entry> entries;

private:
    // The hook is a plain function without an object, so it finds the recorder through this static
    // pointer.
    static ReportRecorder*& current() {
        static ReportRecorder* recorder = nullptr;
        return recorder;
    }
    static void hook(const char* text, int32_t, const char*, int32_t, uint32_t flags, int32_t id, int32_t, int32_t) {
        if (current() != nullptr) current()->entries.push_back({flags, id, text != nullptr ? text : ""});
    }
    // Declared before previous_, so the capture starts before the hook is swapped in and ends
    // after the destructor has put the old hook back.
    ReportCapture quiet_;
    ReportCompleteHook previous_;
};

inline ClassDescriptor gMeshUserDescriptor;

// A component that records the mesh messages it receives.
class MeshUser final : public EntityComponent {
public:
    using EntityComponent::EntityComponent;
    // A user leaves the mesh's list when it goes, as every mesh user does.
    ~MeshUser() override { node.unlink(); }
    const ClassDescriptor* classDescriptor() const override { return &gMeshUserDescriptor; }
    std::vector<std::string> messages;
    MeshUserNode node;
    // Makes the user leave the mesh's list from inside the message handler, after the message is
    // recorded.
    bool unlinkOnChange = false;
};

inline void record(ReflectedObject* receiver, const char* name, MessageArgument& argument) {
    auto* user = static_cast<MeshUser*>(receiver);
    user->messages.push_back(std::string(name) + (argument.object<MeshAsset>() != nullptr ? " with mesh" : ""));
    if (user->unlinkOnChange) user->node.unlink();
}

inline void registerMeshUserClass() {
    registerTestClass(&gMeshUserDescriptor, EntityComponent::staticDescriptor(), &createObjectFactory<MeshUser>,
                      "MeshUser", 394, sizeof(MeshUser), false);
}

struct RecordingExtension final : GraphicsExtensionInterface {
    uintptr_t createHandle(int32_t kind, const uint8_t*, uint32_t size) override {
        calls.push_back("create " + std::to_string(kind) + " " + std::to_string(size));
        // The handle carries its kind, so a release can be matched to its create: kind 2 gives
        // 102, later logged as "release A 102" or "release B 102".
        return static_cast<uintptr_t>(100 + kind);
    }
    void releaseHandleA(uintptr_t handle) override { calls.push_back("release A " + std::to_string(handle)); }
    void releaseHandleB(uintptr_t handle) override { calls.push_back("release B " + std::to_string(handle)); }
    std::vector<std::string> calls;
};

class MeshAssetTest : public EntityFixture {
protected:
    void SetUp() override {
        static bool added = false;
        // SetUp runs for each test, but the registration functions are to be added once per
        // process, and before EntityFixture::SetUp.
        if (!added) {
            addMeshClassRegistrations();
            addClassRegistrationFunction(&registerMeshUserClass);
        }
        added = true;
        EntityFixture::SetUp();
        MessageDispatchTable& table = getMessageDispatchTable();
        table.addHandler(gMeshUserDescriptor, messages::MeshDataChangedMessage,
                         [](ReflectedObject* r, int32_t, MessageArgument& a) { record(r, "data", a); }, nullptr);
        table.addHandler(gMeshUserDescriptor, messages::MeshBoundsChangedMessage,
                         [](ReflectedObject* r, int32_t, MessageArgument& a) { record(r, "bounds", a); }, nullptr);
        table.addHandler(gMeshUserDescriptor, messages::MeshDestroyedMessage,
                         [](ReflectedObject* r, int32_t, MessageArgument& a) { record(r, "destroyed", a); }, nullptr);
        buildMessageHandlerBits();
        savedCaps_ = *getGpuCaps();
    }
    void TearDown() override {
        setGraphicsExtensionInterface(nullptr);
        // Three caps are put back from the saved copy. A test that changes another one has to
        // restore it itself, or use MeshUploadTest, which resets them all.
        getGpuCaps()->halfVertexChannels = savedCaps_.halfVertexChannels;
        getGpuCaps()->signedByteVertexChannels = savedCaps_.signedByteVertexChannels;
        getGpuCaps()->swappedColorOrder = savedCaps_.swappedColorOrder;
        EntityFixture::TearDown();
    }

    MeshAsset* makeMesh() { return make<MeshAsset>(*MeshAsset::staticDescriptor()); }
    // A unit square of two triangles in the z = 0 plane.
    MeshAsset* makeQuad() {
        MeshAsset* mesh = makeMesh();
        const Vector3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        mesh->setVertices(positions, 4);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(mesh->setIndices16(indices, 6, 0, kTopologyTriangles, true));
        return mesh;
    }
    MeshUser* addUser(MeshAsset* mesh) {
        auto* user = make<MeshUser>(gMeshUserDescriptor);
        user->node.component = user;
        mesh->addUser(user->node);
        return user;
    }

    // Positions (and whatever else the mask names) in stream 0, in the given formats.
    static void layOut(MeshAsset* mesh, uint32_t vertices, uint32_t mask, const ChannelFormat* formats = nullptr) {
        const uint32_t streams[4] = {kAllChannelsMask, 0, 0, 0};
        // Gives the mesh its own block first, so that another holder of the old block keeps its
        // vertices.
        mesh->unshareSharedData();
        mesh->sharedData()->vertexData.resize(vertices, mask, 0, streams,
                                              formats != nullptr ? formats : defaultChannelFormats);
    }
    static void setPositions(MeshAsset* mesh, const std::vector<Vector3>& positions) {
        layOut(mesh, static_cast<uint32_t>(positions.size()), channelBit(kChannelPosition));
        // Taken after layOut, which sets the channel's place and stride. The copy below reads 3
        // floats per position in one run, so the list must not be empty.
        const StridedChannel at = mesh->getPositionsBegin();
        copyFloat3ToChannel(&positions[0].x, &positions[0].x + 3 * positions.size(), at.pointer, at.stride);
    }
    static void setIndices(MeshAsset* mesh, const std::vector<uint16_t>& indices) {
        DynamicArray<uint8_t>& bytes = mesh->sharedData()->indexBytes;
        bytes.resizeZeroed(static_cast<int32_t>(indices.size() * 2), kMemMesh);
        if (!indices.empty()) std::memcpy(bytes.data(), indices.data(), indices.size() * 2);
        // Written straight into the data, past setIndices16, so the mesh must already have a
        // submesh; its other fields stay as they were.
        mesh->sharedData()->subMeshes[0].indexCount = static_cast<uint32_t>(indices.size());
    }

private:
    GpuCaps savedCaps_;
};

// ---- Device buffers ----

// Keeps every buffer write (with the data as 16-bit words), every release and
// every finished upload; the null device keeps the contents.
class UploadRecordingDevice final : public NullDevice {
public:
    struct Write {
        DeviceBuffer* buffer;
        int32_t dynamic;
        int32_t usage;
        int32_t bytes;
        std::vector<uint16_t> words;
        int32_t fromMesh;
    };
    UploadRecordingDevice() : NullDevice(0) {}
    void updateBuffer(DeviceBuffer* buffer, int32_t a, int32_t b, int32_t bytes, const void* data,
                      int32_t usage) override {
        // Filled by position: a goes to dynamic, b to usage, and the last parameter, called usage
        // here, to fromMesh.
        Write write{buffer, a, b, bytes, {}, usage};
        if (data != nullptr) {
            const auto* words = static_cast<const uint16_t*>(data);
            // Whole 16-bit words only, so an odd last byte is left out. Without data the list
            // stays empty.
            write.words.assign(words, words + bytes / 2);
        }
        writes.push_back(std::move(write));
        NullDevice::updateBuffer(buffer, a, b, bytes, data, usage);
    }
    void destroyBuffer(DeviceBuffer* buffer) override {
        // Kept for comparing pointers only, as the buffer is destroyed by the next call.
        destroyed.push_back(buffer);
        NullDevice::destroyBuffer(buffer);
    }
    void finishBufferUpload(RefCountedData* data, MemoryLabel label) override {
        ++finished;
        NullDevice::finishBufferUpload(data, label);
    }
    std::vector<Write> writes;
    std::vector<DeviceBuffer*> destroyed;
    int32_t finished = 0;
};

class MeshUploadTest : public MeshAssetTest {
protected:
    void SetUp() override {
        MeshAssetTest::SetUp();
        setCurrentGraphicsDevice(&device);
        VertexDeclarationCache::createIfMissing();
        getGpuCaps()->keptVertexChannels = static_cast<int32_t>(channelBit(kChannelColor));
    }
    void TearDown() override {
        // Runs first, while the device is still current, so that objects it destroys can still
        // release their buffers through it. The declaration cache follows, and the device slot is
        // cleared after both.
        MeshAssetTest::TearDown();
        VertexDeclarationCache::destroy();
        setCurrentGraphicsDevice(nullptr);
        // Also undoes keptVertexChannels, which SetUp changes and the base class does not restore.
        getGpuCaps()->resetToDefaults();
    }
    // Positions in stream 0, UV0 in stream 1.
    static void layOutTwoStreams(MeshAsset* mesh, uint32_t vertices) {
        const uint32_t streams[4] = {channelBit(kChannelPosition), channelBit(kChannelUV0), 0, 0};
        mesh->unshareSharedData();
        mesh->sharedData()->vertexData.resize(vertices, channelBit(kChannelPosition) | channelBit(kChannelUV0), 0,
                                              streams, defaultChannelFormats);
    }

    UploadRecordingDevice device;
};
}  // namespace engine::test
