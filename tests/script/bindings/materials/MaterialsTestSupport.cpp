/*
 * Keeps one process-wide record of the device, the shaders and the name registry, filled by the
 * first SetUp that finds no device in it. SetUp runs the base set-up, builds the services if
 * needed, then puts the current device and the name registry's manager slot in place; TearDown
 * empties that slot before the base tears down. The remaining helpers make textures, wrap engine
 * objects for script, and call fixture methods and unpack what they return into plain C++ values.
 */
#include "MaterialsTestSupport.h"

#include <cstring>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialFixtureShader.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/ShaderPassTestSupport.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/TextureIdTable.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes.
const bool renderingClassesAdded = (addDeviceClassRegistrations(), addTextureClassRegistrations(), true);

// The device pointer doubles as the set-up flag: while it is null, SetUp tries to build the
// services. Nothing in this record is deleted at tear-down, so later tests find the same objects.
struct RenderingServices {
    GraphicsDevice* device = nullptr;
    ShaderAsset* fallback = nullptr;
    ShaderAsset* shader = nullptr;
    ShaderNameRegistry* names = nullptr;
};

// The name registry's global manager slot.
constexpr int32_t kShaderNameRegistrySlot = 4;

// A function-local static is built at the first call, so its use does not depend on the order in
// which other static objects are initialised.
RenderingServices& services() {
    static RenderingServices state;
    return state;
}

// A null device returns before anything is created, which leaves the record empty: SetUp then
// skips the test, and the next test tries again.
void setUpRenderingServices(GraphicsDevice* device) {
    RenderingServices& state = services();
    if (device == nullptr) return;
    createPropertyNameRegistry();
    initKeywordRegistry();
    createTagRegistry();
    installShaderAssetServices();
    createShaderPassContext();
    // The textures of device surfaces, found when a script asks for the active render texture.
    if (getTextureIdTable() == nullptr) createTextureIdTable();
    state.device = device;
    setCurrentGraphicsDevice(state.device);
    setMainGraphicsDevice(state.device);
    setRealGraphicsDevice(state.device);
    // An existing table is reused and gets one more registration.
    if (getBuiltinResourceTable() == nullptr) createBuiltinResourceTable();
    getBuiltinResourceTable()->beginRegistration("builtin");
    // The fallback needs its instance id before the table entry can be written. The entry is added
    // and sorted in before finishSetup runs for either shader, so it is already there during that
    // step.
    state.fallback = makeMaterialFixtureShader("Internal/Fallback", false);
    getBuiltinResourceTable()->addEntry(
        {kBuiltinFallbackShaderName, ShaderAsset::staticDescriptor(), 1, state.fallback->getInstanceId(), 0});
    getBuiltinResourceTable()->sortEntries();
    state.fallback->finishSetup(kSetupAfterLoad);
    state.shader = makeMaterialFixtureShader("Tests/Fixture", true);
    state.shader->finishSetup(kSetupAfterLoad);
    // The registry is only stored here; SetUp puts it in its manager slot for each test.
    state.names = static_cast<ShaderNameRegistry*>(
        createObjectOfClass(ShaderNameRegistry::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    state.names->setShaderName(state.shader->getInstanceId(), "Tests/Fixture");
    createBuiltinTextures();
    createRenderTargetPool();
}

}  // namespace

void RenderingBindingTest::SetUp() {
    // The constant reads false until its initialiser has run, so this confirms that the class
    // registrations came before the base set-up below.
    ASSERT_TRUE(renderingClassesAdded);
    fixtureNamespace = "RenderingTests";
    MotionBindingTest::SetUp();
    // A skip in the base set-up only returns from that function, so it has to be checked here.
    if (IsSkipped()) return;
    // createDevice is not called again once a device is stored, so an override counts only for the
    // first device made in the process.
    if (services().device == nullptr) setUpRenderingServices(createDevice());
    if (services().device == nullptr) GTEST_SKIP() << "no device for the rendering tests";
    // Set again for each test, because a test may have switched the current device.
    setCurrentGraphicsDevice(services().device);
    setGlobalManager(kShaderNameRegistrySlot, services().names);
}

void RenderingBindingTest::TearDown() {
    // Only the slot is cleared; the registry stays in services() for the next SetUp.
    setGlobalManager(kShaderNameRegistrySlot, nullptr);
    MotionBindingTest::TearDown();
}

GraphicsDevice* RenderingBindingTest::createDevice() { return new ApplyRecordingDevice(kNullRendererKind); }
GraphicsDevice* RenderingBindingTest::device() const { return services().device; }

ShaderAsset* RenderingBindingTest::shader() const { return services().shader; }
ShaderAsset* RenderingBindingTest::fallbackShader() const { return services().fallback; }

// A failed create marks the test as failed but still returns the texture.
FlatTexture* RenderingBindingTest::makeTexture(int32_t width, int32_t height, int32_t format) {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    texture->resetToDefaults();
    EXPECT_TRUE(texture->create(width, height, format, 0, 1, -1, nullptr));
    texture->finishSetup(kSetupEntityByCode);
    return texture;
}

ScriptObject* RenderingBindingTest::wrap(ReflectedObject* object) { return getOrCreateScriptWrapper(object); }

// Reads the first byte after the object header of the boxed result. A null result counts as false.
bool RenderingBindingTest::boolean(const char* className, const char* method, std::initializer_list<FixtureArg> args) {
    ScriptObject* boxed = call(className, method, args);
    return boxed != nullptr && *(reinterpret_cast<const uint8_t*>(boxed) + kScriptObjectHeaderSize) != 0;
}

// A null array and an empty one both give an empty vector; a test that must tell them apart uses
// call itself.
std::vector<uint8_t> RenderingBindingTest::bytes(const char* className, const char* method,
                                                 std::initializer_list<FixtureArg> args) {
    ScriptArray* array = reinterpret_cast<ScriptArray*>(call(className, method, args));
    std::vector<uint8_t> values;
    if (array == nullptr) return values;
    const int32_t length = getScriptArrayLengthDirect(array);
    values.resize(size_t(length));
    if (length > 0) std::memcpy(values.data(), getScriptArrayElementAddress(array, 0, 1), size_t(length));
    return values;
}

// Copies each element as 4 raw bytes, so an array of 32-bit colours comes back as one packed
// integer per pixel. A null array gives an empty vector.
std::vector<int32_t> RenderingBindingTest::ints(const char* className, const char* method,
                                                std::initializer_list<FixtureArg> args) {
    ScriptArray* array = reinterpret_cast<ScriptArray*>(call(className, method, args));
    std::vector<int32_t> values;
    if (array == nullptr) return values;
    for (int32_t i = 0; i < getScriptArrayLengthDirect(array); ++i) {
        int32_t value = 0;
        std::memcpy(&value, getScriptArrayElementAddress(array, i, 4), 4);
        values.push_back(value);
    }
    return values;
}

// An empty vector gives an array of length 0, not null, and the copy is left out because there is
// no element 0 to address.
ScriptObject* RenderingBindingTest::byteArray(const std::vector<uint8_t>& values) {
    ScriptManager* scripts = getScriptManager();
    ScriptArray* array = newScriptArray(scripts->commonClasses().byteClass, 1, int32_t(values.size()));
    if (!values.empty()) std::memcpy(getScriptArrayElementAddress(array, 0, 1), values.data(), values.size());
    return reinterpret_cast<ScriptObject*>(array);
}

}  // namespace engine::test
