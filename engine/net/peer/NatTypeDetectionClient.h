#pragma once
// The NAT-type detection client: a peer plugin that asks a detection server
// the peer is connected to how the address translation in front of this
// machine behaves. The server's answer reaches the caller as an ordinary
// packet: kIdNatTypeDetectionResult, then one byte, 0 (none: a public address)
// to 4 (symmetric), the kinds in NatType.
//
// Wire, to the server: kIdNatTypeDetectionRequest alone.
//
// Threads: the caller's thread, as the peer's `receive`.

#include <cstdint>

#include "net/peer/Peer.h"

namespace engine::net {

enum class NatType : uint8_t { none = 0, fullCone = 1, addressRestricted = 2, portRestricted = 3, symmetric = 4 };

class NatTypeDetectionClient : public PeerPlugin {
public:
    // False (reported) when not attached or the request cannot be sent.
    bool detectNatType(const SystemAddress& server);

    void onAttach(Peer& peer) override { peer_ = &peer; }
    void onDetach() override { peer_ = nullptr; }
    bool onReceive(Packet&) override { return false; }
    bool isAttached() const { return peer_ != nullptr; }

    static void writeRequest(BitStream& out);
    // The server's answer, from its id byte on.
    static void writeAnswer(BitStream& out, uint8_t result);

private:
    Peer* peer_ = nullptr;
};

}  // namespace engine::net
