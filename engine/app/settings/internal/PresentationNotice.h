#pragma once
// Where the quality levels tell the display manager that anti-aliasing or the
// vertical-sync count changed. The display manager's interface comes with the
// application settings work; until it is merged here there is no display
// manager to tell (its getter gives null until the engine shell makes one),
// so the call does nothing. Merging points it at
// getDisplayManager()->onPresentationSettingsChanged().

namespace engine {

inline void notifyDisplayManagerOfPresentationChange() {}

}  // namespace engine
