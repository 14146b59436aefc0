/*
 * Packs the arguments of a remote call into a bit stream and, on the receiving side, rebuilds them
 * and invokes the script method. Both directions walk the parameter list of the method found by
 * name; this code writes no type tags, so sender and receiver must agree on the parameter types
 * and their order. Received plain values live in an arena that must last until the invoke returns,
 * while strings, arrays and the message info are script objects passed directly. For an entity,
 * the payload is written once for the first matching script, and the receiver rewinds the stream
 * before each script it tries. Which session names the sender depends on a file-wide pointer set
 * from outside.
 */
#include "net/calls/RpcArguments.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "net/peer/BitStream.h"
#include "net/peer/StringCompressor.h"
#include "net/session/NetSessionManager.h"
#include "net/state/DeltaWriter.h"
#include "objects/entities/GameEntity.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptCoroutine.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptComponent.h"

namespace engine::net {

namespace {

// The reporter's flags for a call whose component has no script instance.
constexpr uint32_t kNoInstanceReportFlags = 0x40001;
// Argument values below this many parameters live in a stack array.
constexpr int32_t kMaxRpcParameters = 64;

// Formats into a fixed 512-byte buffer, so longer text is cut, and passes it on with the instance
// id the report belongs to. The attribute lets the compiler check the arguments from the fourth on
// against the format, which is the third.
void reportAt(int32_t instanceId, uint32_t flags, const char* format, ...) __attribute__((format(printf, 3, 4)));
void reportAt(int32_t instanceId, uint32_t flags, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    reportError(text, 0, __FILE__, __LINE__, flags, instanceId);
}

// A missing object gives id 0, so a report can be made without a context.
int32_t idOf(const ReflectedObject* object) { return object != nullptr ? object->getInstanceId() : 0; }

// Null when there is no script class cache, so callers must be ready for a null class.
ScriptClass* cachedClass(int32_t index) {
    ScriptClassCache* cache = getScriptClassCache();
    return cache != nullptr ? cache->classAt(index) : nullptr;
}

// The value kinds a call carries, by the class of a value type.
enum class ValueKind { none, player, viewId, vector, quaternion, messageInfo };

ValueKind valueKindOf(ScriptClass* scriptClass) {
    // This test has to come first: without a class cache the lookups below give null, and a null
    // class would then compare equal to the first of them and pass for a player.
    if (scriptClass == nullptr) return ValueKind::none;
    if (scriptClass == cachedClass(kScriptCacheNetworkPlayerClass)) return ValueKind::player;
    if (scriptClass == cachedClass(kScriptCacheNetworkViewIdClass)) return ValueKind::viewId;
    if (scriptClass == cachedClass(kScriptCacheVector3Class)) return ValueKind::vector;
    if (scriptClass == cachedClass(kScriptCacheQuaternionClass)) return ValueKind::quaternion;
    if (scriptClass == cachedClass(kScriptCacheMessageInfoClass)) return ValueKind::messageInfo;
    return ValueKind::none;
}

// Bytes copied between a boxed value or arena slot and the stream code. The kinds that cannot be
// carried give 0, and callers rule them out beforehand. The packing code copies this many bytes
// into a 16-byte buffer, so no kind may be larger than that.
int32_t valueSizeOf(ValueKind kind) {
    switch (kind) {
        case ValueKind::player: return 4;
        case ValueKind::viewId: return static_cast<int32_t>(sizeof(NetworkViewId));
        case ValueKind::vector: return 12;
        case ValueKind::quaternion: return 16;
        default: return 0;
    }
}

// Whether an array of this element class travels as raw bytes.
bool arrayElementAccepted(ScriptClass* elementClass) {
    if (elementClass == nullptr) return false;
    switch (getScriptTypeKind(getScriptClassType(elementClass))) {
        case kRpcCodeBool:
        case kRpcCodeByte:
        case kRpcCodeInt:
        case kRpcCodeFloat:
            return true;
        case kRpcCodeValueType: {
            const ValueKind kind = valueKindOf(elementClass);
            // Message info is filled in by the receiver and never read from the stream, so an
            // array of it cannot be carried.
            return kind != ValueKind::none && kind != ValueKind::messageInfo;
        }
        default:
            // Strings among them: their elements are references, not values.
            return false;
    }
}

// The value of a boxed object starts right after the object header. This holds for value types;
// strings and arrays are cast to their own types instead.
void* boxedData(ScriptObject* boxed) { return reinterpret_cast<uint8_t*>(boxed) + kScriptObjectHeaderSize; }

std::string methodName(ScriptMethodRef method) { return getScriptMethodName(method); }

bool isScriptComponent(ReflectedObject* object) {
    return object != nullptr && object->isDerivedFrom(*ScriptComponent::staticDescriptor());
}

// Compares the class exactly, so a component of a derived class is passed over, whereas
// isScriptComponent accepts it. The two entity functions use this stricter test.
bool isExactlyScriptComponent(EntityComponent* component) {
    return component != nullptr && component->classDescriptor() == ScriptComponent::staticDescriptor();
}

// Session whose player records name the sender while a call is unpacked. When null,
// unpackRpcArguments falls back to the general session manager. It is a plain pointer that is not
// owned here.
NetSessionManager* gReceivingSession = nullptr;

// A call this peer made itself (a call for all on its own copy, its own
// instantiation) comes from its own player, which is in no player record.
int32_t senderPlayerId(const NetSessionManager& manager, const SystemAddress& sender) {
    // The player records are asked first. On a miss the sender is compared with this peer's own
    // address; a match gives the own player id, and a stranger gives -1.
    const int32_t player = manager.getPlayerIdForAddress(sender);
    if (player != -1) return player;
    SystemAddress own;
    manager.getOwnAddress(&own);
    return sender == own ? manager.getOwnPlayerId() : -1;
}

}  // namespace

void setRpcReceivingSession(NetSessionManager* manager) { gReceivingSession = manager; }

// ---- The arena ----

void RpcArgumentArena::addBlock(size_t minimumSize) {
    // The header and the data are two allocations under different labels, and release must free
    // each with its own label.
    Block* block = static_cast<Block*>(memAllocateSimple(sizeof(Block), kMemPoolList, 16, __FILE__, __LINE__));
    new (block) Block();
    // A request above the default gets a block of its own size: with a default of 1,024 bytes, a
    // request for 3,000 gets 3,000 and one for 12 gets 1,024.
    block->size = minimumSize > static_cast<size_t>(defaultBlockSize_) ? minimumSize
                                                                       : static_cast<size_t>(defaultBlockSize_);
    block->label = label_;
    block->base = static_cast<uint8_t*>(memAllocateSimple(block->size, label_, 16, __FILE__, __LINE__));
    block->cursor = block->base;
    // Blocks form a doubly linked list with the newest at the end; allocation looks only at that
    // one.
    block->prev = last_;
    if (last_ != nullptr) last_->next = block;
    else first_ = block;
    last_ = block;
    ++blockCount_;
}

void* RpcArgumentArena::allocate(size_t size, size_t alignment) {
    if (last_ == nullptr) addBlock(size);
    const uintptr_t cursor = reinterpret_cast<uintptr_t>(last_->cursor);
    // Bytes needed to reach the next aligned address. With alignment 4, a cursor ending at 5 gives
    // (4 - 1) % 4 = 3 and lands on 8; a cursor at 8 gives (4 - 0) % 4 = 0, which is what the outer
    // remainder is for.
    const size_t padding = alignment > 1 ? (alignment - cursor % alignment) % alignment : 0;
    const size_t left = last_->size - static_cast<size_t>(last_->cursor - last_->base);
    uint8_t* place = nullptr;
    // When padding and value do not both fit, a new block is started and the tail of the old one
    // stays unused. The new base needs no padding because blocks are allocated at 16-byte
    // alignment, which covers alignments up to 16.
    if (padding + size > left) {
        addBlock(size);
        place = last_->base;
    } else {
        place = last_->cursor + padding;
    }
    // After addBlock, last_ is already the new block, so this moves the right cursor in both
    // cases.
    last_->cursor = place + size;
    return place;
}

void RpcArgumentArena::release() {
    // The newest block first: scratch memory goes back in reverse order.
    for (Block* block = last_; block != nullptr;) {
        // Read before the header is freed, since the link lives inside it.
        Block* prev = block->prev;
        memFree(block->base, block->label);
        block->~Block();
        memFree(block, kMemPoolList);
        block = prev;
    }
    // Leaves the arena empty, so a second release does nothing and a later allocate starts a fresh
    // block.
    first_ = last_ = nullptr;
    blockCount_ = 0;
}

// ---- Strings ----

void writeRpcString(BitStream& stream, ScriptString* string) {
    const EngineString text = convertScriptStringToUtf8(string);
    // The limit counts one byte beyond the usable text: with a limit of 10, 9 bytes pass and 10
    // are reported as cut to 9. The report does not stop the call; the string is still encoded.
    if (text.size() >= kRpcStringLimit)
        reportAt(0, kReportError, "A string of %u bytes in a remote call is cut to %u bytes", static_cast<uint32_t>(text.size()),
                 kRpcStringLimit - 1);
    StringCompressor::Instance()->EncodeString(std::string_view(text.c_str(), text.size()), kRpcStringLimit, &stream,
                                               0);
}

ScriptString* readRpcString(BitStream& stream) {
    char text[kRpcStringLimit];
    // The limit and the last argument match those in writeRpcString, as both ends must use the
    // same encoding. A failed decode gives null, which unpackRpcArguments treats as an unreadable
    // call.
    if (!StringCompressor::Instance()->DecodeString(text, kRpcStringLimit, &stream, 0)) return nullptr;
    return newScriptStringUtf8(text);
}

// ---- Finding the method ----

int32_t findRpcMethod(const char* name, ReflectedObject* component, ReflectedObject* context,
                      ScriptMethodRef* method) {
    // The result has three values: 1 for a method that may be called, 0 for a script that merely
    // lacks the name, so the caller can try the next component, and -1 for an error already
    // reported here, on which the entity functions stop.
    if (!isScriptComponent(component)) {
        reportAt(idOf(context), kReportError, "The remote call %s needs a script component", name);
        return -1;
    }
    auto& script = static_cast<ScriptComponent&>(*component);
    ScriptClass* scriptClass = script.scriptClass();
    // Base classes are searched as well, and static methods are left out.
    const ScriptMethodRef found =
        scriptClass != nullptr ? findScriptMethodInHierarchy(scriptClass, name, kScriptMethodInstanceOnly)
                               : ScriptMethodRef{};
    if (found.empty()) {
        // A live script without the method is normal on an entity with several scripts, so nothing
        // is reported. Without an instance the miss is an error.
        if (script.scriptInstance() != nullptr) return 0;
        reportAt(idOf(context), kReportError, "The remote call %s finds no script instance to run on", name);
        return -1;
    }
    ScriptClass* marker = cachedClass(kScriptCacheObservedAttribute);
    // A method runs remotely only if it carries the marker attribute. If the marker class itself
    // cannot be found, the call is refused rather than let through.
    if (marker == nullptr || !scriptMethodHasAttribute(found.method, marker)) {
        reportAt(idOf(context), kReportError, "The method %s of %s is not marked as remote-callable", name,
                 getScriptClassName(scriptClass));
        return -1;
    }
    // Written only for result 1; with 0 or -1 the caller's method stays as it was.
    if (method != nullptr) *method = found;
    return 1;
}

// ---- Packing ----

bool packRpcArguments(ScriptMethodRef method, BitStream& stream, ScriptArray* arguments, ReflectedObject* context,
                      bool write) {
    // With write false, the same checks run but nothing goes into the stream. With write true, a
    // refusal can come after earlier arguments were already written, so on false the stream's
    // content is not a usable call.
    const std::string name = methodName(method);
    const int32_t given = arguments != nullptr ? getScriptArrayLengthApi(arguments) : 0;
    const int32_t parameters = getScriptMethodParamCount(method);
    // One argument fewer than the parameters is let through here because the last parameter may be
    // message info. For 3 parameters, 3 or 2 arguments pass this test, while 1 or 4 are refused.
    if (given != parameters && given + 1 != parameters) {
        reportAt(idOf(context), kReportError, "The remote call %s takes %d arguments, not %d", name.c_str(),
                 parameters, given);
        return false;
    }
    if (parameters == 0) return true;
    // The second argument selects the direction: false here writes, and true in unpackRpcArguments
    // makes the same calls read.
    DeltaWriter writer(&stream, false);
    for (int32_t i = 0; i < parameters; ++i) {
        ScriptType* type = getScriptMethodParamType(method, i);
        const int32_t code = getScriptTypeKind(type);
        // Reached when one argument is missing, at the last parameter. With 3 parameters and 2
        // arguments this is i = 2: message info ends the packing successfully with nothing written
        // for it, and another type is the wrong argument count after all.
        if (i == given) {
            if (code == kRpcCodeValueType || code == 18) {
                if (valueKindOf(getScriptClassOfTypeHandle(type)) == ValueKind::messageInfo) return true;
            }
            reportAt(idOf(context), kReportError, "The remote call %s takes %d arguments, not %d", name.c_str(),
                     parameters, given);
            return false;
        }
        ScriptObject* argument = getScriptArrayRef(arguments, i);
        if (argument == nullptr) {
            reportAt(idOf(context), kReportError, "Argument %d of the remote call %s is null", i, name.c_str());
            return false;
        }
        ScriptType* argumentType = getScriptClassType(getScriptObjectClass(argument));
        // Kinds must match exactly, with no conversion: an integer given for a float parameter is
        // refused, since the receiver reads by its parameter type.
        if (getScriptTypeKind(argumentType) != code) {
            reportAt(idOf(context), kReportError, "Argument %d of the remote call %s is a %s, not a %s", i,
                     name.c_str(), getScriptTypeName(argumentType).c_str(), getScriptTypeName(type).c_str());
            return false;
        }
        switch (code) {
            case kRpcCodeBool: {
                // Any nonzero byte is sent as 1.
                uint8_t value = *static_cast<uint8_t*>(boxedData(argument)) != 0 ? 1 : 0;
                if (write) writer.writeBool(value);
                break;
            }
            case kRpcCodeInt: {
                int32_t value = 0;
                std::memcpy(&value, boxedData(argument), 4);
                if (write) writer.writeInt(value);
                break;
            }
            case kRpcCodeFloat: {
                float value = 0;
                std::memcpy(&value, boxedData(argument), 4);
                if (write) writer.writeFloat(value, 0.0f);
                break;
            }
            case kRpcCodeString:
                if (write) writeRpcString(stream, reinterpret_cast<ScriptString*>(argument));
                break;
            case kRpcCodeValueType: {
                ScriptClass* parameterClass = getScriptClassOfTypeHandle(type);
                // Value types share one kind, so the class must be compared too. Otherwise a
                // vector given for a quaternion parameter would pass, and 16 bytes would be copied
                // out of a 12-byte value.
                if (getScriptObjectClass(argument) != parameterClass) {
                    reportAt(idOf(context), kReportError, "Argument %d of the remote call %s is a %s, not a %s", i,
                             name.c_str(), getScriptTypeName(argumentType).c_str(), getScriptTypeName(type).c_str());
                    return false;
                }
                const ValueKind kind = valueKindOf(parameterClass);
                // Message info is refused as a given argument; the sender has to leave it out and
                // let the receiver fill it in.
                if (kind == ValueKind::none || kind == ValueKind::messageInfo) {
                    reportAt(idOf(context), kReportError,
                             "Argument %d of the remote call %s is a %s, which a remote call cannot carry", i,
                             name.c_str(), getScriptTypeName(type).c_str());
                    return false;
                }
                if (!write) break;
                alignas(16) uint8_t value[16] = {};
                std::memcpy(value, boxedData(argument), static_cast<size_t>(valueSizeOf(kind)));
                if (kind == ValueKind::player) {
                    writer.writeInt(*reinterpret_cast<int32_t*>(value));
                } else if (kind == ValueKind::viewId) {
                    writer.writeViewId(*reinterpret_cast<NetworkViewId*>(value));
                } else if (kind == ValueKind::vector) {
                    writer.writeVector3(reinterpret_cast<float*>(value), 0.0f);
                } else {
                    writer.writeQuaternion(reinterpret_cast<float*>(value), 0.0f);
                }
                break;
            }
            case kRpcCodeArray: {
                ScriptClass* elementClass = getScriptTypeElementClass(type);
                if (!arrayElementAccepted(elementClass)) {
                    reportAt(idOf(context), kReportError,
                             "Argument %d of the remote call %s is a %s, whose elements a remote call cannot carry",
                             i, name.c_str(), getScriptTypeName(type).c_str());
                    return false;
                }
                // All arrays share one kind as well, so the exact one-dimensional array class is
                // compared. This keeps an int array from being sent for a float array parameter.
                if (getScriptObjectClass(argument) != getScriptArrayClass(elementClass, 1)) {
                    reportAt(idOf(context), kReportError, "Argument %d of the remote call %s is a %s, not a %s", i,
                             name.c_str(), getScriptTypeName(argumentType).c_str(), getScriptTypeName(type).c_str());
                    return false;
                }
                if (!write) break;
                auto* array = reinterpret_cast<ScriptArray*>(argument);
                int32_t count = getScriptArrayLengthApi(array);
                const int32_t elementSize = getScriptClassArrayElementSize(elementClass);
                // The count goes first so that the receiver can check it and create the array,
                // then come the elements as raw bytes: 3 elements of 4 bytes are the count and 12
                // bytes. An empty array is its count alone.
                writer.writeInt(count);
                if (count > 0)
                    writer.writeBytes(static_cast<uint8_t*>(getScriptArrayElementAddress(array, 0, elementSize)),
                                      count * elementSize);
                break;
            }
            default:
                reportAt(idOf(context), kReportError,
                         "Argument %d of the remote call %s is a %s, which a remote call cannot carry", i,
                         name.c_str(), getScriptTypeName(type).c_str());
                return false;
        }
    }
    return true;
}

bool packRpcForEntity(GameEntity& entity, const char* name, BitStream& stream, ScriptArray* arguments,
                      ReflectedObject* context) {
    bool packed = false;
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        EntityComponent* component = entity.componentAt(i);
        // Each matching script is checked, but only the first writes its arguments.
        if (!isExactlyScriptComponent(component)) continue;
        ScriptMethodRef method;
        const int32_t found = findRpcMethod(name, component, context, &method);
        if (found == 0) continue;
        // An error in one script fails the whole call, even if an earlier script has already been
        // packed.
        if (found < 0) return false;
        // The flag is true until one script has been packed. With two matching scripts the first
        // call writes and the second only checks that the same arguments suit its method too, as
        // both would read the same payload.
        if (!packRpcArguments(method, stream, arguments, context, !packed)) return false;
        packed = true;
    }
    if (!packed) {
        reportAt(idOf(context), kReportError, "No script of the entity %s has the remote call %s", entity.getName(),
                 name);
        return false;
    }
    return true;
}

// ---- Receiving ----

bool unpackRpcArguments(ScriptMethodRef method, BitStream& stream, RpcArgumentArena& arena, void** values,
                        int32_t parameters, RpcReceivedInfo& received) {
    // In this mode the write functions below fill the variable they are given from the stream.
    DeltaWriter reader(&stream, true);
    bool supported = true;
    for (int32_t i = 0; i < parameters; ++i) {
        ScriptType* type = getScriptMethodParamType(method, i);
        const int32_t code = getScriptTypeKind(type);
        switch (code) {
            case kRpcCodeBool: {
                auto* value = static_cast<uint8_t*>(arena.allocate(1, 4));
                *value = 0;
                reader.writeBool(*value);
                // Plain values are passed to the method by address, so the slot points into the
                // arena and is valid until the arena is released.
                values[i] = value;
                break;
            }
            case kRpcCodeInt: {
                auto* value = static_cast<int32_t*>(arena.allocate(4, 4));
                *value = 0;
                reader.writeInt(*value);
                values[i] = value;
                break;
            }
            case kRpcCodeFloat: {
                auto* value = static_cast<float*>(arena.allocate(4, 4));
                *value = 0;
                reader.writeFloat(*value, 0.0f);
                values[i] = value;
                break;
            }
            case kRpcCodeString:
                // Strings, arrays and the message info wrapper are passed as the object itself,
                // not as the address of a slot.
                values[i] = readRpcString(stream);
                if (values[i] == nullptr) supported = false;
                break;
            case 18:
            case kRpcCodeValueType: {
                const ValueKind kind = valueKindOf(getScriptClassOfTypeHandle(type));
                // Takes nothing from the stream, matching the packing side, which writes nothing
                // for it. The record is filled from what arrived with the call.
                if (kind == ValueKind::messageInfo) {
                    received.record.timestamp = peerTimeToSeconds(received.remoteTimestamp);
                    NetSessionManager* manager =
                        gReceivingSession != nullptr ? gReceivingSession : getNetSessionManager();
                    received.record.senderPlayerId = manager != nullptr ? senderPlayerId(*manager, received.sender) : -1;
                    received.record.viewId = received.viewId;
                    ScriptClass* infoClass = cachedClass(kScriptCacheMessageInfoClass);
                    received.wrapper = infoClass != nullptr ? newScriptObject(infoClass) : nullptr;
                    // The wrapper points at the record inside the caller's received structure, so
                    // that structure must outlive the invoke, and invokeRpc clears the link
                    // afterwards.
                    if (received.wrapper != nullptr) setScriptWrapperEngineObject(received.wrapper, &received.record);
                    values[i] = received.wrapper;
                    break;
                }
                // This break leaves the switch, not the loop; the remaining parameters are still
                // walked, but the cleared flag makes the result false.
                if (kind == ValueKind::none || code == 18) {
                    supported = false;
                    break;
                }
                const int32_t size = valueSizeOf(kind);
                void* value = arena.allocate(static_cast<size_t>(size), 4);
                std::memset(value, 0, static_cast<size_t>(size));
                if (kind == ValueKind::player) reader.writeInt(*static_cast<int32_t*>(value));
                else if (kind == ValueKind::viewId) reader.writeViewId(*static_cast<NetworkViewId*>(value));
                else if (kind == ValueKind::vector) reader.writeVector3(static_cast<float*>(value), 0.0f);
                else reader.writeQuaternion(static_cast<float*>(value), 0.0f);
                values[i] = value;
                break;
            }
            case kRpcCodeArray: {
                ScriptClass* elementClass = getScriptTypeElementClass(type);
                if (!arrayElementAccepted(elementClass)) {
                    supported = false;
                    break;
                }
                const int32_t elementSize = getScriptClassArrayElementSize(elementClass);
                int32_t count = 0;
                reader.writeInt(count);
                // A peer's count: nothing is created for one the rest of the call cannot hold.
                const uint64_t bytesLeft = stream.GetNumberOfUnreadBits() / 8u;
                // The product is taken in 64 bits because 1,073,741,824 elements of 4 bytes would
                // wrap to 0 in 32 bits and pass. Partial bytes do not count: with 47 bits left
                // there are 5 bytes, so one 4-byte element fits and two are refused.
                if (!reader.ok() || count < 0 || elementSize <= 0 ||
                    static_cast<uint64_t>(count) * static_cast<uint64_t>(elementSize) > bytesLeft) {
                    reportAt(received.contextInstanceId, kReportError,
                             "The remote call %s received an array of %d elements that the call does not hold",
                             methodName(method).c_str(), count);
                    supported = false;
                    // Ends the loop, since the break only leaves the switch. After a bad count the
                    // position of the following arguments is unknown.
                    i = parameters;
                    break;
                }
                ScriptArray* array = newScriptArray(elementClass, elementSize, count);
                if (array == nullptr) {
                    supported = false;
                    break;
                }
                if (count > 0)
                    reader.writeBytes(static_cast<uint8_t*>(getScriptArrayElementAddress(array, 0, elementSize)),
                                      count * elementSize);
                values[i] = array;
                break;
            }
            default:
                supported = false;
                break;
        }
    }
    // The reader's state is checked once at the end, so a stream that ran short in an earlier read
    // still makes the whole call unreadable.
    return supported && reader.ok();
}

bool invokeRpc(ScriptComponent& component, ScriptMethodRef method, BitStream& stream,
               const SystemAddress& senderAddress, uint64_t remoteTimestamp, const NetworkViewId& viewId,
               int32_t contextInstanceId) {
    const int32_t parameters = getScriptMethodParamCount(method);
    // The stack array below has room for 64 values, so this test must come before anything fills
    // it.
    if (parameters < 0 || parameters > kMaxRpcParameters) {
        reportAt(contextInstanceId, kReportError, "The remote call %s has %d parameters, more than a call carries",
                 methodName(method).c_str(), parameters);
        return false;
    }
    void* values[kMaxRpcParameters] = {};
    // Holds the plain values that the array points to, so it is released only after the invoke.
    RpcArgumentArena arena(kRpcArenaBlockSize, kMemScratch);
    RpcReceivedInfo received;
    received.sender = senderAddress;
    received.remoteTimestamp = remoteTimestamp;
    received.viewId = viewId;
    received.contextInstanceId = contextInstanceId;
    const bool readable = unpackRpcArguments(method, stream, arena, values, parameters, received);
    ScriptObject* infoObject = received.wrapper;
    bool succeeded = false;
    if (readable) {
        ScriptObject* instance = component.scriptInstance();
        if (instance == nullptr) {
            reportAt(contextInstanceId, kNoInstanceReportFlags, "The remote call %s finds no script instance",
                     methodName(method).c_str());
            // Counts as handled: invokeRpcOnEntity stops here instead of offering the call to
            // another script.
            succeeded = true;
        } else {
            ScriptObject* exception = nullptr;
            ScriptObject* result = scriptApi().invoke(method.method, instance, values, &exception);
            // A script exception is logged and leaves the result false, so invokeRpcOnEntity goes
            // on to the next matching script.
            if (exception != nullptr) {
                logScriptException(exception, component.getInstanceId(), nullptr);
            } else {
                // The method may return an object that has to be run on as a coroutine, so a
                // result is handed over instead of being dropped.
                if (result != nullptr) startCoroutineFromResult(component, method, result);
                succeeded = true;
            }
        }
    } else {
        reportAt(contextInstanceId, kReportError, "The remote call %s of %s could not be read", methodName(method).c_str(),
                 getScriptClassName(component.scriptClass()));
    }
    // A script that keeps the message info no longer reaches this call's record.
    if (infoObject != nullptr) setScriptWrapperEngineObject(infoObject, nullptr);
    arena.release();
    return succeeded;
}

void invokeRpcOnEntity(GameEntity& entity, const char* name, BitStream& stream, const SystemAddress& senderAddress,
                       uint64_t remoteTimestamp, const NetworkViewId& viewId, int32_t contextInstanceId) {
    // Where the arguments begin; each attempt reads from here.
    const uint32_t start = stream.GetReadOffset();
    bool found = false;
    // Components are found again by index: a script may change the entity.
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        EntityComponent* component = entity.componentAt(i);
        if (!isExactlyScriptComponent(component)) continue;
        ScriptMethodRef method;
        const int32_t result = findRpcMethod(name, component, nullptr, &method);
        if (result == 0) continue;
        // findRpcMethod has already reported the error, so the search ends without another
        // message.
        if (result < 0) return;
        // Set before the invoke, so a script that was found but failed does not also lead to the
        // report that no script has the call.
        found = true;
        // An earlier attempt that failed or threw has moved the read position, so without the
        // rewind the next script would read past its arguments.
        stream.SetReadOffset(start);
        // The first script that handles the call ends the search, so later ones with the same
        // method do not run. If the first throws and the second succeeds, the second is the last
        // one tried.
        if (invokeRpc(static_cast<ScriptComponent&>(*component), method, stream, senderAddress, remoteTimestamp,
                      viewId, contextInstanceId))
            return;
    }
    if (!found) reportAt(contextInstanceId, kReportError, "No script of the entity %s has the remote call %s",
                         entity.getName(), name);
}

}  // namespace engine::net
