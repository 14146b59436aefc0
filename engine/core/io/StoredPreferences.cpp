/*
 * Keeps text preferences in a sorted map, mirrors them to an escaped line file, and serves one
 * shared instance to the whole process. An access to the shared instance takes its lock, opens the
 * default owner's file if none is open yet, then works on the map. Typed stores turn their value
 * into text and end in writeStoredString; typed reads fetch the text and parse it back. A change
 * goes into the map first and then rewrites the complete file through save, so the map can be
 * ahead of the disk after a failed write.
 */
#include "core/io/StoredPreferences.h"

#include <charconv>
#include <cstdio>

#include "core/log/Report.h"
#include "core/sync/Mutex.h"
#include "core/text/StringUtils.h"
#include "platform/Environment.h"
#include "platform/File.h"

namespace engine {
namespace {

constexpr const char* kFileName = "prefs";
constexpr const char* kHeader = "# preferences: key=value, escapes \\\\ \\n \\r \\= \\#\n";

// Null is treated as an empty name. Replacement runs before the test for special names, so the
// test sees the final text: "a/b" becomes "a_b", while ".." has nothing to replace and becomes
// "_".
StdString safeFolderName(const char* name) {
    StdString result = name ? name : "";
    for (char& c : result) {
        // Plain char may be signed; without the cast, the bytes of a non-ASCII UTF-8 character
        // would be negative, compare below 0x20 and be replaced.
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
    }
    if (result.empty() || result == "." || result == "..") result.assign(1, '_');
    return result;
}

// Gives "a/b" for "a/b/prefs". A path with no slash, or with its only slash in front, gives the
// empty text, and save then creates no folder.
StdString parentFolder(const StdString& path) {
    size_t slash = path.rfind('/');
    return slash == StdString::npos ? StdString() : path.substr(0, slash);
}

// False when the file exists but cannot be read; a missing file reads as empty.
bool readWholeFile(const char* path, StdString* outText) {
    outText->clear();
    platform::FileHandle handle;
    if (!platform::openFile(path, platform::FileMode::read, &handle)) {
        // Only a path where nothing exists counts as an empty file. A file that refuses to open,
        // or a folder with that name, is a read failure.
        return !platform::fileExists(path) && !platform::folderExists(path);
    }
    char buffer[4096];
    bool readable = true;
    for (;;) {
        int64_t count = platform::readFile(handle, buffer, sizeof buffer);
        // Text from earlier rounds stays in outText after an error; open ignores it because the
        // result is false.
        if (count < 0) {
            readable = false;
            break;
        }
        if (count == 0) break;
        outText->append(buffer, static_cast<size_t>(count));
    }
    platform::closeFile(&handle);
    return readable;
}

}  // namespace

// Line breaks are escaped everywhere, since a raw one would end the record. '=' and '#' matter
// only in a key, which ends at the first plain '=' and must not look like a comment. Key "a=b"
// with value "c=d" is therefore written as a\=b=c=d.
StdString StoredPreferences::escape(std::string_view text, bool isKey) {
    StdString result;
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

// On failure outText holds the part decoded so far, so a caller must not use it; parse drops the
// whole line.
bool StoredPreferences::unescape(std::string_view text, StdString* outText) {
    outText->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            *outText += c;
            continue;
        }
        // Steps onto the character after the backslash; a text that ends in a lone backslash has
        // none.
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

StoredPreferences::LoadResult StoredPreferences::parse(std::string_view text) {
    values_.clear();
    LoadResult result;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        // For a last line without a line break this lands one past the end, which stops the loop.
        lineStart = lineEnd + 1;
        // The test looks at the raw line, before unescaping. A key that starts with '#' is written
        // with a backslash in front, so it is not taken for a comment.
        if (line.empty() || line[0] == '#') continue;
        // The key ends at the first '=' that is not escaped.
        size_t separator = std::string_view::npos;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\') {
                // Jumps over the escaped character. In a\=b=c=d the '=' at index 2 is passed over
                // and the one at index 4 becomes the separator.
                ++i;
            } else if (line[i] == '=') {
                separator = i;
                break;
            }
        }
        StdString key, value;
        // The missing separator is tested first, because the substr calls need a real index. For
        // "key=" the second substr starts exactly at the end of the line, which is allowed and
        // gives an empty value.
        if (separator == std::string_view::npos || !unescape(line.substr(0, separator), &key) ||
            !unescape(line.substr(separator + 1), &value)) {
            ++result.skippedLines;
            continue;
        }
        // When a key occurs twice, the later line wins.
        values_[key] = value;
    }
    return result;
}

// The header starts with '#', so parse skips it. Lines come out in the map's key order, so equal
// maps give identical files.
StdString StoredPreferences::format() const {
    StdString text = kHeader;
    for (const auto& [key, value] : values_) {
        text.append(escape(key, true)).append("=").append(escape(value, false)).append("\n");
    }
    return text;
}

StoredPreferences::LoadResult StoredPreferences::open(const char* filePath) {
    // Set before the read, so that save has its target even when reading fails.
    path_ = filePath ? filePath : "";
    values_.clear();
    StdString text;
    if (!readWholeFile(path_.c_str(), &text)) {
        LoadResult result;
        result.readable = false;
        return result;
    }
    return parse(text);
}

bool StoredPreferences::read(const char* key, StdString* outValue) const {
    // The map's transparent comparison accepts a string_view, so a lookup builds no StdString. A
    // null key means the empty key, here and in write and remove.
    auto found = values_.find(std::string_view(key ? key : ""));
    if (found == values_.end()) return false;
    *outValue = found->second;
    return true;
}

bool StoredPreferences::write(const char* key, const char* value) {
    // The empty key is valid: it is stored as a line that begins with '=' and parses back to an
    // empty key.
    values_[StdString(key ? key : "")] = value ? value : "";
    return save();
}

bool StoredPreferences::remove(const char* key) {
    auto found = values_.find(std::string_view(key ? key : ""));
    // A missing key is a success and leaves the file untouched.
    if (found == values_.end()) return true;
    values_.erase(found);
    return save();
}

bool StoredPreferences::removeAll() {
    values_.clear();
    return save();
}

bool StoredPreferences::save() const {
    // The path is empty before open and after close; there is no file to write then.
    if (path_.empty()) return false;
    StdString folder = parentFolder(path_);
    // The folder has to exist before the replacement below can put a file in it, and on a first
    // run it usually does not.
    if (!folder.empty() && !platform::folderExists(folder.c_str()) && !platform::createFolders(folder.c_str())) {
        return false;
    }
    StdString text = format();
    return platform::replaceFileAtomically(path_.c_str(), text.data(), text.size());
}

// Asks without a buffer and takes a result of 0 to mean that the folder is not known.
bool storedPreferencesInUserFolder() { return platform::userConfigFolder(nullptr, 0) != 0; }

// Trailing slashes of the root are dropped before joining. Root "/tmp/" with the names "a/b" and
// ".." gives "/tmp/a_b/_/prefs".
StdString storedPreferencesPath(const char* company, const char* product) {
    StdString root = textFromPlatformCall(storedPreferencesInUserFolder() ? &platform::userConfigFolder
                                                                          : &platform::temporaryFolder);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    StdString path = root;
    path.append("/").append(safeFolderName(company)).append("/").append(safeFolderName(product));
    path.append("/").append(kFileName);
    return path;
}

namespace {

// The lock guards both the store and the opened flag.
struct PreferenceState {
    Mutex lock;
    StoredPreferences store;
    bool opened = false;
};

// Built on the first call, which the language makes safe between threads, so it also works during
// static initialisation of other files.
PreferenceState& state() {
    static PreferenceState preferences;
    return preferences;
}

// The caller holds the lock. Also used to switch owner, since opening drops the values of the
// earlier file.
void openLocked(PreferenceState& preferences, const char* company, const char* product) {
    StdString path = storedPreferencesPath(company, product);
    StoredPreferences::LoadResult loaded = preferences.store.open(path.c_str());
    // Set even when the read failed; otherwise every later access would try the file and report it
    // again.
    preferences.opened = true;
    char text[600];
    if (!loaded.readable) {
        std::snprintf(text, sizeof text, "Stored preferences '%s' could not be read; starting without them",
                      path.c_str());
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
    } else if (loaded.skippedLines != 0) {
        std::snprintf(text, sizeof text, "Stored preferences '%s': %u unreadable line(s) were skipped", path.c_str(),
                      loaded.skippedLines);
        reportError(text, 0, __FILE__, __LINE__, kReportWarning, 0);
    }
}

void openIfNeededLocked(PreferenceState& preferences) {
    if (!preferences.opened) openLocked(preferences, "DefaultCompany", "DefaultProduct");
}

}  // namespace

// Goes to openLocked without looking at the opened flag, so a repeated call reads the file anew.
void setStoredPreferencesOwner(const char* company, const char* product) {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openLocked(preferences, company, product);
}

void StoredPreferences::close() {
    values_.clear();
    // An empty string keeps its buffer; swapping with a fresh one frees it.
    StdString().swap(path_);
}

void closeStoredPreferences() {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    preferences.store.close();
    // Makes the next access go through openIfNeededLocked and read a file again.
    preferences.opened = false;
}

namespace {

// Called with the lock held, because it reads the store's path. Operations on the whole store pass
// an empty key.
void reportUnsaved(const char* key, const StoredPreferences& store) {
    char text[600];
    std::snprintf(text, sizeof text, "Stored preference '%s' could not be saved to '%s'", key ? key : "",
                  store.filePath().c_str());
    reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
}

// The key's text, or false when it has none.
bool readStoredValue(const char* key, StdString* outValue) {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openIfNeededLocked(preferences);
    return preferences.store.read(key, outValue);
}

}  // namespace

bool writeStoredString(const char* key, const char* value) {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openIfNeededLocked(preferences);
    if (preferences.store.write(key, value)) return true;
    reportUnsaved(key, preferences.store);
    return false;
}


bool StoredPreferences::storeInteger(const char* key, int32_t value) { return writeStoredPreferenceInt(key, value); }

bool StoredPreferences::storeFloat(const char* key, float value) {
    char text[32];
    // to_chars writes no terminator, so one byte of the buffer is held back for it. Its output
    // does not depend on the locale, which keeps files readable under other language settings.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text - 1, value);
    *written.ptr = '\0';
    return writeStoredString(key, text);
}

bool StoredPreferences::storeText(const char* key, const char* value) { return writeStoredString(key, value); }

int32_t StoredPreferences::readInteger(const char* key, int32_t defaultValue) {
    return readStoredPreferenceInt(key, defaultValue);
}

float StoredPreferences::readFloat(const char* key, float defaultValue) {
    StdString text;
    if (!readStoredValue(key, &text) || text.empty()) return defaultValue;
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const std::from_chars_result parsed = std::from_chars(text.data(), end, value);
    // The number must use up the whole text: "1.5x" stops early and "1e99" is out of range for a
    // float, so both give the default.
    if (parsed.ec != std::errc() || parsed.ptr != end) return defaultValue;
    return value;
}

StdString StoredPreferences::readText(const char* key, const char* defaultValue) {
    StdString text;
    // Only a missing key gives the default; a stored empty text is returned as it is.
    if (!readStoredValue(key, &text)) return StdString(defaultValue ? defaultValue : "");
    return text;
}

bool StoredPreferences::containsKey(const char* key) { return hasStoredPreference(key); }

void StoredPreferences::removeKey(const char* key) {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openIfNeededLocked(preferences);
    // An absent key causes no write and so no report.
    if (!preferences.store.remove(key)) reportUnsaved(key, preferences.store);
}

void StoredPreferences::removeAllKeys() {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openIfNeededLocked(preferences);
    // The file stays in place and afterwards holds just the header line.
    if (!preferences.store.removeAll()) reportUnsaved("", preferences.store);
}

bool StoredPreferences::saveAll() {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openIfNeededLocked(preferences);
    if (preferences.store.flush()) return true;
    reportUnsaved("", preferences.store);
    return false;
}

bool writeStoredBool(const char* key, bool value) {
    return writeStoredString(key, value ? kStoredTrueText : kStoredFalseText);
}

bool writeStoredPreferenceInt(const char* key, int32_t value) {
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return writeStoredString(key, text);
}

bool hasStoredPreference(const char* key) {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openIfNeededLocked(preferences);
    StdString value;
    // Asks the store directly, because readStoredString gives the same empty text for a missing
    // key and for an empty value.
    return preferences.store.read(key, &value);
}

StdString readStoredString(const char* key) {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openIfNeededLocked(preferences);
    StdString value;
    if (!preferences.store.read(key, &value)) return StdString();
    return value;
}

// The match is exact: "Yes" or "1" gives the default, as does a missing key, which reads as empty.
bool readStoredBool(const char* key, bool defaultValue) {
    StdString value = readStoredString(key);
    if (value == kStoredTrueText) return true;
    if (value == kStoredFalseText) return false;
    return defaultValue;
}

int32_t readStoredPreferenceInt(const char* key, int32_t defaultValue) {
    StdString text = readStoredString(key);
    int32_t value = 0;
    const char* end = text.data() + text.size();
    std::from_chars_result parsed = std::from_chars(text.data(), end, value);
    // "12" gives 12. "12a" leaves a character over, "3000000000" exceeds 32 bits and "+5" has a
    // sign from_chars does not accept, so these give the default.
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return defaultValue;
    return value;
}

}  // namespace engine
