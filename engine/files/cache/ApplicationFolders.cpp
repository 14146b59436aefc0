/*
 * Builds folder names from the identity's group and application texts and looks for such folders
 * below the per-user folders. kindTexts applies the naming rules of one kind; the path and name
 * functions join its two results with '/' or the separator. Lookups try the older kinds first, so
 * a folder that already exists keeps being used, and fall back to kind 3 for a new one. The
 * identity must be installed before these names are asked for, as its texts are empty until then.
 */
#include "files/cache/ApplicationFolders.h"

#include "core/io/FileHelpers.h"
#include "core/text/PathUtils.h"
#include "files/cache/ApplicationIdentity.h"
#include "files/cache/internal/KeptUserFolder.h"
#include "platform/Environment.h"

namespace engine::cache {

const char kApplicationFolderNameSeparator[] = "_";
const char kDataSubfolderName[] = "StreamedContent";
static_assert(sizeof(kDataSubfolderName) - 1 == 15, "the data subfolder has a 15-character name");

namespace {

bool failsStrictRule(char c) {
    switch (c) {
        case '\0': case '/': case '\\': case '?': case '*': case '%': case ':': case '|': case '"': case '<':
        case '>': case '.':
            return true;
        default:
            return false;
    }
}

// The C locale's letter-or-digit and blank classes, so that the user's locale never changes a folder's name.
bool failsClassRule(char c) {
    // Bytes from 0x80 up are negative as signed char, so each byte of a multi-byte UTF-8 character
    // fails: a two-byte letter becomes "__".
    if (static_cast<signed char>(c) <= 0) return true;
    const bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool blank = c == ' ' || c == '\t';
    return !letterOrDigit && !blank;
}

StdString replaceFailing(std::string_view text, bool (*fails)(char)) {
    StdString out(text.data(), text.size());
    for (char& c : out) {
        if (fails(c)) c = '_';
    }
    return out;
}

struct KindTexts {
    StdString first;
    StdString second;
};

// Both strings stay in locals because the views below point into them. For the texts "Group" and
// "My.Game", the second becomes "My._ame" in kind 0, "My_Game" in kinds 1 and 3, and stays
// "My.Game" in kind 2.
KindTexts kindTexts(int32_t kind) {
    const EngineString group = identityFolderGroupName();
    const EngineString application = identityFolderApplicationName();
    const std::string_view first(group.c_str(), group.size());
    const std::string_view second(application.c_str(), application.size());
    switch (kind) {
        case 0:
            return {applyShiftedFolderRule(first), applyShiftedFolderRule(second)};
        case 1:
            return {applyClassFolderRule(first), applyClassFolderRule(second)};
        case 2:
            return {applyStrictFolderRule(first), StdString(second.data(), second.size())};
        default:
            return {applyStrictFolderRule(first), applyStrictFolderRule(second)};
    }
}


// A relative path is completed against the file system's base folder.
bool isExistingFolder(const char* path) { return engine::isDirectory(path); }

StdString applicationFolderBelow(const StdString& base) {
    if (base.empty()) return StdString();
    StdString found;
    // On failure the search leaves the kind-3 path in found, and that is the folder created next.
    if (findUsableFolder(base, &found)) return found;
    return createDirectoryRecursive(found.c_str()) ? found : StdString();
}

}  // namespace

StdString applyStrictFolderRule(std::string_view text) { return replaceFailing(text, failsStrictRule); }

StdString applyClassFolderRule(std::string_view text) { return replaceFailing(text, failsClassRule); }

StdString applyShiftedFolderRule(std::string_view text) {
    StdString out(text.data(), text.size());
    // Each test reads the given text, so a mark never counts as a failure of its own.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        // In "a..b" the dots at 1 and 2 mark positions 2 and 3, giving "a.__". Testing out instead
        // of text would let a written '_' fail in turn and spread to the end. The loop bound i + 1
        // < size also holds for empty text, where size - 1 would wrap.
        if (failsClassRule(text[i])) out[i + 1] = '_';
    }
    return out;
}

StdString applicationFolderPath(int32_t kind) {
    const KindTexts texts = kindTexts(kind);
    return texts.first + "/" + texts.second;
}

StdString applicationFolderName(int32_t kind) {
    const KindTexts texts = kindTexts(kind);
    return texts.first + kApplicationFolderNameSeparator + texts.second;
}

bool findUsableFolder(std::string_view base, StdString* out) {
    // The order decides which folder wins when several exist, and the last pass leaves the kind-3
    // path in out.
    for (int32_t kind = 0; kind < kApplicationFolderKinds; ++kind) {
        *out = appendPathComponent(base, applicationFolderPath(kind));
        if (isExistingFolder(out->c_str())) return true;
    }
    return false;
}

StdString primaryUserFolder() {
    // C++ initialises a function's static once even when threads race to the first call, so no
    // lock is needed.
    static const KeptUserFolder folder(platform::userDataFolder);
    return folder.text();
}

StdString secondaryUserFolder() {
    static const KeptUserFolder folder(platform::userConfigFolder);
    return folder.text();
}

StdString primaryApplicationFolder() { return applicationFolderBelow(primaryUserFolder()); }

StdString secondaryApplicationFolder() { return applicationFolderBelow(secondaryUserFolder()); }

StdString dataFolder() {
    const EngineString folder = identityDataFolderPath();
    return StdString(folder.c_str(), folder.size());
}

StdString dataSubfolder() { return appendPathComponent(dataFolder(), kDataSubfolderName); }

StdString defaultCacheName() {
    // Kind 2 is not tried, so a folder with that name does not affect the result.
    for (int32_t kind : {0, 1}) {
        StdString name = applicationFolderName(kind);
        if (isExistingFolder(name.c_str())) return name;
    }
    return applicationFolderName(kNewApplicationFolderKind);
}

}  // namespace engine::cache
