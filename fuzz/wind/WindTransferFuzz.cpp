// Reads arbitrary bytes as the stored form of a wind responder (its name and
// its 1376-byte settings) or of a wind source: streamed, byte-swapped or
// through the converting read against the class's own schema. Whatever the
// bytes, the read must end without a crash or an out-of-bounds access and the
// object must write again; read settings then drive the simulation for a few
// steps, which must stay defined (no float-to-int overflow from a stored NaN
// or infinity, outputs within the block).
//
// Input: one selector byte (bit 0: byte-swapped; bit 1: 0 responder, 1
// source; bit 3: the converting read instead), then the stream.
// Seeds: the writer's streams of a responder with every field set and of a
// spherical source.

#include <cstdint>

#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"
#include "wind/WindClasses.h"
#include "wind/WindResponder.h"
#include "wind/WindSource.h"

using namespace engine;

namespace {

const ClassDescriptor* windClass(int32_t which) {
    static bool ready = [] {
        addWindClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    return which == 0 ? WindResponder::staticDescriptor() : WindSource::staticDescriptor();
}

ReflectedObject* createWindObject(int32_t which) {
    ReflectedObject* object = createObjectOfClass(windClass(which), 0, kMemObjectCreation, kCreateRegisterLocked);
    object->resetToDefaults();
    return object;
}

void stepReadSettings(WindResponder& responder) {
    WindResponderState& state = responder.state();
    state.gustsEnabled = true;
    WindResponder::advance(state, false, 0.0);
    WindResponder::setWindInput(state, {{0.0f, 0.0f, 1.0f}, 0.75f});
    for (int32_t step = 0; step <= 4; ++step) WindResponder::advance(state, true, 0.25 * step);
    WindResponder::setWindInput(state, {{-1.0f, 0.0f, 0.0f}, 0.0f});
    WindResponder::advance(state, true, 1.5);
}

}  // namespace

void writeFuzzSeeds() {
    auto* responder = static_cast<WindResponder*>(createWindObject(0));
    responder->setName("grass");
    float* floats = responder->settings().parameters.floats();
    for (int32_t i = 0; i < WindParameterSet::kFloatCount; ++i) floats[i] = 0.01f * static_cast<float>(i % 97);
    responder->settings().parameters.gustRate = 4.0f;
    responder->settings().outputScale = 1.5f;
    responder->settings().flags[3] = 1;
    fuzz::addStreamSeeds("responder", 0, responder);
    auto* source = static_cast<WindSource*>(createWindObject(1));
    source->setMode(kWindSourceSpherical);
    source->setRadius(12.0f);
    source->setPulseFrequency(0.5f);
    fuzz::addStreamSeeds("source", 1, source);
    destroyObjectIgnoringFiles(source);
    destroyObjectIgnoringFiles(responder);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    const int32_t which = (data[0] >> 1) & 1;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ReflectedObject* object = createWindObject(which);
    if ((data[0] & 8) != 0) {
        fuzz::convertAtStoredVersion(object, bytes, 1);
    } else {
        fuzz::readStreamedThenWrite(object, bytes, swapped);
    }
    if (which == 0) {
        stepReadSettings(*static_cast<WindResponder*>(object));
    } else {
        ENGINE_FUZZ_CHECK(!static_cast<WindSource*>(object)->isLinked());
    }
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(object, &again, 0);
    destroyObjectIgnoringFiles(object);
    return 0;
}
