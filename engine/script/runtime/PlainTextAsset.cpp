/*
 * Moves a text and its path through five transfer forms: write, plain read, byte-swapped read,
 * schema and converting read. Each form handles the named-asset part first, then the text, then
 * the path, so a change to the fields has to be made in all five. Setting the text can also run it
 * through the script runtime, which decides whether the bytes need repair.
 */
#include "script/runtime/PlainTextAsset.h"

#include "core/memory/LabelAllocator.h"
#include "core/text/Utf8.h"
#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {
ClassDescriptor gPlainTextDescriptor;
constexpr uint32_t kTextMetaFlags = 0x4000001u;
constexpr uint32_t kPathMetaFlags = 1u;
// U+FFFD in UTF-8.
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// The valid sequences of the bytes, in order, with U+FFFD in place of each
// byte that does not belong to one.
EngineString repairUtf8(const EngineString& text) {
    // The bytes 'A', 0xFF, 'B' come out as five bytes: 'A', the three of U+FFFD, 'B'. The reserved
    // length is therefore just a starting size, as each replaced byte grows to three.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = text.size();
    StdString repaired;
    repaired.reserve(length);
    for (size_t at = 0; at < length;) {
        char32_t codePoint;
        size_t consumed;
        if (readUtf8Sequence(bytes + at, length - at, &codePoint, &consumed) == Utf8Sequence::valid) {
            repaired.append(text.data() + at, consumed);
            at += consumed;
        } else {
            repaired.append(kReplacementCharacter, 3);
            // Advancing a single byte lets a good sequence right after a bad byte still be found.
            ++at;
        }
    }
    return EngineString(repaired.data(), repaired.size());
}

}  // namespace

bool PlainTextAsset::setText(const EngineString& text, bool raw) {
    text_ = text;
    // Empty text has to leave here, because a script string of length 0 is the sign of refusal
    // below.
    if (raw || getScriptManager() == nullptr || text.size() == 0) return true;
    // The runtime gives the empty string for bytes it refuses.
    ScriptString* string = newScriptStringWithLength(text.data(), text.size());
    if (getScriptStringLength(string) == 0) text_ = repairUtf8(text);
    return true;
}

PlainTextAsset::PlainTextAsset(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {}
PlainTextAsset::~PlainTextAsset() = default;

ClassDescriptor* PlainTextAsset::staticDescriptor() { return &gPlainTextDescriptor; }
const ClassDescriptor* PlainTextAsset::classDescriptor() const { return &gPlainTextDescriptor; }

void PlainTextAsset::transferWrite(ArchiveWriter& writer) {
    NamedAsset::transferWrite(writer);
    writeField(writer, text_);
    // A text of 5 characters takes 4 + 5 = 9 bytes and is padded to 12, where the path's length
    // starts.
    writer.align4();
    writeField(writer, path_);
    writer.align4();
}

void PlainTextAsset::transferRead(ArchiveReader& reader) {
    NamedAsset::transferRead(reader);
    readField<false>(reader, text_);
    reader.align4();
    readField<false>(reader, path_);
    reader.align4();
}

void PlainTextAsset::transferReadSwapped(ArchiveReader& reader) {
    NamedAsset::transferReadSwapped(reader);
    readField<true>(reader, text_);
    reader.align4();
    readField<true>(reader, path_);
    reader.align4();
}

void PlainTextAsset::transferSchema(SchemaTreeBuilder& builder) {
    NamedAsset::transferSchema(builder);
    // The converting read asks for these same names, so a rename here has to be made there too.
    schemaField(builder, "text", text_, kTextMetaFlags);
    builder.align();
    schemaField(builder, "path", path_, kPathMetaFlags);
    builder.align();
}

void PlainTextAsset::transferSafeRead(ConvertingReader& reader) {
    NamedAsset::transferSafeRead(reader);
    convertField(reader, "text", text_);
    convertField(reader, "path", path_);
}

void registerPlainTextAssetClass() {
    registerClassRecord(makeClassRegistration(&gPlainTextDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<PlainTextAsset>, kClassNamePlainTextAsset,
                                              kClassIdPlainTextAsset, sizeof(PlainTextAsset), false));
}

}  // namespace engine
