// InputAxisManager's stored form (version 2): the base class, then the axis
// list (u32 count, then each AxisBinding, version 3). An axis stores its keys
// by name, so a renumbered key table keeps old settings meaning the same keys;
// a name the table does not know reads as no key. Name hashes are never
// stored: every read (and the reference remap) recomputes them.
//
// Also the run-time state snapshot, streamed natively without the base class.

#include <cstring>
#include <type_traits>

#include "app/input/InputAxisManager.h"
#include "app/input/KeyNames.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

// The name is shared by transferSchema and transferSafeRead. The converting read looks the array
// up by it, so the two have to agree.
constexpr const char* kAxesField = "axes";
// The fixed part of a stored axis (all seven strings empty): what each counted element needs at least.
constexpr uint32_t kStoredAxisMinimumSize = 7 * 4 + 3 * 4 + 4 + 3 * 4;

// A key code stored as its key name, aligned after.
template <typename Kind>
void transferKeyName(Kind& kind, const char* field, int32_t& code) {
    // The key name goes out as plain bytes with the length measured here, then padding to four
    // bytes, which the align call of the reading branch takes up again.
    if constexpr (std::is_same_v<Kind, StreamWriteKind>) {
        const char* name = keyNameForCode(code);
        writeStringBytes(kind.writer, name, static_cast<uint32_t>(std::strlen(name)));
        kind.writer.align4();
    } else if constexpr (std::is_same_v<Kind, StreamReadKind<false>> || std::is_same_v<Kind, StreamReadKind<true>>) {
        // Both byte orders share this branch because the kind's own field call deals with
        // swapping. The text is needed only until the lookup, hence the scratch label.
        EngineString name(kMemScratch);
        kind.field(field, name);
        kind.align();
        code = keyCodeForName(name.c_str());
    } else if constexpr (std::is_same_v<Kind, ConvertingReadKind>) {
        // A missing field keeps the code: the text stays the code's own name.
        const EngineString before(keyNameForCode(code));
        EngineString name = before;
        kind.field(field, name);
        // Equal text skips the lookup altogether, so a code whose name would not map back to the
        // same number is left as it is.
        if (!(name == before)) code = keyCodeForName(name.c_str());
    } else if constexpr (std::is_same_v<Kind, SchemaKind>) {
        // The schema describes the field's type and not this axis's value, so an empty string
        // serves and the code is not consulted.
        const EngineString name;
        kind.field(field, name);
        kind.align();
    }
}

}  // namespace

// One field list serves the write, both stream reads, the converting read and the schema, so the
// order here is the stored order and moving a line changes them together. kStoredAxisMinimumSize
// has to follow any such change: seven string lengths, three floats, two flags padded to one word
// and three integers make 28 + 12 + 4 + 12 = 56 bytes.
template <typename Kind>
void AxisBinding::transferFields(Kind& visit) {
    visit.setVersion(kVersion);
    visit.field("name", name);
    visit.align();
    visit.field("descriptiveName", descriptiveName);
    visit.align();
    visit.field("descriptiveNegativeName", descriptiveNegativeName);
    visit.align();
    transferKeyName(visit, "negativeButton", negativeButton);
    transferKeyName(visit, "positiveButton", positiveButton);
    transferKeyName(visit, "altNegativeButton", altNegativeButton);
    transferKeyName(visit, "altPositiveButton", altPositiveButton);
    visit.field("gravity", gravity);
    visit.field("deadZone", deadZone);
    visit.field("sensitivity", sensitivity);
    visit.field("snap", snap);
    visit.field("invert", invert);
    // The two flags share one padded word, so the alignment comes after the second and not between
    // them.
    visit.align();
    visit.field("kind", kind);
    visit.field("axisIndex", axisIndex);
    visit.field("joystickNumber", joystickNumber);
}

// Replaces the list with the stored one. The old axes go before the count is judged, so a refused
// count leaves an empty list and not the former axes. The minimum size guards the resize: 1000
// axes need at least 56000 bytes, and a count that the bytes left cannot hold is refused before
// anything is allocated for it.
template <bool Swapped>
void InputAxisManager::readAxes(ArchiveReader& transfer) {
    const uint32_t count = readStoredCount<Swapped>(transfer);
    axes_.clear();
    if (acceptStoredCount(transfer, count, kStoredAxisMinimumSize, "input axis")) {
        axes_.resize(count);
        for (AxisBinding& axis : axes_) readField<Swapped>(transfer, axis);
    }
    refreshNameHashes();
}

// Counterpart of readAxes. The settings and the state snapshot both use it, so a change of this
// layout changes both formats.
void InputAxisManager::writeAxes(ArchiveWriter& transfer) const {
    transfer.writeValue(static_cast<uint32_t>(axes_.size()));
    for (const AxisBinding& axis : axes_) writeField(transfer, axis);
}

// The base class comes first because its fields precede the axes in the stream; readAxes starts
// wherever the base read ended.
void InputAxisManager::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    readAxes<false>(transfer);
}

void InputAxisManager::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    readAxes<true>(transfer);
}

void InputAxisManager::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    writeAxes(transfer);
}

void InputAxisManager::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    transfer.setVersion(kInputAxisManagerVersion);
    schemaBeginContainer(transfer, kAxesField, kSchemaVectorType, &axes_, 0);
    // A default axis serves as the sample element, so the element's layout is described even when
    // the list is empty.
    const AxisBinding element;
    schemaField(transfer, kSchemaElementName, element, 0);
    schemaEndContainer(transfer);
}

void InputAxisManager::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    transfer.setVersion(kInputAxisManagerVersion);
    uint32_t count = 0;
    // When the stored data has no such array the block is skipped and the axes the manager already
    // holds stay.
    if (convertBeginContainer(transfer, kAxesField, kSchemaVectorType, &count)) {
        axes_.clear();
        axes_.resize(count);
        for (AxisBinding& axis : axes_) convertField(transfer, kSchemaElementName, axis);
        convertEndContainer(transfer);
    }
    // Settings of version 1 and older predate the upgrade axes.
    if (transfer.versionAtLeast(1)) addUpgradeAxes();
    // Comes last so that axes appended after the array get their hashes too.
    refreshNameHashes();
}

void InputAxisManager::transferRemap(ReferenceRemapper& transfer) {
    GlobalManagerBase::transferRemap(transfer);
    refreshNameHashes();
}

// ---- The state snapshot ----

namespace {

// Stores the bit count, the byte count and the words. A set of 40 bits takes two words and is
// written as 40, 8 and then the two words.
void writeBitset(ArchiveWriter& writer, const DynamicBitset& set) {
    writer.writeValue(static_cast<int32_t>(set.size()));
    writer.writeValue(static_cast<int32_t>(set.wordCount() * 4));
    for (uint32_t w = 0; w < set.wordCount(); ++w) writer.writeValue(set.words()[w]);
    writer.align4();
}

// Reads what writeBitset wrote and answers false once the stream has failed. The set is untouched
// until both counts have passed their checks, so a refused set keeps its former bits.
bool readBitset(ArchiveReader& reader, DynamicBitset& set, const char* what) {
    int32_t bitCount = 0;
    int32_t byteCount = 0;
    reader.readValue(&bitCount);
    reader.readValue(&byteCount);
    if (reader.stream.failed()) return false;
    // Widening to 64 bits before adding 31 keeps a huge count from wrapping round to a small one.
    // For 33 bits this gives (33 + 31) / 32 = 2 words, so the byte count must be 8.
    const uint64_t words = (static_cast<uint64_t>(static_cast<uint32_t>(bitCount)) + 31) / 32;
    if (bitCount < 0 || byteCount < 0 || static_cast<uint64_t>(byteCount) != words * 4) {
        const StdString text = formatString(
            "The input state snapshot's %s set has %d bits in %d bytes; that many bits take %llu bytes", what,
            bitCount, byteCount, static_cast<unsigned long long>(words * 4));
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        reader.stream.fail();
        return false;
    }
    // Two counts that agree can still be far too large, so the bytes left in the stream are
    // checked before the set is resized.
    if (!acceptStoredCount(reader, static_cast<uint32_t>(words), 4, "key set")) return false;
    set.resize(static_cast<uint32_t>(bitCount), false);
    for (uint32_t w = 0; w < static_cast<uint32_t>(words); ++w) {
        uint32_t bits = 0;
        reader.readValue(&bits);
        set.setWord(w, bits);
    }
    reader.align4();
    return !reader.stream.failed();
}

}  // namespace

// Each joystick record carries its own value count, so the reader rebuilds the table from the
// stream and not from the constants. The order of the writes has to match readStateSnapshot step
// by step, as the stream holds no field names.
void InputAxisManager::writeStateSnapshot(ArchiveWriter& transfer) const {
    writeAxes(transfer);
    transfer.writeValue(static_cast<int32_t>(joystickAxes_.recordCount()));
    for (size_t j = 0; j < joystickAxes_.recordCount(); ++j) {
        const size_t count = joystickAxes_.recordSize(j);
        transfer.writeValue(static_cast<int32_t>(count));
        const float* values = joystickAxes_.record(j);
        for (size_t k = 0; k < count; ++k) transfer.writeValue(values[k]);
    }
    writeBitset(transfer, keysHeld_);
    writeBitset(transfer, keysDown_);
    writeBitset(transfer, keysUp_);
    for (float value : pointerDelta_) transfer.writeValue(value);
    for (float value : pointerPosition_) transfer.writeValue(value);
    for (int32_t word : snapshotWords) transfer.writeValue(word);
}

void InputAxisManager::readStateSnapshot(ArchiveReader& transfer) {
    readAxes<false>(transfer);

    const uint32_t recordCount = readStoredCount<false>(transfer);
    joystickAxes_.clear();
    // Each record stores at least its own count, hence four bytes as the minimum size.
    if (acceptStoredCount(transfer, recordCount, 4, "joystick record")) {
        for (uint32_t j = 0; j < recordCount; ++j) {
            const uint32_t valueCount = readStoredCount<false>(transfer);
            // A refused count leaves the record empty; the failed stream gives the rest zeros.
            const bool accepted = acceptStoredCount(transfer, valueCount, 4, "joystick value");
            float* values = joystickAxes_.appendRecord(accepted ? valueCount : 0);
            if (!accepted) continue;
            for (uint32_t k = 0; k < valueCount; ++k) transfer.readValue(&values[k]);
        }
    }

    // A set is read only if the one before it succeeded, since after a failure the position in the
    // stream means nothing. Sets that are skipped keep their former bits.
    if (readBitset(transfer, keysHeld_, "held")) {
        if (readBitset(transfer, keysDown_, "went-down")) readBitset(transfer, keysUp_, "went-up");
    }
    // Needed even after a failed read, because the held set may have been resized when the
    // went-down set was not. isKeyHeld indexes the words of both sets without a size check below
    // this limit, so with 64 and 32 bits it must drop to 32.
    refreshPressedLimit();
    for (float& value : pointerDelta_) transfer.readValue(&value);
    for (float& value : pointerPosition_) transfer.readValue(&value);
    for (int32_t& word : snapshotWords) transfer.readValue(&word);
}

}  // namespace engine
