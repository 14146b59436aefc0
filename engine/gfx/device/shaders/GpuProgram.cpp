/*
 * Builds GPU programs from shader descriptions and creates their device objects on demand.
 * createGpuProgram checks profile and program type, follows an embedded compiled blob if there is
 * one, then fills the parameter tables and constant buffers and enforces the device's limits. The
 * result holds bytecode only; ensureCreated compiles it later, outside the lock, and publishes the
 * device program through an atomic pointer, after which the bytecode is dropped. Programs live in
 * memAllocate memory, so they are freed with deleteGpuProgram.
 */
#include "gfx/device/shaders/GpuProgram.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/PassPropertyIdSet.h"
#include "gfx/device/shaders/ProgramDescription.h"
#include "gfx/device/shaders/ProgramSource.h"

namespace engine {

namespace {

// With this renderer kind a missing embedded blob gives no warning.
constexpr int32_t kNullDeviceKind = 4;
// With this renderer kind createFromDescription returns the program before any channel map,
// parameter or buffer is set up.
constexpr int32_t kBareProgramKind = 15;

struct KnownBuffer {
    const char* name;
    int32_t requiredSize;
};

// The position of an entry is the index that builtinConstantBufferId and builtinConstantBufferSize
// take, so their valid arguments are 0 to 2.
constexpr KnownBuffer kBuiltinBuffers[] = {
#define ENGINE_BUILTIN_CONSTANT_BUFFER(constant, name, requiredSize) {name, requiredSize},
#include "gfx/device/shaders/BuiltinConstantBuffers.inc"
};
// checkBuiltinConstantBufferSize loops to a literal 3, so a change of this count means changing
// that loop too.
static_assert(sizeof(kBuiltinBuffers) / sizeof(kBuiltinBuffers[0]) == 3, "three built-in constant buffers");

constexpr const char* kFilledBufferName =
#define ENGINE_FILLED_CONSTANT_BUFFER(constant, name) name
#include "gfx/device/shaders/BuiltinConstantBuffers.inc"
    ;

constexpr const char* kFilledPrefix =
#define ENGINE_FILLED_CONSTANT_BUFFER_PREFIX(text) text
#include "gfx/device/shaders/BuiltinConstantBuffers.inc"
    ;
static_assert(std::char_traits<char>::length(kFilledPrefix) == 15, "a 15-character prefix");

int32_t currentRendererKind() {
    const GraphicsDevice* device = getCurrentGraphicsDevice();
    return device != nullptr ? device->rendererKind() : -1;
}

const char* sourceName(const ProgramSource* shader) { return shader ? shader->programSourceName() : ""; }
int32_t sourceId(const ProgramSource* shader) { return shader ? shader->programSourceInstanceId() : 0; }

void warn(const StdString& text, const ProgramSource* shader, int32_t line) {
    reportError(text.c_str(), 0, __FILE__, line, kReportWarning, sourceId(shader));
}

void collectRecordedIds(const DynamicArray<ValueParameter>& list, DynamicArray<PropertyNameId>& ids) {
    for (const ValueParameter& p : list) {
        if (isPassRecordedPropertyId(p.nameId)) ids.push_back(p.nameId);
    }
}

}  // namespace

const char* const kEngineFilledBufferPrefix = kFilledPrefix;

// Looked up on each call (program creation only): ids are not cached past a registry's life.
PropertyNameId builtinConstantBufferId(int32_t index) { return propertyIdOf(kBuiltinBuffers[index].name); }

int32_t builtinConstantBufferSize(int32_t index) { return kBuiltinBuffers[index].requiredSize; }

PropertyNameId engineFilledConstantBufferId() { return propertyIdOf(kFilledBufferName); }

// --- GpuProgram --------------------------------------------------------------

GpuProgram::GpuProgram(const char* name, int32_t type, const DynamicArray<uint8_t>& bytecode,
                       PassPropertyIdSet* passIds, const KeywordSet& programKeywords)
    : GpuProgram(name, type, DynamicArray<uint8_t>(kMemSmallArray), passIds, programKeywords) {
    bytecode_.resizeZeroed(bytecode.size(), kMemSmallArray);
    if (!bytecode.empty()) std::memcpy(bytecode_.data(), bytecode.data(), bytecode.size());
}

// parameters points at the member ownParameters_, so the pointer is valid only while the object
// stays at its address.
GpuProgram::GpuProgram(const char* name, int32_t type, DynamicArray<uint8_t>&& bytecode, PassPropertyIdSet* passIds,
                       const KeywordSet& programKeywords)
    : parameters(&ownParameters_),
      keywords(programKeywords),
      programType(type),
      passPropertyIds(passIds),
      bytecode_(std::move(bytecode)),
      name_(name, std::strlen(name), kMemShaderRuntime) {}

GpuProgram::~GpuProgram() { destroy(); }

// Can run more than once: the exchange hands the device program to a single caller, and a null
// parameters pointer marks the rest as done. ensureCreated writes through parameters, so it must
// not run after this.
void GpuProgram::destroy() {
    DeviceProgram* program = deviceProgram_.exchange(nullptr, std::memory_order_acq_rel);
    if (program != nullptr) {
        GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
        if (device != nullptr) device->releaseProgramSet(program);
    }
    if (parameters != nullptr) {
        ownParameters_ = GpuProgramParameters();
        parameters = nullptr;
    }
    bytecode_ = DynamicArray<uint8_t>(kMemSmallArray);
    name_.assign("", 0);
}

void GpuProgram::createIfMissing() {
    if (deviceProgram() == nullptr) ensureCreated();
}

// Several threads may compile the same program at once, as compilation runs without the lock. The
// first to take the write lock with a result wins; the others release theirs at the end.
void GpuProgram::ensureCreated() {
    lock_.lockRead();
    if (deviceProgram_.load(std::memory_order_acquire) != nullptr) {
        lock_.unlockRead();
        return;
    }
    // The winning thread clears name_ and bytecode_ under the write lock, so both are copied while
    // the read lock is held.
    EngineString name(name_);
    DynamicArray<uint8_t> code(bytecode_);
    lock_.unlockRead();

    GraphicsDevice* device = getCurrentGraphicsDevice();
    // Nothing in the program has changed yet, so a later call can try again; the same holds if the
    // compile below returns null.
    if (device == nullptr) return;
    ParameterBuilder builder;
    DeviceProgram* created = device->compileGpuProgram(programType, code.data(), &builder);
    if (created != nullptr) {
        if (created->isValid()) device->setProgramDebugName(created, name.c_str());
        std::memcpy(created->channelToTexCoord, texCoordMap, sizeof(texCoordMap));
    }
    GpuProgramParameters* produced = static_cast<GpuProgramParameters*>(builder.parameters);

    lock_.lockWrite();
    // A relaxed load is enough here, since the only store of a non-null pointer is made under this
    // write lock.
    const bool won = created != nullptr && deviceProgram_.load(std::memory_order_relaxed) == nullptr;
    if (won) {
        if (produced != nullptr) {
            if (passPropertyIds != nullptr) {
                DynamicArray<PropertyNameId> ids(kMemSmallArray);
                collectRecordedIds(produced->values(), ids);
                for (const ConstantBufferParameter& buffer : produced->constantBuffers()) {
                    collectRecordedIds(buffer.values, ids);
                }
                for (const TextureParameter& t : produced->textures()) {
                    if (isPassRecordedPropertyId(t.nameId)) ids.push_back(t.nameId);
                }
                passPropertyIds->insertAll(ids.data(), ids.size());
            }
            parameters->assign(*produced);
        }
        if (builder.channelMask != nullptr) channelMask = static_cast<uint32_t>(*builder.channelMask);
        bytecode_ = DynamicArray<uint8_t>(kMemSmallArray);
        name_.assign("", 0);
        // Stored last and with release order: a thread that loads the pointer with acquire also
        // sees the parameters and channel mask written above.
        deviceProgram_.store(created, std::memory_order_release);
    }
    lock_.unlockWrite();

    // The builder carries its parameters as an untyped pointer, so they are destroyed and freed by
    // hand, whether or not this thread won.
    if (produced != nullptr) {
        produced->~GpuProgramParameters();
        memFree(produced, kMemShaderRuntime);
    }
    builder.destroy();
    if (created != nullptr && !won) device->releaseProgramSet(created);
}

// Undoes the memAllocate and placement new in createFromDescription under the same memory label; a
// plain delete would not match them.
void deleteGpuProgram(GpuProgram* program) {
    if (program == nullptr) return;
    program->~GpuProgram();
    memFree(program, kMemShaderRuntime);
}

// --- Building a program --------------------------------------------------------

void registerProgramParams(const DynamicArray<ProgramParam>& vectorParams, GpuProgramParameters& parameters,
                           const DynamicArray<ProgramParam>& matrixParams, int32_t block,
                           PassPropertyIdSet* passPropertyIds) {
    // One allocation for the list instead of one per doubling.
    parameters.reserveValueParams(block, vectorParams.size() + matrixParams.size());
    // block is -1 for parameters outside a buffer, and otherwise the index of the constant buffer
    // they belong to.
    for (const ProgramParam& p : vectorParams) {
        parameters.addValueParam(p.name.c_str(), p.location, p.arraySize, p.dataType, p.dimension, block,
                                 passPropertyIds);
    }
    for (const ProgramParam& p : matrixParams) {
        parameters.addMatrixParam(p.name.c_str(), p.location, p.arraySize, p.dataType, p.dimension, 4, block,
                                  passPropertyIds);
    }
}

bool isProgramTypeUsable(int32_t programType, const ProgramSource*) { return checkProgramTypeSupport(programType) == 0; }

// True only for a built-in buffer of the right size. An unknown name and a built-in name with the
// wrong size both give false, the second with a warning. createFromDescription passes sizes
// rounded up to 16, so a required size has to be a multiple of 16 to match.
bool checkBuiltinConstantBufferSize(const ConstantBufferParameter& entry, const ProgramSource* shader,
                                    int32_t roundedSize) {
    for (int32_t i = 0; i < 3; ++i) {
        if (entry.nameId != builtinConstantBufferId(i)) continue;
        if (roundedSize == kBuiltinBuffers[i].requiredSize) return true;
        warn(formatString("Built-in constant buffer %s must be %d bytes, not %d (shader %s)", kBuiltinBuffers[i].name,
                          kBuiltinBuffers[i].requiredSize, roundedSize, sourceName(shader)),
             shader, __LINE__);
        return false;
    }
    return false;
}

namespace {

GpuProgram* createFromDescription(const ProgramDescription& description, DynamicArray<uint8_t>* takenBytecode,
                                  PassPropertyIdSet* passPropertyIds, const ProgramSource* shader);

}  // namespace

// Passing null for takenBytecode makes the program copy the bytecode, since this description is
// const and stays with the caller.
GpuProgram* createGpuProgram(const ProgramDescription& description, PassPropertyIdSet* passPropertyIds,
                             const ProgramSource* shader) {
    return createFromDescription(description, nullptr, passPropertyIds, shader);
}

namespace {

// takenBytecode, when given, is the description's bytecode, which the program
// may take instead of copying.
GpuProgram* createFromDescription(const ProgramDescription& description, DynamicArray<uint8_t>* takenBytecode,
                                  PassPropertyIdSet* passPropertyIds, const ProgramSource* shader) {
    const GpuCaps* caps = getGpuCaps();
    // A profile below kAnyProgramProfile ties the description to one graphics tier; on any other
    // tier the result is null, without a report.
    if (description.programProfile < kAnyProgramProfile && description.programProfile != caps->graphicsTier) {
        return nullptr;
    }
    const int32_t kind = currentRendererKind();
    if (description.embeddedBlobIndex != kNoEmbeddedBlob) {
        // Type 0 is let through, because the blob carries a type of its own, which is tested next.
        if (description.programType != 0 && !isProgramTypeUsable(description.programType, shader)) return nullptr;
        const uint8_t* blob = nullptr;
        uint32_t length = 0;
        if (shader != nullptr && shader->getEmbeddedBlob(description.embeddedBlobIndex, &blob, &length)) {
            // Reading the type first turns down an unsupported program without parsing the blob.
            // Type 0 is not refused here but left to the parser, which returns null if the header
            // is wrong.
            const int32_t type = readCompiledProgramType(blob, blob + length);
            if (type != 0 && !isProgramTypeUsable(type, shader)) return nullptr;
            ProgramDescription* parsed = parseCompiledProgramBlob(blob, blob + length);
            if (parsed != nullptr) {
                // The parsed description is destroyed right after, so its bytecode can be moved
                // into the program instead of copied. A null from this call is returned as it is,
                // with no fallback.
                GpuProgram* program = createFromDescription(*parsed, &parsed->bytecode, passPropertyIds, shader);
                ProgramDescription::destroy(parsed);
                return program;
            }
            // After this warning or the one below, the code goes on with the description's own
            // program type and bytecode.
            warn(formatString("Shader %s: its compiled program %d cannot be read", sourceName(shader),
                              description.embeddedBlobIndex),
                 shader, __LINE__);
        } else if (kind != kNullDeviceKind) {
            warn(formatString("Shader %s has no compiled program %d", sourceName(shader),
                              description.embeddedBlobIndex),
                 shader, __LINE__);
        }
    }
    if (!isProgramTypeUsable(description.programType, shader)) return nullptr;

    void* memory = memAllocate(sizeof(GpuProgram), 16, kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    GpuProgram* program =
        takenBytecode != nullptr
            ? new (memory) GpuProgram(sourceName(shader), description.programType, std::move(*takenBytecode),
                                      passPropertyIds, description.keywords)
            : new (memory) GpuProgram(sourceName(shader), description.programType, description.bytecode,
                                      passPropertyIds, description.keywords);
    if (kind == kBareProgramKind) return program;

    for (const ChannelBinding& pair : description.channelBindings.pairs) {
        // Only bindings between a channel in range and a texture-coordinate slot are mapped,
        // counted from the first such slot: kFirstTexCoordSlot + 2 is stored as 2.
        if (pair.channel < 0 || pair.channel >= kTexCoordChannelCount) continue;
        if (pair.slot >= kFirstTexCoordSlot && pair.slot <= kLastTexCoordSlot) {
            program->texCoordMap[pair.channel] = pair.slot - kFirstTexCoordSlot;
        }
    }
    // An empty mask becomes 1, so bit 0 is set when the description names no channels.
    program->channelMask = description.channelBindings.mask != 0 ? description.channelBindings.mask : 1u;

    GpuProgramParameters& parameters = *program->parameters;
    registerProgramParams(description.vectorParams, parameters, description.matrixParams, -1, passPropertyIds);

    DynamicArray<ConstantBufferParameter>& buffers = parameters.constantBuffers();
    // Sized before the loop so that entry i exists when registerProgramParams adds members to
    // block i.
    buffers.resize(description.constantBuffers.size());
    GraphicsDevice* device = getCurrentGraphicsDevice();
    for (int32_t i = 0; i < description.constantBuffers.size(); ++i) {
        const ProgramConstantBuffer& source = description.constantBuffers[i];
        ConstantBufferParameter& entry = buffers[i];
        entry.nameId = propertyIdOf(source.name.c_str());
        // Rounds up to a multiple of 16: for 20 bytes, 20 + 15 = 35 is cut down to 32.
        entry.size = static_cast<int32_t>((static_cast<uint32_t>(source.byteSize) + 15u) & ~15u);
        // Stays -1 when no binding has this buffer's name; with several, the last one wins.
        entry.bindPoint = -1;
        for (const ConstantBufferBinding& binding : description.constantBufferBindings) {
            if (binding.name == source.name) entry.bindPoint = binding.bindPoint;
        }
        if (checkBuiltinConstantBufferSize(entry, shader, entry.size)) {
            entry.kind = (kind == 2 || kind == 13) ? kConstantBufferBuiltin : kConstantBufferPacked;
        } else {
            // The length test guards the comparison, as a shorter name has fewer than 15
            // characters to compare.
            const bool filled = entry.nameId == engineFilledConstantBufferId() ||
                                (source.name.length() >= 15 && std::memcmp(source.name.data(), kFilledPrefix, 15) == 0);
            entry.kind = filled ? kConstantBufferEngineFilled : kConstantBufferPacked;
        }
        if (device != nullptr) device->registerConstantBuffer(entry.nameId, entry.size, 0);
        registerProgramParams(source.vectorMembers, parameters, source.matrixMembers, i, passPropertyIds);
    }

    for (const ProgramTextureBinding& t : description.textureBindings) {
        parameters.addTexture(t.name.c_str(), t.textureUnit, t.samplerIndex, t.dimension, passPropertyIds);
    }
    // The count is taken from the filled table, so the half-built program has to be deleted before
    // null is returned. With 16 units, 16 textures pass and 17 do not.
    if (parameters.textures().size() > caps->maxTextureUnits) {
        StdString text = formatString("Shader %s uses %d textures; the device has %d texture units",
                                      sourceName(shader), parameters.textures().size(), caps->maxTextureUnits);
        reportOnce(text.c_str(), kReportWarning, sourceId(shader));
        deleteGpuProgram(program);
        return nullptr;
    }
    for (const ProgramRandomWriteBinding& r : description.randomWriteBindings) {
        parameters.addRandomWriteTarget(r.name.c_str(), r.slot, r.secondValue, passPropertyIds);
    }
    if (parameters.randomWrites().size() > caps->maxRandomWriteTargets) {
        StdString text = formatString("Shader %s uses %d random-write targets; the device has %d",
                                      sourceName(shader), parameters.randomWrites().size(),
                                      caps->maxRandomWriteTargets);
        reportOnce(text.c_str(), kReportWarning, sourceId(shader));
        deleteGpuProgram(program);
        return nullptr;
    }
    for (const ProgramBufferBinding& b : description.bufferBindings) {
        parameters.addBuffer(b.name.c_str(), b.slot, passPropertyIds, -1, -1);
    }
    // The last parameters have been added by now, and the packing check below runs on the
    // finalized tables.
    parameters.finalize();
    if (!parameters.fitsPackedStream()) {
        StdString text = formatString("Shader %s has parameters too large to pack (more than %d bytes or %u entries)",
                                      sourceName(shader), kMaxPackedParameterBytes, kMaxPackedListEntries);
        reportOnce(text.c_str(), kReportWarning, sourceId(shader));
        deleteGpuProgram(program);
        return nullptr;
    }
    return program;
}

}  // namespace

}  // namespace engine
