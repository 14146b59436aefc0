#pragma once
// The fixture scripts' probe (CallFixtures.Probe) as the loopback tests and
// the process tests' peer use it: the message info as "sender view" for the
// scripts' log, the fixture methods by name and the argument lists by kind.

#include <cstdio>

#include "net/calls/RemoteCalls.h"
#include "net/peer/BitStream.h"
#include "net/peer/Peer.h"
#include "net/session/NetSessionManager.h"
#include "net/session/NetView.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::test::calls {

// The internal call behind CallFixtures.Probe::InfoText.
inline ScriptString* probeInfoText(ScriptObject* info) {
    const auto* record =
        static_cast<const net::StateMessageInfo*>(static_cast<void*>(scriptWrapperEngineObject(info)));
    if (record == nullptr) return newScriptStringUtf8("gone");
    char text[96];
    std::snprintf(text, sizeof text, "%d %s", record->senderPlayerId, record->viewId.toString().c_str());
    return newScriptStringUtf8(text);
}

inline ScriptMethodRef probeFixture(const char* className, const char* name) {
    return findScriptMethodSilent("Game.dll", "CallFixtures", className, name);
}

// One of the argument lists of Probe.Args.
inline ScriptArray* probeArguments(const char* kind) {
    ScriptCall call(probeFixture("Probe", "Args"));
    call.addStringArg(kind);
    ScriptObject* exception = nullptr;
    return reinterpret_cast<ScriptArray*>(call.invoke(&exception));
}

// The client receives, as from its server, a call of TakeNothing whose payload
// ends right after its mode.
inline void receiveCallEndingAfterItsMode(net::NetSessionManager& client, const net::NetworkViewId& id) {
    net::BitStream payload;
    id.write(payload);
    payload.writeBitsOfWord(net::kRpcModeBits, 3);
    net::RemoteCallParameters call;
    call.name = "TakeNothing";
    call.input = payload.GetData();
    call.numberOfBitsOfData = payload.GetNumberOfBitsUsed();
    call.sender = client.getServerAddress();
    call.recipient = &client.peer();
    net::receiveRpc(&call);
}

}  // namespace engine::test::calls
