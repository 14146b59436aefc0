// checkTypeHashes over object files read by the real object-file manager from
// an in-memory file system; the expected hashes come from a fake build configuration.
#include <gtest/gtest.h>

#include <cstring>

#include "files/AsyncFileRequest.h"
#include "loading/AssetCollectionQueries.h"
#include "loading/CollectionTestHelpers.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "support/FakeFileSystem.h"

namespace engine::test {
namespace {

// Fills in sixteen consecutive byte values, so identifier(10) runs from 10 to 25. Identifiers with
// different starts differ in every byte.
Identifier16 identifier(uint8_t first) {
    Identifier16 id;
    for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(first + i);
    return id;
}

// Copies the sixteen bytes unchanged, without swapping, so the words hold the identifier exactly
// as it lies in memory.
void setWords(uint32_t (&words)[4], const Identifier16& id) { std::memcpy(words, id.bytes, 16); }

// Runs the check with a real registry, file thread and object file manager, while the files and
// the expected hashes are fakes that the tests fill. Order matters in SetUp: the expected hashes
// are keyed by class descriptor, and that can be looked up only once the classes are registered.
class TypeHashCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs for each test, but the registration function should be added once per
        // process, which the static flag ensures.
        static bool added = false;
        if (!added) {
            addClassRegistrationFunction(&registerCollectionTestClasses);
            added = true;
        }
        addLoadingTestClassRegistration();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        ASSERT_TRUE(startFileRequestThread());
        manager = createObjectFileManager();
        plainClass = getTypeRegistry()->findById(kTestPlainAssetId);
        build.classHashes[plainClass] = identifier(10);
        // The pair is a script key and the type hash expected for it. addFile writes the same key
        // 40, so only the hash can differ.
        build.scriptHashes.push_back({identifier(40), identifier(50)});
        setBuildConfigurationQueries(&build);
    }

    void TearDown() override {
        // The configuration is a member of the fixture, so the global pointer to it is withdrawn
        // before it goes away.
        setBuildConfigurationQueries(nullptr);
        destroyObjectFileManager();
        shutdownObjectRegistry();
    }

    // A plain-asset type with `plainHash` and a script-component type with key 40 and `scriptHash`.
    void addFile(const char* path, bool trees, const Identifier16& plainHash, const Identifier16& scriptHash) {
        tools::ObjectFileWriter writer;
        writer.schemaTreesPresent = trees;
        // addType returns the index of the new entry in writer.types. The plain type comes first
        // and the script component second, an order the schema loop below relies on.
        const int32_t plain = writer.addType(kTestPlainAssetId);
        setWords(writer.types[static_cast<size_t>(plain)].typeHash, plainHash);
        const int32_t script = writer.addType(kClassIdScriptComponent);
        // A script type carries two identifiers: scriptHash is the key that finds the expected
        // value, and typeHash is the value compared with it.
        setWords(writer.types[static_cast<size_t>(script)].scriptHash, identifier(40));
        setWords(writer.types[static_cast<size_t>(script)].typeHash, scriptHash);
        if (trees) {
            const ClassDescriptor* classes[] = {plainClass, getTypeRegistry()->findById(kClassIdScriptComponent)};
            for (int i = 0; i < 2; ++i) {
                // The schema is made from a model object. It is not registered, so it is deleted
                // by hand once its blob exists.
                ReflectedObject* model = createObjectOfClass(classes[i], 1, kMemDefault, kCreateWithoutRegistering);
                writer.types[static_cast<size_t>(i)].schemaTree = tools::schemaBlobFor(model, writer.version, false);
                model->deleteUnregisteredObject();
            }
        }
        const tools::Bytes bytes = writer.build();
        files.addFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    FakeFileSystem files;
    FakeBuildConfiguration build;
    ObjectFileRegistry* manager = nullptr;
    const ClassDescriptor* plainClass = nullptr;
};

TEST_F(TypeHashCheckTest, FilesWithoutSchemaTreesMustMatchTheBuildsHashes) {
    struct Case {
        const char* path;
        Identifier16 plainHash;
        Identifier16 scriptHash;
        bool passes;
        const char* message;  // a part of the error text
    };
    // Each failing row changes one hash, 10 to 11 or 50 to 51, and leaves the other correct, so
    // the message shows which of the two comparisons failed.
    const Case cases[] = {
        {"match", identifier(10), identifier(50), true, ""},
        {"class", identifier(11), identifier(50), false, "objects stored for a different build"},
        {"script", identifier(10), identifier(51), false, "scripts built differently"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        addFile(c.path, false, c.plainHash, c.scriptHash);
        StdString error("stale");
        EXPECT_EQ(checkTypeHashes(c.path, "kit", &error), c.passes);
        EXPECT_NE(error.find(c.message), StdString::npos) << error.c_str();
        if (!c.passes) {
            EXPECT_NE(error.find("kit"), StdString::npos);
        }
    }
}

TEST_F(TypeHashCheckTest, FilesWithSchemaTreesPassWhateverHashesTheyStore) {
    // Neither 99 nor 98 is what the build expects, so these hashes would fail in a file without
    // schema trees.
    addFile("trees", true, identifier(99), identifier(98));
    StdString error("stale");
    EXPECT_TRUE(checkTypeHashes("trees", "kit", &error));
    EXPECT_TRUE(error.empty());
}

TEST_F(TypeHashCheckTest, AClassTheBuildDidNotRecordExpectsZeroBytes) {
    // The script hash 50 is right in both files, so the plain type alone decides. Its stored hash
    // 10 matched while the build had a record of the class and fails without one.
    build.classHashes.clear();
    addFile("zeros", false, Identifier16{}, identifier(50));
    addFile("stored", false, identifier(10), identifier(50));
    StdString error;
    EXPECT_TRUE(checkTypeHashes("zeros", "kit", &error));
    EXPECT_FALSE(checkTypeHashes("stored", "kit", &error));
}

TEST_F(TypeHashCheckTest, AFileThatCannotBeOpenedFails) {
    StdString error;
    // No file was added under this path, so opening it fails, and the message names the path.
    EXPECT_FALSE(checkTypeHashes("missing", "kit", &error));
    EXPECT_NE(error.find("missing"), StdString::npos);
}

}  // namespace
}  // namespace engine::test
