#pragma once
// One generation pass of a material's GenerationData copy: the changed
// inputs handed to its library instance, the outputs that must be computed
// queued, the computation run. The worker that runs the pass is its host:
// it activates the instance, takes the error reports, owns the map of
// outputs in flight and the image inputs' records.
//
// Threads: the thread that runs the pass (the procedural worker) only.

#include <cstdint>
#include <map>
#include <set>

#include "objects/model/InstanceId.h"
#include "procedural/library/GenerationLibrary.h"

namespace engine {

class GeneratorInstance;
struct OutputRecord;

// The images of one pass by output texture id (pixels under kMemProcedural).
using GenerationResults = std::map<InstanceId, genlib::LibraryImage>;
using OutputKeySet = std::set<uint32_t>;

// One generated image (pixels under kMemProcedural): the library's record.
using GeneratedImage = genlib::LibraryImage;

class GenerationPassHost {
public:
    virtual void activateInstance(GeneratorInstance* instance) = 0;
    virtual void reportPassError(InstanceId material, int32_t code, const char* text) = 0;
    // Library output id -> the output record being computed.
    virtual std::map<uint32_t, OutputRecord>& outputsInFlight() = 0;
    // The image record of the material's index-th image input; null without a binding.
    virtual const genlib::LibraryImage* imageInputRecord(InstanceId material, uint32_t index) = 0;

protected:
    ~GenerationPassHost() = default;
};

}  // namespace engine
