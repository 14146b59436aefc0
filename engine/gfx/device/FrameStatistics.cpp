/*
 * Keeps running totals for a device's frames: draw counters, two accumulated times and an estimate
 * of back-buffer memory. A timed span opens with beginTiming, and both end calls measure from that
 * one start time. Two partial resets clear different groups of counters, while clear puts the
 * whole object back to its starting state.
 */
#include "gfx/device/FrameStatistics.h"

#include <cstring>

namespace engine {

FrameStatistics::FrameStatistics() { clear(); }

void FrameStatistics::clear() {
    std::memset(&counters, 0, sizeof(counters));
    backBuffer = {64, 64, 4, 4, 4, 0, 0, {0, 0}};
    // The line above leaves the estimate at 0; this call fills it in: 64 * 64 * (4 + (4 + 4) * 1)
    // = 49152 bytes.
    setBackBufferDescription(64, 64, 4, 4, 4, 0);
    renderTextureBytes = 0;
    startTime = 0.0;
    accumulatedTime[0] = 0.0f;
    accumulatedTime[1] = 0.0f;
    timingActive_ = false;
}

void FrameStatistics::setBackBufferDescription(int32_t width, int32_t height, int32_t resolvedBytes,
                                               int32_t colorBytes, int32_t depthBytes, int32_t samples) {
    backBuffer.width = width;
    backBuffer.height = height;
    if (resolvedBytes >= 0) backBuffer.resolvedBytesPerPixel = resolvedBytes;
    if (colorBytes >= 0) backBuffer.colorBytesPerPixel = colorBytes;
    if (depthBytes >= 0) backBuffer.depthBytesPerPixel = depthBytes;
    if (samples >= 0) backBuffer.samples = samples;
    // For example 1920 x 1080 with 4, 4, 4 bytes and 4 samples takes 4 + 8 * 4 = 36 bytes per
    // pixel, 74649600 in total.
    const int64_t sampleCount = backBuffer.samples > 1 ? backBuffer.samples : 1;
    const int64_t perPixel = backBuffer.resolvedBytesPerPixel +
                             (int64_t(backBuffer.colorBytesPerPixel) + backBuffer.depthBytesPerPixel) * sampleCount;
    backBuffer.estimatedBytes = static_cast<int32_t>(int64_t(width) * height * perPixel);
}

void FrameStatistics::beginTiming(double now) {
    timingActive_ = true;
    startTime = now;
}

void FrameStatistics::endTiming(double now) {
    timingActive_ = false;
    accumulatedTime[0] += static_cast<float>(now - startTime);
}

// Leaves the active flag and the start time alone, so it may be called before or after endTiming.
void FrameStatistics::endSecondTiming(double now) { accumulatedTime[1] += static_cast<float>(now - startTime); }

// The partial counter, the accumulated times and the render-texture total survive this reset.
void FrameStatistics::resetCounters() {
    counters.drawCalls = counters.batches = counters.primitives = counters.vertices = 0;
    counters.processedVertices = 0;
    std::memset(counters.detail, 0, sizeof(counters.detail));
    std::memset(counters.extra, 0, sizeof(counters.extra));
    counters.surfaceCopies = 0;
    counters.events = 0;
    counters.batchTicks = 0;
    counters.cameraRenderTicks = 0;
}

void FrameStatistics::resetPartial() {
    counters.partialCounter = 0;
    std::memset(counters.extra, 0, sizeof(counters.extra));
    accumulatedTime[0] = 0.0f;
}

}  // namespace engine
