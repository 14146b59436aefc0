#pragma once
// Extra names that scripts register and list beside the platform's own names
// (getPlatformNameList: the open joysticks). A registered name's index, as
// callers see it, is its position in the combined list: the platform names
// first, then the registered ones in registration order. The registry keeps a
// copy of the platform's list, refreshed at most once a second and only by
// findOrAdd calls that find or add a name.
//
// One global instance behind a holder, created on first use
// (ensureNameRegistry) and destroyed through the holder (destroyNameRegistry).
// Main thread only.

#include <cstdint>
#include <vector>

#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"
#include "core/text/StringUtils.h"

namespace engine {

// lastRefreshTime before the first refresh: the first call that finds or adds refreshes.
constexpr double kNameRegistryNeverRefreshed = -1.0e9;
constexpr double kPlatformNameRefreshInterval = 1.0;

class NameRegistry {
public:
    struct Entry {
        EngineString name;
        uint8_t active = 1;
    };
    using EntryList = std::vector<Entry, LabelAllocator<Entry, kMemManagers>>;

    // The combined index of the name, adding it when `add` is set; -1 for a
    // null name and for a missing one when adding is not allowed (nothing
    // else happens then).
    int32_t findOrAdd(const char* name, bool add);
    // Sets `active` on every entry whose name equals `name` exactly.
    void setActive(const char* name, uint8_t active);
    // Each entry's name in order, an empty string in place of an inactive one.
    void listNames(StringList& out) const;

    double lastRefreshTime = kNameRegistryNeverRefreshed;
    StringList platformNames;
    EntryList entries;
};

struct NameRegistryHolder {
    NameRegistry* registry = nullptr;
    MemoryLabel label = kMemManagers;
    uint32_t alignment = 16;
    uint8_t flag = 0;
};

// Null until created.
NameRegistry* getNameRegistry();
NameRegistry* createNameRegistry();
NameRegistry* ensureNameRegistry();
void destroyNameRegistry();

// The script-facing operations on the global instance (created on first use).
int32_t registerName(const char* name);
int32_t findRegisteredName(const char* name);
void setRegisteredNameActive(const char* name, uint8_t active);
void copyRegisteredNames(StringList& out);

}  // namespace engine
