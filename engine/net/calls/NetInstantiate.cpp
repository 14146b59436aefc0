/*
 * Turns a request for a prefab into a message and a message into a cloned object. The requesting
 * peer packs and sends the message, then builds its own copy from the same bits through
 * instantiateFromMessage, the path received calls take too. Creation follows a fixed order: look
 * the asset up, clone, assign view ids, integrate the clones, then notify scripts. The ids carry
 * no component names, so sender and receivers depend on walking the hierarchy in the same order.
 * On a server, a received call must pass an ownership check on its ids before anything is created
 * or routed on.
 */
#include "net/calls/NetInstantiate.h"

#include <cstdio>
#include <vector>

#include "core/log/Report.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "net/calls/RpcArguments.h"
#include "net/peer/BitStream.h"
#include "net/state/DeltaWriter.h"
#include "net/sync/NetSyncComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/ObjectCloning.h"
#include "objects/transform/TransformComponent.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptComponent.h"

namespace engine::net {

namespace {

// The same mode goes into the first send and into the routing of a received call, so both treat
// the call as buffered and meant for all.
constexpr int32_t kInstantiateMode = static_cast<int32_t>(RpcTarget::all) | kRpcModeBuffered;

// Lets the error messages below name a rejected argument even when it is null.
const char* nameOf(ReflectedObject* object) { return object != nullptr ? object->getName() : "null"; }

// Every transform of the hierarchy, depth first, the root first (a loop with
// its own stack: a hierarchy can be as deep as its data).
template <typename Visit>
void walkHierarchy(TransformComponent& root, Visit&& visit) {
    // Children are pushed last to first so that the first child is popped next: for a root with
    // children A and B, B then A are pushed, and A with its whole subtree is visited before B.
    // View ids are matched by this order, so changing it on one peer alone would give components
    // the wrong ids.
    std::vector<TransformComponent*> stack{&root};
    while (!stack.empty()) {
        TransformComponent* transform = stack.back();
        stack.pop_back();
        // A visitor that returns false ends the entire walk, not just the current branch.
        if (!visit(*transform)) return;
        for (int32_t i = transform->childCount() - 1; i >= 0; --i) stack.push_back(transform->childAt(i));
    }
}

// Classes derived from the sync component count as well, and an empty component slot does not.
// Counting and assigning both use this test, which keeps their numbers equal for the same
// hierarchy.
bool isSyncComponent(EntityComponent* component) {
    return component != nullptr && component->isDerivedFrom(*NetSyncComponent::staticDescriptor());
}

}  // namespace

bool writeInstantiateMessage(BitStream& stream, const InstantiateMessage& message) {
    // The false flag makes the codec write; readInstantiateMessage runs the same calls with true
    // to read. Field order and types must therefore change in both functions together. The codec
    // takes its values by reference, hence the local copies of the const message's fields.
    DeltaWriter writer(&stream, false);
    int32_t group = message.group;
    writer.writeInt(group);
    for (uint32_t word : message.asset.words) {
        int32_t value = static_cast<int32_t>(word);
        writer.writeInt(value);
    }
    uint8_t index = message.componentIndex;
    writer.writeByte(index);
    float position[3] = {message.position[0], message.position[1], message.position[2]};
    float rotation[4] = {message.rotation[0], message.rotation[1], message.rotation[2], message.rotation[3]};
    writer.writeVector3(position, 0.0f);
    writer.writeQuaternion(rotation, 0.0f);
    int32_t count = static_cast<int32_t>(message.ids.size());
    writer.writeInt(count);
    // The ids go straight into the stream behind the count. A failure here leaves a partly written
    // stream, which the caller has to discard.
    for (const NetworkViewId& id : message.ids)
        if (!id.write(stream)) return false;
    return true;
}

bool readInstantiateMessage(BitStream& stream, InstantiateMessage* message) {
    DeltaWriter reader(&stream, true);
    reader.writeInt(message->group);
    for (uint32_t& word : message->asset.words) {
        int32_t value = 0;
        reader.writeInt(value);
        word = static_cast<uint32_t>(value);
    }
    reader.writeByte(message->componentIndex);
    reader.writeVector3(message->position, 0.0f);
    reader.writeQuaternion(message->rotation, 0.0f);
    int32_t count = 0;
    reader.writeInt(count);
    // One check covers all the fixed fields read above, so none of them, the count included, is
    // used before it passes.
    if (!reader.ok()) {
        reportError("A short instantiate message was dropped", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // The count comes from another peer and is checked before it sizes the array. With 100 bits
    // left, a count of 10 needs at least 160 and is refused. The product is taken in 64 bits
    // because 268435456 ids times 16 bits would wrap to 0 in 32.
    if (count < 0 ||
        static_cast<uint64_t>(count) * kMinimumViewIdBits > static_cast<uint64_t>(stream.GetNumberOfUnreadBits())) {
        char text[160];
        std::snprintf(text, sizeof text, "An instantiate message names %d view ids, more than it holds; dropped",
                      count);
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    message->ids.assign(static_cast<size_t>(count), NetworkViewId{});
    // An id may take more than the minimum size, so a count that passed the check above can still
    // run out of bits here.
    for (NetworkViewId& id : message->ids) {
        if (!id.read(stream)) {
            reportError("An instantiate message ends inside its view ids; dropped", 0, __FILE__, __LINE__,
                        kReportError, 0);
            return false;
        }
    }
    return true;
}

// In assign mode count enters as the number of ids and falls by one for each one used, so 0 at the
// end means an exact match. Three ids for two sync components leave 1; three ids for four leave
// -1. In counting mode ids is not touched and may be null, and count is added to, so the caller
// starts it at 0.
void assignViewIdsInHierarchy(TransformComponent& root, const NetworkViewId* ids, int32_t& count, bool assign) {
    int32_t next = 0;
    walkHierarchy(root, [&](TransformComponent& transform) {
        GameEntity* entity = transform.getEntity();
        if (entity == nullptr) return true;
        for (int32_t i = 0; i < entity->componentCount(); ++i) {
            EntityComponent* component = entity->componentAt(i);
            if (!isSyncComponent(component)) continue;
            if (!assign) {
                ++count;
                continue;
            }
            // Tested before ids is indexed, so next never passes the end of the array. Ids already
            // set on earlier components stay set.
            if (count < 1) {
                count = -1;
                return false;
            }
            static_cast<NetSyncComponent*>(component)->setViewId(ids[next++]);
            --count;
        }
        return true;
    });
}

// Works in two passes: the walk only gathers instance ids, and scripts run after it has ended.
// Components that a callback adds are not told, and those it destroys are skipped when their id no
// longer resolves.
void callOnNetworkInstantiate(TransformComponent& root, const SystemAddress& sender, uint64_t remoteTime) {
    // Held by instance id: a script may change the hierarchy it is told about.
    std::vector<InstanceId> components;
    walkHierarchy(root, [&](TransformComponent& transform) {
        GameEntity* entity = transform.getEntity();
        if (entity == nullptr) return true;
        for (int32_t i = 0; i < entity->componentCount(); ++i) {
            EntityComponent* component = entity->componentAt(i);
            if (component != nullptr && component->isDerivedFrom(*ScriptComponent::staticDescriptor()))
                components.push_back(component->getInstanceId());
        }
        return true;
    });
    for (InstanceId id : components) {
        ReflectedObject* object = resolveInstanceId(id);
        if (object == nullptr) continue;
        auto& script = static_cast<ScriptComponent&>(*object);
        // A script without an instance is reported and passed over, so the rest of the copy still
        // gets its call.
        if (script.scriptInstance() == nullptr) {
            char text[256];
            std::snprintf(text, sizeof text, "A script of the network copy %s has no instance",
                          script.getEntity() != nullptr ? script.getEntity()->getName() : "");
            reportError(text, 0, __FILE__, __LINE__, kReportError, id);
            continue;
        }
        ScriptClassBinding* binding = script.classBinding();
        const ScriptMethodRef method = binding != nullptr ? binding->slot(kSlotNetworkInstantiated) : ScriptMethodRef{};
        // Scripts whose class does not fill this slot are skipped without a message.
        if (method.empty()) continue;
        // The method gets no packed arguments and a default view id; sender and time are what it
        // can learn about the call.
        BitStream empty;
        invokeRpc(script, method, empty, sender, remoteTime, NetworkViewId{}, id);
    }
}

ReflectedObject* instantiateFromMessage(NetSessionManager& manager, BitStream& message, const SystemAddress& sender,
                                        uint64_t remoteTime) {
    InstantiateMessage read;
    if (!readInstantiateMessage(message, &read)) return nullptr;
    // The identifier travels instead of an instance id because instance ids are local to a peer;
    // this table maps it back to the local prefab.
    const auto found = manager.assetPrefabs().find(read.asset);
    if (found == manager.assetPrefabs().end()) {
        manager.networkLogError("The prefab %08x%08x%08x%08x to instantiate is not in this peer's table",
                                read.asset.words[0], read.asset.words[1], read.asset.words[2], read.asset.words[3]);
        return nullptr;
    }
    if (found->second.instanceId == 0) {
        manager.networkLogError("The prefab table's entry to instantiate names no object");
        return nullptr;
    }
    ReflectedObject* prefab = resolveInstanceId(found->second.instanceId, true);
    if (prefab == nullptr || !prefab->isDerivedFrom(*GameEntity::staticDescriptor())) {
        manager.networkLogError("The prefab %d to instantiate is not an entity", found->second.instanceId);
        return nullptr;
    }
    auto& prefabEntity = static_cast<GameEntity&>(*prefab);
    ReflectedObject* source = prefab;
    // The index was taken on the sending peer, so it is checked against the local prefab before
    // use. Index 2 on a prefab with two components is refused, for instance, since only 0 and 1
    // exist.
    if (read.componentIndex != kInstantiateEntityIndex) {
        if (read.componentIndex >= prefabEntity.componentCount()) {
            manager.networkLogError("The prefab %s has no component %u to instantiate", prefabEntity.getName(),
                                    read.componentIndex);
            return nullptr;
        }
        source = prefabEntity.componentAt(read.componentIndex);
    }
    CloneIdTable table;
    ReflectedObject* copy =
        cloneObjectAt(source, nullptr, Vector3(read.position[0], read.position[1], read.position[2]),
                      Quaternion(read.rotation[0], read.rotation[1], read.rotation[2], read.rotation[3]), table);
    if (copy == nullptr) {
        manager.networkLogError("The prefab %s could not be copied", prefabEntity.getName());
        return nullptr;
    }
    // Cloning a component gives back the copied component, so its entity is fetched to reach the
    // root transform. The function still returns the component.
    GameEntity* copyEntity = copy->isDerivedFrom(*GameEntity::staticDescriptor())
                                 ? static_cast<GameEntity*>(copy)
                                 : static_cast<EntityComponent*>(copy)->getEntity();
    TransformComponent* root = copyEntity != nullptr ? copyEntity->getTransform() : nullptr;
    if (root != nullptr) {
        int32_t count = static_cast<int32_t>(read.ids.size());
        // The ids are set before the clones are integrated and before any script is notified, so a
        // script that hears of the network copy finds its view ids in place.
        assignViewIdsInHierarchy(*root, read.ids.data(), count, true);
        // A mismatch is only logged: the copy stays, with as many ids assigned as could be
        // matched.
        if (count != 0)
            manager.networkLogError("The copy of %s has another number of sync components than the %zu view ids sent",
                                    prefabEntity.getName(), read.ids.size());
    }
    integrateClones(table);
    // Kept as an id because the callbacks below may destroy the copy; the lookup at the end then
    // returns null instead of a dangling pointer.
    const InstanceId copyId = copy->getInstanceId();
    if (root != nullptr) {
        // The receiving session is set just for the script calls and cleared right after them.
        setRpcReceivingSession(&manager);
        callOnNetworkInstantiate(*root, sender, remoteTime);
        setRpcReceivingSession(nullptr);
    }
    return resolveInstanceId(copyId);
}

ReflectedObject* instantiate(NetSessionManager& manager, ReflectedObject* prefab, const Vector3& position,
                             const Quaternion& rotation, int32_t group) {
    if (manager.getRole() == SessionRole::none) {
        manager.networkLogError("Nothing is instantiated without a session");
        return nullptr;
    }
    GameEntity* entity = nullptr;
    uint8_t index = kInstantiateEntityIndex;
    if (prefab != nullptr && prefab->isDerivedFrom(*GameEntity::staticDescriptor())) {
        entity = static_cast<GameEntity*>(prefab);
    } else if (prefab != nullptr && prefab->isDerivedFrom(*EntityComponent::staticDescriptor()) &&
               static_cast<EntityComponent*>(prefab)->getEntity() != nullptr) {
        auto* component = static_cast<EntityComponent*>(prefab);
        entity = component->getEntity();
        const int32_t at = entity->indexOfComponent(component);
        // The index must fit in a byte, and 255 already stands for the entity itself, so 254 is
        // the highest component that can be named.
        if (at < 0 || at >= kInstantiateEntityIndex) {
            manager.networkLogError("The component %s cannot be named in an instantiation", nameOf(prefab));
            return nullptr;
        }
        index = static_cast<uint8_t>(at);
    } else {
        manager.networkLogError("%s is neither an entity nor a component of one: not instantiated", nameOf(prefab));
        return nullptr;
    }
    // The table is keyed by the entity, so a component is found through its entity and told apart
    // by the index.
    const auto asset = manager.prefabAssets().find(entity->getInstanceId());
    if (asset == manager.prefabAssets().end()) {
        manager.networkLogError("%s is not in the prefab table: not instantiated", nameOf(entity));
        return nullptr;
    }
    InstantiateMessage message;
    message.group = group;
    message.asset = asset->second;
    message.componentIndex = index;
    message.position[0] = position.x;
    message.position[1] = position.y;
    message.position[2] = position.z;
    message.rotation[0] = rotation.x;
    message.rotation[1] = rotation.y;
    message.rotation[2] = rotation.z;
    message.rotation[3] = rotation.w;
    // Ids are counted on the prefab itself, before any copy exists, and one is allocated for each
    // sync component found. A prefab without any is sent with an empty list and a default view id.
    int32_t count = 0;
    if (TransformComponent* root = entity->getTransform()) assignViewIdsInHierarchy(*root, nullptr, count, false);
    message.ids.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) message.ids.push_back(manager.allocateViewId());
    BitStream stream;
    if (!writeInstantiateMessage(stream, message)) return nullptr;
    manager.sendRpc(kRpcNameInstantiate, kInstantiateMode, stream, count > 0 ? message.ids[0] : NetworkViewId{},
                    group);
    // The local copy is read back from the sent stream, which had its read position moved to the
    // start, so it is built from the same data as the remote ones.
    stream.ResetReadPointer();
    SystemAddress own;
    manager.getOwnAddress(&own);
    return instantiateFromMessage(manager, stream, own, manager.getPeerTime());
}

void onInstantiateCall(NetSessionManager& manager, RemoteCallParameters& parameters) {
    // The bit count is rounded up to whole bytes: 13 bits need 2 bytes.
    BitStream bits(parameters.input, (parameters.numberOfBitsOfData + 7u) / 8u, false);
    int32_t group = 0;
    // The group is the first field of the message, so a call in a group that is not received can
    // be dropped without decoding the rest.
    if (!bits.Read(group)) {
        manager.networkLogError("An instantiate call from %s without its group was dropped",
                                parameters.sender.toString().c_str());
        return;
    }
    if (!manager.isReceiving(parameters.sender, group)) {
        manager.networkLogInfo("An instantiation in group %d from %s is not received", group,
                               parameters.sender.toString().c_str());
        return;
    }
    if (manager.isServer()) {
        // A client instantiates only with ids of its own batches.
        bits.ResetReadPointer();
        InstantiateMessage message;
        if (!readInstantiateMessage(bits, &message)) return;
        const int32_t senderId = manager.getPlayerIdForAddress(parameters.sender);
        // A single id of another owner drops the whole call, before a copy is made or the call is
        // routed. A message without ids passes.
        for (const NetworkViewId& id : message.ids) {
            if (manager.viewIdOwner(id) != senderId) {
                manager.networkLogError("Player %d instantiated with the view id %s, which is not its own; dropped",
                                        senderId, id.toString().c_str());
                return;
            }
        }
    }
    // The checks moved the read position, and creating the copy moves it again. Each step below
    // needs the message from its first bit, hence the two resets.
    bits.ResetReadPointer();
    instantiateFromMessage(manager, bits, parameters.sender, parameters.remoteTimestamp);
    bits.ResetReadPointer();
    manager.routeReceivedRpc(kRpcNameInstantiate, kInstantiateMode, NetworkViewId{}, group,
                             parameters.remoteTimestamp, parameters.sender, bits);
}

}  // namespace engine::net
