#pragma once
// The stored part of a wind responder: 333 parameter floats, the offset
// vector and output scale, and 28 flag bytes, 1376 bytes in all with no gap.
// Every curve point and scalar is a stored field of its own, named by the
// tables in WindResponderSettings.cpp; the records transfer in every archive
// kind through transferFields.
//
// Plain data: copied with memcpy, no thread rules of its own.

#include <cstddef>
#include <cstdint>

#include "wind/WindConstants.h"

namespace engine {

using WindCurve = float[kWindCurvePoints];

struct WindCurveGroup {
    static constexpr const char* kTypeName = "WindCurveGroup";
    WindCurve curve0;
    WindCurve curve1;
    WindCurve curve2;
    float scalar0;
    float scalar1;
    float scalar2;

    void setDefaults();
    template <typename Kind>
    void transferFields(Kind& kind);
};

struct WindBandGroup {
    static constexpr const char* kTypeName = "WindBandGroup";
    WindCurve curve0;
    WindCurve curve1;
    WindCurve curve2;
    WindCurve curve3;
    WindCurve curve4;
    float scalar0;
    float scalar1;
    float scalar2;
    float scalar3;
    float scalar4;
    float scalar5;

    void setDefaults();
    template <typename Kind>
    void transferFields(Kind& kind);
};

struct WindParameterSet {
    static constexpr const char* kTypeName = "WindParameterSet";
    static constexpr int32_t kFloatCount = 333;
    // Floats 0..125 and 304..332 are stored one by one; the groups between them as records.
    static constexpr int32_t kHeadFloats = 126;
    static constexpr int32_t kTailFirst = 304;
    static constexpr int32_t kTailFloats = kFloatCount - kTailFirst;

    float strengthBlendTime;
    float directionBlendTime;
    float upwardBias;
    float responseScale;
    WindCurve rateCurves[kWindPhaseCount];
    float v1Divisor;
    float v1W;
    WindCurve v1YCurve;
    WindCurve v6XCurve;
    WindCurveGroup layerA;
    WindCurveGroup layerB;
    WindBandGroup bandA;
    WindBandGroup bandB;
    WindCurve v14YCurve;
    float v14Z;
    float v14W;
    float extra0;
    float extra1;
    float extra2;
    float extra3;
    float scrollSpeed;
    float extra4;
    float extra5;
    float extra6;
    float extra7;
    float extra8;
    float gustRate;
    float gustLevelMin;
    float gustLevelMax;
    float gustHoldMin;
    float gustHoldMax;
    float gustRiseScale;
    float gustFallScale;

    void setDefaults();
    // Float i of the set, in memory order (0..332).
    float* floats() { return reinterpret_cast<float*>(this); }
    const float* floats() const { return reinterpret_cast<const float*>(this); }
    template <typename Kind>
    void transferFields(Kind& kind);
};

struct WindResponderSettings {
    static constexpr const char* kTypeName = "WindResponderSettings";
    static constexpr int32_t kFlagCount = 28;

    WindParameterSet parameters;
    float offsetVector[3];
    float outputScale;
    uint8_t flags[kFlagCount];

    void setDefaults();
    template <typename Kind>
    void transferFields(Kind& kind);
};

static_assert(sizeof(WindCurveGroup) == 33 * 4);
static_assert(sizeof(WindBandGroup) == 56 * 4);
static_assert(sizeof(WindParameterSet) == WindParameterSet::kFloatCount * 4);
static_assert(offsetof(WindParameterSet, layerA) == 126 * 4);
static_assert(offsetof(WindParameterSet, bandA) == 192 * 4);
static_assert(offsetof(WindParameterSet, v14YCurve) == WindParameterSet::kTailFirst * 4);
static_assert(offsetof(WindParameterSet, scrollSpeed) == 320 * 4);
static_assert(offsetof(WindParameterSet, gustRate) == 326 * 4);
static_assert(offsetof(WindParameterSet, gustFallScale) == 332 * 4);
static_assert(sizeof(WindResponderSettings) == 1376, "the stored settings record");

// The stored field names, in memory order: exposed for the tests and tools
// that address single fields.
const char* windParameterFieldName(int32_t floatIndex);  // 0..125 and 304..332
const char* windCurveGroupFieldName(int32_t index);      // 0..32
const char* windBandGroupFieldName(int32_t index);       // 0..55
const char* windSettingsTailFieldName(int32_t index);    // 0..3: offset x, y, z, output scale
const char* windFlagFieldName(int32_t index);            // 0..27

template <typename Kind>
void WindCurveGroup::transferFields(Kind& kind) {
    float* values = reinterpret_cast<float*>(this);
    for (int32_t i = 0; i < 33; ++i) kind.field(windCurveGroupFieldName(i), values[i]);
}

template <typename Kind>
void WindBandGroup::transferFields(Kind& kind) {
    float* values = reinterpret_cast<float*>(this);
    for (int32_t i = 0; i < 56; ++i) kind.field(windBandGroupFieldName(i), values[i]);
}

template <typename Kind>
void WindParameterSet::transferFields(Kind& kind) {
    float* values = floats();
    for (int32_t i = 0; i < kHeadFloats; ++i) kind.field(windParameterFieldName(i), values[i]);
    kind.field("layerA", layerA);
    kind.field("layerB", layerB);
    kind.field("bandA", bandA);
    kind.field("bandB", bandB);
    for (int32_t i = kTailFirst; i < kFloatCount; ++i) kind.field(windParameterFieldName(i), values[i]);
}

template <typename Kind>
void WindResponderSettings::transferFields(Kind& kind) {
    kind.field("parameters", parameters);
    for (int32_t i = 0; i < 3; ++i) kind.field(windSettingsTailFieldName(i), offsetVector[i]);
    kind.field(windSettingsTailFieldName(3), outputScale);
    // 1376 bytes end on a word: no alignment follows the flags.
    for (int32_t i = 0; i < kFlagCount; ++i) kind.field(windFlagFieldName(i), flags[i]);
}

}  // namespace engine
