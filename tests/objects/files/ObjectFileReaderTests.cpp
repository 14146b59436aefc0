#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string_view>

#include "ObjectFileTestHelpers.h"
#include "core/memory/Memory.h"
#include "objects/files/CompanionBlob.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "schema/SchemaBlobWriter.h"

namespace engine::test {
namespace {

using tools::Bytes;
using tools::ObjectFileWriter;

// Texts built by appending: GCC 12 warns falsely on some inlined string additions.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

// A reader over bytes in memory; released with the holder.
class OpenedBytes {
public:
    explicit OpenedBytes(const Bytes& bytes, uint32_t flags = 0, CompanionBlob* companion = nullptr)
        : array_(kMemDefault), source_(&array_) {
        array_.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemDefault);
        if (!bytes.empty()) std::memcpy(array_.data(), bytes.data(), bytes.size());
        reader = ObjectFileReader::create();
        CompanionBlob* companions[3] = {companion, nullptr, nullptr};
        result = reader->openSource(&source_, false, companions, flags, 0, kObjectFileWholeSource);
    }
    ~OpenedBytes() { reader->release(); }

    ObjectFileReader* reader;
    int32_t result;

private:
    DynamicArray<uint8_t> array_;
    ByteArrayPageSource source_;
};

FileNode* readNode(ObjectFileReader* reader, int64_t pathId, bool expectConverted = false) {
    auto* node = static_cast<FileNode*>(createObjectOfClass(&gFileNodeDescriptor, 0, kMemObjectCreation,
                                                            kCreateRegisterLocked));
    const SchemaTree* tree = nullptr;
    bool throughSchema = !expectConverted;
    reader->readObject(pathId, true, &tree, &throughSchema, node);
    EXPECT_EQ(throughSchema, expectConverted);
    EXPECT_EQ(tree != nullptr, reader->hasSchemaTrees());
    return node;
}

class ObjectFileReaderTest : public ObjectFilesFixture {};

struct VersionCase {
    uint32_t version;
    bool bigEndian;
    bool trees;
};

class ObjectFileVersionTest : public ObjectFilesFixture, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ObjectFileVersionTest, OpensAndReadsEveryObject) {
    const VersionCase c = GetParam();
    ObjectFileWriter writer = nodeFile(c.version, c.bigEndian, 3, c.trees);
    // A path id whose big-endian bytes are 00 .. 05.
    writer.addObject(5, 0, nodeBytes(50, {}, c.bigEndian));
    OpenedBytes file(writer.build());
    ASSERT_EQ(file.result, kObjectFileOpen);
    EXPECT_EQ(file.reader->isByteSwapped(), c.bigEndian);
    EXPECT_EQ(file.reader->hasSchemaTrees(), c.trees);
    EXPECT_EQ(file.reader->targetPlatform(), c.version >= 8 ? 5 : -2);
    ASSERT_EQ(file.reader->objects().size(), 4);
    EXPECT_EQ(file.reader->lastPathId(), 5);
    // Version 3 trees carry no meta flags, so they never equal the runtime's
    // (which aligns after the flag byte): its objects are converted.
    const bool converted = c.version == 3;
    for (int64_t pathId : {1, 2, 3, 5}) {
        ASSERT_TRUE(file.reader->hasObject(pathId));
        EXPECT_EQ(file.reader->classOfObject(pathId), &gFileNodeDescriptor);
        FileNode* node = readNode(file.reader, pathId, converted);
        EXPECT_EQ(node->value, 10 * pathId);
        EXPECT_EQ(node->weight, 0.5f);
        EXPECT_EQ(node->flag, 1);
        if (!converted) {
            EXPECT_EQ(node->readSwapped, c.bigEndian);
        }
        EXPECT_TRUE(node->isPersistent());
    }
    // The stored tree equals the runtime's: compared once, then streamed.
    EXPECT_EQ(file.reader->types()[0].layoutState,
              !c.trees ? kLayoutNotCompared : converted ? kLayoutDifferent : kLayoutEqual);
    EXPECT_FALSE(file.reader->hasObject(4));
}

std::vector<VersionCase> allVersions() {
    std::vector<VersionCase> cases;
    for (uint32_t version = 0; version <= 17; ++version) {
        if (version == 1) continue;
        for (bool big : {false, true}) {
            if (version < 13) {
                cases.push_back({version, big, true});
            } else {
                cases.push_back({version, big, false});
                cases.push_back({version, big, true});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Versions, ObjectFileVersionTest, ::testing::ValuesIn(allVersions()), [](const auto& info) {
    return joined({"v", std::to_string(info.param.version), info.param.bigEndian ? "big" : "little",
                   info.param.trees ? "Trees" : ""});
});

TEST_F(ObjectFileReaderTest, OldFilesReadObjectsAtTheirStoredOffsets) {
    // Below version 9 the header's data offset is not used.
    ObjectFileWriter writer = nodeFile(8, false);
    writer.headerDataOffset = 64;
    OpenedBytes file(writer.build());
    ASSERT_EQ(file.result, kObjectFileOpen);
    EXPECT_EQ(readNode(file.reader, 2)->value, 20);
}

struct RefusalCase {
    const char* name;
    uint32_t version;
    std::function<void(ObjectFileWriter&)> edit;
    int32_t expected;
};

TEST_F(ObjectFileReaderTest, HeaderAndBoundsRefusalsAreSilent) {
    const RefusalCase cases[] = {
        {"metadata size all ones", 17, [](ObjectFileWriter& w) { w.headerMetadataSize = 0xffffffffu; }, -1},
        {"version 1", 17, [](ObjectFileWriter& w) { w.headerVersion = 1; }, -1},
        {"version 18 with nonsense", 17,
         [](ObjectFileWriter& w) {
             w.headerVersion = 18;
             w.headerFileSize = 0;
             w.headerDataOffset = 0xffffffffu;
             w.endianFlag = 9;
         },
         1},
        {"version above 17 unsigned", 17, [](ObjectFileWriter& w) { w.headerVersion = 0x80000000u; }, 1},
        {"data offset past the file", 17, [](ObjectFileWriter& w) { w.headerDataOffset = 0x7fffffff; }, -1},
        {"file size 0", 17, [](ObjectFileWriter& w) { w.headerFileSize = 0; }, -1},
        {"file size past the bytes", 17, [](ObjectFileWriter& w) { w.headerFileSize = 1 << 20; }, -1},
        {"metadata past the file", 17, [](ObjectFileWriter& w) { w.headerMetadataSize = 1 << 20; }, -1},
        {"endian flag 2", 17, [](ObjectFileWriter& w) { w.endianFlag = 2; }, -1},
        {"negative type count", 17, [](ObjectFileWriter& w) { w.typeCount = -1; }, -1},
        {"type count the block cannot hold", 17, [](ObjectFileWriter& w) { w.typeCount = 0x10000000; }, -1},
        {"negative object count", 17, [](ObjectFileWriter& w) { w.objectCount = -2; }, -1},
        {"object count the block cannot hold", 17, [](ObjectFileWriter& w) { w.objectCount = 0x7fffffff; }, -1},
        {"script reference count too large", 17, [](ObjectFileWriter& w) { w.scriptReferenceCount = 1000; }, -1},
        {"external count too large", 17, [](ObjectFileWriter& w) { w.externalCount = 1000; }, -1},
        {"type index past the table", 17, [](ObjectFileWriter& w) { w.objects[1].type = 1; }, -1},
        {"negative type index", 16, [](ObjectFileWriter& w) { w.objects[0].type = -1; }, -1},
        {"object past the file", 17, [](ObjectFileWriter& w) { w.objects[2].byteSize = 4096; }, -1},
        {"object range overflows", 17,
         [](ObjectFileWriter& w) {
             w.objects[0].byteStart = 0xfffffff0u;
             w.objects[0].byteSize = 0x20;
         },
         -1},
        {"old: metadata size 0", 8, [](ObjectFileWriter& w) { w.headerMetadataSize = 0; }, -1},
        {"old: metadata larger than the file", 8, [](ObjectFileWriter& w) { w.headerMetadataSize = 1 << 20; }, -1},
        {"old: file size past the bytes", 8, [](ObjectFileWriter& w) { w.headerFileSize = 1 << 20; }, -1},
        {"old: endian flag 7", 0, [](ObjectFileWriter& w) { w.endianFlag = 7; }, -1},
        {"old: an object into the metadata", 6, [](ObjectFileWriter& w) { w.objects[2].byteSize = 40; }, -1},
        {"missing type id without types", 15,
         [](ObjectFileWriter& w) {
             w.types.clear();
             w.typeCount = 0;
         },
         -1},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectFileWriter writer = nodeFile(c.version, false);
        c.edit(writer);
        ReportCapture capture;
        OpenedBytes file(writer.build());
        EXPECT_EQ(file.result, c.expected);
        EXPECT_EQ(capture.count(), 0u);
    }
    ReportCapture capture;
    OpenedBytes shortFile(Bytes(19, 0));
    EXPECT_EQ(shortFile.result, kObjectFileRefused);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(ObjectFileReaderTest, EveryTruncatedMetadataBlockIsRefused) {
    for (bool big : {false, true}) {
        ObjectFileWriter writer = nodeFile(17, big);
        writer.scriptReferences.push_back({1, 9});
        writer.externals.push_back({"skipped", {1, 2, 3, 4}, 3, "other/file"});
        writer.trailingText = "tail";
        const uint32_t full = static_cast<uint32_t>(writer.build().size());
        (void)full;
        ObjectFileWriter probe = writer;
        ASSERT_EQ(OpenedBytes(probe.build()).result, kObjectFileOpen);
        tools::Bytes whole = writer.build();
        const uint32_t metadataBytes = writer.objectOffset(0) - writer.metadataOffset();
        for (uint32_t cut = 0; cut + 8 < metadataBytes; ++cut) {
            ObjectFileWriter truncated = writer;
            truncated.metadataLength = cut;
            ReportCapture capture;
            OpenedBytes file(truncated.build());
            EXPECT_EQ(file.result, kObjectFileRefused) << "cut at " << cut;
            EXPECT_EQ(capture.count(), 0u);
        }
    }
}

TEST_F(ObjectFileReaderTest, AStoredFileReferenceStaysInsideTheDataFolder) {
    struct Case {
        const char* stored;
        bool opens;
        const char* kept;
    };
    const Case cases[] = {
        {"other/file", true, "other/file"},
        {"other//./sub/../file", true, "other/file"},
        {"../outside", false, ""},
        {"a/../../outside", false, ""},
        {"/etc/passwd", false, ""},
    };
    for (const Case& c : cases) {
        ObjectFileWriter writer = nodeFile(17, false);
        writer.externals.push_back({"skipped", {1, 2, 3, 4}, 3, c.stored});
        ReportCapture capture;
        OpenedBytes file(writer.build());
        EXPECT_EQ(file.result, c.opens ? kObjectFileOpen : kObjectFileRefused) << c.stored;
        if (c.opens) {
            ASSERT_EQ(file.reader->externalCount(), 1) << c.stored;
            EXPECT_EQ(file.reader->external(1).path, c.kept) << c.stored;
        } else {
            EXPECT_TRUE(capture.contains(c.stored)) << c.stored;
        }
    }
}

TEST_F(ObjectFileReaderTest, OldTypesTakeTheirObjectsClasses) {
    // Version 15: type ids name types; a negative one is a script type that
    // takes its first object's class; an object of another class gets its own type.
    ObjectFileWriter writer;
    writer.version = 15;
    writer.types.push_back({});
    writer.types[0].typeId = -5;
    writer.types.push_back({});
    writer.types[1].typeId = kFileNodeId;
    writer.types[1].typeHash[0] = 0xabc;
    writer.objects.push_back({1, -5, kFileNodeId, -1, 0, nodeBytes(1), {}, {}});
    writer.objects.push_back({2, kFileNodeId, kFileNodeChildId, -1, 0, nodeBytes(2), {}, {}});
    writer.objects.push_back({3, 999, kFileNodeId, -1, 0, nodeBytes(3), {}, {}});  // missing id: type 0
    OpenedBytes file(writer.build());
    ASSERT_EQ(file.result, kObjectFileOpen);
    const auto& types = file.reader->types();
    ASSERT_EQ(types.size(), 3);
    EXPECT_EQ(types[0].classId, kFileNodeId);
    EXPECT_EQ(types[0].comparable, 0);
    EXPECT_EQ(types[2].classId, kFileNodeChildId);
    EXPECT_EQ(types[2].comparable, 0);
    EXPECT_EQ(types[2].typeHash[0], 0xabcu);  // copied with a non-zero hash
    EXPECT_EQ(file.reader->classOfObject(2), &gFileNodeChildDescriptor);
    EXPECT_EQ(file.reader->objects()[2].typeIndex, 0);
}

TEST_F(ObjectFileReaderTest, VariantDisagreementRefusesAndScriptIndexSplits) {
    for (uint32_t version : {15u, 16u}) {
        SCOPED_TRACE(version);
        ObjectFileWriter split = nodeFile(version, false);
        split.objects[1].scriptTypeIndex = 0;
        split.scriptReferences.push_back({0, 40});
        OpenedBytes splitFile(split.build());
        ASSERT_EQ(splitFile.result, kObjectFileOpen);
        EXPECT_EQ(splitFile.reader->types().size(), 2);
        EXPECT_EQ(splitFile.reader->objects()[1].typeIndex, 1);
        EXPECT_EQ(splitFile.reader->objects()[2].typeIndex, 0);
        ClassId classId;
        StoredObjectReference script;
        MemoryLabel label;
        ASSERT_TRUE(splitFile.reader->objectTypeInfo(2, &classId, &script, &label));
        EXPECT_EQ(script.fileId, 0);
        EXPECT_EQ(script.pathId, 40);
        ASSERT_TRUE(splitFile.reader->objectTypeInfo(1, &classId, &script, &label));
        EXPECT_EQ(script.fileId, -1);
        EXPECT_EQ(script.pathId, 0);
        EXPECT_EQ(label, kMemObjectCreation);

        ObjectFileWriter disagree = nodeFile(version, false);
        disagree.objects[2].variantFlag = 1;
        ReportCapture capture;
        OpenedBytes refused(disagree.build());
        EXPECT_EQ(refused.result, kObjectFileRefused);
        EXPECT_TRUE(capture.contains("'byte array' is damaged")) << "the report names the file";
    }
}

TEST_F(ObjectFileReaderTest, ProducerTextMustMatchWithoutTrees) {
    struct Case {
        const char* text;
        uint32_t flags;
        int32_t objects;
        int32_t expected;
    };
    const std::string build = joined({"anything\n", kRuntimeBuildText});
    const Case cases[] = {
        {kLegacyProducerText, 0, 3, kObjectFileOpen},
        {build.c_str(), 0, 3, kObjectFileOpen},
        {"1.0.0b2", 0, 3, kObjectFileRefused},
        {"line\nother build", 0, 3, kObjectFileRefused},
        {"line\nother build", kReaderBuiltinResourceFile, 3, kObjectFileOpen},
        {"line\nother build", 0, 0, kObjectFileOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ObjectFileWriter writer = nodeFile(17, false, c.objects);
        writer.producerText = c.text;
        ReportCapture capture;
        OpenedBytes file(writer.build(), c.flags);
        EXPECT_EQ(file.result, c.expected);
        EXPECT_EQ(capture.contains("does not match"), c.expected != kObjectFileOpen);
    }
}

TEST_F(ObjectFileReaderTest, OnlyTheListedTargetPlatformsOpen) {
    for (int32_t platform = -1; platform <= 30; ++platform) {
        ObjectFileWriter writer = nodeFile(17, platform % 2 == 0);
        writer.targetPlatform = platform;
        ReportCapture capture;
        OpenedBytes file(writer.build());
        const bool accepted = std::find(std::begin(kAcceptedPlatforms), std::end(kAcceptedPlatforms), platform) !=
                              std::end(kAcceptedPlatforms);
        EXPECT_EQ(file.result, accepted ? kObjectFileOpen : kObjectFileRefused) << platform;
        if (!accepted) {
            EXPECT_TRUE(capture.contains(joined({"platform ", std::to_string(platform)}).c_str()));
        }
    }
}

TEST_F(ObjectFileReaderTest, ClassFixUpsRetypeObjects) {
    const std::pair<ClassId, ClassId> cases[] = {{241, 240}, {243, 273}, {245, 272}, {1012, 1011}, {360, 360}};
    for (const auto& [stored, used] : cases) {
        ObjectFileWriter writer;
        writer.addObject(1, writer.addType(stored), nodeBytes(1));
        OpenedBytes file(writer.build());
        ASSERT_EQ(file.result, kObjectFileOpen);
        ClassId classId = 0;
        ASSERT_TRUE(file.reader->objectTypeInfo(1, &classId, nullptr, nullptr));
        EXPECT_EQ(classId, used) << stored;
    }
}

// A re-typing has a source of another class, so find-or-add never reuses an
// entry for it: every re-typed object appends one, in object order, whether
// its class needs script data (114) or not (241), in both byte orders, read
// through the one-pass version-17 table and the older object entries alike.
TEST_F(ObjectFileReaderTest, EveryReTypedObjectAppendsATypeOfItsOwn) {
    for (const uint32_t version : {17u, 16u}) {
        for (const bool big : {false, true}) {
            SCOPED_TRACE(joined({"version ", std::to_string(version), big ? " big" : " little"}));
            ObjectFileWriter writer;
            writer.version = version;
            writer.bigEndian = big;
            const int32_t fixedUp = writer.addType(241);
            writer.types[fixedUp].typeHash[0] = 7;
            const int32_t script = writer.addType(kScriptComponentClassId, 0, 0);
            const int32_t plain = writer.addType(360);
            writer.scriptReferences.push_back({1, kBuiltinScriptPathId});
            tools::WrittenExternal external;
            external.path = kBuiltinResourceFileName;
            writer.externals.push_back(external);
            const int32_t typeOf[] = {fixedUp, script, fixedUp, plain, script, fixedUp};
            for (int64_t id = 1; id <= 6; ++id) writer.addObject(id, typeOf[id - 1], Bytes(12, 0));
            OpenedBytes file(writer.build());
            ASSERT_EQ(file.result, kObjectFileOpen);

            // The three stored types, then one per re-typed object.
            const ClassId expectedTypes[] = {241, kScriptComponentClassId, 360, 240, kBuiltinScriptComponentClassId,
                                             240, kBuiltinScriptComponentClassId, 240};
            const int32_t expectedIndex[] = {3, 4, 5, 2, 6, 7};
            const DynamicArray<ObjectTypeEntry>& types = file.reader->types();
            ASSERT_EQ(types.size(), 8);
            for (int32_t t = 0; t < types.size(); ++t) EXPECT_EQ(types[t].classId, expectedTypes[t]) << t;
            for (int32_t i = 0; i < 6; ++i) {
                EXPECT_EQ(file.reader->objects()[i].typeIndex, expectedIndex[i]) << "object " << i + 1;
            }
            // Each re-typed 241 carries the source's type hash; none keeps a script index.
            for (const int32_t t : {3, 5, 7}) EXPECT_EQ(types[t].typeHash[0], 7u) << t;
            for (int32_t t = 3; t < types.size(); ++t) EXPECT_EQ(types[t].scriptTypeIndex, -1) << t;
        }
    }
}

TEST_F(ObjectFileReaderTest, BuiltinScriptComponentsBecomeTheBuiltinClass) {
    struct Case {
        const char* name;
        int32_t fileId;
        int64_t pathId;
        uint32_t identifier[4];
        const char* path;
        ClassId expected;
    };
    const Case cases[] = {
        {"identifier", 1, kBuiltinScriptPathId, {0, 0, 14, 0}, "x", kBuiltinScriptComponentClassId},
        {"path", 1, kBuiltinScriptPathId, {0, 0, 0, 0}, kBuiltinResourceFileName, kBuiltinScriptComponentClassId},
        {"other path id", 1, 12001, {0, 0, 14, 0}, kBuiltinResourceFileName, kScriptComponentClassId},
        {"own file", 0, kBuiltinScriptPathId, {0, 0, 14, 0}, kBuiltinResourceFileName, kScriptComponentClassId},
        {"external past the table", 2, kBuiltinScriptPathId, {0, 0, 14, 0}, "x", kScriptComponentClassId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectFileWriter writer;
        writer.addObject(1, writer.addType(kScriptComponentClassId, 0, 0), Bytes(12, 0));
        writer.scriptReferences.push_back({c.fileId, c.pathId});
        tools::WrittenExternal external;
        std::memcpy(external.identifier, c.identifier, 16);
        external.path = c.path;
        writer.externals.push_back(external);
        OpenedBytes file(writer.build());
        ASSERT_EQ(file.result, kObjectFileOpen);
        ClassId classId = 0;
        StoredObjectReference script;
        ASSERT_TRUE(file.reader->objectTypeInfo(1, &classId, &script, nullptr));
        EXPECT_EQ(classId, c.expected);
        if (c.expected == kBuiltinScriptComponentClassId) {
            EXPECT_EQ(script.fileId, -1);  // re-typed without script index
        }
    }
}

TEST_F(ObjectFileReaderTest, WidePathIdsAlignFromTheMetadataStart) {
    for (const char* producer : {"", "a", "ab", "abc"}) {
        for (bool big : {false, true}) {
            ObjectFileWriter writer = nodeFile(14, big);
            writer.producerText = joined({producer, "\n", kRuntimeBuildText});
            OpenedBytes file(writer.build());
            ASSERT_EQ(file.result, kObjectFileOpen);
            ASSERT_EQ(file.reader->objects().size(), 3);
            EXPECT_EQ(file.reader->objects()[2].pathId, 3);
            EXPECT_EQ(readNode(file.reader, 3)->value, 30);
        }
    }
}

TEST_F(ObjectFileReaderTest, ReadsWithTheReadersFlagsAndCompanionsOnlyNatively) {
    for (bool big : {false, true}) {
        CompanionBlob* companion = static_cast<CompanionBlob*>(memAllocate(sizeof(CompanionBlob), 16, kMemFiles, 0,
                                                                           ENGINE_MEM_SITE));
        companion->size = 4;
        companion->bytes = static_cast<uint8_t*>(memAllocate(4, 16, kMemManagers, 0, ENGINE_MEM_SITE));
        OpenedBytes file(nodeFile(17, big).build(), kReaderBuiltinResourceFile, companion);
        ASSERT_EQ(file.result, kObjectFileOpen);
        FileNode* node = readNode(file.reader, 1);
        EXPECT_EQ(node->sawCompanion, !big);
        EXPECT_EQ(node->readFlags, kReaderBuiltinResourceFile | kReaderFlagsAlwaysSet | kArchiveFileReferences |
                                       kArchiveReaderMode | (big ? kArchiveSwapped : 0u));
        EXPECT_EQ(node->getAuxFlags(), kBuiltinResourceAuxFlags);
    }
}

TEST_F(ObjectFileReaderTest, PlainReadsReportEveryLengthMismatch) {
    ObjectFileWriter writer = nodeFile(17, false, 1);
    writer.objects[0].bytes.resize(writer.objects[0].bytes.size() + 8, 0);
    OpenedBytes file(writer.build());
    ASSERT_EQ(file.result, kObjectFileOpen);
    ReportCapture capture;
    readNode(file.reader, 1);
    EXPECT_TRUE(capture.contains("'FileNode'"));
    EXPECT_TRUE(capture.contains("used 24 bytes, but 32 are stored"));
}

TEST_F(ObjectFileReaderTest, AbsentObjectsAndEmptyFiles) {
    OpenedBytes empty(nodeFile(17, false, 0).build());
    ASSERT_EQ(empty.result, kObjectFileOpen);
    EXPECT_EQ(empty.reader->lastPathId(), 0);
    FileNode* node = readNode(empty.reader, 1);
    EXPECT_FALSE(node->isPersistent());
    EXPECT_EQ(node->readFlags, 0u);

    // An unsorted table loads; look-ups by path id rely on the order and miss.
    ObjectFileWriter unsorted = nodeFile(17, false);
    std::swap(unsorted.objects[0], unsorted.objects[2]);
    OpenedBytes file(unsorted.build());
    ASSERT_EQ(file.result, kObjectFileOpen);
    EXPECT_EQ(file.reader->objects().size(), 3);
    EXPECT_FALSE(file.reader->hasObject(1) && file.reader->hasObject(3));
}

TEST_F(ObjectFileReaderTest, FindOrAddTypeReusesOnlyMatchingSources) {
    OpenedBytes file(nodeFile(17, false).build());
    ASSERT_EQ(file.result, kObjectFileOpen);
    ObjectFileReader* reader = file.reader;
    EXPECT_EQ(reader->findOrAddType(kFileNodeId, 0, -1, -1), 0);
    EXPECT_EQ(reader->findOrAddType(kFileNodeId, 0, -1, 0), 0);
    // Re-typing from another class always appends.
    const int32_t child = reader->findOrAddType(kFileNodeChildId, 0, -1, 0);
    EXPECT_EQ(child, 1);
    EXPECT_EQ(reader->findOrAddType(kFileNodeChildId, 0, -1, 0), 2);
    EXPECT_EQ(reader->findOrAddType(kFileNodeChildId, 0, -1, -1), 1);
    ExternalFileEntry external;
    external.path = StdString("a");  // assigning a one-character literal draws a false GCC 12 -Wrestrict
    EXPECT_EQ(reader->addExternal(external), 1);
    EXPECT_EQ(reader->addExternal(external), 2);
}

// The stored layout of an older FileNode: no weight field.
tools::Bytes olderNodeTree(uint32_t version, bool bigEndian) {
    ReflectedObject* node = createObjectOfClass(&gFileNodeDescriptor, 0, kMemObjectCreation, kCreateRegisterLocked);
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(node, &tree, kReaderFlagsAlwaysSet | kArchiveLoadingSchema);
    destroyObjectIgnoringFiles(node);
    SchemaTreeIterator weight = findSchemaNodeByPath(tree.root(), "weight");
    EXPECT_FALSE(weight.isEnd());
    tree.nodes.erase(tree.nodes.begin() + weight.index);
    tree.nodes[0].byteSize -= 4;
    DynamicArray<uint8_t> blob(kMemDefault);
    writeSchemaBlob(tree, static_cast<int32_t>(version), bigEndian, &blob);
    return tools::Bytes(blob.begin(), blob.end());
}

TEST_F(ObjectFileReaderTest, ObjectsOfAnotherStoredLayoutAreConverted) {
    for (bool big : {false, true}) {
        ObjectFileWriter writer;
        writer.version = 17;
        writer.bigEndian = big;
        writer.schemaTreesPresent = true;
        const int32_t type = writer.addType(kFileNodeId);
        writer.types[type].schemaTree = olderNodeTree(17, big);
        for (int32_t i = 1; i <= 2; ++i) {
            tools::Bytes bytes = nodeBytes(10 * i, {}, big, 0.25f);
            bytes.erase(bytes.begin() + 4, bytes.begin() + 8);  // the older layout has no weight
            bytes.resize(bytes.size() + 8, 0);                  // converted reads may leave bytes over
            writer.addObject(i, type, bytes);
        }
        OpenedBytes file(writer.build());
        ASSERT_EQ(file.result, kObjectFileOpen);
        ReportCapture capture;
        for (int64_t pathId : {1, 2}) {
            FileNode* node = readNode(file.reader, pathId, true);
            EXPECT_EQ(node->value, 10 * pathId);
            EXPECT_EQ(node->weight, 0.0f);  // absent: the default
            EXPECT_EQ(node->flag, 1);
            EXPECT_EQ(file.reader->types()[0].layoutState, kLayoutDifferent);
        }
        EXPECT_EQ(capture.count(), 0u);
    }
}

TEST_F(ObjectFileReaderTest, UncomparableTypesAlwaysReadThroughTheirTrees) {
    // Version 15, a script type id: the type takes its object's class and is not comparable.
    ObjectFileWriter writer = nodeFile(15, false, 1, true);
    writer.types[0].typeId = -5;
    writer.objects[0].type = -5;
    OpenedBytes file(writer.build());
    ASSERT_EQ(file.result, kObjectFileOpen);
    EXPECT_EQ(file.reader->types()[0].comparable, 0);
    EXPECT_EQ(readNode(file.reader, 1, true)->value, 10);
    EXPECT_EQ(file.reader->types()[0].layoutState, kLayoutNotCompared);
}

// Old script components keep their script reference in their own bytes, at
// the field the type's tree names.
class OldScriptComponentTest : public ObjectFilesFixture {
protected:
    static tools::Bytes scriptTree(uint32_t version, bool big, bool withField, int32_t leadingSize) {
        SchemaTree tree(kMemSchema);
        SchemaTreeIterator root = tree.root();
        tree.setTypeName(root, kClassNameScriptComponent);
        tree.setFieldName(root, "Base");
        SchemaTreeIterator lead = tree.appendChild(root);
        tree.setTypeName(lead, "UInt8");
        tree.setFieldName(lead, "enabled");
        lead.node().byteSize = leadingSize;
        lead.node().metaFlags = kMetaAlignAfter;
        SchemaTreeIterator script = tree.appendChild(tree.root());
        tree.setTypeName(script, "Reference");
        tree.setFieldName(script, withField ? kScriptFieldName : "other");
        script.node().byteSize = 8;
        DynamicArray<uint8_t> blob(kMemDefault);
        writeSchemaBlob(tree, static_cast<int32_t>(version), big, &blob);
        return tools::Bytes(blob.begin(), blob.end());
    }
    static tools::Bytes scriptBytes(int32_t fileId, int32_t pathId, bool big) {
        tools::Bytes bytes(12, 0);
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<uint8_t>(fileId >> (8 * (big ? 3 - i : i)));
            bytes[8 + i] = static_cast<uint8_t>(pathId >> (8 * (big ? 3 - i : i)));
        }
        return bytes;
    }
    static ObjectFileWriter scriptFile(uint32_t version, bool big, bool withField = true, int32_t leadingSize = 1) {
        ObjectFileWriter writer;
        writer.version = version;
        writer.bigEndian = big;
        const int32_t type = writer.addType(kClassIdScriptComponent);
        writer.types[type].schemaTree = scriptTree(version, big, withField, leadingSize);
        writer.addObject(1, type, scriptBytes(1, 40, big));
        writer.addObject(2, type, scriptBytes(1, 40, big));
        writer.addObject(3, type, scriptBytes(0, 41, big));
        writer.externals.push_back({"", {0, 0, 0, 0}, 0, "scripts"});
        return writer;
    }
};

TEST_F(OldScriptComponentTest, TheReferenceIsFoundInTheObjectsBytes) {
    for (uint32_t version : {4u, 10u}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(joined({std::to_string(version), big ? " big" : " little"}));
            OpenedBytes file(scriptFile(version, big).build());
            ASSERT_EQ(file.result, kObjectFileOpen);
            ASSERT_EQ(file.reader->scriptReferences().size(), 2);  // one per distinct reference
            StoredObjectReference script;
            ASSERT_TRUE(file.reader->objectTypeInfo(2, nullptr, &script, nullptr));
            EXPECT_EQ(script.fileId, 1);
            EXPECT_EQ(script.pathId, 40);
            ASSERT_TRUE(file.reader->objectTypeInfo(3, nullptr, &script, nullptr));
            EXPECT_EQ(script.fileId, 0);
            EXPECT_EQ(script.pathId, 41);
            EXPECT_EQ(file.reader->types().size(), 2);  // the second reference splits the type
        }
    }
}

TEST_F(OldScriptComponentTest, AMissingReferenceRefusesTheFileWithAReport) {
    struct Case {
        const char* name;
        ObjectFileWriter writer;
        const char* report;
    };
    ObjectFileWriter noTree = scriptFile(10, false);
    noTree.types[0].schemaTree = nodeSchemaBlob(10, false);  // a tree without the field
    ObjectFileWriter outside = scriptFile(10, false, true, 1000);  // the field lies past the object's bytes
    Case cases[] = {
        {"no script field", scriptFile(10, false, false), "not in its bytes"},
        {"another tree", noTree, "not in its bytes"},
        {"past the object", outside, "not in its bytes"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        OpenedBytes file(c.writer.build());
        EXPECT_EQ(file.result, kObjectFileRefused);
        EXPECT_TRUE(capture.contains(c.report));
    }
}

}  // namespace
}  // namespace engine::test
