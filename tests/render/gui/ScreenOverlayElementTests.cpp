// Overlay elements on the null device: the registry's start and stop
// requests waiting for the next render, the drawing order, the sRGB write
// around the draws, the screen rectangles, the hit test's edges, masks and
// ties, and the main-texture scale of the element materials.

#include "render/gui/ScreenOverlayElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/display/DisplaySizeAccess.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "math/ColorSpace.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "render/ScreenTextureDrawing.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/gui/OverlayElementRegistry.h"
#include "render/gui/ScreenTextureElement.h"

namespace engine::test {
namespace {

// The size is held in plain fields so that a test can change it after the display is installed.
// The defaults match the fixture's 640 x 480 surface.
struct FixedDisplay final : DisplaySizeAccess {
    int32_t displayWidth() const override { return width; }
    int32_t displayHeight() const override { return height; }
    int32_t width = 640;
    int32_t height = 480;
};

// Remembers each sRGB write the overlay asks for.
class SrgbDevice final : public NullDevice {
public:
    SrgbDevice() : NullDevice(0) {}
    void setSrgbWrite(bool enabled) override {
        // Records the request and then passes it on, so getSrgbWrite() still reports the real
        // state afterwards.
        writes.push_back(enabled);
        NullDevice::setSrgbWrite(enabled);
    }
    std::vector<bool> writes;
};

class OverlayTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        setDisplaySizeAccess(&display);
        camera = makeCamera("camera");
        // The surface is set before finishSetup(), so the camera already has its 640 x 480 target
        // when it starts.
        targetSurface(camera, surface);
        camera->finishSetup(0);
    }
    void TearDown() override {
        // The display is a member of the fixture, so the global pointer to it has to be dropped
        // before the fixture is destroyed.
        setDisplaySizeAccess(nullptr);
        CameraFixture::TearDown();
    }
    // Position and scale are in viewport units, with z as the depth that orders the drawing. With
    // start false the element is left without finishSetup(), so it queues no start request and a
    // test can stream its fields in first.
    ScreenTextureElement* makeElement(const char* name, Vector3 position, Vector3 scale, int32_t layer = 0,
                                      bool start = true) {
        TransformComponent* transform = node(name);
        build(transform);
        transform->setLocalPosition(position);
        transform->setLocalScale(scale);
        transform->getEntity()->setLayer(layer);
        auto* element = make<ScreenTextureElement>(*ScreenTextureElement::staticDescriptor());
        element->resetToDefaults();
        transform->getEntity()->addComponentRaw(element);
        transform->getEntity()->refreshInterestBits();
        if (start) element->finishSetup(0);
        return element;
    }
    // The layer goes on the camera's own entity, because that is where renderCameraOverlayGui()
    // finds it; without a running layer there the camera draws no overlay.
    ScreenOverlayLayer* addLayer() {
        auto* layer = make<ScreenOverlayLayer>(*ScreenOverlayLayer::staticDescriptor());
        camera->getEntity()->addComponentRaw(layer);
        layer->finishSetup(0);
        return layer;
    }
    // Stands in for a render: collecting the order first applies the queued starts and stops, then
    // returns the ids of the elements whose layer is in the mask. It is static, so it works
    // without a layer on the camera. The default mask has all 32 bits set and lets every entity
    // layer through.
    std::vector<InstanceId> drawOrder(uint32_t mask = 0xffffffffu) {
        DynamicArray<InstanceId> order(kMemDefault);
        ScreenOverlayLayer::collectDrawOrder(mask, order);
        return std::vector<InstanceId>(order.begin(), order.end());
    }
    Vector3 at(float x, float y) { return Vector3(x, y, 0.0f); }

    FixedDisplay display;
    SurfaceRecord surface = surfaceOfSize(640, 480);
    CameraComponent* camera = nullptr;
};

TEST_F(OverlayTest, StartsAndStopsWaitForTheNextRenderAndDrawInDepthThenIdOrder) {
    OverlayElementRegistry* registry = getOverlayElementRegistry();
    ASSERT_NE(registry, nullptr) << "made by the layer class";
    ScreenTextureElement* back = makeElement("back", {0.5f, 0.5f, 1.0f}, {1, 1, 1});
    ScreenTextureElement* tieA = makeElement("tieA", {0.5f, 0.5f, 5.0f}, {1, 1, 1});
    ScreenTextureElement* front = makeElement("front", {0.5f, 0.5f, 9.0f}, {1, 1, 1});
    ScreenTextureElement* tieB = makeElement("tieB", {0.5f, 0.5f, 5.0f}, {1, 1, 1});
    // Depth 0 would put this one first in the order, so only the mask can keep it out. It is still
    // registered, which is why the registry holds 5 ids while the order has 4.
    ScreenTextureElement* hidden = makeElement("hidden", {0.5f, 0.5f, 0.0f}, {1, 1, 1}, 7);
    EXPECT_EQ(registry->ids().size(), 0) << "nothing before the next render";
    ASSERT_EQ(registry->pending().size(), 5);
    // Requests are kept in the order they were made, so the first entry belongs to the first
    // element started.
    EXPECT_EQ(registry->pending()[0].operation, int32_t(OverlayElementRegistry::kAdd));
    EXPECT_EQ(registry->pending()[0].id, back->getInstanceId());

    // Ties keep ascending id order (made at run time, later objects get lower ids).
    const InstanceId firstTie = std::min(tieA->getInstanceId(), tieB->getInstanceId());
    const InstanceId secondTie = std::max(tieA->getInstanceId(), tieB->getInstanceId());
    const std::vector<InstanceId> want = {back->getInstanceId(), firstTie, secondTie, front->getInstanceId()};
    EXPECT_EQ(drawOrder(~(1u << 7)), want) << "the layer outside the mask is skipped";
    EXPECT_EQ(registry->ids().size(), 5);
    EXPECT_EQ(registry->pending().size(), 0);

    // A stop and a start again before the next render: applied in order, so it stays.
    tieA->setEnabled(0);
    // Queues a removal followed by an addition for the same id. Applied the other way round, they
    // would leave the element out.
    tieA->setEnabled(1);
    front->setEnabled(0);
    EXPECT_EQ(registry->ids().size(), 5) << "still there until the next render";
    EXPECT_EQ(drawOrder(~(1u << 7)), (std::vector<InstanceId>{back->getInstanceId(), firstTie, secondTie}));
    // An element destroyed without stopping is skipped.
    destroyObject(hidden);
    // The full mask would now let layer 7 in, so a stale id would give 4. The 3 left are the back
    // element and the two ties.
    EXPECT_EQ(drawOrder().size(), 3u);
}

TEST_F(OverlayTest, RenderingTurnsTheSrgbWriteOffAndRestoresIt) {
    // Takes the fixture's device out before this test's recording device goes in.
    setCurrentGraphicsDevice(nullptr);
    SrgbDevice srgb;
    setCurrentGraphicsDevice(&srgb);
    srgb.setSrgbWrite(true);
    // Forgets the write that set the starting state, so that only the overlay's own writes are
    // compared.
    srgb.writes.clear();
    addLayer();
    makeElement("untextured", {0.5f, 0.5f, 0}, {1, 1, 1});
    ShaderPassContext context;
    renderCameraOverlayGui(camera, camera->computePixelRect(), camera->cullingMask, context);
    // One write turns it off before the draws and one puts back the earlier value, which was true
    // here.
    EXPECT_EQ(srgb.writes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(srgb.getSrgbWrite());
    // The device is a local, so it must stop being the current one before it goes out of scope.
    setCurrentGraphicsDevice(nullptr);
}

// The pending count shows whether a render took place, since only a render empties the queue. The
// element's one start request waits while the layer is absent, waits again while it is disabled,
// and is applied once the layer runs.
TEST_F(OverlayTest, AnEntityWithoutARunningLayerDrawsNothing) {
    makeElement("element", {0.5f, 0.5f, 0}, {1, 1, 1});
    ShaderPassContext context;
    renderCameraOverlayGui(camera, camera->computePixelRect(), camera->cullingMask, context);
    EXPECT_EQ(getOverlayElementRegistry()->pending().size(), 1) << "no render happened";
    ScreenOverlayLayer* layer = addLayer();
    layer->setEnabled(0);
    renderCameraOverlayGui(camera, camera->computePixelRect(), camera->cullingMask, context);
    EXPECT_EQ(getOverlayElementRegistry()->pending().size(), 1);
    layer->setEnabled(1);
    renderCameraOverlayGui(camera, camera->computePixelRect(), camera->cullingMask, context);
    EXPECT_EQ(getOverlayElementRegistry()->pending().size(), 0);
}

TEST_F(OverlayTest, TheScreenRectangleIsTheTransformInCameraPixelsPlusTheInset) {
    ScreenTextureElement* element = makeElement("element", {0.5f, 0.5f, 0}, {0.25f, 0.5f, 1});
    // The scaled rectangle is 0.25 * 640 = 160 by 0.5 * 480 = 240, centred on (320, 240), so its
    // corner is (240, 120). The inset's x and y move the corner to (250, 140), and its width and
    // height are added to the size: 160 + 30 = 190 and 240 + 40 = 280.
    element->setPixelInset(FloatRect{10, 20, 30, 40});
    FloatRect rect;
    element->getScreenRect(rect, FloatRect{0, 0, 640, 480});
    EXPECT_FLOAT_EQ(rect.x, 250.0f);
    EXPECT_FLOAT_EQ(rect.y, 140.0f);
    EXPECT_FLOAT_EQ(rect.width, 190.0f);
    EXPECT_FLOAT_EQ(rect.height, 280.0f);
    EXPECT_EQ(element->color(), ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
    // 0.5 * 255 is 127.5, which rounds up to 128; truncating would give 127.
    EXPECT_EQ(floatToByteRounded(element->color().r), 128) << "the default colour draws as 128";
}

TEST_F(OverlayTest, TheHitTestFindsTheTopmostElementUnderThePoint) {
    // A 512 x 512 display and camera: the rectangles below are exact in floats.
    display.width = 512;
    display.height = 512;
    surface = surfaceOfSize(512, 512);
    // The camera is pointed at the surface again after its record is replaced, so that its pixel
    // size agrees with the display's.
    targetSurface(camera, surface);
    ScreenOverlayLayer* layer = addLayer();
    // One pixel in viewport units. It is a power of two, so 150 * u and the like carry no rounding
    // error and the edge cases can be tested exactly.
    const float u = 1.0f / 512.0f;
    // [100, 200) x [100, 200); the same again (a tie); a nearer one over [150, 250) x [100, 150).
    ScreenTextureElement* first = makeElement("first", {150 * u, 150 * u, 1}, {100 * u, 100 * u, 1});
    ScreenTextureElement* second = makeElement("second", {150 * u, 150 * u, 1}, {100 * u, 100 * u, 1});
    // Of the two at the same depth, the one with the lower id is hit.
    ScreenTextureElement* low = first->getInstanceId() < second->getInstanceId() ? first : second;
    ScreenTextureElement* tie = low == first ? second : first;
    ScreenTextureElement* high = makeElement("high", {200 * u, 125 * u, 3}, {100 * u, 50 * u, 1});
    // Nearer and over everything, but on layer 2 and on a layer the camera does not draw.
    makeElement("layer2", {0.5f, 0.5f, 9}, {1, 1, 1}, 2);
    makeElement("masked", {0.5f, 0.5f, 8}, {1, 1, 1}, 6);
    camera->setCullingMask(~(1u << 6));
    drawOrder();  // the next render applies the starts
    struct Case {
        const char* what;
        Vector3 point;
        ScreenOverlayElement* want;
    };
    // Rectangles include their left and bottom edges but not their right and top ones. At (160,
    // 120) both the low and the high element contain the point and depth 3 beats 1; at (160, 150)
    // the high one has just ended, so the low one is hit.
    const Case cases[] = {
        {"left edge is in", at(100, 170), low},
        {"bottom edge is in", at(120, 100), low},
        {"just left of the right edge", at(199.99f, 170), low},
        {"right edge is out", at(200, 170), nullptr},
        {"top edge is out", at(120, 200), nullptr},
        {"the nearer one wins", at(160, 120), high},
        {"the nearer one's top edge is out", at(160, 150), low},
        {"outside the elements", at(50, 50), nullptr},
        {"outside the viewport", at(-1, 120), nullptr},
        {"past the viewport", at(600, 120), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ScreenOverlayLayer::hitTest(*layer, c.point), c.want);
    }
    // Makes sure the two tied elements are different objects, so the check below really chooses
    // between them. Equal depths draw in ascending id order, so the one hit is the one drawn
    // first.
    EXPECT_NE(low, tie);
    EXPECT_EQ(ScreenOverlayLayer::hitTest(*layer, at(120, 120)), low) << "ties: the lower id";
}

TEST_F(OverlayTest, ElementMaterialsSampleOnlyTheContentOfLargerAllocations) {
    makeDevice();
    // Without support for other sizes, create() rounds the allocation up to powers of two: 100 x
    // 60 is held in 128 x 64, while the data size stays 100 x 60.
    getGpuCaps()->npotSupport = 0;
    auto makeTexture = [&](int32_t w, int32_t h, int32_t flags) {
        auto* texture = make<FlatTexture>(*FlatTexture::staticDescriptor());
        EXPECT_TRUE(texture->create(w, h, kTexFormatRGBA32, flags, 1, 1, nullptr));
        return texture;
    };
    FlatTexture* npot = makeTexture(100, 60, 0);
    ASSERT_EQ(npot->getWidth(), 128);
    ASSERT_EQ(npot->getDataWidth(), 100);
    struct Case {
        const char* what;
        TextureBase* texture;
        bool hasProperty;
        float x, y;
    };
    auto* target = make<RenderTargetTexture>(*RenderTargetTexture::staticDescriptor());
    // The scale is content over allocation: 100 / 128 = 0.78125 and 60 / 64 = 0.9375. It stays at
    // 1 when the material lacks the property, when the content fills the allocation, and for
    // render targets.
    const Case cases[] = {
        {"100 x 60 in 128 x 64", npot, true, 0.78125f, 0.9375f},
        {"a material without the property", npot, false, 1, 1},
        {"power of two", makeTexture(64, 32, 0), true, 1, 1},
        {"render target", target, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vector2 scale = screenTextureContentScale(*c.texture, c.hasProperty);
        EXPECT_FLOAT_EQ(scale.x, c.x);
        EXPECT_FLOAT_EQ(scale.y, c.y);
    }
    // The caps are shared, so the changed value is put back for later tests.
    getGpuCaps()->resetToDefaults();
}

TEST_F(OverlayTest, ATextureElementStoresItsFieldsAfterTheBaseAndRemapsItsTexture) {
    makeDevice();
    auto* texture = make<FlatTexture>(*FlatTexture::staticDescriptor());
    ASSERT_TRUE(texture->create(4, 4, kTexFormatRGBA32, 0, 1, 1, nullptr));
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // After the base's byte and its padding come the texture reference (a 32-bit id, then 64
        // bits of zero), the colour, the pixel inset and the four borders. Each value differs from
        // its neighbours, so a swapped or shifted field shows up in the checks.
        const std::vector<uint8_t> bytes = ByteBuilder(swapped)
                                               .u8(1)
                                               .align()
                                               .u32(uint32_t(texture->getInstanceId()))
                                               .u64(0)
                                               .f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f)
                                               .f32(1).f32(2).f32(3).f32(4)
                                               .u32(5).u32(6).u32(7).u32(8)
                                               .bytes;
        // Not started, so the fields are read into an element that has made no request to the
        // registry.
        auto* read = makeElement(swapped ? "swapped" : "native", {0.5f, 0.5f, 0}, {1, 1, 1}, 0, false);
        readStreamed(read, bytes, kArchiveMemoryCopy, swapped);
        EXPECT_EQ(read->getTexture(), texture);
        EXPECT_EQ(read->color(), ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
        EXPECT_EQ(read->pixelInset().height, 4.0f);
        EXPECT_EQ(read->borders()[0], 5);
        EXPECT_EQ(read->borders()[3], 8);
        // writeStreamed() isn't given a byte order here, so its output is compared with the
        // unswapped bytes only.
        if (!swapped) {
            EXPECT_EQ(writeStreamed(read, kArchiveMemoryCopy), bytes);
        }
    }
    EXPECT_TRUE(findClassById(kClassIdScreenOverlayElement)->isAbstract);
    EXPECT_TRUE(ScreenTextureElement::staticDescriptor()->isDerivedFrom(*ScreenOverlayElement::staticDescriptor()));
}

}  // namespace
}  // namespace engine::test
