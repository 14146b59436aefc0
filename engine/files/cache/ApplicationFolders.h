#pragma once
// Per-application folders named after the identity's two texts (the group and
// the application name), below the user's per-user folders, and two places in
// the data folder.
//
// Four naming kinds turn the texts into folder names:
//   kind 0: the shifted rule on both texts
//   kind 1: the class rule on both
//   kind 2: the strict rule on the first, the second unchanged
//   kind 3: the strict rule on both (the kind new folders get)
// The strict rule turns NUL / \ ? * % : | " < > and . into '_'. The class rule
// turns every byte that is not above 0 as a signed byte, or that is neither a
// letter or digit nor a blank (the C locale's classes, never the user's), into
// '_'. The shifted rule applies the same test but marks the byte after each
// failing byte of the text (the failing byte stays; a failure at the end
// changes nothing).
//
// Threads: any. The per-user bases are asked of the system once per process.
// Failures: an empty text, with nothing reported.

#include <string_view>

#include "core/memory/LabelAllocator.h"

namespace engine::cache {

constexpr int32_t kApplicationFolderKinds = 4;
constexpr int32_t kNewApplicationFolderKind = 3;

// Between the two texts of a folder name.
extern const char kApplicationFolderNameSeparator[];
// The data subfolder's name (15 characters).
extern const char kDataSubfolderName[];

StdString applyStrictFolderRule(std::string_view text);
StdString applyClassFolderRule(std::string_view text);
StdString applyShiftedFolderRule(std::string_view text);

// first/second, and first + separator + second, of the kind's texts (kinds 0 to 3).
StdString applicationFolderPath(int32_t kind);
StdString applicationFolderName(int32_t kind);

// out = base / the folder path of the first kind (0 to 3) that exists there;
// false with the kind-3 path when none does.
bool findUsableFolder(std::string_view base, StdString* out);

// The user's data folder and configuration folder (Linux: $XDG_DATA_HOME, else
// $HOME/.local/share, and $XDG_CONFIG_HOME, else $HOME/.config), kept from the
// first call; empty when the system names none.
StdString primaryUserFolder();
StdString secondaryUserFolder();

// The usable folder below the first or second per-user folder; when none
// exists, the kind-3 path is created with its missing parents. Empty when there
// is no base or the folder cannot be made.
StdString primaryApplicationFolder();
StdString secondaryApplicationFolder();

StdString dataFolder();
// dataFolder() / kDataSubfolderName.
StdString dataSubfolder();

// The folder name of kind 0 when a folder of that name exists relative to the
// file system's base folder, else kind 1's when that exists, else kind 3's.
StdString defaultCacheName();

}  // namespace engine::cache
