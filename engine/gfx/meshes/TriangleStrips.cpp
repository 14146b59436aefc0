/*
 * Turns triangle lists into one joined strip and strips back into lists. For the first direction,
 * Stripifier links faces that share an edge, grows strips greedily from the least connected faces,
 * and joins them with degenerate indices. The reverse direction drops degenerate triangles and
 * swaps two indices at odd positions to restore the winding. Both rest on one rule: the parity of
 * a triangle's position in the strip decides its winding. RadixSorter orders the starting faces
 * and, for sparse vertex numbers, groups the edges.
 */
#include "gfx/meshes/TriangleStrips.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine {

namespace {

// Marks an edge without a neighbour. A real link cannot take this value, because its top two bits
// hold an edge number from 0 to 2 and are therefore never both set.
constexpr uint32_t kNoNeighbour = 0xFFFFFFFFu;
// The low 30 bits of a link hold the face number and the top two the edge's number in that face:
// face 5 across its edge 2 is 0x80000005.
constexpr uint32_t kFaceMask = 0x3FFFFFFFu;

// neighbour[k] is the packed link across edge k, in the numbering of edgeNumber.
struct AdjacencyTriangle {
    uint32_t vertex[3];
    uint32_t neighbour[3];
};

// The edge numbers of a triangle: 0 = (v0, v1), 1 = (v0, v2), 2 = (v1, v2), undirected; -1 when absent.
int32_t edgeNumber(const AdjacencyTriangle& face, uint32_t a, uint32_t b) {
    const uint32_t* v = face.vertex;
    auto same = [&](uint32_t x, uint32_t y) { return (x == a && y == b) || (x == b && y == a); };
    // The first match wins, so in a face with a repeated vertex, such as (5, 5, 7), edge (5, 7) is
    // number 1 and never 2.
    if (same(v[0], v[1])) return 0;
    if (same(v[0], v[2])) return 1;
    if (same(v[1], v[2])) return 2;
    return -1;
}

// Builds the strips of one triangle list: init first, then computeStrips. The strip lengths and
// indices are appended to and not cleared, so one object serves one build.
class Stripifier {
public:
    bool init(const uint32_t* indices, uint32_t faceCount);
    bool computeStrips(std::vector<uint32_t>& joined);

private:
    uint32_t computeBestStrip(uint32_t face);
    // Appends from `from` on (what lies there is replaced); returns the vertices written.
    uint32_t trackStrip(uint32_t face, uint32_t a, uint32_t b, std::vector<uint32_t>& vertices,
                        std::vector<uint32_t>& faces, size_t from, uint8_t* tags, bool flag);

    std::vector<AdjacencyTriangle> faces_;
    // Faces already placed in a chosen strip, or set aside as degenerate.
    std::vector<uint8_t> tags_;
    // tags_ plus the marks of the try in progress; between tries the two agree.
    std::vector<uint8_t> localTags_;
    // Index count of each finished strip, whose indices lie back to back in stripIndices_.
    std::vector<uint32_t> stripLengths_;
    std::vector<uint32_t> stripIndices_;
    // One buffer per start edge, reused from face to face. The matching face list is two shorter
    // than the vertices, one face for each triangle.
    std::vector<uint32_t> tryVertices_[3];
    std::vector<uint32_t> tryFaces_[3];
    std::vector<uint32_t> chosen_;
};

struct AdjacencyEdge {
    uint32_t lowVertex;
    uint32_t highVertex;
    uint32_t face;
};

// Fills faces_ and their links; returns false when an edge has more than two uses or memory runs
// out. The count is of uses, not of distinct faces: a face with three equal indices uses one edge
// three times and fails the build, while (5, 5, 7) uses (5, 7) twice and is linked to itself.
bool Stripifier::init(const uint32_t* indices, uint32_t faceCount) {
    faces_.clear();
    try {
        faces_.resize(faceCount);
        const size_t edgeCount = static_cast<size_t>(faceCount) * 3;
        uint32_t largest = 0;
        for (uint32_t f = 0; f < faceCount; ++f) {
            const uint32_t p = indices[3 * f];
            const uint32_t q = indices[3 * f + 1];
            const uint32_t r = indices[3 * f + 2];
            faces_[f] = AdjacencyTriangle{{p, q, r}, {kNoNeighbour, kNoNeighbour, kNoNeighbour}};
            largest = std::max(largest, std::max(p, std::max(q, r)));
        }
        // Edge k of face f: (v0, v1), (v0, v2), (v1, v2), the smaller vertex first.
        auto edgeOf = [&](uint32_t f, int k) {
            const uint32_t* v = faces_[f].vertex;
            const uint32_t x = v[k == 2 ? 1 : 0];
            const uint32_t y = v[k == 0 ? 1 : 2];
            return AdjacencyEdge{std::min(x, y), std::max(x, y), f};
        };
        // Two faces on one edge are linked; three or more fail the build.
        auto link = [&](const AdjacencyEdge& first, const AdjacencyEdge& second) {
            // Both faces are searched with the first edge's vertices, since the callers pass two
            // records of the same edge.
            const int32_t edgeA = edgeNumber(faces_[first.face], first.lowVertex, first.highVertex);
            const int32_t edgeB = edgeNumber(faces_[second.face], first.lowVertex, first.highVertex);
            if (edgeA < 0 || edgeB < 0) return false;
            // The links go both ways, each carrying the edge number on the far side.
            faces_[first.face].neighbour[edgeA] = second.face | (static_cast<uint32_t>(edgeB) << 30);
            faces_[second.face].neighbour[edgeB] = first.face | (static_cast<uint32_t>(edgeA) << 30);
            return true;
        };
        // The tables below grow with the largest vertex number, so this way is kept for numbers in
        // proportion to the edges: 100 faces have 300 edges and allow numbers below 3424.
        if (largest < 8u * edgeCount + 1024u) {
            // Bucketed by the high vertex in two linear passes; inside a bucket
            // the edges of one low vertex are found through a table stamped with
            // the bucket's vertex, so no bucket is sorted or searched.
            std::vector<uint32_t> start(static_cast<size_t>(largest) + 2, 0);
            for (uint32_t f = 0; f < faceCount; ++f) {
                // Counting one place higher lets the prefix sum leave each bucket's beginning in
                // start[v] and its end in start[v + 1]. High vertices 1, 2, 2 give 0, 0, 1, 3, so
                // bucket 2 is entries 1 and 2.
                for (int k = 0; k < 3; ++k) ++start[edgeOf(f, k).highVertex + 1];
            }
            for (size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
            // A separate copy serves as the write cursors, since start is still needed for the
            // bucket bounds.
            std::vector<uint32_t> fill(start.begin(), start.end() - 1);
            std::vector<AdjacencyEdge> sorted(edgeCount);
            for (uint32_t f = 0; f < faceCount; ++f) {
                for (int k = 0; k < 3; ++k) {
                    const AdjacencyEdge edge = edgeOf(f, k);
                    sorted[fill[edge.highVertex]++] = edge;
                }
            }
            struct LowSlot {
                uint32_t stamp;
                uint32_t first;
                uint32_t second;
                uint32_t count;
            };
            // The initial stamp must not be 0, or the slots would look already claimed in the
            // bucket of vertex 0.
            std::vector<LowSlot> slots(static_cast<size_t>(largest) + 1, LowSlot{kNoNeighbour, 0, 0, 0});
            for (uint32_t v = 0; v <= largest; ++v) {
                const uint32_t from = start[v];
                const uint32_t to = start[v + 1];
                // A lone edge has no partner in its bucket.
                if (to - from < 2) continue;
                for (uint32_t e = from; e < to; ++e) {
                    LowSlot& slot = slots[sorted[e].lowVertex];
                    // An old stamp means the slot was left by an earlier bucket; it is overwritten
                    // here, which saves clearing the table for each vertex.
                    if (slot.stamp != v) {
                        slot = LowSlot{v, e, 0, 1};
                    } else if (++slot.count == 2) {
                        slot.second = e;
                    } else {
                        return false;  // an edge of three or more triangles
                    }
                }
                for (uint32_t e = from; e < to; ++e) {
                    const LowSlot& slot = slots[sorted[e].lowVertex];
                    // Linking waits until the bucket is counted and happens at the first edge of a
                    // pair, so each pair is linked once.
                    if (slot.first == e && slot.count == 2 && !link(sorted[slot.first], sorted[slot.second])) {
                        return false;
                    }
                }
            }
        } else {
            // Sparse vertex numbers: three chained stable radix sorts by face,
            // low and high vertex, then each run of one edge in turn.
            std::vector<AdjacencyEdge> edges(edgeCount);
            for (uint32_t f = 0; f < faceCount; ++f) {
                for (int k = 0; k < 3; ++k) edges[3 * f + k] = edgeOf(f, k);
            }
            std::vector<uint32_t> keys(edgeCount);
            RadixSorter sorter;
            for (size_t e = 0; e < edgeCount; ++e) keys[e] = edges[e].face;
            // The least important key goes first. Each later sort is stable and starts from the
            // ranks of the one before, so high vertex ends up as the main key, then low vertex,
            // then face. The same sorter and the same count are needed for this.
            sorter.sort(keys.data(), static_cast<uint32_t>(edgeCount), true);
            for (size_t e = 0; e < edgeCount; ++e) keys[e] = edges[e].lowVertex;
            sorter.sort(keys.data(), static_cast<uint32_t>(edgeCount), true);
            for (size_t e = 0; e < edgeCount; ++e) keys[e] = edges[e].highVertex;
            sorter.sort(keys.data(), static_cast<uint32_t>(edgeCount), true);
            const uint32_t* order = sorter.ranks();
            size_t i = 0;
            while (i < edgeCount) {
                const AdjacencyEdge& first = edges[order[i]];
                size_t j = i + 1;
                // Equal edges now lie next to each other; the order of the runs among themselves
                // does not matter.
                while (j < edgeCount && edges[order[j]].lowVertex == first.lowVertex &&
                       edges[order[j]].highVertex == first.highVertex) {
                    ++j;
                }
                if (j - i > 2) return false;
                if (j - i == 2 && !link(first, edges[order[i + 1]])) return false;
                i = j;
            }
        }
    } catch (const std::bad_alloc&) {
        faces_.clear();
        return false;
    }
    return true;
}

// Walks from face across the edge of the last two vertices, appending a vertex and a face each
// step, until there is no neighbour, it is already tagged or its winding does not fit. The edge
// (a, b) is where the walk enters. The result counts a and b, so 2 means that no triangle was
// added.
uint32_t Stripifier::trackStrip(uint32_t face, uint32_t a, uint32_t b, std::vector<uint32_t>& vertices,
                                std::vector<uint32_t>& faces, size_t from, uint8_t* tags, bool flag) {
    // Cuts both lists to the same length, which lets the backward walk replace the start face at
    // the end of the forward one.
    vertices.resize(from);
    faces.resize(from);
    vertices.push_back(a);
    vertices.push_back(b);
    for (;;) {
        flag = !flag;
        const AdjacencyTriangle& current = faces_[face];
        uint32_t c = kNoNeighbour;
        for (uint32_t v : current.vertex) {
            if (v != a && v != b) {
                c = v;
                break;
            }
        }
        // The face has no vertex apart from a and b; it is left untagged.
        if (c == kNoNeighbour) break;
        vertices.push_back(c);
        faces.push_back(face);
        // Tagged before the link is followed, so a face linked to itself also stops the walk.
        tags[face] = 1;
        const int32_t edge = edgeNumber(current, b, c);
        if (edge < 0) break;
        const uint32_t link = current.neighbour[edge];
        if (link == kNoNeighbour) break;
        const uint32_t next = link & kFaceMask;
        if (tags[next]) break;
        const uint32_t* n = faces_[next].vertex;
        // The neighbour must run along the shared edge in the direction this step's parity calls
        // for. From (0, 1, 2) entered at 0, 1, the flag is true and the neighbour needs 2 to 1, as
        // (2, 1, 3) has; at the following step the direction is b to c. Inside the loop this name
        // hides the parameter, which the return value uses.
        const uint32_t from = flag ? c : b;
        const uint32_t to = flag ? b : c;
        const bool continues = (n[0] == from && n[1] == to) || (n[2] == from && n[0] == to) ||
                               (n[1] == from && n[2] == to);
        if (!continues) break;
        face = next;
        a = b;
        b = c;
    }
    return static_cast<uint32_t>(vertices.size() - from);
}

// Tries a strip from each of the face's three edges, extends it both ways, and keeps the one with
// the most vertices. Returns its triangle count, which does not include any index added for
// parity.
uint32_t Stripifier::computeBestStrip(uint32_t face) {
    const uint32_t p = faces_[face].vertex[0];
    const uint32_t q = faces_[face].vertex[1];
    const uint32_t r = faces_[face].vertex[2];
    const uint32_t starts[3][2] = {{p, q}, {r, p}, {q, r}};
    uint32_t totals[3] = {};
    uint32_t forwardLengths[3] = {};
    int32_t best = 0;
    for (int32_t t = 0; t < 3; ++t) {
        std::vector<uint32_t>& vertices = tryVertices_[t];
        std::vector<uint32_t>& faces = tryFaces_[t];
        const uint32_t length =
            trackStrip(face, starts[t][0], starts[t][1], vertices, faces, 0, localTags_.data(), false);
        if (length < 3) continue;  // a triangle with no third vertex off the start edge
        // Reversing puts the start face at the end, so that the strip can grow on its other side.
        // Vertices 0 1 2 3 become 3 2 1 0, and the backward walk starts again at position 1 with
        // edge (2, 1), writing the start face anew instead of repeating it.
        std::reverse(vertices.begin(), vertices.begin() + length);
        std::reverse(faces.begin(), faces.begin() + (length - 2));
        const uint32_t from = length - 3;
        // The flag starts as true because reading the strip backwards turns the direction test
        // around. The start edge is passed by value, so cutting the vector inside does not disturb
        // it.
        const uint32_t backward =
            trackStrip(face, vertices[from], vertices[from + 1], vertices, faces, from, localTags_.data(), true);
        forwardLengths[t] = length;
        totals[t] = from + backward;
        // On a tie the earlier start edge stays.
        if (totals[t] > totals[best]) best = t;
        // The try's marks go: the next try starts from the real tags again.
        for (uint32_t i = 0; i + 2 < totals[t]; ++i) localTags_[faces[i]] = tags_[faces[i]];
    }
    const uint32_t total = totals[best];
    // All three tries failed, so the face is degenerate. It is marked as done and gives no strip.
    if (total < 3) {
        tags_[face] = 1;
        localTags_[face] = 1;
        return 0;
    }
    for (uint32_t i = 0; i + 2 < total; ++i) {
        tags_[tryFaces_[best][i]] = 1;
        localTags_[tryFaces_[best][i]] = 1;
    }
    // The try buffers keep their size; the chosen strip is copied out.
    std::vector<uint32_t>& strip = chosen_;
    strip.assign(tryVertices_[best].begin(), tryVertices_[best].begin() + total);
    // Reversing an odd forward length leaves every triangle wound the wrong way; an even one
    // shifts the parity as well and comes out right.
    if (forwardLengths[best] & 1u) {
        if (total == 3 || total == 4) {
            // Swapping the middle two flips one or two triangles without an extra index: the lone
            // triangle 0 1 2, reversed to 2 1 0, becomes 2 0 1.
            std::swap(strip[1], strip[2]);
        } else {
            std::reverse(strip.begin(), strip.end());
            // A reversal flips the winding when the total is odd. With an even total the parity
            // shifts too and cancels the flip, so a repeated first index moves everything by one.
            // The forward length is odd here, so an odd difference means an even total.
            if ((total - forwardLengths[best]) & 1u) strip.insert(strip.begin(), strip.front());
        }
    }
    stripIndices_.insert(stripIndices_.end(), strip.begin(), strip.end());
    stripLengths_.push_back(static_cast<uint32_t>(strip.size()));
    return total - 2;
}

// Covers each face that is not degenerate by one strip and writes them all into joined. False when
// there are no faces or memory runs out; joined may then be partly filled.
bool Stripifier::computeStrips(std::vector<uint32_t>& joined) {
    if (faces_.empty()) return false;
    const uint32_t count = static_cast<uint32_t>(faces_.size());
    try {
        tags_.assign(count, 0);
        localTags_.assign(count, 0);
        std::vector<uint32_t> connectivity(count);
        for (uint32_t f = 0; f < count; ++f) {
            uint32_t links = 0;
            for (uint32_t n : faces_[f].neighbour) links += n != kNoNeighbour ? 1 : 0;
            connectivity[f] = links;
        }
        RadixSorter sorter;
        // Ascending by neighbour count, from 0 to 3: faces with few ways to be reached start
        // first, before their neighbours are used up. A new sorter keeps face order among equals.
        const uint32_t* order = sorter.sort(connectivity.data(), count, false).ranks();
        for (uint32_t i = 0; i < count; ++i) {
            // A face may have been taken by an earlier strip by the time its turn comes.
            if (!tags_[order[i]]) computeBestStrip(order[i]);
        }
        // One strip: each next strip after two degenerate indices, its parity kept.
        joined.clear();
        uint32_t at = 0;
        for (size_t s = 0; s < stripLengths_.size(); ++s) {
            const uint32_t* vertices = stripIndices_.data() + at;
            uint32_t length = stripLengths_[s];
            at += length;
            if (s > 0) {
                joined.push_back(joined.back());
                joined.push_back(vertices[0]);
                // The next strip must start at an even position to keep its winding. After 0 1 2
                // the bridge 2 5 makes five indices, so one more 5 goes in and 5 6 7 starts at
                // position 6.
                if (joined.size() & 1u) {
                    // A strip that begins with its own repeated index needs an odd start once that
                    // index is dropped, so dropping it does the work of adding one.
                    if (length > 1 && vertices[1] == vertices[0]) {
                        ++vertices;
                        --length;
                    } else {
                        joined.push_back(vertices[0]);
                    }
                }
            }
            joined.insert(joined.end(), vertices, vertices + length);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

template <typename Index>
Index* writeStripAsList(const uint16_t* strip, uint32_t indexCount, DynamicArray<Index>& out) {
    // Counted first so that the array grows once; countStripTriangles has to skip exactly the
    // triangles the loop below skips.
    const uint32_t triangles = countStripTriangles(strip, indexCount);
    const int32_t start = out.size();
    out.resize(start + static_cast<int32_t>(3 * triangles), Index{0});
    // Taken after the resize, which may move the storage.
    Index* at = out.data() + start;
    for (uint32_t i = 0; i + 2 < indexCount; ++i) {
        const uint16_t a = strip[i];
        const uint16_t b = strip[i + 1];
        const uint16_t c = strip[i + 2];
        // The position i still advances over a skipped triangle, so the parity of those after it
        // holds.
        if (a == b || a == c || b == c) continue;
        // Odd triangles have their first two indices swapped: strip 0 1 2 3 gives 0 1 2 and then 2
        // 1 3.
        if (i & 1u) {
            *at++ = b;
            *at++ = a;
        } else {
            *at++ = a;
            *at++ = b;
        }
        *at++ = c;
    }
    // One past the last index written, inside the storage of out.
    return at;
}

}  // namespace

uint32_t countStripTriangles(const uint16_t* strip, uint32_t indexCount) {
    uint32_t count = 0;
    // Adding on the left keeps counts below 3 from wrapping around: they give no triangle.
    for (uint32_t i = 0; i + 2 < indexCount; ++i) {
        const uint16_t a = strip[i];
        const uint16_t b = strip[i + 1];
        const uint16_t c = strip[i + 2];
        count += (a != b && a != c && b != c) ? 1 : 0;
    }
    return count;
}

uint16_t* convertStripToList16(const uint16_t* strip, uint32_t indexCount, DynamicArray<uint16_t>& out) {
    return writeStripAsList(strip, indexCount, out);
}

uint32_t* convertStripToList32(const uint16_t* strip, uint32_t indexCount, DynamicArray<uint32_t>& out) {
    return writeStripAsList(strip, indexCount, out);
}

// Clears out first and fills it last, so it stays empty on failure. No indices at all is a
// failure, while one or two succeed with an empty result; indices beyond the last whole triangle
// are ignored.
bool stripifyTriangleList(const uint32_t* indices, uint32_t indexCount, DynamicArray<uint32_t>& out) {
    out.clear();
    if (indexCount == 0) return false;
    const uint32_t faceCount = indexCount / 3;
    if (faceCount == 0) return true;
    // Face numbers must fit in the 30 bits of a link.
    if (faceCount > kFaceMask) return false;
    Stripifier stripifier;
    std::vector<uint32_t> joined;
    if (!stripifier.init(indices, faceCount) || !stripifier.computeStrips(joined)) return false;
    out.reserve(static_cast<uint32_t>(joined.size()));
    for (uint32_t index : joined) out.push_back(index);
    return true;
}

// Sorts ranks, not keys: ranks_[i] is the index of the key in place i, and the keys stay where
// they are. It works byte by byte from the lowest, in stable passes over the previous ranks.
RadixSorter& RadixSorter::sort(const int32_t* keys, uint32_t count, bool isSigned) {
    // Chained sorts refine the previous order of the same keys; another count starts afresh.
    if (count != ranks_.size()) {
        ranks_.resize(count);
        scratch_.resize(count);
        for (uint32_t i = 0; i < count; ++i) ranks_[i] = i;
    }
    if (count == 0) return *this;
    std::memset(counters_, 0, sizeof(counters_));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(keys);
    bool sorted = true;
    int32_t previous = keys[ranks_[0]];
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* key = bytes + static_cast<size_t>(i) * 4;
        // The counts do not depend on the order of the keys, so one walk fills the tables for all
        // four passes. Byte 0 is taken as the lowest, as on a little-endian processor.
        for (int b = 0; b < 4; ++b) ++counters_[b][key[b]];
        const int32_t current = keys[ranks_[i]];
        if (sorted && i > 0) {
            sorted = isSigned ? previous <= current : static_cast<uint32_t>(previous) <= static_cast<uint32_t>(current);
        }
        previous = current;
    }
    // Keys already in order under the present ranks need no pass, and ties keep their earlier
    // order.
    if (sorted) return *this;
    uint32_t negatives = 0;
    if (isSigned) {
        for (int bucket = 128; bucket < 256; ++bucket) negatives += counters_[3][bucket];
    }
    for (int pass = 0; pass < 4; ++pass) {
        const uint32_t* histogram = counters_[pass];
        uint32_t firstUsed = 0;
        while (histogram[firstUsed] == 0) ++firstUsed;
        // Every key has the same byte here, so the pass would change nothing. Neighbour counts of
        // 0 to 3 need just the first pass.
        if (histogram[firstUsed] == count) continue;
        uint32_t offsets[256];
        if (pass == 3 && isSigned) {
            uint32_t running = 0;
            // In the top byte, 128 to 255 belong to negative numbers and come first. For keys 2
            // and -1, bucket 255 starts at 0 and bucket 0 at 1, the number of negatives.
            for (int bucket = 128; bucket < 256; ++bucket) {
                offsets[bucket] = running;
                running += histogram[bucket];
            }
            running = negatives;
            for (int bucket = 0; bucket < 128; ++bucket) {
                offsets[bucket] = running;
                running += histogram[bucket];
            }
        } else {
            uint32_t running = 0;
            for (int bucket = 0; bucket < 256; ++bucket) {
                offsets[bucket] = running;
                running += histogram[bucket];
            }
        }
        // Going through the keys in their present rank order is what makes the pass stable.
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t rank = ranks_[i];
            scratch_[offsets[bytes[static_cast<size_t>(rank) * 4 + pass]]++] = rank;
        }
        // The next pass reads the ranks just written; the old ones become its scratch.
        ranks_.swap(scratch_);
    }
    return *this;
}

RadixSorter& radixSortIndices(RadixSorter& sorter, const int32_t* keys, uint32_t count, bool isSigned) {
    // The sorter keeps its ranks between calls, so a further call with the same count refines this
    // order.
    return sorter.sort(keys, count, isSigned);
}

}  // namespace engine
