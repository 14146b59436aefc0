// Recognising and finding the data folder on disk, the kept copy of it and
// the entry inside it, and the mapping of the built-in resource files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LifecycleTestHelpers.h"
#include "app/time/TimeKeeper.h"
#include "core/io/FileHelpers.h"
#include "files/AsyncFileRequest.h"
#include "files/vfs/FileSystem.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "shell/DataFolder.h"

namespace engine::test {
namespace {

// Checks on real folders how a data folder is recognised, searched for beside the program, kept
// and released, what is said when it offers no settings file, and how object files reach the
// built-in resource files. The kept path and the virtual file system belong to the whole process,
// so the fixture makes the file system before each test and afterwards releases the path before
// destroying it. The tables build their folders in a ScratchFolder, while the tests of the kept
// path use ProgramDataFolder, which writes beside the running test program.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override { vfs::createFileSystem(); }
    void TearDown() override {
        releaseDataFolderPath();
        vfs::destroyFileSystem();
    }
};

struct RecognitionRow {
    // Names both the scratch folder and the test instance, so it must be unique in the table and
    // use just letters, digits and underscores.
    const char* name;
    std::vector<std::string> files;    // touched inside the folder
    std::vector<std::string> folders;  // made inside the folder
    bool expected;
};

class DataFolderRecognitionTest : public DataFolderTest, public ::testing::WithParamInterface<RecognitionRow> {};

TEST_P(DataFolderRecognitionTest, TheSettingsFileOrElseTheMainDataFileMakesADataFolder) {
    const RecognitionRow& row = GetParam();
    ScratchFolder folder(row.name);
    for (const std::string& file : row.files) folder.touch(file);
    for (const std::string& made : row.folders) folder.makeFolder(made);
    EXPECT_EQ(isDataFolder(folder.path().c_str()), row.expected);
}

// A matching name is not enough: in "settings_name_is_a_folder" the settings name belongs to a
// folder and the answer is false. The second settings file does not count either, as "other_files"
// shows.
INSTANTIATE_TEST_SUITE_P(
    RecognitionTable, DataFolderRecognitionTest,
    ::testing::Values(RecognitionRow{"settings_file", {kSettingsFileName}, {}, true},
                      RecognitionRow{"main_data_file_only", {kMainDataFileName}, {}, true},
                      RecognitionRow{"both", {kSettingsFileName, kMainDataFileName}, {}, true},
                      RecognitionRow{"other_files", {kSecondSettingsFileName, "notes.txt"}, {}, false},
                      RecognitionRow{"settings_name_is_a_folder", {}, {kSettingsFileName}, false},
                      RecognitionRow{"empty", {}, {}, false}),
    [](const ::testing::TestParamInfo<RecognitionRow>& info) { return std::string(info.param.name); });

TEST_F(DataFolderTest, NoFolderIsNoDataFolder) {
    // Null is a permitted argument and simply answers false.
    EXPECT_FALSE(isDataFolder(nullptr));
    EXPECT_FALSE(isDataFolder("/nonexistent/engine-data-folder"));
}

// Why a data folder offers no settings file, named as the system names it.
struct MissingSettingsRow {
    const char* name;
    // A function rather than a path, since the scratch folder's place is known only once the test
    // runs. It prepares the folder and returns the path to ask about, which need not exist.
    std::function<std::string(ScratchFolder&)> make;  // the folder to ask about
    const char* says;  // after "The data folder '<folder>'"
    bool needsPermissions;  // only where permissions bind the test (not as root)
};

class MissingSettingsTest : public DataFolderTest, public ::testing::WithParamInterface<MissingSettingsRow> {};

TEST_P(MissingSettingsTest, TheReasonIsTheRealOne) {
    const MissingSettingsRow& row = GetParam();
    // Root can enter a folder whatever its permission bits say, so the "Permission denied" row
    // could not come about.
    if (row.needsPermissions && ::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ScratchFolder scratch(row.name);
    const std::string folder = row.make(scratch);
    const StdString text = describeMissingSettingsFile(folder.c_str());
    std::error_code ignored;  // the scratch folder's removal needs to enter it
    // Done after the text is taken: the description has to be made while the folder is still
    // closed.
    if (row.needsPermissions) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
    // For the row "missing" the folder is the scratch path plus "/gone", and the whole text is
    // "The data folder '<scratch path>/gone' does not exist".
    EXPECT_EQ(std::string(text.c_str()), "The data folder '" + folder + "' " + row.says);
}

INSTANTIATE_TEST_SUITE_P(
    MissingSettingsTable, MissingSettingsTest,
    ::testing::Values(
        MissingSettingsRow{"empty", [](ScratchFolder& s) { return s.path(); },
                           "holds no settings file 'managers.objects'", false},
        MissingSettingsRow{"missing", [](ScratchFolder& s) { return s.at("gone"); }, "does not exist", false},
        MissingSettingsRow{"a_file",
                           [](ScratchFolder& s) {
                               s.touch("file");
                               return s.at("file");
                           },
                           "is not a folder", false},
        MissingSettingsRow{"below_a_file",
                           [](ScratchFolder& s) {
                               // The path asked about leads through a regular file. The system has
                               // a separate error for that, but the text is the same as for a
                               // missing folder.
                               s.touch("file");
                               return s.at("file/Data");
                           },
                           "does not exist", false},
        MissingSettingsRow{"link_loop",
                           [](ScratchFolder& s) {
                               // The link's target is the relative name "loop", which resolves in
                               // the link's own folder and so leads back to the link itself.
                               std::filesystem::create_symlink("loop", s.at("loop"));
                               return s.at("loop");
                           },
                           "cannot be read: Too many levels of symbolic links", false},
        MissingSettingsRow{"not_searchable",
                           [](ScratchFolder& s) {
                               s.touch(std::string("Data/") + kSettingsFileName);
                               // Read without execute permission lets the names be listed but
                               // nothing inside be reached. The settings file is there, yet the
                               // answer must be the permission error and not "holds no settings
                               // file".
                               std::filesystem::permissions(s.at("Data"), std::filesystem::perms::owner_read);
                               return s.at("Data");
                           },
                           "cannot be read: Permission denied", true}),
    [](const ::testing::TestParamInfo<MissingSettingsRow>& info) { return std::string(info.param.name); });

struct CandidateRow {
    const char* name;
    std::vector<std::string> accepted;  // candidates beside the program that hold a settings file
    std::vector<std::string> bare;      // candidates that exist without one
    const char* expected;               // "" for none
};

class DataFolderSearchTest : public DataFolderTest, public ::testing::WithParamInterface<CandidateRow> {};

// Folders with a settings file and bare folders are made side by side, then the search is asked
// for its one answer.
TEST_P(DataFolderSearchTest, TheFirstAcceptedCandidateBesideTheProgramWins) {
    const CandidateRow& row = GetParam();
    ScratchFolder program("program");
    for (const std::string& candidate : row.accepted) program.touch(candidate + "/" + kSettingsFileName);
    for (const std::string& candidate : row.bare) program.makeFolder(candidate);
    // No file game.bin is made; the search works from its name. The extension is dropped and the
    // suffix added, which gives game_data as the first candidate.
    const EngineString found = findDataFolderBeside(program.at("game.bin").c_str(), program.path().c_str());
    // "None" has to stay an empty text; joined to the program's folder it would become a path.
    const std::string expected = row.expected[0] == 0 ? "" : program.at(row.expected);
    EXPECT_EQ(std::string(found.c_str()), expected);
}

// The order is game_data, PlayerData, Data. In "suffix_folder_without_data" the first two exist
// but hold no settings file, so the search passes over them and answers Data. With all three bare
// it answers the empty text.
INSTANTIATE_TEST_SUITE_P(
    SearchTable, DataFolderSearchTest,
    ::testing::Values(CandidateRow{"all_three", {"game_data", "PlayerData", "Data"}, {}, "game_data"},
                      CandidateRow{"two_folder_names", {"PlayerData", "Data"}, {}, "PlayerData"},
                      CandidateRow{"short_name_only", {"Data"}, {}, "Data"},
                      CandidateRow{"suffix_folder_without_data", {"Data"}, {"game_data", "PlayerData"}, "Data"},
                      CandidateRow{"none", {}, {"game_data", "PlayerData", "Data"}, ""}),
    [](const ::testing::TestParamInfo<CandidateRow>& info) { return std::string(info.param.name); });

TEST_F(DataFolderTest, AFolderWithOnlyTheMainDataFileIsFound) {
    ScratchFolder program("program-main-only");
    // The folder holds no settings file, so the search must accept the main data file as
    // isDataFolder does. The program name has no extension this time.
    program.touch(std::string(kDataFolderName4) + "/" + kMainDataFileName);
    const EngineString found = findDataFolderBeside(program.at("game").c_str(), program.path().c_str());
    EXPECT_EQ(std::string(found.c_str()), program.at(kDataFolderName4));
}

// The running test program's own candidate folder, made for one test. The
// test runner starts each test in its own process, side by side, and every
// one of them has the same candidate; a lock file beside it keeps one test
// from removing the folder while another is searching for it.
class ProgramDataFolder {
public:
    // Needs the virtual file system, which the fixture's SetUp has made by then, to learn the
    // program's path.
    ProgramDataFolder() {
        EngineString programPath;
        vfs::getFileSystem()->getProgramPath(&programPath);
        // Has to match the search's own first candidate: a program /x/tests.bin gives /x/tests
        // followed by the suffix.
        path_ = std::filesystem::path(programPath.c_str()).replace_extension().string() + kDataFolderSuffix;
        // The lock file lies beside the folder, not in it, so removing the folder leaves the lock
        // in place. O_CLOEXEC keeps a program started by the test from inheriting the descriptor
        // and holding the lock longer.
        lock_ = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Waits until the test process that holds the lock closes its descriptor.
        if (lock_ >= 0) ::flock(lock_, LOCK_EX);
        std::filesystem::create_directories(path_);
        // An empty file will do, since recognition goes by the file being there.
        tools::writeBytesToFile(tools::Bytes{}, path_ + "/" + kSettingsFileName);
    }
    // The folder goes before the lock: closing first would let another test make the folder and
    // then lose it to this removal.
    ~ProgramDataFolder() {
        remove();
        if (lock_ >= 0) ::close(lock_);
    }
    // The folder goes now; the lock stays until the end, so no other test
    // makes the folder again while this one looks for it gone.
    void remove() {
        // With an error code the removal reports failures without throwing, which matters in the
        // destructor. A second call finds nothing left and does no harm.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder and close the same descriptor a second time.
    ProgramDataFolder(const ProgramDataFolder&) = delete;
    ProgramDataFolder& operator=(const ProgramDataFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int lock_ = -1;
};

TEST_F(DataFolderTest, TheFoundFolderIsKeptUntilItIsReleased) {
    ProgramDataFolder folder;
    const std::string path = folder.path();
    EXPECT_EQ(std::string(findDataFolder().c_str()), path);
    EXPECT_EQ(std::string(getDataFolderPath().c_str()), path);
    folder.remove();
    EXPECT_EQ(std::string(getDataFolderPath().c_str()), path) << "the kept copy, not a new search";
    releaseDataFolderPath();
    // After the release the path is searched for again, and the folder is gone by now, so the
    // answer is empty.
    EXPECT_EQ(std::string(getDataFolderPath().c_str()), "");
}

TEST_F(DataFolderTest, TheFolderTheEngineStartsOnIsKeptInsteadOfTheSearch) {
    ProgramDataFolder beside;
    // The path does not exist, and it is kept all the same: keeping does not check the folder.
    keepDataFolderPath("/somewhere/else/Data");
    EXPECT_EQ(std::string(getDataFolderPath().c_str()), "/somewhere/else/Data");
    EXPECT_EQ(std::string(resolveDataFolderEntry().c_str()), std::string("/somewhere/else/Data/") + kDataSubfolderName);
    keepDataFolderPath("");
    EXPECT_EQ(std::string(getDataFolderPath().c_str()), "/somewhere/else/Data") << "an empty folder changes nothing";
    releaseDataFolderPath();
    EXPECT_EQ(std::string(getDataFolderPath().c_str()), beside.path()) << "released: the search again";
    // The search just before kept its result again, so it is dropped while the folder still
    // exists.
    releaseDataFolderPath();
}

TEST_F(DataFolderTest, TheEntryIsTheSubfolderEntryWhenItIsAFolder) {
    ProgramDataFolder folder;
    const std::string subfolder = folder.path() + "/" + kDataSubfolderName;
    // Neither the subfolder nor its entry exists yet, and the answer is still the subfolder's
    // path. The second call, with no release in between, sees the new folder, so the entry is
    // looked up at each call.
    EXPECT_EQ(std::string(resolveDataFolderEntry().c_str()), subfolder);
    std::filesystem::create_directories(subfolder + "/" + kDataSubfolderEntryName);
    EXPECT_EQ(std::string(resolveDataFolderEntry().c_str()), subfolder + "/" + kDataSubfolderEntryName);
}

// A time keeper at local id 1 of an object file at `path`.
void writeOneObjectFile(const std::string& path) {
    tools::ObjectFileWriter writer;
    // The object serves just to produce its bytes, and is destroyed as soon as the writer has
    // them.
    ReflectedObject* object =
        createObjectOfClass(TimeKeeper::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked);
    writer.addObject(1, writer.addType(kClassIdTimeKeeper), tools::writeObjectBytes(object));
    destroyObjectIgnoringFiles(object);
    // A failed assertion in a helper ends the helper and not the test that called it; the test
    // goes on with the failure recorded.
    ASSERT_TRUE(tools::writeBytesToFile(writer.build(), path));
}

TEST_F(DataFolderTest, ObjectFilesFindTheBuiltinResourceFilesUnderTheirFixedNames) {
    EngineClassesSession session;
    ScratchFolder resources("builtin-resources");
    ScratchFolder data("builtin-data");
    // The two files lie in different places: one in the resources folder, the extra one in the
    // data folder. The mapping has to reach both.
    writeOneObjectFile(resources.at(kBuiltinResourceFileInFolder));
    writeOneObjectFile(data.at(kExtraResourceFileName));
    setDataFolder(data.path().c_str());
    ASSERT_TRUE(startFileRequestThread());
    ObjectFileRegistry* manager = createObjectFileManager();
    ASSERT_NE(manager, nullptr);
    mapBuiltinResourceFiles(resources.path().c_str());
    // Object files name them by the alias and by the extra file's lower-case form.
    for (const char* name : kBuiltinResourceFileNames) {
        // Local id 1 is the one writeOneObjectFile gave the time keeper.
        ReflectedObject* loaded = manager->loadObjectById(manager->instanceIdForFileObject(name, 1));
        ASSERT_NE(loaded, nullptr) << name;
        EXPECT_EQ(loaded->classDescriptor(), TimeKeeper::staticDescriptor()) << name;
    }
    destroyObjectFileManager();
    // The data folder is set for the whole process, so it is cleared before the scratch folder
    // disappears.
    setDataFolder("");
}

}  // namespace
}  // namespace engine::test
