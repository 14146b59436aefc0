#pragma once
// One compiled variant of one program stage: its parameters, the channel map
// and keywords, and the device program it becomes on first use. createGpuProgram
// turns a ProgramDescription into a GpuProgram (capability checks, the channel
// to texture-coordinate map, the registration of every parameter and resource);
// ensureCreated makes the device program.
//
// Threads: ensureCreated may run on several threads at once for one program:
// the program's spin lock guards the device program, the name and the
// bytecode; the compile runs outside the lock and the loser of a race releases
// its own device program. Everything else runs while the shader is built.
// Memory: programs and their parameter sets with kMemShaderRuntime.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/sync/ReaderWriterSpinLock.h"
#include "gfx/device/shaders/GpuProgramParameters.h"
#include "gfx/device/shaders/KeywordRegistry.h"

namespace engine {

class DeviceProgram;
class ProgramSource;
struct PassPropertyIdSet;
struct ProgramDescription;
struct ProgramParam;

constexpr int32_t kTexCoordChannelCount = 8;
constexpr int32_t kFirstTexCoordSlot = 12;
constexpr int32_t kLastTexCoordSlot = 27;

class GpuProgram {
public:
    GpuProgram(const char* name, int32_t programType, const DynamicArray<uint8_t>& bytecode,
               PassPropertyIdSet* passPropertyIds, const KeywordSet& keywords);
    // Takes the bytecode's storage.
    GpuProgram(const char* name, int32_t programType, DynamicArray<uint8_t>&& bytecode,
               PassPropertyIdSet* passPropertyIds, const KeywordSet& keywords);
    ~GpuProgram();
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    // Releases the device program through the current device and frees the rest.
    void destroy();
    // Compiles the device program unless there is one. A back end that fills
    // the builder's parameters leaves there a GpuProgramParameters allocated with
    // kMemShaderRuntime; it is assigned to the program's and then freed.
    void ensureCreated();
    void createIfMissing();

    DeviceProgram* deviceProgram() const { return deviceProgram_.load(std::memory_order_acquire); }
    bool hasBytecode() const { return !bytecode_.empty(); }
    const EngineString& name() const { return name_; }

    // The program's own set (null after destroy).
    GpuProgramParameters* parameters;
    uint32_t channelMask = 0;
    int32_t texCoordMap[kTexCoordChannelCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    KeywordSet keywords;
    int32_t programType;
    PassPropertyIdSet* passPropertyIds;

private:
    GpuProgramParameters ownParameters_;
    std::atomic<DeviceProgram*> deviceProgram_{nullptr};
    DynamicArray<uint8_t> bytecode_;
    EngineString name_;
    ReaderWriterSpinLock lock_;
};

// A new program (allocated with kMemShaderRuntime) or null: a tier or type the
// device cannot use, or more textures or random-write targets than it has.
GpuProgram* createGpuProgram(const ProgramDescription& description, PassPropertyIdSet* passPropertyIds,
                             const ProgramSource* shader);
// Destroys and frees a program made by createGpuProgram; null is ignored.
void deleteGpuProgram(GpuProgram* program);

void registerProgramParams(const DynamicArray<ProgramParam>& vectorParams, GpuProgramParameters& parameters,
                           const DynamicArray<ProgramParam>& matrixParams, int32_t blockIndex,
                           PassPropertyIdSet* passPropertyIds);
bool isProgramTypeUsable(int32_t programType, const ProgramSource* shader);
// True for a built-in buffer of its required size; a built-in buffer of another size is reported.
bool checkBuiltinConstantBufferSize(const ConstantBufferParameter& entry, const ProgramSource* shader,
                                    int32_t roundedSize);

// The name ids of the known constant buffers (registered on first use).
PropertyNameId builtinConstantBufferId(int32_t index);  // 0..2
int32_t builtinConstantBufferSize(int32_t index);
PropertyNameId engineFilledConstantBufferId();
extern const char* const kEngineFilledBufferPrefix;

}  // namespace engine
