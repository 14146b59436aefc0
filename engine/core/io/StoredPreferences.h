#pragma once
// Stored preferences: text values under string keys that persist between runs
// of the application, kept in the per-user preference file (see
// platform/Preferences.h for where it lives and how it is written).
//
// Threads: any thread; calls are serialised by one lock.
// Failures: a file that cannot be read or written, and lines of it that cannot be
// understood, are reported through the reporter; values read so far stay usable.

#include "core/memory/LabelAllocator.h"

namespace engine {

// The texts a boolean is stored as.
constexpr const char* kStoredTrueText = "yes";
constexpr const char* kStoredFalseText = "no";

// Chooses the application whose preferences are used, and reads its file. Until
// it is called, the first use opens the preferences of "DefaultCompany" /
// "DefaultProduct". Calling it again re-reads the file.
void setStoredPreferencesOwner(const char* company, const char* product);

// False (with an error report) when the file could not be written; the value is
// still visible to reads in this process.
bool writeStoredString(const char* key, const char* value);
bool writeStoredBool(const char* key, bool value);

// Empty when the key has no value.
StdString readStoredString(const char* key);
// True for the true text, false for the false text, otherwise `defaultValue`.
bool readStoredBool(const char* key, bool defaultValue);

}  // namespace engine
