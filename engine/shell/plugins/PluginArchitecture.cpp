/*
 * Reads the machine value from a library file's header and turns it into one of the engine's
 * architecture kinds. The file's first four bytes choose between the ELF reader and the PE reader;
 * both give a raw machine value, or 0 when the header cannot be read, and one function maps it to
 * a kind. The compatibility check compares that kind with the engine's own and reports a mismatch.
 */
#include "shell/plugins/PluginArchitecture.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "files/vfs/FileSystemBackend.h"
#include "files/vfs/VfsFile.h"

namespace engine {
namespace {

constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr uint64_t kElfDataOffset = 5;  // 1 little-endian, 2 big-endian
constexpr uint64_t kElfMachineOffset = 18;
constexpr uint8_t kElfLittleEndian = 1;
constexpr uint8_t kElfBigEndian = 2;
constexpr uint16_t kElfMachine386 = 3;
constexpr uint16_t kElfMachineArm = 40;
constexpr uint16_t kElfMachineX86_64 = 62;
constexpr uint16_t kElfMachineAarch64 = 183;

constexpr uint64_t kPeHeaderOffsetPosition = 60;
constexpr uint8_t kPeSignature[4] = {'P', 'E', 0, 0};
constexpr uint16_t kPeMachineI386 = 0x014C;
constexpr uint16_t kPeMachineArm = 0x01C0;
constexpr uint16_t kPeMachineArmThumb = 0x01C4;
constexpr uint16_t kPeMachineAmd64 = 0x8664;

// Indexed by the PluginArchitecture values, so the order must follow the enum. A new kind needs a
// name here and a higher bound in getPluginArchitectureName.
constexpr const char* kArchitectureNames[] = {"an unrecognised architecture", "x86", "x86-64", "ARM"};
constexpr const char kOtherArchitectureName[] = "an invalid architecture";

bool hasLibraryExtension(const char* path) {
    const char* separator = std::strrchr(path, kPluginExtensionSeparator);
    // A slash after the last dot means the dot belongs to a folder: "plugins.d/audio" has no
    // extension.
    if (separator == nullptr || std::strchr(separator, '/') != nullptr) return false;
    const char* extension = separator + 1;
    // The array's size counts the terminating zero, so "so" gives 3 - 1 = 2.
    const size_t length = sizeof(kPluginLibraryExtension) - 1;
    if (std::strlen(extension) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = extension[i];
        // Only A to Z are folded, independent of the locale; the constant compared with must
        // itself be lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kPluginLibraryExtension[i]) return false;
    }
    return true;
}

// Exactly `count` bytes at `position`, or false.
bool readExactly(vfs::VfsFile& file, uint64_t position, uint64_t count, void* buffer) {
    // A read that succeeds but ends early at the end of the file counts as a failure, so callers
    // never interpret bytes that were not filled.
    uint64_t done = 0;
    return file.readAt(position, count, buffer, &done) && done == count;
}

// The machine value of the header, 0 when the file has none.
uint16_t readElfMachine(vfs::VfsFile& file) {
    uint8_t order = 0;
    uint8_t machine[2] = {};
    if (!readExactly(file, kElfDataOffset, 1, &order) || !readExactly(file, kElfMachineOffset, 2, machine)) return 0;
    // The bytes 3E 00 in little-endian order and 00 3E in big-endian order both give 62, the
    // x86-64 value.
    if (order == kElfLittleEndian) return static_cast<uint16_t>(machine[0] | machine[1] << 8);
    if (order == kElfBigEndian) return static_cast<uint16_t>(machine[0] << 8 | machine[1]);
    return 0;
}

uint16_t readPeMachine(vfs::VfsFile& file) {
    uint8_t offsetBytes[4] = {};
    if (!readExactly(file, kPeHeaderOffsetPosition, 4, offsetBytes)) return 0;
    // Each byte is widened before its shift, so a top byte of 0x80 or more cannot reach the sign
    // bit of an int. The bytes 80 00 00 00 give offset 128, and the six bytes read there are the
    // signature and the machine value.
    const uint64_t offset = uint64_t(offsetBytes[0]) | uint64_t(offsetBytes[1]) << 8 |
                            uint64_t(offsetBytes[2]) << 16 | uint64_t(offsetBytes[3]) << 24;
    uint8_t header[6] = {};
    if (!readExactly(file, offset, 6, header) || std::memcmp(header, kPeSignature, 4) != 0) return 0;
    return static_cast<uint16_t>(header[4] | header[5] << 8);
}

int32_t architectureOfMachine(const char* path, uint16_t machine, bool elf) {
    // A header that could not be read ends here without a report; only a machine value that was
    // read but is not listed gets one.
    if (machine == 0) return kPluginArchitectureUnknown;
    if (elf) {
        switch (machine) {
            case kElfMachine386: return kPluginArchitectureX86;
            case kElfMachineX86_64: return kPluginArchitectureX64;
            // The 32-bit and 64-bit ARM values share one kind, so this check does not tell them
            // apart.
            case kElfMachineArm:
            case kElfMachineAarch64: return kPluginArchitectureArm;
            default: break;
        }
    } else {
        switch (machine) {
            case kPeMachineI386: return kPluginArchitectureX86;
            case kPeMachineAmd64: return kPluginArchitectureX64;
            case kPeMachineArm:
            case kPeMachineArmThumb: return kPluginArchitectureArm;
            default: break;
        }
    }
    const StdString text = formatString("The plug-in '%s' names the unknown %s machine type 0x%04X", path,
                                        elf ? "ELF" : "PE", static_cast<unsigned>(machine));
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return kPluginArchitectureUnknown;
}

}  // namespace

int32_t getPluginArchitecture(const char* path) {
    if (path == nullptr) return kPluginArchitectureUnknown;
    vfs::VfsFile file;
    if (!file.openPath(path, vfs::kFileModeRead, 0)) return kPluginArchitectureUnknown;
    if (!hasLibraryExtension(path)) return kPluginArchitectureUnknown;
    uint8_t magic[4] = {};
    // A file too short for the magic also takes the PE path, where the read at byte 60 fails and
    // gives 0.
    const bool elf = readExactly(file, 0, 4, magic) && std::memcmp(magic, kElfMagic, 4) == 0;
    const uint16_t machine = elf ? readElfMachine(file) : readPeMachine(file);
    return architectureOfMachine(path, machine, elf);
}

const char* getPluginArchitectureName(int32_t kind) {
    if (kind < 0 || kind > kPluginArchitectureArm) return kOtherArchitectureName;
    return kArchitectureNames[kind];
}

// An unreadable file has kind 0 and so counts as incompatible, unless the engine's own kind is 0
// too; then the two match and nothing is reported.
bool isPluginArchitectureIncompatible(const char* path) {
    const int32_t kind = getPluginArchitecture(path);
    if (kind == kEnginePluginArchitecture) return false;
    const StdString text =
        formatString("The plug-in '%s' was built for %s; this engine needs %s plug-ins", path != nullptr ? path : "",
                     getPluginArchitectureName(kind), getPluginArchitectureName(kEnginePluginArchitecture));
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return true;
}

}  // namespace engine
