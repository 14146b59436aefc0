// Shader values from scripts: global values in the pass context's table or
// the device's built-in block, value arrays crossing as stored, and lists
// filled in place.

#include "gfx/meshes/script/ShaderValueScriptAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/log/Report.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/meshes/script/FakeScriptServices.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Plain ids without a built-in tag, so their values are kept in a property table.
constexpr PropertyNameId kTint = 7;
constexpr PropertyNameId kWeights = 8;

// A built-in id is a tag combined by OR with an index into the device's block. The tag tells
// vectors from matrices, so the same index can be used in both.
PropertyNameId builtinVector(uint32_t index) { return PropertyNameId(kPropertyIdVectorTag | index); }
PropertyNameId builtinMatrix(uint32_t index) { return PropertyNameId(kPropertyIdMatrixTag | index); }

// Compares bits, not numbers: 0 and -0 would differ. That suits matrices that are only copied,
// never computed.
bool sameMatrix(const Matrix4x4& a, const Matrix4x4& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

// The global getters and setters take neither a device nor a table; they work on the current
// device and the current pass context. The fixture has to install both before a test calls them.
class ShaderValueScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetNullDevicePreset();
        device_ = static_cast<NullDevice*>(createNullDevice(0));
        setCurrentGraphicsDevice(device_);
        createShaderPassContext();
        // Reports made once are remembered across tests, so a report already made by an earlier
        // test would otherwise be missing from the count here.
        clearReportOnce();
    }
    // The pass context goes first, and the device is no longer the current one by the time it is
    // destroyed. The fixture holds it by raw pointer, so it has to be released explicitly.
    void TearDown() override {
        destroyShaderPassContext();
        setCurrentGraphicsDevice(nullptr);
        device_->deletingDestructor(1);
    }
    // Looked up on each call, so it is valid only between SetUp and TearDown.
    PropertyTable& global() { return getShaderPassContext()->properties; }

    NullDevice* device_ = nullptr;
    FakeScriptServices scripts;
};

// The entry count of the global table tells the two stores apart: it stays 0 for built-in ids and
// grows for ordinary ones.
TEST_F(ShaderValueScriptTest, BuiltinIdsLiveInTheDeviceBlockOthersInTheGlobalTable) {
    const Vector4 v{1, 2, 3, 4};
    setGlobalShaderVector(builtinVector(kBuiltinVectorMainLightColor), v);
    EXPECT_EQ(global().entryCount(), 0) << "no table entry for a built-in";
    // Element 2 is z, which is 3 in the vector above. Reading the block directly proves where the
    // value went, which the getter alone could not.
    EXPECT_EQ(device_->builtinValues().vectors[kBuiltinVectorMainLightColor][2], 3.0f);
    EXPECT_EQ(getGlobalShaderVector(builtinVector(kBuiltinVectorMainLightColor)).w, 4.0f);

    Matrix4x4 m = Matrix4x4::identity();
    // One element is changed because a plain identity is also what the getter gives for an absent
    // matrix, so it would prove nothing.
    m.m[12] = 5.0f;
    setGlobalShaderMatrix(builtinMatrix(kBuiltinMatrixView), m);
    EXPECT_EQ(global().entryCount(), 0);
    EXPECT_TRUE(sameMatrix(getGlobalShaderMatrix(builtinMatrix(kBuiltinMatrixView)), m));
    EXPECT_EQ(device_->builtinValues().matrices[kBuiltinMatrixView][12], 5.0f);

    // A vector id with a matrix's tag, and ordinary ids, go to the table.
    setGlobalShaderVector(kTint, v);
    setGlobalShaderMatrix(kTint, m);
    setGlobalShaderFloat(kTint, 0.5f);
    // One id now holds a vector, a matrix and a float side by side. The type is part of what
    // identifies an entry, so none of them replaces another.
    EXPECT_EQ(global().entryCount(), 3);
    EXPECT_EQ(getGlobalShaderVector(kTint).y, 2.0f);
    EXPECT_TRUE(sameMatrix(getGlobalShaderMatrix(kTint), m));
    EXPECT_EQ(getGlobalShaderFloat(kTint), 0.5f);
}

// Reading an id that was never set is not an error: each getter returns a fixed default, which is
// zero for a float, the identity for a matrix and null for a texture.
TEST_F(ShaderValueScriptTest, AbsentIdsGiveTheDefaults) {
    EXPECT_EQ(getGlobalShaderFloat(kWeights), 0.0f);
    const Vector4 v = getGlobalShaderVector(kWeights);
    EXPECT_EQ(std::memcmp(&v, &kAbsentShaderVector, sizeof(v)), 0);
    EXPECT_TRUE(sameMatrix(getGlobalShaderMatrix(kWeights), Matrix4x4::identity()));
    EXPECT_EQ(getGlobalShaderTexture(kWeights), nullptr);
    EXPECT_EQ(getShaderTexture(global(), kWeights), nullptr);
}

// The cases take the first index past each block and the largest index the mask allows. The ids
// carry a valid tag, so they must be refused by their range and must not fall through to the
// global table.
TEST_F(ShaderValueScriptTest, ABuiltinIndexPastTheBlockWritesNothingAndIsReportedOnce) {
    struct Case {
        PropertyNameId id;
        bool matrix;
    };
    const Case cases[] = {{builtinVector(kBuiltinVectorCount), false},
                          {builtinVector(kPropertyIdIndexMask), false},
                          {builtinMatrix(kBuiltinMatrixCount), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        BuiltinValueBlock before = device_->builtinValues();
        ReportCapture reports;
        // Two rounds of one set and one get make four bad accesses, yet only one report is
        // expected. The record is not cleared between cases, so each id has to earn its own
        // report.
        for (int32_t i = 0; i < 2; ++i) {
            if (c.matrix) {
                Matrix4x4 m;
                // Fills every float with a large non-zero pattern, so that even a single element
                // written into the block would show in the byte comparison below.
                std::memset(m.m, 0x7F, sizeof(m.m));
                setGlobalShaderMatrix(c.id, m);
                EXPECT_TRUE(sameMatrix(getGlobalShaderMatrix(c.id), Matrix4x4::identity()));
            } else {
                setGlobalShaderVector(c.id, Vector4{9, 9, 9, 9});
                EXPECT_EQ(getGlobalShaderVector(c.id).x, 0.0f);
            }
        }
        EXPECT_EQ(std::memcmp(&before, &device_->builtinValues(), sizeof(before)), 0);
        EXPECT_EQ(global().entryCount(), 0);
        EXPECT_EQ(reports.count(), 1u);
    }
}

// Each kind of array is stored and read back into a new script array. The checks cover the element
// class as well as the values, since scripts see both.
TEST_F(ShaderValueScriptTest, ArraysCrossAsStored) {
    PropertyTable table(kMemDefault);
    const std::vector<float> floats = {1, 2, 3};
    setShaderFloatArray(table, kWeights, scripts.make(floats));
    ScriptArray* back = getShaderFloatArray(table, kWeights);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(FakeScriptServices::of(back).elementClass, scripts.classOf(kScriptElementFloat));
    EXPECT_EQ(FakeScriptServices::read<float>(back), floats);

    // A list gives its size, not its backing array's length.
    const std::vector<Vector4> vectors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    // The backing array has three elements but the list's size is 2, so only two may be stored.
    const ScriptList list{scripts.make(vectors, kScriptElementVector4), 2, 0};
    setShaderVectorArray(table, kTint, list);
    // The last argument asks for colours. The four floats of each element stay the same and only
    // the element class of the returned array changes.
    ScriptArray* colours = getShaderVectorArray(table, kTint, true);
    EXPECT_EQ(FakeScriptServices::of(colours).elementClass, scripts.classOf(kScriptElementColor));
    const std::vector<Vector4> two = FakeScriptServices::read<Vector4>(colours);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].y, 1.0f);

    std::vector<Matrix4x4> matrices(2, Matrix4x4::identity());
    // Element 3 of the second matrix is changed: a wrong stride between matrices would miss it,
    // and a transposed copy would move it to element 12.
    matrices[1].m[3] = 2.0f;
    setShaderMatrixArray(table, kWeights, scripts.make(matrices, kScriptElementMatrix4x4));
    const std::vector<Matrix4x4> m = FakeScriptServices::read<Matrix4x4>(getShaderMatrixArray(table, kWeights));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].m[3], 2.0f);

    // A single value holds no array; an absent id gives null.
    table.setFloat(kTint, 4.0f, 0);
    EXPECT_EQ(getShaderFloatArray(table, kTint), nullptr);
    // This id holds a vector array by now, but no matrix array. The getters look for their own
    // type only.
    EXPECT_EQ(getShaderMatrixArray(table, kTint), nullptr);
}

// An array of length zero, a null array and a list without items all count as empty, even though
// that list claims a size of 3. None may leave an entry or reserve value storage.
TEST_F(ShaderValueScriptTest, AnEmptyArrayChangesNothing) {
    PropertyTable table(kMemDefault);
    setShaderFloatArray(table, kWeights, scripts.make(std::vector<float>{}));
    setShaderFloatArray(table, kWeights, nullptr);
    setShaderVectorArray(table, kWeights, ScriptList{nullptr, 3, 0});
    EXPECT_EQ(table.entryCount(), 0);
    EXPECT_EQ(table.valueData.size(), 0);
}

TEST_F(ShaderValueScriptTest, ListsAreFilledInPlaceWhenLongEnough) {
    PropertyTable table(kMemDefault);
    const std::vector<Vector4> vectors = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    setShaderVectorArray(table, kTint, scripts.make(vectors, kScriptElementVector4));

    // Five elements of 9 are more than the two to be written, so the leftover 9s reveal any write
    // past the new size.
    ScriptArray* longer = scripts.make(std::vector<Vector4>(5, Vector4{9, 9, 9, 9}), kScriptElementVector4);
    ScriptList list{longer, 5, 3};
    // The array is reused because it has room. The size drops from 5 to 2, and the version goes
    // from 3 to 4 as a sign that the contents changed.
    getShaderVectorArrayIntoList(list, table, kTint, false);
    EXPECT_EQ(list.items, longer) << "kept";
    EXPECT_EQ(list.size, 2);
    EXPECT_EQ(list.version, 4);
    const std::vector<Vector4> held = FakeScriptServices::read<Vector4>(longer);
    EXPECT_EQ(held[1].z, 7.0f);
    EXPECT_EQ(held[2].z, 9.0f) << "past the size: untouched";

    // Room for one element cannot hold two, so the list receives a new array. Its class follows
    // the colour flag, not the array it replaces.
    ScriptArray* shorter = scripts.make(std::vector<Vector4>(1), kScriptElementVector4);
    list = ScriptList{shorter, 1, 0};
    getShaderVectorArrayIntoList(list, table, kTint, true);
    EXPECT_NE(list.items, shorter) << "replaced";
    EXPECT_EQ(FakeScriptServices::of(list.items).elementClass, scripts.classOf(kScriptElementColor));
    EXPECT_EQ(FakeScriptServices::read<Vector4>(list.items)[1].w, 8.0f);
    EXPECT_EQ(list.size, 2);
    EXPECT_EQ(list.version, 1);

    // A missing entry empties the list instead of leaving the old values in view, and it still
    // counts as a change: the version goes from 1 to 2.
    getShaderFloatArrayIntoList(list, table, kTint);
    EXPECT_EQ(list.size, 0) << "no float entry of that id";
    EXPECT_EQ(list.version, 2);
}


// Script objects that stand for engine objects: the object's address, tagged.
struct WrappingRuntime final : ScriptRuntimeServices {
    int32_t newScriptHandle(ScriptObject*) override { return -1; }
    void freeScriptHandle(int32_t) override {}
    void detachScriptObject(ScriptObject*, int32_t) override {}
    ScriptObject* getOrCreateScriptWrapper(ReflectedObject* object) override {
        // The set low bit makes the result differ from the object's own address, so returning the
        // raw object would fail the comparison. The same object gives the same value each time. It
        // is only compared and must never be dereferenced.
        return reinterpret_cast<ScriptObject*>(reinterpret_cast<uintptr_t>(object) | 1);
    }
};

class ShaderTextureScriptTest : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        createTextureIdTable();
        createShaderPassContext();
        // Installed by address, so the runtime has to be taken out again in TearDown, before this
        // fixture and its member are destroyed.
        installScriptRuntimeServices(&runtime);
    }
    void TearDown() override {
        installScriptRuntimeServices(nullptr);
        destroyShaderPassContext();
        TextureFixture::TearDown();
        // The id table was created after the base set-up, yet it goes last, so it still exists
        // while the base class takes its textures down.
        destroyTextureIdTable();
    }
    WrappingRuntime runtime;
};

// A table entry leads back to a script object in two steps: the stored id finds the texture, and
// the runtime services turn the texture into its wrapper. The test covers the global table, a
// local table and an id for which the first step fails.
TEST_F(ShaderTextureScriptTest, TexturesComeBackAsTheScriptObjectsOfTheirGpuIds) {
    auto* target = static_cast<RenderTargetTexture*>(
        createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    target->setWidth(16);
    target->setHeight(16);
    target->finishSetup(kSetupEntityByCode);
    ASSERT_TRUE(target->create(nullptr, nullptr));
    setGlobalShaderTexture(kTint, target);
    ScriptObject* wrapper = runtime.getOrCreateScriptWrapper(target);
    EXPECT_EQ(getGlobalShaderTexture(kTint), wrapper);
    PropertyTable table(kMemDefault);
    table.setTexture(kWeights, target);
    EXPECT_EQ(getShaderTexture(table, kWeights), wrapper);
    // An id no texture holds any more.
    table.setTextureById(kWeights, 0x7654, kTextureDimension2D, 0);
    // The entry itself exists, but its id leads to no texture, so the result is null and no
    // wrapper is requested for a missing object.
    EXPECT_EQ(getShaderTexture(table, kWeights), nullptr);
}

}  // namespace
}  // namespace engine::test
