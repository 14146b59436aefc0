/*
 * Stores blend shapes as sparse per-vertex deltas and adds them to a vertex stream. Channels own
 * ranges of frames, and frames own ranges of vertex records in shared arrays. Evaluation turns
 * each channel's weight into one or two frames with factors, then adds the scaled deltas either to
 * a full copy of the source stream or to just four chosen vertices. Both routes share the frame
 * selection, and the four-vertex route relies on the index order in which the frame builder
 * appends its records.
 */
#include "gfx/meshes/BlendShapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/hash/Hash.h"
#include "gfx/meshes/SkinningJob.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ENGINE_BLEND_SSE 1
#else
#define ENGINE_BLEND_SSE 0
#endif

namespace engine {

// The tangent delta starts at byte 24, so its 16-byte load ends exactly at 40 and takes in the
// index as a fourth lane, which the kernels discard. A smaller record would let the load of the
// last one run past the array.
static_assert(sizeof(BlendShapeVertex) == 40, "the delta kernels read 16 bytes at each delta of a vertex");

// ---- Channels and frames ----

const char* BlendShapeData::getChannelName(int32_t index) const {
    // An unknown index or a missing name gives "" and not null, so the result can go straight into
    // text formatting.
    if (index < 0 || size_t(index) >= channels.size()) return "";
    const char* text = channels[size_t(index)].name.text();
    return text != nullptr ? text : "";
}

// When names repeat, the lowest index wins; a null name matches nothing.
int32_t BlendShapeData::findChannelByName(const char* name) const {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < channels.size(); ++i) {
        const char* text = channels[i].name.text();
        if (text != nullptr && std::strcmp(text, name) == 0) return int32_t(i);
    }
    return -1;
}

// Compares hashes only, so two names with the same hash resolve to the channel stored first.
int32_t BlendShapeData::findChannelByHash(uint32_t hash) const {
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].nameHash == hash) return int32_t(i);
    }
    return -1;
}

// Turns a sparse frame back into full arrays: everything is zeroed first, then the stored records
// are scattered by index. Any of the three outputs may be null.
void BlendShapeData::expandFrame(Vector3* positions, Vector3* normals, Vector3* tangents, const BlendShapeFrame& frame,
                                 uint32_t vertexCount) const {
    for (Vector3* out : {positions, normals, tangents}) {
        if (out != nullptr) std::fill(out, out + vertexCount, Vector3{0.0f, 0.0f, 0.0f});
    }
    // Added in 64 bits so that a large first vertex and count cannot wrap, then cut to the records
    // that exist.
    const uint64_t end = std::min<uint64_t>(uint64_t(frame.firstVertex) + frame.vertexCount, vertices.size());
    for (uint64_t i = frame.firstVertex; i < end; ++i) {
        const BlendShapeVertex& v = vertices[int32_t(i)];
        // The record's index comes from the data; one beyond the caller's arrays would write
        // outside them.
        if (v.index >= vertexCount) continue;
        if (positions != nullptr) positions[v.index] = v.position;
        if (normals != nullptr && frame.hasNormals != 0) normals[v.index] = v.normal;
        if (tangents != nullptr && frame.hasTangents != 0) tangents[v.index] = v.tangent;
    }
}

void BlendShapeData::clear() {
    vertices = DynamicArray<BlendShapeVertex>(vertices.label());
    frames = DynamicArray<BlendShapeFrame>(frames.label());
    // Swapping with an empty temporary releases the vector's storage, which clear() on the vector
    // would keep.
    std::vector<BlendShapeChannel>().swap(channels);
    fullWeights = DynamicArray<float>(fullWeights.label());
}

void makeBlendShapeChannel(const char* name, int32_t firstFrame, int32_t frameCount, BlendShapeChannel& out) {
    out.name.assignText(name != nullptr ? name : "", kMemString);
    // Hashed from the same text as the stored name, with null treated as empty in both, so lookups
    // by name and by hash agree.
    out.nameHash = computeNameHash(name != nullptr ? name : "");
    out.firstFrame = firstFrame;
    out.frameCount = frameCount;
}

void appendBlendShapeVertex(DynamicArray<BlendShapeVertex>& vertices, const BlendShapeVertex& record) {
    // Doubles the capacity when full: 0, 1, 2, 4, 8. The lower bound of 1 is needed because
    // doubling zero would stay at zero.
    if (vertices.size() == int32_t(vertices.capacity())) vertices.reserve(std::max(1u, 2 * vertices.capacity()));
    vertices.push_back(record);
}

namespace {

inline float length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// Appends one frame's records and describes their range in out. If 30 records are stored already
// and only vertices 5 and 9 of 100 move, the frame gets firstVertex 30 and vertexCount 2.
// Positions are required; normals and tangents may be null.
void buildBlendShapeFrame(const Vector3* positions, const Vector3* normals, const Vector3* tangents,
                          DynamicArray<BlendShapeVertex>& vertices, BlendShapeFrame& out, uint32_t vertexCount) {
    out.firstVertex = uint32_t(vertices.size());
    out.hasNormals = 0;
    out.hasTangents = 0;
    // Reserves for the case where each vertex moves, before the sparse result is known.
    vertices.reserve(uint32_t(vertices.size()) + vertexCount);
    const Vector3 zero{0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const bool normalSignificant = normals != nullptr && length(normals[i]) > kBlendShapeDeltaEpsilon;
        const bool tangentSignificant = tangents != nullptr && length(tangents[i]) > kBlendShapeDeltaEpsilon;
        // One significant normal anywhere marks the whole frame as having normals; the same goes
        // for tangents. Evaluation uses these marks to leave out fields that hold nothing of note.
        out.hasNormals |= normalSignificant ? 1 : 0;
        out.hasTangents |= tangentSignificant ? 1 : 0;
        // One significant field is enough to store all three. Records are appended in rising
        // vertex index, which the binary search in applyBlendShapeFrameToFourVertices depends on.
        if (length(positions[i]) > kBlendShapeDeltaEpsilon || normalSignificant || tangentSignificant) {
            BlendShapeVertex record;
            record.position = positions[i];
            record.normal = normals != nullptr ? normals[i] : zero;
            record.tangent = tangents != nullptr ? tangents[i] : zero;
            record.index = i;
            appendBlendShapeVertex(vertices, record);
        }
    }
    out.vertexCount = uint32_t(vertices.size()) - out.firstVertex;
}

// Finds the frame k at the lower end of the segment holding the weight. With full weights 50 and
// 100, 75 gives 0 and 120 gives 1, the last frame, meaning there is no upper end. A weight equal
// to a later frame's full weight stays in the segment below it. Full weights are expected in
// rising order.
int32_t findBlendShapeFrameSegment(int32_t frameCount, const float* fullWeights, float weight) {
    for (int32_t k = 0; k + 1 < frameCount; ++k) {
        if (!(weight > fullWeights[k + 1])) return k;
    }
    return frameCount - 1;
}

// ---- Delta kernels ----

namespace {

enum class DeltaFields { P, PN, PNT };

#if ENGINE_BLEND_SSE
using Weight = __m128;
inline Weight weightLanes(float w) { return _mm_set1_ps(w); }
// Lanes 0-2 of r, lane 3 of s.
inline __m128 keepFourth(__m128 r, __m128 s) {
    // t becomes (r2, r2, s3, s3); the second shuffle then takes r0, r1, t0 and t2.
    const __m128 t = _mm_shuffle_ps(r, s, _MM_SHUFFLE(3, 3, 2, 2));
    return _mm_shuffle_ps(r, t, _MM_SHUFFLE(2, 0, 1, 0));
}
inline __m128 loadAt(const uint8_t* at) { return _mm_loadu_ps(reinterpret_cast<const float*>(at)); }
// The fourth lane of the sum would add the float that follows the delta to the four bytes after
// the field. Those bytes belong to something else in the stream, so they are put back from o.
inline __m128 scaled(__m128 o, const Vector3& delta, Weight w) {
    return keepFourth(_mm_add_ps(o, _mm_mul_ps(_mm_loadu_ps(&delta.x), w)), o);
}
inline void storeAt(uint8_t* at, __m128 v) { _mm_storeu_ps(reinterpret_cast<float*>(at), v); }

// Every field of the vertex is loaded before any is stored: the fields
// overlap by four bytes, and a load that straddles a store just made stalls.
// The stores go in field order, so each overlap ends up with the next field's sum.
template <DeltaFields Fields>
inline void addVertexDeltas(const BlendShapeVertex& v, Weight weight, int32_t normalOffset, int32_t tangentOffset,
                            int32_t stride, uint8_t* out) {
    // Widened before multiplying so that large index and stride products do not overflow 32 bits.
    uint8_t* at = out + size_t(v.index) * size_t(stride);
    const __m128 p = loadAt(at);
    if constexpr (Fields == DeltaFields::P) {
        storeAt(at, scaled(p, v.position, weight));
    } else if constexpr (Fields == DeltaFields::PN) {
        const __m128 n = loadAt(at + normalOffset);
        storeAt(at, scaled(p, v.position, weight));
        // Where fields touch, this relies on their offsets rising from position to normal to
        // tangent. With the normal at 12, the position store puts the old normal x back at bytes
        // 12 to 15, and this store then replaces it with the sum.
        storeAt(at + normalOffset, scaled(n, v.normal, weight));
    } else {
        const __m128 n = loadAt(at + normalOffset);
        const __m128 t = loadAt(at + tangentOffset);
        storeAt(at, scaled(p, v.position, weight));
        storeAt(at + normalOffset, scaled(n, v.normal, weight));
        storeAt(at + tangentOffset, scaled(t, v.tangent, weight));
    }
}
#else
using Weight = float;
inline Weight weightLanes(float w) { return w; }
// Copies through a local array, so the field needs no particular alignment.
inline void addScaled(uint8_t* at, const Vector3& delta, float weight) {
    float o[3];
    std::memcpy(o, at, 12);
    for (int c = 0; c < 3; ++c) o[c] += delta[c] * weight;
    std::memcpy(at, o, 12);
}
template <DeltaFields Fields>
inline void addVertexDeltas(const BlendShapeVertex& v, Weight weight, int32_t normalOffset, int32_t tangentOffset,
                            int32_t stride, uint8_t* out) {
    uint8_t* at = out + size_t(v.index) * size_t(stride);
    addScaled(at, v.position, weight);
    if constexpr (Fields != DeltaFields::P) addScaled(at + normalOffset, v.normal, weight);
    if constexpr (Fields == DeltaFields::PNT) addScaled(at + tangentOffset, v.tangent, weight);
}
#endif

#if ENGINE_BLEND_SSE
// The skin stream's own layout (normal at 12, tangent at 24) lines the fields
// up with the deltas' nine floats: one run of 9 (PNT) or 6 (PN) floats, no
// lanes to keep and nothing read or written past the fields.
template <DeltaFields Fields>
inline void addPackedDeltas(const BlendShapeVertex& v, Weight weight, int32_t, int32_t, int32_t stride,
                            uint8_t* out) {
    // Valid only when position, normal and tangent sit at 0, 12 and 24; the offsets are therefore
    // ignored and addDeltas checks them beforehand.
    float* o = reinterpret_cast<float*>(out + size_t(v.index) * size_t(stride));
    const float* d = reinterpret_cast<const float*>(&v);
    const __m128 a = _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(_mm_loadu_ps(d), weight));
    if constexpr (Fields == DeltaFields::PNT) {
        const __m128 b = _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(_mm_loadu_ps(d + 4), weight));
        // The ninth float, the tangent's z, goes alone: a full load at o + 8 would reach past the
        // tangent.
        const __m128 c = _mm_add_ss(_mm_load_ss(o + 8), _mm_mul_ss(_mm_load_ss(d + 8), weight));
        _mm_storeu_ps(o, a);
        _mm_storeu_ps(o + 4, b);
        _mm_store_ss(o + 8, c);
    } else {
        // Loads just the normal's y and z; its x was the fourth lane of a.
        const __m128 ob = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(o + 4)));
        const __m128 db = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(d + 4)));
        const __m128 b = _mm_add_ps(ob, _mm_mul_ps(db, weight));
        _mm_storeu_ps(o, a);
        _mm_store_sd(reinterpret_cast<double*>(o + 4), _mm_castps_pd(b));
    }
}
#endif

// Four records per turn, then the rest: 10 records make two turns and two single calls. A count of
// zero calls nothing, which applyBlendShapeFrame relies on when it passes empty runs.
template <typename PerVertex>
inline void forEachDelta(const BlendShapeVertex* vertices, uint32_t count, PerVertex add) {
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        add(vertices[i]);
        add(vertices[i + 1]);
        add(vertices[i + 2]);
        add(vertices[i + 3]);
    }
    for (; i < count; ++i) add(vertices[i]);
}

template <DeltaFields Fields>
void addDeltas(const BlendShapeVertex* vertices, uint32_t count, float weight, int32_t normalOffset,
               int32_t tangentOffset, int32_t stride, uint8_t* out) {
    const Weight w = weightLanes(weight);
#if ENGINE_BLEND_SSE
    // Decided once per call, as the layout is the same for the whole stream.
    const bool packed = Fields == DeltaFields::PNT ? normalOffset == 12 && tangentOffset == 24
                        : Fields == DeltaFields::PN ? normalOffset == 12
                                                    : false;
    // Keeps the packed form from being built for positions alone, where its else branch would add
    // normals as well.
    if constexpr (Fields != DeltaFields::P) {
        if (packed) {
            forEachDelta(vertices, count, [&](const BlendShapeVertex& v) {
                addPackedDeltas<Fields>(v, w, normalOffset, tangentOffset, stride, out);
            });
            return;
        }
    }
#endif
    forEachDelta(vertices, count, [&](const BlendShapeVertex& v) {
        addVertexDeltas<Fields>(v, w, normalOffset, tangentOffset, stride, out);
    });
}

// The same sums as the kernels, touching exactly the 12 bytes of each field.
inline void addScaledExact(uint8_t* at, const Vector3& delta, float weight) {
    float o[3];
    std::memcpy(o, at, 12);
    for (int c = 0; c < 3; ++c) o[c] = o[c] + delta[c] * weight;
    std::memcpy(at, o, 12);
}

}  // namespace

// The three kernels share one signature so that applyBlendShapeFrame can choose among them through
// a pointer. The SSE form may read and rewrite four bytes after a field, so each vertex passed in
// needs that room behind it.
void addBlendShapeDeltasP(const BlendShapeVertex* vertices, uint32_t count, float weight, int32_t normalOffset,
                          int32_t tangentOffset, int32_t stride, uint8_t* out) {
    addDeltas<DeltaFields::P>(vertices, count, weight, normalOffset, tangentOffset, stride, out);
}
void addBlendShapeDeltasPN(const BlendShapeVertex* vertices, uint32_t count, float weight, int32_t normalOffset,
                           int32_t tangentOffset, int32_t stride, uint8_t* out) {
    addDeltas<DeltaFields::PN>(vertices, count, weight, normalOffset, tangentOffset, stride, out);
}
void addBlendShapeDeltasPNT(const BlendShapeVertex* vertices, uint32_t count, float weight, int32_t normalOffset,
                            int32_t tangentOffset, int32_t stride, uint8_t* out) {
    addDeltas<DeltaFields::PNT>(vertices, count, weight, normalOffset, tangentOffset, stride, out);
}

// ---- Evaluation ----

namespace {

// The frame's vertex range, cut to the stored vertices.
bool frameVertices(const BlendShapeFrame& frame, const BlendShapeData& data, const BlendShapeVertex*& first,
                   uint32_t& count) {
    const uint64_t stored = uint64_t(data.vertices.size());
    // With 100 records stored, a frame starting at 90 that claims 20 gets 10. This test comes
    // first so that the subtraction below cannot wrap.
    if (frame.firstVertex >= stored) return false;
    first = data.vertices.data() + frame.firstVertex;
    count = uint32_t(std::min<uint64_t>(frame.vertexCount, stored - frame.firstVertex));
    return count != 0;
}

// Channel i's frames and full weights, when the stored ranges hold them.
bool channelFrames(const BlendShapeData& data, int32_t i, int32_t& first, int32_t& count) {
    // A negative index turns into a huge size_t and fails here too.
    if (size_t(i) >= data.channels.size()) return false;
    const BlendShapeChannel& channel = data.channels[size_t(i)];
    first = channel.firstFrame;
    count = channel.frameCount;
    // Frames and full weights are indexed by the same range, so it must fit in both arrays. The
    // sum is made in 64 bits to avoid overflow, and a count of at least 1 lets callers read the
    // first full weight.
    const int64_t end = int64_t(first) + count;
    return first >= 0 && count > 0 && end <= data.frames.size() && end <= data.fullWeights.size();
}

}  // namespace

// Adds one frame's deltas, scaled by weight, to a stream that already holds the base vertices.
// Normals and tangents take part only when both the job and the frame have them.
void applyBlendShapeFrame(const BlendShapeFrame& frame, const BlendShapeData& data, float weight,
                          const SkinningJob& job, uint8_t* out) {
    // Written as a negated comparison so that NaN is turned away along with tiny and negative
    // weights.
    if (!(double(weight) > kBlendShapeWeightEpsilon)) return;
    weight = std::min(weight, 1.0f);
    const BlendShapeVertex* vertices = nullptr;
    uint32_t count = 0;
    if (!frameVertices(frame, data, vertices, count) || job.vertexCount <= 0) return;
    const bool normals = job.hasNormals != 0 && frame.hasNormals != 0;
    // Tangents also require normals, because no kernel adds positions and tangents without them.
    const bool tangents = normals && job.hasTangents != 0 && frame.hasTangents != 0;
    auto kernel = tangents ? &addBlendShapeDeltasPNT : normals ? &addBlendShapeDeltasPN : &addBlendShapeDeltasP;
    // Runs of vertices below the last go to the kernel; the last vertex has no
    // spare bytes after it and is added exactly; indices past it are skipped.
    const uint32_t last = uint32_t(job.vertexCount - 1);
    uint32_t runStart = 0;
    // With 10 vertices and records for 2, 5, 9 and 12, the kernel gets the first two, vertex 9 is
    // added exactly, 12 only ends an empty run, and the final call has nothing left.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = vertices[i].index;
        if (index < last) continue;
        // Passes on the records gathered so far, which all have an index below the last vertex.
        kernel(vertices + runStart, i - runStart, weight, job.normalOffset, job.tangentOffset, job.sourceStride, out);
        runStart = i + 1;
        if (index != last) continue;
        uint8_t* at = out + size_t(last) * size_t(job.sourceStride);
        addScaledExact(at, vertices[i].position, weight);
        if (normals) addScaledExact(at + job.normalOffset, vertices[i].normal, weight);
        if (tangents) addScaledExact(at + job.tangentOffset, vertices[i].tangent, weight);
    }
    kernel(vertices + runStart, count - runStart, weight, job.normalOffset, job.tangentOffset, job.sourceStride, out);
}

namespace {

// Calls apply(frame, factor) for the frames a channel's weight selects.
template <typename Apply>
void forEachWeightedFrame(const SkinningJob& job, Apply apply) {
    const BlendShapeData* data = job.blendShapes;
    if (data == nullptr || job.blendWeights == nullptr) return;
    for (int32_t i = 0; i < job.blendWeightCount; ++i) {
        const float w = job.blendWeights[i];
        if (!(double(w) > kBlendShapeWeightEpsilon)) continue;
        int32_t f = 0;
        int32_t c = 0;
        // A weight without a matching channel, or with a channel whose range does not fit, is
        // skipped and the others still apply.
        if (!channelFrames(*data, i, f, c)) continue;
        const float* full = data->fullWeights.data() + f;
        // Below the first frame the shape fades in from nothing: 20 against a full weight of 50
        // gives 0.4. A lone frame uses the same ratio at any weight, so 150 against 100 gives 1.5,
        // which the apply functions cut to 1.
        if (w < full[0] || c == 1) {
            apply(data->frames[f], w / full[0]);
            continue;
        }
        const int32_t k = findBlendShapeFrameSegment(c, full, w);
        // Must come before the blend below, which reads full[k + 1].
        if (k == c - 1) {
            // Past the last frame's full weight: the last frame, in full.
            apply(data->frames[f + k], 1.0f);
            continue;
        }
        // With full weights 50 and 100, a weight of 60 gives t = 0.2: 0.8 of the lower frame and
        // 0.2 of the upper.
        const float t = (w - full[k]) / (full[k + 1] - full[k]);
        apply(data->frames[f + k], 1.0f - t);
        apply(data->frames[f + k + 1], t);
    }
}

}  // namespace

void applyBlendShapes(const SkinningJob& job, uint8_t* out) {
    if (job.vertexCount <= 0) return;
    // Deltas are added in place, so the base vertices have to be there first; with no active
    // weights the output is a plain copy. out needs vertexCount times sourceStride bytes and must
    // not overlap the source.
    std::memcpy(out, job.source, size_t(job.vertexCount) * size_t(job.sourceStride));
    forEachWeightedFrame(job, [&](const BlendShapeFrame& frame, float factor) {
        applyBlendShapeFrame(frame, *job.blendShapes, factor, job, out);
    });
}

// Adds one frame to four vertices without touching a stream. The caller puts the base values in
// positions and normals beforehand; tangents are not handled. The weight is filtered and cut as in
// applyBlendShapeFrame, which keeps the two routes in step.
void applyBlendShapeFrameToFourVertices(const BlendShapeFrame& frame, const BlendShapeData& data, float weight,
                                        const SkinningJob& job, const uint32_t vertexIndices[4],
                                        FourVectors& positions, FourVectors& normals) {
    if (!(double(weight) > kBlendShapeWeightEpsilon)) return;
    weight = std::min(weight, 1.0f);
    const BlendShapeVertex* vertices = nullptr;
    uint32_t count = 0;
    if (!frameVertices(frame, data, vertices, count)) return;
    const bool withNormals = job.hasNormals != 0 && frame.hasNormals != 0;
    for (int lane = 0; lane < 4; ++lane) {
        const uint32_t wanted = vertexIndices[lane];
        const BlendShapeVertex* end = vertices + count;
        // Searches the frame's records by vertex index, which must be in rising order. A vertex
        // without a record has no delta in this frame, and its lane keeps its value.
        const BlendShapeVertex* found = std::lower_bound(
            vertices, end, wanted, [](const BlendShapeVertex& v, uint32_t index) { return v.index < index; });
        if (found == end || found->index != wanted) continue;
        positions.x[lane] += weight * found->position.x;
        positions.y[lane] += weight * found->position.y;
        positions.z[lane] += weight * found->position.z;
        if (withNormals) {
            normals.x[lane] += weight * found->normal.x;
            normals.y[lane] += weight * found->normal.y;
            normals.z[lane] += weight * found->normal.z;
        }
    }
}

// Unlike applyBlendShapes this copies nothing from the source: each selected frame adds to what
// the lanes already hold.
void applyBlendShapesToFourVertices(const SkinningJob& job, const uint32_t vertexIndices[4], FourVectors& positions,
                                    FourVectors& normals) {
    forEachWeightedFrame(job, [&](const BlendShapeFrame& frame, float factor) {
        applyBlendShapeFrameToFourVertices(frame, *job.blendShapes, factor, job, vertexIndices, positions, normals);
    });
}

}  // namespace engine
