#pragma once
// The commands the engine posts to the GI library's update thread, each
// holding its payload by value, and the rule that posts them: queued for an
// asynchronous update thread, run at once inside the posting call otherwise.
//
// A command that names a target looks it up in the update thread's table of
// live systems (live probe sets for GIBindEnvironmentCommand) when it runs, and
// does nothing when the target is not there.

#include <cstdint>
#include <cstring>
#include <new>

#include "core/hash/Hash128.h"
#include "gi/library/GILibrary.h"
#include "gi/library/GIUpdateThread.h"

namespace engine::gi {

template <typename Derived>
class GICommandOf : public GICommand {
public:
    size_t commandSize() const override { return sizeof(Derived); }
    GICommand* copyInto(void* memory) const override {
        return new (memory) Derived(static_cast<const Derived&>(*this));
    }
};

// Calls a member on the target system and stores its result through the
// pointer: an int32 answer, or (GISystemQueryCommand) the address of an object
// the member hands back, such as the system's cluster results.
template <typename Result>
class GISystemCallCommandOf final : public GICommandOf<GISystemCallCommandOf<Result>> {
public:
    using Member = Result (GISystem::*)();
    GISystemCallCommandOf(const Hash128& target, Member member, Result* result)
        : target_(target), member_(member), result_(result) {}
    void run(GIUpdateThread& thread) override {
        GISystem* system = thread.findSystem(target_);
        if (!system) return;
        Result value = (system->*member_)();
        if (result_) *result_ = value;
    }

private:
    Hash128 target_;
    Member member_;
    Result* result_;
};
using GISystemCallCommand = GISystemCallCommandOf<int32_t>;
using GISystemQueryCommand = GISystemCallCommandOf<uintptr_t>;

// Hands the system the input words {0, 0, runtime object 1, runtime object 2, 0, 1}.
class GISetSystemInputCommand final : public GICommandOf<GISetSystemInputCommand> {
public:
    using Member = void (GISystem::*)(const uintptr_t* words);
    GISetSystemInputCommand(const Hash128& target, Member member, void* runtimeObject1, void* runtimeObject2);
    void run(GIUpdateThread& thread) override;

private:
    Hash128 target_;
    Member member_;
    uintptr_t words_[6];
};

// The callback stores the environment id in the target probe set.
class GIBindEnvironmentCommand final : public GICommandOf<GIBindEnvironmentCommand> {
public:
    using Callback = void (*)(GIProbeSet* target, const int64_t* environmentId);
    GIBindEnvironmentCommand(const Hash128& target, int64_t environmentLow, int64_t environmentHigh,
                             Callback callback = &bindEnvironment);
    void run(GIUpdateThread& thread) override;
    static void bindEnvironment(GIProbeSet* target, const int64_t* environmentId);

private:
    Hash128 target_;
    int64_t environmentId_[2];
    Callback callback_;
};

// The callback compares the id with the system's; when either half differs it
// sets the system's environment-changed flag and stores the id.
class GISystemEnvironmentCommand final : public GICommandOf<GISystemEnvironmentCommand> {
public:
    using Callback = void (*)(GISystem* target, const int64_t* environmentId);
    GISystemEnvironmentCommand(const Hash128& target, int64_t environmentLow, int64_t environmentHigh,
                               Callback callback = &updateEnvironment);
    void run(GIUpdateThread& thread) override;
    static void updateEnvironment(GISystem* target, const int64_t* environmentId);

private:
    Hash128 target_;
    int64_t environmentId_[2];
    Callback callback_;
};

// A light descriptor of DescriptorBytes bytes (96 for spot lights, 64 for point
// and directional lights) for the update thread's light operation.
template <int32_t DescriptorBytes>
class GILightCommandOf final : public GICommandOf<GILightCommandOf<DescriptorBytes>> {
public:
    GILightCommandOf(const void* descriptor, const Hash128& lightHash, uint8_t firstByte, uint8_t secondByte,
                     int32_t first, int32_t second)
        : lightHash_(lightHash), firstByte_(firstByte), secondByte_(secondByte), first_(first), second_(second) {
        std::memcpy(descriptor_, descriptor, DescriptorBytes);
    }
    void run(GIUpdateThread& thread) override {
        thread.addOrUpdateLight(lightHash_, descriptor_, DescriptorBytes, first_, second_, firstByte_, secondByte_);
    }

private:
    uint8_t descriptor_[DescriptorBytes];
    Hash128 lightHash_;
    uint8_t firstByte_;
    uint8_t secondByte_;
    int32_t first_;
    int32_t second_;
};
using GISpotLightCommand = GILightCommandOf<96>;
using GILightCommand = GILightCommandOf<64>;

// The GI manager's rule for every engine-to-library command: a synchronous
// update thread runs the command now, on the calling thread, with the update
// thread as argument; an asynchronous one gets a copy in its queue, committed
// and signalled once. False when the queue had no room (the command did not run).
bool giPostToUpdateThread(GIUpdateThread& thread, GICommand& command);

}  // namespace engine::gi
