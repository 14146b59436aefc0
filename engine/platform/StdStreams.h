#pragma once
// Pointing the process's standard output and standard error at a file and back.
// Not thread-safe: the caller serialises redirection against other redirections;
// threads that write to the streams meanwhile see either target, never a closed one.

namespace platform {

struct SavedStdStreams {
    int savedOutput = -1;  // duplicate of descriptor 1 from before the redirection, -1 when none
    int savedError = -1;   // duplicate of descriptor 2
};

// Flushes both streams, saves their descriptors into `saved`, then makes descriptor 1
// the file at `path` (UTF-8; created, or truncated when it exists) and descriptor 2 a
// duplicate of it, so both share one file position, and makes both streams unbuffered.
// On any failure nothing stays changed, `saved` holds -1 twice and false is returned.
bool redirectStdStreamsToFile(const char* path, SavedStdStreams* saved);

// Flushes both streams and puts descriptors 1 and 2 back from `saved`, closing the
// duplicates and marking them -1; a stream put back has its error flag cleared
// (what the file refused says nothing about the restored descriptor). Entries
// that are already -1 are left alone.
void restoreStdStreams(SavedStdStreams* saved);

}  // namespace platform
