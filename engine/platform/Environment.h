#pragma once
// The process environment and the user's standard folders.

#include <cstddef>

namespace platform {

// Returns the variable's value, or null when it is not set. The text stays valid
// until the environment changes.
const char* getEnvironment(const char* name);
bool setEnvironment(const char* name, const char* value);
bool unsetEnvironment(const char* name);

// The folder calls write their text into `buffer` (cut to fit and always
// terminated when capacity > 0) and return the full length of the text, so a
// caller whose buffer was too small can ask again with length + 1 bytes.

// The user's configuration folder ($XDG_CONFIG_HOME, else $HOME/.config); 0 (an
// empty text) when unknown.
size_t userConfigFolder(char* buffer, size_t capacity);
// The user's data folder ($XDG_DATA_HOME, else $HOME/.local/share); 0 when unknown.
size_t userDataFolder(char* buffer, size_t capacity);
// The user's cache folder, the local application-data folder ($XDG_CACHE_HOME,
// else $HOME/.cache); 0 when unknown. A relative variable is ignored in all three.
size_t userCacheFolder(char* buffer, size_t capacity);
// The folder for temporary files ($TMPDIR, else /tmp).
size_t temporaryFolder(char* buffer, size_t capacity);

// Shows a blocking notice to the user and returns when it is dismissed. Without
// a display the notice goes to the standard error stream and the call waits for
// a line on standard input (or returns at once when there is none).
void showBlockingNotice(const char* caption, const char* text);

}  // namespace platform
