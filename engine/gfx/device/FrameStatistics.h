#pragma once
// Per-frame rendering statistics of one device: counters that other parts of
// the renderer increment while timing is active, the back-buffer description
// with its memory estimate, the render-texture memory total and timing.
// Belongs to the thread that uses the device.

#include <cstdint>

namespace engine {

struct FrameCounters {
    // Draws, batches, primitives, vertices and processed vertices; a dynamic
    // batch and a GPU-skinned draw add to them.
    int32_t drawCalls;
    int32_t batches;
    int32_t primitives;
    int32_t vertices;
    int32_t processedVertices;
    int32_t detail[25];  // counters of the render paths
    int32_t extra[4];
    int32_t partialCounter;  // cleared by the partial reset too
    // The further block, cleared as a whole.
    int32_t surfaceCopies;
    int32_t events;
    int64_t batchTicks;
    int64_t cameraRenderTicks;
};

struct BackBufferDescription {
    int32_t width;
    int32_t height;
    int32_t resolvedBytesPerPixel;
    int32_t colorBytesPerPixel;  // multisampled colour
    int32_t depthBytesPerPixel;  // multisampled depth
    int32_t samples;             // 0 counts as one
    int32_t estimatedBytes;
    int32_t further[2];
};

class FrameStatistics {
public:
    FrameStatistics();
    virtual ~FrameStatistics() = default;

    // Width and height are always stored; each of the other values only when it
    // is not negative. Then the memory estimate is
    // width * height * (resolved + (colour + depth) * max(samples, 1)).
    void setBackBufferDescription(int32_t width, int32_t height, int32_t resolvedBytes, int32_t colorBytes,
                                  int32_t depthBytes, int32_t samples);

    void beginTiming(double now);
    // Adds (now - start) to the first accumulated time and stops timing.
    void endTiming(double now);
    // The second end: adds into the second accumulated time.
    void endSecondTiming(double now);

    // Clears the per-frame counter groups.
    void resetCounters();
    // Clears the partial counter, the four extra counters and the first accumulated time.
    void resetPartial();
    void clear();

    bool timingActive() const { return timingActive_; }

    FrameCounters counters;
    BackBufferDescription backBuffer;
    int64_t renderTextureBytes;  // running total of render-surface memory, not per frame
    double startTime;
    float accumulatedTime[2];

private:
    bool timingActive_;
};

}  // namespace engine
