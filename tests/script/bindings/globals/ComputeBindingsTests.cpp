/*
 * Drives GPU buffers and compute programs through the Buffers and Programs fixture scripts, on a
 * test device that writes each buffer call into a text log. Scripts create, fill, copy and release
 * buffers, and the tests compare the raised messages with that log, so a refused call can be shown
 * never to have reached the device. Programs are built by hand with two kernels and one small
 * constant buffer, and script writes are then read back from the program's constant memory. Tests
 * that need an exact log clear it after making their buffers, because creation is logged too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "GlobalsTestSupport.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/compute/ComputeProgram.h"
#include "gfx/device/compute/GpuBuffer.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "objects/model/ObjectRegistry.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Owns what the tests make: programs are kept in a list, and buffers are released through the
// fixture script.
class ComputeBindingsTest : public GlobalsBindingTest {
protected:
    // Buffers and programs go first, while the device set up by the base class is still there to
    // take the release calls.
    void TearDown() override {
        call("Buffers", "ReleaseAll", {});
        for (ComputeProgram* program : programs) destroyObject(program);
        GlobalsBindingTest::TearDown();
    }
    ScriptObject* buffer(int32_t count, int32_t stride, int32_t type = 0) {
        return call("Buffers", "Make", {count, stride, type});
    }
    // Gives the native record behind a script buffer, which carries the id that the device log
    // uses.
    static GpuBuffer* record(ScriptObject* buffer) { return scriptReceiver<GpuBuffer>(buffer); }

    // One variant for the test device: kernel "First" (8 x 4 x 1) and
    // "Second", one constant buffer where "_Scale" (three floats) lies right
    // before "_Next".
    ComputeProgram* program() {
        auto* p = static_cast<ComputeProgram*>(
            createObjectOfClass(ComputeProgram::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        ComputeVariant& v = p->variants().emplace_back();
        // Kind and profile are taken from the running test device, so the variant matches it.
        v.rendererKind = BufferKeepingDevice::kKind;
        v.apiProfile = getGpuCaps()->renderer.apiProfile;
        ComputeConstantBuffer& params = v.constantBuffers.emplace_back();
        params.nameId = propertyIdOf("Params");
        // 32 bytes are 8 floats: _Scale fills bytes 0 to 11, _Next 12 to 15 and _Tint 16 to 31,
        // with no gap between them.
        params.byteSize = 32;
        // Offsets are in bytes and counts in floats: _Scale has 3 floats, 3 x 4 = 12 bytes, and
        // that is where _Next begins.
        for (const auto& [name, offset, count] : {std::tuple{"_Scale", 0, 3}, std::tuple{"_Next", 12, 1},
                                                   std::tuple{"_Tint", 16, 4}}) {
            ComputeParameter& parameter = params.parameters.emplace_back();
            parameter.nameId = propertyIdOf(name);
            parameter.offset = offset;
            parameter.count = count;
        }
        for (const char* name : {"First", "Second"}) {
            ComputeKernel& k = v.kernels.emplace_back();
            k.nameId = propertyIdOf(name);
            k.code.push_back(0xC0);
            k.threadGroupSize = {{8, 4, 1}};
            // Both kernels bind the same constant buffer, by the name id given to it above.
            ComputeBinding binding;
            binding.nameId = propertyIdOf("Params");
            k.constantBufferBindings.push_back(binding);
        }
        // Setup is finished last, once the variant holds all its constants and kernels.
        p->finishSetup(0);
        programs.push_back(p);
        return p;
    }
    // Copies the raw constant bytes into floats; the 32 bytes of the program above become 8
    // values.
    std::vector<float> constants(const ComputeProgram& p) {
        std::vector<float> values(size_t(p.constantMemorySize()) / 4);
        std::memcpy(values.data(), p.constantMemory(), values.size() * 4);
        return values;
    }

    std::vector<ComputeProgram*> programs;
};

TEST_F(ComputeBindingsTest, DataRoundTripsThroughTheBuffer) {
    // 16 elements of 4 bytes, so the first round trip fills the whole buffer.
    ScriptObject* b = buffer(16, 4);
    EXPECT_EQ(floats("Buffers", "RoundTrip", {b, 16, 16}),
              (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // A shorter write changes its own elements only; a shorter read reads its own.
    EXPECT_EQ(floats("Buffers", "RoundTrip", {b, 2, 4}), (std::vector<float>{0, 1, 2, 3}));
}

// The element size must be the array's own and the bytes must fit the
// buffer; otherwise nothing moves in either direction.
TEST_F(ComputeBindingsTest, TransfersThatDoNotFitTheArrayOrTheBufferRaise) {
    // Each case runs on a buffer of 16 elements of 4 bytes, 64 bytes in all. 68 bytes is a single
    // 4-byte element too many. The element size is checked in both directions, above and below the
    // array's own, because a wrong size would make the byte count differ from the memory the array
    // really has.
    const struct {
        const char* what;
        const char* raised;  // prefix; "none" for a transfer that happens
        const char* deviceCall;  // the call the device sees, null for none
    } cases[] = {
        {"set fits", "none", "set 64"},
        {"set short", "none", "set 12"},
        {"set vectors", "none", "set 64"},
        {"set bytes", "none", "set 64"},
        {"get fits", "none", "get 64"},
        {"set too long", "ArgumentException: 68 bytes of data do not fit the GPU buffer of 64 bytes", nullptr},
        {"get too long", "ArgumentException: 160 bytes of data do not fit the GPU buffer of 64 bytes", nullptr},
        {"set size above", "ArgumentException: Element size 16 is not the array's element size 4", nullptr},
        {"set size below", "ArgumentException: Element size 4 is not the array's element size 16", nullptr},
        {"get size above", "ArgumentException: Element size 64 is not the array's element size 4", nullptr},
        {"set null", "ArgumentNullException", nullptr},
        {"get null", "ArgumentNullException", nullptr},
    };
    for (const auto& c : cases) {
        // A new buffer for each case keeps one transfer from affecting the next.
        ScriptObject* b = buffer(16, 4);
        const std::string id = std::to_string(record(b)->bufferId);
        // Cleared after the buffer was made, so its create entry does not count as a call of the
        // transfer.
        keeping().bufferCalls.clear();
        const std::string raised = text("Buffers", "Transfer", {b, c.what});
        EXPECT_EQ(raised.rfind(c.raised, 0), 0u) << c.what << ": " << raised;
        if (c.deviceCall != nullptr) {
            // Both call names take four characters with their space, so inserting at 4 puts the id
            // between name and size: for id 5, set 64 becomes set 5 64.
            const std::string expected = std::string(c.deviceCall).insert(4, id + " ");
            EXPECT_EQ(keeping().bufferCalls, (std::vector<std::string>{expected})) << c.what;
        } else {
            // A refused transfer must be stopped before the device is asked, not merely end in an
            // exception.
            EXPECT_TRUE(keeping().bufferCalls.empty()) << c.what;
        }
    }
}

TEST_F(ComputeBindingsTest, ASecondCreateReleasesTheFirstBuffer) {
    // The count covers all live buffers, so the tests compare it with its value at the start and
    // not with a fixed number.
    const int32_t live = liveGpuBufferCount();
    ScriptObject* b = call("Buffers", "Recreated", {32, 8});
    ASSERT_NE(record(b), nullptr);
    EXPECT_EQ(record(b)->count, 32);
    EXPECT_EQ(record(b)->stride, 8);
    // Two buffers were created and one destroyed, which leaves one more than before.
    EXPECT_EQ(liveGpuBufferCount(), live + 1);
    ASSERT_EQ(keeping().bufferCalls.size(), 3u);
    // The id starts after the 7 characters of the word create and its space, and ends at the next
    // space. For an id of 12 the space is found at 9, and 9 - 7 gives the length 2.
    const std::string first = keeping().bufferCalls[0].substr(7, keeping().bufferCalls[0].find(' ', 7) - 7);
    // The old buffer is destroyed before the new one is created, so the two never exist together
    // on the device.
    EXPECT_EQ(keeping().bufferCalls[1], "destroy " + first);
    EXPECT_EQ(keeping().bufferCalls[2], "create " + std::to_string(record(b)->bufferId) + " 32x8 0");
    EXPECT_EQ(keeping().buffers.size(), 1u);
}

TEST_F(ComputeBindingsTest, ABufferWithoutElementsOrPastThirtyTwoBitSizesIsRefused) {
    const int32_t live = liveGpuBufferCount();
    // The last pair multiplies to 2^31 bytes, one more than a signed 32-bit size can hold, though
    // each factor alone is acceptable. The others have a zero or negative count or a zero stride.
    for (const auto& [count, stride] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}, std::pair{1 << 19, 1 << 12}}) {
        EXPECT_EQ(text("Buffers", "MakeBad", {count, stride}),
                  "ArgumentException: A GPU buffer of " + std::to_string(count) + " elements of " +
                      std::to_string(stride) + " bytes cannot be made");
    }
    EXPECT_EQ(liveGpuBufferCount(), live);
    // The sizes are refused before any device call, so there is nothing to undo.
    EXPECT_TRUE(keeping().bufferCalls.empty());
}

TEST_F(ComputeBindingsTest, AReleasedBufferRaisesWithItsMessageAndReleasesOnce) {
    const int32_t live = liveGpuBufferCount();
    const std::string null = "NullReferenceException: The GPU buffer is null (it was never created or has been released)";
    // The leading 8 is the stride read while the buffer existed; the later parts are the messages
    // raised once it was gone.
    EXPECT_EQ(text("Buffers", "StrideAfterRelease", {}),
              "8 " + null + " / " + null + " / NullReferenceException: The object does not exist");
    EXPECT_EQ(liveGpuBufferCount(), live);
    // Counts the destroy entries in the log: the buffer must be given back to the device once,
    // whatever the script does with it afterwards.
    int32_t destroys = 0;
    for (const std::string& c : keeping().bufferCalls) destroys += c.rfind("destroy", 0) == 0 ? 1 : 0;
    EXPECT_EQ(destroys, 1);
}

TEST_F(ComputeBindingsTest, CountersAreSetOnCounterBuffersAndCopied) {
    // The third argument is the buffer type; this one is made with a counter and the next without.
    ScriptObject* counted = buffer(8, 4, 4);
    ScriptObject* plain = buffer(4, 4, 0);
    const std::string a = std::to_string(record(counted)->bufferId);
    const std::string p = std::to_string(record(plain)->bufferId);
    keeping().bufferCalls.clear();
    EXPECT_EQ(text("Buffers", "Counters", {counted, plain}), "done");
    // The counter is set to 5 on the first buffer and then copied into the second at byte offset
    // 8.
    EXPECT_EQ(keeping().bufferCalls, (std::vector<std::string>{"counter " + a + " 5", "copy " + a + " " + p + " 8"}));
    int64_t pointer = 0;
    ScriptObject* boxed = call("Buffers", "NativePointer", {counted});
    ASSERT_NE(boxed, nullptr);
    // The script returns a boxed integer, whose value lies directly behind the object header, so
    // the 8 bytes are copied from there.
    std::memcpy(&pointer, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, 8);
    // The test device answers 0x1000 plus the id, so a binding that returned the id itself would
    // fail here.
    EXPECT_EQ(pointer, 0x1000 + int64_t(record(counted)->bufferId));
}

TEST_F(ComputeBindingsTest, KernelsAreFoundByNameAndTheirGroupSizesRead) {
    ScriptObject* p = wrap(program());
    // Second was added after First, so its index is 1.
    EXPECT_EQ(text("Programs", "Kernel", {p, "Second"}), "1 True none");
    ReportCapture capture;
    // A name that is not found is reported in the log, and the exception text names it as well.
    const std::string missing = text("Programs", "Kernel", {p, "Third"});
    EXPECT_TRUE(capture.contains("has no kernel Third"));
    EXPECT_EQ(missing.rfind("-2 False EngineException: ", 0), 0u) << missing;
    EXPECT_NE(missing.find("Third"), std::string::npos) << missing;
    EXPECT_EQ(text("Programs", "GroupSize", {p, 0}), "8 4 1 none");
    // The program has kernels 0 and 1, so 2 and -1 are the nearest indices outside on either side.
    // The three sizes stay 0 when the call raises.
    for (int32_t bad : {2, -1}) {
        const std::string raised = text("Programs", "GroupSize", {p, bad});
        EXPECT_EQ(raised.rfind("0 0 0 EngineException: Kernel index " + std::to_string(bad), 0), 0u) << raised;
    }
    EXPECT_EQ(integer("Programs", "Unsupported", {}), 0);
}

// A constant takes at most its own size: a longer array never spills into the next one.
TEST_F(ComputeBindingsTest, ConstantWritesStayInsideTheConstant) {
    ComputeProgram* native = program();
    ScriptObject* p = wrap(native);
    call("Programs", "SetFloats", {p, "_Scale", 6});
    call("Programs", "SetVector", {p, "_Tint"});
    // An integer 0 and a float 0 have the same bits, so this value can be read back among the
    // floats.
    call("Programs", "SetInt", {p, "_Next", 0});
    std::vector<float> values = constants(*native);
    ASSERT_EQ(values.size(), 8u);
    // Read in layout order: three floats of _Scale, one of _Next, four of _Tint.
    EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 0, 1, 2, 3, 4}));
    // Writes a single float. The second float of _Scale must keep the 2 from the longer write
    // above.
    call("Programs", "SetFloats", {p, "_Scale", 1});
    EXPECT_EQ(constants(*native)[1], 2.0f) << "a shorter array writes only its own floats";
}

TEST_F(ComputeBindingsTest, ANullBufferArgumentRaisesWithItsMessage) {
    const std::string raised = text("Programs", "SetNullBuffer", {wrap(program())});
    const std::string null = "NullReferenceException: The GPU buffer is null";
    EXPECT_EQ(raised.rfind(null, 0), 0u) << raised;
    // The script tries two ways of passing the null buffer and joins the results with a slash;
    // both must raise the same message.
    EXPECT_NE(raised.find("/ " + null), std::string::npos) << raised;
}

}  // namespace
}  // namespace engine::test
