#pragma once
// The blocking error notice that start-up shows when the engine cannot start.
// This platform has no window of its own to put it in: the text goes to
// standard error, one line, and the call returns at once.

namespace platform {

// `text` is UTF-8; null shows nothing.
void showErrorNotice(const char* text);

}  // namespace platform
