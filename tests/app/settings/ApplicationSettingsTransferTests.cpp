/*
 * Checks how the settings object is written and read back. Values go into an object with apply()
 * and into a hand-built byte image with storedSettingsBytes(); written output is compared with the
 * image, and the image is read back streamed, in either byte order, and through the converting
 * reader, which works from a stored schema tree. Further tests cover the schema itself, the
 * corrections made on reading, the reference remap and data under older field names. The last test
 * uses a fixture of its own and loads a whole settings file into slot 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/settings/ApplicationSettings.h"
#include "app/settings/ApplicationSettingsTestHelpers.h"
#include "app/settings/SettingsTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "schema/SchemaBlobWriter.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Gives each test one settings object with its defaults applied. Tests that compare values after
// reading make a second object, so a value left over from writing cannot pass for one that was
// read.
class ApplicationSettingsTransferTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        settings = makeSettings();
    }

    // Settings with the test's values, set through the object as code would.
    void apply(ApplicationSettings* target, const StoredSettingsValues& v) {
        for (int i = 0; i < 16; ++i) target->settingsIdentifier.bytes[i] = v.identifier[i];
        target->folderGroupName = v.folderGroupName;
        target->folderApplicationName = v.folderApplicationName;
        target->defaultCursorTexture.instanceId = v.cursorTexture;
        target->defaultCursorHotspot = Vector2(v.hotspotX, v.hotspotY);
        target->splashSettings.landscapeBackgroundAspect = v.landscapeAspect;
        target->splashSettings.portraitBackgroundAspect = v.portraitAspect;
        target->splashSettings.logos.clear();
        for (const auto& [sprite, duration] : v.logos) {
            SplashLogoEntry& entry = target->splashSettings.logos.emplace_back();
            entry.sprite.instanceId = sprite;
            entry.duration = duration;
        }
        target->defaultScreenWidth = v.width;
        target->defaultScreenHeight = v.height;
        target->activeColorSpace_ = v.colorSpace;
        target->logStackTraceModes.clear();
        for (uint32_t mode : v.stackTraceModes) target->logStackTraceModes.push_back(mode);
        target->runInBackground = v.runInBackground;
        target->field48 = v.jobFenceFlag;
        target->field56 = v.field56;
        for (int i = 0; i < 5; ++i) target->allowedAspectRatios.entries[i] = v.aspects[i];
        target->field86.clear();
        for (int32_t id : v.field86) target->field86.push_back(ObjectReference{id});
        target->field84 = v.field84;
        target->field93 = v.field93;
        target->field94 = v.field94;
    }

    // Compares the object with the values field by field. List sizes are asserted before elements
    // are indexed; a failed assertion leaves this helper but not the test that called it.
    void expectValues(const ApplicationSettings* read, const StoredSettingsValues& v) {
        for (int i = 0; i < 16; ++i) EXPECT_EQ(read->settingsIdentifier.bytes[i], v.identifier[i]) << i;
        EXPECT_EQ(read->folderGroupName, v.folderGroupName);
        EXPECT_EQ(read->folderApplicationName, v.folderApplicationName);
        EXPECT_EQ(read->defaultCursorTexture.instanceId, v.cursorTexture);
        EXPECT_EQ(read->defaultCursorHotspot.x, v.hotspotX);
        EXPECT_EQ(read->defaultCursorHotspot.y, v.hotspotY);
        ASSERT_EQ(read->splashSettings.logos.size(), int32_t(v.logos.size()));
        for (size_t i = 0; i < v.logos.size(); ++i) {
            EXPECT_EQ(read->splashSettings.logos[i].sprite.instanceId, v.logos[i].first);
            EXPECT_EQ(read->splashSettings.logos[i].duration, v.logos[i].second);
        }
        EXPECT_EQ(read->defaultScreenWidth, v.width);
        EXPECT_EQ(read->defaultScreenHeight, v.height);
        EXPECT_EQ(read->runInBackground, v.runInBackground);
        EXPECT_EQ(read->deviceJobFenceFlag(), v.jobFenceFlag != 0);
        ASSERT_EQ(read->logStackTraceModes.size(), int32_t(v.stackTraceModes.size()));
        for (size_t i = 0; i < v.stackTraceModes.size(); ++i) EXPECT_EQ(read->logStackTraceModes[i], v.stackTraceModes[i]);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(read->allowedAspectRatios.entries[i], v.aspects[i]) << i;
        ASSERT_EQ(read->field86.size(), int32_t(v.field86.size()));
        EXPECT_EQ(read->field84, v.field84);
        EXPECT_EQ(read->field93, v.field93);
        EXPECT_EQ(read->field94, v.field94);
    }

    // Differs from the defaults but needs no correction on reading: colour space 1, field 56 at 7
    // and splash aspects of 1 are kept as they are, so an object read from these bytes can be
    // written out to the same bytes. The texts vary the padding: "Abc" is 4 + 3 + 1 bytes, "Eight
    // ch" needs none.
    static StoredSettingsValues variedValues() {
        StoredSettingsValues v;
        v.folderGroupName = "Abc";  // 3 characters: one padding byte
        v.folderApplicationName = "Eight ch";
        v.cursorTexture = 41;
        v.hotspotX = 2.5f;
        v.hotspotY = -1.0f;
        v.logos = {{51, 2.0f}, {52, 0.75f}};
        v.width = 1920;
        v.height = 1200;
        v.colorSpace = 1;
        // Eight modes rather than six, so a reader that assumed six entries would misplace what
        // follows.
        v.stackTraceModes = {0, 2, 1, 1, 2, 0, 1, 2};
        v.runInBackground = 1;
        v.jobFenceFlag = 1;
        v.field56 = 7;
        v.aspects[0] = 0;
        v.aspects[3] = 0;
        v.field86 = {61, 62, 63};
        v.field84 = "x";
        v.field93 = "last text";
        v.field94 = 9;
        return v;
    }

    ApplicationSettings* settings = nullptr;
};

TEST_F(ApplicationSettingsTransferTest, TheDefaultsWriteTheFieldTableByteForByte) {
    StoredSettingsValues v;
    // Needed even for default values: the reset leaves the identifier and folder names alone, so
    // the object does not yet have the ones in v.
    apply(settings, v);
    const std::vector<uint8_t> written = writeStreamed(settings, 0);
    const std::vector<uint8_t> expected = storedSettingsBytes(v);
    EXPECT_EQ(written, expected);
    // The head spelled out: the identifier, field 2 and its padding, 4, 2, field 5 padded, 60.
    const std::vector<uint8_t> head(written.begin(), written.begin() + 36);
    // 16 + 4 + 4 + 4 + 4 + 4 = 36 bytes, with the single-byte fields 2 and 5 each filled up to
    // four.
    EXPECT_EQ(head, (std::vector<uint8_t>{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8,
                                          0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0}));
    // The last field is a byte with nothing after it.
    EXPECT_EQ(written.size() % 4, 1u);
}

TEST_F(ApplicationSettingsTransferTest, NativeAndSwappedReadsGiveTheWrittenValues) {
    const StoredSettingsValues v = variedValues();
    apply(settings, v);
    EXPECT_EQ(writeStreamed(settings, 0), storedSettingsBytes(v)) << "values land where the table puts them";
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        ApplicationSettings* read = makeSettings();
        // The image is big-endian exactly when the read is told to swap; the two flags must agree.
        readStreamed(read, storedSettingsBytes(v, swapped), 0, swapped);
        expectValues(read, v);
        EXPECT_EQ(read->activeColorSpace(), 1);
        // Whatever order the bytes came in, writing gives the default order again, so both rounds
        // compare with the unswapped image.
        EXPECT_EQ(writeStreamed(read, 0), storedSettingsBytes(v));
    }
}

// The bad values are stored in the bytes and read in three ways: kind 0 streamed, kind 1 streamed
// and swapped, kind 2 through the converting reader. The outcome must be the same for the three.
TEST_F(ApplicationSettingsTransferTest, EveryReadCorrectsFieldFiftySixAndNegativeSplashAspects) {
    StoredSettingsValues v;
    v.field56 = 0;
    v.landscapeAspect = -2.0f;
    v.portraitAspect = -0.5f;
    StoredObject stored;
    generateSchemaForObject(settings, &stored.tree, 0);
    stored.bytes = toByteArray(storedSettingsBytes(v));
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        ApplicationSettings* read = makeSettings();
        if (kind == 2) {
            // The result is compared with the size of the image, so no stored bytes may be left
            // unaccounted for.
            EXPECT_EQ(convertObject(stored, read), stored.bytes.size());
        } else {
            readStreamed(read, storedSettingsBytes(v, kind == 1), 0, kind == 1);
        }
        // makeSettings() leaves 2 in this field, so 1 shows that the stored 0 was read and then
        // raised.
        EXPECT_EQ(read->field56, 1);
        EXPECT_EQ(read->splashSettings.landscapeBackgroundAspect, 0.0f);
        EXPECT_EQ(read->splashSettings.portraitBackgroundAspect, 0.0f);
    }
    // A negative aspect set in memory is corrected by the next pass of any kind.
    settings->splashSettings.portraitBackgroundAspect = -3.0f;
    ReferenceRemapper remapper(0, false);
    // No functor is set and no stored bytes are read here, yet the pass still has to apply the
    // correction.
    settings->transferRemap(remapper);
    EXPECT_EQ(settings->splashSettings.portraitBackgroundAspect, 0.0f);
}

// Lists the references a remap pass hands over, in order.
class ListingFunctor : public ReferenceFunctor {
public:
    // Adding 1000 makes the answer differ from the question, so the test can see whether it was
    // stored: 8 becomes 1008.
    InstanceId operator()(InstanceId id, uint32_t) override {
        seen.push_back(id);
        return id + 1000;
    }
    std::vector<InstanceId> seen;
};

TEST_F(ApplicationSettingsTransferTest, TheRemapVisitsTheCursorTheSplashReferencesFieldTwelveAndTheList) {
    // The ids run from 1 to 8 in the order the pass should meet them, so the recorded list checks
    // both coverage and order.
    settings->defaultCursorTexture.instanceId = 1;
    SplashLogoEntry& logo = settings->splashSettings.logos.emplace_back();
    logo.sprite.instanceId = 2;
    settings->splashSettings.landscapeBackgroundSprite.instanceId = 3;
    settings->splashSettings.portraitBackgroundSprite.instanceId = 4;
    settings->splashSettings.field17.instanceId = 5;
    settings->field12.instanceId = 6;
    settings->field86.push_back(ObjectReference{7});
    settings->field86.push_back(ObjectReference{8});
    ListingFunctor functor;
    ReferenceRemapper remapper(0, true);
    remapper.functor = &functor;
    settings->transferRemap(remapper);
    EXPECT_EQ(functor.seen, (std::vector<InstanceId>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(settings->field86[1].instanceId, 1008) << "answers are written back";
    EXPECT_EQ(settings->splashSettings.logos[0].sprite.instanceId, 1002);
}

TEST_F(ApplicationSettingsTransferTest, ALogoCountTheBytesCannotHoldIsRefusedWithOneReport) {
    StoredSettingsValues v;
    v.logos = {{0, 1.0f}};
    std::vector<uint8_t> bytes = storedSettingsBytes(v);
    // The logo count follows the identifier (16), fields 2 to 6 (20), the two texts (12 and 8),
    // the reference and hotspot (20) and the splash part's first 84 bytes.
    const size_t countAt = 16 + 20 + 12 + 8 + 20 + 84;
    // Confirms that offset 160 really is the count before the bytes are altered; a change of
    // layout is likely to fail here first.
    ASSERT_EQ(bytes[countAt], 1);
    // This is the top byte of the little-endian count: 1 becomes 0x40000001, over a billion
    // entries of 16 bytes, far more than the buffer holds.
    bytes[countAt + 3] = 0x40;
    EXPECT_EQ(readRefusingCount(settings, bytes), 1u);
    EXPECT_TRUE(settings->splashSettings.logos.empty());
}

// Lists direct children in stored order; it does not descend into them.
std::vector<std::string> childNames(SchemaTreeIterator parent) {
    std::vector<std::string> names;
    for (SchemaTreeIterator child = parent.firstChild(); child; child = child.nextSibling()) {
        names.push_back(child.fieldName());
    }
    return names;
}

TEST_F(ApplicationSettingsTransferTest, TheSchemaHoldsNinetyFourFieldsInTableOrderAtVersionTen) {
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(settings, &tree, 0);
    SchemaTreeIterator root = tree.root();
    EXPECT_EQ(root.node().version, kApplicationSettingsVersion);
    const std::vector<std::string> names = childNames(root);
    ASSERT_EQ(names.size(), 94u);
    // Indexes here count from 0, so field 1 of the table is index 0 and field 94 is index 93.
    const std::vector<std::pair<size_t, std::string>> named = {
        {0, "settingsIdentifier"}, {6, "folderGroupName"}, {7, "folderApplicationName"},
        {8, "defaultCursorTexture"}, {9, "defaultCursorHotspot"}, {10, "splashSettings"},
        {12, "defaultScreenWidth"}, {13, "defaultScreenHeight"}, {14, "secondDefaultWidth"},
        {15, "secondDefaultHeight"}, {16, "stereoRenderingMode"}, {17, "activeColorSpace"},
        {20, "logStackTraceModes"}, {34, "defaultFullScreen"}, {35, "defaultUseDisplayResolution"},
        {36, "runInBackground"}, {41, "logRedirectEnabled"}, {46, "gpuSkinning"},
        {82, "allowedAspectRatios"}, {93, "field94"},
    };
    for (const auto& [index, name] : named) EXPECT_EQ(names[index], name) << index;

    // Alignment rows: after fields 2, 5, 6, 20, 34, 55, 58, 60, 61, 62, 67, 73, 81, 89 and 90; texts align
    // after their characters; the identifier's 16 bytes and the last field do not.
    const std::vector<int> alignedAfter = {2, 5, 6, 20, 34, 55, 58, 60, 61, 62, 67, 73, 81, 89, 90};
    int number = 1;
    // number counts from 1, unlike the indexes above, to match the field numbers in alignedAfter.
    for (SchemaTreeIterator child = root.firstChild(); child; child = child.nextSibling(), ++number) {
        const bool aligned = (child.node().metaFlags & kMetaAlignAfter) != 0;
        const bool expected = std::find(alignedAfter.begin(), alignedAfter.end(), number) != alignedAfter.end();
        // Texts carry the alignment flag by their type, so they are expected to have it without
        // being listed.
        const bool isText = std::string(child.typeName()) == kSchemaStringType;
        EXPECT_EQ(aligned, expected || isText) << "field " << number << " " << child.fieldName();
    }

    SchemaTreeIterator identifier = root.firstChild();
    EXPECT_EQ(identifier.node().byteSize, 16);
    EXPECT_EQ(childNames(identifier).size(), 16u);
    SchemaTreeIterator splash = identifier;
    // Ten steps from field 1 reach field 11, the splash part.
    for (int i = 0; i < 10; ++i) splash = splash.nextSibling();
    EXPECT_EQ(childNames(splash),
              (std::vector<std::string>{"backgroundColour", "showSplash", "showEngineLogo", "overlayStrength",
                                        "animationMode", "splashStyle", "field07", "backgroundRate", "logoRate",
                                        "landscapeBackgroundAspect", "portraitBackgroundAspect", "splashRectA",
                                        "splashRectB", "logos", "landscapeBackgroundSprite",
                                        "portraitBackgroundSprite", "field17"}));
    // The two splash rectangles are the rectangle record (version 2), so stored
    // settings of that form compare equal to the runtime's and read streamed.
    SchemaTreeIterator rect = splash.firstChild();
    // Eleven steps from the first child reach splashRectA; its next sibling is splashRectB.
    for (int i = 0; i < 11; ++i) rect = rect.nextSibling();
    for (SchemaTreeIterator r : {rect, rect.nextSibling()}) {
        EXPECT_EQ(r.node().version, 2) << r.fieldName();
        EXPECT_STREQ(r.typeName(), FloatRect::kTypeName);
        EXPECT_EQ(childNames(r), (std::vector<std::string>{"x", "y", "width", "height"}));
    }
    SchemaTreeIterator aspects = root.firstChild();
    for (int i = 0; i < 82; ++i) aspects = aspects.nextSibling();
    EXPECT_EQ(childNames(aspects), (std::vector<std::string>{"ratio4x3", "ratio5x4", "ratio16x10", "ratio16x9", "others"}));
}

// The stored tree is generated from the current class, so the converting reader has no difference
// to bridge and must meet the same expectations as the streamed read.
TEST_F(ApplicationSettingsTransferTest, AConvertingReadOfTheCurrentSchemaMatchesTheStreamedRead) {
    const StoredSettingsValues v = variedValues();
    StoredObject stored;
    generateSchemaForObject(settings, &stored.tree, 0);
    stored.bytes = toByteArray(storedSettingsBytes(v));
    ApplicationSettings* read = makeSettings();
    EXPECT_EQ(convertObject(stored, read), stored.bytes.size());
    expectValues(read, v);
}

// Settings as an older build stored them: seven fields under their former
// names, in between a field the class no longer has.
struct FormerSettings {
    // The sizes and colour space differ from the current defaults, 1024 x 768 and 0, so a value
    // that was carried over can be told from one that was not.
    int32_t screenWidth = 1280;
    int32_t screenHeight = 720;
    uint8_t fullScreen = 0;
    uint8_t useDisplayResolution = 0;
    // Sits between fields that are still read, so the reader has to step over its four bytes to
    // find colorSpace.
    int32_t droppedField = 99;
    int32_t colorSpace = 1;
    DynamicArray<uint32_t> stackTraceModes = DynamicArray<uint32_t>(kMemDefault);
    AllowedAspectRatios aspectRatios;
    // The names and order given here define the stored form that storeRecord() builds. The align()
    // pads the two single bytes, so the next integer starts on a multiple of four.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("screenWidth", screenWidth);
        kind.field("screenHeight", screenHeight);
        kind.field("fullScreen", fullScreen);
        kind.field("useDisplayResolution", useDisplayResolution);
        kind.align();
        kind.field("droppedField", droppedField);
        kind.field("colorSpace", colorSpace);
        kind.field("stackTraceModes", stackTraceModes);
        kind.field("aspectRatios", aspectRatios);
    }
};

TEST_F(ApplicationSettingsTransferTest, OlderDataUnderTheSevenFormerNamesIsRead) {
    FormerSettings former;
    former.stackTraceModes.push_back(2);
    former.stackTraceModes.push_back(0);
    former.aspectRatios.entries[0] = 0;
    former.aspectRatios.entries[4] = 0;
    StoredObject built = storeRecord(former, kClassNameApplicationSettings);
    // One below the current version, which marks the data as older.
    built.tree.root().node().version = kApplicationSettingsVersion - 1;
    // As an object file holds it: the tree goes through its blob form.
    DynamicArray<uint8_t> blob(kMemDefault);
    // The reader below is given the same 17 and false as the writer; the two calls have to agree
    // on the form of the blob.
    writeSchemaBlob(built.tree, 17, false, &blob);
    StoredObject stored;
    const uint8_t* cursor = blob.data();
    ASSERT_TRUE(stored.tree.readSchemaBlob(&cursor, blob.data() + blob.size(), 17, false));
    stored.bytes = built.bytes;

    ApplicationSettings* read = makeSettings();
    // The stored data has no such field, so this value must outlast the conversion.
    read->folderGroupName = "kept";
    convertObject(stored, read);
    EXPECT_EQ(read->defaultScreenWidth, 1280);
    EXPECT_EQ(read->defaultScreenHeight, 720);
    EXPECT_EQ(read->defaultFullScreen, 0);
    EXPECT_EQ(read->defaultUseDisplayResolution, 0);
    EXPECT_EQ(read->activeColorSpace(), 1);
    // Two entries were stored and two are there after reading: conversion does not pad the list.
    // The validate() call at the end does, bringing it to six.
    ASSERT_EQ(read->logStackTraceModes.size(), 2);
    EXPECT_EQ(read->logStackTraceModes[0], 2u);
    EXPECT_EQ(read->allowedAspectRatios.entries[0], 0);
    EXPECT_EQ(read->allowedAspectRatios.entries[4], 0);
    EXPECT_EQ(read->allowedAspectRatios.entries[1], 1);
    EXPECT_EQ(read->folderGroupName, "kept") << "fields the data lacks keep their values";
    EXPECT_EQ(read->secondDefaultWidth, 960);
    EXPECT_EQ(read->field56, 2);
    read->validate();
    EXPECT_EQ(read->logStackTraceModes.size(), 6);
}

TEST_F(ApplicationSettingsTransferTest, WithoutTheClassHookTheFormerNamesAreNotFollowed) {
    // Undoes what the class hook registered in SetUp(), so the stored screenWidth of 1280 finds no
    // field to go to and the default 1024 stays.
    clearRenamedFields();
    FormerSettings former;
    StoredObject stored = storeRecord(former, kClassNameApplicationSettings);
    ApplicationSettings* read = makeSettings();
    convertObject(stored, read);
    EXPECT_EQ(read->defaultScreenWidth, 1024);
    EXPECT_EQ(read->activeColorSpace(), 0);
}

// A settings file from the object-file writer, loaded into slot 0 as start-up loads it.
class ApplicationSettingsFileTest : public SettingsFileFixture {
protected:
    void SetUp() override {
        SettingsFileFixture::SetUp();
        // The load sets the process-wide log modes, so they are saved here and put back in
        // TearDown().
        for (int32_t severity = 0; severity < kLogSeverityCount; ++severity) savedModes_[severity] = getSeverityMode(severity);
    }
    void TearDown() override {
        for (int32_t severity = 0; severity < kLogSeverityCount; ++severity) setSeverityMode(severity, savedModes_[severity]);
        SettingsFileFixture::TearDown();
    }

    // The settings at local id 1 (slot 0), nothing for the other slots.
    void addSettingsFile(const std::string& path, const StoredSettingsValues& v, bool bigEndian) {
        tools::ObjectFileWriter writer;
        writer.bigEndian = bigEndian;
        // The byte order is given twice, to the writer and to the builder of the object's bytes,
        // and must be the same in both.
        writer.addObject(1, writer.addType(kClassIdApplicationSettings), storedSettingsBytes(v, bigEndian));
        addFile(path, writer);
    }

private:
    int32_t savedModes_[kLogSeverityCount] = {};
};

TEST_F(ApplicationSettingsFileTest, StoredValuesAreCorrectedAndTheSettingsInstalledAfterTheLoad) {
    StoredSettingsValues v;
    v.width = 800;
    v.colorSpace = 5;
    v.stackTraceModes = {2, 0, 2};
    v.field56 = 0;
    v.portraitAspect = -1.0f;
    v.runInBackground = 1;
    // The second round depends on the end of the first: the check for -1 would fail if the earlier
    // settings were still installed.
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        const std::string path = bigEndian ? "settings-big" : "settings";
        addSettingsFile(path, v, bigEndian);
        EXPECT_EQ(getActiveColorSpace(), -1) << "nothing installed before the load";
        // The file has an object for slot 0 alone, so an error is the expected result. The test
        // relies on slots being bound in order, with slot 0 done before slot 1 fails.
        const std::string error = loadCoreManagersFromSettingsFile(path.c_str()).c_str();
        EXPECT_NE(error.find("slot 1: the object is missing"), std::string::npos) << error;
        ApplicationSettings* settings = getApplicationSettings();
        ASSERT_NE(settings, nullptr) << "slot 0 is bound before the missing slot 1 stops the load";
        EXPECT_EQ(settings->defaultScreenWidth, 800);
        EXPECT_EQ(settings->runInBackground, 1);
        EXPECT_EQ(settings->folderGroupName, v.folderGroupName);
        EXPECT_EQ(settings->settingsIdentifier.bytes[7], 0xFE);
        EXPECT_EQ(getActiveColorSpace(), 1) << "a stored 5 reads 1";
        // The three stored modes are padded with 1s before they are applied, so severity 5, for
        // which the file has no entry, gets 1.
        EXPECT_EQ(std::vector<uint32_t>(settings->logStackTraceModes.begin(), settings->logStackTraceModes.end()),
                  (std::vector<uint32_t>{2, 0, 2, 1, 1, 1}));
        EXPECT_EQ(getSeverityMode(0), 2);
        EXPECT_EQ(getSeverityMode(1), 0);
        EXPECT_EQ(getSeverityMode(5), 1);
        EXPECT_EQ(settings->field56, 1);
        EXPECT_EQ(settings->splashSettings.portraitBackgroundAspect, 0.0f);
        EXPECT_EQ(settings->splashSettings.owner, settings);
        // Unbound from the slot before it is destroyed; its destruction then has to clear the
        // access pointer.
        setGlobalManager(kApplicationSettingsSlot, nullptr);
        destroyObjectIgnoringFiles(settings);
        EXPECT_EQ(getApplicationSettingsAccess(), nullptr);
    }
}

}  // namespace
}  // namespace engine::test
