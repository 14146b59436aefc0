// Packing and unpacking the arguments of a remote call of (int, float,
// vector, string) into the argument arena, the method not invoked on either
// side, beside a hand-written packer and reader for that one signature that
// make the same per-argument checks through the same runtime calls (type
// code, class handle, UTF-8 conversion) and move the same bits into the same
// arena. Items/s counts calls. Its own process: the managed runtime starts
// with the remote-call tests' fixture scripts as the game assembly.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/vfs/FileSystem.h"
#include "net/calls/RpcArguments.h"
#include "net/peer/BitStream.h"
#include "net/peer/StringCompressor.h"
#include "net/state/DeltaWriter.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/StringPairAsset.h"
#include "support/ScriptBenchRuntime.h"

namespace {

using namespace engine;
using namespace engine::net;

struct Fixture {
    ScriptMethodRef method;
    ScriptArray* arguments = nullptr;
    ScriptHandle holder = kNoScriptHandle;
    Fixture() {
        bench::startScriptBenchRuntime({.folderPrefix = "engine-calls-bench-",
                                        .engineAssembly = ENGINE_BENCH_ENGINE_ASSEMBLY,
                                        .gameAssembly = ENGINE_BENCH_GAME_ASSEMBLY});
        ScriptClass* caller = findScriptClassByName("Game.dll", "CallFixtures", "Caller");
        method = findScriptMethodInHierarchy(caller, "TakeBench", kScriptMethodInstanceOnly);
        ScriptCall call(findScriptMethodSilent("Game.dll", "CallFixtures", "Probe", "Args"));
        call.addStringArg("bench");
        ScriptObject* exception = nullptr;
        arguments = reinterpret_cast<ScriptArray*>(call.invoke(&exception));
        if (method.empty() || arguments == nullptr) std::abort();
        holder = newScriptHandle(reinterpret_cast<ScriptObject*>(arguments));
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void* boxed(ScriptObject* object) { return reinterpret_cast<uint8_t*>(object) + kScriptObjectHeaderSize; }

// The hand-written packer of (int, float, Vector3, string): each argument's
// type code against its parameter's, the vector's class handle, the string's
// UTF-8 text, then the same bits.
bool packByHand(ScriptMethodRef method, ScriptArray* arguments, BitStream& stream, ScriptClass* vectorClass) {
    DeltaWriter writer(&stream, false);
    ScriptObject* values[4];
    for (int32_t i = 0; i < 4; ++i) {
        values[i] = getScriptArrayRef(arguments, i);
        if (values[i] == nullptr) return false;
        if (getScriptTypeKind(getScriptClassType(getScriptObjectClass(values[i]))) !=
            getScriptTypeKind(getScriptMethodParamType(method, i)))
            return false;
    }
    if (getScriptObjectClass(values[2]) != vectorClass) return false;
    int32_t number = *static_cast<int32_t*>(boxed(values[0]));
    float real = *static_cast<float*>(boxed(values[1]));
    float vector[3];
    std::memcpy(vector, boxed(values[2]), sizeof vector);
    writer.writeInt(number);
    writer.writeFloat(real, 0.0f);
    writer.writeVector3(vector, 0.0f);
    const EngineString text = convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(values[3]));
    StringCompressor::Instance()->EncodeString(std::string_view(text.c_str(), text.size()), kRpcStringLimit, &stream,
                                               0);
    return true;
}

// The hand-written reader: each parameter's type code, then the values into the arena.
bool readByHand(ScriptMethodRef method, BitStream& stream, RpcArgumentArena& arena, void** values) {
    DeltaWriter reader(&stream, true);
    if (getScriptTypeKind(getScriptMethodParamType(method, 0)) != kRpcCodeInt ||
        getScriptTypeKind(getScriptMethodParamType(method, 1)) != kRpcCodeFloat ||
        getScriptTypeKind(getScriptMethodParamType(method, 2)) != kRpcCodeValueType ||
        getScriptTypeKind(getScriptMethodParamType(method, 3)) != kRpcCodeString)
        return false;
    auto* number = static_cast<int32_t*>(arena.allocate(4, 4));
    reader.writeInt(*number);
    auto* real = static_cast<float*>(arena.allocate(4, 4));
    reader.writeFloat(*real, 0.0f);
    auto* vector = static_cast<float*>(arena.allocate(12, 4));
    reader.writeVector3(vector, 0.0f);
    values[0] = number;
    values[1] = real;
    values[2] = vector;
    values[3] = readRpcString(stream);
    return reader.ok() && values[3] != nullptr;
}

void BM_PackArgumentsThroughTheMethodsParameters(benchmark::State& state) {
    Fixture& f = fixture();
    BitStream stream;
    for (auto _ : state) {
        stream.Reset();
        benchmark::DoNotOptimize(packRpcArguments(f.method, stream, f.arguments, nullptr, true));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackArgumentsThroughTheMethodsParameters);

void BM_PackTheSameArgumentsByHand(benchmark::State& state) {
    Fixture& f = fixture();
    ScriptClass* vectorClass = getScriptClassCache()->classAt(kScriptCacheVector3Class);
    BitStream stream;
    for (auto _ : state) {
        stream.Reset();
        benchmark::DoNotOptimize(packByHand(f.method, f.arguments, stream, vectorClass));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackTheSameArgumentsByHand);

void BM_UnpackArgumentsIntoTheArena(benchmark::State& state) {
    Fixture& f = fixture();
    BitStream stream;
    packRpcArguments(f.method, stream, f.arguments, nullptr, true);
    void* values[4];
    for (auto _ : state) {
        stream.ResetReadPointer();
        RpcArgumentArena arena;
        RpcReceivedInfo received;
        benchmark::DoNotOptimize(unpackRpcArguments(f.method, stream, arena, values, 4, received));
        arena.release();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackArgumentsIntoTheArena);

void BM_UnpackTheSameArgumentsByHand(benchmark::State& state) {
    Fixture& f = fixture();
    BitStream stream;
    packRpcArguments(f.method, stream, f.arguments, nullptr, true);
    void* values[4];
    for (auto _ : state) {
        stream.ResetReadPointer();
        RpcArgumentArena arena;
        benchmark::DoNotOptimize(readByHand(f.method, stream, arena, values));
        arena.release();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackTheSameArgumentsByHand);

}  // namespace
