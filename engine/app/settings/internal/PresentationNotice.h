#pragma once
// Where the quality levels tell the display manager that anti-aliasing or the
// vertical-sync count changed. The display manager's interface arrives with the
// application settings work on its own branch; until both are merged there is
// no display manager to tell, and the call does nothing. Once the header is
// there the notice goes to it (getDisplayManager gives null until the engine
// shell makes one); after the merge this reduces to the first form.

#if __has_include("app/display/DisplayManager.h")
#include "app/display/DisplayManager.h"

namespace engine {

inline void notifyDisplayManagerOfPresentationChange() {
    if (DisplayManager* display = getDisplayManager()) display->onPresentationSettingsChanged();
}

}  // namespace engine
#else
namespace engine {

inline void notifyDisplayManagerOfPresentationChange() {}

}  // namespace engine
#endif
