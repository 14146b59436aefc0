/*
 * Answers questions about the machine: memory size, system and processor descriptions, device name
 * and identifier. The description functions return pointers to static strings that are built once
 * and stay valid until the process exits. The copy functions gather their text anew on each call
 * and pass it through copyOut, which truncates and terminates it.
 */
#include "platform/SystemInformation.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Cpu.h"

namespace platform {
namespace {

// Text that is all white space becomes an empty string.
std::string trimmed(const char* text) {
    std::string s(text);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t first = 0;
    while (first < s.size() && std::isspace(static_cast<unsigned char>(s[first]))) ++first;
    return s.substr(first);
}

std::string machineText() {
    utsname name{};
    return uname(&name) == 0 ? std::string(name.machine) : std::string();
}

std::string brandText() {
#if defined(__x86_64__) || defined(__i386__)
    // The first query returns the highest extended leaf; below 0x80000004 the brand leaves do not
    // exist and the machine name is used.
    if (cpuid(0x80000000u).eax >= 0x80000004u) {
        char brand[49] = {};
        for (uint32_t i = 0; i < 3; ++i) {
            // Three leaves of 16 bytes fill 48 characters; the 49th stays zero and ends the
            // string.
            const CpuidResult r = cpuid(0x80000002u + i);
            std::memcpy(brand + i * 16, &r, 16);
        }
        const std::string text = trimmed(brand);
        if (!text.empty()) return text;
    }
#endif
    return machineText();
}

// The first file's line that is all hexadecimal digits; empty when none.
std::string identifierText() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        FILE* file = std::fopen(path, "r");
        if (file == nullptr) continue;
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        if (!read) continue;
        const std::string text = trimmed(line);
        bool hexadecimal = !text.empty();
        for (char c : text) hexadecimal = hexadecimal && std::isxdigit(static_cast<unsigned char>(c)) != 0;
        // A first line with any other character, or an empty one, moves the search on to the
        // second path.
        if (hexadecimal) return text;
    }
    return std::string();
}

size_t copyOut(const std::string& text, char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    // One byte is kept for the terminator: with capacity 8, an 11-character name is cut to 7 and 7
    // is returned. A return equal to capacity - 1 may therefore mean truncation.
    const size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    return length;
}

}  // namespace

int32_t systemMemoryMegabytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    // The product is formed in 64 bits so that it cannot overflow a 32-bit long: 4194304 pages of
    // 4096 bytes give 16384.
    const unsigned long long megabytes =
        static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize) / (1024ull * 1024ull);
    return megabytes > 0x7fffffffull ? 0x7fffffff : static_cast<int32_t>(megabytes);
}

const char* operatingSystemText() {
    static const std::string text = [] {
        utsname name{};
        if (uname(&name) != 0) return std::string();
        return std::string(name.sysname) + " " + name.release + " " + name.machine;
    }();
    return text.c_str();
}

const char* processorTypeText() {
    static const std::string text = brandText();
    return text.c_str();
}

const char* deviceKindText() { return "Desktop"; }

size_t copyDeviceName(char* buffer, size_t capacity) {
    char name[256] = {};
    // The last byte is withheld from gethostname and stays zero, since a truncated name may come
    // back unterminated.
    return copyOut(gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string(), buffer, capacity);
}

size_t copyDeviceIdentifier(char* buffer, size_t capacity) { return copyOut(identifierText(), buffer, capacity); }

}  // namespace platform
