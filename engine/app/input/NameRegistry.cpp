/*
 * Keeps script-registered names in one lazily created registry and turns a name into its index in
 * the combined list of platform and registered names. The free functions fetch the global instance
 * through ensureNameRegistry and pass the call on; if it cannot be allocated they give -1, do
 * nothing or return an empty list. Entries are appended and not removed, so a name's own position
 * holds until the registry is destroyed, while the platform count in front of it can change at a
 * refresh.
 */
#include "app/input/NameRegistry.h"

#include <cstring>
#include <new>

#include "app/input/InputFeed.h"
#include "app/time/TimeSource.h"
#include "core/memory/Memory.h"

namespace engine {
namespace {

NameRegistryHolder gRegistryHolder;

bool sameText(const EngineString& name, const char* text, size_t length) {
    return name.length() == length && std::memcmp(name.data(), text, length) == 0;
}

}  // namespace

int32_t NameRegistry::findOrAdd(const char* name, bool add) {
    if (name == nullptr) return -1;
    const size_t length = std::strlen(name);
    int32_t index = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (sameText(entries[i].name, name, length)) {
            index = static_cast<int32_t>(i);
            break;
        }
    }
    if (index < 0) {
        // Leaves before the refresh, so a failed look-up costs no platform query and does not move
        // lastRefreshTime.
        if (!add) return -1;
        Entry& entry = entries.emplace_back();
        entry.name.assign(name, length);
        entry.active = 1;
        index = static_cast<int32_t>(entries.size() - 1);
    }
    const double now = getTimeSource()->readSeconds();
    if (now - lastRefreshTime > kPlatformNameRefreshInterval) {
        platformNames.clear();
        getPlatformNameList(platformNames);
        lastRefreshTime = now;
    }
    // With two joystick names in front, the third registered name gives 2 + 2 = 4. The result
    // shifts when a refresh changes the platform count, so an index kept by a caller can go out of
    // date.
    return index + static_cast<int32_t>(platformNames.size());
}

void NameRegistry::setActive(const char* name, uint8_t active) {
    if (name == nullptr) return;
    const size_t length = std::strlen(name);
    for (Entry& entry : entries) {
        if (sameText(entry.name, name, length)) entry.active = active;
    }
}

void NameRegistry::listNames(StringList& out) const {
    out.clear();
    for (const Entry& entry : entries) {
        if (entry.active) {
            out.emplace_back(entry.name.data(), entry.name.length());
        } else {
            // The empty placeholder keeps later names at their own positions.
            out.emplace_back();
        }
    }
}

NameRegistry* getNameRegistry() { return gRegistryHolder.registry; }

NameRegistry* createNameRegistry() {
    if (gRegistryHolder.registry != nullptr) return gRegistryHolder.registry;
    void* block = memAllocateSimple(sizeof(NameRegistry), gRegistryHolder.label, gRegistryHolder.alignment, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    gRegistryHolder.registry = new (block) NameRegistry();
    return gRegistryHolder.registry;
}

NameRegistry* ensureNameRegistry() {
    return gRegistryHolder.registry != nullptr ? gRegistryHolder.registry : createNameRegistry();
}

void destroyNameRegistry() {
    NameRegistry* registry = gRegistryHolder.registry;
    if (registry == nullptr) return;
    // Cleared before the destructor runs, so the holder does not point at a registry being torn
    // down; the next ensureNameRegistry makes a new one.
    gRegistryHolder.registry = nullptr;
    registry->~NameRegistry();
    memFree(registry, gRegistryHolder.label);
}

int32_t registerName(const char* name) {
    NameRegistry* registry = ensureNameRegistry();
    return registry != nullptr ? registry->findOrAdd(name, true) : -1;
}

int32_t findRegisteredName(const char* name) {
    NameRegistry* registry = ensureNameRegistry();
    return registry != nullptr ? registry->findOrAdd(name, false) : -1;
}

void setRegisteredNameActive(const char* name, uint8_t active) {
    if (NameRegistry* registry = ensureNameRegistry()) registry->setActive(name, active);
}

void copyRegisteredNames(StringList& out) {
    NameRegistry* registry = ensureNameRegistry();
    if (registry != nullptr) {
        registry->listNames(out);
    } else {
        out.clear();
    }
}

}  // namespace engine
