// The architecture of a plug-in file from its header: every machine value of
// both header kinds (ELF in both byte orders), other extensions, cut files and
// header offsets past the end, and the one report of a failed load.

#include <gtest/gtest.h>

#include <string>

#include "PluginTestHelpers.h"
#include "files/vfs/VfsFile.h"
#include "shell/plugins/PluginArchitecture.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

std::string memoryFile(const std::string& name, const Bytes& bytes) {
    pluginTestFileSystem();
    const std::string path = std::string(vfs::kMemoryBackendRoot) + "/" + name;
    vfs::VfsFile file;
    EXPECT_TRUE(file.openPath(path.c_str(), vfs::kFileModeWrite, 0));
    EXPECT_TRUE(file.writeAll(bytes.size(), bytes.data()));
    file.close();
    return path;
}

struct ArchitectureCase {
    const char* what;
    const char* name;
    Bytes bytes;
    int32_t expected;
    bool reportsMachine;  // an unknown machine value is reported
};

TEST(PluginArchitecture, CraftedHeadersGiveTheirArchitecture) {
    const ArchitectureCase cases[] = {
        {"ELF x86, little-endian", "elf386.so", elfHeader(1, 3), kPluginArchitectureX86, false},
        {"ELF x86-64, little-endian", "elf64.so", elfHeader(1, 62), kPluginArchitectureX64, false},
        {"ELF ARM, little-endian", "elfarm.so", elfHeader(1, 40), kPluginArchitectureArm, false},
        {"ELF AArch64, little-endian", "elfa64.so", elfHeader(1, 183), kPluginArchitectureArm, false},
        {"ELF x86, big-endian", "elf386be.so", elfHeader(2, 3), kPluginArchitectureX86, false},
        {"ELF x86-64, big-endian", "elf64be.so", elfHeader(2, 62), kPluginArchitectureX64, false},
        {"ELF ARM, big-endian", "elfarmbe.so", elfHeader(2, 40), kPluginArchitectureArm, false},
        {"ELF AArch64, big-endian", "elfa64be.so", elfHeader(2, 183), kPluginArchitectureArm, false},
        // 62 read in the wrong order would be 0x3E00, an unknown machine.
        {"ELF machine 0", "elf0.so", elfHeader(1, 0), kPluginArchitectureUnknown, false},
        {"ELF unknown machine", "elfmips.so", elfHeader(1, 8), kPluginArchitectureUnknown, true},
        {"ELF unknown machine, big-endian", "elfppc.so", elfHeader(2, 20), kPluginArchitectureUnknown, true},
        {"ELF without a byte order", "elfnoorder.so", elfHeader(0, 62), kPluginArchitectureUnknown, false},
        {"ELF cut before its machine", "elfcut.so", elfHeader(1, 62, 19), kPluginArchitectureUnknown, false},
        {"PE x86", "pe386.so", peHeader(0x014C), kPluginArchitectureX86, false},
        {"PE x64", "pe64.so", peHeader(0x8664), kPluginArchitectureX64, false},
        {"PE ARM", "pearm.so", peHeader(0x01C0), kPluginArchitectureArm, false},
        {"PE ARM Thumb", "pethumb.so", peHeader(0x01C4), kPluginArchitectureArm, false},
        {"PE machine 0", "pe0.so", peHeader(0), kPluginArchitectureUnknown, false},
        {"PE unknown machine", "peia64.so", peHeader(0x0200), kPluginArchitectureUnknown, true},
        {"PE without its signature", "pesig.so", [] { Bytes b = peHeader(0x8664); b[0x80] = 'X'; return b; }(),
         kPluginArchitectureUnknown, false},
        {"PE header offset past the end", "pepast.so", peHeader(0x8664, 0x10000), kPluginArchitectureUnknown, false},
        {"PE header offset at the last bytes", "peedge.so", peHeader(0x8664, 0xFC), kPluginArchitectureUnknown, false},
        {"PE header offset near 4 GiB", "pehuge.so", peHeader(0x8664, 0xFFFFFFFE), kPluginArchitectureUnknown, false},
        {"file cut before the header offset", "short.so", Bytes(62, 0), kPluginArchitectureUnknown, false},
        {"empty file", "empty.so", Bytes(), kPluginArchitectureUnknown, false},
        {"upper-case extension", "upper.SO", elfHeader(1, 62), kPluginArchitectureX64, false},
        {"mixed-case extension", "mixed.sO", peHeader(0x014C), kPluginArchitectureX86, false},
        {"another extension", "library.dll", elfHeader(1, 62), kPluginArchitectureUnknown, false},
        {"an extension that only starts like it", "library.sox", elfHeader(1, 62), kPluginArchitectureUnknown, false},
        {"a versioned name", "library.so.1", elfHeader(1, 62), kPluginArchitectureUnknown, false},
        {"no extension", "library", elfHeader(1, 62), kPluginArchitectureUnknown, false},
    };
    for (const ArchitectureCase& c : cases) {
        const std::string path = memoryFile(c.name, c.bytes);
        ReportCapture capture;
        EXPECT_EQ(getPluginArchitecture(path.c_str()), c.expected) << c.what;
        EXPECT_EQ(capture.count(), c.reportsMachine ? 1u : 0u) << c.what;
        if (c.reportsMachine) {
            EXPECT_TRUE(capture.contains("unknown")) << c.what;
        }
    }
}

TEST(PluginArchitecture, AFileThatCannotBeOpenedIsUnrecognised) {
    pluginTestFileSystem();
    ReportCapture capture;
    EXPECT_EQ(getPluginArchitecture("/no/such/folder/plugin.so"), kPluginArchitectureUnknown);
    EXPECT_EQ(getPluginArchitecture(nullptr), kPluginArchitectureUnknown);
}

TEST(PluginArchitecture, TheEngineItselfIsOfItsOwnArchitecture) {
    // A plug-in built with the tests is of the engine's kind, so a failed load reports the system's reason.
    pluginTestFileSystem();
    EXPECT_EQ(getPluginArchitecture(pluginPath("RecordingPlugin").c_str()), kEnginePluginArchitecture);
    EXPECT_EQ(kEnginePluginArchitecture, kPluginArchitectureX64);
    ReportCapture capture;
    EXPECT_FALSE(isPluginArchitectureIncompatible(pluginPath("RecordingPlugin").c_str()));
    EXPECT_EQ(capture.count(), 0u);
}

TEST(PluginArchitecture, NamesCoverTheKnownKindsAndAFallback) {
    EXPECT_STREQ(getPluginArchitectureName(kPluginArchitectureX86), "x86");
    EXPECT_STREQ(getPluginArchitectureName(kPluginArchitectureX64), "x86-64");
    EXPECT_STREQ(getPluginArchitectureName(kPluginArchitectureArm), "ARM");
    EXPECT_STRNE(getPluginArchitectureName(kPluginArchitectureUnknown), getPluginArchitectureName(4));
    EXPECT_STREQ(getPluginArchitectureName(-1), getPluginArchitectureName(4));
}

TEST(PluginArchitecture, AnIncompatibleFileIsReportedWithItsArchitecture) {
    const std::string path = memoryFile("arm-plugin.so", elfHeader(1, 183));
    ReportCapture capture;
    EXPECT_TRUE(isPluginArchitectureIncompatible(path.c_str()));
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("ARM"));
    EXPECT_TRUE(capture.contains("arm-plugin.so"));
}

TEST(PluginArchitecture, AnUnknownMachineIsReportedAndThenAsUnrecognised) {
    const std::string path = memoryFile("odd-plugin.so", peHeader(0x0EBC));
    ReportCapture capture;
    EXPECT_TRUE(isPluginArchitectureIncompatible(path.c_str()));
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_TRUE(capture.contains("0x0EBC"));
    EXPECT_TRUE(capture.contains(getPluginArchitectureName(kPluginArchitectureUnknown)));
}

}  // namespace
}  // namespace engine::test
