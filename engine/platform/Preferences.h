#pragma once
// A small file-backed store of text values under string keys: the per-user
// preferences of one application.
//
// The file lives under one of two roots, chosen by preferencesInUserFolder():
// the user's configuration folder when it is known, else the temporary folder.
// Beneath the root: <company>/<product>/prefs. Each line is key=value with
// backslash escapes, so any text round-trips. Every write rewrites the whole file
// through a temporary file and a rename: a crash leaves the old or the new file,
// never half of one.
//
// Threads: a PreferenceStore is not locked; its owner serialises calls.

#include <cstdint>
#include <map>
#include <string>

namespace platform {

// True when the user's configuration folder is known (preferences go there);
// false sends them to the temporary folder.
bool preferencesInUserFolder();

// The preference file of an application. Each name becomes exactly one folder
// name: separators and control characters turn into '_', and "", "." and ".."
// become "_", so no name can move the file elsewhere.
std::string preferenceFilePath(const char* company, const char* product);

class PreferenceStore {
public:
    struct LoadResult {
        bool readable = true;       // false when the file exists but could not be read
        uint32_t skippedLines = 0;  // lines that were not key=value with valid escapes
    };

    // Reads the file; a missing file gives an empty store. Earlier values are dropped.
    LoadResult open(const std::string& filePath);
    const std::string& filePath() const { return path_; }

    // False when the key has no value.
    bool read(const char* key, std::string* outValue) const;
    // Stores the value and rewrites the file. False when the file could not be
    // written; the value is kept in memory all the same.
    bool write(const char* key, const char* value);

    // The escaped form used in the file, and its inverse (false on a broken escape).
    static std::string escape(const std::string& text, bool isKey);
    static bool unescape(const std::string& text, std::string* outText);

private:
    bool save() const;

    std::string path_;
    std::map<std::string, std::string> values_;
};

}  // namespace platform
