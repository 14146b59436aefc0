#include "platform/StdStreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace platform {
namespace {

void closeIfOpen(int* descriptor) {
    if (*descriptor >= 0) close(*descriptor);
    *descriptor = -1;
}

}  // namespace

bool redirectStdStreamsToFile(const char* path, SavedStdStreams* saved) {
    saved->savedOutput = -1;
    saved->savedError = -1;
    if (!path || !path[0]) return false;

    // Opening first means a path that cannot be written changes nothing at all.
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return false;

    std::fflush(stdout);
    std::fflush(stderr);
    saved->savedOutput = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    saved->savedError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved->savedOutput < 0 || saved->savedError < 0) {
        closeIfOpen(&saved->savedOutput);
        closeIfOpen(&saved->savedError);
        close(file);
        return false;
    }
    if (dup2(file, STDOUT_FILENO) < 0) {
        close(file);
        restoreStdStreams(saved);
        return false;
    }
    close(file);
    if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
        restoreStdStreams(saved);
        return false;
    }
    // Unbuffered, so that the file is complete however the process ends.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

void restoreStdStreams(SavedStdStreams* saved) {
    std::fflush(stdout);
    std::fflush(stderr);
    // A write the file refused is the file's failure, not the restored stream's.
    if (saved->savedOutput >= 0 && dup2(saved->savedOutput, STDOUT_FILENO) >= 0) std::clearerr(stdout);
    if (saved->savedError >= 0 && dup2(saved->savedError, STDERR_FILENO) >= 0) std::clearerr(stderr);
    closeIfOpen(&saved->savedOutput);
    closeIfOpen(&saved->savedError);
}

}  // namespace platform
