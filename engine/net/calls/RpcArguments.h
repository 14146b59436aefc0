#pragma once
// The arguments of a remote call: finding the called method on an entity's
// script components, checking a script argument list against the method's
// parameters and packing it onto a bit stream (full mode of the state codec),
// and unpacking a received call into arguments for the method and invoking
// it. The call's header and its transport are the caller's.
//
// Parameters by the element-type code of their type: bool, int32, float,
// string (UTF-8 through the string compressor, at most 4095 bytes), the value
// types player, view id, three-float vector and quaternion, single-dimension
// arrays of bool, byte, int32, float and those value types (an int32 count,
// then the elements' raw bytes in host order), and, as the last parameter
// only, the message info that the receiver fills in. Arrays of strings carry
// references, not values: they are refused when packing and when received.
//
// Threads: the main thread (attached to the script runtime).

#include <cstdint>

#include "core/memory/MemoryLabel.h"
#include "net/peer/Peer.h"
#include "net/session/NetView.h"
#include "net/state/NetworkViewId.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {
class GameEntity;
class ReflectedObject;
class ScriptComponent;
}  // namespace engine

namespace engine::net {

class BitStream;
class NetSessionManager;

// The longest string a call carries, its terminator included.
constexpr uint32_t kRpcStringLimit = 4096;
constexpr int32_t kRpcArenaBlockSize = 1024;

// Element-type codes of the parameters a call carries.
enum RpcTypeCode : int32_t {
    kRpcCodeBool = 2,
    kRpcCodeByte = 5,
    kRpcCodeInt = 8,
    kRpcCodeFloat = 12,
    kRpcCodeString = 14,
    kRpcCodeValueType = 17,
    kRpcCodeArray = 29,
};

// Scratch storage for received argument values: a list of blocks, each 16-aligned.
class RpcArgumentArena {
public:
    explicit RpcArgumentArena(int32_t defaultBlockSize = kRpcArenaBlockSize, MemoryLabel label = kMemScratch)
        : defaultBlockSize_(defaultBlockSize), label_(label) {}
    ~RpcArgumentArena() { release(); }
    RpcArgumentArena(const RpcArgumentArena&) = delete;
    RpcArgumentArena& operator=(const RpcArgumentArena&) = delete;

    // `alignment` is a power of two up to 16.
    void* allocate(size_t size, size_t alignment);
    void addBlock(size_t minimumSize);
    void release();
    int32_t blockCount() const { return blockCount_; }

private:
    struct Block {
        Block* prev = nullptr;
        Block* next = nullptr;
        uint8_t* base = nullptr;
        uint8_t* cursor = nullptr;
        size_t size = 0;
        MemoryLabel label = kMemScratch;
    };
    Block* first_ = nullptr;
    Block* last_ = nullptr;
    int32_t blockCount_ = 0;
    int32_t defaultBlockSize_;
    MemoryLabel label_;
};

// 1 and the method when the component's script class has a remote-callable
// method of that name; 0 when the component has a script instance but no
// such method; -1 after an error report.
int32_t findRpcMethod(const char* name, ReflectedObject* component, ReflectedObject* context, ScriptMethodRef* method);
// Checks the arguments (an object array, or null for none) against the
// method's parameters, and packs them when `write` is set.
bool packRpcArguments(ScriptMethodRef method, BitStream& stream, ScriptArray* arguments, ReflectedObject* context,
                      bool write);
// Packs with the first script component that has the method; the others
// that have it only check the same arguments.
bool packRpcForEntity(GameEntity& entity, const char* name, BitStream& stream, ScriptArray* arguments,
                      ReflectedObject* context);
// What a received call's message info is made of, and the script object
// that carries it to the method (null until a parameter asks for it).
struct RpcReceivedInfo {
    SystemAddress sender;
    uint64_t remoteTimestamp = 0;
    NetworkViewId viewId;
    int32_t contextInstanceId = 0;
    StateMessageInfo record;
    ScriptObject* wrapper = nullptr;
};
// Reads the arguments of the method's `parameters` parameters into `values`
// (values in the arena, strings and arrays as new script objects); false when
// the stream does not read or a parameter's kind is not carried.
bool unpackRpcArguments(ScriptMethodRef method, BitStream& stream, RpcArgumentArena& arena, void** values,
                        int32_t parameters, RpcReceivedInfo& received);
// `stream` stands at the arguments. The call's message info is {remote time
// in seconds, the sender's player id, viewId}.
bool invokeRpc(ScriptComponent& component, ScriptMethodRef method, BitStream& stream,
               const SystemAddress& senderAddress, uint64_t remoteTimestamp, const NetworkViewId& viewId,
               int32_t contextInstanceId);
// The first script component whose method runs without failing; each reads
// the arguments from the same place.
void invokeRpcOnEntity(GameEntity& entity, const char* name, BitStream& stream, const SystemAddress& senderAddress,
                       uint64_t remoteTimestamp, const NetworkViewId& viewId, int32_t contextInstanceId);
// The session whose player table names the sender in a call's message info
// (null: the one in the global slot); the receiving handler sets it around a call.
void setRpcReceivingSession(NetSessionManager* manager);
void writeRpcString(BitStream& stream, ScriptString* string);
// Null when the stream holds no valid string.
ScriptString* readRpcString(BitStream& stream);

}  // namespace engine::net
