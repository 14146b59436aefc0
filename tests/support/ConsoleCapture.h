#pragma once
// The console lines printed while a capture is alive, one string each; the
// lines are consumed (the console stays quiet). Not nested, main thread.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log/Log.h"

namespace engine::test {

class ConsoleCapture {
public:
    ConsoleCapture() : previous_(setPrintHook(&capture)) { lines().clear(); }
    ~ConsoleCapture() { setPrintHook(previous_); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const std::vector<std::string>& printed() const { return lines(); }
    std::string joined() const {
        std::string all;
        for (const std::string& line : lines())
            all += line;
        return all;
    }

private:
    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }
    static bool capture(int32_t, const char* format, va_list arguments) {
        char line[1024];
        std::vsnprintf(line, sizeof line, format, arguments);
        lines().emplace_back(line);
        return false;
    }
    PrintHook previous_;
};

}  // namespace engine::test
