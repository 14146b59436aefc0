#pragma once
// Folder-level file operations beneath the engine's file layer: listing,
// deletion, copies, renames and modification times. Paths are UTF-8 with '/'.
// Callable from any thread; each call stands alone. On failure the calls return
// false and lastFileErrorText() describes the system's reason on that thread.

#include <cstddef>
#include <cstdint>

namespace platform {

// Called once per file or folder found; `path` is the listed path joined with the
// entry's relative path.
using FolderVisitor = void (*)(void* context, const char* path, bool isFolder);

// Lists the entries below `path` (all levels when recursive), parents before
// their children; symbolic links are listed but never followed. False when the
// folder cannot be opened.
bool listFolder(const char* path, bool recursive, FolderVisitor visitor, void* context);
// Creates one folder; its parent must exist.
bool createFolder(const char* path);
// Deletes a file, or a folder with everything below it.
bool deleteRecursive(const char* path);
// Deletes a file or an empty folder.
bool deletePathEntry(const char* path);
// Copies the file's bytes, creating or truncating the destination.
bool copyFile(const char* from, const char* to);
bool renamePath(const char* from, const char* to);
// The last modification time in 100-ns intervals since 1601-01-01.
bool fileModificationTime(const char* path, uint64_t* fileTime);
// Creates an empty file when none exists; false when the path exists.
bool createEmptyFile(const char* path);

// The reason of the calling thread's last failed call into `buffer` (cut to fit,
// terminated when capacity > 0); returns the text's full length, 0 when none.
size_t lastFileErrorText(char* buffer, size_t capacity);

}  // namespace platform
