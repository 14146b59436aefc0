/*
 * Gives the files layer one static object that looks up the settings or the data folder anew at
 * each question, so a later change of settings shows in the next answer.
 */
#include "shell/ApplicationIdentityForwarder.h"

#include "app/settings/ApplicationSettings.h"
#include "files/cache/ApplicationIdentity.h"
#include "shell/DataFolder.h"

namespace engine {

namespace {

// The member pointer picks the text, so one null check serves the three settings questions; the
// text is copied with its stored length.
EngineString settingsText(const StdString ApplicationSettings::*field) {
    const ApplicationSettings* settings = getApplicationSettings();
    if (settings == nullptr) return EngineString();
    const StdString& text = settings->*field;
    return EngineString(text.data(), text.size());
}

class ApplicationIdentityForwarder final : public cache::ApplicationIdentity {
public:
    EngineString folderGroupName() override { return settingsText(&ApplicationSettings::folderGroupName); }
    EngineString folderApplicationName() override {
        return settingsText(&ApplicationSettings::folderApplicationName);
    }
    EngineString applicationTag() override { return settingsText(&ApplicationSettings::applicationTag); }
    EngineString dataFolderPath() override { return getDataFolderPath(); }
};

ApplicationIdentityForwarder gForwarder;

}  // namespace

void installApplicationIdentityForwarder() { cache::setApplicationIdentity(&gForwarder); }

void uninstallApplicationIdentityForwarder() {
    // Only this object is taken out; an identity installed since by other code stays.
    if (cache::getApplicationIdentity() == &gForwarder) cache::setApplicationIdentity(nullptr);
}

}  // namespace engine
