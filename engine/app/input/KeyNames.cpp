/*
 * Gives key codes their text names and translates between the two in both directions. A static
 * table, filled on first use, owns the text, and code to name is an index into it. Name to code is
 * a binary search in a sorted map whose entries point into that table, or a scan of the table
 * while there is no map. Both routes settle a shared name on its highest code, so a change to one
 * has to be matched in the other.
 */
#include "app/input/KeyNames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory/LabelAllocator.h"
#include "core/memory/Memory.h"

namespace engine {
namespace {

struct KeyboardRow {
    int32_t code;
    const char* name;
};

// Only the names are read here; the platform column is the platform layer's.
constexpr KeyboardRow kKeyboardRows[] = {
#define ENGINE_KEY(code, name, platformKey) {code, name},
#include "platform/KeyCodes.inc"
#undef ENGINE_KEY
};

constexpr size_t kNameCapacity = 24;  // "joystick 11 button 19" and the longest key name fit

// Strict ascent rules out two rows for one code. The bounds keep code 0 nameless and keep the rows
// clear of the mouse names, which the table constructor writes from 323 up.
constexpr bool rowsAscend() {
    for (size_t i = 1; i < std::size(kKeyboardRows); ++i) {
        if (kKeyboardRows[i].code <= kKeyboardRows[i - 1].code) return false;
    }
    return kKeyboardRows[0].code > 0 && kKeyboardRows[std::size(kKeyboardRows) - 1].code < kFirstMouseButtonCode;
}
static_assert(rowsAscend(), "KeyCodes.inc lists keyboard codes in ascending order below the mouse buttons");

// A name longer than the capacity is cut at it (the buffer always ends in a terminator).
void formatJoystickButtonName(int32_t joystick, int32_t button, char* buffer, size_t capacity) {
    const int length = joystick == 0 ? std::snprintf(buffer, capacity, "joystick button %d", button)
                                     : std::snprintf(buffer, capacity, "joystick %d button %d", joystick, button);
    if (length < 0 && capacity > 0) buffer[0] = 0;
}

// The 570 names, made once on first use.
struct KeyNameTable {
    // Zero-filled, so codes that no row or rule covers read as empty strings.
    char names[kKeyCodeCount][kNameCapacity] = {};

    KeyNameTable() {
        for (const KeyboardRow& row : kKeyboardRows) std::snprintf(names[row.code], kNameCapacity, "%s", row.name);
        for (int32_t b = 0; b < kMouseButtonCodeCount; ++b)
            std::snprintf(names[kFirstMouseButtonCode + b], kNameCapacity, "mouse %d", b);
        // Joystick 0 is the any-joystick set, so codes 330 to 349 get names without a joystick
        // number; joystick 3, button 5 lands at 330 + 3 * 20 + 5 = 395.
        for (int32_t j = 0; j < kJoystickNumberCount; ++j) {
            for (int32_t b = 0; b < kButtonsPerJoystick; ++b)
                formatJoystickButtonName(j, b, names[joystickButtonCode(j, b)], kNameCapacity);
        }
    }
};

const KeyNameTable& nameTable() {
    static const KeyNameTable table;
    return table;
}

struct NameEntry {
    const char* name;  // into the name table
    int32_t code;
};

using KeyNameMap = std::vector<NameEntry, LabelAllocator<NameEntry, kMemManagers>>;

KeyNameMap* gKeyNameMap = nullptr;
// Stays set after destroyKeyNameMap, so a later buildKeyNameMap does nothing and look-ups go on
// through the table.
bool gKeyNameMapBuilt = false;

bool nameLess(const NameEntry& entry, const char* name) { return std::strcmp(entry.name, name) < 0; }

}  // namespace

const char* keyNameForCode(int32_t code) {
    if (code < 0 || code >= kKeyCodeCount) return "";
    return nameTable().names[code];
}

int32_t keyCodeForName(const char* name) {
    if (name == nullptr || name[0] == '\0') return 0;
    if (gKeyNameMap != nullptr) {
        auto found = std::lower_bound(gKeyNameMap->begin(), gKeyNameMap->end(), name, nameLess);
        return found != gKeyNameMap->end() && std::strcmp(found->name, name) == 0 ? found->code : 0;
    }
    const KeyNameTable& table = nameTable();
    // Downwards, so the first match is the highest code with that name, as in the map. Code 0 is
    // left out because it is also the answer for not found.
    for (int32_t code = kKeyCodeCount - 1; code > 0; --code) {
        if (std::strcmp(table.names[code], name) == 0) return code;
    }
    return 0;
}

EngineString joystickButtonName(int32_t joystick, int32_t button) {
    char buffer[kJoystickButtonNameCapacity];
    formatJoystickButtonName(joystick, button, buffer, sizeof(buffer));
    return EngineString(buffer, std::strlen(buffer));
}

int32_t keyCodeForJoystickButton(int32_t joystick, int32_t button) {
    return keyCodeForName(joystickButtonName(joystick, button).c_str());
}

void buildKeyNameMap() {
    if (gKeyNameMapBuilt) return;
    gKeyNameMapBuilt = true;
    void* block = memAllocateSimple(sizeof(KeyNameMap), kMemManagers, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return;  // reported by the allocator; look-ups search the table
    gKeyNameMap = new (block) KeyNameMap();
    KeyNameMap& map = *gKeyNameMap;
    map.clear();
    const KeyNameTable& table = nameTable();
    map.reserve(kKeyCodeCount);
    for (int32_t code = 0; code < kKeyCodeCount; ++code) map.push_back(NameEntry{table.names[code], code});
    // Equal names keep code order, so the last of a run is the code that wins.
    std::stable_sort(map.begin(), map.end(),
                     [](const NameEntry& a, const NameEntry& b) { return std::strcmp(a.name, b.name) < 0; });
    // Compacts in place: kept never passes i, so no unread entry is overwritten. With codes 5 and
    // 9 under one name, 5 is kept first and then replaced by 9. Codes without a name collapse to
    // one empty entry, which keyCodeForName does not look up since it returns early on empty
    // names.
    size_t kept = 0;
    for (size_t i = 0; i < map.size(); ++i) {
        if (kept > 0 && std::strcmp(map[kept - 1].name, map[i].name) == 0) {
            map[kept - 1] = map[i];
        } else {
            map[kept++] = map[i];
        }
    }
    map.resize(kept);
}

void destroyKeyNameMap() {
    if (gKeyNameMap == nullptr) return;
    gKeyNameMap->~KeyNameMap();
    memFree(gKeyNameMap, kMemManagers);
    gKeyNameMap = nullptr;
}

bool hasKeyNameMap() { return gKeyNameMap != nullptr; }

}  // namespace engine
