/*
 * Builds the stored field names of the wind settings at compile time and sets the default values.
 * Each name table is indexed by a field's position in memory, and the transferFields templates
 * walk the record and its table side by side, so member order, table order and stored order have
 * to change together. The lookup functions hand out pointers into these constant tables, which
 * last as long as the program.
 */
#include "wind/WindResponderSettings.h"

#include <array>
#include <cstring>

namespace engine {

namespace {

// Field names are built at compile time: a fixed buffer per field, filled
// from a stem and the point index ("rateCurve3_7", "v1YCurve_0").
struct FieldName {
    // Zero-filled, so the text is terminated without the append helpers writing an end mark. The
    // longest name, "directionBlendTime", takes 18 characters; one too long for the buffer would
    // fail to compile.
    char text[24] = {};
};

constexpr void appendText(FieldName& name, int32_t& at, const char* text) {
    for (int32_t i = 0; text[i] != '\0'; ++i) name.text[at++] = text[i];
}

// Handles 0 to 99 without a leading zero: 7 gives "7" and 27 gives "27". From 100 on the first
// character would no longer be a digit.
constexpr void appendNumber(FieldName& name, int32_t& at, int32_t number) {
    if (number >= 10) name.text[at++] = static_cast<char>('0' + number / 10);
    name.text[at++] = static_cast<char>('0' + number % 10);
}

constexpr FieldName plainName(const char* text) {
    FieldName name;
    int32_t at = 0;
    appendText(name, at, text);
    return name;
}

// stem + point, or stem + curve + '_' + point when curve is not negative.
constexpr FieldName pointName(const char* stem, int32_t curve, int32_t point) {
    FieldName name;
    int32_t at = 0;
    appendText(name, at, stem);
    if (curve >= 0) appendNumber(name, at, curve);
    name.text[at++] = '_';
    appendNumber(name, at, point);
    return name;
}

template <size_t N>
constexpr void addCurve(std::array<FieldName, N>& names, int32_t& at, const char* stem, int32_t curve) {
    for (int32_t point = 0; point < kWindCurvePoints; ++point) names[at++] = pointName(stem, curve, point);
}

// Entry i names float i of WindParameterSet, so the calls must follow its member order. The head
// comes to 4 + 10 * 10 + 2 + 10 + 10 = 126 names, which is where layerA starts.
constexpr std::array<FieldName, WindParameterSet::kFloatCount> makeParameterNames() {
    std::array<FieldName, WindParameterSet::kFloatCount> names{};
    int32_t at = 0;
    names[at++] = plainName("strengthBlendTime");
    names[at++] = plainName("directionBlendTime");
    names[at++] = plainName("upwardBias");
    names[at++] = plainName("responseScale");
    for (int32_t curve = 0; curve < kWindPhaseCount; ++curve) addCurve(names, at, "rateCurve", curve);
    names[at++] = plainName("v1Divisor");
    names[at++] = plainName("v1W");
    addCurve(names, at, "v1YCurve", -1);
    addCurve(names, at, "v6XCurve", -1);
    // The groups (126..303) carry names of their own.
    at = WindParameterSet::kTailFirst;
    // The skipped entries stay empty strings. Two curve groups of 33 floats and two band groups of
    // 56 make 178, and 126 + 178 = 304; ten curve points and nineteen scalars then fill the table
    // up to 333.
    addCurve(names, at, "v14YCurve", -1);
    const char* const tail[] = {"v14Z",         "v14W",         "extra0",       "extra1",      "extra2",
                                "extra3",       "scrollSpeed",  "extra4",       "extra5",      "extra6",
                                "extra7",       "extra8",       "gustRate",     "gustLevelMin", "gustLevelMax",
                                "gustHoldMin",  "gustHoldMax",  "gustRiseScale", "gustFallScale"};
    for (const char* text : tail) names[at++] = plainName(text);
    return names;
}

constexpr std::array<FieldName, 33> makeCurveGroupNames() {
    std::array<FieldName, 33> names{};
    int32_t at = 0;
    for (int32_t curve = 0; curve < 3; ++curve) addCurve(names, at, "curve", curve);
    names[at++] = plainName("scalar0");
    names[at++] = plainName("scalar1");
    names[at++] = plainName("scalar2");
    return names;
}

constexpr std::array<FieldName, 56> makeBandGroupNames() {
    std::array<FieldName, 56> names{};
    int32_t at = 0;
    for (int32_t curve = 0; curve < 5; ++curve) addCurve(names, at, "curve", curve);
    const char* const scalars[] = {"scalar0", "scalar1", "scalar2", "scalar3", "scalar4", "scalar5"};
    for (const char* text : scalars) names[at++] = plainName(text);
    return names;
}

constexpr std::array<FieldName, WindResponderSettings::kFlagCount> makeFlagNames() {
    std::array<FieldName, WindResponderSettings::kFlagCount> names{};
    for (int32_t i = 0; i < WindResponderSettings::kFlagCount; ++i) {
        int32_t at = 0;
        appendText(names[i], at, "flag");
        appendNumber(names[i], at, i);
    }
    return names;
}

constexpr auto kParameterNames = makeParameterNames();
constexpr auto kCurveGroupNames = makeCurveGroupNames();
constexpr auto kBandGroupNames = makeBandGroupNames();
constexpr auto kFlagNames = makeFlagNames();
constexpr const char* kTailNames[] = {"offsetX", "offsetY", "offsetZ", "outputScale"};

// An entry that was never filled starts with a zero character, so a name dropped from the head or
// the tail fails here. Two names swapped in the middle would pass, so their order needs checking
// by hand.
static_assert(kParameterNames[125].text[0] == 'v' && kParameterNames[332].text[0] == 'g',
              "the head ends with v6XCurve, the tail with gustFallScale");

void clearCurve(WindCurve& curve) {
    for (float& point : curve) point = 0.0f;
}

}  // namespace

// The index is not range-checked. Float 304 gives "v14YCurve_0", while 126 to 303 give empty text
// because those floats are named through their groups.
const char* windParameterFieldName(int32_t floatIndex) { return kParameterNames[static_cast<size_t>(floatIndex)].text; }
const char* windCurveGroupFieldName(int32_t index) { return kCurveGroupNames[static_cast<size_t>(index)].text; }
const char* windBandGroupFieldName(int32_t index) { return kBandGroupNames[static_cast<size_t>(index)].text; }
const char* windSettingsTailFieldName(int32_t index) { return kTailNames[index]; }
const char* windFlagFieldName(int32_t index) { return kFlagNames[static_cast<size_t>(index)].text; }

void WindCurveGroup::setDefaults() {
    clearCurve(curve0);
    clearCurve(curve1);
    clearCurve(curve2);
    scalar0 = kWindDefaultGroupScalar;
    scalar1 = kWindDefaultGroupScalar1;
    scalar2 = kWindDefaultGroupScalar;
}

void WindBandGroup::setDefaults() {
    clearCurve(curve0);
    clearCurve(curve1);
    clearCurve(curve2);
    clearCurve(curve3);
    clearCurve(curve4);
    scalar0 = kWindDefaultReach;
    scalar1 = 1.0f;
    scalar2 = 1.0f;
    scalar3 = kWindDefaultGroupScalar;
    scalar4 = kWindDefaultSharedBand;
    scalar5 = 1.0f;
}

// With the rate curves at zero the phases do not move, so a responder left at its defaults shows
// no oscillation until curves are set.
void WindParameterSet::setDefaults() {
    strengthBlendTime = kWindDefaultStrengthBlendTime;
    directionBlendTime = kWindDefaultDirectionBlendTime;
    upwardBias = 0.0f;
    responseScale = 1.0f;
    for (WindCurve& curve : rateCurves) clearCurve(curve);
    v1Divisor = kWindDefaultV1Divisor;
    v1W = kWindDefaultV1W;
    clearCurve(v1YCurve);
    clearCurve(v6XCurve);
    layerA.setDefaults();
    layerB.setDefaults();
    bandA.setDefaults();
    bandB.setDefaults();
    clearCurve(v14YCurve);
    v14Z = kWindDefaultV14Z;
    v14W = 1.0f;
    extra0 = kWindDefaultSharedBand;
    extra1 = kWindDefaultExtra1;
    extra2 = kWindDefaultExtra2;
    extra3 = kWindDefaultExtra3;
    scrollSpeed = kWindDefaultScrollSpeed;
    extra4 = 0.5f;
    extra5 = 0.5f;
    extra6 = kWindDefaultExtra6;
    extra7 = 0.5f;
    extra8 = 0.5f;
    // A zero rate keeps gusts from starting, since the chance test in updateGusts needs a product
    // greater than its threshold.
    gustRate = 0.0f;
    gustLevelMin = 0.5f;
    gustLevelMax = 1.0f;
    gustHoldMin = 1.0f;
    gustHoldMax = kWindDefaultGustHoldMax;
    gustRiseScale = 1.0f;
    gustFallScale = 1.0f;
}

void WindResponderSettings::setDefaults() {
    parameters.setDefaults();
    offsetVector[0] = offsetVector[1] = offsetVector[2] = 0.0f;
    // With the offset also zero, advance finds a blown vector of length zero and writes output
    // vector 5 as zeros.
    outputScale = 0.0f;
    std::memset(flags, 0, sizeof(flags));
}

}  // namespace engine
