/*
 * Holds three process-wide slots through which lower code reaches the application settings, the
 * build configuration and the preload plug-in loader. Each is an atomic pointer, null until
 * installed and constant-initialised, so static initialisers may use it.
 */
#include "app/settings/SettingsAccess.h"

#include <atomic>

namespace engine {
namespace {

constinit std::atomic<ApplicationSettingsAccess*> applicationSettings{nullptr};
constinit std::atomic<BuildConfigurationAccess*> buildConfiguration{nullptr};
constinit std::atomic<PreloadPluginLoader> preloadPluginLoader{nullptr};

}  // namespace

ApplicationSettingsAccess* getApplicationSettingsAccess() {
    return applicationSettings.load(std::memory_order_acquire);
}

void setApplicationSettingsAccess(ApplicationSettingsAccess* settings) {
    // Release here pairs with acquire in the getter: a thread that sees the pointer also sees
    // everything written to the object before it was installed.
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

void setPreloadPluginLoader(PreloadPluginLoader loader) {
    preloadPluginLoader.store(loader, std::memory_order_release);
}

PreloadPluginLoader getPreloadPluginLoader() { return preloadPluginLoader.load(std::memory_order_acquire); }

void runPreloadPluginLoader() {
    // Loads the slot once, so the pointer tested is the pointer called.
    if (PreloadPluginLoader loader = getPreloadPluginLoader()) loader();
}

}  // namespace engine
