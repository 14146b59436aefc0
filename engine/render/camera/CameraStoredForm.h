#pragma once
// The camera's stored form, shared with the writers in tools/: the schema
// version and the field names in transfer order. After the toggleable
// component's fields:
//
//   clearMode u32, clearColor (r, g, b, a floats), viewportRect (Rect, version
//   2: x, y, width, height), nearClip, farClip, fieldOfView floats,
//   orthographic byte, align 4, orthoHalfHeight, depth floats, cullingMask
//   (BitMask32, version 2), renderPathSetting int, targetTexture reference,
//   displayIndex int, stereoEyeMask int, highRangeAllowed byte,
//   occlusionCullingOn byte, align 4, eyeConvergence, eyeSeparation floats,
//   renderFirstEyeOnly byte.
//
// The last byte is not padded by the camera: what follows aligns itself.

#include <cstdint>

namespace engine {

constexpr int32_t kCameraSchemaVersion = 2;

inline constexpr const char* kCameraClearModeField = "clearMode";
inline constexpr const char* kCameraClearColorField = "clearColor";
inline constexpr const char* kCameraViewportRectField = "viewportRect";
inline constexpr const char* kCameraNearClipField = "nearClip";
inline constexpr const char* kCameraFarClipField = "farClip";
inline constexpr const char* kCameraFieldOfViewField = "fieldOfView";
inline constexpr const char* kCameraOrthographicField = "orthographic";
// The name `orthographic` was stored under before; read through the rename registry.
inline constexpr const char* kCameraFormerOrthographicField = "isOrthographic";
inline constexpr const char* kCameraOrthoHalfHeightField = "orthoHalfHeight";
inline constexpr const char* kCameraDepthField = "depth";
inline constexpr const char* kCameraCullingMaskField = "cullingMask";
inline constexpr const char* kCameraRenderPathField = "renderPathSetting";
inline constexpr const char* kCameraTargetTextureField = "targetTexture";
inline constexpr const char* kCameraDisplayIndexField = "displayIndex";
inline constexpr const char* kCameraStereoEyeMaskField = "stereoEyeMask";
inline constexpr const char* kCameraHighRangeField = "highRangeAllowed";
inline constexpr const char* kCameraOcclusionCullingField = "occlusionCullingOn";
inline constexpr const char* kCameraEyeConvergenceField = "eyeConvergence";
inline constexpr const char* kCameraEyeSeparationField = "eyeSeparation";
inline constexpr const char* kCameraFirstEyeOnlyField = "renderFirstEyeOnly";

}  // namespace engine
