/*
 * Turns the two info files into values and back. Reading goes from readInfoFileText, which loads a
 * folder's info file under a size cap, through LineReader and parseDecimal to one of the two
 * parsers; writing goes from a format function to writeInfoFileText. Both kinds of info share one
 * file name, so the folder level decides which parser applies. The functions keep no state between
 * calls.
 */
#include "files/cache/CacheInfoFiles.h"

#include <limits>

#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileSystemBackend.h"
#include "files/vfs/VfsFile.h"

namespace engine::cache {

const char kCacheInfoFileName[] = "__info";
const char kCacheLockFileName[] = "__lock";

namespace {

// Hands out the non-empty lines of a text one by one.
class LineReader {
public:
    // Keeps a view, so the text must outlive the reader and the lines it hands out.
    explicit LineReader(std::string_view text) : text_(text) {}

    bool next(std::string_view* line) {
        while (at_ < text_.size()) {
            const size_t end = text_.find('\n', at_);
            const size_t stop = end == std::string_view::npos ? text_.size() : end;
            const std::string_view found = text_.substr(at_, stop - at_);
            // For a last line without '\n' this ends one past the text size, which the loop test
            // treats as the end. "a\n\nb" gives "a" and "b", with at_ going 2, 3, 5.
            at_ = stop + 1;
            if (!found.empty()) {
                *line = found;
                return true;
            }
        }
        return false;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

int64_t parseDecimal(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    // Accumulated negatively, so the most negative value fits.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        const int digit = line[i] - '0';
        // Division truncates toward zero, so this is the smallest value that can still take the
        // digit. With value -922337203685477580, an 8 gives exactly kMin, while a 9 makes the
        // bound -922337203685477579 and saturates.
        if (value < (kMin + digit) / 10) {
            value = kMin;
            while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // Negating kMin would overflow, so 9223372036854775808 and anything above it become the
    // largest positive value.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

StdString infoFilePath(const char* folder) { return appendPathComponent(folder, kCacheInfoFileName); }

}  // namespace

StdString formatEntryInfo(const CacheFileNames& fileNames, int64_t lastUsed) {
    // Two names "a" and "b" used at 1700000000 give "-1\n1700000000\n2\na\nb\n". A name must be
    // non-empty and free of '\n' to be read back as one line.
    StdString text = formatString("-1\n%lld\n%u\n", static_cast<long long>(lastUsed),
                                   static_cast<unsigned>(fileNames.size()));
    for (const EngineString& name : fileNames) {
        text.append(name.c_str(), name.size());
        text.push_back('\n');
    }
    return text;
}

StdString formatCacheInfo(int64_t expiryTime, int64_t oldestEntryTime) {
    return formatString("%lld\n1\n%lld\n", static_cast<long long>(expiryTime),
                        static_cast<long long>(oldestEntryTime));
}

bool parseEntryInfo(std::string_view text, int64_t* lastUsedOut, CacheFileNames* fileNamesOut) {
    LineReader lines(text);
    std::string_view line;
    // The negative first line sets entry info apart: a cache info text with an expiry of 0 or more
    // is refused here.
    if (!lines.next(&line) || parseDecimal(line) >= 0) return false;
    if (!lines.next(&line)) return false;
    *lastUsedOut = parseDecimal(line);
    // The count line must exist even when the names are not wanted, though its value is then not
    // looked at.
    if (!lines.next(&line)) return false;
    if (fileNamesOut == nullptr) return true;
    const int64_t count = parseDecimal(line);
    if (count < 0) return false;
    fileNamesOut->clear();
    // A count of 0 is valid only when a line follows it.
    if (count == 0) return lines.next(&line);
    int64_t taken = 0;
    // The count comes from the file: the list grows with the names that are there, never with the count.
    while (taken < count && lines.next(&line)) {
        fileNamesOut->emplace_back(line.data(), line.size(), kMemFiles);
        ++taken;
    }
    // A count of 3 with two names present returns false and leaves those two in the list.
    return taken == count;
}

bool parseCacheInfo(std::string_view text, CacheInfo* out) {
    LineReader lines(text);
    std::string_view line;
    if (!lines.next(&line)) return false;
    out->expiryTime = parseDecimal(line);
    // Set before the early return, so a text with just the expiry reports no oldest entry.
    out->oldestEntryTime = 0;
    if (!lines.next(&line)) return true;
    if (parseDecimal(line) < 1) return false;
    if (!lines.next(&line)) return false;
    out->oldestEntryTime = parseDecimal(line);
    return true;
}

bool readInfoFileText(const char* folder, StdString* out) {
    const StdString path = infoFilePath(folder);
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeRead, 0)) return false;
    const uint64_t size = file.getSize();
    // Checked before the resize, so an oversized file costs no allocation. Exactly 16777216 bytes
    // still pass.
    if (size > kMaxInfoFileBytes) return false;
    out->resize(static_cast<size_t>(size));
    uint64_t done = 0;
    if (size > 0 && !file.read(size, out->data(), &done)) return false;
    // A short read leaves zero bytes at the end of the buffer; trimming to the count read keeps
    // them out of the parsers.
    out->resize(static_cast<size_t>(done));
    return true;
}

uint64_t writeInfoFileText(const char* folder, std::string_view text) {
    const StdString path = infoFilePath(folder);
    vfs::VfsFile file;
    if (!file.openPath(path.c_str(), vfs::kFileModeWrite, 0)) return 0;
    // A failed close counts as a failed write, so success is not reported before the file has
    // closed.
    if (!file.writeAll(text.size(), text.data()) || !file.close()) return 0;
    file.handle.setAttributes(kInfoFileAttributeMask, kInfoFileAttributeValue);
    return text.size();
}

bool readCacheInfoFile(const char* folder, int64_t* lastUsedOut, CacheFileNames* fileNamesOut) {
    StdString text;
    // When the file cannot be read the parser does not run, and the outputs keep their old values.
    return readInfoFileText(folder, &text) && parseEntryInfo(text, lastUsedOut, fileNamesOut);
}

uint64_t writeCacheInfoFile(const char* folder, const CacheFileNames& fileNames, int64_t time) {
    return writeInfoFileText(folder, formatEntryInfo(fileNames, time));
}

bool readCacheInfo(const char* folder, CacheInfo* out) {
    StdString text;
    return readInfoFileText(folder, &text) && parseCacheInfo(text, out);
}

}  // namespace engine::cache
