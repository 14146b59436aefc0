// Opens arbitrary bytes as an object file and reads every object it lists into
// an object of its class: the engine's own classes and a small node class with
// a reference, a string and an array. Whatever the bytes, opening must end in
// open, refused or too new, and every read must stay inside the file without
// a crash, an out-of-bounds access or an allocation the bytes cannot pay for.
//
// Seeds: the tools' object-file writer, every version in both byte orders
// (below 13 and two later ones with schema trees), with script references,
// external files and split types.

#include <cstdint>
#include <cstring>
#include <string>

#include "objectfiles/ObjectFileWriter.h"
#include "objects/entities/ContentObject.h"
#include "objects/entities/EngineClasses.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/files/ObjectFileReader.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "support/FuzzSeeds.h"

namespace {

using namespace engine;

// The seeds store this id as their type's class and registerFuzzClasses registers FuzzNode under
// it, so the objects of a seed resolve to FuzzNode when read back. Both uses must keep the same
// value.
constexpr ClassId kFuzzNodeId = 360;
ClassDescriptor gFuzzNodeDescriptor;

// Its stored form mixes plain numbers, references, a lone byte that needs padding and two members
// of variable length. Because that layout is fixed here, nodeBytes can swap a written stream value
// by value.
class FuzzNode : public ContentObject {
public:
    using ContentObject::ContentObject;
    const ClassDescriptor* classDescriptor() const override { return &gFuzzNodeDescriptor; }

    int32_t value = 0;
    float weight = 0;
    ObjectReference next;
    uint8_t flag = 0;
    StdString label;
    DynamicArray<ObjectReference> children{kMemDefault};

    // One field list serves all five transfers below, so the schema, the reads and the write agree
    // on order and padding. A member template cannot be virtual, which is why each override wraps
    // its archive in a kind and calls this. The order is also the stored layout: adding, moving or
    // resizing a field means changing the widths in nodeBytes as well.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("value", value);
        kind.field("weight", weight);
        kind.field("next", next, kMetaFollowReference);
        kind.field("flag", flag);
        // value, weight and next take 4 + 4 + 12 = 20 bytes, so flag sits at offset 20 and three
        // bytes of padding put the label's length at 24.
        kind.align();
        kind.field("label", label);
        kind.align();
        kind.field("children", children, kMetaFollowReference);
    }
    void transferSafeRead(ConvertingReader& transfer) override {
        ConvertingReadKind kind{transfer};
        transferFields(kind);
    }
    void transferSchema(SchemaTreeBuilder& transfer) override {
        SchemaKind kind{transfer};
        transferFields(kind);
    }
    void transferRead(ArchiveReader& transfer) override {
        StreamReadKind<false> kind{transfer};
        transferFields(kind);
    }
    void transferReadSwapped(ArchiveReader& transfer) override {
        StreamReadKind<true> kind{transfer};
        transferFields(kind);
    }
    void transferWrite(ArchiveWriter& transfer) override {
        StreamWriteKind kind{transfer};
        transferFields(kind);
    }
};

void registerFuzzClasses() {
    registerClassRecord(makeClassRegistration(&gFuzzNodeDescriptor, ContentObject::staticDescriptor(),
                                              &createObjectFactory<FuzzNode>, "FuzzNode", kFuzzNodeId,
                                              sizeof(FuzzNode), false));
}

// The order matters: the registration function has to be added before registerAllClasses runs, and
// the type registry is finalized once the classes are in it. The static initializer makes later
// calls do nothing, which counts because every fuzz input calls this.
void setUpOnce() {
    static bool done = [] {
        addClassRegistrationFunction(&registerFuzzClasses);
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        createObjectFileManager();
        return true;
    }();
    (void)done;
}

tools::Bytes nodeBytes(int32_t value, int64_t next, const char* label, bool bigEndian) {
    FuzzNode node(kMemDefault, 0);
    node.value = value;
    node.weight = 1.5f;
    node.flag = 1;
    node.label = label;
    // 77 is an in-memory id that only has to match the key of the map given to the writer, which
    // replaces it with the pair 0 and next. With next 0 the field is null, while the single child
    // still goes through 77 and is stored with id 0.
    node.next.instanceId = next ? 77 : 0;
    node.children.push_back(ObjectReference{77});
    tools::Bytes bytes = tools::writeObjectBytes(&node, {{77, StoredObjectReference{0, next}}});
    if (!bigEndian) return bytes;
    // value, weight, the reference, the flag byte and its padding, the label's
    // length, characters and padding, the children's count and one reference.
    std::vector<uint8_t> widths = {4, 4, 4, 8, 1, 1, 1, 1, 4};
    const size_t length = std::strlen(label);
    // Characters and padding are single bytes, which swapping leaves alone. The label "node" has
    // length 4 and needs no padding; one of length 5 would need 3. Without the outer % 4, a length
    // that is a multiple of four would count 4 bytes too many and misplace the widths after it.
    for (size_t i = 0; i < length + (4 - length % 4) % 4; ++i) widths.push_back(1);
    for (uint8_t w : {4, 4, 8}) widths.push_back(w);
    return tools::swapValues(bytes, widths);
}

}  // namespace

void writeFuzzSeeds() {
    setUpOnce();
    ReflectedObject* sample = createObjectOfClass(&gFuzzNodeDescriptor, 0, kMemObjectCreation, kCreateRegisterLocked);
    for (uint32_t version = 0; version <= 17; ++version) {
        for (bool big : {false, true}) {
            tools::ObjectFileWriter writer;
            writer.version = version;
            writer.bigEndian = big;
            writer.schemaTreesPresent = version == 13 || version == 17;
            const int32_t type = writer.addType(kFuzzNodeId);
            // Below 13 the type is given a tree whatever the flag says; from 13 on the flag
            // decides, so 14, 15 and 16 are seeded without one.
            if (version < 13 || writer.schemaTreesPresent) {
                writer.types[type].schemaTree = tools::schemaBlobFor(sample, version, big);
            }
            // The objects form a chain: 1 refers to 2, 2 refers to 3, and 3 has a null next.
            for (int32_t i = 1; i <= 3; ++i) writer.addObject(i, type, nodeBytes(i, i < 3 ? i + 1 : 0, "node", big));
            writer.externals.push_back({"skipped", {1, 2, 3, 4}, 0, "other/file"});
            if (version >= 15) {
                writer.scriptReferences.push_back({1, 9});
                // This is the object with id 2; its index 0 picks the one script reference added
                // just above.
                writer.objects[1].scriptTypeIndex = 0;
            }
            writer.trailingText = "end";
            const tools::Bytes bytes = writer.build();
            const std::string name = "v" + std::to_string(version) + (big ? "big" : "little");
            engine::fuzz::addSeed(name.c_str(), bytes.data(), bytes.size());
        }
    }
    destroyObjectIgnoringFiles(sample);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUpOnce();
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size), kMemDefault);
    // An empty input may come with a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (size) std::memcpy(bytes.data(), data, size);
    ByteArrayPageSource source(&bytes);
    ObjectFileReader* reader = ObjectFileReader::create();
    const int32_t result = reader->openSource(&source, false, nullptr, 0, 0, kObjectFileWholeSource);
    ENGINE_FUZZ_CHECK(result == kObjectFileOpen || result == kObjectFileRefused || result == kObjectFileTooNew);
    if (result == kObjectFileOpen) {
        for (const ObjectTableEntry& entry : reader->objects()) {
            const ClassDescriptor* type = reader->classOfObject(entry.pathId);
            // The bytes choose the class, so an entry may name one that is unknown, has no factory
            // or is abstract; there is no object to read into and the entry is passed over.
            if (type == nullptr || type->factory == nullptr || type->isAbstract) continue;
            ReflectedObject* object = createObjectOfClass(type, 0, kMemObjectCreation, kCreateRegisterLocked);
            if (object == nullptr) continue;
            const SchemaTree* tree = nullptr;
            bool throughSchema = false;
            // The outcome is ignored, since a failed read is as acceptable here as a finished one.
            // The object is destroyed either way, so nothing read from one entry stays for the
            // next.
            reader->readObject(entry.pathId, true, &tree, &throughSchema, object);
            destroyObjectIgnoringFiles(object);
        }
    }
    // The reader goes first, while the source and the bytes it was opened on still exist; both are
    // locals that end with this function.
    reader->release();
    return 0;
}
