#pragma once
// Hand-made generator packages: a generator described in one line of text,
// and the sample package the procedural tests and fuzz seeds use.
//
// Description of one generator (fields separated by spaces):
//   NAME FORMULA [input:UID:TYPE:D0,D1,D2,D3:IDENTIFIER]... [output:UID:WxH[:mips]]...
// FORMULA is solid, checker, gradient or tint; missing defaults are 0; an
// output ending in ":mips" comes with its full mip chain.

#include <cstdint>
#include <string>
#include <vector>

#include "procedural/library/GenerationLibrary.h"

namespace genpackage {

// False (and the reason in *error) when the description is malformed.
bool parseGenerator(const std::string& description, engine::genlib::PackageGenerator* out, std::string* error);
// The package of the given descriptions; false and the reason on the first bad one.
bool buildPackage(const std::vector<std::string>& descriptions, std::vector<uint8_t>* out, std::string* error);

// The sample: "checker" (two colours "colorA" and "colorB", an integer
// "size", a float "$time", the linked constant "$randomseed", one 8x8 output
// uid 100) and "tint" (a colour, an image input, one 4x4 output uid 200).
std::vector<uint8_t> samplePackage();

// The sample scene's: "checker" of "colorA" and "colorB" in squares of
// "size" 8, one 64 x 64 output uid 100 with its mip chain.
std::vector<uint8_t> sampleScenePackage();

}  // namespace genpackage
