#pragma once
// Stored preferences: text values under string keys that persist between runs
// of the application, kept in the per-user preference file.
//
// The file lives under one of two roots: the user's configuration folder when
// the platform knows it, else the temporary folder; beneath the root,
// <company>/<product>/prefs. Each line is key=value with backslash escapes, so
// any text round-trips; lines starting with '#' are comments. Every write
// rewrites the whole file with the platform's atomic file replace: a crash
// leaves the old or the new file, never half of one.
//
// Threads: the functions over the process's preferences may be called from any
// thread; they are serialised by one lock. A StoredPreferences object is not
// locked; its owner serialises calls.
// Failures: a file that cannot be read or written, and lines of it that cannot
// be understood, are reported through the reporter; values read so far stay usable.
// Memory: keys, values and texts under label 66 (strings).

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "core/memory/LabelAllocator.h"

namespace engine {

// The texts a boolean is stored as.
constexpr const char* kStoredTrueText = "yes";
constexpr const char* kStoredFalseText = "no";

// The key-value map of one preference file and the file's format.
class StoredPreferences {
public:
    struct LoadResult {
        bool readable = true;       // false when the file exists but could not be read
        uint32_t skippedLines = 0;  // lines that were not key=value with valid escapes
    };

    // Reads the file; a missing file gives an empty map. Earlier values are dropped.
    LoadResult open(const char* filePath);
    // Drops the values and the path, with their memory.
    void close();
    const StdString& filePath() const { return path_; }

    // False when the key has no value.
    bool read(const char* key, StdString* outValue) const;
    // Stores the value and rewrites the file. False when the file could not be
    // written; the value is kept in memory all the same.
    bool write(const char* key, const char* value);

    // Drops the key's value, or every value, and rewrites the file. False when
    // the file could not be written.
    bool remove(const char* key);
    bool removeAll();
    // Rewrites the file from the map.
    bool flush() const { return save(); }

    // The process's preferences (those of setStoredPreferencesOwner), under
    // their lock. Integers are stored as decimal text and floats as the
    // shortest text that reads back as the same float; a value that is not a
    // whole number of the asked type reads as the default. Stores and removals
    // report a file that could not be written and return false (the value is
    // still visible to reads in this process).
    static bool storeInteger(const char* key, int32_t value);
    static bool storeFloat(const char* key, float value);
    static bool storeText(const char* key, const char* value);
    static int32_t readInteger(const char* key, int32_t defaultValue);
    static float readFloat(const char* key, float defaultValue);
    static StdString readText(const char* key, const char* defaultValue);
    static bool containsKey(const char* key);
    static void removeKey(const char* key);
    static void removeAllKeys();
    // Writes the file again (every store already does).
    static bool saveAll();

    // The file's text: the values of `text` replace the map's; the map's as text.
    LoadResult parse(std::string_view text);
    StdString format() const;

    // The escaped form used in the file, and its inverse (false on a broken escape).
    static StdString escape(std::string_view text, bool isKey);
    static bool unescape(std::string_view text, StdString* outText);

private:
    using ValueMap = std::map<StdString, StdString, std::less<>,
                              LabelAllocator<std::pair<const StdString, StdString>, kMemString>>;

    bool save() const;

    StdString path_;
    ValueMap values_;
};

// True when the preferences go to the user's configuration folder (it is known);
// false sends them to the temporary folder.
bool storedPreferencesInUserFolder();
// The preference file of an application. Each name becomes exactly one folder
// name: separators and control characters turn into '_', and "", "." and ".."
// become "_", so no name can move the file elsewhere.
StdString storedPreferencesPath(const char* company, const char* product);

// Chooses the application whose preferences are used, and reads its file. Until
// it is called, the first use opens the preferences of "DefaultCompany" /
// "DefaultProduct". Calling it again re-reads the file.
void setStoredPreferencesOwner(const char* company, const char* product);
// Frees the values read into memory (every written one is on disk already) and
// forgets the owner: the next use opens the default owner's file again. The
// final release calls it, so no preference outlives the memory manager.
void closeStoredPreferences();

// False (with an error report) when the file could not be written; the value is
// still visible to reads in this process.
bool writeStoredString(const char* key, const char* value);
bool writeStoredBool(const char* key, bool value);
// Stores the integer as decimal text.
bool writeStoredPreferenceInt(const char* key, int32_t value);

// True when the key has a value, whatever its text.
bool hasStoredPreference(const char* key);

// Empty when the key has no value.
StdString readStoredString(const char* key);
// True for the true text, false for the false text, otherwise `defaultValue`.
bool readStoredBool(const char* key, bool defaultValue);
// The stored decimal integer; `defaultValue` when the key has no value or its
// text is not a whole decimal number within 32 bits.
int32_t readStoredPreferenceInt(const char* key, int32_t defaultValue);

}  // namespace engine
