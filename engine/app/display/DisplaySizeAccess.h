#pragma once
// The display manager's size queries as the layers below it read them (the
// back-buffer viewport when no camera renders). The display manager installs
// itself at start-up; until then the getter gives null and callers use the
// back buffer's own size.
//
// Threads: installed on the main thread at start-up and shut-down; read on the
// main thread.

#include <cstdint>

namespace engine {

class DisplaySizeAccess {
public:
    // Width and height of the display in pixels.
    virtual int32_t displayWidth() const = 0;
    virtual int32_t displayHeight() const = 0;

protected:
    ~DisplaySizeAccess() = default;
};

DisplaySizeAccess* getDisplaySizeAccess();
void setDisplaySizeAccess(DisplaySizeAccess* display);

}  // namespace engine
