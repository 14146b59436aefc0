/*
 * Asks a facilitator to open a way to a peer known by its GUID, then turns the answer into the
 * packet the caller sees. openNat queues the request through the attached peer; onReceive later
 * rewrites the matching answer in place and lets it pass on.
 */
#include "net/peer/NatPunchthroughClient.h"

#include <cstring>

#include "core/log/Report.h"

namespace engine::net {

void NatPunchthroughClient::writeRequest(BitStream& out, PeerGuid target) {
    out.Write(kIdNatPunchthroughRequest);
    out.Write(target.value);
}

void NatPunchthroughClient::writeAnswer(BitStream& out, uint8_t outcome, const SystemAddress& target,
                                        const uint8_t* body, uint32_t bodyLength) {
    out.Write(kIdNatPunchthroughAnswer);
    out.Write(outcome);
    writeSystemAddress(out, target);
    if (bodyLength > 0) out.Write(reinterpret_cast<const char*>(body), bodyLength);
}

bool NatPunchthroughClient::openNat(PeerGuid target, const SystemAddress& facilitator) {
    if (peer_ == nullptr) {
        reportError("A punch-through was asked of a client that is not attached to a peer", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return false;
    }
    BitStream request;
    writeRequest(request, target);
    if (!peer_->send(&request, kHighPriority, kReliableOrdered, 0, facilitator, false)) {
        reportError("The punch-through request could not be sent to the facilitator", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return false;
    }
    return true;
}

bool NatPunchthroughClient::onReceive(Packet& packet) {
    if (packet.length == 0 || packet.data[0] != kIdNatPunchthroughAnswer) return false;
    // Id byte, outcome byte, then the 6 bytes readSystemAddress takes (4 of address, 2 of port);
    // the reads above line up with this, so a packet that passes them has at least 8 bytes and the
    // subtraction below cannot wrap.
    constexpr uint32_t kHeader = 1 + 1 + 6;
    BitStream in(packet.data, packet.length, false);
    in.IgnoreBits(8);
    uint8_t outcome = 0;
    SystemAddress target;
    if (!in.Read(outcome) || !readSystemAddress(in, &target)) {
        reportError("A short punch-through answer was dropped", 0, __FILE__, __LINE__, kReportError, 0);
        return true;
    }
    const bool known = outcome == kIdNatTargetNotConnected || outcome == kIdNatTargetUnresponsive ||
                       outcome == kIdNatConnectionToTargetLost || outcome == kIdNatPunchthroughSucceeded;
    if (!known) {
        reportError("A punch-through answer with an unknown outcome was dropped", 0, __FILE__, __LINE__, kReportError, 0);
        return true;
    }
    if (outcome == kIdNatPunchthroughSucceeded && peer_ != nullptr) {
        peer_->pingUnconnected(target.toString(false).c_str(), target.port);
        packet.systemAddress = target;
    }
    // The outcome's id, then its body, in place of the answer's header.
    const uint32_t body = packet.length - kHeader;
    // A 9-byte success answer has a 1-byte body and leaves as 2 bytes, 16 bits. The ranges overlap
    // once the body exceeds 7 bytes, hence memmove.
    packet.data[0] = outcome;
    std::memmove(packet.data + 1, packet.data + kHeader, body);
    packet.length = 1 + body;
    packet.bitSize = packet.length * 8u;
    return false;
}

}  // namespace engine::net
