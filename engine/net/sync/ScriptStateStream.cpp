#include "net/sync/ScriptStateStream.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/state/DeltaWriter.h"
#include "objects/entities/GameEntity.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::net {

namespace {

// What a stream object reaches while its callback runs. A reading transfer
// notes each value as it was before the read, so that a message that runs
// short can be undone: the callback runs once more on a stream that hands
// those values back in the same order.
struct StreamState {
    DeltaWriter* writer = nullptr;
    std::vector<uint32_t>* before = nullptr;  // reading: the values before each read
    const std::vector<uint32_t>* restore = nullptr;  // the undoing run: the values handed back
    size_t restored = 0;
};

StreamState* streamState(ScriptObject* self) {
    StreamState* state = self != nullptr ? *reinterpret_cast<StreamState**>(reinterpret_cast<char*>(self) +
                                                                            kScriptWrapperNativeOffset)
                                          : nullptr;
    if (state == nullptr)
        raiseScriptInvalidOperationError(
            "The message stream can only be used inside the serialise callback it was handed to");
    return state;
}

template <typename Value>
uint32_t valueBits(Value value) {
    uint32_t bits = 0;
    static_assert(sizeof(Value) <= sizeof(bits));
    std::memcpy(&bits, &value, sizeof(Value));
    return bits;
}

// One value through the stream: handed back by the undoing run, else noted
// (when reading) and transferred. A value the undoing run has no note for
// (the callback asked for more than before) stays as it is.
template <typename Value, typename Transfer>
void transferValue(StreamState& state, Value* value, Transfer transfer) {
    if (state.restore != nullptr) {
        if (state.restored < state.restore->size()) {
            const uint32_t bits = (*state.restore)[state.restored++];
            std::memcpy(value, &bits, sizeof(Value));
        }
        return;
    }
    if (state.before != nullptr) state.before->push_back(valueBits(*value));
    transfer(*state.writer, *value);
}

// Each operation reaches the stream only when it is still there: a raise
// returns, and the thunk returns at once after it.
uint8_t isReadingThunk(ScriptObject* self) {
    ScriptInternalCallScope scope;
    StreamState* state = streamState(self);
    return state != nullptr && (state->restore != nullptr || state->writer->isReading()) ? 1 : 0;
}

uint8_t isWritingThunk(ScriptObject* self) {
    ScriptInternalCallScope scope;
    StreamState* state = streamState(self);
    return state != nullptr && state->restore == nullptr && state->writer->isWriting() ? 1 : 0;
}

void serializeBoolThunk(ScriptObject* self, uint8_t* value) {
    ScriptInternalCallScope scope;
    StreamState* state = streamState(self);
    if (state == nullptr) return;
    uint8_t byte = *value != 0 ? 1 : 0;
    transferValue(*state, &byte, [](DeltaWriter& writer, uint8_t& v) { writer.writeBool(v); });
    *value = byte != 0 ? 1 : 0;
}

template <typename Number, void (DeltaWriter::*transfer)(Number&)>
void serializeNumberThunk(ScriptObject* self, Number* value) {
    ScriptInternalCallScope scope;
    if (StreamState* state = streamState(self))
        transferValue(*state, value, [](DeltaWriter& writer, Number& v) { (writer.*transfer)(v); });
}

void serializeFloatThunk(ScriptObject* self, float* value, float maxDelta) {
    ScriptInternalCallScope scope;
    if (StreamState* state = streamState(self))
        transferValue(*state, value, [maxDelta](DeltaWriter& writer, float& v) { writer.writeFloat(v, maxDelta); });
}

constexpr const char* kStreamCallNames[] = {
    "Engine.MessageStream::IsReadingInternal", "Engine.MessageStream::IsWritingInternal",
    "Engine.MessageStream::SerializeBool",     "Engine.MessageStream::SerializeByte",
    "Engine.MessageStream::SerializeShort",    "Engine.MessageStream::SerializeInt",
    "Engine.MessageStream::SerializeFloat",    nullptr,
};
const void* const kStreamCallFunctions[] = {
    reinterpret_cast<const void*>(&isReadingThunk),     reinterpret_cast<const void*>(&isWritingThunk),
    reinterpret_cast<const void*>(&serializeBoolThunk), reinterpret_cast<const void*>(&serializeNumberThunk<uint8_t, &DeltaWriter::writeByte>),
    reinterpret_cast<const void*>(&serializeNumberThunk<int16_t, &DeltaWriter::writeShort>),
    reinterpret_cast<const void*>(&serializeNumberThunk<int32_t, &DeltaWriter::writeInt>),
    reinterpret_cast<const void*>(&serializeFloatThunk), nullptr,
};

ScriptObject* newWrapperAt(int32_t cacheIndex, void* native) {
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* type = cache != nullptr ? cache->classAt(cacheIndex) : nullptr;
    if (type == nullptr) return nullptr;
    ScriptObject* wrapper = newScriptObject(type);
    if (wrapper != nullptr) setScriptWrapperEngineObject(wrapper, native);
    return wrapper;
}

// Runs the class's serialise callback on a stream object reaching `state`
// (and the message info when the callback takes it).
void runStateCallback(ScriptObject* instance, const ScriptMethodRef& callback, StreamState& state,
                      StateMessageInfo& info) {
    ScriptObject* stream = newWrapperAt(kScriptCacheMessageStreamClass, &state);
    if (stream == nullptr) return;
    ScriptCall call;
    call.initWithTarget(instance, callback);
    call.addObjectArg(stream);
    ScriptObject* infoObject = nullptr;
    if (getScriptMethodParamCount(callback) == 2) {
        infoObject = newWrapperAt(kScriptCacheMessageInfoClass, &info);
        call.addObjectArg(infoObject);
    }
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
    // The script may keep the objects; they no longer reach this transfer.
    setScriptWrapperEngineObject(stream, nullptr);
    if (infoObject != nullptr) setScriptWrapperEngineObject(infoObject, nullptr);
}

}  // namespace

void registerScriptStateStreamCalls() {
    // Once per process: the runtime keeps a copy of every name it is given,
    // and a second registration of a name would drop the first copy.
    static bool registered = false;
    if (registered) return;
    registered = true;
    for (int32_t i = 0; kStreamCallNames[i] != nullptr; ++i)
        scriptApi().addInternalCall(kStreamCallNames[i], kStreamCallFunctions[i]);
}

void transferScriptState(DeltaWriter& writer, ScriptComponent& component, const StateMessageInfo& info) {
    // The stream's calls are resolved when a script first calls them, which
    // can only happen inside a callback run below. Main thread only.
    registerScriptStateStreamCalls();
    GameEntity* entity = component.getEntity();
    if (entity == nullptr || !entity->isActiveWithParents()) return;
    ScriptObject* instance = component.scriptInstance();
    ScriptClassBinding* binding = component.classBinding();
    if (instance == nullptr || binding == nullptr) return;
    const ScriptMethodRef callback = binding->slot(kSlotStateStream);
    if (callback.method == nullptr) return;
    const bool reading = writer.isReading();
    std::vector<uint32_t> before;
    StreamState state;
    state.writer = &writer;
    if (reading) state.before = &before;
    StateMessageInfo callInfo = info;
    runStateCallback(instance, callback, state, callInfo);
    if (reading && !writer.ok()) {
        // The message ran short: the fields the callback read before the end
        // get back the values they had.
        StreamState undo;
        undo.writer = &writer;
        undo.restore = &before;
        runStateCallback(instance, callback, undo, callInfo);
    }
}

}  // namespace engine::net
