#pragma once
// What a reflection probe sees, rendered by the probe manager's hidden
// capture camera: cube probes face by face through the camera's cube-map
// render, card probes once, orthographically, into a flat texture. The
// render loop's module start installs these as the manager's capture hooks.
//
// Main thread only. Each capture sets every camera value it needs; the
// camera keeps the last probe's settings in between.

#include <cstdint>

#include "math/Color.h"

namespace engine {

class CameraComponent;
class CubemapCaptureProbe;
class RenderTargetTexture;

// The manager's capture camera, made on first use: a hidden entity (flags 61)
// with a camera that is switched off, so the camera loop never renders it.
// Null without a probe manager.
CameraComponent* getProbeCaptureCamera();

// The probe's clear colour as the capture camera clears with it: red, green
// and blue rounded to bytes and back, alpha 1.
ColorRGBAf probeCaptureBackground(const ColorRGBAf& clearColor);

void renderCaptureProbeFace(CubemapCaptureProbe& probe, RenderTargetTexture& target, int32_t faceMask,
                            bool useOcclusionCulling);
// The face mask is not used.
void renderCaptureProbeCard(CubemapCaptureProbe& probe, RenderTargetTexture& target, int32_t faceMask,
                            bool useOcclusionCulling);

// Installs both as the probe manager's capture hooks, keeping the other hooks.
void installProbeCaptureRendering();
void removeProbeCaptureRendering();

}  // namespace engine
