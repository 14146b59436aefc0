#pragma once
// The native records of the engine assembly's record wrapper classes that no
// other subsystem owns: the four-integer record, and the style record.
//
// The style record is what objects of the style class wrap (the class an
// optional script type provider names; see ScriptTypeProviderInterface): a
// name, eight states of a reference and a colour, four four-integer records,
// a reference and a set of numbers and flags. One order serves every archive
// kind (transferFields); the two scratch words are never stored.
//
// Streamed form: the name (length, bytes, padding to 4), the states (each a
// reference and four colour words), the four records (16 bytes each), the
// reference, A, B and C, the flags D and E and padding, F and G, H (two
// floats), I and J, the flags K and L and padding.

#include <cstdint>

#include "core/containers/EngineString.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

// The alpha a state's colour starts with.
constexpr float kStyleStateDefaultAlpha = 1.0f;

struct StyleState {
    static constexpr const char* kTypeName = "StyleState";
    ObjectReference reference;
    ColorRGBAf colour{0.0f, 0.0f, 0.0f, kStyleStateDefaultAlpha};

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("reference", reference);
        kind.field("colour", colour);
    }
};

// Four signed 32-bit integers.
struct ScriptInt4Record {
    static constexpr const char* kTypeName = "Int4";
    int32_t values[4] = {};

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("x", values[0]);
        kind.field("y", values[1]);
        kind.field("z", values[2]);
        kind.field("w", values[3]);
    }
};

struct StyleRecord {
    static constexpr const char* kTypeName = "Style";
    static constexpr const char* kStateNames[8] = {"normal",   "hover",   "active",   "focused",
                                                   "onNormal", "onHover", "onActive", "onFocused"};
    static constexpr const char* kEdgeNames[4] = {"border", "margin", "padding", "overflow"};

    EngineString name;
    StyleState states[8];
    ScriptInt4Record edges[4];
    ObjectReference font;
    int32_t c = 0;
    uint8_t d = 0;
    uint8_t e = 1;
    int32_t f = 0;
    int32_t g = 0;
    Vector2 h{0.0f, 0.0f};
    uint32_t scratch[2] = {0, 0};  // never stored
    float i = 0.0f;
    float j = 0.0f;
    int32_t a = 0;
    int32_t b = 0;
    uint8_t k = 1;
    uint8_t l = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("name", name);
        kind.align();
        for (int32_t n = 0; n < 8; ++n) kind.field(kStateNames[n], states[n]);
        for (int32_t n = 0; n < 4; ++n) kind.field(kEdgeNames[n], edges[n]);
        kind.field("font", font);
        kind.field("a", a);
        kind.field("b", b);
        kind.field("c", c);
        kind.field("d", d);
        kind.field("e", e);
        kind.align();
        kind.field("f", f);
        kind.field("g", g);
        kind.field("h", h);
        kind.field("i", i);
        kind.field("j", j);
        kind.field("k", k);
        kind.field("l", l);
        kind.align();
    }
};

// The smallest streamed record: an empty name and every fixed part.
constexpr uint32_t kStyleRecordMinimumStoredSize = 4 + 8 * (12 + 16) + 4 * 16 + 12 + 12 + 4 + 8 + 8 + 8 + 4;

}  // namespace engine
