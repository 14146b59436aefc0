// The two four-lane gradient evaluators. Both work in key units (0..65535):
// a time becomes t · 65535 + 0.5, is clamped to the list's first and last key
// times, and each lane walks the keys until a key time reaches it. The loops stop
// once every lane is done. The SSE path and the scalar path below it give the
// same bytes: the weights are truncated integers and the blend is exact integer
// arithmetic.

#include <algorithm>
#include <cstring>

#include "math/Gradient.h"
#include "math/internal/Simd.h"

namespace engine {

namespace {

// Opaque white, the colour of a list with fewer than two keys.
constexpr uint32_t kDefaultColorWord = 0xFFFFFFFFu;
// Smallest segment width in key units, so that two keys at one time make a step.
constexpr float kSpanEpsilon = 1.0e-4f;
constexpr float kWeightScale = 255.0f;
// Rounds the 8.8 fixed-point blend to the nearest byte.
constexpr int kBlendRounding = 0x80;

int32_t keyCount(uint8_t count) { return std::min<int32_t>(count, kGradientMaxKeys); }

uint32_t slotWord(const Gradient& g, int32_t i) { return g.keys[i].toWord(); }

#if ENGINE_MATH_SSE

[[gnu::always_inline]] inline __m128i lerpPackedVectors(__m128i from, __m128i to, __m128i weights) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi16(kBlendRounding);
    const __m128i byteMask = _mm_set1_epi16(0x00FF);
    auto half = [&](__m128i a, __m128i b, __m128i w) {
        // (b − a) · w modulo 65536, shifted arithmetically: the low byte of a + that
        // is the exact blend because the true result lies in 0..255.
        __m128i p = _mm_mullo_epi16(_mm_sub_epi16(b, a), w);
        p = _mm_srai_epi16(_mm_add_epi16(p, rounding), 8);
        return _mm_and_si128(_mm_add_epi16(a, p), byteMask);
    };
    const __m128i low = half(_mm_unpacklo_epi8(from, zero), _mm_unpacklo_epi8(to, zero), _mm_unpacklo_epi8(weights, zero));
    const __m128i high = half(_mm_unpackhi_epi8(from, zero), _mm_unpackhi_epi8(to, zero), _mm_unpackhi_epi8(weights, zero));
    return _mm_packus_epi16(low, high);
}

[[gnu::always_inline]] inline __m128 scaledTimes(const float times[4]) {
    return _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(times), _mm_set1_ps(65535.0f)), _mm_set1_ps(0.5f));
}

// tk clamped to [first, last]; a NaN time takes the first key time.
__m128 clampedKeyTimes(__m128 tk, const uint16_t* keyTimes, int32_t n) {
    const __m128 first = _mm_set1_ps(static_cast<float>(keyTimes[0]));
    const __m128 last = _mm_set1_ps(static_cast<float>(keyTimes[n - 1]));
    return _mm_min_ps(_mm_max_ps(tk, first), last);
}

// Per lane the first key index i ≥ start with tc ≤ time[i]. Walking the keys
// in order and blending every lane that is not yet done leaves each lane with
// exactly that key's segment, so the index is found first and each lane then
// blends once. The clamp puts every lane at or before the last key. The walk
// has no data-dependent exit: with at most eight keys a mispredicted branch
// costs more than the remaining compares.
__m128i firstKeyAtOrAfter(const uint16_t* keyTimes, int32_t n, int32_t start, __m128 tc) {
    __m128i index = _mm_set1_epi32(start);
    __m128 done = _mm_setzero_ps();
    for (int32_t i = start; i < n - 1; ++i) {
        done = _mm_or_ps(done, _mm_cmple_ps(tc, _mm_set1_ps(keyTimes[i])));
        // Lanes not yet done move past key i (their mask is all ones, −1).
        index = _mm_sub_epi32(index, _mm_castps_si128(_mm_xor_ps(done, _mm_castsi128_ps(_mm_set1_epi32(-1)))));
    }
    return index;
}

struct LaneKeys {
    alignas(16) int32_t index[4];
};

__m128i gatherSlots(const Gradient& g, const int32_t index[4], int32_t offset) {
    return _mm_setr_epi32(static_cast<int>(slotWord(g, index[0] + offset)), static_cast<int>(slotWord(g, index[1] + offset)),
                          static_cast<int>(slotWord(g, index[2] + offset)), static_cast<int>(slotWord(g, index[3] + offset)));
}

// Alpha passes only need byte 3, blended in 32-bit lanes: the same exact formula.
[[gnu::always_inline]] inline __m128i blendAlphaBytes(__m128i from, __m128i to, __m128i w) {
    const __m128i a = _mm_srli_epi32(from, 24);
    // madd of (b − a) with w: the high halves are 0 (w) and 0 or −1 (b − a), so the
    // product is (b − a) · w exactly.
    __m128i p = _mm_madd_epi16(_mm_sub_epi32(_mm_srli_epi32(to, 24), a), w);
    p = _mm_srai_epi32(_mm_add_epi32(p, _mm_set1_epi32(kBlendRounding)), 8);
    return _mm_slli_epi32(_mm_add_epi32(a, p), 24);
}

[[gnu::always_inline]] inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// The blend of each lane between its segment's two keys: key times previous
// and current, slots from and to, tc already clamped to the key range.
template <bool AlphaOnly>
[[gnu::always_inline]] inline __m128i blendLanes(__m128 tc, __m128 previous, __m128 current, __m128i from, __m128i to) {
    const __m128 span = _mm_max_ps(_mm_sub_ps(current, previous), _mm_set1_ps(kSpanEpsilon));
    // Key times out of order (data that bypassed the setters) would make f
    // negative; the floor at 0 keeps the blend between the two keys.
    __m128 f = _mm_min_ps(_mm_div_ps(_mm_sub_ps(tc, previous), span), _mm_set1_ps(1.0f));
    f = _mm_max_ps(f, _mm_setzero_ps());
    __m128i w = _mm_cvttps_epi32(_mm_mul_ps(f, _mm_set1_ps(kWeightScale)));
    // A lane at or past its segment's end takes the end key itself: with the
    // weight at most 255 the byte blend would stop one short of it.
    const __m128i atEnd = _mm_castps_si128(_mm_cmpge_ps(f, _mm_set1_ps(1.0f)));
    if constexpr (AlphaOnly) return select(atEnd, to, blendAlphaBytes(from, to, w));
    w = _mm_or_si128(_mm_or_si128(w, _mm_slli_epi32(w, 8)), _mm_or_si128(_mm_slli_epi32(w, 16), _mm_slli_epi32(w, 24)));
    return select(atEnd, to, lerpPackedVectors(from, to, w));
}

template <bool AlphaOnly>
__m128i blendedPass(const Gradient& g, const uint16_t* keyTimes, int32_t n, __m128 tk) {
    const __m128 tc = clampedKeyTimes(tk, keyTimes, n);
    LaneKeys lanes;
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.index), firstKeyAtOrAfter(keyTimes, n, 1, tc));
    // Each lane's two key times, and below its two key slots, are neighbours in
    // memory: one load per lane fetches both.
    uint32_t timePairs[4];
    for (int lane = 0; lane < 4; ++lane) std::memcpy(&timePairs[lane], keyTimes + lanes.index[lane] - 1, 4);
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(timePairs));
    const __m128 previous = _mm_cvtepi32_ps(_mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)));
    const __m128 current = _mm_cvtepi32_ps(_mm_srli_epi32(pairs, 16));
    auto slotPair = [&](int lane) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&g.keys[lanes.index[lane] - 1]));
    };
    const __m128 low = _mm_castsi128_ps(_mm_unpacklo_epi64(slotPair(0), slotPair(1)));
    const __m128 high = _mm_castsi128_ps(_mm_unpacklo_epi64(slotPair(2), slotPair(3)));
    const __m128i from = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i to = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    return blendLanes<AlphaOnly>(tc, previous, current, from, to);
}

// One key list of a blended series: the segment the last group fell in, and
// the bounds that put a clamped time in it. firstKeyAtOrAfter gives segment s
// exactly to a time above every key time of 1..s − 1 (each compare failed) and
// at or below key time s (or s is the last); with keys out of order the lower
// bound is the largest of those times, not the previous key's.
template <bool AlphaOnly>
class SeriesPass {
public:
    SeriesPass(const Gradient& g, const uint16_t* keyTimes, int32_t n) : g_(g), keyTimes_(keyTimes), n_(n) {
        first_ = _mm_set1_ps(static_cast<float>(keyTimes[0]));
        last_ = _mm_set1_ps(static_cast<float>(keyTimes[n - 1]));
        moveTo(1);
    }

    // The clamped times, and whether all four fall in the cursor's segment.
    [[gnu::always_inline]] bool inside(__m128 tk, __m128& tc) const {
        tc = _mm_min_ps(_mm_max_ps(tk, first_), last_);
        const __m128 in = _mm_and_ps(_mm_cmpgt_ps(tc, above_), _mm_cmple_ps(tc, atOrBelow_));
        return _mm_movemask_ps(in) == 0xF;
    }
    // For lanes inside: the blend fraction f, as blendLanes takes it.
    [[gnu::always_inline]] __m128 fraction(__m128 tc) const {
        const __m128 f = _mm_min_ps(_mm_div_ps(_mm_sub_ps(tc, previous_), span_), _mm_set1_ps(1.0f));
        return _mm_max_ps(f, _mm_setzero_ps());
    }
    // blendLanes for lanes inside, from their fraction, with the segment's two
    // keys unpacked once per segment.
    [[gnu::always_inline]] __m128i blend(__m128 f) const {
        const __m128i w = _mm_cvttps_epi32(_mm_mul_ps(f, _mm_set1_ps(kWeightScale)));
        const __m128i atEnd = _mm_castps_si128(_mm_cmpge_ps(f, _mm_set1_ps(1.0f)));
        const __m128i rounding = _mm_set1_epi16(kBlendRounding);
        if constexpr (AlphaOnly) {
            __m128i p = _mm_madd_epi16(alphaDifference_, w);
            p = _mm_srai_epi32(_mm_add_epi32(p, _mm_set1_epi32(kBlendRounding)), 8);
            return select(atEnd, to_, _mm_slli_epi32(_mm_add_epi32(alphaFrom_, p), 24));
        } else {
            // Each lane's weight in its four 16-bit byte places (w is at most 255).
            __m128i w16 = _mm_packs_epi32(w, w);
            w16 = _mm_unpacklo_epi16(w16, w16);
            auto half = [&](__m128i weights) {
                __m128i p = _mm_mullo_epi16(difference_, weights);
                p = _mm_srai_epi16(_mm_add_epi16(p, rounding), 8);
                return _mm_and_si128(_mm_add_epi16(fromBytes_, p), _mm_set1_epi16(0x00FF));
            };
            const __m128i blended =
                _mm_packus_epi16(half(_mm_unpacklo_epi32(w16, w16)), half(_mm_unpackhi_epi32(w16, w16)));
            return select(atEnd, to_, blended);
        }
    }
    // Lanes in different segments (or a segment change): the general pass,
    // and the cursor moves to the last lane's segment.
    [[gnu::noinline]] __m128i searched(__m128 tk, __m128 tc) {
        const __m128i result = blendedPass<AlphaOnly>(g_, keyTimes_, n_, tk);
        alignas(16) int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), firstKeyAtOrAfter(keyTimes_, n_, 1, tc));
        moveTo(index[3]);
        return result;
    }
    // The same clamp and segment times: both give the same fraction for a time.
    template <bool OtherAlphaOnly>
    bool sameFractionAs(const SeriesPass<OtherAlphaOnly>& other) const {
        return keyTimes_[0] == other.keyTimes_[0] && keyTimes_[n_ - 1] == other.keyTimes_[other.n_ - 1] &&
               previousTime_ == other.previousTime_ && currentTime_ == other.currentTime_;
    }
    uint32_t moves() const { return moves_; }

private:
    template <bool>
    friend class SeriesPass;

    void moveTo(int32_t segment) {
        float above = -1.0f;  // below every clamped time, which is at least 0
        for (int32_t i = 1; i < segment; ++i) above = std::max(above, static_cast<float>(keyTimes_[i]));
        above_ = _mm_set1_ps(above);
        // The last segment takes every time past the others.
        atOrBelow_ = _mm_set1_ps(segment < n_ - 1 ? static_cast<float>(keyTimes_[segment]) : 65536.0f);
        previousTime_ = keyTimes_[segment - 1];
        currentTime_ = keyTimes_[segment];
        previous_ = _mm_set1_ps(static_cast<float>(previousTime_));
        const __m128 current = _mm_set1_ps(static_cast<float>(currentTime_));
        span_ = _mm_max_ps(_mm_sub_ps(current, previous_), _mm_set1_ps(kSpanEpsilon));
        const __m128i from = _mm_set1_epi32(static_cast<int>(slotWord(g_, segment - 1)));
        to_ = _mm_set1_epi32(static_cast<int>(slotWord(g_, segment)));
        const __m128i zero = _mm_setzero_si128();
        fromBytes_ = _mm_unpacklo_epi8(from, zero);
        difference_ = _mm_sub_epi16(_mm_unpacklo_epi8(to_, zero), fromBytes_);
        alphaFrom_ = _mm_srli_epi32(from, 24);
        alphaDifference_ = _mm_sub_epi32(_mm_srli_epi32(to_, 24), alphaFrom_);
        ++moves_;
    }

    const Gradient& g_;
    const uint16_t* keyTimes_;
    int32_t n_;
    uint16_t previousTime_ = 0, currentTime_ = 0;
    uint32_t moves_ = 0;
    __m128 first_, last_, above_, atOrBelow_, previous_, span_;
    __m128i to_, fromBytes_, difference_, alphaFrom_, alphaDifference_;
};

template <bool AlphaOnly>
__m128i steppedPass(const Gradient& g, const uint16_t* keyTimes, int32_t n, __m128 tk) {
    const __m128 tc = clampedKeyTimes(tk, keyTimes, n);
    LaneKeys lanes;
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.index), firstKeyAtOrAfter(keyTimes, n, 0, tc));
    return gatherSlots(g, lanes.index, 0);
}

// Bytes 0..2 from the colour pass, byte 3 from the alpha pass.
[[gnu::always_inline]] inline __m128i mergeAlpha(__m128i color, __m128i alpha) {
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    return select(alphaMask, alpha, color);
}

template <__m128i (*ColorPass)(const Gradient&, const uint16_t*, int32_t, __m128),
          __m128i (*AlphaPass)(const Gradient&, const uint16_t*, int32_t, __m128)>
ColorRGBA32* evaluate(const Gradient& g, ColorRGBA32 out[4], const float times[4]) {
    const __m128i defaults = _mm_set1_epi32(static_cast<int>(kDefaultColorWord));
    const int32_t colorCount = keyCount(g.colorKeyCount);
    const int32_t alphaCount = keyCount(g.alphaKeyCount);
    const __m128 tk = scaledTimes(times);
    __m128i result = colorCount > 1 ? ColorPass(g, g.colorTimes, colorCount, tk) : defaults;
    if (alphaCount > 1) result = mergeAlpha(result, AlphaPass(g, g.alphaTimes, alphaCount, tk));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
    return out;
}

#else

struct Lanes {
    uint32_t word[4];
};

uint8_t blendByte(int a, int b, int w) {
    // Floor division by 256 of a value that may be negative.
    const int scaled = (b - a) * w + kBlendRounding;
    return static_cast<uint8_t>(a + (scaled >= 0 ? scaled / 256 : -((-scaled + 255) / 256)));
}

uint32_t blendWords(uint32_t from, uint32_t to, int w) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        result |= uint32_t(blendByte((from >> shift) & 0xFF, (to >> shift) & 0xFF, w)) << shift;
    }
    return result;
}

void clampedKeyTimes(const float times[4], const uint16_t* keyTimes, int32_t n, float tc[4]) {
    const float first = keyTimes[0];
    const float last = keyTimes[n - 1];
    for (int lane = 0; lane < 4; ++lane) {
        const float tk = times[lane] * 65535.0f + 0.5f;
        const float low = tk > first ? tk : first;
        tc[lane] = low < last ? low : last;
    }
}

bool allAfter(float keyTime, const float tc[4]) {
    return keyTime < tc[0] && keyTime < tc[1] && keyTime < tc[2] && keyTime < tc[3];
}

Lanes blendedPass(const Gradient& g, const uint16_t* keyTimes, int32_t n, const float times[4]) {
    Lanes acc = {{kDefaultColorWord, kDefaultColorWord, kDefaultColorWord, kDefaultColorWord}};
    float tc[4];
    clampedKeyTimes(times, keyTimes, n, tc);
    int32_t i = 1;
    while (i < n && allAfter(keyTimes[i], tc)) ++i;
    bool done[4] = {false, false, false, false};
    while (i < n && !(done[0] && done[1] && done[2] && done[3])) {
        const float previous = keyTimes[i - 1];
        const float current = keyTimes[i];
        const float span = std::max(current - previous, kSpanEpsilon);
        for (int lane = 0; lane < 4; ++lane) {
            const float f = std::max(std::min((tc[lane] - previous) / span, 1.0f), 0.0f);
            const int w = static_cast<int>(f * kWeightScale);
            // At or past the segment's end: the end key itself (the blend stops one short).
            if (!done[lane])
                acc.word[lane] = f >= 1.0f ? slotWord(g, i) : blendWords(slotWord(g, i - 1), slotWord(g, i), w);
            done[lane] = tc[lane] <= current;
        }
        ++i;
    }
    return acc;
}

Lanes steppedPass(const Gradient& g, const uint16_t* keyTimes, int32_t n, const float times[4]) {
    Lanes acc = {{kDefaultColorWord, kDefaultColorWord, kDefaultColorWord, kDefaultColorWord}};
    float tc[4];
    clampedKeyTimes(times, keyTimes, n, tc);
    int32_t i = 0;
    while (i < n && allAfter(keyTimes[i], tc)) ++i;
    bool done[4] = {false, false, false, false};
    while (i < n && !(done[0] && done[1] && done[2] && done[3])) {
        for (int lane = 0; lane < 4; ++lane) {
            if (!done[lane]) acc.word[lane] = slotWord(g, i);
            done[lane] = tc[lane] <= keyTimes[i];
        }
        ++i;
    }
    return acc;
}

template <Lanes (*Pass)(const Gradient&, const uint16_t*, int32_t, const float*)>
ColorRGBA32* evaluate(const Gradient& g, ColorRGBA32 out[4], const float times[4]) {
    Lanes result = {{kDefaultColorWord, kDefaultColorWord, kDefaultColorWord, kDefaultColorWord}};
    const int32_t colorCount = keyCount(g.colorKeyCount);
    const int32_t alphaCount = keyCount(g.alphaKeyCount);
    if (colorCount > 1) result = Pass(g, g.colorTimes, colorCount, times);
    if (alphaCount > 1) {
        const Lanes alpha = Pass(g, g.alphaTimes, alphaCount, times);
        for (int lane = 0; lane < 4; ++lane) {
            result.word[lane] = (result.word[lane] & 0x00FFFFFFu) | (alpha.word[lane] & 0xFF000000u);
        }
    }
    for (int lane = 0; lane < 4; ++lane) out[lane] = ColorRGBA32::fromWord(result.word[lane]);
    return out;
}

#endif

}  // namespace

ColorRGBA32* lerpPackedColors(ColorRGBA32 out[4], const ColorRGBA32* from, const ColorRGBA32* to,
                              const uint8_t weights[16]) {
#if ENGINE_MATH_SSE
    const __m128i result = lerpPackedVectors(_mm_set1_epi32(static_cast<int>(from->toWord())),
                                             _mm_set1_epi32(static_cast<int>(to->toWord())),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
#else
    const uint8_t* a = &from->r;
    const uint8_t* b = &to->r;
    for (int i = 0; i < 16; ++i) (&out[i / 4].r)[i % 4] = blendByte(a[i % 4], b[i % 4], weights[i]);
#endif
    return out;
}

ColorRGBA32* evaluateGradientBlended(const Gradient& gradient, ColorRGBA32 out[4], const float times[4]) {
#if ENGINE_MATH_SSE
    return evaluate<blendedPass<false>, blendedPass<true>>(gradient, out, times);
#else
    return evaluate<blendedPass>(gradient, out, times);
#endif
}

void evaluateGradientSeries(const Gradient& gradient, ColorRGBA32* out, const float* times, uint32_t count) {
#if ENGINE_MATH_SSE
    if (gradient.blendMode == kGradientBlendModeBlend) {
        const int32_t colorCount = keyCount(gradient.colorKeyCount);
        const int32_t alphaCount = keyCount(gradient.alphaKeyCount);
        if (colorCount > 1 && alphaCount > 1) {
            SeriesPass<false> colorPass(gradient, gradient.colorTimes, colorCount);
            SeriesPass<true> alphaPass(gradient, gradient.alphaTimes, alphaCount);
            // While both lists sit in segments of the same times (as with keys
            // only at the ends) one fraction serves both.
            uint32_t colorMoves = ~0u, alphaMoves = ~0u;
            bool shared = false;
            for (uint32_t i = 0; i < count; i += 4) {
                const __m128 tk = scaledTimes(times + i);
                __m128 colorTimes, alphaTimes;
                __m128i color, alpha;
                const bool colorInside = colorPass.inside(tk, colorTimes);
                const bool alphaInside = alphaPass.inside(tk, alphaTimes);
                if (colorInside && alphaInside) [[likely]] {
                    if (colorMoves != colorPass.moves() || alphaMoves != alphaPass.moves()) {
                        colorMoves = colorPass.moves();
                        alphaMoves = alphaPass.moves();
                        shared = colorPass.sameFractionAs(alphaPass);
                    }
                    const __m128 f = colorPass.fraction(colorTimes);
                    color = colorPass.blend(f);
                    alpha = alphaPass.blend(shared ? f : alphaPass.fraction(alphaTimes));
                } else {
                    color = colorInside ? colorPass.blend(colorPass.fraction(colorTimes))
                                        : colorPass.searched(tk, colorTimes);
                    alpha = alphaInside ? alphaPass.blend(alphaPass.fraction(alphaTimes))
                                        : alphaPass.searched(tk, alphaTimes);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), mergeAlpha(color, alpha));
            }
            return;
        }
    }
#endif
    const bool blended = gradient.blendMode == kGradientBlendModeBlend;
    for (uint32_t i = 0; i < count; i += 4) {
        if (blended) {
            evaluateGradientBlended(gradient, out + i, times + i);
        } else {
            evaluateGradientStepped(gradient, out + i, times + i);
        }
    }
}

ColorRGBA32* evaluateGradientStepped(const Gradient& gradient, ColorRGBA32 out[4], const float times[4]) {
#if ENGINE_MATH_SSE
    return evaluate<steppedPass<false>, steppedPass<true>>(gradient, out, times);
#else
    return evaluate<steppedPass>(gradient, out, times);
#endif
}

}  // namespace engine
