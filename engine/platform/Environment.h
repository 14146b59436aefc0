#pragma once
// The process environment and the user's standard folders.

#include <string>

namespace platform {

// Returns the variable's value, or null when it is not set. The text stays valid
// until the environment changes.
const char* getEnvironment(const char* name);
bool setEnvironment(const char* name, const char* value);
bool unsetEnvironment(const char* name);

// The user's configuration folder ($XDG_CONFIG_HOME, else $HOME/.config); empty when unknown.
std::string userConfigFolder();
// The folder for temporary files ($TMPDIR, else /tmp).
std::string temporaryFolder();

// Shows a blocking notice to the user and returns when it is dismissed. Without
// a display the notice goes to the standard error stream and the call waits for
// a line on standard input (or returns at once when there is none).
void showBlockingNotice(const char* caption, const char* text);

}  // namespace platform
