/*
 * Checks what texture classes share: the map from device ids to textures, the sampler setters,
 * anisotropic modes and limits, the global mip limit, and uploading again after a reset. Textures
 * are made through the object system over a recording device, so results are read from the
 * recorded calls and from a shared event list. Creation and earlier setters may record calls too,
 * which is why a test clears the record just before the step it measures. The later tests store a
 * texture in a fake object file and load it back, which gives a reset a file to read pixels from.
 */
#include "gfx/textures/TextureBase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/settings/QualitySettings.h"
#include "app/settings/SceneTextureHooks.h"
#include "files/AsyncFileRequest.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "loading/GeneratedMaterialManager.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "support/FakeFileSystem.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using TextureBaseTest = TextureFixture;

// A recorded sampler call holds dimension, filter, wrap and anisotropic level in its first four
// arguments, with the mip bias kept apart in mipBias. The level at index 3 is the one left after
// mode and limits were applied, so it can differ from the texture's own setting.
int32_t samplerAniso(const RecordedTextureCall& call) { return static_cast<int32_t>(call.arguments[3]); }
int32_t samplerWrap(const RecordedTextureCall& call) { return static_cast<int32_t>(call.arguments[2]); }

TEST_F(TextureBaseTest, TheAbstractClassKeepsTheIdMapAndTheHooks) {
    const ClassDescriptor* base = findClassById(kClassIdTextureBase);
    // This must stop the test on failure, because base is dereferenced next.
    ASSERT_EQ(base, TextureBase::staticDescriptor());
    EXPECT_TRUE(base->isAbstract);

    OrdinaryTexture* first = make<OrdinaryTexture>("a");
    OrdinaryTexture* second = make<OrdinaryTexture>("b");
    // Ids come from the real device (here the main device), one each.
    EXPECT_GT(first->gpuTextureId(), 0);
    EXPECT_NE(first->gpuTextureId(), second->gpuTextureId());

    // Creating a texture gives it an id but does not enter it in the map; that takes the separate
    // registration below.
    EXPECT_EQ(findTextureByGpuId(first->gpuTextureId()), nullptr);
    registerTextureGpuId(first->gpuTextureId(), first);
    // An id already present keeps its entry.
    registerTextureGpuId(first->gpuTextureId(), second);
    EXPECT_EQ(findTextureByGpuId(first->gpuTextureId()), first);
    EXPECT_EQ(registeredTextureGpuIdCount(), 1);

    uint32_t id = 0;
    // The hook is a plain function pointer, so it has to be known non-null before the calls that
    // follow.
    ASSERT_NE(sceneTextureHooks().textureGpuId, nullptr);
    EXPECT_TRUE(sceneTextureHooks().textureGpuId(first, &id));
    EXPECT_EQ(id, static_cast<uint32_t>(first->gpuTextureId()));
    EXPECT_FALSE(sceneTextureHooks().textureGpuId(nullptr, &id));

    // Releasing sets the texture's id to 0, so the old value is saved first; both the map lookup
    // and the recorded free call are checked against it.
    const TextureId oldId = first->gpuTextureId();
    first->releaseGpuTextureId();
    EXPECT_EQ(first->gpuTextureId(), 0);
    EXPECT_EQ(findTextureByGpuId(oldId), nullptr);
    ASSERT_EQ(device->callsNamed("freeTextureId").size(), 1u);
    EXPECT_EQ(device->callsNamed("freeTextureId")[0].texture, oldId);

    // The expected handle is 0x1000 plus the id, so id 5 would give 0x1005. The second texture is
    // used because the first no longer has an id.
    EXPECT_EQ(second->getNativeTextureHandle(), reinterpret_cast<void*>(intptr_t{0x1000} + second->gpuTextureId()));
}

TEST_F(TextureBaseTest, ASetterGivenTheCurrentValueCallsNothing) {
    OrdinaryTexture* texture = make<OrdinaryTexture>();
    struct Case {
        const char* name;
        void (*same)(TextureBase*);
        void (*changed)(TextureBase*);
    };
    // The first setter of a row repeats the value a new texture starts with, and the second
    // changes it. The rows share one texture, so their changes add up to the state checked after
    // the loop.
    const Case cases[] = {
        {"filter", [](TextureBase* t) { t->setFilterMode(1); }, [](TextureBase* t) { t->setFilterMode(2); }},
        {"aniso", [](TextureBase* t) { t->setAnisoLevel(1); }, [](TextureBase* t) { t->setAnisoLevel(4); }},
        {"bias", [](TextureBase* t) { t->setSamplerBias(0.0f); }, [](TextureBase* t) { t->setSamplerBias(0.5f); }},
        {"wrap", [](TextureBase* t) { t->setSamplerField3(0); }, [](TextureBase* t) { t->setSamplerField3(1); }},
        {"usage", [](TextureBase* t) { t->setUsageMode(0); }, [](TextureBase* t) { t->setUsageMode(3); }},
        {"colour", [](TextureBase* t) { t->setColorSpaceFlag(0); }, [](TextureBase* t) { t->setColorSpaceFlag(1); }},
    };
    for (const Case& c : cases) {
        device->clearCalls();
        c.same(texture);
        EXPECT_TRUE(device->calls.empty()) << c.name;
        c.changed(texture);
        EXPECT_EQ(device->callsNamed("setTextureSampler").size(), 1u) << c.name;
        device->clearCalls();
        // The changed value is now the current one, so the same setter has to be silent the second
        // time.
        c.changed(texture);
        EXPECT_TRUE(device->calls.empty()) << c.name;
    }
    // The call is returned by value, so it stays valid if the record is cleared later. Using at(0)
    // throws when nothing was recorded instead of reading past the end.
    const RecordedTextureCall last = [&] {
        device->clearCalls();
        texture->applySamplerSettings();
        return device->calls.at(0);
    }();
    EXPECT_EQ(last.texture, texture->gpuTextureId());
    // Filter 2, wrap 1 and level 4 are what the loop's rows left behind, in the order the device
    // receives them.
    EXPECT_EQ(last.arguments, (std::vector<int64_t>{kTextureDimension2D, 2, 1, 4, 0, 0, 0}));
    EXPECT_FLOAT_EQ(last.mipBias, 0.5f);
}

TEST_F(TextureBaseTest, TheAnisotropicModesAndLimitsBoundTheSampledLevel) {
    struct Case {
        int32_t mode;
        bool setDefaultLimits;
        int32_t filter;
        int32_t anisoLevel;
        int32_t expected;
    };
    // The last row shows that point filtering beats the forced mode: level 4 would be raised to 9,
    // but filter 0 brings it down to 1.
    const Case cases[] = {
        {1, false, 1, 16, 16},  // per texture: the level itself, up to the forced maximum
        {1, false, 0, 16, 1},   // point filtering never samples anisotropically
        {1, false, 2, 0, 1},    // level 0 is off
        {0, false, 2, 16, 1},   // off
        {2, true, 1, 2, 9},     // forced: at least 9
        {2, true, 1, 40, 16},   // and at most 16
        {2, true, 1, 0, 1},     // level 0 stays off under the forced mode
        {2, true, 0, 4, 1},
    };
    OrdinaryTexture* texture = make<OrdinaryTexture>();
    for (const Case& c : cases) {
        // Mode and limits are global, so each row starts from the reset values and does not
        // inherit those of the row before.
        resetGlobalTextureSettings();
        // The fields are written directly, not through the setters, so a level such as 40 reaches
        // applySamplerSettings exactly as the table gives it.
        texture->samplerSettings().filterMode = c.filter;
        texture->samplerSettings().anisoLevel = c.anisoLevel;
        device->clearCalls();
        setAnisotropicMode(c.mode);
        // Passing -1 for both stands for the default limits, which the forced rows expect to be 9
        // and 16.
        if (c.setDefaultLimits) setAnisotropicLimits(-1, -1);
        // Changing the mode applies the sampler state of living textures by itself. Those calls
        // are dropped so that exactly one call is left to inspect.
        device->clearCalls();
        texture->applySamplerSettings();
        ASSERT_EQ(device->calls.size(), 1u);
        EXPECT_EQ(samplerAniso(device->calls[0]), c.expected)
            << "mode " << c.mode << " filter " << c.filter << " level " << c.anisoLevel;
    }

    // Changing the mode applies every texture's state; the same mode again does nothing.
    resetGlobalTextureSettings();
    // With the texture from the loop still alive this makes two, hence the two sampler calls
    // expected when the mode changes.
    make<OrdinaryTexture>();
    device->clearCalls();
    // Mode 1 is already in force after the reset, so this counts as no change.
    setAnisotropicMode(1);
    EXPECT_TRUE(device->calls.empty());
    setAnisotropicMode(2);
    EXPECT_EQ(device->callsNamed("setTextureSampler").size(), 2u);
    int32_t minimum = 0, maximum = 0;
    getAnisotropicLimits(&minimum, &maximum);
    EXPECT_EQ(minimum, 9);
    EXPECT_EQ(maximum, 16);
    // With the mode off the getter reports 1 and 1, but the stored limits are kept, as the last
    // step of this test relies on.
    setAnisotropicMode(0);
    getAnisotropicLimits(&minimum, &maximum);
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(maximum, 1);

    // Limits equal to the stored ones change nothing.
    device->clearCalls();
    // The stored pair is still 9 and 16 although the getter has just returned 1 and 1, so the
    // comparison is made with the stored values and no texture is applied again.
    setAnisotropicLimits(9, 16);
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(TextureBaseTest, LimitsOutsideOneToSixteenAreReportedAndKept) {
    ReportCapture capture;
    // Each bound gets its own report, so 0 and 17 together give two. The values are then stored as
    // given, not clamped.
    applyAnisotropicLimits(0, 17);
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_TRUE(capture.contains("below 1"));
    EXPECT_TRUE(capture.contains("above 16"));
    // Starting from -5 makes the checks fail if the getter writes nothing.
    int32_t minimum = -5, maximum = -5;
    getAnisotropicLimits(&minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 17);
}

TEST_F(TextureBaseTest, QualityListenerReachesTheGlobalSettings) {
    TextureQualityListener* listener = getTextureQualityListener();
    ASSERT_NE(listener, nullptr);
    // The values are set through the listener and read back through the free functions, which
    // shows that both work on the same global state.
    listener->setAnisotropicMode(2);
    EXPECT_EQ(getAnisotropicMode(), 2);
    listener->setGlobalMipLimit(3, false);
    EXPECT_EQ(getGlobalMipLimit(), 3);
}

class RestrictedNpotTextureTest : public TextureFixture {
protected:
    // SetUp applies the preset before it creates the device, so the choice has to come from this
    // override; a test body would run too late.
    CapsPreset capsPreset() const override { return CapsPreset::RestrictedNpot; }
};

TEST_F(RestrictedNpotTextureTest, AFlatNonPowerOfTwoTextureSamplesWithClamp) {
    // The texture's own wrap stays at its starting value 0 throughout. The 1 expected for width
    // 100 therefore comes from the clamp made while applying, and one side that is no power of two
    // is enough, since the height is 64.
    OrdinaryTexture* texture = make<OrdinaryTexture>();
    texture->width = 100;
    texture->height = 64;
    struct Case {
        int32_t dimension;
        int32_t width;
        int32_t expectedWrap;
    };
    const Case cases[] = {
        {kTextureDimension2D, 100, 1},
        {kTextureDimension2D, 128, 0},  // a power of two keeps its wrap
        {kTextureDimension3D, 100, 0},  // only flat textures are clamped
    };
    for (const Case& c : cases) {
        texture->dimension = c.dimension;
        texture->width = c.width;
        device->clearCalls();
        texture->applySamplerSettings();
        EXPECT_EQ(samplerWrap(device->calls.at(0)), c.expectedWrap) << c.dimension << " " << c.width;
    }
    // The capabilities are read on each apply, so raising the support level works at once on the
    // same texture: width 100 now keeps wrap 0.
    getGpuCaps()->npotSupport = 2;
    texture->dimension = kTextureDimension2D;
    texture->width = 100;
    device->clearCalls();
    texture->applySamplerSettings();
    EXPECT_EQ(samplerWrap(device->calls.at(0)), 0);
}

class RecordingMaterials : public GeneratedMaterialManager {
public:
    bool hasPendingWork() override { return false; }
    void update(bool) override {}
    void incrementLoadCounter() override {}
    void reuploadGeneratedTextures(bool release, bool reupload) override {
        textureEvents().push_back(std::string("generated:") + (release ? "release" : "") + "," +
                                  (reupload ? "reupload" : ""));
    }
};

TEST_F(TextureBaseTest, TheMipLimitReuploadsOrdinaryTexturesThenGeneratedOnesThenSprites) {
    RecordingMaterials materials;
    // The manager is installed by pointer to a local object, so it must be uninstalled before this
    // function returns.
    installGeneratedMaterialManager(&materials);
    setSpriteRefreshHook([] { textureEvents().push_back("sprites"); });
    OrdinaryTexture* kept = make<OrdinaryTexture>("kept");
    OrdinaryTexture* stuck = make<OrdinaryTexture>("stuck");
    // A texture that answers no here is skipped by the mip limit change: it is neither released
    // nor uploaded, so "stuck" is missing from the first list.
    stuck->reuploadable = false;
    // This object has the generated texture's class id. Its label must not appear in either list,
    // because such textures are handled through the material manager.
    make<GeneratedStandIn>("generated-object");
    (void)kept;

    // With false the limit is only stored. Asking for the same 2 with true afterwards still does
    // nothing, because the equality check comes before the flag.
    setGlobalMipLimit(2, false);
    EXPECT_TRUE(textureEvents().empty());
    EXPECT_EQ(getGlobalMipLimit(), 2);
    setGlobalMipLimit(2, true);  // the same value does nothing
    EXPECT_TRUE(textureEvents().empty());

    setGlobalMipLimit(1, true);
    EXPECT_EQ(textureEvents(), (std::vector<std::string>{"kept:release", "kept:reupload", "generated:release,reupload",
                                                         "sprites"}));

    // After a reset every texture but the generated ones, with the force flag.
    textureEvents().clear();
    // The flags are release, upload again and force. Only the release is asked for, and here
    // "stuck" takes part as well.
    reuploadAllTextures(true, false, true);
    std::vector<std::string> events = textureEvents();
    // The order in which textures are visited is not part of the contract, so their entries are
    // sorted. The last two stay in place, because generated textures and then sprites must follow
    // the others.
    std::sort(events.begin(), events.end() - 2);
    EXPECT_EQ(events, (std::vector<std::string>{"kept:release-forced", "stuck:release-forced",
                                                "generated:release,", "sprites"}));
    // TearDown runs after the local manager is gone, so leaving it installed would keep a dangling
    // pointer.
    installGeneratedMaterialManager(nullptr);
}

TEST(SamplerRestrictionTest, FloatFormatsThatCannotBeFilteredArePointSampled) {
    struct Case {
        int32_t format;
        bool halfFiltering;
        bool floatFiltering;
        int32_t expected;
    };
    // Formats 15 and 17 depend on the half-float flag, while 6, 20 and 23 depend on the float
    // flag. Format 4 keeps filter 2 with both flags off.
    const Case cases[] = {
        {15, false, true, 0}, {17, false, true, 0}, {15, true, false, 2}, {6, true, false, 0},
        {20, true, false, 0}, {23, true, false, 0}, {20, false, true, 2}, {4, false, false, 2},
    };
    GpuCaps& caps = *getGpuCaps();
    for (const Case& c : cases) {
        caps.supportsHalfFloatFiltering = c.halfFiltering;
        caps.supportsFloatFiltering = c.floatFiltering;
        SamplerSettings settings;
        settings.filterMode = 2;
        restrictSamplerForFloatFormat(settings, c.format);
        EXPECT_EQ(settings.filterMode, c.expected) << c.format;
    }
    // The capabilities are global, so the changed flags would otherwise carry over into later
    // tests.
    caps.resetToDefaults();
}

TEST(SamplerRestrictionTest, ClampingBringsFilterAndWrapIntoRange) {
    SamplerSettings settings;
    settings.filterMode = 7;
    settings.wrapMode = -3;
    // Filter is held to 0..2 and wrap to 0..1: 7 becomes 2 and -3 becomes 0, then -1 becomes 0 and
    // 4 becomes 1.
    clampSamplerSettings(settings);
    EXPECT_EQ(settings.filterMode, 2);
    EXPECT_EQ(settings.wrapMode, 0);
    settings.filterMode = -1;
    settings.wrapMode = 4;
    clampSamplerSettings(settings);
    EXPECT_EQ(settings.filterMode, 0);
    EXPECT_EQ(settings.wrapMode, 1);
}

// Textures loaded from an object file through the object-file manager.
class TextureReloadTest : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        ASSERT_TRUE(startFileRequestThread());
        manager = createObjectFileManager();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        // The manager goes first, because the base TearDown drops the object registry.
        destroyObjectFileManager();
        TextureFixture::TearDown();
    }

    // An 8x8 RGBA texture with a byte pattern and sampler (2, 4, 0.5, 0).
    static tools::Bytes storedTexture(bool readable) {
        // Fatal assertions need a function returning void, so this helper can only use EXPECT.
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        EXPECT_TRUE(texture->create(8, 8, kTexFormatRGBA32, 0, 1, 1, nullptr));
        // The pattern wraps at 256: byte 5 is 35, while byte 37 is 259 and is stored as 3.
        for (uint32_t i = 0; i < 8 * 8 * 4; ++i)
            texture->imageData()->bytes()[i] = static_cast<uint8_t>(i * 7);
        // Only the flag changes here. Nothing has been uploaded yet, so the pixels are still
        // present and are written out even for an unreadable texture.
        texture->setReadable(readable);
        texture->samplerSettings() = SamplerSettings{2, 4, 0.5f, 0};
        tools::Bytes bytes = tools::writeObjectBytes(texture);
        // Left alive, this source object would also be visited by reuploadAllTextures and add
        // calls of its own.
        destroyObjectIgnoringFiles(texture);
        return bytes;
    }

    FakeFileSystem files;
    ObjectFileRegistry* manager = nullptr;
};

TEST_F(TextureReloadTest, AResetReloadsAPixellessTextureFromItsFileAndKeepsRunTimeSamplerSettings) {
    tools::ObjectFileWriter writer;
    const int32_t type = writer.addType(kClassIdFlatTexture);
    writer.addObject(1, type, storedTexture(false));
    writer.addObject(2, type, storedTexture(true));
    const tools::Bytes built = writer.build();
    files.addFile("textures", std::vector<uint8_t>(built.begin(), built.end()));
    auto* unreadable = static_cast<FlatTexture*>(resolveInstanceId(manager->instanceIdForFileObject("textures", 1)));
    auto* readable = static_cast<FlatTexture*>(resolveInstanceId(manager->instanceIdForFileObject("textures", 2)));
    ASSERT_NE(unreadable, nullptr);
    ASSERT_NE(readable, nullptr);
    // Loading uploaded both; the unreadable one kept no pixels but can come back from its file.
    EXPECT_EQ(device->callsNamed("uploadTexture").size(), 2u);
    EXPECT_EQ(unreadable->imageData(), nullptr);
    EXPECT_TRUE(unreadable->canReupload());

    // Settings changed at run time, and pixels changed in memory.
    for (FlatTexture* texture : {unreadable, readable}) {
        // The file holds filter 2, level 4 and wrap 0, so each of these differs from it. The bias
        // is left alone and must stay at 0.5.
        texture->setFilterMode(1);
        texture->setAnisoLevel(9);
        texture->setSamplerField3(1);
    }
    ImageRef level;
    ASSERT_TRUE(readable->getWritableMipImage(0, 0, &level));
    // This byte is 0 in the file, so an upload starting with 0xEE can only come from memory.
    level.pixels[0] = 0xEE;

    device->clearCalls();
    ReportCapture capture;
    reuploadAllTextures(true, true, false);
    EXPECT_EQ(capture.count(), 0u);
    for (FlatTexture* texture : {unreadable, readable}) {
        SCOPED_TRACE(texture == readable ? "readable" : "unreadable");
        RecordedTextureCall upload;
        RecordedTextureCall sampler;
        // A later match overwrites an earlier one, so the last upload and the last sampler state
        // of each texture are judged. File settings applied last would therefore show up here.
        for (const RecordedTextureCall& call : device->calls) {
            if (call.texture != texture->gpuTextureId()) continue;
            if (call.name == "uploadTexture") upload = call;
            if (call.name == "setTextureSampler") sampler = call;
        }
        ASSERT_EQ(upload.bytes.size(), 8u * 8u * 4u);
        // The unreadable one read its file again; the readable one uploaded what it holds.
        EXPECT_EQ(upload.bytes[0], texture == readable ? 0xEE : 0x00);
        // Byte 5 is 5 * 7 = 35 in the file and in memory alike, which shows that the rest of the
        // pattern arrived.
        EXPECT_EQ(upload.bytes[5], 35);
        const SamplerSettings& settings = texture->samplerSettings();
        EXPECT_EQ(settings.filterMode, 1);
        EXPECT_EQ(settings.anisoLevel, 9);
        EXPECT_EQ(settings.wrapMode, 1);
        EXPECT_EQ(settings.mipBias, 0.5f);
        ASSERT_EQ(sampler.arguments.size(), 7u);
        EXPECT_EQ(sampler.arguments[1], 1);  // filter
        EXPECT_EQ(samplerWrap(sampler), 1);
        EXPECT_EQ(samplerAniso(sampler), 9);
    }
    // Pixels read back for the reset are dropped again after the upload.
    EXPECT_EQ(unreadable->imageData(), nullptr);
    EXPECT_NE(readable->imageData(), nullptr);
}

TEST_F(TextureReloadTest, AVolumeTextureWithoutPixelsIsReadFromItsFileAgain) {
    auto* volume = static_cast<VolumeTexture*>(
        createObjectOfClass(VolumeTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    ASSERT_TRUE(volume->create(4, 4, 2, kTexFormatRGBA32, false));
    // As with the flat texture, the flag is stored together with the pixels, since no upload has
    // dropped them yet.
    volume->setReadable(false);
    const tools::Bytes stored = tools::writeObjectBytes(volume);
    destroyObjectIgnoringFiles(volume);
    tools::ObjectFileWriter writer;
    writer.addObject(1, writer.addType(kClassIdVolumeTexture), stored);
    const tools::Bytes built = writer.build();
    files.addFile("volumes", std::vector<uint8_t>(built.begin(), built.end()));
    auto* loaded = static_cast<VolumeTexture*>(resolveInstanceId(manager->instanceIdForFileObject("volumes", 1)));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(device->callsNamed("uploadVolumeTexture").size(), 1u);
    EXPECT_EQ(loaded->data(), nullptr) << "an unreadable volume keeps no pixels after its upload";
    device->clearCalls();
    ReportCapture capture;
    reuploadAllTextures(true, true, false);
    EXPECT_EQ(capture.count(), 0u);
    const auto uploads = device->callsNamed("uploadVolumeTexture");
    ASSERT_EQ(uploads.size(), 1u) << "read from the file and uploaded again";
    // Two 4x4 slices at 4 bytes a texel make 128 bytes, so the whole volume was read again.
    EXPECT_EQ(uploads[0].bytes.size(), 4u * 4u * 2u * 4u);
}

TEST_F(TextureReloadTest, ATextureMadeAtRunTimeWithoutPixelsReportsItCannotReupload) {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    ASSERT_TRUE(texture->create(4, 4, kTexFormatRGBA32, 0, 1, 1, nullptr));
    texture->setReadable(false);
    // The upload drops the pixels of an unreadable texture, and this one has no file behind it, so
    // nothing is left to upload from.
    texture->uploadToGpu();
    EXPECT_FALSE(texture->canReupload());
    EXPECT_FALSE(texture->reloadFromObjectFile(nullptr, false));
    ReportCapture capture;
    // The texture is still visited although canReupload is false, and the failure shows up as a
    // report.
    reuploadAllTextures(true, true, false);
    EXPECT_TRUE(capture.contains("no pixel data to upload"));
}

}  // namespace
}  // namespace engine::test
