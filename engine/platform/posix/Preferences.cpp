/*
 * Keeps preferences as a map in memory, backed by a text file with one escaped key=value pair per
 * line. preferenceFilePath builds the file's place from the company and product names, open fills
 * the map from a file, read answers from the map alone, and each write saves the whole map again.
 * open must come before write, because save needs the path it stores. Saving goes through a
 * temporary file, so a reader finds either the old contents or the new.
 */
#include "platform/Preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Environment.h"
#include "platform/File.h"

namespace platform {
namespace {

constexpr const char* kFileName = "prefs";
// Starts with '#', so open skips it as a comment.
constexpr const char* kHeader = "# preferences: key=value, escapes \\\\ \\n \\r \\= \\#\n";

// Makes a name usable as a single path component: "a/b" becomes "a_b", while an empty or null
// name, "." and ".." become "_", so the result cannot climb out of its parent folder.
std::string safeFolderName(const char* name) {
    std::string result = name ? name : "";
    for (char& c : result) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    if (result.empty() || result == "." || result == "..") result.assign(1, '_');
    return result;
}

// Appends to `outText`, which may hold part of the file when a later read fails. `outMissing`
// separates a file that does not exist from one that could not be read.
bool readWholeFile(const std::string& path, std::string* outText, bool* outMissing) {
    *outMissing = false;
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        *outMissing = errno == ENOENT || errno == ENOTDIR;  // no such file (a file in the way shows up on write)
        return false;
    }
    char buffer[4096];
    for (;;) {
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            close(descriptor);
            return false;
        }
        if (count == 0) break;
        outText->append(buffer, static_cast<size_t>(count));
    }
    close(descriptor);
    return true;
}

// A single write may take fewer bytes than asked, so the loop goes on from where the last one
// stopped.
bool writeAll(int descriptor, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

// Empty for a path without a slash; save then has no folder to create.
std::string parentFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool preferencesInUserFolder() { return !userConfigFolder().empty(); }

// With a root of "/home/u/.config/", company "A" and product "B", the path is
// "/home/u/.config/A/B/prefs".
std::string preferenceFilePath(const char* company, const char* product) {
    std::string root = preferencesInUserFolder() ? userConfigFolder() : temporaryFolder();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string path = root;
    path.append("/").append(safeFolderName(company)).append("/").append(safeFolderName(product));
    path.append("/").append(kFileName);
    return path;
}

// Line breaks are escaped so that a pair stays on one line. '=' and '#' matter only in keys, where
// they would end the key early or turn the line into a comment; a value starts after the separator
// and may hold both as they are.
std::string PreferenceStore::escape(const std::string& text, bool isKey) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': result += "\\\\"; break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            case '=':
                if (isKey) result += "\\=";
                else result += c;
                break;
            case '#':
                if (isKey) result += "\\#";
                else result += c;
                break;
            default: result += c; break;
        }
    }
    return result;
}

// Undoes escape. A backslash at the end or before an unknown character answers false, with
// `outText` holding what was decoded so far.
bool PreferenceStore::unescape(const std::string& text, std::string* outText) {
    outText->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            *outText += c;
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\': *outText += '\\'; break;
            case 'n': *outText += '\n'; break;
            case 'r': *outText += '\r'; break;
            case '=': *outText += '='; break;
            case '#': *outText += '#'; break;
            default: return false;
        }
    }
    return true;
}

// A missing file counts as readable and leaves the store empty, as on a first run. A damaged line
// is counted and skipped, and the rest still loads.
PreferenceStore::LoadResult PreferenceStore::open(const std::string& filePath) {
    path_ = filePath;
    values_.clear();
    LoadResult result;
    std::string text;
    bool missing = false;
    if (!readWholeFile(path_, &text, &missing)) {
        result.readable = missing;
        return result;
    }
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        // The last line may lack its line break.
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.empty() || line[0] == '#') continue;
        // The key ends at the first '=' that is not escaped.
        size_t separator = std::string::npos;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\') {
                // Steps over the escaped character: in a\=b=c the '=' at index 2 is passed by and
                // the one at index 4 separates, giving key "a=b" and value "c".
                ++i;
            } else if (line[i] == '=') {
                separator = i;
                break;
            }
        }
        std::string key, value;
        if (separator == std::string::npos || !unescape(line.substr(0, separator), &key) ||
            !unescape(line.substr(separator + 1), &value)) {
            ++result.skippedLines;
            continue;
        }
        // For a repeated key the last line wins.
        values_[key] = value;
    }
    return result;
}

bool PreferenceStore::read(const char* key, std::string* outValue) const {
    auto found = values_.find(key ? key : "");
    if (found == values_.end()) return false;
    *outValue = found->second;
    return true;
}

// The map changes even when saving fails, so read then answers the new value although the file
// lacks it. A null key or value counts as empty.
bool PreferenceStore::write(const char* key, const char* value) {
    values_[key ? key : ""] = value ? value : "";
    return save();
}

bool PreferenceStore::save() const {
    if (path_.empty()) return false;
    std::string folder = parentFolder(path_);
    if (!folder.empty() && !folderExists(folder.c_str()) && !createFolders(folder.c_str())) return false;

    std::string text = kHeader;
    for (const auto& [key, value] : values_) text.append(escape(key, true)).append("=").append(escape(value, false)).append("\n");

    // The temporary file sits beside the real one because rename replaces a file in one step only
    // within a file system.
    std::string temporary = path_;
    temporary.append(".tmp");
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) return false;
    // The data is flushed to storage before the rename, so the new name does not come to stand for
    // contents that were never stored.
    bool written = writeAll(descriptor, text) && fsync(descriptor) == 0;
    // close comes first in the condition so that it runs even when writing failed.
    written = close(descriptor) == 0 && written;
    if (!written || rename(temporary.c_str(), path_.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
