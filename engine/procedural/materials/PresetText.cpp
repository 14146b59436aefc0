/*
 * Turns the input values of a generated material into a short text and reads such a text back.
 * exportPreset writes a header, one line per input and a trailer. applyPreset checks the first
 * line for the header marker, then takes the lines one at a time through readTextLine and
 * readPresetAttribute and sets the matching inputs by identifier. An input line that does not fit
 * the material is skipped instead of ending the read, so a preset can apply in part.
 */
#include "procedural/materials/PresetText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "procedural/materials/GeneratedMaterial.h"

namespace engine {

namespace {

// applyPreset finds its place by the markers in the header, so these literals must keep containing
// them: generated-preset v1 here, the procinput opening and end-preset further down.
constexpr const char kHeaderOpening[] = "<!-- generated-preset v1 : input values -->";
constexpr const char kHeaderPath[] = "\n<materialpreset-of path=\"";
constexpr const char kHeaderSeparator[] = "/";
constexpr const char kHeaderClosing[] = "\" note=\"one line per input follows, in list order\">";
constexpr const char kInputOpening[] = "\n  <procinput identifier=\"";
constexpr const char kInputUid[] = "\" uid=\"";
constexpr const char kInputType[] = "\" kind=\"";
constexpr const char kInputValue[] = "\" value=\"";
constexpr const char kInputClosing[] = "\" />";
constexpr const char kTrailerEnd[] = "\n<end-preset/>";
constexpr const char kTrailerClosing[] = "\n</procpreset>";
constexpr const char kComponentSeparator[] = ",";
constexpr const char kIntegerFormat[] = "%d";
// Nine significant digits are enough to tell any two finite floats apart; 0.1 prints as
// 0.100000001.
constexpr const char kFloatFormat[] = "%.9g";
constexpr size_t kNumberBufferBytes = 256;

static_assert(sizeof kHeaderOpening - 1 == 43 && sizeof kHeaderPath - 1 == 26 && sizeof kHeaderSeparator - 1 == 1 &&
              sizeof kHeaderClosing - 1 == 51);
static_assert(sizeof kInputOpening - 1 == 26 && sizeof kInputUid - 1 == 7 && sizeof kInputType - 1 == 8 &&
              sizeof kInputValue - 1 == 9 && sizeof kInputClosing - 1 == 4);
static_assert(sizeof kTrailerEnd - 1 == 14 && sizeof kTrailerClosing - 1 == 14);

bool contains(const StdString& line, const char* marker) { return line.find(marker) != StdString::npos; }

void appendInteger(StdString& out, int64_t value) {
    char buffer[kNumberBufferBytes];
    std::snprintf(buffer, sizeof buffer, kIntegerFormat, static_cast<int>(value));
    out += buffer;
}

// Integer components truncated toward zero (within the int32 range).
int32_t truncatedComponent(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

bool parseDecimalInteger(const StdString& text, int32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number within the int32 range, so 3x is refused; on failure the
    // output is left alone.
    if (end == text.c_str() || *end != 0 || value < -2147483647L - 1 || value > 2147483647L) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

// A start beyond the end is pulled back to it and gives an empty line. Before the end, each call
// moves the position by at least one, even for an empty line, and the loop in applyPreset relies
// on that to finish.
StdString readTextLine(const char* text, size_t length, size_t* position) {
    size_t start = *position;
    if (start > length) start = length;
    size_t end = start;
    while (end < length && text[end] != '\n') ++end;
    *position = end < length ? end + 1 : end;
    return StdString(text + start, end - start);
}

int32_t readPresetAttribute(const StdString& line, const char* name, StringList* values) {
    values->clear();
    const size_t found = line.find(name);
    if (found == StdString::npos) return 0;
    const size_t rest = found + std::strlen(name);
    if (line.size() - rest < 3 || line[rest] != '=' || line[rest + 1] != '"') return 0;
    StdString piece;
    for (size_t i = rest + 2; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == ',') {
            values->push_back(piece);
            piece.clear();
        } else {
            piece.push_back(line[i]);
        }
    }
    // The last piece has no comma after it: 1,0.5,0,1 yields three values in the loop and the
    // fourth here. An empty last piece is dropped, so an empty attribute gives 0.
    if (!piece.empty()) values->push_back(piece);
    return static_cast<int32_t>(values->size());
}

StdString GeneratedMaterial::exportPreset() {
    const char* name = getName() != nullptr ? getName() : "";
    StdString out;
    out += kHeaderOpening;
    out += kHeaderPath;
    out += name;
    out += kHeaderSeparator;
    out += name;
    out += kHeaderClosing;
    for (const InputRecord& input : generation_.inputs) {
        out += kInputOpening;
        out += input.identifier;
        out += kInputUid;
        appendInteger(out, static_cast<int32_t>(input.uid));
        out += kInputType;
        appendInteger(out, input.type);
        out += kInputValue;
        // An image input has a count of -1, so the loop writes nothing and the value stays empty;
        // applyPreset skips that type.
        const int32_t n = componentCountOfInputType(input.type);
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0) out += kComponentSeparator;
            char buffer[kNumberBufferBytes];
            if (isIntegerInputType(input.type)) {
                std::snprintf(buffer, sizeof buffer, kIntegerFormat, truncatedComponent(input.value.components[i]));
            } else {
                std::snprintf(buffer, sizeof buffer, kFloatFormat, static_cast<double>(input.value.components[i]));
            }
            out += buffer;
        }
        out += kInputClosing;
    }
    out += kTrailerEnd;
    out += kTrailerClosing;
    return out;
}

// Returns false only for null text or a first line without the marker; skipped input lines still
// give true.
bool GeneratedMaterial::applyPreset(const char* text, size_t length) {
    if (text == nullptr) return false;
    size_t position = 0;
    if (!contains(readTextLine(text, length, &position), kPresetHeaderMarker)) return false;
    StdString line;
    StringList values;
    while (position < length && !contains(line, kPresetEndMarker)) {
        line = readTextLine(text, length, &position);
        if (!contains(line, kPresetInputMarker)) continue;
        // An identifier containing a comma would split into several values, so its line is
        // skipped.
        if (readPresetAttribute(line, kPresetIdentifierAttribute, &values) != 1) continue;
        // Copied because the next readPresetAttribute call clears values.
        const StdString identifier = values[0];
        InputRecord* input = findInput(identifier.c_str());
        if (input == nullptr || identifier == kPresetExcludedInputName || identifier == kLinkedConstantInputNames[0]) {
            continue;
        }
        int32_t type = 0;
        if (readPresetAttribute(line, kPresetTypeAttribute, &values) != 1 || !parseDecimalInteger(values[0], &type) ||
            type != input->type || type == kInputImage) {
            continue;
        }
        const int32_t n = componentCountOfInputType(type);
        if (n <= 0 || readPresetAttribute(line, kPresetValueAttribute, &values) != n) continue;
        float components[4] = {};
        for (int32_t i = 0; i < n; ++i) components[i] = std::strtof(values[i].c_str(), nullptr);
        setInputVector(identifier.c_str(), Vector4(components[0], components[1], components[2], components[3]));
    }
    // Runs once after the last line rather than per input, and also when no line matched.
    rebuildTextures();
    return true;
}

}  // namespace engine
