// The generated texture on a recording null device: uploads of generated,
// stored and placeholder pixels, the format maps, the stored form in every
// archive kind against hand-written bytes, read-back of stored pixels, and
// the material's output handling over it (replacement, re-binding, lookup by
// name, the records' round trip).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gfx/device/properties/PropertyTable.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/serialize/SerializeTestHelpers.h"
#include "procedural/ProceduralTestSupport.h"
#include "support/RecordingDevice.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The code numbers in these two constants belong to the library, not to the device.
// textureFormatFromLibraryFormat turns 0 into format 4 and 1 into format 10, and those translated
// numbers are what the upload and info checks below compare against.
constexpr uint8_t kLibraryRgba = 0;
constexpr uint8_t kLibraryDxt1 = 1;

// Gives each test its own recording device and owns the pixel memory handed to the textures.
// GeneratedImage carries a bare pointer, so the blocks must outlive the textures that were given
// them, and the recording must outlive the textures that release device textures into it. TearDown
// keeps that order: textures, pixel blocks, recording, then the base class.
class GeneratedTextureTest : public ProceduralTest {
protected:
    void SetUp() override {
        ProceduralTest::SetUp();
        applyCapsPreset(CapsPreset::Full);
        recording = std::make_unique<RecordingDevice>();
    }
    void TearDown() override {
        // The textures give their device textures back to the recording device.
        DynamicArray<ReflectedObject*> live(kMemDefault);
        // The live textures are gathered into a separate list before the first one is destroyed,
        // so the destruction loop does not depend on a registry that shrinks under it. This also
        // catches textures the tests made indirectly, such as those from recreateOutputTextures.
        collectObjectsOfType(GeneratedTexture::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        for (std::vector<uint8_t>* block : pixelBlocks) delete block;
        recording.reset();
        // The base fixture's device becomes current again before its own TearDown runs, because
        // the recording device is already gone at this point.
        setCurrentGraphicsDevice(device_);
        ProceduralTest::TearDown();
    }

    // Builds an image whose byte i is i * 7 + 1, cut to eight bits, so a test can recompute a byte
    // from its position: byte 5 is 36 and byte 15 is 106. The returned pointer stays valid until
    // TearDown, since pixelBlocks owns the block and the block is not resized after being filled.
    GeneratedImage image(uint16_t width, uint16_t height, uint8_t mips, uint8_t format = kLibraryRgba) {
        // A mips value of 0 stands for the full chain. The block is then sized for all levels (7
        // for 64 by 16), but result.mipCount below still passes the 0 on, so the texture has to
        // work out the count itself.
        const int32_t mipCount = mips != 0 ? mips : mipLevelCount(width, height, 1);
        auto* block = new std::vector<uint8_t>(
            static_cast<size_t>(mipChainSize(width, height, textureFormatFromLibraryFormat(format), mipCount)));
        for (size_t i = 0; i < block->size(); ++i) (*block)[i] = static_cast<uint8_t>(i * 7 + 1);
        pixelBlocks.push_back(block);
        GeneratedImage result;
        result.pixels = block->data();
        result.width = width;
        result.height = height;
        result.format = format;
        result.mipCount = mips;
        return result;
    }
    // Counts from the creation of the recording device, not from the last check. Tests that loop
    // over cases therefore take a count first and compare the difference.
    int32_t count(const char* name) const { return static_cast<int32_t>(recording->callsNamed(name).size()); }
    // A material with one output texture, bound (mode 2: nothing requested).
    GeneratedMaterial* boundMaterial(GeneratedTexture* texture, uint32_t flags = 0) {
        // The package, the output list, the mode and the flags are all filled in before
        // finishSetup, because that call does the binding: it captures the output records and
        // makes this material the texture's owner if the texture has none yet.
        GeneratedMaterial* m = newMaterial();
        m->package().instanceId = makePackage()->getInstanceId();
        m->outputTextures().push_back(ObjectReference{texture->getInstanceId()});
        m->setGenerationMode(2);
        m->generation().flags |= flags;
        m->finishSetup(kSetupEntityByCode);
        return m;
    }

    std::unique_ptr<RecordingDevice> recording;
    std::vector<std::vector<uint8_t>*> pixelBlocks;
};

TEST(GeneratedTextureFormatTest, LibraryCodesAndImageKinds) {
    ReportCapture reports;
    // Pairs of library code and expected device format. Codes 3 and 255 are unknown: both fall
    // back to format 4 and report one error each, which gives the 2 counted below.
    const std::pair<int32_t, int32_t> library[] = {{0, 4}, {1, 10}, {7, 33}, {11, 34}, {17, 12}, {3, 4}, {255, 4}};
    for (auto [code, format] : library) EXPECT_EQ(textureFormatFromLibraryFormat(code), format) << code;
    EXPECT_EQ(static_cast<int32_t>(reports.countWithSeverity(kSeverityError)), 2) << "each unknown code is reported";
    // Pairs of image kind and expected format. Kinds that have no format of their own here,
    // including the negative one, get 4 as well.
    const std::pair<int32_t, int32_t> kinds[] = {{0, 12}, {1, 4}, {2, 10}, {3, 4}, {-1, 4}, {7, 4}};
    for (auto [kind, format] : kinds) EXPECT_EQ(textureFormatForImageKind(kind), format) << kind;
}

TEST_F(GeneratedTextureTest, ATextureWithoutStoredPixelsShowsOpaqueRedAfterSetUp) {
    GeneratedTexture* texture = makeTexture();
    const auto uploads = recording->callsNamed("uploadTexture");
    // The single upload comes from the setup inside makeTexture. Later tests rely on this: in a
    // texture made that way, upload 0 is the placeholder and generated pixels start at upload 1.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].texture, texture->gpuTextureId());
    EXPECT_EQ(uploads[0].bytes, (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(uploads[0].arguments[2], 1);  // width
    EXPECT_EQ(uploads[0].arguments[4], 4);  // format
    EXPECT_EQ(texture->outputRecord().state, kOutputStatePlaceholder);
    EXPECT_NE(texture->outputRecord().recordFlags & kOutputHoldsDeviceTexture, 0u);
    EXPECT_EQ(texture->outputRecord().textureId, texture->getInstanceId());
    EXPECT_EQ(findTextureByGpuId(texture->gpuTextureId()), nullptr) << "no id map without the class hooks";
}

TEST_F(GeneratedTextureTest, EqualUploadsKeepTheDeviceTextureAndAnyChangeRecreatesIt) {
    struct Case {
        const char* name;
        uint16_t width, height;
        uint8_t mips, format;
        bool recreated;
    };
    // The first upload is always 32 by 32 with one level in the RGBA code. Each row after the
    // first changes one property of it, so a failure points to the property that was not compared.
    const Case cases[] = {
        {"the same", 32, 32, 1, kLibraryRgba, false},
        {"width", 16, 32, 1, kLibraryRgba, true},
        {"height", 32, 64, 1, kLibraryRgba, true},
        {"mips", 32, 32, 2, kLibraryRgba, true},
        {"format", 32, 32, 1, kLibraryDxt1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratedTexture* texture = makeTexture();
        texture->uploadGenerated(image(32, 32, 1));
        // Taken after the first upload, so that whatever was deleted when the placeholder gave way
        // to the 32 by 32 image is not counted against the second upload.
        const int32_t deletes = count("deleteTexture");
        texture->uploadGenerated(image(c.width, c.height, c.mips, c.format));
        EXPECT_EQ(count("deleteTexture") - deletes, c.recreated ? 1 : 0);
        EXPECT_EQ(texture->outputRecord().state, kOutputStateGenerated);
        EXPECT_EQ(texture->uploadedInfo(), (ImageInfo{c.width, c.height, c.mips, textureFormatFromLibraryFormat(c.format)}));
    }
}

// A 64 by 16 image halves to 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1, which makes 7 levels. The shorter
// side stays at 1 while the longer one goes on shrinking. The size, the level count sent to the
// device and the recorded info must all show the resolved 7, not the 0 that was passed in.
TEST_F(GeneratedTextureTest, MipCountZeroUploadsTheFullChain) {
    GeneratedTexture* texture = makeTexture();
    texture->uploadGenerated(image(64, 16, 0));
    const auto uploads = recording->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].arguments[1], mipChainSize(64, 16, 4, 7));
    EXPECT_EQ(uploads[1].arguments[5], 7);
    EXPECT_EQ(texture->uploadedInfo().mipCount, 7);
    EXPECT_TRUE(texture->hasMipMaps());
    EXPECT_TRUE(texture->holdsGeneratedData());
}

TEST_F(GeneratedTextureTest, AReadableMaterialKeepsFourByteOutputsOnly) {
    struct Case {
        uint8_t format;
        uint32_t flags;
        int32_t storedBytes;
    };
    // With the readable flag and the RGBA code the texture keeps 8 * 4 * 4 = 128 bytes, which is
    // level 0 alone, although the image carries a full chain. Code 7 keeps nothing despite the
    // flag, and RGBA keeps nothing without it.
    for (const Case& c : {Case{kLibraryRgba, kGenerationReadable, 8 * 4 * 4}, Case{7, kGenerationReadable, 0},
                          Case{kLibraryRgba, 0, 0}}) {
        SCOPED_TRACE(c.format);
        GeneratedTexture* texture = makeTexture();
        // The material is bound before the upload because the decision to keep a copy is made
        // during the upload, from the owner's flags.
        boundMaterial(texture, c.flags);
        texture->uploadGenerated(image(8, 4, 0, c.format));
        EXPECT_EQ(texture->storedPixels().size(), c.storedBytes);
        if (c.storedBytes != 0) {
            EXPECT_EQ(texture->storedPixels()[5], static_cast<uint8_t>(5 * 7 + 1));
            EXPECT_EQ(texture->currentInfo().width, 8);
        }
    }
}

TEST_F(GeneratedTextureTest, StoredPixelsGoUpAtSetUpAndOnlyTheLevelsTheyHold) {
    struct Case {
        const char* name;
        int32_t bytes;
        int32_t mips;
        int32_t uploadedMips;  // 0: the placeholder instead
    };
    // Four levels of an 8 by 8 image at four bytes a texel: 256 + 64 + 16 + 4 = 340 bytes.
    const int32_t full = mipChainSize(8, 8, 4, 4);
    // The stored byte count limits the upload, not the stored level count alone. 256 bytes with a
    // count of 4 give one level, 255 bytes do not even fill level 0 and lead to the placeholder
    // and an error, and a count of 1 << 30 is cut to the 4 levels an 8 by 8 image can have.
    const Case cases[] = {
        {"the whole chain", full, 4, 4},
        {"level 0 only", 8 * 8 * 4, 4, 1},
        {"short of level 0", 8 * 8 * 4 - 1, 1, 0},
        {"a count far beyond the chain (damaged data)", full, 1 << 30, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture reports;
        // The object is created by hand because makeTexture has already run the setup when it
        // returns. Here the info and the pixels must be in place before finishSetup looks at them.
        auto* texture = static_cast<GeneratedTexture*>(
            createObjectOfClass(GeneratedTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        texture->resetToDefaults();
        texture->setCurrentInfo(ImageInfo{8, 8, c.mips, 4});
        texture->storedPixels().resizeZeroed(c.bytes, kMemProcedural);
        // The recording keeps the uploads of the earlier cases, so each case checks that exactly
        // one was added and then looks at the last one.
        const size_t before = recording->callsNamed("uploadTexture").size();
        texture->finishSetup(kSetupEntityByCode);
        const auto uploads = recording->callsNamed("uploadTexture");
        ASSERT_EQ(uploads.size(), before + 1);
        if (c.uploadedMips == 0) {
            EXPECT_EQ(uploads.back().arguments[2], 1) << "the placeholder";
            EXPECT_EQ(texture->outputRecord().state, kOutputStatePlaceholder);
            EXPECT_EQ(static_cast<int32_t>(reports.countWithSeverity(kSeverityError)), 1);
        } else {
            EXPECT_EQ(uploads.back().arguments[5], c.uploadedMips);
            EXPECT_EQ(uploads.back().arguments[1], mipChainSize(8, 8, 4, c.uploadedMips));
            EXPECT_EQ(texture->outputRecord().state, kOutputStateStoredPixels);
            EXPECT_EQ(static_cast<int32_t>(reports.countWithSeverity(kSeverityError)), 0);
        }
        // Holds in the failing case too: pixels that are too short to upload are dropped, not kept
        // for another try. None of these textures has a readable owner that would need them.
        EXPECT_TRUE(texture->storedPixels().empty());
    }
}

// Reading back is refused with one warning when the output is a normal map or when the owner is
// not readable, and readStoredPixels then returns false.
TEST_F(GeneratedTextureTest, StoredPixelsAreReadOnlyFromColourOutputsOfReadableOwners) {
    struct Case {
        const char* name;
        int32_t imageKind;
        uint32_t flags;
        bool read;
        int32_t warnings;
    };
    const Case cases[] = {
        {"readable colour output", 1, kGenerationReadable, true, 0},
        {"normal map", 2, kGenerationReadable, false, 1},
        {"owner not readable", 1, 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratedTexture* texture = makeTexture();
        GeneratedMaterial* m = boundMaterial(texture, kGenerationReadable);
        texture->outputRecord().imageKind = c.imageKind;
        texture->uploadGenerated(image(2, 2, 1));
        // The flags are changed only after the upload, which always ran under a readable owner. In
        // the last case the pixels were therefore kept, and the refusal comes from the check made
        // at reading time.
        m->generation().flags = c.flags;
        // Capturing starts here so that reports from binding and uploading do not add to the
        // warning count.
        ReportCapture reports;
        // Exactly room for a 2 by 2 image at four bytes a texel. Checking the last byte, 106,
        // shows that the copy reaches the end.
        uint8_t out[16] = {};
        EXPECT_EQ(texture->readStoredPixels(out), c.read);
        EXPECT_EQ(static_cast<int32_t>(reports.countWithSeverity(kSeverityWarning)), c.warnings);
        if (c.read) {
            EXPECT_EQ(out[15], static_cast<uint8_t>(15 * 7 + 1));
        }
    }
}

// The texture's fields after its name, as the tests below write them.
std::vector<uint8_t> handWrittenTexture(bool big, int32_t imageKind, const std::vector<uint8_t>& pixels,
                                        ImageInfo uploaded = ImageInfo{16, 16, 5, 4}) {
    // These bytes are the reference for the stored form, so they are written out by hand and not
    // produced by the code under test. The values must agree with filledTexture and expectFilled:
    // a change to one needs the same change in the others. The big flag selects the byte order,
    // and align pads to the next boundary after runs of single bytes.
    ByteBuilder b(big);
    b.text("Wall_Diffuse").align();
    b.u32(41).u32(0).u32(0);                        // owner
    // The halves differ (9 high, 3 low), so a read that swaps the two 32-bit words is noticed and
    // not only one that swaps bytes within them.
    b.u64((uint64_t(9) << 32) | 3);                 // uid
    b.u32(12).u32(13);                              // outputId, alphaSourceId
    b.u64((uint64_t(8) << 32) | 4);                 // alphaUid
    // Two single-byte fields share one padded group. The values 0 and 1 differ so that an exchange
    // of the two shows up.
    b.u8(0).u8(1).align();                          // alphaFromChannel0, invertedRanges
    b.u32(77).u32(static_cast<uint32_t>(imageKind));  // sourceUid, imageKind
    b.u32(2).u32(3).f32(0.5f).u32(1);               // sampler settings
    // The pixels are stored as a count followed by raw bytes, which keep their order in both byte
    // orders. The eight bytes used below happen to need no padding, but align is still required
    // for other lengths.
    b.u32(static_cast<uint32_t>(pixels.size()));
    for (uint8_t byte : pixels) b.u8(byte);
    b.align();
    b.u32(2).u32(1).u32(1).u32(4);                  // current info
    // The uploaded info is a parameter because writing and reading need different values: a
    // texture that never uploaded writes an empty ImageInfo, while the reading tests use 16, 16,
    // 5, 4 to prove that the fields are really read.
    b.u32(static_cast<uint32_t>(uploaded.width)).u32(static_cast<uint32_t>(uploaded.height));
    b.u32(static_cast<uint32_t>(uploaded.mipCount)).u32(static_cast<uint32_t>(uploaded.format));  // uploaded info
    b.u32(3).u32(1);                                // usage, colour space
    return b.bytes;
}

// Sets the values of handWrittenTexture through the object's own accessors. The uploaded info is
// left alone, since it describes what went to the device and nothing was uploaded here.
GeneratedTexture* filledTexture(GeneratedTexture* texture) {
    texture->setName("Wall_Diffuse");
    texture->owner().instanceId = 41;
    OutputRecord& r = texture->outputRecord();
    r.uid = (uint64_t(9) << 32) | 3;
    r.outputId = 12;
    r.alphaSourceId = 13;
    r.alphaUid = (uint64_t(8) << 32) | 4;
    r.alphaFromChannel0 = 0;
    r.invertedRanges = 1;
    r.sourceUid = 77;
    r.imageKind = 2;
    texture->samplerSettings() = SamplerSettings{2, 3, 0.5f, 1};
    texture->storedPixels().resizeZeroed(8, kMemProcedural);
    for (int32_t i = 0; i < 8; ++i) texture->storedPixels()[i] = static_cast<uint8_t>(i + 1);
    texture->setCurrentInfo(ImageInfo{2, 1, 1, 4});
    texture->setUsageMode(3);
    texture->setColorSpaceFlagNoApply(1);
    return texture;
}

class GeneratedTextureStoredFormTest : public GeneratedTextureTest {
protected:
    // A texture with default values that has not been through finishSetup. No placeholder goes up,
    // so its state and uploaded info are untouched when a test writes it or reads into it.
    GeneratedTexture* bare() {
        auto* texture = static_cast<GeneratedTexture*>(
            createObjectOfClass(GeneratedTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        texture->resetToDefaults();
        return texture;
    }
    // The image kind is a parameter because the range test expects 0 there while the other fields
    // must still arrive intact, which also shows that replacing a bad kind does not shift the
    // fields after it.
    void expectFilled(GeneratedTexture* t, int32_t imageKind = 2) {
        EXPECT_EQ(t->owner().instanceId, 41);
        const OutputRecord& r = t->outputRecord();
        EXPECT_EQ(r.uid, (uint64_t(9) << 32) | 3);
        EXPECT_EQ(r.outputId, 12u);
        EXPECT_EQ(r.alphaSourceId, 13u);
        EXPECT_EQ(r.alphaUid, (uint64_t(8) << 32) | 4);
        EXPECT_EQ(r.alphaFromChannel0, 0);
        EXPECT_EQ(r.invertedRanges, 1);
        EXPECT_EQ(r.sourceUid, 77u);
        EXPECT_EQ(r.imageKind, imageKind);
        EXPECT_EQ(t->samplerSettings().anisoLevel, 3);
        EXPECT_EQ(t->samplerSettings().mipBias, 0.5f);
        // A failed ASSERT leaves this helper at once, which keeps the index 7 on the next line
        // inside the array. The calling test itself carries on.
        ASSERT_EQ(t->storedPixels().size(), 8);
        EXPECT_EQ(t->storedPixels()[7], 8);
        EXPECT_EQ(t->currentInfo(), (ImageInfo{2, 1, 1, 4}));
        EXPECT_EQ(t->uploadedInfo(), (ImageInfo{16, 16, 5, 4}));
        EXPECT_EQ(t->usageMode(), 3);
        EXPECT_EQ(t->colorSpaceFlag(), 1);
    }
    std::vector<uint8_t> pixels{1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(GeneratedTextureStoredFormTest, WritesAndReadsTheHandWrittenBytesNativeAndSwapped) {
    GeneratedTexture* written = filledTexture(bare());
    // Writing is compared in native order only. The empty ImageInfo matches a texture without
    // uploads, while the reading loop below uses the default 16 by 16 info.
    EXPECT_EQ(writeStreamed(written, kArchiveMemoryCopy), handWrittenTexture(false, 2, pixels, ImageInfo{}));
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "native");
        GeneratedTexture* read = bare();
        readStreamed(read, handWrittenTexture(swapped, 2, pixels), kArchiveMemoryCopy, swapped);
        expectFilled(read);
    }
}

TEST_F(GeneratedTextureStoredFormTest, AnImageKindOutsideItsRangeReadsAsZeroInEveryKind) {
    // 4 and 7 lie above the range and -1 below it; -1 is stored as the unsigned pattern of the
    // same 32 bits. A bad kind becomes 0 and is not moved to the nearest valid one, so 4 does not
    // turn into 3.
    for (int32_t kind : {7, -1, 4}) {
        SCOPED_TRACE(kind);
        for (bool swapped : {false, true}) {
            GeneratedTexture* read = bare();
            readStreamed(read, handWrittenTexture(swapped, kind, pixels), kArchiveMemoryCopy, swapped);
            expectFilled(read, 0);
        }
        // Second path: the object is converted through a schema generated from a bare texture. The
        // returned size must equal the stored size, so the conversion has to consume the whole
        // record while it corrects the kind.
        GeneratedTexture* shape = bare();
        StoredObject stored;
        generateSchemaForObject(shape, &stored.tree, 0);
        stored.bytes = toByteArray(handWrittenTexture(false, kind, pixels));
        GeneratedTexture* converted = bare();
        EXPECT_EQ(convertObject(stored, converted), stored.bytes.size());
        expectFilled(converted, 0);
        // Third path: no bytes are involved. The bad kind is put straight into memory and the
        // remapping transfer alone must correct it.
        GeneratedTexture* remapped = bare();
        remapped->outputRecord().imageKind = kind;
        ReferenceRemapper remapper(0, true);
        remapped->transferRemap(remapper);
        EXPECT_EQ(remapped->outputRecord().imageKind, 0);
    }
}

// Notes each id it is shown and answers with that id plus 1000, so a test can tell both that a
// reference was visited and that the answer was stored back: 41 becomes 1041.
class OwnerFunctor : public ReferenceFunctor {
public:
    InstanceId operator()(InstanceId id, uint32_t) override {
        seen.push_back(id);
        return id + 1000;
    }
    std::vector<InstanceId> seen;
};

TEST_F(GeneratedTextureStoredFormTest, TheRemapVisitsTheOwnerOnly) {
    GeneratedTexture* texture = filledTexture(bare());
    OwnerFunctor functor;
    ReferenceRemapper remapper(0, true);
    remapper.functor = &functor;
    texture->transferRemap(remapper);
    // Must be an ASSERT, because calling back() on an empty vector is undefined. The owner is
    // expected as the last id visited.
    ASSERT_FALSE(functor.seen.empty());
    EXPECT_EQ(functor.seen.back(), 41);
    EXPECT_EQ(texture->owner().instanceId, 1041);
}

// ---- The material's output handling ----

TEST_F(GeneratedTextureTest, BindingCapturesEachTexturesRecordAndRecordsTheOwner) {
    GeneratedTexture* texture = makeTexture();
    texture->outputRecord().outputId = 5;
    // The key is the upper half of the uid, so 6 shifted up by 32 bits gives the key 6 checked
    // below.
    texture->outputRecord().uid = uint64_t(6) << 32;
    texture->setUsageMode(2);
    GeneratedMaterial* m = boundMaterial(texture);
    ASSERT_EQ(m->generation().outputs.size(), 1u);
    const OutputRecord& output = m->generation().outputs[0];
    EXPECT_EQ(output.textureId, texture->getInstanceId());
    EXPECT_EQ(output.outputId, 5u);
    EXPECT_EQ(output.key(), 6u);
    EXPECT_EQ(output.channelMapping, 2);
    // Binding alone does not make a record valid. The flag turns to 1 once records are handed back
    // through acceptGenerationData, as a later test shows.
    EXPECT_EQ(output.valid, 0);
    EXPECT_EQ(texture->ownerMaterial(), m);
    // A second material lists the same texture and binds it. The owner is recorded by the first
    // binding and is not taken over by the second.
    GeneratedMaterial* other = boundMaterial(texture);
    EXPECT_EQ(texture->ownerMaterial(), m) << "a recorded owner stays";
    (void)other;
}

TEST_F(GeneratedTextureTest, TwoImageInputsUpdateTheirBindingsAndKeepTheRest) {
    GeneratedTexture* texture = makeTexture();
    GeneratedMaterial* m = newMaterial();
    m->package().instanceId = makePackage()->getInstanceId();
    m->outputTextures().push_back(ObjectReference{texture->getInstanceId()});
    m->setGenerationMode(2);
    InputRecord first = makeInput("first", kInputImage);
    first.value.texture.instanceId = texture->getInstanceId();
    InputRecord second = makeInput("second", kInputImage);
    second.value.texture.instanceId = 987654;  // dead
    // The float input sits between the two images on purpose. Bindings are numbered by image input
    // and not by position in the input list, so the input at index 2 belongs to binding 1.
    m->generation().inputs = {first, makeInput("tint", kInputFloat4), second};
    // Five bindings exist for two image inputs. The first two, 11 and 12, are replaced by the live
    // texture and by 0; 13, 14 and 15 have no matching input and must survive.
    for (InstanceId id : {11, 12, 13, 14, 15}) {
        ImageInputBinding binding;
        binding.texture = id;
        m->generation().imageInputs.push_back(binding);
    }
    m->bindOutputs();
    const std::vector<ImageInputBinding>& bindings = m->generation().imageInputs;
    ASSERT_EQ(bindings.size(), 5u);
    EXPECT_EQ(bindings[0].texture, texture->getInstanceId());
    EXPECT_EQ(bindings[1].texture, 0) << "a dead reference binds nothing";
    EXPECT_EQ(m->generation().inputs[2].value.texture.instanceId, 0) << "and is cleared";
    EXPECT_EQ(bindings[2].texture, 13);
    EXPECT_EQ(bindings[4].texture, 15);
    GeneratedMaterial* fresh = newMaterial();
    fresh->package().instanceId = m->package().instanceId;
    fresh->outputTextures().push_back(ObjectReference{texture->getInstanceId()});
    // The inputs hold copies, so the local second still carries the dead id although the first
    // material cleared its own. A dead reference therefore also gets its binding here, which makes
    // two in total.
    fresh->generation().inputs = {first, second};
    fresh->bindOutputs();
    EXPECT_EQ(fresh->generation().imageInputs.size(), 2u) << "missing bindings are appended";
}

// Recreating swaps the outputs for new texture objects but keeps the picture on screen. The new
// texture remembers the old device texture and carries a rebind flag; the material goes on showing
// the old one until the first upload moves the binding over and clears the flag, so that later
// uploads do not rebind again.
TEST_F(GeneratedTextureTest, RecreatingRenamesWithTheSuffixAndTheFirstUploadRebindsTheMaterial) {
    for (bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "rename" : "keep the name");
        GeneratedTexture* old = makeTexture("Wall_Diffuse");
        old->outputRecord().outputId = 4;
        GeneratedMaterial* m = boundMaterial(old);
        m->setShader(shader_);
        m->setTexture(mainTex, old);
        // The id is noted before recreation, since the output list is about to point to a
        // different object.
        const InstanceId oldId = old->getInstanceId();
        m->recreateOutputTextures(rename);
        const InstanceId newId = m->outputTextures()[0].instanceId;
        ASSERT_NE(newId, oldId);
        GeneratedTexture* fresh = m->findGeneratedTexture(rename ? "Wall_Diffuse (Clone)" : "Wall_Diffuse");
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->getInstanceId(), newId);
        // The suffix " (Clone)" counts 8 characters with its leading space, which matches the name
        // looked up above.
        EXPECT_EQ(std::strlen(kOutputNameSuffix), 8u);
        EXPECT_EQ(fresh->outputRecord().outputId, 4u);
        EXPECT_EQ(fresh->outputRecord().textureId, newId);
        EXPECT_NE(fresh->outputRecord().recordFlags & kOutputRebindAfterUpload, 0u);
        EXPECT_EQ(fresh->previousDeviceTexture(), old->gpuTextureId());
        EXPECT_EQ(fresh->ownerMaterial(), m);
        EXPECT_EQ(m->generation().outputs[0].textureId, newId);
        EXPECT_NE(m->flags() & kGenerationRegenerateAll, 0u);
        // Looks the entry up again on each call because the binding is expected to change between
        // the two checks. A missing entry gives 0, which then fails the comparison instead of
        // reading from a negative index.
        const auto boundId = [&] {
            const PropertyTable& table = m->sharedData()->properties;
            const int32_t at = table.findEntry(kPropertyTexture, mainTex);
            return at < 0 ? TextureId(0) : static_cast<const TextureEntry*>(table.valueAt(at))->textureId;
        };
        EXPECT_EQ(boundId(), old->gpuTextureId()) << "the old texture shows until the new one has pixels";
        fresh->uploadGenerated(image(4, 4, 1));
        EXPECT_EQ(boundId(), fresh->gpuTextureId());
        EXPECT_EQ(fresh->outputRecord().recordFlags & kOutputRebindAfterUpload, 0u);
    }
}

// The rejected names are a prefix, an extension and the empty string. A comparison that stops at
// the end of the shorter name would wrongly accept all three.
TEST_F(GeneratedTextureTest, LookupByNameNeedsTheWholeName) {
    GeneratedTexture* texture = makeTexture("Wall_Diffuse");
    GeneratedMaterial* m = boundMaterial(texture);
    EXPECT_EQ(m->findGeneratedTexture("Wall_Diffuse"), texture);
    EXPECT_EQ(m->findGeneratedTexture("Wall_"), nullptr);
    EXPECT_EQ(m->findGeneratedTexture("Wall_Diffuse2"), nullptr);
    EXPECT_EQ(m->findGeneratedTexture(""), nullptr);
}

TEST_F(GeneratedTextureTest, ReturnedRecordsReachTheTexturesKeepingTheirFlagsAndState) {
    GeneratedTexture* texture = makeTexture();
    GeneratedMaterial* m = boundMaterial(texture);
    texture->uploadGenerated(image(4, 4, 1));
    // A full copy, so the edits below do not reach the material until acceptGenerationData hands
    // them over.
    GenerationData copy = m->generation();
    copy.outputs[0].outputId = 21;
    // The copy claims no state and no flags, while the texture really holds a device texture.
    // Accepting the records must take over the new outputId but leave state and flags alone, or
    // the texture would lose track of what it has uploaded.
    copy.outputs[0].state = kOutputStateNone;
    copy.outputs[0].recordFlags = 0;
    m->acceptGenerationData(copy);
    EXPECT_EQ(texture->outputRecord().outputId, 21u);
    EXPECT_EQ(texture->outputRecord().state, kOutputStateGenerated);
    EXPECT_NE(texture->outputRecord().recordFlags & kOutputHoldsDeviceTexture, 0u);
    EXPECT_EQ(m->generation().outputs[0].valid, 1);
}

TEST_F(GeneratedTextureTest, TheFormatFollowsTheImageKindAndTheChannelMapping) {
    struct Case {
        int32_t imageKind, previousMapping, want;
    };
    // Kind 2 normally gives format 10, but a previous mapping of 3 or 4 turns it into 12. Kind 1
    // keeps format 4 even with mapping 3, so the exception belongs to kind 2.
    for (const Case& c : {Case{2, 0, 10}, Case{2, 3, 12}, Case{2, 4, 12}, Case{1, 3, 4}, Case{0, 0, 12}}) {
        GeneratedTexture* texture = makeTexture();
        texture->outputRecord().imageKind = c.imageKind;
        // The record holds the old mapping while the usage mode is already the new one. The format
        // has to follow the old value, and the mapping ends up as 1; overwriting it first would
        // give 10 in the second and third cases.
        texture->outputRecord().channelMapping = c.previousMapping;
        texture->setUsageMode(1);
        texture->refreshFormat();
        EXPECT_EQ(texture->outputRecord().textureFormat, c.want) << c.imageKind << " " << c.previousMapping;
        EXPECT_EQ(texture->outputRecord().channelMapping, 1);
    }
}

TEST_F(GeneratedTextureTest, AnUnloadKeepsMaterialsWithTexturesThatHoldNoPixels) {
    GeneratedTexture* generated = makeTexture();
    GeneratedTexture* placeholder = makeTexture();
    GeneratedMaterial* m = boundMaterial(generated);
    // Added after binding, so the material lists two textures, one about to hold generated pixels
    // and one still showing its placeholder.
    m->outputTextures().push_back(ObjectReference{placeholder->getInstanceId()});
    generated->uploadGenerated(image(4, 4, 1));
    // Taken before the reload so that the final check shows no new generation was asked for. The
    // texture with generated pixels loses them and its state, the placeholder stays as it is, and
    // the material is left waiting for nothing new.
    const int32_t pending = m->pendingGenerations();
    reloadAllGeneratedMaterials(true, true);
    EXPECT_FALSE(generated->uploadedInfoValid()) << "generated pixels are given up";
    EXPECT_EQ(generated->outputRecord().state, kOutputStateNone);
    EXPECT_EQ(placeholder->outputRecord().state, kOutputStatePlaceholder);
    EXPECT_EQ(m->pendingGenerations(), pending) << "not regenerated";
}

}  // namespace
}  // namespace engine::test
