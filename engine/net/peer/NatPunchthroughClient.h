#pragma once
// The NAT punch-through client: a peer plugin that asks a facilitator (a
// server both sides are connected to) to open a way to a peer known by its
// GUID, and hands the outcome to the caller as an ordinary packet:
//   kIdNatTargetNotConnected or kIdNatTargetUnresponsive, then the target's GUID (64 bits);
//   kIdNatConnectionToTargetLost, then one bit (1: the attempt is over);
//   kIdNatPunchthroughSucceeded from the target's address, then a byte (nonzero: this side asked).
// On success the client first sends the target an unconnected datagram, which
// opens this side's mapping towards it.
//
// Wire, to the facilitator: kIdNatPunchthroughRequest, the target's GUID (64
// bits). From it: kIdNatPunchthroughAnswer, the outcome's id byte, the target's
// address (writeSystemAddress), then the outcome's body as above.
//
// Threads: the caller's thread, as the peer's `receive`.

#include "net/peer/Peer.h"

namespace engine::net {

class NatPunchthroughClient : public PeerPlugin {
public:
    // False (reported) when not attached or the request cannot be sent.
    bool openNat(PeerGuid target, const SystemAddress& facilitator);

    void onAttach(Peer& peer) override { peer_ = &peer; }
    void onDetach() override { peer_ = nullptr; }
    bool onReceive(Packet& packet) override;
    bool isAttached() const { return peer_ != nullptr; }

    static void writeRequest(BitStream& out, PeerGuid target);
    static void writeAnswer(BitStream& out, uint8_t outcome, const SystemAddress& target, const uint8_t* body,
                            uint32_t bodyLength);

private:
    Peer* peer_ = nullptr;
};

}  // namespace engine::net
