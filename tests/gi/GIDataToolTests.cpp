/*
 * Runs the GI data tool as a separate process and loads what it wrote through GIDataStore, so the
 * tool's file writer and the store's readers are checked against each other. Both tests give the
 * same hash to the tool as text and to the store as a Hash128, which is how the two sides meet on
 * the same files. Exit codes show whether a command line was accepted, and the store's return
 * values show whether the files can be used.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gi/GITestFolder.h"
#include "gi/data/GIDataStore.h"
#include "support/ReportCapture.h"

namespace engine::gi {
namespace {

class GIDataToolTest : public test::GIFolderTest {
protected:
    // Returns the tool's exit code, or -1 when it did not end by a normal exit, so a crash cannot
    // pass for the expected 0 or 1. The arguments reach the shell unquoted and are split at
    // spaces.
    int runTool(const std::string& arguments) {
        std::string command = std::string(ENGINE_GIDATA_TOOL) + " " + arguments + " > /dev/null 2>&1";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

constexpr const char* kHashText = "3f00112233445566778899aabbccddee";

Hash128 toolHash() { return hexToHash128(kHashText, 32); }

TEST_F(GIDataToolTest, WritesAFolderTheStoreLoads) {
    ASSERT_EQ(runTool(root + "/gi " + kHashText), 0);
    ASSERT_EQ(runTool(root + "/gi " + kHashText + " --probe-set"), 0);
    GIDataStore store;
    std::string folder = root + "/gi";
    EXPECT_TRUE(store.registerSystemRecordV16(folder.c_str(), toolHash()));
    EXPECT_TRUE(store.registerSystemSizedPayload(folder.c_str(), toolHash()));
    EXPECT_TRUE(store.registerSystemRecordV12(folder.c_str(), toolHash()));
    EXPECT_TRUE(store.registerSystemCore(folder.c_str(), toolHash()));
    EXPECT_TRUE(store.registerProbeSet(folder.c_str(), toolHash()));
    GISystemData* data = store.findSystemData(toolHash());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data->recordV37->header, toolHash().bytes, 16), 0);
    EXPECT_NE(data->albedoInputBuffer(), nullptr);
}

TEST_F(GIDataToolTest, DamagedAndMissingKindsAndBadArguments) {
    struct Case {
        std::string arguments;
        bool coreLoads;
    };
    const Case cases[] = {
        {"--damage gcg:oversized", false},
        {"--damage gob:version", false},
        {"--damage gsy:truncated", true},  // the skipped third block is the one cut short
        {"--damage gsy:magic", false},
        {"--missing gcg", false},
        {"--damage gis:truncated", true},  // not a core kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string folder = root + "/case";
        // The cases share one folder name, so files left by the case before would hide a kind that
        // is missing now.
        getFileSystem()->deletePath(folder.c_str(), true);
        ASSERT_EQ(runTool(folder + " " + kHashText + " " + c.arguments), 0);
        engine::test::ReportCapture capture;
        GIDataStore store;
        EXPECT_EQ(store.registerSystemCore(folder.c_str(), toolHash()), c.coreLoads);
    }
    EXPECT_EQ(runTool(""), 1);
    // Two hex digits are refused as a hash; kHashText has 32.
    EXPECT_EQ(runTool(root + " 3f"), 1);
    EXPECT_EQ(runTool(root + " " + kHashText + " --damage gsy:melted"), 1);
    EXPECT_EQ(runTool(root + " " + kHashText + " --missing xyz"), 1);
}

}  // namespace
}  // namespace engine::gi
