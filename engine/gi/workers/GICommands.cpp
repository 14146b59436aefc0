/*
 * Implements the commands that carry engine changes to the GI library's update thread, and the
 * function that delivers them. Targets are stored as hashes and resolved only when a command runs,
 * so a system or probe set destroyed in between is simply skipped.
 */
#include "gi/workers/GICommands.h"

namespace engine::gi {

GISetSystemInputCommand::GISetSystemInputCommand(const Hash128& target, Member member, void* runtimeObject1,
                                                 void* runtimeObject2)
    : target_(target),
      member_(member),
      words_{0, 0, reinterpret_cast<uintptr_t>(runtimeObject1), reinterpret_cast<uintptr_t>(runtimeObject2), 0, 1} {}

void GISetSystemInputCommand::run(GIUpdateThread& thread) {
    if (GISystem* system = thread.findSystem(target_)) (system->*member_)(words_);
}

GIBindEnvironmentCommand::GIBindEnvironmentCommand(const Hash128& target, int64_t environmentLow,
                                                   int64_t environmentHigh, Callback callback)
    : target_(target), environmentId_{environmentLow, environmentHigh}, callback_(callback) {}

void GIBindEnvironmentCommand::run(GIUpdateThread& thread) {
    if (GIProbeSet* probeSet = thread.findProbeSet(target_)) callback_(probeSet, environmentId_);
}

void GIBindEnvironmentCommand::bindEnvironment(GIProbeSet* target, const int64_t* environmentId) {
    target->environmentId[0] = environmentId[0];
    target->environmentId[1] = environmentId[1];
}

GISystemEnvironmentCommand::GISystemEnvironmentCommand(const Hash128& target, int64_t environmentLow,
                                                       int64_t environmentHigh, Callback callback)
    : target_(target), environmentId_{environmentLow, environmentHigh}, callback_(callback) {}

void GISystemEnvironmentCommand::run(GIUpdateThread& thread) {
    if (GISystem* system = thread.findSystem(target_)) callback_(system, environmentId_);
}

void GISystemEnvironmentCommand::updateEnvironment(GISystem* target, const int64_t* environmentId) {
    // An unchanged id returns early and leaves the flag as it was, neither set nor cleared. With
    // {5, 7} stored, {5, 8} sets it.
    if (target->environmentId[0] == environmentId[0] && target->environmentId[1] == environmentId[1]) return;
    target->flags |= GISystem::kEnvironmentChangedFlag;
    target->environmentId[0] = environmentId[0];
    target->environmentId[1] = environmentId[1];
}

bool giPostToUpdateThread(GIUpdateThread& thread, GICommand& command) {
    if (!thread.isAsynchronous()) {
        command.run(thread);
        return true;
    }
    void* memory = thread.reserve(command.commandSize());
    if (!memory) return false;
    // The copy must be complete before commit, and commit must precede the signal that announces
    // it. The caller's command may then go out of scope, but anything it points to must last until
    // it runs. True means queued here, not yet executed.
    thread.commit(command.copyInto(memory));
    thread.signal(1);
    return true;
}

}  // namespace engine::gi
