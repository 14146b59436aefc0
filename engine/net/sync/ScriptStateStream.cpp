#include "net/sync/ScriptStateStream.h"

#include <cstdint>
#include <string>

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

DeltaWriter* streamWriter(ScriptObject* self) {
    DeltaWriter* writer = self != nullptr ? *reinterpret_cast<DeltaWriter**>(reinterpret_cast<char*>(self) +
                                                                             kScriptWrapperNativeOffset)
                                          : nullptr;
    if (writer == nullptr)
        raiseScriptInvalidOperationError(
            "The message stream can only be used inside the serialise callback it was handed to");
    return writer;
}

// Each operation reaches the stream only when it is still there: a raise
// returns, and the thunk returns at once after it.
uint8_t isReadingThunk(ScriptObject* self) {
    ScriptInternalCallScope scope;
    DeltaWriter* writer = streamWriter(self);
    return writer != nullptr && writer->isReading() ? 1 : 0;
}

uint8_t isWritingThunk(ScriptObject* self) {
    ScriptInternalCallScope scope;
    DeltaWriter* writer = streamWriter(self);
    return writer != nullptr && writer->isWriting() ? 1 : 0;
}

void serializeBoolThunk(ScriptObject* self, uint8_t* value) {
    ScriptInternalCallScope scope;
    DeltaWriter* writer = streamWriter(self);
    if (writer == nullptr) return;
    uint8_t byte = *value != 0 ? 1 : 0;
    writer->writeBool(byte);
    *value = byte != 0 ? 1 : 0;
}

template <typename Number, void (DeltaWriter::*transfer)(Number&)>
void serializeNumberThunk(ScriptObject* self, Number* value) {
    ScriptInternalCallScope scope;
    if (DeltaWriter* writer = streamWriter(self)) (writer->*transfer)(*value);
}

void serializeFloatThunk(ScriptObject* self, float* value, float maxDelta) {
    ScriptInternalCallScope scope;
    if (DeltaWriter* writer = streamWriter(self)) writer->writeFloat(*value, maxDelta);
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
    ScriptObject* stream = newWrapperAt(kScriptCacheMessageStreamClass, &writer);
    if (stream == nullptr) return;
    StateMessageInfo callInfo = info;
    ScriptCall call;
    call.initWithTarget(instance, callback);
    call.addObjectArg(stream);
    ScriptObject* infoObject = nullptr;
    if (getScriptMethodParamCount(callback) == 2) {
        infoObject = newWrapperAt(kScriptCacheMessageInfoClass, &callInfo);
        call.addObjectArg(infoObject);
    }
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
    // The script may keep the objects; they no longer reach this transfer.
    setScriptWrapperEngineObject(stream, nullptr);
    if (infoObject != nullptr) setScriptWrapperEngineObject(infoObject, nullptr);
}

}  // namespace engine::net
