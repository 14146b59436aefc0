#pragma once
// The instance ids and type flags of the reports made while alive, from the
// report-complete hook (the previous hook is put back at the end). Use beside
// a ReportCapture, which keeps the console quiet. Main thread.

#include <cstdint>
#include <vector>

#include "core/log/Log.h"

namespace engine::test {

class ReportedIds {
public:
    struct Entry {
        int32_t instanceId;
        uint32_t typeFlags;
    };

    ReportedIds() : previous_(setReportCompleteHook(&ReportedIds::record)) { entries().clear(); }
    ~ReportedIds() { setReportCompleteHook(previous_); }
    ReportedIds(const ReportedIds&) = delete;
    ReportedIds& operator=(const ReportedIds&) = delete;

    const std::vector<Entry>& all() const { return entries(); }
    // True when there were reports and every one carried the id.
    bool allCarry(int32_t instanceId) const {
        if (entries().empty()) return false;
        for (const Entry& entry : entries())
            if (entry.instanceId != instanceId) return false;
        return true;
    }

private:
    static std::vector<Entry>& entries() {
        static std::vector<Entry> recorded;
        return recorded;
    }
    static void record(const char*, int32_t, const char*, int32_t, uint32_t typeFlags, int32_t instanceId, int32_t,
                       int32_t) {
        entries().push_back(Entry{instanceId, typeFlags});
    }

    ReportCompleteHook previous_;
};

}  // namespace engine::test
