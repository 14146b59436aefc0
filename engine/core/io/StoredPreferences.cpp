#include "core/io/StoredPreferences.h"

#include <cstdio>
#include <string>

#include "core/log/Report.h"
#include "core/sync/Mutex.h"
#include "platform/Preferences.h"

namespace engine {
namespace {

struct PreferenceState {
    Mutex lock;
    platform::PreferenceStore store;
    bool opened = false;
};

PreferenceState& state() {
    static PreferenceState preferences;
    return preferences;
}

void openLocked(PreferenceState& preferences, const char* company, const char* product) {
    std::string path = platform::preferenceFilePath(company, product);
    platform::PreferenceStore::LoadResult loaded = preferences.store.open(path);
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

PreferenceState& openedState() {
    PreferenceState& preferences = state();
    if (!preferences.opened) openLocked(preferences, "DefaultCompany", "DefaultProduct");
    return preferences;
}

}  // namespace

void setStoredPreferencesOwner(const char* company, const char* product) {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openLocked(preferences, company, product);
}

bool writeStoredString(const char* key, const char* value) {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openedState();
    if (preferences.store.write(key, value)) return true;
    char text[600];
    std::snprintf(text, sizeof text, "Stored preference '%s' could not be saved to '%s'", key ? key : "",
                  preferences.store.filePath().c_str());
    reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
    return false;
}

bool writeStoredBool(const char* key, bool value) {
    return writeStoredString(key, value ? kStoredTrueText : kStoredFalseText);
}

StdString readStoredString(const char* key) {
    PreferenceState& preferences = state();
    MutexLock guard(&preferences.lock);
    openedState();
    std::string value;
    if (!preferences.store.read(key, &value)) return StdString();
    return StdString(value.data(), value.size());
}

bool readStoredBool(const char* key, bool defaultValue) {
    StdString value = readStoredString(key);
    if (value == kStoredTrueText) return true;
    if (value == kStoredFalseText) return false;
    return defaultValue;
}

}  // namespace engine
