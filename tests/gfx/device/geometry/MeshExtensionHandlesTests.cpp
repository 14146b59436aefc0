/*
 * Checks that mesh handles are made through the installed graphics extension on first request,
 * kept for later requests, and given back through the release call of their own kind. A recording
 * extension logs these calls as text and numbers handles from 11, so tests can compare the exact
 * sequence. The fixture installs it before a test body and takes it out afterwards; the last test
 * does without the fixture and so installs none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/services/ServiceSlots.h"
#include "gfx/device/geometry/MeshExtensionHandles.h"

namespace engine::test {
namespace {

struct RecordingExtension final : GraphicsExtensionInterface {
    uintptr_t createHandle(int32_t, const uint8_t*, uint32_t) override { return 0; }
    void releaseHandleA(uintptr_t handle) override { calls.push_back("A " + std::to_string(handle)); }
    void releaseHandleB(uintptr_t handle) override { calls.push_back("B " + std::to_string(handle)); }
    int32_t createMeshHandle(const void* mesh, int32_t kind, int32_t, const float* matrix, int32_t, int32_t) override {
        // Samples the diagonal and element 12 rather than comparing sixteen values.
        const bool identity = matrix[0] == 1 && matrix[5] == 1 && matrix[10] == 1 && matrix[15] == 1 && matrix[12] == 0;
        calls.push_back("create " + std::to_string(kind) + (identity ? " identity" : "") + (mesh ? " mesh" : ""));
        return next++;
    }
    std::vector<std::string> calls;
    int32_t next = 11;
};

class MeshExtensionHandlesTest : public ::testing::Test {
protected:
    void SetUp() override { setGraphicsExtensionInterface(&extension); }
    void TearDown() override { setGraphicsExtensionInterface(nullptr); }
    RecordingExtension extension;
    // Stands for a mesh by being non-null: the recorder tests the pointer and never reads through
    // it.
    const MeshAsset* mesh = reinterpret_cast<const MeshAsset*>(&extension);
};

TEST_F(MeshExtensionHandlesTest, HandlesAreMadeOnceOnDemandAndReleasedByKind) {
    MeshExtensionHandles handles;
    handles.markStale();
    // No handle exists yet, so nothing can be stale; the same call further down, with 11 and 12
    // held, does set the flag.
    EXPECT_FALSE(handles.stale);
    EXPECT_EQ(handles.getKind0(mesh), 11);
    EXPECT_EQ(handles.getKind0(mesh), 11);
    EXPECT_EQ(handles.getKind1(mesh), 12);
    handles.markStale();
    EXPECT_TRUE(handles.stale);
    handles.release();
    EXPECT_EQ(extension.calls,
              (std::vector<std::string>{"create 0 identity mesh", "create 1 identity mesh", "A 11", "B 12"}));
    EXPECT_EQ(handles.kind0Handle, 0);
    EXPECT_EQ(handles.kind1Handle, 0);
}

TEST_F(MeshExtensionHandlesTest, RequestFlagsPickTheKindsAndReleasingNoneCallsNothing) {
    MeshExtensionHandles handles;
    handles.release();
    EXPECT_TRUE(extension.calls.empty());
    handles.createRequested(mesh, kMeshRequestsKind1Handle);
    EXPECT_EQ(handles.kind1Handle, 11);
    EXPECT_EQ(handles.kind0Handle, 0);
    // Kind 1 already holds 11, so this request makes kind 0 alone, numbered 12: two calls in all.
    handles.createRequested(mesh, kMeshRequestsKind0Handle | kMeshRequestsKind1Handle);
    EXPECT_EQ(handles.kind0Handle, 12);
    EXPECT_EQ(extension.calls.size(), 2u);
}

TEST(MeshExtensionHandles, WithoutAnExtensionNothingIsMade) {
    MeshExtensionHandles handles;
    EXPECT_EQ(handles.getKind0(nullptr), 0);
    handles.release();
    EXPECT_EQ(handles.kind0Handle, 0);
}

}  // namespace
}  // namespace engine::test
