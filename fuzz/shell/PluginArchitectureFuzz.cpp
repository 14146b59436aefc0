// The architecture check of a plug-in file on arbitrary bytes held as a file
// of the memory backend: the ELF identification and machine in either byte
// order, or the PE header offset, signature and machine.
//
// Input: the file's bytes.
//
// Seeds: ELF headers of every known machine in both byte orders, PE images of
// every known machine, an unknown machine of each kind, a cut ELF header and a
// PE header offset past the end.

#include <cstdint>
#include <string>

#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "shell/plugins/PluginArchitecture.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

vfs::FileSystem* fileSystem() {
    static vfs::FileSystem* created = [] {
        vfs::FileSystem* fs = vfs::createFileSystem();
        fs->acquireMemoryBackend();
        return fs;
    }();
    return created;
}

std::string elfHeader(uint8_t order, uint16_t machine, size_t size = 64) {
    std::string bytes(size, '\0');
    const char ident[] = {0x7F, 'E', 'L', 'F', 2, static_cast<char>(order), 1};
    for (size_t i = 0; i < sizeof(ident) && i < size; ++i) bytes[i] = ident[i];
    if (size >= 20) {
        bytes[18] = static_cast<char>(order == 2 ? machine >> 8 : machine);
        bytes[19] = static_cast<char>(order == 2 ? machine : machine >> 8);
    }
    return bytes;
}

std::string peHeader(uint16_t machine, uint32_t headerOffset = 0x80, size_t size = 0x100) {
    std::string bytes(size, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[60 + i] = static_cast<char>(headerOffset >> (8 * i));
    const char signature[] = {'P', 'E', 0, 0, static_cast<char>(machine), static_cast<char>(machine >> 8)};
    for (size_t i = 0; i < sizeof(signature); ++i) {
        if (headerOffset + i < size) bytes[headerOffset + i] = signature[i];
    }
    return bytes;
}

}  // namespace

void writeFuzzSeeds() {
    const uint16_t elfMachines[] = {3, 62, 40, 183, 8};
    for (uint16_t machine : elfMachines) {
        fuzz::addSeed(("elf-le-" + std::to_string(machine)).c_str(), elfHeader(1, machine));
        fuzz::addSeed(("elf-be-" + std::to_string(machine)).c_str(), elfHeader(2, machine));
    }
    const uint16_t peMachines[] = {0x014C, 0x8664, 0x01C0, 0x01C4, 0x0200};
    for (uint16_t machine : peMachines) fuzz::addSeed(("pe-" + std::to_string(machine)).c_str(), peHeader(machine));
    fuzz::addSeed("elf-cut", elfHeader(1, 62, 19));
    fuzz::addSeed("pe-offset-past-end", peHeader(0x8664, 0x10000));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fileSystem();
    const std::string path = std::string(vfs::kMemoryBackendRoot) + "/fuzz.so";
    {
        vfs::VfsFile file;
        if (!file.openPath(path.c_str(), vfs::kFileModeWrite, 0)) fuzz::failCheck("memory file", __FILE__, __LINE__);
        file.writeAll(size, data);
        file.close();
    }
    const int32_t kind = getPluginArchitecture(path.c_str());
    ENGINE_FUZZ_CHECK(kind >= kPluginArchitectureUnknown && kind <= kPluginArchitectureArm);
    const bool incompatible = isPluginArchitectureIncompatible(path.c_str());
    ENGINE_FUZZ_CHECK(incompatible == (kind != kEnginePluginArchitecture));
    return 0;
}
