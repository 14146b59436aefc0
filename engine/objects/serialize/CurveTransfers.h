#pragma once
// Transfers of keyframes, keyframe curves, gradients and arrays of two-, three-
// and four-float points, for every archive kind. Renderer parameter blocks,
// card assets and script fields store these values through them.
//
// Streamed forms (4-byte little-endian words; the swapped read swaps each word
// and each 16-bit value):
//     Keyframe           time, value, in slope, out slope
//     keyframe array     u32 count, count keyframes
//     KeyframeCurve      keyframe array, pre-wrap code, post-wrap code, extra()
//     Gradient           8 key slots (r, g, b, a bytes: never swapped), 8 colour
//                        key times (u16), 8 alpha key times (u16), blend mode,
//                        colour key count (u8), alpha key count (u8), align: 72 bytes
//     point arrays       u32 count, count × 8, 12 or 16 bytes
//
// After any read, a gradient key list of fewer than two keys is completed to two
// equal keys at times 0 and 65535, and a curve's caches are invalidated. Array
// counts the bytes left cannot hold are refused (one report, the stream failed,
// the array empty). The converting reads look each part up by name; an absent
// part keeps its value, an absent array field leaves the array as it was.

#include <cstdint>

#include "math/Gradient.h"
#include "math/KeyframeCurve.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine {

// Record and field names of the stored trees.
inline constexpr const char* kKeyframeTypeName = "Keyframe";
inline constexpr const char* kKeyframeCurveTypeName = "KeyframeCurve";
inline constexpr const char* kGradientTypeName = "Gradient";
inline constexpr int32_t kKeyframeVersion = 2;
inline constexpr int32_t kKeyframeCurveVersion = 2;

// ---- Streamed reads (Swapped: byte-swapped archive) and writes ----

template <bool Swapped>
void readField(ArchiveReader& reader, Keyframe& key);
template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<Keyframe>& keys);
template <bool Swapped>
void readField(ArchiveReader& reader, KeyframeCurve& curve);
template <bool Swapped>
void readField(ArchiveReader& reader, Gradient& gradient);
template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<Vector2>& points);
template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<Vector3>& points);
template <bool Swapped>
void readField(ArchiveReader& reader, DynamicArray<Vector4>& points);

void writeField(ArchiveWriter& writer, const Keyframe& key);
void writeField(ArchiveWriter& writer, const DynamicArray<Keyframe>& keys);
void writeField(ArchiveWriter& writer, const KeyframeCurve& curve);
void writeField(ArchiveWriter& writer, const Gradient& gradient);
void writeField(ArchiveWriter& writer, const DynamicArray<Vector2>& points);
void writeField(ArchiveWriter& writer, const DynamicArray<Vector3>& points);
void writeField(ArchiveWriter& writer, const DynamicArray<Vector4>& points);

// ---- Schema trees ----

void schemaField(SchemaTreeBuilder& builder, const char* name, const Keyframe& key, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<Keyframe>& keys, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const KeyframeCurve& curve, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const Gradient& gradient, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<Vector2>& points, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<Vector3>& points, uint32_t metaFlags);
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<Vector4>& points, uint32_t metaFlags);

// ---- Converting reads ----
//
// Arrays: resized (new elements zero) to the stored count; elements stored as
// one block each of exactly the wanted layout are read in place by index,
// others (extra or other-typed parts) element by element through the names.

void convertField(ConvertingReader& reader, const char* name, Keyframe& key);
void convertField(ConvertingReader& reader, const char* name, DynamicArray<Keyframe>& keys);
void convertField(ConvertingReader& reader, const char* name, KeyframeCurve& curve);
void convertField(ConvertingReader& reader, const char* name, Gradient& gradient);
void convertField(ConvertingReader& reader, const char* name, DynamicArray<Vector2>& points);
void convertField(ConvertingReader& reader, const char* name, DynamicArray<Vector3>& points);
void convertField(ConvertingReader& reader, const char* name, DynamicArray<Vector4>& points);

}  // namespace engine
