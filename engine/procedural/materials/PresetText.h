#pragma once
// The preset text of a generated material: its input values, one line per
// input, that applyPreset sets again through the ordinary setters.
//
//   <!-- generated-preset v1 : input values -->
//   <materialpreset-of path="NAME/NAME" note="one line per input follows, in list order">
//     <procinput identifier="ID" uid="7" kind="3" value="1,0.5,0,1" />
//   <end-preset/>
//   </procpreset>
//
// The type is written under the attribute "kind" (the stored name of the
// widget kind), the components under "value"; integers print as decimal
// integers, floats with nine significant digits.

#include <cstddef>
#include <cstdint>

#include "core/text/StringUtils.h"

namespace engine {

constexpr const char kPresetHeaderMarker[] = "generated-preset v1";   // 19 characters
constexpr const char kPresetInputMarker[] = "<procinput ";            // 11 characters
constexpr const char kPresetEndMarker[] = "end-preset";               // 10 characters
constexpr const char kPresetIdentifierAttribute[] = "identifier";     // 10 characters
constexpr const char kPresetTypeAttribute[] = "kind";
constexpr const char kPresetValueAttribute[] = "value";
static_assert(sizeof kPresetHeaderMarker - 1 == 19 && sizeof kPresetInputMarker - 1 == 11 &&
              sizeof kPresetEndMarker - 1 == 10 && sizeof kPresetIdentifierAttribute - 1 == 10);

// The characters from `*position` to the next newline or the end; the
// position moves past the newline.
StdString readTextLine(const char* text, size_t length, size_t* position);
// The values of `name="a,b,c"` in the line; 0 when missing or malformed.
int32_t readPresetAttribute(const StdString& line, const char* name, StringList* values);

}  // namespace engine
