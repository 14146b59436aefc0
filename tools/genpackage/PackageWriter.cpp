/*
 * Turns one-line generator descriptions into the bytes of a generator package. buildPackage passes
 * each description to parseGenerator, collects the results in order and hands them to the
 * library's package writer. Parsing splits a line at spaces, then each field at colons, and the
 * first error ends the whole build with a message. The two sample functions send fixed
 * descriptions down the same path.
 */
#include "genpackage/PackageWriter.h"

#include <cstdlib>
#include <sstream>

namespace genpackage {

namespace {

// Empty pieces inside the text are kept, but one after a final separator is not: "a::b" gives
// three parts and "a:" gives one. Empty text gives no parts. The part counts checked in
// parseGenerator depend on this.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string piece;
    std::istringstream stream(text);
    while (std::getline(stream, piece, separator)) parts.push_back(piece);
    return parts;
}

bool parseNumber(const std::string& text, uint32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // Characters left after the digits reject the text, so "12x" fails. The range check matters
    // where unsigned long has 64 bits: 4294967296 would otherwise be cut to 0.
    if (*end != 0 || value > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

bool parseGenerator(const std::string& description, engine::genlib::PackageGenerator* out, std::string* error) {
    using namespace engine::genlib;
    std::vector<std::string> fields;
    for (const std::string& field : split(description, ' ')) {
        // Repeated spaces produce empty pieces, which are dropped so that extra spacing does not
        // shift the name and formula.
        if (!field.empty()) fields.push_back(field);
    }
    if (fields.size() < 2) {
        *error = "a generator needs a name and a formula";
        return false;
    }
    *out = PackageGenerator{};
    out->name.assign(fields[0].begin(), fields[0].end());
    // The position in this table is the formula's number in the package, so the order has to
    // follow the library's formula constants and the table needs kFormulaCount entries.
    static const char* const kFormulas[] = {"solid", "checker", "gradient", "tint"};
    // The count itself is no valid formula, so it marks "not found" until a name matches.
    out->formula = kFormulaCount;
    for (uint32_t i = 0; i < kFormulaCount; ++i) {
        if (fields[1] == kFormulas[i]) out->formula = i;
    }
    if (out->formula == kFormulaCount) {
        *error = "unknown formula '" + fields[1] + "'";
        return false;
    }
    for (size_t i = 2; i < fields.size(); ++i) {
        const std::vector<std::string> parts = split(fields[i], ':');
        if (parts.size() == 5 && parts[0] == "input") {
            PackageInput input;
            if (!parseNumber(parts[1], &input.uid) || !parseNumber(parts[2], &input.type)) {
                *error = "bad input '" + fields[i] + "'";
                return false;
            }
            const std::vector<std::string> defaults = split(parts[3], ',');
            // Defaults that are not given keep their initial value, and those past the fourth are
            // ignored: "2" sets only the first.
            for (size_t d = 0; d < defaults.size() && d < 4; ++d) input.defaults[d] = std::strtof(defaults[d].c_str(), nullptr);
            input.identifier.assign(parts[4].begin(), parts[4].end());
            out->inputs.push_back(input);
        } else if ((parts.size() == 3 || (parts.size() == 4 && parts[3] == "mips")) && parts[0] == "output") {
            PackageOutput output;
            const std::vector<std::string> size = split(parts[2], 'x');
            uint32_t width = 0;
            uint32_t height = 0;
            // Both sides are checked against kMaxOutputSide before being narrowed to 16 bits
            // below, so that limit has to stay within uint16_t.
            if (!parseNumber(parts[1], &output.uid) || size.size() != 2 || !parseNumber(size[0], &width) ||
                !parseNumber(size[1], &height) || width == 0 || height == 0 || width > kMaxOutputSide ||
                height > kMaxOutputSide) {
                *error = "bad output '" + fields[i] + "'";
                return false;
            }
            output.width = static_cast<uint16_t>(width);
            output.height = static_cast<uint16_t>(height);
            // A fourth part got this far only if it is "mips", so the count alone decides.
            output.mipChain = parts.size() == 4;
            out->outputs.push_back(output);
        } else {
            *error = "unknown field '" + fields[i] + "'";
            return false;
        }
    }
    return true;
}

bool buildPackage(const std::vector<std::string>& descriptions, std::vector<uint8_t>* out, std::string* error) {
    engine::genlib::PackageContents contents;
    for (const std::string& description : descriptions) {
        engine::genlib::PackageGenerator generator;
        // On failure *out is left untouched and *error holds parseGenerator's reason.
        if (!parseGenerator(description, &generator, error)) return false;
        contents.generators.push_back(generator);
    }
    *out = engine::genlib::writeGeneratorPackage(contents);
    return true;
}

std::vector<uint8_t> samplePackage() {
    std::vector<uint8_t> bytes;
    std::string error;
    // Adjacent literals join into one description, so the space before each line break is the
    // field separator. "input:3:4:2:size" reads as uid 3, type 4, first default 2, identifier
    // "size". The result is not checked: a description that no longer parsed would give an empty
    // package.
    buildPackage({"checker checker input:1:3:1,0,0,1:colorA input:2:3:0,0,1,1:colorB input:3:4:2:size "
                  "input:4:0:0:$time input:5:4:0:$randomseed output:100:8x8",
                  "tint tint input:11:3:1,1,1,1:tint input:12:5:0:image output:200:4x4"},
                 &bytes, &error);
    return bytes;
}

std::vector<uint8_t> sampleScenePackage() {
    std::vector<uint8_t> bytes;
    std::string error;
    buildPackage({"checker checker input:1:3:1,1,1,1:colorA input:2:3:0,0,0,1:colorB input:3:4:8:size "
                  "output:100:64x64:mips"},
                 &bytes, &error);
    return bytes;
}

}  // namespace genpackage
