#include "script/runtime/CommonClassEvents.h"

#include "core/log/Report.h"

namespace engine {

namespace {

struct ListenerList {
    CommonClassListener entries[kCommonClassListenerLimit] = {};
    int count = 0;

    bool add(CommonClassListener listener) {
        if (listener == nullptr) return true;
        for (int i = 0; i < count; ++i) {
            if (entries[i] == listener) return true;
        }
        if (count == kCommonClassListenerLimit) {
            reportError("The list of script class listeners is full; the listener is not added", 0, __FILE__,
                        __LINE__, kReportError, 0);
            return false;
        }
        entries[count++] = listener;
        return true;
    }
    void fire() const {
        for (int i = 0; i < count; ++i) entries[i]();
    }
};

ListenerList gBuilt;
ListenerList gCleared;

}  // namespace

bool addCommonClassListeners(CommonClassListener built, CommonClassListener cleared) {
    const bool builtAdded = gBuilt.add(built);
    const bool clearedAdded = gCleared.add(cleared);
    return builtAdded && clearedAdded;
}

void fireCommonClassesBuilt() { gBuilt.fire(); }
void fireCommonClassesCleared() { gCleared.fire(); }
int commonClassBuiltListenerCount() { return gBuilt.count; }

}  // namespace engine
