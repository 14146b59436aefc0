#pragma once
// OpenGL 4.5 core contexts: headless through EGL's surfaceless platform (the
// device then renders into its own framebuffer), or on an SDL window whose
// default framebuffer is the back buffer. A context is current on the thread
// that created it until it is destroyed.
//
// Threads: a context belongs to the thread that created it.

#include <cstdint>

namespace platform {

struct GlContext;

// Null when EGL, its surfaceless platform or a 4.5 core context is not to be
// had; `error` (when given) receives the reason.
GlContext* createHeadlessGlContext(char* error, int32_t errorSize);
// A 4.5 core context on an SDL window made with openGlWindow.
GlContext* createWindowGlContext(void* window, char* error, int32_t errorSize);
// Loads the OpenGL driver, starts EGL's surfaceless display and draws one
// textured, blended triangle in a throwaway context (the driver's rasteriser
// threads then stay for the process). False when there is no display. The
// driver keeps what it allocates while it starts and at its first draw until
// the process ends (its exit handlers free it), so a process whose memory
// manager tears its heaps down before exit and that will draw calls this
// before the heaps exist.
bool preloadGlDriver();
// Releases the context (and, headless, terminates the EGL display).
void destroyGlContext(GlContext* context);
bool isHeadlessGlContext(const GlContext* context);
// Presents a window context's back buffer; headless contexts do nothing.
void swapGlBuffers(GlContext* context);
// The window's drawable size in pixels (0 x 0 headless).
void getGlDrawableSize(GlContext* context, int32_t* width, int32_t* height);

// An SDL window for OpenGL, starting SDL's video part with the driver the
// environment names (or SDL's choice). Null with the reason in `error`.
void* openGlWindow(int32_t width, int32_t height, char* error, int32_t errorSize);
// The same without OpenGL: a window that shows pixels handed to it.
void* openWindow(int32_t width, int32_t height, char* error, int32_t errorSize);
// Closes a window of either kind.
void closeGlWindow(void* window);
// The window's size in pixels.
void getWindowSize(void* window, int32_t* width, int32_t* height);
// Shows RGBA pixels, rows from the bottom up (as read back), on a window made
// with openWindow; the part that fits the window. False when SDL refuses.
bool showPixelsOnWindow(void* window, const uint8_t* rgba, int32_t width, int32_t height);
// The video driver SDL runs ("x11", "offscreen", ...), or "" when none.
const char* currentVideoDriver();

}  // namespace platform
