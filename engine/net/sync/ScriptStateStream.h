#pragma once
// The script side of a sync component that observes a script component: the
// script stream object (Engine.MessageStream) that the class's serialise
// callback reads or writes the state through, and the internal calls behind
// its operations. The stream object wraps the DeltaWriter of one transfer;
// its pointer is cleared when the callback returns, and every operation on a
// cleared stream raises an invalid-operation exception in the script instead
// of touching a stream that is gone.
//
// Threads: main thread, inside the session manager's update or a script call.

#include "net/session/NetView.h"

namespace engine {
class ScriptComponent;
}

namespace engine::net {

class DeltaWriter;

// Registers the stream object's internal calls with the script runtime, once
// per process; the first script state transfer calls it before its callback
// runs, which is before any script can call the stream.
void registerScriptStateStreamCalls();

// Transfers the script's state through its serialise callback: nothing unless
// the component's entity is active with its parents, it has a script instance
// and its class has the callback. Exceptions are logged by the call. When a
// read runs short, the callback runs once more on a stream that hands back,
// in order, the values each of its reads found, so the script keeps the
// state it had.
void transferScriptState(DeltaWriter& writer, ScriptComponent& component, const StateMessageInfo& info);

}  // namespace engine::net
