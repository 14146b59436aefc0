// gidata FOLDER HASH [--probe-set] [--damage KIND:HOW] [--missing KIND]
// Writes the GI data files of one system (or probe set) with hash HASH (32 hex
// digits) under FOLDER. KIND is a file extension (gsy, gcg, ...), HOW one of
// truncated, magic, version, oversized. Exits 1 with a message on bad arguments
// or a failed write.

#include <cstdio>
#include <cstring>
#include <string>

#include "GIDataWriter.h"

using namespace engine;
using namespace engine::gi;

namespace {

// Asks the library for each kind's extension, so the tool keeps no table of its own. The match is
// exact, including case, and *out is unchanged when nothing matches.
bool kindFromExtension(const char* text, GIDataKind* out) {
    for (int32_t i = 0; i < kGIDataKindCount; ++i) {
        if (std::strcmp(giDataExtension(static_cast<GIDataKind>(i)), text) == 0) {
            *out = static_cast<GIDataKind>(i);
            return true;
        }
    }
    return false;
}

bool damageFromText(const char* text, tools::GIDamage* out) {
    // The index is cast straight to GIDamage, so the names have to stay in the enum's order and
    // the loop bound has to equal their number.
    static constexpr const char* names[] = {"none", "truncated", "magic", "version", "oversized"};
    for (int32_t i = 0; i < 5; ++i) {
        if (std::strcmp(names[i], text) == 0) {
            *out = static_cast<tools::GIDamage>(i);
            return true;
        }
    }
    return false;
}

// Returns the exit code, so main can report and leave in one statement.
int usage(const char* why) {
    std::fprintf(stderr, "gidata: %s\nusage: gidata FOLDER HASH [--probe-set] [--damage KIND:HOW] [--missing KIND]\n",
                 why);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage("a folder and a hash are needed");
    std::string folder = argv[1];
    std::string hex = argv[2];
    // Checked first because std::stoul throws on text without digits, and the loop below needs
    // exactly 16 pairs.
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return usage("the hash must be 32 hexadecimal digits");
    }
    Hash128 hash;
    // Two digits make one byte, in reading order: "0a1f..." gives bytes[0] = 0x0a and bytes[1] =
    // 0x1f.
    for (int32_t i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
    bool probeSet = false;
    // kGINoKind equals no real kind, so by default nothing is skipped or damaged.
    GIDataKind missing = tools::kGINoKind;
    GIDataKind damaged = tools::kGINoKind;
    tools::GIDamage damage = tools::GIDamage::None;
    // An option that lacks its value fails the i + 1 test and ends as an unknown argument. When an
    // option is repeated, the last one counts.
    for (int32_t i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--probe-set") == 0) {
            probeSet = true;
        } else if (std::strcmp(argv[i], "--missing") == 0 && i + 1 < argc) {
            if (!kindFromExtension(argv[++i], &missing)) return usage("unknown kind after --missing");
        } else if (std::strcmp(argv[i], "--damage") == 0 && i + 1 < argc) {
            std::string request = argv[++i];
            size_t colon = request.find(':');
            // Splits at the first colon: "gcg:magic" damages kind gcg with a foreign magic. An
            // empty HOW matches no name and is refused.
            if (colon == std::string::npos || !kindFromExtension(request.substr(0, colon).c_str(), &damaged) ||
                !damageFromText(request.c_str() + colon + 1, &damage)) {
                return usage("--damage takes KIND:HOW");
            }
        } else {
            return usage("unknown argument");
        }
    }
    tools::GISystemContents contents;
    contents.systemHash = hash;
    // A kind outside the chosen group has no effect as missing or damaged. After a failed write,
    // files already written stay in place.
    bool ok = probeSet ? tools::writeGIProbeSetFiles(folder, hash, missing, damaged, damage)
                       : tools::writeGISystemFiles(folder, hash, contents, missing, damaged, damage);
    if (!ok) {
        std::fprintf(stderr, "gidata: could not write the files under '%s'\n", folder.c_str());
        return 1;
    }
    return 0;
}
