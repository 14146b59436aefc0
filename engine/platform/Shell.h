#pragma once
// Handing a document to the desktop's shell.

namespace platform {

// Asks the shell to open `path` (UTF-8) with `verb`. Returns a value above 32 when
// the shell accepted the request, 32 or less when it did not.
//
// This platform never starts a program for it: the path may come from the
// environment, and launching whatever a variable names is not acceptable. The
// request is written to standard error and 0 is returned.
int shellOpen(const char* path, const char* verb);

// Starts the desktop's opener (xdg-open, found on PATH) with the address as
// its one argument; no shell reads the text. The child is reaped in the
// background. False when the opener could not be started.
bool startAddressOpener(const char* address);

}  // namespace platform
