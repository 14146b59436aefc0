/*
 * Brings input values into their permitted form and stores sets of affected outputs.
 * normalizeValue changes the components in place, with the type deciding how many of them count
 * and whether they are whole numbers. The set functions write, describe and convert one layout, a
 * count followed by the elements, so they must change together.
 */
#include "procedural/materials/ProceduralInputs.h"

#include <cmath>

namespace engine {

namespace {
constexpr const char* kSetTypeName = "set";

// int32 of (v + offset) truncated toward zero, the offset taking v's sign so
// that a negative whole number keeps its value (-4 stays -4, -2.5 gives -3);
// values beyond the int32 range stop at its ends (a stored NaN gives 0)
// rather than overflow the conversion.
float roundInteger(float v) {
    const double offset = v < 0.0f ? -static_cast<double>(kIntegerRoundingOffset) : kIntegerRoundingOffset;
    // The sum is formed in double because in float 8388609 + 0.5 would round to 8388610.
    const double shifted = static_cast<double>(v) + offset;
    if (!(shifted == shifted)) return 0.0f;
    if (shifted >= 2147483647.0) return 2147483647.0f;
    if (shifted <= -2147483648.0) return -2147483648.0f;
    return static_cast<float>(static_cast<int32_t>(shifted));
}

float truncated(float v) {
    if (!(v == v)) return 0.0f;
    if (v >= 2147483647.0f) return 2147483647.0f;
    if (v <= -2147483648.0f) return -2147483648.0f;
    return static_cast<float>(static_cast<int32_t>(v));
}
}  // namespace

int32_t componentCountOfInputType(int32_t type) {
    switch (type) {
        case kInputFloat1:
        case kInputInt1: return 1;
        case kInputFloat2:
        case kInputInt2: return 2;
        case kInputFloat3:
        case kInputInt3: return 3;
        case kInputFloat4:
        case kInputInt4: return 4;
        default: return -1;
    }
}

void InputRecord::normalizeValue(float components[4]) const {
    if (widgetKind == kWidgetEnumeration && !options.empty()) {
        const float whole = truncated(components[0]);
        for (const InputEnumEntry& option : options) {
            // A match leaves the component as passed; without one, the first option's value
            // replaces it. Either way the limits below are not applied.
            if (static_cast<float>(option.value) == whole) return;
        }
        components[0] = static_cast<float>(options.front().value);
        return;
    }
    // This is -1 for image inputs, so the loops below leave their components alone.
    const int32_t n = componentCountOfInputType(type);
    const bool integer = isIntegerInputType(type);
    if (flags & kInputClamp) {
        // Integer limits lose their fraction: with a maximum of 3.9, the value 3.6 rounds to 4 and
        // is then held to 3.
        const float low = integer ? truncated(minimum) : minimum;
        const float high = integer ? truncated(maximum) : maximum;
        for (int32_t i = 0; i < n; ++i) {
            if (integer) components[i] = roundInteger(components[i]);
            if (components[i] < low) {
                components[i] = low;
            } else if (components[i] > high) {
                components[i] = high;
            }
        }
        return;
    }
    if (integer) {
        for (int32_t i = 0; i < n; ++i) components[i] = roundInteger(components[i]);
    }
}

void writeField(ArchiveWriter& writer, const AffectedOutputSet& set) {
    writer.writeValue(static_cast<uint32_t>(set.size()));
    for (uint32_t value : set) writer.writeValue(value);
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const AffectedOutputSet& set, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSetTypeName, &set, metaFlags);
    // A placeholder describes the element type, since the set itself may be empty.
    const uint32_t element = 0;
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

void convertField(ConvertingReader& reader, const char* name, AffectedOutputSet& set) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSetTypeName, &count)) return;
    // A set has no contiguous storage to read into, so the values pass through a vector. If the
    // container does not open, the set keeps its old content.
    std::vector<uint32_t> values(count);
    convertPrimitiveElements(reader, count, values.data());
    convertEndContainer(reader);
    set.clear();
    set.insert(values.begin(), values.end());
}

}  // namespace engine
