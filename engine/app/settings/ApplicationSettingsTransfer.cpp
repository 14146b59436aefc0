// ApplicationSettings' stored form: one field list that every archive kind
// visits in the same order, after the global-manager base. Rows that the
// streamed kinds align after are marked with kind.align(); texts are a u32
// length and the characters, aligned after. The converting read announces
// version 10 and follows the seven former field names registered with the class.

#include "app/settings/ApplicationSettings.h"

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

// The logo list: a u32 count, then each entry (reference, duration, aligned).
template <bool Swapped>
void transferLogos(StreamReadKind<Swapped>& kind, const char*, DynamicArray<SplashLogoEntry>& logos) {
    // The list is emptied before the count is judged, so a refused count leaves no logos rather
    // than the former ones. The resize comes after the check, which is given the reference size
    // plus four bytes for the duration as the size of an entry.
    const uint32_t count = readStoredCount<Swapped>(kind.reader);
    logos.clear();
    if (!acceptStoredCount(kind.reader, count, kStreamedReferenceSize + 4, "splash logo")) return;
    logos.resize(static_cast<int32_t>(count));
    for (SplashLogoEntry& entry : logos) readField<Swapped>(kind.reader, entry);
}

// Has to put out exactly what the streamed read above takes in; an empty list is stored as the
// count 0 alone.
void transferLogos(StreamWriteKind& kind, const char*, DynamicArray<SplashLogoEntry>& logos) {
    kind.writer.writeValue(static_cast<uint32_t>(logos.size()));
    for (const SplashLogoEntry& entry : logos) writeField(kind.writer, entry);
}

// The list keeps its length and order here; only the references inside the entries are visited.
void transferLogos(RemapKind& kind, const char*, DynamicArray<SplashLogoEntry>& logos) {
    for (SplashLogoEntry& entry : logos) remapField(kind.remapper, entry, 0);
}

void transferLogos(SchemaKind& kind, const char* name, DynamicArray<SplashLogoEntry>& logos) {
    schemaBeginContainer(kind.builder, name, kSchemaVectorType, &logos, 0);
    // One default-built entry stands for the element type, so the schema comes out the same for an
    // empty list and a full one.
    const SplashLogoEntry element;
    schemaField(kind.builder, kSchemaElementName, element, 0);
    schemaEndContainer(kind.builder);
}

void transferLogos(ConvertingReadKind& kind, const char* name, DynamicArray<SplashLogoEntry>& logos) {
    uint32_t count = 0;
    // When the container cannot be opened, the function leaves before clear, so the logos already
    // present stay. This differs from the streamed read, which empties the list first. The end
    // call below belongs to a successful begin only.
    if (!convertBeginContainer(kind.reader, name, kSchemaVectorType, &count)) return;
    logos.clear();
    logos.resize(static_cast<int32_t>(count));
    for (SplashLogoEntry& entry : logos) convertField(kind.reader, kSchemaElementName, entry);
    convertEndContainer(kind.reader);
}

// Ties a text to the align that follows it. A text can have any length, so without the align the
// next field would start at a position the other side does not expect.
template <typename Kind>
void transferText(Kind& kind, const char* name, StdString& text) {
    kind.field(name, text);
    kind.align();
}

}  // namespace

// The order of the rows and the places of the aligns are the streamed layout. Reading and writing
// agree because both run this one list, so moving a row or an align makes data written earlier
// unreadable to the streamed kinds.
template <typename Kind>
void SplashSettings::transferFields(Kind& kind) {
    kind.field("backgroundColour", backgroundColour);
    kind.field("showSplash", showSplash);
    kind.field("showEngineLogo", showEngineLogo);
    kind.align();
    kind.field("overlayStrength", overlayStrength);
    kind.field("animationMode", animationMode);
    kind.field("splashStyle", splashStyle);
    kind.field("field07", field07);
    kind.align();
    kind.field("backgroundRate", backgroundRate);
    kind.field("logoRate", logoRate);
    kind.field("landscapeBackgroundAspect", landscapeBackgroundAspect);
    kind.field("portraitBackgroundAspect", portraitBackgroundAspect);
    kind.field("splashRectA", splashRectA);
    kind.field("splashRectB", splashRectB);
    // The overload is chosen by the type of the kind, so a further archive kind needs its own
    // transferLogos before this template compiles for it.
    transferLogos(kind, "logos", logos);
    kind.field("landscapeBackgroundSprite", landscapeBackgroundSprite);
    kind.field("portraitBackgroundSprite", portraitBackgroundSprite);
    kind.field("field17", field17);
    // Comes after both aspects have been visited, so a landscape aspect read as -1 is 0 by the
    // time the rows after splashSettings are handled.
    clampAspects();
}

template <typename Kind>
void ApplicationSettings::transferFields(Kind& kind) {
    kind.field("settingsIdentifier", settingsIdentifier);
    kind.field("field02", field02);
    // field02 is a single byte and field03 a 32-bit value; the align closes the gap between them.
    // The same holds after field05.
    kind.align();
    kind.field("field03", field03);
    kind.field("field04", field04);
    kind.field("field05", field05);
    kind.align();
    kind.field("field06", field06);
    kind.align();
    transferText(kind, "folderGroupName", folderGroupName);
    transferText(kind, "folderApplicationName", folderApplicationName);
    kind.field("defaultCursorTexture", defaultCursorTexture);
    kind.field("defaultCursorHotspot", defaultCursorHotspot);
    kind.field("splashSettings", splashSettings);
    kind.field("field12", field12);
    kind.field("defaultScreenWidth", defaultScreenWidth);
    kind.field("defaultScreenHeight", defaultScreenHeight);
    kind.field("secondDefaultWidth", secondDefaultWidth);
    kind.field("secondDefaultHeight", secondDefaultHeight);
    kind.field("stereoRenderingMode", stereoRenderingMode);
    // The name is the stored one, without the member's underscore, and is what the former name
    // colorSpace leads to. The value is taken as it stands; the clamp to 0..1 follows in validate.
    kind.field("activeColorSpace", activeColorSpace_);
    kind.field("field19", field19);
    kind.field("field20", field20);
    kind.align();
    // The list carries its own length: a file with two modes gives two entries here, and validate
    // later pads them to six.
    kind.field("logStackTraceModes", logStackTraceModes);
    kind.field("field22", field22);
    kind.field("field23", field23);
    kind.field("field24", field24);
    kind.field("field25", field25);
    kind.field("field26", field26);
    static constexpr const char* kNames27to34[8] = {"field27", "field28", "field29", "field30",
                                                    "field31", "field32", "field33", "field34"};
    // The entries are stored as eight separate named fields, not as one array: field27 is entry 0
    // and field34 entry 7. The names and the array must therefore stay in step, as in the other
    // numbered groups below.
    for (int32_t i = 0; i < 8; ++i) kind.field(kNames27to34[i], fields27to34[i]);
    kind.align();
    // From here to field55 run 21 one-byte members with a single align after the last. An align in
    // between, or a member added to the run, would shift what follows in a stream.
    kind.field("defaultFullScreen", defaultFullScreen);
    kind.field("defaultUseDisplayResolution", defaultUseDisplayResolution);
    kind.field("runInBackground", runInBackground);
    static constexpr const char* kNames38to40[3] = {"field38", "field39", "field40"};
    for (int32_t i = 0; i < 3; ++i) kind.field(kNames38to40[i], fields38to40[i]);
    kind.field("field41", field41);
    kind.field("logRedirectEnabled", logRedirectEnabled);
    static constexpr const char* kNames43to46[4] = {"field43", "field44", "field45", "field46"};
    for (int32_t i = 0; i < 4; ++i) kind.field(kNames43to46[i], fields43to46[i]);
    kind.field("gpuSkinning", gpuSkinning);
    kind.field("field48", field48);
    static constexpr const char* kNames49to54[6] = {"field49", "field50", "field51",
                                                    "field52", "field53", "field54"};
    for (int32_t i = 0; i < 6; ++i) kind.field(kNames49to54[i], fields49to54[i]);
    kind.field("field55", field55);
    kind.align();
    kind.field("field56", field56);
    // Corrected on the spot and not in validate, so a load never leaves 0 here, even before the
    // preparation pass. The default is 2, so a 1 comes from a stored 0 or a stored 1.
    if (field56 == 0) field56 = 1;
    kind.field("field57", field57);
    kind.field("field58", field58);
    kind.align();
    kind.field("field59", field59);
    kind.field("field60", field60);
    // Fields 60, 61 and 62 are aligned one by one, while the five bytes of fields 63 to 67 share
    // one align. Merging or splitting these groups would change the layout.
    kind.align();
    kind.field("field61", field61);
    kind.align();
    kind.field("field62", field62);
    kind.align();
    kind.field("field63", field63);
    kind.field("field64", field64);
    kind.field("field65", field65);
    kind.field("field66", field66);
    kind.field("field67", field67);
    kind.align();
    static constexpr const char* kNames68to72[5] = {"field68", "field69", "field70", "field71", "field72"};
    for (int32_t i = 0; i < 5; ++i) kind.field(kNames68to72[i], fields68to72[i]);
    kind.field("field73", field73);
    kind.align();
    kind.field("field74", field74);
    kind.field("field75", field75);
    static constexpr const char* kNames76to81[6] = {"field76", "field77", "field78",
                                                    "field79", "field80", "field81"};
    for (int32_t i = 0; i < 6; ++i) kind.field(kNames76to81[i], fields76to81[i]);
    kind.align();
    kind.field("field82", field82);
    // No align is needed after this row, since the flags end their own field list with one.
    kind.field("allowedAspectRatios", allowedAspectRatios);
    transferText(kind, "field84", field84);
    transferText(kind, "field85", field85);
    kind.field("field86", field86);
    kind.field("field87", field87);
    kind.field("field88", field88);
    kind.field("field89", field89);
    kind.align();
    // field90 has an align to itself, apart from the one that fields 88 and 89 share.
    kind.field("field90", field90);
    kind.align();
    transferText(kind, "field91", field91);
    transferText(kind, "field92", field92);
    transferText(kind, "field93", field93);
    kind.field("field94", field94);
}

void ApplicationSettings::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    // The base part comes first, as in the other five methods, because the stored form begins with
    // it. The version is set before the first field of this class is visited.
    transfer.setVersion(kApplicationSettingsVersion);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void ApplicationSettings::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    // Uses the same constant as the converting read, so the schema and the reader cannot name
    // different versions.
    transfer.setVersion(kApplicationSettingsVersion);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void ApplicationSettings::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    // The flag reaches the hand-written logo read as well, so its count and entries are swapped
    // like the other fields.
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void ApplicationSettings::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void ApplicationSettings::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    // The shared list takes its fields by non-const reference and also runs the corrections, so
    // writing can change the object: a field56 of 0 is 1 afterwards.
    transferFields(kind);
}

void ApplicationSettings::transferRemap(ReferenceRemapper& transfer) {
    GlobalManagerBase::transferRemap(transfer);
    RemapKind kind{transfer};
    // Going through the full list means that a reference added to transferFields is remapped
    // without further code here.
    transferFields(kind);
}

}  // namespace engine
