// Row routines between the integer formats. Each layout unpacks to and packs
// from four 8-bit channels: fields of 4, 5 and 6 bits widen by bit
// replication and narrow by keeping their top bits, a missing alpha reads as
// full, luminance comes from the luminance table. A direct routine is the
// composition of its two layouts, so it agrees with the path through format 5.

#include <cstring>

#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/internal/PixelRows.h"

namespace engine {

// constinit makes the compiler evaluate the table, so it is filled before any dynamic initialiser
// runs and a routine called that early still reads valid entries.
constinit const LuminanceTable luminanceTable = buildLuminanceTable();

namespace pixels {

namespace {

// The common form between a load and a store. Every load here yields channels of 0 to 255; the
// stores rely on that, since they shift without masking.
struct Argb {
    uint32_t a, r, g, b;
};

// Adds one table share per channel: column 0 for red, 1 for green, 2 for blue. The channels index
// the table directly, so they must be 8-bit values.
uint32_t luminanceOf(uint32_t r, uint32_t g, uint32_t b) {
    return luminanceTable.entries[r][0] + luminanceTable.entries[g][1] + luminanceTable.entries[b][2];
}

// Built from single bytes, low byte first, so the address needs no alignment and the result does
// not depend on the byte order of the machine.
uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// v x 17 is the same as (v << 4) | v: 15 gives 255, 8 gives 136.
constexpr uint32_t widen4(uint32_t v) { return v * 17; }
// The top bits refill the empty low ones so that full stays full: 31 gives 248 | 7 = 255, 16 gives
// 128 | 4 = 132.
constexpr uint32_t widen5(uint32_t v) { return (v << 3) | (v >> 2); }
// 63 gives 252 | 3 = 255, 32 gives 128 | 2 = 130.
constexpr uint32_t widen6(uint32_t v) { return (v << 2) | (v >> 4); }

struct Alpha8 {
    static constexpr int kBytes = 1;
    // The absent colour loads as black, so alpha expanded to format 5 has zero red, green and
    // blue. unpackPixelFloat and unpackPixelRgba32 read format 1 as white instead.
    static Argb load(const uint8_t* p) { return {p[0], 0, 0, 0}; }
    static void store(uint8_t* p, const Argb& c) { p[0] = static_cast<uint8_t>(c.a); }
};
struct Luminance8 {
    static constexpr int kBytes = 1;
    static Argb load(const uint8_t* p) { return {255, p[0], p[0], p[0]}; }
    static void store(uint8_t* p, const Argb& c) { p[0] = static_cast<uint8_t>(luminanceOf(c.r, c.g, c.b)); }
};
struct Argb4444 {
    static constexpr int kBytes = 2;
    static Argb load(const uint8_t* p) {
        const uint32_t w = load16(p);
        // The top field needs no mask because w holds 16 bits at most.
        return {widen4(w >> 12), widen4((w >> 8) & 15), widen4((w >> 4) & 15), widen4(w & 15)};
    }
    static void store(uint8_t* p, const Argb& c) {
        // Undoes widen4 exactly: the field 9 loads as 153, and 153 >> 4 is 9 again. Other bytes
        // lose their low four bits without rounding.
        store16(p, ((c.a >> 4) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
    }
};
struct Rgba4444 {
    static constexpr int kBytes = 2;
    static Argb load(const uint8_t* p) {
        const uint32_t w = load16(p);
        return {widen4(w & 15), widen4(w >> 12), widen4((w >> 8) & 15), widen4((w >> 4) & 15)};
    }
    static void store(uint8_t* p, const Argb& c) {
        store16(p, ((c.r >> 4) << 12) | ((c.g >> 4) << 8) | ((c.b >> 4) << 4) | (c.a >> 4));
    }
};
struct Rgb565 {
    static constexpr int kBytes = 2;
    static Argb load(const uint8_t* p) {
        const uint32_t w = load16(p);
        return {255, widen5(w >> 11), widen6((w >> 5) & 63), widen5(w & 31)};
    }
    // Red 255, green 128, blue 0 gives 31 << 11 | 32 << 5 | 0 = 0xFC00. Alpha is dropped.
    static void store(uint8_t* p, const Argb& c) { store16(p, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); }
};
// Byte layouts: the memory position of alpha, red, green and blue (-1: none).
template <int A, int R, int G, int B, int Bytes>
struct ByteLayout {
    static constexpr int kBytes = Bytes;
    // The inner test keeps the index at 0 or above in the layouts without alpha, which would
    // otherwise be compiled with p[-1].
    static Argb load(const uint8_t* p) { return {A < 0 ? 255u : p[A < 0 ? 0 : A], p[R], p[G], p[B]}; }
    static void store(uint8_t* p, const Argb& c) {
        // Resolved at compile time: a three-byte layout has no alpha position and must not write
        // in front of its pixel.
        if constexpr (A >= 0) p[A] = static_cast<uint8_t>(c.a);
        p[R] = static_cast<uint8_t>(c.r);
        p[G] = static_cast<uint8_t>(c.g);
        p[B] = static_cast<uint8_t>(c.b);
    }
};
using Rgb24 = ByteLayout<-1, 0, 1, 2, 3>;
using Bgr24 = ByteLayout<-1, 2, 1, 0, 3>;
using Rgba32 = ByteLayout<3, 0, 1, 2, 4>;
using Argb32 = ByteLayout<0, 1, 2, 3, 4>;
using Bgra32 = ByteLayout<3, 2, 1, 0, 4>;
using Abgr32 = ByteLayout<0, 3, 2, 1, 4>;

// Each pixel is loaded completely before it is stored, so a row may be converted in place as long
// as the destination pixel is no wider than the source pixel.
template <typename Source, typename Destination>
void convertRow(const PixelRowJob& job) {
    const uint8_t* in = static_cast<const uint8_t*>(job.source);
    uint8_t* out = static_cast<uint8_t*>(job.destination);
    const int32_t count = job.count;  // read once: the stores may alias the job
    for (int32_t i = 0; i < count; ++i, in += Source::kBytes, out += Destination::kBytes) {
        Destination::store(out, Source::load(in));
    }
}

// Four-byte layouts that differ only in byte order: output byte k is input byte Ik.
template <int I0, int I1, int I2, int I3>
void shuffleRow(const PixelRowJob& job) {
    const uint8_t* in = static_cast<const uint8_t*>(job.source);
    uint8_t* out = static_cast<uint8_t*>(job.destination);
    const int32_t count = job.count;  // read once: the stores may alias the job
    for (int32_t i = 0; i < count; ++i, in += 4, out += 4) {
        // All four bytes are read before the first write; with in equal to out, writing straight
        // through would overwrite bytes still needed.
        const uint8_t b0 = in[I0], b1 = in[I1], b2 = in[I2], b3 = in[I3];
        out[0] = b0;
        out[1] = b1;
        out[2] = b2;
        out[3] = b3;
    }
}
// RGBA and ARGB differ by a rotation of the little-endian pixel word, which
// vectorises to plain shifts.
template <int LeftBits>
void rotateRow(const PixelRowJob& job) {
    const uint8_t* in = static_cast<const uint8_t*>(job.source);
    uint8_t* out = static_cast<uint8_t*>(job.destination);
    const int32_t count = job.count;  // read once: the stores may alias the job
    for (int32_t i = 0; i < count; ++i) {
        uint32_t word;
        // memcpy because rows are plain byte pointers that need not be aligned for a 32-bit read.
        std::memcpy(&word, in + 4 * i, 4);
        // Bytes R G B A load as the word 0xAABBGGRR; rotated left by 8 it is 0xBBGGRRAA, stored as
        // A R G B. LeftBits must lie in 1 to 31, because a shift by 32 is undefined.
        word = (word << LeftBits) | (word >> (32 - LeftBits));
        std::memcpy(out + 4 * i, &word, 4);
    }
}
constexpr PixelRowRoutine rgbaToArgb = rotateRow<8>;
// 24 left is 8 right, the inverse of rgbaToArgb.
constexpr PixelRowRoutine argbToRgba = rotateRow<24>;
// Its own inverse, so the one routine serves both 14 to 5 and 5 to 14; the same holds for
// exchangeBytes1And3 between 1000 and 5.
constexpr PixelRowRoutine reverseBytes = shuffleRow<3, 2, 1, 0>;
constexpr PixelRowRoutine exchangeBytes1And3 = shuffleRow<0, 3, 2, 1>;

// A format's position here is its row and column in the matrix and the value integerListIndex
// returns. A format used in kDirectRoutines must be listed.
constexpr int32_t kIntegerList[11] = {5, 1000, 14, 4, 3, 8, 7, 2, 13, 1, 1001};
constexpr int kListSize = 11;

struct RoutineEntry {
    int32_t source;
    int32_t destination;
    PixelRowRoutine routine;
};

// Every other listed format has a routine to format 5 and one from it, so any pair without a
// direct entry can be done in two steps: 8 to 7 goes 8 to 5, then 5 to 7. A new format needs both
// entries to keep this.
constexpr RoutineEntry kDirectRoutines[] = {
    {1001, 7, convertRow<Luminance8, Rgb565>},   {1001, 3, convertRow<Luminance8, Rgb24>},
    {1001, 2, convertRow<Luminance8, Argb4444>}, {1001, 5, convertRow<Luminance8, Argb32>},
    {1, 5, convertRow<Alpha8, Argb32>},
    {7, 1001, convertRow<Rgb565, Luminance8>},   {7, 3, convertRow<Rgb565, Rgb24>},
    {7, 8, convertRow<Rgb565, Bgr24>},           {7, 2, convertRow<Rgb565, Argb4444>},
    {7, 5, convertRow<Rgb565, Argb32>},
    {3, 1001, convertRow<Rgb24, Luminance8>},    {3, 7, convertRow<Rgb24, Rgb565>},
    {3, 2, convertRow<Rgb24, Argb4444>},         {3, 5, convertRow<Rgb24, Argb32>},
    {2, 1001, convertRow<Argb4444, Luminance8>}, {2, 7, convertRow<Argb4444, Rgb565>},
    {2, 3, convertRow<Argb4444, Rgb24>},         {2, 5, convertRow<Argb4444, Argb32>},
    {2, 1000, convertRow<Argb4444, Abgr32>},     {2, 14, convertRow<Argb4444, Bgra32>},
    {13, 5, convertRow<Rgba4444, Argb32>},
    {8, 5, convertRow<Bgr24, Argb32>},
    {4, 5, rgbaToArgb},
    {14, 5, reverseBytes},
    {1000, 5, exchangeBytes1And3},
    {5, 1001, convertRow<Argb32, Luminance8>},   {5, 1, convertRow<Argb32, Alpha8>},
    {5, 7, convertRow<Argb32, Rgb565>},          {5, 3, convertRow<Argb32, Rgb24>},
    {5, 2, convertRow<Argb32, Argb4444>},        {5, 8, convertRow<Argb32, Bgr24>},
    {5, 1000, exchangeBytes1And3},   {5, 13, convertRow<Argb32, Rgba4444>},
    {5, 4, argbToRgba},              {5, 14, reverseBytes},
};

constexpr int listIndex(int32_t format) {
    for (int i = 0; i < kListSize; ++i) {
        if (kIntegerList[i] == format) return i;
    }
    return -1;
}

struct IntegerMatrix {
    PixelRowRoutine routines[kListSize][kListSize];
};

// Runs at compile time. An entry with an unlisted format would index with -1, which is not allowed
// in a constant expression, so the build stops. Of two entries for one pair the later would win.
constexpr IntegerMatrix buildIntegerMatrix() {
    // Value-initialised: pairs that no entry names stay null.
    IntegerMatrix matrix{};
    for (const RoutineEntry& entry : kDirectRoutines) {
        matrix.routines[listIndex(entry.source)][listIndex(entry.destination)] = entry.routine;
    }
    return matrix;
}

constexpr IntegerMatrix kIntegerMatrix = buildIntegerMatrix();

}  // namespace

int integerListIndex(int32_t format) { return listIndex(format); }

// Null has two meanings: a format outside the list, or a listed pair without a direct routine,
// which includes a format paired with itself. integerListIndex tells them apart.
PixelRowRoutine integerRoutine(int32_t sourceFormat, int32_t destinationFormat) {
    const int s = listIndex(sourceFormat);
    const int d = listIndex(destinationFormat);
    return s < 0 || d < 0 ? nullptr : kIntegerMatrix.routines[s][d];
}

}  // namespace pixels
}  // namespace engine
