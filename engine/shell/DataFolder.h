#pragma once
// The data folder: its fixed file names, how it is recognised and found beside
// the program, and the process-wide copy of the folder that was found.
//
// Threads: main thread (start-up and the final release). The cached path is
// kept until releaseDataFolderPath, which the final release calls.
// Failures: none are reported; a folder that is not found is the empty text.

#include <string>

#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"
#include "objects/files/ObjectFileConstants.h"

namespace engine {

// The data folder's main container, mounted over the folder at start-up.
constexpr const char kMainDataFileName[] = "main.pack";
// The first settings file; its presence identifies a data folder.
constexpr const char kSettingsFileName[] = "managers.objects";
// Read with the first one for the remaining global managers.
constexpr const char kSecondSettingsFileName[] = "resources.objects";
// The built-in resource file inside the built-in resource folder, and the
// fixed name under which object files refer to it and the object-file manager
// finds it (kBuiltinResourceFileName of the object files).
constexpr const char kBuiltinResourceFileInFolder[] = "builtin.objects";
constexpr const char* kBuiltinResourceAlias = kBuiltinResourceFileNames[0];
// A second built-in resource name; object files name it in lower case.
constexpr const char kExtraResourceFileName[] = "Engine Extras.objects";
// The three candidates beside the program: its path without the extension
// followed by the suffix, then two folder names in the program's folder.
constexpr const char kDataFolderSuffix[] = "_data";
constexpr const char kDataFolderName10[] = "PlayerData";
constexpr const char kDataFolderName4[] = "Data";
// A folder inside the data folder and an entry inside that (resolveDataFolderEntry).
constexpr const char kDataSubfolderName[] = "Libs";
constexpr const char kDataSubfolderEntryName[] = "x64";

static_assert(std::char_traits<char>::length(kBuiltinResourceFileNames[0]) == 31,
              "the built-in alias is a fixed 31-character name");
constexpr bool isAsciiLowerCaseOf(const char* lower, const char* text) {
    for (; *text != 0; ++lower, ++text) {
        const char expected = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (*lower != expected) return false;
    }
    return *lower == 0;
}
static_assert(isAsciiLowerCaseOf(kBuiltinResourceFileNames[1], kExtraResourceFileName),
              "object files name the extra resource file in its lower-case form");
static_assert(sizeof(kDataFolderName10) - 1 == 10 && sizeof(kDataFolderName4) - 1 == 4,
              "the folder candidates have 10 and 4 characters");
static_assert(sizeof(kDataSubfolderName) - 1 == 4 && sizeof(kDataSubfolderEntryName) - 1 == 3,
              "the subfolder and its entry have 4 and 3 characters");

// True when the folder holds the settings file or, failing that, the main data file.
bool isDataFolder(const char* folder);
// The first candidate that isDataFolder accepts, for a program at `programPath`
// in `programFolder`; the empty text when none does.
EngineString findDataFolderBeside(const char* programPath, const char* programFolder);
// findDataFolderBeside for the running program (the file system's program
// path and folder); the empty text without a file system.
EngineString findDataFolder();
// The first call finds the folder and keeps it; every call returns a copy.
EngineString getDataFolderPath();
// Frees the kept folder; the next getDataFolderPath looks again.
void releaseDataFolderPath();
// The folder the engine was started on (the player's -datafolder, say) becomes
// the kept folder, so that what lies beside the data (plug-ins) is found in it
// rather than beside the program. An empty folder keeps the search.
void keepDataFolderPath(const char* folder);
// Why `folder` offers no settings file, for the start-up failure that says so:
// the system's reason when the folder cannot be read, that it does not exist or
// is not a folder, else that it holds none. Asks the system about the native path.
StdString describeMissingSettingsFile(const char* folder);
// getDataFolderPath()/Libs/x64 when that is a folder, else getDataFolderPath()/Libs.
EngineString resolveDataFolderEntry();

}  // namespace engine
