#pragma once
// Screenshots. A request only records the resolved path and the super-size
// factor; the frame captures it after every display has been drawn, and a
// writer thread converts the pixels to RGB and writes the PNG, so the frame
// never waits for the encoder.
//
// Threads: requests, the capture and the join run on the main thread. The
// writer owns its job (path and image) from its start on; at most one writer
// runs, and each capture joins the previous one first.
// Factors of 2 and more render the view in tiles (ScreenshotTiles.h).

#include <cstdint>

#include "core/memory/LabelAllocator.h"

namespace engine {

class ImageBuffer;

constexpr int32_t kMaxScreenshotSuperSize = 16;

// The path goes through resolveFilePath; the factor is clamped to 0..16. A
// second request before the capture replaces the first.
void requestScreenshot(const char* path, int32_t superSize);

// The frame's step (slot 84, when rendering): reads the screen and hands the
// image to the writer. The request is consumed whether or not an image came;
// no image is reported once.
void captureScreenshotIfPending();

// The display's pixels as an R8G8B8A8 image owned by the caller (rows from
// the bottom of the screen up), or null when there is no device or display,
// the image cannot be allocated or the device cannot read. From a factor of 2
// on, the tiled capture of an image that many times wider and higher.
ImageBuffer* renderScreenshotImage(int32_t superSize);

// The writer thread's body: converts the job's image to R8G8B8, writes it as
// PNG (reporting a failure) and frees the job; returns 0.
uint32_t screenshotWriterThreadMain(void* job);

// Waits for a screenshot still being written and drops a request that was
// never captured. Shut-down calls it from destroyAllSceneObjects.
void joinScreenshotWriter();

// The request waiting for the next capture: false when there is none.
bool getPendingScreenshot(StdString* path, int32_t* superSize);

// True once the file of the latest request has been written: false while it
// waits for its capture or its writer, and for good when it was not captured,
// not written or dropped at shut-down. Main thread; after
// joinScreenshotWriter the answer is final.
bool wasLastScreenshotWritten();

}  // namespace engine
