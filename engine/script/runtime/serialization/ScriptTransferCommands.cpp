// Running command lists, the head commands of nested structs and classes,
// and the commands that call a class's store callbacks.

#include <cstring>

#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/serialization/internal/ScriptFieldCallbacks.h"

namespace engine {

// Walks a flat array of commands over one script value, moving inlined 4- and 8-byte values itself
// and handing the others to callbacks through a shared frame. Nesting is encoded by position: a
// head command's children follow it directly, and its callback takes them with
// takeScriptChildCommands before running them against the nested value. The archive travels as a
// void pointer, so a list must run against the archive type its mode was built for. append copies
// commands but neither mode nor flags, and a run across the seam is joined only if markInlineRuns
// runs afterwards.
void ScriptTransferCommandList::append(const ScriptTransferCommandList& other) {
    commands.reserve(uint32_t(commands.size() + other.commands.size()));
    for (const ScriptTransferCommand& command : other.commands) commands.push_back(command);
}

// Goes backwards so each command can extend the count its successor has just received. Three
// 4-byte reads at offsets 16, 20 and 28 get 2, 1 and 1: 20 + 4 misses 28, but 16 + 4 meets 20.
// Every member holds its own remaining count, so a run can be entered at any of its commands.
void ScriptTransferCommandList::markInlineRuns() {
    uint16_t run = 0;
    for (int32_t i = commands.size() - 1; i >= 0; --i) {
        ScriptFieldParams& params = commands[uint32_t(i)].params;
        // A command with a callback has to keep its place in the stream order, so no run may reach
        // across it.
        if (params.inlineTransfer == kInlineNone) {
            params.inlineRun = 0;
            run = 0;
            continue;
        }
        const int32_t size = (params.inlineTransfer & kInlineEightBytes) ? 8 : 4;
        // Testing run first also keeps the i + 1 accesses inside the array, because run is 0 at
        // the last command. At 65535 the count would wrap to 0, so a new run of 1 starts there
        // instead.
        const bool joinsNext = run > 0 && run < UINT16_MAX &&
                               commands[uint32_t(i + 1)].params.inlineTransfer == params.inlineTransfer &&
                               commands[uint32_t(i + 1)].params.fieldOffset == params.fieldOffset + size;
        run = joinsNext ? uint16_t(run + 1) : uint16_t(1);
        params.inlineRun = run;
    }
}

namespace {

// Meant for 4- and 8-byte values: any size other than 8 takes the 32-bit swap.
template <typename T>
T swappedValue(T value) {
    if constexpr (sizeof(T) == 8) {
        return swapBytes64(value);
    } else {
        return swapBytes32(value);
    }
}

// A run of `count` values of T between back-to-back fields, moved in one go
// when its bytes lie inside the mapped page (the read's or the write's);
// false leaves it to the single moves, which take the page crossings.
template <typename T>
[[gnu::always_inline]] inline bool moveInlineRun(uint8_t kind, void* archive, uint8_t* address, uint32_t count) {
    // Cannot overflow: a run holds at most 65535 values, which is 524280 bytes at eight bytes
    // each.
    const uint32_t bytes = count * uint32_t(sizeof(T));
    // The write has no page test here and never returns false: writeBytes gets the whole run.
    if (kind == kInlineWrite) {
        static_cast<ArchiveWriter*>(archive)->writeBytes(bytes, address);
        return true;
    }
    PagedStream& stream = static_cast<ArchiveReader*>(archive)->stream;
    const uint8_t* at = stream.cursor;
    // Compared as integers, so no pointer past the page is formed. A run that ends exactly at
    // pageEnd still passes. On false nothing has been consumed, so the caller can move the first
    // value singly, and the next command tries again with its own, shorter run.
    if (reinterpret_cast<uintptr_t>(at) + bytes > reinterpret_cast<uintptr_t>(stream.pageEnd)) return false;
    if (kind == kInlineRead) {
        std::memcpy(address, at, bytes);
    } else {
        uint32_t i = 0;
        if constexpr (sizeof(T) == 4) {
            // Two values per 64-bit swap: it reverses both and exchanges them, the rotation puts them back.
            for (; i + 2 <= count; i += 2) {
                uint64_t pair;
                std::memcpy(&pair, at + i * 4, 8);
                // Stream bytes 1 2 3 4 5 6 7 8 become 8 7 6 5 4 3 2 1 here and 4 3 2 1 8 7 6 5
                // after the rotation: each value reversed, both in their old order.
                pair = swapBytes64(pair);
                pair = (pair << 32) | (pair >> 32);
                std::memcpy(address + i * 4, &pair, 8);
            }
        }
        // Takes the odd value left by the pairs (for a count of 5, index 4) and, for 8-byte
        // values, the whole run.
        for (; i < count; ++i) {
            T value;
            std::memcpy(&value, at + i * sizeof(T), sizeof(T));
            value = swappedValue(value);
            std::memcpy(address + i * sizeof(T), &value, sizeof(T));
        }
    }
    // The copies above went around the reader's own calls, so the stream has to be advanced by
    // hand for the next read to start after the run.
    stream.cursor = at + bytes;
    return true;
}

// Moves one value through the archive's own calls. Any kind other than the two reads is taken as a
// write, so callers must pass one of the three inline kinds. The memcpy to and from the field asks
// nothing of its alignment.
template <typename T>
[[gnu::always_inline]] inline void moveInline(uint8_t kind, void* archive, uint8_t* address) {
    T value;
    if (kind == kInlineRead) {
        static_cast<ArchiveReader*>(archive)->readValue(&value);
        // Through a register: a copy straight from the stream to the field
        // would make the next read wait on the stream cursor's reload.
        asm("" : "+r"(value));
        std::memcpy(address, &value, sizeof value);
    } else if (kind == kInlineReadSwapped) {
        static_cast<ArchiveReader*>(archive)->readValueSwapped(&value);
        std::memcpy(address, &value, sizeof value);
    } else {
        std::memcpy(&value, address, sizeof value);
        static_cast<ArchiveWriter*>(archive)->writeValue(value);
    }
}

// The current pointer is read again after every call: head commands move it
// past their children. A list runs its own kind's loop: the runner moves the
// 4- and 8-byte values of that kind itself (two tests the branches learn for a
// class's pattern), the rest through their callbacks. Kind 0 takes every kind.
template <uint8_t Kind>
void runCommands(ScriptCommandCursor& cursor, void* archive, const ScriptValueLocation& location) {
    ScriptTransferFrame frame;
    frame.location = location;
    frame.cursor = &cursor;
    frame.archive = archive;
    // Field offsets count from here: the object, or an embedded value's data less the object header.
    uint8_t* const fieldBase = scriptFieldAddress(location, 0);
    // Position and end are kept in locals, so inlined moves leave the cursor untouched. It is
    // brought up to date before a callback and once more at the end.
    const ScriptTransferCommand* current = cursor.current;
    const ScriptTransferCommand* const end = cursor.end;
    while (current != end) {
        const ScriptTransferCommand* command = current++;
        const ScriptFieldParams& params = command->params;
        uint8_t* const address = fieldBase + params.fieldOffset;
        const uint8_t inlined = params.inlineTransfer;
        if constexpr (Kind != 0) {
            // An inlined command of another kind than the loop's fails this test and goes through
            // its callback.
            if (inlined == Kind || inlined == (Kind | kInlineEightBytes)) {
                const bool eight = inlined != Kind;
                // A run never reaches past the cursor's end (a nested value's children end there).
                const uint32_t left = uint32_t(end - command);
                // The count left includes this command. Commands beyond the end may measure their
                // offsets from another base, so with a stored run of 5 and 2 commands left, only 2
                // are moved.
                const uint32_t run = params.inlineRun < left ? params.inlineRun : left;
                if (run > 1 && (eight ? moveInlineRun<uint64_t>(Kind, archive, address, run)
                                      : moveInlineRun<uint32_t>(Kind, archive, address, run))) {
                    current = command + run;
                    continue;
                }
                if (eight) {
                    moveInline<uint64_t>(Kind, archive, address);
                } else {
                    moveInline<uint32_t>(Kind, archive, address);
                }
                continue;
            }
        } else if (inlined != kInlineNone) {
            const uint8_t kind = inlined & kInlineKindMask;
            if (inlined & kInlineEightBytes) {
                moveInline<uint64_t>(kind, archive, address);
            } else {
                moveInline<uint32_t>(kind, archive, address);
            }
            continue;
        }
        // A head callback finds its first child through cursor.current, so the cursor must already
        // point behind this command when the callback starts.
        cursor.current = current;
        cursor.remaining = int32_t(end - current);
        command->callback(&params, &frame);
        current = cursor.current;
    }
    // Inlined commands at the tail have not touched the cursor, so the caller sees it at the end
    // only through this store.
    cursor.current = current;
}

}  // namespace

void runScriptTransferCommands(ScriptCommandCursor& cursor, void* archive, const ScriptValueLocation& location) {
    runCommands<0>(cursor, archive, location);
}

// Runs a whole list with the loop its mode selects, so mode must be set before this call. An empty
// list has current equal to end and moves nothing.
void runScriptTransferCommands(const ScriptTransferCommandList& list, void* archive,
                               const ScriptValueLocation& location) {
    ScriptCommandCursor cursor;
    cursor.first = list.commands.data();
    cursor.current = cursor.first;
    cursor.end = cursor.first + list.commands.size();
    runScriptTransferCommands(cursor, archive, location, list.mode);
}

void runScriptTransferCommands(ScriptCommandCursor& cursor, void* archive, const ScriptValueLocation& location,
                               ScriptTransferMode mode) {
    // Only the low byte counts: 0x107 gives kind 7 and lands in the default loop, as the
    // converting and schema kinds do.
    switch (scriptTransferKind(mode)) {
        case kScriptModeRead: runCommands<kInlineRead>(cursor, archive, location); break;
        case kScriptModeReadSwapped: runCommands<kInlineReadSwapped>(cursor, archive, location); break;
        case kScriptModeWrite: runCommands<kInlineWrite>(cursor, archive, location); break;
        default: runCommands<0>(cursor, archive, location); break;
    }
}

namespace {

// A null class-typed field receives a new constructed object of its class,
// stored into the field, so the nested fields always have an instance.
ScriptValueLocation locateNestedField(const ScriptFieldParams* params, const ScriptValueLocation& container) {
    ScriptValueLocation location;
    location.scriptClass = params->fieldClass;
    // With no container there is no field to load from or store to: a struct gets a null base, a
    // class a new object that no field refers to.
    if (container.base == nullptr) {
        location.isObject = true;
        location.base = params->declaredTypeCode == kScriptTypeValueType ? nullptr : newScriptObject(params->fieldClass);
        return location;
    }
    if (params->declaredTypeCode == kScriptTypeValueType) {
        location.isObject = false;
        location.base = container.base;
        // Inside an object the field offset already counts from base. Inside another struct it
        // includes a header the embedded data lacks: with a 16-byte header, a struct at 24 and an
        // inner field offset of 24, the result is 24 + 24 - 16 = 32.
        location.offset = container.isObject
                              ? params->fieldOffset
                              : params->fieldOffset + container.offset - int32_t(kScriptObjectHeaderSize);
        return location;
    }
    uint8_t* address = scriptFieldAddress(container, params->fieldOffset);
    ScriptObject* object;
    std::memcpy(&object, address, sizeof object);
    // This also happens while writing or remapping, so those transfers can change the object too.
    // The constructor runs before the field refers to the new object. If none could be created,
    // base stays null and the field is left alone.
    if (object == nullptr) {
        object = newScriptObject(params->fieldClass);
        if (object != nullptr) {
            runDefaultConstructor(object);
            scriptStoreRef(address, object);
        }
    }
    location.isObject = true;
    location.base = object;
    return location;
}

// Serves both reads and the write. It adds no bytes of its own, so a nested value is just its
// children's bytes in order, with no mark for null. The children are taken before the null test,
// otherwise the outer loop would run them against the container.
void transferNestedStreamed(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    const ScriptValueLocation location = locateNestedField(params, frame->location);
    ScriptCommandCursor children = takeScriptChildCommands(params, frame);
    if (location.base == nullptr) return;
    runScriptTransferCommands(children, frame->archive, location);
}

void transferNestedRemap(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& remapper = *static_cast<ReferenceRemapper*>(frame->archive);
    const ScriptValueLocation location = locateNestedField(params, frame->location);
    ScriptCommandCursor children = takeScriptChildCommands(params, frame);
    if (location.base == nullptr) return;
    // Flags are pushed after the early return and popped under the same test, which keeps the
    // remapper's stack balanced.
    if (params->metaFlags) remapper.pushFlags(params->metaFlags);
    runScriptTransferCommands(children, frame->archive, location);
    if (params->metaFlags) remapper.popFlags();
}

void transferNestedSchema(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& builder = *static_cast<SchemaTreeBuilder*>(frame->archive);
    const ScriptValueLocation location = locateNestedField(params, frame->location);
    ScriptCommandCursor children = takeScriptChildCommands(params, frame);
    // The node gets the address of the field in its container, which for a class is the slot
    // holding the reference. The children run between beginNode and endNode so that their nodes
    // land below this one.
    builder.beginNode(params->fieldName, params->typeName, scriptFieldAddress(frame->location, params->fieldOffset),
                      params->metaFlags);
    runScriptTransferCommands(children, frame->archive, location);
    builder.endNode();
}

// A stored node of another type has no converter for a script class: the
// nested value keeps its state.
void transferNestedConverting(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    auto& reader = *static_cast<ConvertingReader*>(frame->archive);
    const ScriptValueLocation location = locateNestedField(params, frame->location);
    ScriptCommandCursor children = takeScriptChildCommands(params, frame);
    FieldConverter converter = nullptr;
    const int32_t result = reader.beginField(params->fieldName, params->typeName, &converter, true);
    // An absent field returns without endField, while every other result must reach it, even when
    // the children are skipped. The outer cursor has already passed the children by then.
    if (result == kFieldAbsent) return;
    if (result != kFieldOtherType && location.base != nullptr) {
        runScriptTransferCommands(children, frame->archive, location);
    }
    reader.endField();
}

void invokeHook(const ScriptFieldParams* params, const ScriptTransferFrame* frame) {
    const ScriptValueLocation& location = frame->location;
    if (location.base == nullptr || params->hookMethod.empty()) return;
    // For an embedded struct the target is the address of its data, which has no object header in
    // front; the cast below only satisfies setTarget's parameter type.
    void* target = location.isObject ? location.base
                                     : static_cast<uint8_t*>(location.base) + location.offset;
    ScriptCall call(params->hookMethod);
    call.setTarget(static_cast<ScriptObject*>(target));
    // The pointer is not read after the call, so an exception reported through it does not end the
    // list.
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
}

// Skips hooks marked for after a read. A hook with neither flag set runs on writes and on reads.
void runWriteHook(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    if (params->afterFlag == 0) invokeHook(params, frame);
}

void runReadHook(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    if (params->beforeFlag == 0) invokeHook(params, frame);
}

void runRemapHook(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    // A hook marked as before runs on every remap, the others only when the remapper has writeBack
    // set.
    if (params->beforeFlag != 0 || static_cast<ReferenceRemapper*>(frame->archive)->writeBack) {
        invokeHook(params, frame);
    }
}

// Describing a class calls no script code, but the runner calls every callback without a null
// test, so the command still needs a function.
void runSchemaHook(const ScriptFieldParams*, ScriptTransferFrame*) {}

}  // namespace

// Must be called once from a head command's callback. For a head at index 3 with a childCount of
// 4, the children are 4 to 7 and the outer list goes on at 8. childCount therefore has to include
// the commands of deeper levels, or those would run against the outer value.
ScriptCommandCursor takeScriptChildCommands(const ScriptFieldParams* params, ScriptTransferFrame* frame) {
    ScriptCommandCursor children;
    children.first = frame->cursor->current;
    children.current = children.first;
    children.end = children.first + params->childCount;
    frame->cursor->current = children.end;
    frame->cursor->remaining = int32_t(frame->cursor->end - frame->cursor->current);
    return children;
}

// The plain reads, swapped reads and writes share the default, because transferNestedStreamed
// passes the archive on without looking at it.
ScriptTransferCallback scriptNestedHeadCallback(ScriptTransferMode mode) {
    switch (scriptTransferKind(mode)) {
        case kScriptModeRemapKind: return &transferNestedRemap;
        case kScriptModeSchema: return &transferNestedSchema;
        case kScriptModeConverting: return &transferNestedConverting;
        default: return &transferNestedStreamed;
    }
}

// The default covers both streamed reads and the converting read, so hooks marked as before are
// skipped in all three.
ScriptTransferCallback scriptHookCallback(ScriptTransferMode mode) {
    switch (scriptTransferKind(mode)) {
        case kScriptModeWrite: return &runWriteHook;
        case kScriptModeRemapKind: return &runRemapHook;
        case kScriptModeSchema: return &runSchemaHook;
        default: return &runReadHook;
    }
}

}  // namespace engine
