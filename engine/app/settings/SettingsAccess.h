#pragma once
// What code below the settings managers reads of the application settings and
// the build configuration. The managers implement these interfaces and install
// themselves when they are loaded; until then the getters give null and callers
// fall back to the defaults each call names.
//
// Threads: installed on the main thread during start-up and shut-down, while no
// frame runs; read from any thread afterwards. The slots do not own the objects.

#include <cstdint>

namespace engine {

class ApplicationSettingsAccess {
public:
    // 0 gamma, 1 linear.
    virtual int32_t activeColorSpace() const = 0;
    // The byte flag that a graphics command-line option forces on; the graphics
    // device reads it after it has cleared its job fences.
    virtual bool deviceJobFenceFlag() const = 0;
    virtual void setDeviceJobFenceFlag(bool enabled) = 0;

protected:
    ~ApplicationSettingsAccess() = default;
};

class BuildConfigurationAccess {
public:
    // The graphics-device kinds that device creation tries, in list order.
    virtual int32_t graphicsDeviceKindCount() const = 0;
    virtual const int32_t* graphicsDeviceKinds() const = 0;

protected:
    ~BuildConfigurationAccess() = default;
};

ApplicationSettingsAccess* getApplicationSettingsAccess();
void setApplicationSettingsAccess(ApplicationSettingsAccess* settings);
BuildConfigurationAccess* getBuildConfigurationAccess();
void setBuildConfigurationAccess(BuildConfigurationAccess* configuration);

// 1 linear, 0 gamma, -1 while no application settings are installed.
int32_t getActiveColorSpace();

// The loader of the build configuration's preload plug-ins, which live above
// the settings: the shell installs it at process start-up. The build
// configuration hands runPreloadPluginLoader to the hub's list that fires once
// the first settings managers are loaded; without a loader it does nothing.
using PreloadPluginLoader = void (*)();
void setPreloadPluginLoader(PreloadPluginLoader loader);
PreloadPluginLoader getPreloadPluginLoader();
void runPreloadPluginLoader();

}  // namespace engine
