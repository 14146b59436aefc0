#pragma once
// Path helpers over the engine's standard string. Paths inside the engine use
// '/'; the few helpers that know '\' say so.
//
// Pure functions: callable from any thread, no reports. Absent parts give
// empty results or the input unchanged.

#include <cstddef>
#include <string_view>

#include "core/memory/LabelAllocator.h"

namespace engine {

// The text after the last '.' that follows the last '/'; empty when none.
StdString pathExtension(std::string_view path);
// The path without its extension; the whole path when it has none.
StdString deletePathExtension(std::string_view path);
// The parent path without trailing separators: "a/b/" gives "a", "/a" gives
// "/", a single component gives an empty path.
StdString deleteLastPathComponent(std::string_view path);
// The same, taking both '/' and '\' as separators.
StdString deleteLastPathComponentAnySeparator(std::string_view path);
// The text after the last '/', or the whole path.
StdString lastPathComponent(std::string_view path);
const char* lastPathComponentN(const char* text, size_t length);
// The text after the first '/'; empty when there is none.
StdString pathAfterFirstComponent(std::string_view path);
// Drops one leading '/' unless the path is "/" or starts with "//".
StdString removeLeadingSlash(std::string_view path);

// Joins with exactly one separator between non-empty parts.
StdString appendPathComponent(std::string_view a, std::string_view b);
StdString appendPathComponentBackslash(std::string_view a, std::string_view b);

// With '\' turned into '/' in all three: when `path` lies under `base` (whole
// components), the part below `base` joined onto `root`; otherwise `path`
// unchanged apart from its slashes.
StdString rebasePath(std::string_view path, std::string_view base, std::string_view root);

// In place; returns the terminating zero.
char* backslashesToSlashes(char* text);
// In place, over the whole string (embedded zeros included).
void convertBackslashes(StdString& text);

// The last component without its extension: "a/b.c.d" gives "b.c".
StdString fileNameWithoutExtension(std::string_view path);

// Skips `prefix` at the start (anchored) or after its first occurrence (not
// anchored), then any '/' and '\' that follow. The text unchanged when the
// prefix is not found.
const char* skipPathPrefix(const char* text, const char* prefix, size_t prefixLength, bool anchored);

// True when the first components of `path` are `prefix`, ignoring ASCII case:
// "Data/Maps/a.bin" has the prefixes "data/maps" and "data/maps/" but not "data/ma".
bool pathHasPrefixIgnoreCase(const StdString& path, const char* prefix);

// Paths that come from data (scene lists, collection paths, container entry
// names, stored file references) are made plain before use: '\' becomes '/',
// repeated separators and "." components go, and ".." takes back the component
// before it. A path that starts at the root or climbs above its own start is
// refused, so nothing a data folder names can reach outside it or its mount.
enum class DataPathCheck { plain, absolute, climbsOut };
DataPathCheck normalizeDataPath(std::string_view path, StdString* out);
// The report text of a refused path: "is absolute" or "climbs out of its folder".
const char* describeDataPathCheck(DataPathCheck check);
// True when no component (split at '/' and '\') is "." or "..", and the name
// is not empty and starts with no separator: a container entry name that can
// be joined under a folder without leaving it.
bool isContainedEntryName(std::string_view name);

}  // namespace engine
