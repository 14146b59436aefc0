#pragma once
// Records every report while alive and keeps the console quiet.
//
//     engine::test::ReportCapture capture;
//     doSomethingBad();
//     EXPECT_TRUE(capture.contains("could not open"));
//
// Reports from any thread are recorded (under a lock). Captures may nest or
// overlap: each live capture sees every report made during its life. The first
// live capture installs one log listener and a print hook that swallows console
// lines; the last one to go removes the listener and puts the previous hook back.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/Log.h"

namespace engine::test {

class ReportCapture {
public:
    struct Record {
        int32_t severity;
        std::string message;  // the message as a listener formats it, without the line end
    };

    ReportCapture() {
        Shared& shared = sharedState();
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.captures.empty()) {
            shared.node = addLogListener(&ReportCapture::record);
            shared.previousPrintHook = setPrintHook(&ReportCapture::swallow);
        }
        shared.captures.push_back(this);
    }

    ~ReportCapture() {
        Shared& shared = sharedState();
        std::lock_guard<std::mutex> lock(shared.mutex);
        std::erase(shared.captures, this);
        if (shared.captures.empty()) {
            setPrintHook(shared.previousPrintHook);
            removeLogListener(shared.node);
            shared.node = nullptr;
            shared.previousPrintHook = nullptr;
        }
    }

    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    size_t count() const {
        std::lock_guard<std::mutex> lock(sharedState().mutex);
        return records_.size();
    }

    size_t countWithSeverity(int32_t severity) const {
        std::lock_guard<std::mutex> lock(sharedState().mutex);
        size_t n = 0;
        for (const Record& r : records_) n += r.severity == severity ? 1 : 0;
        return n;
    }

    // True when any captured message contains `text`.
    bool contains(const char* text) const {
        std::lock_guard<std::mutex> lock(sharedState().mutex);
        for (const Record& r : records_) {
            if (r.message.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::vector<std::string> messages() const {
        std::lock_guard<std::mutex> lock(sharedState().mutex);
        std::vector<std::string> out;
        out.reserve(records_.size());
        for (const Record& r : records_) out.push_back(r.message);
        return out;
    }

    std::vector<Record> records() const {
        std::lock_guard<std::mutex> lock(sharedState().mutex);
        return records_;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(sharedState().mutex);
        records_.clear();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::vector<ReportCapture*> captures;
        LogListenerNode* node = nullptr;
        PrintHook previousPrintHook = nullptr;
    };

    static Shared& sharedState() {
        static Shared shared;
        return shared;
    }

    static void record(int32_t severity, const char* format, va_list arguments) {
        char buffer[4096];
        va_list copy;
        va_copy(copy, arguments);
        int length = std::vsnprintf(buffer, sizeof(buffer), format, copy);
        va_end(copy);
        std::string message;
        if (length >= static_cast<int>(sizeof(buffer))) {
            message.resize(static_cast<size_t>(length));
            std::vsnprintf(message.data(), message.size() + 1, format, arguments);
        } else if (length > 0) {
            message.assign(buffer, static_cast<size_t>(length));
        }
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();

        Shared& shared = sharedState();
        std::lock_guard<std::mutex> lock(shared.mutex);
        for (ReportCapture* capture : shared.captures) capture->records_.push_back(Record{severity, message});
    }

    static bool swallow(int32_t, const char*, va_list) { return false; }

    std::vector<Record> records_;
};

}  // namespace engine::test
