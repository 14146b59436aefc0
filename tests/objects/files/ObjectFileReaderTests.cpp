#include <gtest/gtest.h>

#include <functional>

#include "ObjectFileTestHelpers.h"
#include "core/memory/Memory.h"
#include "objects/files/CompanionBlob.h"
#include "objects/serialize/ByteArrayPageSource.h"

namespace engine::test {
namespace {

using tools::Bytes;
using tools::ObjectFileWriter;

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

FileNode* readNode(ObjectFileReader* reader, int64_t pathId) {
    auto* node = static_cast<FileNode*>(createObjectOfClass(&gFileNodeDescriptor, 0, kMemObjectCreation,
                                                            kCreateRegisterLocked));
    const SchemaTree* tree = nullptr;
    bool throughSchema = true;
    reader->readObject(pathId, true, &tree, &throughSchema, node);
    EXPECT_FALSE(throughSchema);
    return node;
}

class ObjectFileReaderTest : public ObjectFilesFixture {};

struct VersionCase {
    uint32_t version;
    bool bigEndian;
};

class ObjectFileVersionTest : public ObjectFilesFixture, public ::testing::WithParamInterface<VersionCase> {};

// Versions without schema trees in their type table; those with trees open once stored trees read.
TEST_P(ObjectFileVersionTest, OpensAndReadsEveryObject) {
    const VersionCase c = GetParam();
    ObjectFileWriter writer = nodeFile(c.version, c.bigEndian);
    // A path id whose big-endian bytes are 00 .. 05.
    writer.addObject(5, 0, nodeBytes(50, {}, c.bigEndian));
    OpenedBytes file(writer.build());
    ASSERT_EQ(file.result, kObjectFileOpen);
    EXPECT_EQ(file.reader->isByteSwapped(), c.bigEndian);
    EXPECT_EQ(file.reader->targetPlatform(), 5);
    ASSERT_EQ(file.reader->objects().size(), 4);
    EXPECT_EQ(file.reader->lastPathId(), 5);
    for (int64_t pathId : {1, 2, 3, 5}) {
        ASSERT_TRUE(file.reader->hasObject(pathId));
        EXPECT_EQ(file.reader->classOfObject(pathId), &gFileNodeDescriptor);
        FileNode* node = readNode(file.reader, pathId);
        EXPECT_EQ(node->value, 10 * pathId);
        EXPECT_EQ(node->weight, 0.5f);
        EXPECT_EQ(node->flag, 1);
        EXPECT_EQ(node->readSwapped, c.bigEndian);
        EXPECT_TRUE(node->isPersistent());
    }
    EXPECT_FALSE(file.reader->hasObject(4));
}

std::vector<VersionCase> versionsWithoutTrees() {
    std::vector<VersionCase> cases;
    for (uint32_t version = 13; version <= 17; ++version) {
        cases.push_back({version, false});
        cases.push_back({version, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Versions, ObjectFileVersionTest, ::testing::ValuesIn(versionsWithoutTrees()),
                         [](const auto& info) {
                             return "v" + std::to_string(info.param.version) + (info.param.bigEndian ? "big" : "little");
                         });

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
    const std::string build = std::string("anything\n") + kRuntimeBuildText;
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
            EXPECT_TRUE(capture.contains(("platform " + std::to_string(platform)).c_str()));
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
            writer.producerText = std::string(producer) + "\n" + kRuntimeBuildText;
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
    external.path = "a";
    EXPECT_EQ(reader->addExternal(external), 1);
    EXPECT_EQ(reader->addExternal(external), 2);
}

}  // namespace
}  // namespace engine::test
