#include "app/host/HostQueries.h"

#include "core/services/ServiceSlots.h"
#include "core/threads/Thread.h"
#include "platform/DynamicLibrary.h"

namespace engine {

namespace {

constexpr int32_t kPlatformCodeBeforeQuery = -1;
constexpr int32_t kPlatformCode = 2;
// Short enough to poll without a noticeable delay, long enough to give the processor away.
constexpr double kFixedIntervalSeconds = 0.001;

int32_t gPlatformCode = kPlatformCodeBeforeQuery;

// One code per value: "v" and the value's number.
constexpr const char* kEnumValueNames[kEnumValueNameCount] = {
    "v0",  "v1",  "v2",  "v3",  "v4",  "v5",  "v6",  "v7",  "v8",  "v9",  "v10", "v11", "v12", "v13",
    "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27",
    "v28", "v29", "v30", "v31", "v32", "v33", "v34", "v35", "v36", "v37", "v38", "v39",
};

}  // namespace

int32_t getPlatformCode() {
    gPlatformCode = kPlatformCode;
    return gPlatformCode;
}

bool queryPauseListenerFlag() {
    PauseListenerInterface* listener = getPauseListenerInterface();
    return listener != nullptr && listener->queryFlag();
}

const char* enumValueName(int32_t value) {
    return value >= 0 && value < kEnumValueNameCount ? kEnumValueNames[value] : "";
}

const char* defaultEnumName() { return "unnamed"; }

void* findLibrarySymbol(void* library, const char* name) { return platform::findSymbol(library, name); }

void sleepFixedInterval() { sleepFor(kFixedIntervalSeconds); }

}  // namespace engine
