#pragma once
// What generated materials ask of the procedural manager: generation
// requests, the animated list and the waits. The manager implements this and
// installs itself while it exists; without one, requests are dropped and the
// waits return at once.
//
// Main thread only.

#include "objects/model/InstanceId.h"
#include "procedural/library/GenerationLibrary.h"

namespace engine {

class GeneratedMaterial;
struct InputRecord;
struct InputValue;

class ProceduralRequestSink {
public:
    virtual void requestGeneration(GeneratedMaterial& material, bool immediate) = 0;
    // Queues a link of the material; false when one is queued already.
    virtual bool requestLink(GeneratedMaterial& material) = 0;
    virtual void addAnimatedMaterial(GeneratedMaterial& material) = 0;
    virtual void removeAnimatedMaterial(InstanceId id) = 0;
    virtual void waitForMaterial(GeneratedMaterial& material) = 0;
    virtual void waitUntilIdle() = 0;
    // The material's image-input buffers belong to the instance of that handle.
    virtual void addImageInputOwner(genlib::GeneratorHandle handle, InstanceId material) = 0;
    // An input changed by a setter outside the generic ones (image inputs).
    virtual void onInputChanged(GeneratedMaterial& material, InputRecord& input, const InputValue& value) = 0;

protected:
    ~ProceduralRequestSink() = default;
};

ProceduralRequestSink* getProceduralRequestSink();
void installProceduralRequestSink(ProceduralRequestSink* sink);

}  // namespace engine
