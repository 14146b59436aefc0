/*
 * Turns a screenshot request into a PNG file in two stages. requestScreenshot keeps one path and
 * factor on the main thread; captureScreenshotIfPending later reads the pixels, directly or in
 * tiles, and passes path, image and request number to the writer thread as a heap job. The writer
 * converts and encodes, then publishes the number of the request it wrote, which
 * wasLastScreenshotWritten compares with the latest one.
 */
#include "capture/Screenshot.h"

#include "capture/ScreenshotTiles.h"

#include <atomic>
#include <utility>

#include "app/display/DisplayManager.h"
#include "core/io/FileHelpers.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "core/threads/Thread.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/PixelRect.h"
#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"

namespace engine {
namespace {

struct ScreenshotJob {
    StdString path;
    ImageBuffer* image;
    uint32_t request;
};

// Main-thread state.
StdString* pendingScreenshotPath = nullptr;
int32_t pendingSuperSize = 0;
// Requests are numbered from 1; the writer stores the number of each request
// whose file it wrote.
uint32_t gLastRequest = 0;
// Atomic because the writer thread stores it while the main thread reads it; 0 means that no file
// has been written yet.
std::atomic<uint32_t> gLastWrittenRequest{0};

Thread& screenshotWriterThread() {
    // Named once: a running writer reads its name.
    static Thread& thread = [] () -> Thread& {
        static Thread made;
        made.setName("Screenshot writer");
        return made;
    }();
    return thread;
}

int32_t clampSuperSize(int32_t superSize) {
    if (superSize < 0) return 0;
    return superSize > kMaxScreenshotSuperSize ? kMaxScreenshotSuperSize : superSize;
}

void dropPendingRequest() {
    delete pendingScreenshotPath;
    pendingScreenshotPath = nullptr;
}

// The job holds its image by raw pointer, so both are freed here: by the writer when it ends, or
// by the main thread when the writer could not start.
void deleteJob(ScreenshotJob* job) {
    delete job->image;
    delete job;
}

}  // namespace

void requestScreenshot(const char* path, int32_t superSize) {
    StdString resolved = resolveFilePath(path != nullptr ? path : "");
    dropPendingRequest();
    pendingScreenshotPath = new StdString(std::move(resolved));
    pendingSuperSize = clampSuperSize(superSize);
    // Number 0 is skipped when the counter wraps, because it stands for no request at all.
    if (++gLastRequest == 0) gLastRequest = 1;
}

bool wasLastScreenshotWritten() {
    // The acquire load pairs with the writer's release store, so a true answer also means that the
    // work before the store is visible. A newer request raises gLastRequest and turns the answer
    // false again.
    return gLastRequest != 0 && gLastWrittenRequest.load(std::memory_order_acquire) == gLastRequest;
}

bool getPendingScreenshot(StdString* path, int32_t* superSize) {
    if (pendingScreenshotPath == nullptr) return false;
    if (path != nullptr) *path = *pendingScreenshotPath;
    if (superSize != nullptr) *superSize = pendingSuperSize;
    return true;
}

ImageBuffer* renderScreenshotImage(int32_t superSize) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    const DisplayManager* display = getDisplayManager();
    if (device == nullptr || display == nullptr) return nullptr;
    const float screen[4] = {0.0f, 0.0f, static_cast<float>(display->getWidth()),
                             static_cast<float>(display->getHeight())};
    int32_t rect[4];
    roundRectToPixels(screen, rect);
    // Factors 0 and 1 both fall through to the single read at display size.
    if (superSize >= 2) return renderTiledScreenshot(rect[0], rect[1], rect[2], rect[3], superSize);
    auto* image = new ImageBuffer(rect[2], rect[3], kTexFormatRGBA32);
    if (image->pixels == nullptr || !device->readBackForScreenshot(rect[0], rect[1], rect[2], rect[3], image->pixels)) {
        delete image;
        return nullptr;
    }
    return image;
}

void captureScreenshotIfPending() {
    if (pendingScreenshotPath == nullptr) return;
    if (ImageBuffer* image = renderScreenshotImage(pendingSuperSize)) {
        // The job takes a copy of the path, since the pending string is deleted below while the
        // writer may still be using its own.
        auto* job = new ScreenshotJob{*pendingScreenshotPath, image, gLastRequest};
        Thread& writer = screenshotWriterThread();
        // The same Thread object serves each capture, so the previous run has to end before start
        // is called; a slow encode therefore delays the next capture, not the current one.
        writer.join(true);
        // A writer that cannot start has reported why; the job never left this thread.
        if (!writer.start(&screenshotWriterThreadMain, job, 0)) deleteJob(job);
    } else {
        StdString text = formatString("The screenshot '%s' was not captured: the screen could not be read",
                                      pendingScreenshotPath->c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
    dropPendingRequest();
}

uint32_t screenshotWriterThreadMain(void* userData) {
    auto* job = static_cast<ScreenshotJob*>(userData);
    ImageBuffer& image = *job->image;
    // Done on the writer thread to keep the cost off the frame; the image changes format in place,
    // and the encoder then gets three bytes per pixel.
    image.convertTo(image.width, image.height, kTexFormatRGB24, 0);
    if (encodeImageToPngFile(image, job->path.c_str())) {
        // Stored only after the encoder succeeds, so a failed write leaves the older number in
        // place.
        gLastWrittenRequest.store(job->request, std::memory_order_release);
    } else {
        StdString text = formatString("The screenshot '%s' was not written", job->path.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
    deleteJob(job);
    return 0;
}

void joinScreenshotWriter() {
    screenshotWriterThread().join(true);
    dropPendingRequest();
}

}  // namespace engine
