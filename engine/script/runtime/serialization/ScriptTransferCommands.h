#pragma once
// The flat command lists that transfer the stored fields of one script class
// in one archive kind. A list is built once per class and kind (see
// ScriptCommandListCache.h and ScriptFieldSerialization.h); each command
// couples a callback with the parameters of one field, and running a list is
// a loop of indirect calls against the memory of one script object.
//
// Threads: lists are read-only while they run, so any number of threads
// attached to the runtime may run one list at once. Memory: list storage
// under kMemScriptFieldCommands; commands hold runtime handles and texts owned
// by the runtime, nothing of their own.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

class ScriptClassCache;

// The 16-bit transfer mode: the archive kind in the low byte, the
// references-only flag in the high byte. Cached lists are keyed by the whole word.
using ScriptTransferMode = uint16_t;
constexpr ScriptTransferMode kScriptModeRead = 1;
constexpr ScriptTransferMode kScriptModeReadSwapped = 2;
constexpr ScriptTransferMode kScriptModeWrite = 3;
constexpr ScriptTransferMode kScriptModeConverting = 5;
constexpr ScriptTransferMode kScriptModeSchema = 6;
constexpr ScriptTransferMode kScriptModeRemapKind = 7;
constexpr ScriptTransferMode kScriptModeReferencesOnly = 0x100;
constexpr ScriptTransferMode kScriptModeRemap = kScriptModeRemapKind | kScriptModeReferencesOnly;

inline uint8_t scriptTransferKind(ScriptTransferMode mode) { return static_cast<uint8_t>(mode & 0xFF); }
inline bool isReferencesOnly(ScriptTransferMode mode) { return (mode & kScriptModeReferencesOnly) != 0; }

// Element type codes of the runtime's types that the transfers tell apart.
enum ScriptTypeCode : int32_t {
    kScriptTypeBool = 2,
    kScriptTypeChar = 3,
    kScriptTypeInt8 = 4,
    kScriptTypeUInt8 = 5,
    kScriptTypeInt16 = 6,
    kScriptTypeUInt16 = 7,
    kScriptTypeInt32 = 8,
    kScriptTypeUInt32 = 9,
    kScriptTypeInt64 = 10,
    kScriptTypeUInt64 = 11,
    kScriptTypeFloat = 12,
    kScriptTypeDouble = 13,
    kScriptTypeString = 14,
    kScriptTypeValueType = 17,
    kScriptTypeClass = 18,
    kScriptTypeGenericInstance = 21,
    kScriptTypeArray = 29,
};

// Schema meta flags the selection adds: booleans, and characters.
constexpr uint32_t kScriptMetaBoolean = 0x100;
constexpr uint32_t kScriptMetaCharacter = 0x2000000;

// Where a value lies. An object location's fields are at base + field offset;
// an embedded one (a struct inside an object or an array) has its data at
// base + offset, and a field of it at base + offset + field offset minus the
// object header, which the runtime's value-type field offsets include.
struct ScriptValueLocation {
    bool isObject = true;
    void* base = nullptr;
    ScriptClass* scriptClass = nullptr;
    int32_t offset = -1;
};

inline uint8_t* scriptFieldAddress(const ScriptValueLocation& location, int32_t fieldOffset) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(location.base);
    const uintptr_t at = location.isObject
                             ? base + uintptr_t(intptr_t(fieldOffset))
                             : base + uintptr_t(intptr_t(location.offset) + fieldOffset -
                                                intptr_t(kScriptObjectHeaderSize));
    return reinterpret_cast<uint8_t*>(at);
}

struct ScriptTransferCommand;

struct ScriptCommandCursor {
    const ScriptTransferCommand* first = nullptr;
    const ScriptTransferCommand* current = nullptr;
    const ScriptTransferCommand* end = nullptr;
    int32_t remaining = 0;
};

// What a callback runs against: the location, the cursor of the list being
// run (head commands move it past their children) and the archive, whose
// type the list's kind fixes.
struct ScriptTransferFrame {
    ScriptValueLocation location;
    ScriptCommandCursor* cursor = nullptr;
    void* archive = nullptr;
};

// An array or list field's contents: the array and the element count the
// field holds (the list's size for a list); -1 when there is no array.
struct ScriptArrayValue {
    ScriptArray* array = nullptr;
    int32_t count = -1;
};

struct ScriptFieldParams;
using ScriptTransferCallback = void (*)(const ScriptFieldParams* params, ScriptTransferFrame* frame);
using ScriptElementTransfer = void (*)(const ScriptFieldParams* params, ScriptTransferFrame* frame,
                                       ScriptArrayValue* value);

// The runner's own moves: the kind in the low two bits (the same for every
// command of a list, so its test is always predicted), the size in bit 2.
enum ScriptInlineTransfer : uint8_t {
    kInlineNone = 0,
    kInlineRead = 1,
    kInlineReadSwapped = 2,
    kInlineWrite = 3,
    kInlineKindMask = 3,
    kInlineEightBytes = 4,
};

struct ScriptFieldParams {
    ScriptField* field = nullptr;  // null for hook commands
    const char* fieldName = nullptr;
    const char* typeName = nullptr;  // the class name of the field's class
    ScriptClass* fieldClass = nullptr;
    int32_t typeCode = 0;
    int32_t fieldOffset = 0;  // object header included
    // Set for the 4- and 8-byte values of the streamed reads and the write:
    // the runner moves them itself instead of calling the callback (same
    // bytes). Beside the offset, so the runner reads one cache line per command.
    uint8_t inlineTransfer = 0;
    // Inlined commands: how many commands from this one on move values of the
    // same kind and size between back-to-back field offsets (1 for a lone
    // one), so the runner moves them in one go. A list ends every run; the
    // runner cuts one at the end of the cursor it runs.
    uint16_t inlineRun = 0;
    uint32_t metaFlags = 0;
    ScriptClass* declaredClass = nullptr;  // arrays and lists: the element class
    int32_t declaredTypeCode = 0;          // arrays and lists: the element's code
    const char* elementTypeName = nullptr;
    ScriptElementTransfer elementTransfer = nullptr;
    int32_t childCount = 0;  // head commands: the commands after it that belong to it
    // Lists: the offsets of the items array and the size in the list object
    // (0 for a plain array field).
    int32_t listItemsOffset = 0;
    int32_t listSizeOffset = 0;
    ScriptMethodRef hookMethod;
    uint8_t beforeFlag = 0;
    uint8_t afterFlag = 0;
};


struct ScriptTransferCommand {
    ScriptTransferCallback callback = nullptr;
    ScriptFieldParams params;
};

struct ScriptTransferCommandList {
    explicit ScriptTransferCommandList(MemoryLabel label = kMemScriptFieldCommands) : commands(label) {}

    DynamicArray<ScriptTransferCommand> commands;
    // The depth-limit warning was reported while this list was built.
    bool depthWarningReported = false;
    // The mode the list was built for (its runner's loop is chosen by it).
    ScriptTransferMode mode = 0;

    void add(const ScriptTransferCommand& command) { commands.push_back(command); }
    // Sets every inlined command's run (see ScriptFieldParams::inlineRun).
    void markInlineRuns();
    void append(const ScriptTransferCommandList& other);
    int32_t size() const { return commands.size(); }
};

// Runs every command from the cursor's current one to its end.
void runScriptTransferCommands(ScriptCommandCursor& cursor, void* archive, const ScriptValueLocation& location);
// The same with the runner's loop of `mode`'s kind (the commands were built for it).
void runScriptTransferCommands(ScriptCommandCursor& cursor, void* archive, const ScriptValueLocation& location,
                               ScriptTransferMode mode);
void runScriptTransferCommands(const ScriptTransferCommandList& list, void* archive,
                               const ScriptValueLocation& location);

}  // namespace engine
