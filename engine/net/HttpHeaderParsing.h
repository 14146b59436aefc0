#pragma once
// The two readings a request takes of its response headers: the announced body
// length of one header line, and the error status of the last status line.
// Pure functions over outside bytes; any thread.

#include <cstddef>
#include <cstdint>

#include "core/memory/LabelAllocator.h"

namespace engine::net {

// The length a "Content-Length: N" line announces (name in any case, a colon,
// blanks, decimal digits; text after the digits is ignored). False for other
// lines and for numbers above 2^31 - 1, which no receive buffer is sized for.
bool parseContentLengthLine(const char* line, size_t size, uint32_t* length);

// When the header text begins with "HTTP/", reads the number after the first
// blank of its last status line (each response of a redirect chain starts with
// one); above 399 it fills `statusText` with the text after the blank up to the
// line end (without CR/LF) and answers true.
bool parseErrorStatusLine(const char* text, size_t size, StdString* statusText);
// Where the last line beginning with "HTTP/" starts; `size` when there is none.
size_t lastStatusLineStart(const char* text, size_t size);

}  // namespace engine::net
