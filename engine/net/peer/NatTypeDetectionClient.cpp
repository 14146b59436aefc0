/*
 * Sends a one-byte detection request through the attached peer; a true result means it was queued,
 * and the answer arrives later as a packet that onReceive does not consume.
 */
#include "net/peer/NatTypeDetectionClient.h"

#include "core/log/Report.h"

namespace engine::net {

void NatTypeDetectionClient::writeRequest(BitStream& out) { out.Write(kIdNatTypeDetectionRequest); }

// Two bytes: the id, then the result as given, with no range check.
void NatTypeDetectionClient::writeAnswer(BitStream& out, uint8_t result) {
    out.Write(kIdNatTypeDetectionResult);
    out.Write(result);
}

bool NatTypeDetectionClient::detectNatType(const SystemAddress& server) {
    if (peer_ == nullptr) {
        reportError("A NAT-type detection was asked of a client that is not attached to a peer", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return false;
    }
    BitStream request;
    writeRequest(request);
    if (!peer_->send(&request, kHighPriority, kReliableOrdered, 0, server, false)) {
        reportError("The NAT-type detection request could not be sent", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    return true;
}

}  // namespace engine::net
