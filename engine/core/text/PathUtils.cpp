/*
 * Cuts, joins and rewrites path text without touching the file system. The private helpers take
 * the separator as a parameter, so the slash and backslash variants share one set of rules. Most
 * functions build a new string, while a few edit in place or return a pointer into the caller's
 * text. The checks for paths from data differ in kind: normalizeDataPath rewrites a path and
 * resolves its dots, whereas isContainedEntryName only accepts or rejects a name as it stands.
 */
#include "core/text/PathUtils.h"

#include <cstring>

namespace engine {
namespace {

inline StdString toStd(std::string_view text) { return StdString(text.data(), text.size()); }

// Folds only 'A' to 'Z', independent of the locale; bytes of multi-byte characters pass unchanged.
inline unsigned char foldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Works backwards in three searches: the last character that is no separator, the separator before
// it, and the end of the parent before that. For "a//b/" these find index 3, then 2, then 0, so
// the result is "a".
StdString deleteLastComponent(std::string_view path, std::string_view separators) {
    const size_t lastKept = path.find_last_not_of(separators);
    if (lastKept == std::string_view::npos) return StdString();
    const size_t separator = path.find_last_of(separators, lastKept);
    if (separator == std::string_view::npos) return StdString();
    const size_t parentEnd = path.find_last_not_of(separators, separator);
    // Nothing but separators precedes the component, as in "/a" or "//a", so a single one is kept
    // as the root.
    if (parentEnd == std::string_view::npos) return toStd(path.substr(0, 1));  // only the root separator
    return toStd(path.substr(0, parentEnd + 1));
}

StdString appendComponent(std::string_view a, std::string_view b, char separator) {
    if (a.empty()) return toStd(b);
    if (b.empty()) return toStd(a);
    const bool aEnds = a.back() == separator;
    const bool bStarts = b.front() == separator;
    StdString result = toStd(a);
    // Both sides bring a separator, so the one at the front of b is skipped: "a/" and "/b" give
    // "a/b". Further separators on either side are kept.
    if (aEnds && bStarts) {
        result.append(b.data() + 1, b.size() - 1);
    } else {
        if (!aEnds && !bStarts) result.push_back(separator);
        result.append(b.data(), b.size());
    }
    return result;
}

StdString withSlashes(std::string_view text) {
    StdString result = toStd(text);
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
    return result;
}

}  // namespace

StdString pathExtension(std::string_view path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos) return StdString();
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder name: "a.b/c" has no extension.
    if (slash != std::string_view::npos && slash > dot) return StdString();
    return toStd(path.substr(dot + 1));
}

StdString deletePathExtension(std::string_view path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos) return toStd(path);
    // Searching onward from the last dot finds a slash only when the dot sits in a folder name, so
    // "a.b/c" comes back whole.
    if (path.find('/', dot) != std::string_view::npos) return toStd(path);
    return toStd(path.substr(0, dot));
}

StdString deleteLastPathComponent(std::string_view path) { return deleteLastComponent(path, "/"); }

StdString deleteLastPathComponentAnySeparator(std::string_view path) { return deleteLastComponent(path, "/\\"); }

StdString lastPathComponent(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return toStd(path);
    return toStd(path.substr(slash + 1));
}

// Returns a pointer into the caller's text and needs no terminator, since only the first `length`
// characters are read. A trailing slash gives a pointer to the end of that range.
const char* lastPathComponentN(const char* text, size_t length) {
    for (size_t i = length; i > 0; --i) {
        if (text[i - 1] == '/') return text + i;
    }
    return text;
}

StdString pathAfterFirstComponent(std::string_view path) {
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) return StdString();
    return toStd(path.substr(slash + 1));
}

StdString removeLeadingSlash(std::string_view path) {
    if (path.size() > 1 && path[0] == '/' && path[1] != '/') return toStd(path.substr(1));
    return toStd(path);
}

StdString appendPathComponent(std::string_view a, std::string_view b) { return appendComponent(a, b, '/'); }

StdString appendPathComponentBackslash(std::string_view a, std::string_view b) { return appendComponent(a, b, '\\'); }

StdString rebasePath(std::string_view pathIn, std::string_view baseIn, std::string_view rootIn) {
    const StdString path = withSlashes(pathIn);
    const StdString base = withSlashes(baseIn);
    const StdString root = withSlashes(rootIn);
    // Only a path that really lies under the base is moved: the base must match
    // whole components, so "data" does not take the front off "database/x".
    const bool matches = path.compare(0, base.size(), base) == 0 &&
                         (base.empty() || path.size() == base.size() || base.back() == '/' || path[base.size()] == '/');
    // The comparison is case-sensitive. The index test is reached only when the path is longer
    // than the base, so path[base.size()] exists.
    if (!matches) return path;
    // The remainder may begin with a slash, which the join absorbs: path "data\maps\a" with base
    // "data" and root "mnt" leaves "/maps/a" and gives "mnt/maps/a".
    return appendPathComponent(root, std::string_view(path).substr(base.size()));
}

char* backslashesToSlashes(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '\\') *text = '/';
    }
    return text;
}

void convertBackslashes(StdString& text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
}

StdString fileNameWithoutExtension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    // The folder part goes first, so that only dots in the file name count.
    return deletePathExtension(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

const char* skipPathPrefix(const char* text, const char* prefix, size_t prefixLength, bool anchored) {
    const std::string_view whole(text);
    const std::string_view wanted(prefix, prefixLength);
    size_t found = 0;
    if (anchored) {
        // The match is by characters, not whole components: the anchored prefix "data" also
        // matches "database" and leaves "base".
        if (whole.compare(0, prefixLength, wanted) != 0) return text;
    } else {
        found = whole.find(wanted);
        if (found == std::string_view::npos) return text;
    }
    const char* cursor = text + found + prefixLength;
    while (*cursor == '/' || *cursor == '\\') ++cursor;
    return cursor;
}

bool pathHasPrefixIgnoreCase(const StdString& path, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (foldCase(static_cast<unsigned char>(path[i])) != foldCase(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    // The prefix has to end at a component border, either by its own trailing slash or by a slash
    // next in the path. An empty prefix matches every path.
    if (path.size() > n && n > 0) return path[n] == '/' || prefix[n - 1] == '/';
    return true;
}

// Builds the result one component at a time: "a/./b//../c" grows to "a", then "a/b", falls back to
// "a" and ends as "a/c". `path` must not view the characters of `out`, which is cleared first.
// After a refusal `out` is empty; an empty path is plain and also gives an empty result.
DataPathCheck normalizeDataPath(std::string_view path, StdString* out) {
    out->clear();
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return DataPathCheck::absolute;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component == "..") {
            // Nothing is left to take back, so the path would rise above its start. "a/.." is
            // still plain, but "a/../.." stops here.
            if (out->empty()) return DataPathCheck::climbsOut;
            const size_t slash = out->find_last_of('/');
            // Cuts at the last slash, so "a/b" becomes "a"; a single component has no slash and
            // becomes empty.
            out->resize(slash == StdString::npos ? 0 : slash);
        } else if (!component.empty() && component != ".") {
            if (!out->empty()) out->push_back('/');
            out->append(component.data(), component.size());
        }
        // Moves past the separator. When no separator was left, this goes beyond path.size() and
        // ends the loop.
        start = end + 1;
    }
    return DataPathCheck::plain;
}

const char* describeDataPathCheck(DataPathCheck check) {
    switch (check) {
        case DataPathCheck::plain: return "is plain";
        case DataPathCheck::absolute: return "is absolute";
        case DataPathCheck::climbsOut: return "climbs out of its folder";
    }
    return "";
}

bool isContainedEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view component = name.substr(start, end - start);
        // Dots are refused even where they would cancel out, as in "a/../b". Empty components from
        // doubled or trailing separators are accepted.
        if (component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace engine
