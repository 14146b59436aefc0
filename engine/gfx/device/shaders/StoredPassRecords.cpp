// Streamed transfers of pass records and the program descriptions they hold.
//
// A description, stored:
//   blob index; channel pairs (count, then channel and slot as signed bytes),
//   align, channel mask; keyword indices (count, then int16 each); profile and
//   type as one signed byte each, align; vector params, matrix params, texture
//   bindings, buffer bindings, constant buffers, constant-buffer bindings,
//   random-write bindings (each a list).
// Named records store the name table index in place of their name:
//   param        index, location, array size, type byte, dimension byte, align (16 bytes)
//   texture      index, unit, sampler, dimension byte, align (16 bytes)
//   random write index, slot, second value
//   buffer       index, slot
//   cb binding   index, bind point
//   cb           index, matrix members, vector members, byte size

#include "gfx/device/shaders/StoredPassRecords.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "gfx/device/shaders/TagRegistry.h"
#include "loading/RecordArrayTransfers.h"

namespace engine {

// Moves shader passes between memory and an archive, replacing the names inside program
// descriptions with indices into one name table per pass. Writing first rebuilds that table and
// the indices from the live names and keyword bits, then emits the table and the records. Reading
// takes the same fields in the same order and afterwards turns the indices back into names and
// keyword bits. Stored fields carry no labels, so a change in the order or width of a read needs
// the same change in its write. Tags are held in memory as id pairs sorted by key id, but stored
// as text pairs sorted by key text.
void TagMap::set(int32_t key, int32_t value) {
    TagIdPair* it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const TagIdPair& e, int32_t k) { return e.key < k; });
    if (it != entries.end() && it->key == key) {
        it->value = value;
        return;
    }
    // The position is kept as a number because push_back may move the array and leave the iterator
    // dangling. With keys 2 and 7, setting 5 gives position 1; the pair is appended and the rotate
    // brings it between the two.
    const int32_t at = static_cast<int32_t>(it - entries.begin());
    entries.push_back({key, value});
    std::rotate(entries.begin() + at, entries.end() - 1, entries.end());
}

// A binary search, which relies on set keeping the entries sorted by key. A missing key, or an
// empty map, gives the fallback.
int32_t TagMap::find(int32_t key, int32_t fallback) const {
    const TagIdPair* it = std::lower_bound(entries.begin(), entries.end(), key,
                                           [](const TagIdPair& e, int32_t k) { return e.key < k; });
    return it != entries.end() && it->key == key ? it->value : fallback;
}

namespace {

// Bytewise, unsigned, the shorter first when one text starts the other.
bool textBefore(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
    const int c = std::memcmp(a, b, std::min(aLength, bLength));
    // Equal texts give false both ways, the strict order that the sorts and searches here require.
    // "ab" against "abc" compares equal over two bytes, and then 2 < 3 puts "ab" first.
    return c != 0 ? c < 0 : aLength < bLength;
}

template <bool Swapped>
int32_t readInt(ArchiveReader& reader) {
    int32_t value = 0;
    readField<Swapped>(reader, value);
    return value;
}

// Goes through int8_t to restore the sign: a stored byte 0xFF comes back as -1, not 255. One byte
// has no byte order, so there is no swapped form.
int32_t readSignedByte(ArchiveReader& reader) {
    uint8_t byte = 0;
    reader.readValue(&byte);
    return static_cast<int8_t>(byte);
}

// Keeps the low eight bits, so values from -128 to 127 survive a round trip; 200 would be read
// back as -56.
void writeSignedByte(ArchiveWriter& writer, int32_t value) {
    writer.writeValue(static_cast<uint8_t>(static_cast<int8_t>(value)));
}

template <bool Swapped>
bool readCount(ArchiveReader& reader, uint32_t elementSize, const char* what, uint32_t* count) {
    *count = readStoredCount<Swapped>(reader);
    // The count is already in the caller's variable when it is refused, so callers must go by the
    // result and not by the count. They leave their list empty in that case.
    return acceptStoredCount(reader, *count, elementSize, what);
}

// ---- Named records ----

template <bool Swapped>
void readParam(ArchiveReader& reader, ProgramParam& p) {
    // Three words and two bytes make 14 bytes, which the alignment rounds up to the 16 that
    // readParams uses as the element size.
    p.nameIndex = readInt<Swapped>(reader);
    p.location = readInt<Swapped>(reader);
    p.arraySize = readInt<Swapped>(reader);
    p.dataType = readSignedByte(reader);
    reader.readValue(&p.dimension);
    reader.align4();
}

void writeParam(ArchiveWriter& writer, const ProgramParam& p) {
    writer.writeValue(p.nameIndex);
    writer.writeValue(p.location);
    writer.writeValue(p.arraySize);
    writeSignedByte(writer, p.dataType);
    writer.writeValue(p.dimension);
    writer.align4();
}

template <bool Swapped>
void readParams(ArchiveReader& reader, DynamicArray<ProgramParam>& params) {
    uint32_t count = 0;
    params.clear();
    // The count is checked against the element size before the resize, so that a damaged count is
    // not turned straight into an allocation.
    if (!readCount<Swapped>(reader, 16, "program parameter", &count)) return;
    params.resize(static_cast<int32_t>(count));
    for (ProgramParam& p : params) readParam<Swapped>(reader, p);
}

void writeParams(ArchiveWriter& writer, const DynamicArray<ProgramParam>& params) {
    writer.writeValue(static_cast<uint32_t>(params.size()));
    for (const ProgramParam& p : params) writeParam(writer, p);
}

// Records of an index and `Words` further int32 fields.
template <bool Swapped, typename R, size_t Words>
void readWordRecords(ArchiveReader& reader, DynamicArray<R>& records, int32_t R::*const (&fields)[Words],
                     const char* what) {
    uint32_t count = 0;
    records.clear();
    // The size check follows the field table: two fields make records of 12 bytes, one field makes
    // records of 8.
    if (!readCount<Swapped>(reader, 4 * (1 + Words), what, &count)) return;
    records.resize(static_cast<int32_t>(count));
    for (R& r : records) {
        r.nameIndex = readInt<Swapped>(reader);
        for (int32_t R::*field : fields) r.*field = readInt<Swapped>(reader);
    }
}

// Emits the index and then the fields in table order. Handing the same table to readWordRecords is
// what keeps both directions in step.
template <typename R, size_t Words>
void writeWordRecords(ArchiveWriter& writer, const DynamicArray<R>& records, int32_t R::*const (&fields)[Words]) {
    writer.writeValue(static_cast<uint32_t>(records.size()));
    for (const R& r : records) {
        writer.writeValue(r.nameIndex);
        for (int32_t R::*field : fields) writer.writeValue(r.*field);
    }
}

// The order of the members in these tables is the stored order, for reading and for writing.
// Adding or moving an entry changes the format and the record size derived from it.
constexpr int32_t ProgramRandomWriteBinding::*kRandomWriteFields[] = {&ProgramRandomWriteBinding::slot,
                                                                       &ProgramRandomWriteBinding::secondValue};
constexpr int32_t ProgramBufferBinding::*kBufferFields[] = {&ProgramBufferBinding::slot};
constexpr int32_t ConstantBufferBinding::*kConstantBufferBindingFields[] = {&ConstantBufferBinding::bindPoint};

// ---- Descriptions ----

template <bool Swapped>
void readDescription(ArchiveReader& reader, ProgramDescription& d, ProgramErrorList* errors) {
    // Fills the description with indices alone; the names and the keyword set follow in
    // resolveProgramNamesAfterRead, once the whole pass has been read.
    d.embeddedBlobIndex = readInt<Swapped>(reader);
    uint32_t count = 0;
    d.channelBindings.pairs.clear();
    d.channelBindings.mask = 0;
    if (readCount<Swapped>(reader, 2, "channel binding", &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t channel = readSignedByte(reader);
            const int32_t slot = readSignedByte(reader);
            // Pairs go through add instead of straight into the array, so a pair can be refused
            // and noted in the error list while reading goes on at the next one.
            ChannelBindingList::add(d.channelBindings, channel, slot, true, errors);
        }
    }
    // Pairs take two bytes each: three pairs end after 6 bytes, and two bytes of padding precede
    // the mask.
    reader.align4();
    // The stored mask is that of the writer's list, pairs refused here included.
    readField<Swapped>(reader, d.channelBindings.mask);

    d.keywordIndices.clear();
    if (readCount<Swapped>(reader, 2, "keyword index", &count)) {
        d.keywordIndices.resize(static_cast<int32_t>(count));
        for (int16_t& index : d.keywordIndices) {
            if constexpr (Swapped) {
                reader.readValueSwapped(&index);
            } else {
                reader.readValue(&index);
            }
        }
    }
    // No alignment stands between the keyword indices and these two bytes. Two indices and the two
    // bytes make 6 bytes, so the alignment after them skips 2; with three indices it skips none.
    d.programProfile = readSignedByte(reader);
    d.programType = readSignedByte(reader);
    reader.align4();

    readParams<Swapped>(reader, d.vectorParams);
    readParams<Swapped>(reader, d.matrixParams);

    d.textureBindings.clear();
    if (readCount<Swapped>(reader, 16, "texture binding", &count)) {
        d.textureBindings.resize(static_cast<int32_t>(count));
        for (ProgramTextureBinding& t : d.textureBindings) {
            t.nameIndex = readInt<Swapped>(reader);
            t.textureUnit = readInt<Swapped>(reader);
            t.samplerIndex = readInt<Swapped>(reader);
            t.dimension = readSignedByte(reader);
            // Aligns within each element: three words and one byte are 13 bytes, padded to the 16
            // given to the count check.
            reader.align4();
        }
    }
    readWordRecords<Swapped>(reader, d.bufferBindings, kBufferFields, "buffer binding");

    d.constantBuffers.clear();
    // 16 bytes is a constant buffer without members: the name index, two zero counts and the byte
    // size. Members add to that, so the check is a lower bound.
    if (readCount<Swapped>(reader, 16, "constant buffer", &count)) {
        d.constantBuffers.resize(static_cast<int32_t>(count));
        for (ProgramConstantBuffer& cb : d.constantBuffers) {
            cb.nameIndex = readInt<Swapped>(reader);
            // Matrix members are stored before vector members. Both lists have the same record
            // layout, so exchanging the two calls would go unnoticed by the reader and mix up the
            // members.
            readParams<Swapped>(reader, cb.matrixMembers);
            readParams<Swapped>(reader, cb.vectorMembers);
            cb.byteSize = readInt<Swapped>(reader);
        }
    }
    readWordRecords<Swapped>(reader, d.constantBufferBindings, kConstantBufferBindingFields,
                             "constant-buffer binding");
    readWordRecords<Swapped>(reader, d.randomWriteBindings, kRandomWriteFields, "random-write binding");
}

// Mirrors readDescription field by field, padding included. It writes the indices as they stand in
// the records, so prepareProgramNamesForWrite has to run on the pass beforehand.
void writeDescription(ArchiveWriter& writer, const ProgramDescription& d) {
    writer.writeValue(d.embeddedBlobIndex);
    writer.writeValue(static_cast<uint32_t>(d.channelBindings.pairs.size()));
    for (const ChannelBinding& pair : d.channelBindings.pairs) {
        writeSignedByte(writer, pair.channel);
        writeSignedByte(writer, pair.slot);
    }
    writer.align4();
    writer.writeValue(d.channelBindings.mask);
    writer.writeValue(static_cast<uint32_t>(d.keywordIndices.size()));
    for (int16_t index : d.keywordIndices) writer.writeValue(index);
    writeSignedByte(writer, d.programProfile);
    writeSignedByte(writer, d.programType);
    writer.align4();
    writeParams(writer, d.vectorParams);
    writeParams(writer, d.matrixParams);
    writer.writeValue(static_cast<uint32_t>(d.textureBindings.size()));
    for (const ProgramTextureBinding& t : d.textureBindings) {
        writer.writeValue(t.nameIndex);
        writer.writeValue(t.textureUnit);
        writer.writeValue(t.samplerIndex);
        writeSignedByte(writer, t.dimension);
        writer.align4();
    }
    writeWordRecords(writer, d.bufferBindings, kBufferFields);
    writer.writeValue(static_cast<uint32_t>(d.constantBuffers.size()));
    for (const ProgramConstantBuffer& cb : d.constantBuffers) {
        writer.writeValue(cb.nameIndex);
        writeParams(writer, cb.matrixMembers);
        writeParams(writer, cb.vectorMembers);
        writer.writeValue(cb.byteSize);
    }
    writeWordRecords(writer, d.constantBufferBindings, kConstantBufferBindingFields);
    writeWordRecords(writer, d.randomWriteBindings, kRandomWriteFields);
}

// The least a stored description takes: index, two counts, mask, bytes and
// align, seven list counts.
constexpr uint32_t kMinimumDescriptionSize = 4 + 4 + 4 + 4 + 4 + 7 * 4;

// ---- Name tables ----

template <bool Swapped>
void readNameTable(ArchiveReader& reader, ProgramNameTable& table) {
    uint32_t count = 0;
    table.entries.clear();
    // 8 bytes is the least an entry can take, that of an empty text and its index word.
    if (!readCount<Swapped>(reader, 8, "program name", &count)) return;
    table.entries.resize(static_cast<int32_t>(count));
    for (ProgramNameEntry& e : table.entries) {
        readField<Swapped>(reader, e.text);
        reader.align4();
        // The index is stored with each entry because the table is ordered by text; the position
        // of an entry says nothing about its index.
        e.index = readInt<Swapped>(reader);
    }
}

void writeNameTable(ArchiveWriter& writer, const ProgramNameTable& table) {
    writer.writeValue(static_cast<uint32_t>(table.entries.size()));
    for (const ProgramNameEntry& e : table.entries) {
        writeField(writer, e.text);
        writer.align4();
        writer.writeValue(e.index);
    }
}

// Reorders the entries without touching their index values, so the indices already placed in
// records stay valid.
void sortNameTable(ProgramNameTable& table) {
    std::sort(table.entries.begin(), table.entries.end(), [](const ProgramNameEntry& a, const ProgramNameEntry& b) {
        return textBefore(a.text.c_str(), a.text.size(), b.text.c_str(), b.text.size());
    });
}

// The one list of places where a description holds a table name, used for both interning and
// resolving. A new kind of named record must be added here, or its name is neither stored nor
// restored. The visiting order also decides which index a name gets on writing, so changing it
// changes the stored bytes.
template <typename F>
void forEachNamedRecord(ProgramDescription& d, F&& visit) {
    for (ProgramParam& p : d.vectorParams) visit(p.name, p.nameIndex);
    for (ProgramParam& p : d.matrixParams) visit(p.name, p.nameIndex);
    for (ProgramTextureBinding& t : d.textureBindings) visit(t.name, t.nameIndex);
    for (ProgramRandomWriteBinding& r : d.randomWriteBindings) visit(r.name, r.nameIndex);
    for (ProgramConstantBuffer& cb : d.constantBuffers) visit(cb.name, cb.nameIndex);
    for (ProgramConstantBuffer& cb : d.constantBuffers) {
        for (ProgramParam& p : cb.vectorMembers) visit(p.name, p.nameIndex);
        for (ProgramParam& p : cb.matrixMembers) visit(p.name, p.nameIndex);
    }
    for (ConstantBufferBinding& b : d.constantBufferBindings) visit(b.name, b.nameIndex);
    for (ProgramBufferBinding& b : d.bufferBindings) visit(b.name, b.nameIndex);
}

}  // namespace

// Returns the index of the text, adding an entry if there is none. The table must be sorted by
// text, and its indices must run from 0 to size - 1, because the current size serves as the next
// free index.
int32_t internProgramName(ProgramNameTable& table, const char* text) {
    for (const ProgramNameEntry& e : table.entries) {
        if (std::strcmp(e.text.c_str(), text) == 0) return e.index;
    }
    const int32_t index = table.entries.size();
    ProgramNameEntry entry;
    entry.text.assign(text, std::strlen(text));
    entry.index = index;
    ProgramNameEntry* at = std::lower_bound(
        table.entries.begin(), table.entries.end(), entry, [](const ProgramNameEntry& a, const ProgramNameEntry& b) {
            return textBefore(a.text.c_str(), a.text.size(), b.text.c_str(), b.text.size());
        });
    // Taken before push_back, which may move the array. Adding "b" to "a" (index 0) and "c" (index
    // 1) gives it index 2 at position 1, so the table reads a 0, b 2, c 1.
    const int32_t position = static_cast<int32_t>(at - table.entries.begin());
    table.entries.push_back(std::move(entry));
    std::rotate(table.entries.begin() + position, table.entries.end() - 1, table.entries.end());
    return index;
}

// Rebuilds the name table from scratch and overwrites the indices in the records, so it must run
// before either is written. Names are numbered as first met and the table is sorted at the end:
// meeting "b", "a", "b" gives b 0 and a 1, stored as a 1, b 0.
void prepareProgramNamesForWrite(PassRecord& pass) {
    pass.nameTable.entries.clear();
    // Names are viewed through the records, which stay put while the pass is walked.
    std::unordered_map<std::string_view, int32_t> indices;
    auto intern = [&](const char* text) {
        // The table size is the index a new name would get; for a name already present,
        // try_emplace ignores it and hands back the earlier one. The map holds a view of the text,
        // so the text must outlive the walk.
        auto [it, added] = indices.try_emplace(std::string_view(text), pass.nameTable.entries.size());
        if (added) {
            ProgramNameEntry& e = pass.nameTable.entries.emplace_back();
            e.text.assign(text, std::strlen(text));
            e.index = it->second;
        }
        return it->second;
    };
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        if ((pass.stageMask & (1u << stage)) == 0) continue;
        for (ProgramDescription& d : pass.programs[stage].variants) {
            forEachNamedRecord(d, [&](EngineString& name, int32_t& index) { index = intern(name.c_str()); });
            // Starts a new list, since the old one may hold indices into the table just cleared.
            // The keyword bits are the source, and the list is rebuilt from them in ascending bit
            // order.
            d.keywordIndices = DynamicArray<int16_t>(kMemShaderRuntime);
            for (int32_t bit = 0; bit < 256; ++bit) {
                if (d.keywords.isEnabled(bit)) {
                    // Keyword names share the table with parameter and binding names, so a text
                    // used as both gets one entry and one index.
                    d.keywordIndices.push_back(static_cast<int16_t>(intern(keywordNameForIndex(bit))));
                }
            }
        }
    }
    // Sorting has to wait until the walk is over: while names are being added, the index of an
    // entry equals its position.
    sortNameTable(pass.nameTable);
}

// Needs the name table, the stage mask and the descriptions to be in place. Names are looked up by
// the stored index, not by table position.
void resolveProgramNamesAfterRead(PassRecord& pass) {
    // Each table entry's keyword bit is asked of the registry once, on first
    // use: every variant of a pass names keywords from the same few entries.
    constexpr int32_t kBitNotAsked = -2;
    struct Entry {
        const EngineString* text;
        int32_t keywordBit;
    };
    std::unordered_map<int32_t, Entry> entries;
    entries.reserve(static_cast<size_t>(pass.nameTable.entries.size()));
    // If two entries carry the same index, the first one counts. The map points at the table's
    // texts, so the table must not change while it is in use.
    for (const ProgramNameEntry& e : pass.nameTable.entries) entries.try_emplace(e.index, Entry{&e.text, kBitNotAsked});
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        if ((pass.stageMask & (1u << stage)) == 0) continue;
        for (ProgramDescription& d : pass.programs[stage].variants) {
            forEachNamedRecord(d, [&](EngineString& name, int32_t& index) {
                // An index of -1 means no table name and leaves the record's name as it is; so
                // does an index the table doesn't hold.
                if (index == -1) return;
                auto it = entries.find(index);
                if (it != entries.end()) name = *it->second.text;
            });
            d.keywords.reset();
            for (int16_t stored : d.keywordIndices) {
                // The stored 16 bits are read as unsigned, which doubles the usable range: index
                // 40000 is stored as -25536 and becomes 40000 again here. Without the cast it
                // would match no entry.
                auto it = entries.find(static_cast<uint16_t>(stored));
                if (it == entries.end()) continue;
                Entry& entry = it->second;
                if (entry.keywordBit == kBitNotAsked) entry.keywordBit = keywordIndexForName(entry.text->c_str());
                // A negative answer from the registry is remembered too and enables nothing, so a
                // keyword without a bit is dropped from the variant's set.
                if (entry.keywordBit >= 0) d.keywords.enable(entry.keywordBit);
            }
        }
    }
}

// ---- Tag maps ----

struct TagTextPair {
    EngineString key;
    EngineString value;
};

template <bool Swapped>
void readField(ArchiveReader& reader, TagMap& tags) {
    uint32_t count = 0;
    // The map is not cleared, neither here nor later: stored tags are set over those already
    // present.
    if (!readCount<Swapped>(reader, 8, "tag", &count)) return;
    DynamicArray<TagTextPair> texts(kMemScratch);
    texts.resize(static_cast<int32_t>(count));
    for (TagTextPair& pair : texts) {
        readField<Swapped>(reader, pair.key);
        reader.align4();
        readField<Swapped>(reader, pair.value);
        reader.align4();
    }
    // The first of equal keys is kept: a stable sort brings equal keys
    // together in stored order.
    std::stable_sort(texts.begin(), texts.end(), [](const TagTextPair& a, const TagTextPair& b) {
        return textBefore(a.key.c_str(), a.key.size(), b.key.c_str(), b.key.size());
    });
    for (int32_t i = 0; i < texts.size(); ++i) {
        // TagMap::set overwrites, so without this skip the last of equal keys would win. Comparing
        // with the direct neighbour is enough after the sort, also for three or more equal keys.
        if (i > 0 && texts[i].key == texts[i - 1].key) continue;
        tags.set(tagNameToId(texts[i].key.c_str()), tagNameToId(texts[i].value.c_str()));
    }
}

// Entries are in id order in memory. Sorting them by key text makes the stored order independent
// of which ids the registry gave out.
void writeField(ArchiveWriter& writer, const TagMap& tags) {
    struct Texts {
        const char* key;
        const char* value;
    };
    DynamicArray<Texts> texts(kMemScratch);
    // Holds the registry's pointers without copying the texts, so they must stay valid until the
    // last pair is written.
    for (const TagIdPair& e : tags.entries) texts.push_back({tagIdToName(e.key), tagIdToName(e.value)});
    std::sort(texts.begin(), texts.end(), [](const Texts& a, const Texts& b) {
        return textBefore(a.key, std::strlen(a.key), b.key, std::strlen(b.key));
    });
    writer.writeValue(static_cast<uint32_t>(texts.size()));
    for (const Texts& t : texts) {
        writeStringBytes(writer, t.key, static_cast<uint32_t>(std::strlen(t.key)));
        writer.align4();
        writeStringBytes(writer, t.value, static_cast<uint32_t>(std::strlen(t.value)));
        writer.align4();
    }
}

// The converting and schema forms see the map as its list of text pairs.
struct TagTextEntry {
    static constexpr const char* kTypeName = "TagEntry";
    EngineString key;
    EngineString value;
    template <typename Kind>
    void transferFields(Kind& kind) {
        // These field names and the alignment after each text describe the same layout that the
        // streamed read and write use, and have to change together with them.
        kind.field("key", key);
        kind.align();
        kind.field("value", value);
        kind.align();
    }
};

struct TagTextMap {
    static constexpr const char* kTypeName = "TagMap";
    DynamicArray<TagTextEntry> entries = DynamicArray<TagTextEntry>(kMemScratch);
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("entries", entries);
    }
};

void schemaField(SchemaTreeBuilder& builder, const char* name, const TagMap&, uint32_t metaFlags) {
    // An empty list is enough, because the schema describes the shape of the data; the map passed
    // in is not looked at.
    TagTextMap texts;
    schemaField(builder, name, texts, metaFlags);
}

// Follows the same rule as the streamed read: a stable sort by key, the first of equal keys kept,
// and the result set over what the map already holds.
void convertField(ConvertingReader& reader, const char* name, TagMap& tags) {
    TagTextMap texts;
    convertField(reader, name, texts);
    DynamicArray<TagTextEntry>& entries = texts.entries;
    std::stable_sort(entries.begin(), entries.end(), [](const TagTextEntry& a, const TagTextEntry& b) {
        return textBefore(a.key.c_str(), a.key.size(), b.key.c_str(), b.key.size());
    });
    for (int32_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && entries[i].key == entries[i - 1].key) continue;
        tags.set(tagNameToId(entries[i].key.c_str()), tagNameToId(entries[i].value.c_str()));
    }
}

// ---- Pass records ----

template <bool Swapped>
void readField(ArchiveReader& reader, PassRecord& pass) {
    readNameTable<Swapped>(reader, pass.nameTable);
    pass.passType = readInt<Swapped>(reader);
    readField<Swapped>(reader, pass.stateBlock);
    readField<Swapped>(reader, pass.stageMask);
    // Slot 0 has no list in the stored form, so this loop and the writer's both start at 1. The
    // lists are present for each later stage whatever the stage mask says.
    for (int32_t stage = 1; stage < kProgramStageCount; ++stage) {
        DynamicArray<ProgramDescription>& variants = pass.programs[stage].variants;
        uint32_t count = 0;
        variants.clear();
        // The minimum size comes to 48 bytes: five words for index, channel count, mask, keyword
        // count and the two padded bytes, then seven list counts of four bytes each.
        if (!readCount<Swapped>(reader, kMinimumDescriptionSize, "program description", &count)) continue;
        variants.resize(static_cast<int32_t>(count));
        for (ProgramDescription& d : variants) readDescription<Swapped>(reader, d, &pass.readErrors);
    }
    readField<Swapped>(reader, pass.trailingFlag);
    reader.align4();
    readField<Swapped>(reader, pass.usePassText);
    reader.align4();
    readField<Swapped>(reader, pass.name);
    reader.align4();
    readField<Swapped>(reader, pass.grabTextureName);
    reader.align4();
    readField<Swapped>(reader, pass.tags);
    // Comes after the descriptions because it works on all of them at once, with the mask and the
    // table read above.
    resolveProgramNamesAfterRead(pass);
}

void writeField(ArchiveWriter& writer, PassRecord& pass) {
    // Must come first: it fills the table written next and the indices that writeDescription
    // emits. This is why the pass is not const.
    prepareProgramNamesForWrite(pass);
    writeNameTable(writer, pass.nameTable);
    writer.writeValue(pass.passType);
    writeField(writer, pass.stateBlock);
    writer.writeValue(pass.stageMask);
    for (int32_t stage = 1; stage < kProgramStageCount; ++stage) {
        const DynamicArray<ProgramDescription>& variants = pass.programs[stage].variants;
        writer.writeValue(static_cast<uint32_t>(variants.size()));
        for (const ProgramDescription& d : variants) writeDescription(writer, d);
    }
    writer.writeValue(pass.trailingFlag);
    writer.align4();
    writeField(writer, pass.usePassText);
    writer.align4();
    writeField(writer, pass.name);
    writer.align4();
    writeField(writer, pass.grabTextureName);
    writer.align4();
    writeField(writer, pass.tags);
}

template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<PassRecord>& passes) {
    uint32_t count = 0;
    passes.clear();
    if (!readCount<Swapped>(reader, PassRecord::kMinimumStoredSize, PassRecord::kTypeName, &count)) return;
    passes.resize(static_cast<int32_t>(count));
    // Each pass brings its own name table and resolves it before the next pass is read; indices
    // mean nothing across passes.
    for (PassRecord& pass : passes) readField<Swapped>(reader, pass);
}

void writeField(ArchiveWriter& writer, DynamicArray<PassRecord>& passes) {
    writer.writeValue(static_cast<uint32_t>(passes.size()));
    for (PassRecord& pass : passes) writeField(writer, pass);
}

// The template bodies live in this source file, so callers elsewhere can link only against forms
// instantiated here. Each type needs both byte orders.
template void readField<false>(ArchiveReader&, TagMap&);
template void readField<true>(ArchiveReader&, TagMap&);
template void readField<false>(ArchiveReader&, PassRecord&);
template void readField<true>(ArchiveReader&, PassRecord&);
template void readField<false>(ArchiveReader&, DynamicArray<PassRecord>&);
template void readField<true>(ArchiveReader&, DynamicArray<PassRecord>&);

}  // namespace engine
