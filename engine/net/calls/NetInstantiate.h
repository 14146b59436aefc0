#pragma once
// Network instantiation: a registered prefab created on every peer with the
// same pose and view ids. The caller allocates one view id per sync component
// of the prefab's hierarchy, sends the instantiate call (target all, buffered)
// and creates its own copy; every receiver creates its copy when the call
// arrives, and the server keeps the call for the players that join later.
// Every script component of a new copy then hears OnNetworkInstantiated.
//
// The instantiate message, in the state codec's plain mode: the group (int32),
// the asset identifier (four int32 words, word 0 first), the component index
// (a byte; 255 is the entity), the position (three floats), the rotation (four
// floats), the view-id count n (int32) and n view ids in their compact form.
//
// A server takes a client's instantiation only when every one of its ids is
// from the sender's batches.
//
// Threads: the main thread.

#include <cstdint>
#include <vector>

#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"
#include "net/state/NetworkViewId.h"

namespace engine {
class ReflectedObject;
class TransformComponent;
struct Vector3;
struct Quaternion;
}  // namespace engine

namespace engine::net {

class BitStream;
struct StateMessageInfo;

constexpr uint8_t kInstantiateEntityIndex = 255;
// Each compact view id takes at least this many bits.
constexpr uint32_t kMinimumViewIdBits = 16;

struct InstantiateMessage {
    int32_t group = 0;
    AssetId asset;
    uint8_t componentIndex = kInstantiateEntityIndex;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    std::vector<NetworkViewId> ids;
};

// False when an id has no compact form (reported); the message must not go out.
bool writeInstantiateMessage(BitStream& stream, const InstantiateMessage& message);
// False, reported, for a short message or a count the rest cannot hold (no
// array is sized for such a count).
bool readInstantiateMessage(BitStream& stream, InstantiateMessage* message);

// The local copy (an entity, or the copy's component of the same index), or null.
ReflectedObject* instantiate(NetSessionManager& manager, ReflectedObject* prefab, const Vector3& position,
                             const Quaternion& rotation, int32_t group);
ReflectedObject* instantiateFromMessage(NetSessionManager& manager, BitStream& message, const SystemAddress& sender,
                                        uint64_t remoteTime);
// Counting mode adds one to count per sync component; assign mode sets the
// next id on each, and leaves count -1 when the ids run out first.
void assignViewIdsInHierarchy(TransformComponent& root, const NetworkViewId* ids, int32_t& count, bool assign);
void callOnNetworkInstantiate(TransformComponent& root, const SystemAddress& sender, uint64_t remoteTime);
// The session manager's handler of a received instantiate call.
void onInstantiateCall(NetSessionManager& manager, RemoteCallParameters& parameters);

}  // namespace engine::net
