#pragma once
// Which compiled program types each renderer kind accepts, the creation of the
// back-end program object for an accepted type, the back-end factory dispatch
// and a text helper that cuts sections out of program source.
//
// Threads: the queries read the calling thread's current device (or the real
// device) and the capability record; call them where the device is used.

#include <cstdint>

#include "core/memory/LabelAllocator.h"
#include "gfx/device/DeviceTypes.h"

namespace engine {

class GraphicsDevice;

// The base of the back ends' program objects.
class DeviceProgram {
public:
    DeviceProgram() = default;
    virtual ~DeviceProgram() = default;
    DeviceProgram(const DeviceProgram&) = delete;
    DeviceProgram& operator=(const DeviceProgram&) = delete;

    bool isValid() const { return state == 0; }

    int32_t programType = -1;
    int32_t state = 0;
    int32_t one = 1;
    int32_t channelToTexCoord[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// What a back end reports while it compiles a program. The parameter set is
// made by the compiled-program code that owns its type; the builder only holds it.
class ParameterBuilder {
public:
    // Allocates the channel mask (holding 0) when there is none; returns it.
    int32_t* createChannelMask();
    // Forgets the three pointers without freeing.
    void clear();
    // Frees the channel mask and forgets the pointers.
    void destroy();

    void* parameters = nullptr;
    int32_t* channelMask = nullptr;
    void* third = nullptr;
};

// 0 when the type is usable on the calling thread's current device, 1 when not.
int32_t checkProgramTypeSupport(int32_t programType);

// The back-end program object of the real device's renderer kind, or null:
// for types 1, 23 and 24, for types that kind's back end does not build, and,
// after a warning, for types outside 1..25.
DeviceProgram* createDeviceProgramForType(int32_t programType, const void* code, ParameterBuilder* builder);

// One renderer kind's back end: its device factory, its shutdown (handed the
// main device, null included) and the creation of its program objects. Kind 4
// (the null device) is built in; the other back ends fill their row when the
// shell installs them, before the device is created.
struct RendererKindEntries {
    GraphicsDevice* (*createDevice)(uint32_t flags);
    void (*shutdown)(GraphicsDevice* mainDevice);
    DeviceProgram* (*createProgram)(GraphicsDevice* device, int32_t programType, const void* code,
                                    ParameterBuilder* builder);
};
// Null empties the kind's row (kind 4 goes back to the null device); kinds
// outside 1..kMaxRendererKind are ignored.
void setRendererKindEntries(int32_t kind, const RendererKindEntries* entries);
const RendererKindEntries* getRendererKindEntries(int32_t kind);

// The back-end factory: the device of the kind's row, null for a kind without one.
GraphicsDevice* createBackendDevice(int32_t kind, uint32_t flags);
// Every installed back end's shutdown entry, given the main device (null included).
void shutdownBackend(GraphicsDevice* mainDevice);

// Markers of program source sections.
extern const char* const kSectionOpeningPrefix;  // followed by the section name and a blank
extern const char* const kSectionClosingMarker;
extern const char* const kSectionNestingMarker;

// Cuts every section named sectionName out of source: out receives the
// sections' texts in order; rest (when given) receives the source without them.
void extractSourceSection(StdString& out, const char* sectionName, const char* source, StdString* rest);

// hasSuffix (when given) receives whether the text is at least four characters
// long and ends with kQualitySuffix; the result is true when level > 1 or the suffix is there.
extern const char* const kQualitySuffix;
bool hasFixedSuffixOrLevel(const char* text, int32_t length, int32_t level, bool* hasSuffix);

}  // namespace engine
