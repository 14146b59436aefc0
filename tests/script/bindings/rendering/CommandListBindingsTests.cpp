/*
 * Runs fixture script methods that record into command lists, then checks what reached the native
 * side. Each test calls a script method by class and method name. It then either reads the native
 * list behind the returned script object or compares the text the script sends back, which carries
 * exception names and results. Expected streams are built word by word with HandStream and
 * compared with the recorded bytes. Lists belong to script objects, so tear-down collects those
 * before the mesh and the base fixture go.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderingTestSupport.h"
#include "gfx/meshes/MeshAsset.h"
#include "objects/model/ObjectRegistry.h"
#include "render/commands/RenderCommandStream.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The stream as it is, and a hand-written one: 32-bit words, a pointer slot
// as zero words of a pointer's size.
std::vector<uint8_t> streamBytes(const RenderCommandList& list) {
    // Takes just the used part of the buffer, so the copy's length is itself part of a comparison.
    const uint8_t* data = list.stream().data();
    return std::vector<uint8_t>(data, data + list.stream().usedSize());
}
struct HandStream {
    std::vector<uint8_t> bytes;
    // Appends the four bytes in the machine's own order, as a recorder writing plain memory would,
    // and returns the stream so that calls chain in field order.
    HandStream& word(uint32_t value) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    HandStream& real(float value) { return word(bitsOf(value)); }
    // Zero bytes match only while the recorded pointer is null, so this fits a target whose slot
    // is left unresolved.
    HandStream& pointerSlot() {
        bytes.insert(bytes.end(), sizeof(void*), 0);
        return *this;
    }
    // The next record starts at a multiple of the record alignment.
    HandStream& align() {
        // Adds nothing when the size is already a multiple. The padding is zero, so a recorded
        // stream compares equal only if its gaps are zero too.
        while (bytes.size() % kRecordAlignment != 0)
            bytes.push_back(0);
        return *this;
    }
};

class CommandListBindingsTest : public RenderingBindingTest {
protected:
    void TearDown() override {
        // Script lists free their native lists in their finalizers.
        call("CommandLists", "Collect", {});
        // The mesh stays null in tests that make none. It is destroyed after the collection, so
        // lists that recorded draws of it go first, and before the base class takes its set-up
        // down.
        if (mesh != nullptr) destroyObject(mesh);
        RenderingBindingTest::TearDown();
    }
    static ScriptObject* wrap(ReflectedObject* object) { return getOrCreateScriptWrapper(object); }
    MeshAsset* makeMesh() {
        // Call this at most once per test: the member keeps one mesh, and tear-down destroys just
        // that one.
        mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        return mesh;
    }
    MeshAsset* mesh = nullptr;
};

TEST_F(CommandListBindingsTest, RecordedStreamEqualsHandWrittenBytes) {
    // The number passed in comes back as the stored id in the last record, so the test also shows
    // that the argument reaches the stream.
    ScriptObject* list = call("CommandLists", "Recorded", {int32_t(4242)});
    ASSERT_NE(nativeList(list), nullptr);
    HandStream expected;
    // Clear: colour, flags (colour 1 + depth and stencil 6), depth, stencil.
    expected.word(kCommandClearRenderTarget).real(0.25f).real(0.5f).real(0.75f).real(1.0f).word(7).real(0.5f).word(0);
    // Temporary 7: width, height, colour format, depth mode (24 bits: 2), filter, read-write, samples, 0.
    expected.align()
        .word(kCommandGetTemporary)
        .word(7)
        .word(64)
        .word(32)
        .word(2)
        .word(2)
        .word(1)
        .word(3)
        .word(4)
        .word(0);
    // Target {object 16, no name -1, id}: stored id, kind, name; then mip, face, slice and the resolved slot.
    expected.align().word(kCommandSetRenderTarget).word(4242).word(kTargetObject).word(uint32_t(-1));
    expected.word(1).word(2).word(3).pointerSlot();
    // Comparing whole vectors also catches an extra record or trailing bytes, since the lengths
    // must agree.
    EXPECT_EQ(streamBytes(*nativeList(list)), expected.bytes);
}

TEST_F(CommandListBindingsTest, DepthBitsBecomeTheDepthMode) {
    // The cases sit on both sides of each step: zero or fewer bits give mode 0, 1 to 16 give mode
    // 1, and 17 or more give mode 2.
    const struct {
        int32_t bits;
        int32_t mode;
    } cases[] = {{-8, 0}, {0, 0}, {1, 1}, {16, 1}, {17, 2}, {24, 2}, {32, 2}};
    for (const auto& c : cases) {
        RenderCommandList* list = nativeList(call("CommandLists", "Temporary", {c.bits}));
        ASSERT_NE(list, nullptr);
        GetTemporaryPayload payload;
        // The record opens with its kind word, so the payload is copied from just behind it. This
        // works without walking the stream because the temporary is the list's first record.
        std::memcpy(&payload, list->stream().data() + kKindWordSize, sizeof payload);
        EXPECT_EQ(payload.depthMode, c.mode) << c.bits;
    }
}

TEST_F(CommandListBindingsTest, ReleasedListLivesOnInTheCameraEvent) {
    CameraComponent* camera = makeCamera("cam");
    // The script puts its list on camera event 2 and then releases its own hold, so the script
    // object has no native list while the camera's array still has one.
    ScriptObject* list = call("CommandLists", "AttachAndRelease", {wrap(camera), 2});
    EXPECT_EQ(nativeList(list), nullptr);
    const CameraEventCommandLists::ListArray* held = camera->eventCommandLists.listAt(2);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->size(), 1);
    RenderCommandList* survivor = (*held)[0];
    // One reference is left, the camera's; two would mean that the script's release did not drop
    // its own.
    EXPECT_EQ(survivor->referenceCount(), 1);
    EXPECT_STREQ(survivor->name(), "attached");
    // Recording into the survivor shows that it is still a working list and not just a pointer
    // left in the array.
    survivor->issueDeviceEvent(1, 2);
    EXPECT_GT(survivor->stream().usedSize(), 0u);
    // A released object's calls raise with a message; releasing again does nothing.
    const std::string seen = text("CommandLists", "UseReleased", {list});
    EXPECT_EQ(seen.rfind("NullReferenceException: ", 0), 0u) << seen;
    EXPECT_NE(seen.find(" | none"), std::string::npos) << seen;
    // This drops the last reference, so survivor must not be used from here on.
    camera->eventCommandLists.releaseAll();
    EXPECT_EQ(camera->eventCommandLists.totalCount(), 0);
}

TEST_F(CommandListBindingsTest, ColourTargetsRecordOneToEightIdentifiers) {
    {
        RenderCommandList* list = nativeList(call("CommandLists", "ColorTargets", {int32_t(3)}));
        ASSERT_NE(list, nullptr);
        // With three targets the script passes ids 100, 101 and 102 for colour and 99 for depth;
        // the fixed-size arrays are filled from the front.
        SetRenderTargetsPayload payload;
        std::memcpy(&payload, list->stream().data() + kKindWordSize, sizeof payload);
        EXPECT_EQ(payload.count, 3);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(payload.colorIds[i], 100 + i);
            EXPECT_EQ(payload.colorTypes[i], kTargetObject);
            EXPECT_EQ(payload.colorNames[i], -1);
        }
        // The unused slots hold the recorder's empty identifier.
        for (int32_t i = 3; i < kMaxCommandColorTargets; ++i) {
            EXPECT_EQ(payload.colorIds[i], 0) << i;
            EXPECT_EQ(payload.colorNames[i], -1) << i;
        }
        EXPECT_EQ(payload.depthId, 99);
        EXPECT_EQ(payload.mipLevel, 0);
        EXPECT_EQ(payload.cubeFace, -1);
        EXPECT_EQ(payload.slice, 0);
    }
    // Zero and nine lie just outside the accepted one to eight. A refused call reports one error
    // and records nothing, but the list itself stays usable. The capture is made anew in each
    // pass, so the count covers a single call.
    for (int32_t count : {0, 9}) {
        ReportCapture capture;
        RenderCommandList* list = nativeList(call("CommandLists", "ColorTargets", {count}));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->stream().usedSize(), 0u) << count;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << count;
        EXPECT_TRUE(capture.contains("count")) << count;
    }
}

TEST_F(CommandListBindingsTest, NameIsCutAtAnEmbeddedZero) {
    EXPECT_EQ(text("CommandLists", "Named", {"shadow pass"}), "shadow pass");
    EXPECT_EQ(text("CommandLists", "Named", {""}), "");
    EXPECT_EQ(text("CommandLists", "NamedWithZero", {}), "first");
}

TEST_F(CommandListBindingsTest, GlobalArraysRefuseNullAndEmptyArrays) {
    const struct {
        const char* what;
        const char* raised;  // the start of the exception text
        bool records;
    } cases[] = {
        {"floatNull", "ArgumentNullException", false},
        {"vectorNull", "ArgumentNullException", false},
        {"matrixNull", "ArgumentNullException", false},
        {"floatEmpty", "ArgumentException", false},
        {"vectorEmpty", "ArgumentException", false},
        {"matrixEmpty", "ArgumentException", false},
        {"floatListNull", "ArgumentNullException", false},
        {"vectorListNull", "ArgumentNullException", false},
        {"matrixListNull", "ArgumentNullException", false},
        {"floatListEmpty", "none", true},
        {"floatListTwo", "none", true},
        {"floatArrayTwo", "none", true},
    };
    // The script answers with the outcome, a bar and a number, where 0 means nothing was recorded.
    // Searching backwards from position 0 tests the start of the text, which still tells
    // ArgumentException from ArgumentNullException. An empty array raises, while an empty list is
    // accepted and recorded.
    for (const auto& c : cases) {
        const std::string seen = text("CommandLists", "GlobalArray", {c.what});
        EXPECT_EQ(seen.rfind(c.raised, 0), 0u) << c.what << ": " << seen;
        EXPECT_EQ(seen.substr(seen.rfind('|') + 2) != "0", c.records) << c.what << ": " << seen;
    }
    // The list form records its items and count.
    RenderCommandList* list = nativeList(call("CommandLists", "FloatList", {int32_t(3)}));
    ASSERT_NE(list, nullptr);
    HandStream expected;
    expected.word(kCommandSetGlobalFloatArray).word(3).word(3).real(0.5f).real(1.5f).real(2.5f);
    EXPECT_EQ(streamBytes(*list), expected.bytes);
}

TEST_F(CommandListBindingsTest, MissingMeshOrRendererIsNamedBeforeTheList) {
    // The list is already released when the calls are made, so checking it first would put a
    // different message in this text.
    const std::string seen = text("CommandLists", "NullMeshOnReleasedList", {});
    EXPECT_EQ(seen,
              "NullReferenceException: The mesh argument is null | NullReferenceException: The renderer argument is "
              "null | NullReferenceException: The mesh argument is null");
}

TEST_F(CommandListBindingsTest, InstancedDrawsReadNoMoreMatricesThanTheArrayHolds) {
    MeshAsset* quad = makeMesh();
    // A count above the array's length or below zero is refused, and so is a null array; the full
    // length and zero are both accepted.
    const struct {
        int32_t length, count, nullArray;
        const char* raised;
    } cases[] = {
        {2, 3, 0, "ArgumentException"},
        {2, -1, 0, "ArgumentException"},
        {0, 1, 1, "ArgumentNullException"},
        {2, 2, 0, "none"},
        {2, 0, 0, "none"},
    };
    for (const auto& c : cases) {
        const std::string seen = text("CommandLists", "Instanced", {wrap(quad), c.length, c.count, c.nullArray});
        EXPECT_EQ(seen.rfind(c.raised, 0), 0u) << c.count << ": " << seen;
        // Both sides must agree: a call that raised ends in 0, and one that did not ends in
        // something else. This holds for the accepted count of zero as well.
        EXPECT_EQ(seen.substr(seen.rfind('|') + 2) == "0", std::string(c.raised) != "none") << seen;
    }
    RenderCommandList* list = nativeList(call("CommandLists", "DrawMeshes", {wrap(quad), int32_t(3)}));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->drawCount(), 3);
}

}  // namespace
}  // namespace engine::test
