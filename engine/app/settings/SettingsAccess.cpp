#include "app/settings/SettingsAccess.h"

#include <atomic>

namespace engine {
namespace {

constinit std::atomic<ApplicationSettingsAccess*> applicationSettings{nullptr};
constinit std::atomic<BuildConfigurationAccess*> buildConfiguration{nullptr};

}  // namespace

ApplicationSettingsAccess* getApplicationSettingsAccess() {
    return applicationSettings.load(std::memory_order_acquire);
}

void setApplicationSettingsAccess(ApplicationSettingsAccess* settings) {
    applicationSettings.store(settings, std::memory_order_release);
}

BuildConfigurationAccess* getBuildConfigurationAccess() { return buildConfiguration.load(std::memory_order_acquire); }

void setBuildConfigurationAccess(BuildConfigurationAccess* configuration) {
    buildConfiguration.store(configuration, std::memory_order_release);
}

int32_t getActiveColorSpace() {
    const ApplicationSettingsAccess* settings = getApplicationSettingsAccess();
    return settings != nullptr ? settings->activeColorSpace() : -1;
}

}  // namespace engine
