#pragma once
// The engine side of the mesh calls scripts make: vertex channels, index
// lists and blend-shape frames moved between managed arrays and a mesh, with
// the checks a script is held to. A broken precondition raises the runtime's
// argument error (ScriptBindingServices.h) before anything changes, and the call
// returns at once; unsupported channel numbers or dimensions change nothing
// (setters) or give null (readers).
//
// Channels are numbered as the vertex layout numbers them: 0 positions,
// 1 normals, 2 colours, 3..6 texture coordinate sets 0..3, 7 tangents.
// Element layouts: positions and normals 3 floats, tangents 4, texture
// coordinates 2, 3 or 4, byte colours 4 bytes, float colours 4 floats,
// indices 32-bit integers, blend-shape deltas 3 floats.
//
// Threads: the main thread. Every call needs the script services installed;
// without them nothing happens and readers give null.

#include <cstdint>

#include "gfx/meshes/script/ScriptBindingServices.h"

namespace engine {

class MeshAsset;

// Vertex channels. A count below 0 or above the array's length raises the
// argument error; a null array is an empty one, so it comes only with count
// 0, which removes the channel.
void setVertexChannelFromArray(MeshAsset& mesh, int32_t channel, bool byteColours, int32_t dimension,
                               ScriptArray* values, int32_t count);
// A new array of the mesh's vertex count: colours as bytes or floats (channel
// 2, whatever the dimension), any other channel as vectors of dimension 2..4
// converted from the stored format. Null for other channels or dimensions.
ScriptArray* getVertexChannelAsArray(MeshAsset& mesh, int32_t channel, bool byteColours, int32_t dimension);
// The same into an existing array; one shorter than the vertex count raises.
void copyVertexChannelToArray(MeshAsset& mesh, int32_t channel, bool byteColours, int32_t dimension,
                              ScriptArray* destination);

// Indices. Submesh -1 makes the mesh one submesh and sets that one. A count
// below 0 or above the array's length raises. True when the indices were set.
bool setIndicesFromArray(MeshAsset& mesh, int32_t subMesh, int32_t topology, ScriptArray* indices, int32_t count,
                         bool recalculateBounds);
// Triangles (strips and quads expanded) of one submesh, or of all for -1.
ScriptArray* getTrianglesAsArray(MeshAsset& mesh, int32_t subMesh);
// The submesh's indices as stored.
ScriptArray* getIndicesAsArray(MeshAsset& mesh, int32_t subMesh);
// A managed array of count 4-byte values copied from values (count 0 for null).
ScriptArray* newScriptIntArray(const void* values, int32_t count, ScriptClass* elementClass);

// Blend shapes. A channel or frame index outside the mesh's raises.
ScriptString* getBlendShapeName(MeshAsset& mesh, int32_t index);
int32_t getBlendShapeFrameCount(MeshAsset& mesh, int32_t index);
float getBlendShapeFrameWeight(MeshAsset& mesh, int32_t channel, int32_t frame);
// Every given array must hold the vertex count, else it raises. The arrays
// are zeroed, then the frame's deltas are written at their vertices (normals
// and tangents only when the frame holds them); a stored delta at or past the
// vertex count is skipped.
void getBlendShapeFrameVertices(MeshAsset& mesh, int32_t channel, int32_t frame, ScriptArray* deltaVertices,
                                ScriptArray* deltaNormals, ScriptArray* deltaTangents);
// Appends a frame to the last channel of that name, or starts a channel after
// the last. Raises (changing nothing) when an array does not hold the vertex
// count (null counts as holding it, and as zero deltas), when the name is a
// channel other than the last, or when the weight does not rise above the
// channel's last frame.
void addBlendShapeFrame(MeshAsset& mesh, const char* name, float weight, ScriptArray* deltaVertices,
                        ScriptArray* deltaNormals, ScriptArray* deltaTangents);

}  // namespace engine
