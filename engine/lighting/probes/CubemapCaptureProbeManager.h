#pragma once
// The reflection-probe manager: for now it holds only the scene's default
// reflection (a cube map and its intensity), which the scene environment
// settings hand over whenever the reflection mode, the cube maps or the
// intensity change. The probes themselves join it later.
//
// Threads: the main thread. The manager is created by the scene environment
// class's first hook and destroyed by its shut-down hook.

#include "objects/model/InstanceId.h"

namespace engine {

class TextureBase;

class CubemapCaptureProbeManager {
public:
    virtual ~CubemapCaptureProbeManager() = default;

    // Null for none. Only the instance id is kept.
    virtual void setDefaultReflection(TextureBase* cubemap, float intensity);

    InstanceId defaultReflection() const { return defaultReflection_; }
    float defaultReflectionIntensity() const { return defaultIntensity_; }

private:
    InstanceId defaultReflection_ = 0;
    float defaultIntensity_ = 1.0f;
};

// Null before createCubemapCaptureProbeManager and after the destroy.
CubemapCaptureProbeManager* getCubemapCaptureProbeManager();
// A second call while one exists does nothing.
void createCubemapCaptureProbeManager();
void destroyCubemapCaptureProbeManager();

}  // namespace engine
