// The probe-lighting volume calls of scripts: its box, grid and refresh
// settings. Each setter stores the value as given and asks for a rebuild
// only when it differs from the stored one; the volume list clamps the grid
// when it rebuilds.

#include "lighting/probes/ProbeLightingVolume.h"
#include "math/Bounds.h"
#include "math/Vector3.h"
#include "script/bindings/RenderingArguments.h"

namespace engine {

namespace {

using Volume = ProbeLightingVolume;

// Fixes the receiver type in one place, so the calls below only supply a body. The body's result
// is passed back, which getRefreshMode relies on.
template <typename Body>
auto onVolume(ScriptObject* self, Body&& body) {
    return callOnReceiver<Volume>(self, std::forward<Body>(body));
}

void getComputedBox(ScriptObject* self, AABB* out) {
    onVolume(self, [out](Volume& volume) { writeScriptValue(out, volume.worldBounds()); });
}
void setBoxSize(ScriptObject* self, const Vector3* size) {
    // The struct is copied before the receiver is resolved, unlike in the transform setters.
    // Capturing the copy by reference works because it lives until onVolume returns.
    const Vector3 value = readScriptValue<Vector3>(size);
    onVolume(self, [&value](Volume& volume) { volume.setCustomBoundsSize(value); });
}
void setBoxOrigin(ScriptObject* self, const Vector3* origin) {
    const Vector3 value = readScriptValue<Vector3>(origin);
    onVolume(self, [&value](Volume& volume) { volume.setCustomBoundsOffset(value); });
}
// The mode is handed on as the script's plain integer, without being mapped or range-checked at
// this level.
void setBoxMode(ScriptObject* self, int32_t mode) {
    onVolume(self, [mode](Volume& volume) { volume.setBoundsMode(mode); });
}
void setResolutionMode(ScriptObject* self, int32_t mode) {
    onVolume(self, [mode](Volume& volume) { volume.setResolutionMode(mode); });
}
void setCellCentredSamples(ScriptObject* self, int32_t value) {
    // Any non-zero integer counts as true, so 2 has the same effect as 1.
    onVolume(self, [value](Volume& volume) { volume.setCellCentredSamples(value != 0); });
}
int32_t getRefreshMode(ScriptObject* self) {
    return onVolume(self, [](Volume& volume) { return volume.refreshMode(); });
}
void setRefreshMode(ScriptObject* self, int32_t mode) {
    onVolume(self, [mode](Volume& volume) { volume.setRefreshMode(mode); });
}
void setDensity(ScriptObject* self, float density) {
    onVolume(self, [density](Volume& volume) { volume.setDensity(density); });
}
// One axis of the grid; the others keep their stored values.
template <int32_t Axis>
void setResolution(ScriptObject* self, int32_t value) {
    onVolume(self, [value](Volume& volume) {
        // The volume takes the three axes together, so the stored grid is read first and one entry
        // replaced. With a stored grid of 4, 4, 4, setResolution<1>(8) passes 4, 8, 4.
        uint32_t grid[3] = {volume.customResolution()[0], volume.customResolution()[1], volume.customResolution()[2]};
        // The conversion wraps negative input: -1 becomes 4294967295 and is passed on in that
        // form, the clamping being left to the rebuild.
        grid[Axis] = static_cast<uint32_t>(value);
        volume.setCustomResolution(grid[0], grid[1], grid[2]);
    });
}
// Asks for the refresh without comparing any value, so a script can force one when no setting has
// changed.
void requestRebuild(ScriptObject* self) {
    onVolume(self, [](Volume& volume) { volume.requestRefresh(); });
}

// Keeps each name beside its function in one entry, so there are no parallel tables to hold in
// step. The name has to be a string literal for the prefix to be joined on.
#define ENGINE_VOLUME_CALL(name, function) \
    { "Engine.Rendering.ProbeLightingVolume::" name, reinterpret_cast<const void*>(&function) }

// Script names need not match the functions: SetProbeDensity leads to setDensity. Each resolution
// axis is its own template instance, which gives the three entries separate addresses. The table
// has no closing null entry.
const BindingCall kCalls[] = {
    ENGINE_VOLUME_CALL("GetComputedBox", getComputedBox),
    ENGINE_VOLUME_CALL("SetBoxSize", setBoxSize),
    ENGINE_VOLUME_CALL("SetBoxOrigin", setBoxOrigin),
    ENGINE_VOLUME_CALL("SetBoxMode", setBoxMode),
    ENGINE_VOLUME_CALL("SetResolutionMode", setResolutionMode),
    ENGINE_VOLUME_CALL("SetCellCentredSamples", setCellCentredSamples),
    ENGINE_VOLUME_CALL("GetRefreshMode", getRefreshMode),
    ENGINE_VOLUME_CALL("SetRefreshMode", setRefreshMode),
    ENGINE_VOLUME_CALL("SetProbeDensity", setDensity),
    ENGINE_VOLUME_CALL("SetResolutionX", setResolution<0>),
    ENGINE_VOLUME_CALL("SetResolutionY", setResolution<1>),
    ENGINE_VOLUME_CALL("SetResolutionZ", setResolution<2>),
    ENGINE_VOLUME_CALL("RequestRebuild", requestRebuild),
};
#undef ENGINE_VOLUME_CALL

}  // namespace

void registerVolumeBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
