/*
 * Decides which program types a renderer kind accepts, and routes device creation, program
 * creation and shut-down through a table with one row of function pointers per kind. Rows must be
 * installed before a device or program of that kind is asked for; an empty row yields null.
 * Program creation applies the same acceptance rules as the support query, but prefers the real
 * device to the current one. Separate text helpers cut marked sections out of program source and
 * test a text's ending.
 */
#include "gfx/device/ProgramTypes.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/null/NullDevice.h"

namespace engine {

const char* const kSectionOpeningPrefix = "#ifdef ";
const char* const kSectionClosingMarker = "#endif";
// Also matches the start of #ifdef and #ifndef, so one search finds every such opening; #endif
// does not contain it.
const char* const kSectionNestingMarker = "#if";
const char* const kQualitySuffix = "_hq";

namespace {

constexpr RendererKindEntries kNullEntries = {&createNullDevice, nullptr, &createNullProgram};
// Indexed by renderer kind; row 0 unused.
const RendererKindEntries* kindEntries[kMaxRendererKind + 1] = {nullptr, nullptr, nullptr, nullptr, &kNullEntries};

// Reads at most ten entries, whatever count the record gives.
bool isAcceptedListType(int32_t programType) {
    const RendererSubCaps& sub = getGpuCaps()->renderer;
    const int32_t count = sub.acceptedProgramTypeCount < 10 ? sub.acceptedProgramTypeCount : 10;
    for (int32_t i = 0; i < count; ++i) {
        if (sub.acceptedProgramTypes[i] == programType) return true;
    }
    return false;
}

// The null kind accepts every number, even 1, 23 and 24. The ranges below cover 1 to 25
// completely, so the last line answers only for numbers outside them. Without a device the kind is
// -1, which refuses all of 1 to 25.
bool isUsableOn(int32_t kind, int32_t t) {
    if (kind == kNullRendererKind) return true;
    if (t == 1 || t == 23 || t == 24) return false;
    if (t >= 2 && t <= 8) return (kind == 8 || kind == 11 || kind == 17) && isAcceptedListType(t);
    if (t >= 9 && t <= 12) return kind == 1;
    if (t == 13 || t == 14) return kind == 2 && getGpuCaps()->apiMajorVersion < 3;
    if (t >= 15 && t <= 22) return (kind == 2 && getGpuCaps()->apiMajorVersion >= 3) || kind == 14 || kind == 18;
    if (t == 25) return kind == 21;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int32_t* ParameterBuilder::createChannelMask() {
    if (channelMask == nullptr) {
        channelMask = static_cast<int32_t*>(memAllocate(sizeof(int32_t), 16, kMemNewDelete, 0, ENGINE_MEM_SITE));
        *channelMask = 0;
    }
    return channelMask;
}

void ParameterBuilder::clear() {
    parameters = nullptr;
    channelMask = nullptr;
    third = nullptr;
}

// The channel mask is the one pointer freed; the other two are only dropped. Clearing afterwards
// makes createChannelMask allocate anew instead of returning freed memory.
void ParameterBuilder::destroy() {
    memFree(channelMask, kMemNewDelete);
    clear();
}

int32_t checkProgramTypeSupport(int32_t programType) {
    const GraphicsDevice* device = getCurrentGraphicsDevice();
    const int32_t kind = device != nullptr ? device->rendererKind() : -1;
    return isUsableOn(kind, programType) ? 0 : 1;
}

DeviceProgram* createDeviceProgramForType(int32_t programType, const void* code, ParameterBuilder* builder) {
    if (programType < 1 || programType > 25) {
        StdString text = formatString("Program type %d is not known; no program is created", programType);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
        return nullptr;
    }
    // Repeated here because isUsableOn lets the null kind through before it looks at these types.
    if (programType == 1 || programType == 23 || programType == 24) return nullptr;
    GraphicsDevice* real = getRealGraphicsDevice();
    if (real == nullptr) real = getCurrentGraphicsDevice();
    const int32_t kind = real != nullptr ? real->rendererKind() : -1;
    if (!isUsableOn(kind, programType)) return nullptr;
    const RendererKindEntries* entries = getRendererKindEntries(kind);
    if (entries == nullptr || entries->createProgram == nullptr) return nullptr;
    return entries->createProgram(real, programType, code, builder);
}

void setRendererKindEntries(int32_t kind, const RendererKindEntries* entries) {
    if (kind < 1 || kind > kMaxRendererKind) return;
    // The table is kept by pointer, so it must outlive its installation.
    kindEntries[kind] = entries != nullptr || kind != kNullRendererKind ? entries : &kNullEntries;
}

const RendererKindEntries* getRendererKindEntries(int32_t kind) {
    return kind >= 1 && kind <= kMaxRendererKind ? kindEntries[kind] : nullptr;
}

GraphicsDevice* createBackendDevice(int32_t kind, uint32_t flags) {
    const RendererKindEntries* entries = getRendererKindEntries(kind);
    return entries != nullptr && entries->createDevice != nullptr ? entries->createDevice(flags) : nullptr;
}

void shutdownBackend(GraphicsDevice* mainDevice) {
    for (const RendererKindEntries* entries : kindEntries) {
        if (entries != nullptr && entries->shutdown != nullptr) entries->shutdown(mainDevice);
    }
}

// For section X, "a#ifdef X b#endif c" gives " b" in out and "a c" in rest: the blank after the
// name stays with the section. out is written last, so source may point into it, but not into
// rest, which is cleared first.
void extractSourceSection(StdString& out, const char* sectionName, const char* source, StdString* rest) {
    StdString opening = StdString(kSectionOpeningPrefix) + sectionName;
    const size_t closingLength = std::strlen(kSectionClosingMarker);
    const size_t nestingLength = std::strlen(kSectionNestingMarker);
    StdString collected;
    if (rest != nullptr) rest->clear();

    const char* search = source;
    const char* previousEnd = source;
    for (;;) {
        const char* start = std::strstr(search, opening.c_str());
        if (start == nullptr) break;
        const char* body = start + opening.size();
        // Skips a longer name that merely starts with this one, such as XY when X is wanted.
        if (!isBlank(*body)) {
            search = body;
            continue;
        }
        int32_t depth = 1;
        const char* walk = body;
        const char* lastClosing = nullptr;
        while (depth > 0) {
            const char* closing = std::strstr(walk, kSectionClosingMarker);
            if (closing == nullptr) break;
            const char* nesting = std::strstr(walk, kSectionNestingMarker);
            // Whichever marker comes first moves the depth, so the #endif of an inner block does
            // not end the section.
            if (nesting != nullptr && nesting < closing) {
                ++depth;
                walk = nesting + nestingLength;
            } else {
                --depth;
                lastClosing = closing;
                walk = closing + closingLength;
            }
        }
        if (depth > 0) break;  // a section without its closing marker ends the extraction
        collected.append(body, static_cast<size_t>(lastClosing - body));
        if (rest != nullptr) rest->append(previousEnd, static_cast<size_t>(start - previousEnd));
        previousEnd = walk;
        search = walk;
    }
    if (rest != nullptr) {
        // Each cut section adds at least the blank after its name, so an empty result means that
        // nothing was cut.
        if (collected.empty()) {
            rest->assign(source);
        } else {
            rest->append(previousEnd);
        }
    }
    out = collected;
}

// The given length, not a terminator, marks the end: "a_hq" with length 4 is compared from offset
// 1. A level above 1 makes the result true while hasSuffix still reports on the text alone.
bool hasFixedSuffixOrLevel(const char* text, int32_t length, int32_t level, bool* hasSuffix) {
    const int32_t suffixLength = static_cast<int32_t>(std::strlen(kQualitySuffix));
    const bool suffix = text != nullptr && length >= 4 &&
                        std::memcmp(text + length - suffixLength, kQualitySuffix, size_t(suffixLength)) == 0;
    if (hasSuffix != nullptr) *hasSuffix = suffix;
    return level > 1 || suffix;
}

}  // namespace engine
