/*
 * Sorts an object's ranked lights into a main light, per-pixel lights, vertex lights and spherical
 * harmonics, and packs the result into a byte array from which the base pass later loads shader
 * values. The ranking is walked once, best first; the fades come next because they need the final
 * list sizes, and the probes last because their occlusion depends on the chosen main light. The
 * packed pointers refer to records inside the light set, so those records must stay in place until
 * the set-up has been used.
 */
#include "lighting/lights/ObjectLightSetup.h"

#include <cstring>
#include <new>

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightRanking.h"
#include "lighting/lights/LightRenderData.h"
#include "lighting/lights/LightSharedData.h"

namespace engine {

namespace {

// Keeps the fade's division finite when the neighbouring scores are equal.
constexpr float kLightFadeEpsilon = 0.0001f;
// At most the vertex lights plus the one a pixel fade moves in front.
constexpr int32_t kVertexListCapacity = kMaxBaseVertexLights + 1;

float clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

// The per-pixel lights of one object: the first few in place (objects
// mostly have no more), the rest in a scratch array that then holds them all.
class PixelLightList {
public:
    PixelLightList() = default;
    PixelLightList(const PixelLightList&) = delete;
    PixelLightList& operator=(const PixelLightList&) = delete;

    int32_t size() const { return size_; }
    // The pointer changes when the ninth light arrives, so fetch it after the last push_back.
    const ActiveLight* const* data() const { return size_ > kInPlace ? more_.data() : inPlace_; }
    void push_back(const ActiveLight* light) {
        if (size_ < kInPlace) {
            inPlace_[size_++] = light;
            return;
        }
        // Runs once, on the ninth light: the first eight move over so that the scratch array is
        // contiguous from index 0.
        if (size_ == kInPlace) {
            more_.reserve(2 * kInPlace);
            for (const ActiveLight* kept : inPlace_) more_.push_back(kept);
        }
        more_.push_back(light);
        ++size_;
    }

private:
    static constexpr int32_t kInPlace = 8;
    const ActiveLight* inPlace_[kInPlace] = {};
    DynamicArray<const ActiveLight*> more_{kMemScratch};
    int32_t size_ = 0;
};

// The working lists of one object; written out as the header and pointers.
struct SetupLists {
    const ActiveLight* mainLight = nullptr;
    PixelLightList pixel;
    // Has one slot more than the base pass uses, so that a boundary light can be put in front
    // before the list is cut back.
    const ActiveLight* vertex[kVertexListCapacity] = {};
    int32_t vertexCount = 0;
    float pixelFade = 1.0f;
    float vertexFade = 1.0f;
    SphericalHarmonicsL2 sh;
};

// Between the per-pixel and the vertex lights, and between the vertex lights
// and the harmonics: when the neighbouring scores lie closer than the
// important bias, the boundary light is shared between the two kinds in
// proportion to where its score lies between them.
void computeLightFades(int32_t boundary, const ObjectLightEntry* sorted, int32_t count, const ActiveLightSet& set,
                       const LitObject& object, uint32_t flags, SetupLists& lists) {
    const float limit = getRenderModeScoreBias(kLightRenderImportant);
    const int32_t pixelCount = lists.pixel.size();
    int32_t countedVertex = lists.vertexCount;
    lists.pixelFade = 1.0f;
    const int32_t k = boundary;
    // Needs a neighbour on each side, so a boundary of -1, or one at either end of the ranking,
    // leaves the fade at 1.
    if (k > 0 && k < count - 1 && sorted[k - 1].importance - sorted[k + 1].importance < limit) {
        // Scores 0.9, 0.6 and 0.5 give 0.1 / 0.4001, about 0.25: the boundary light keeps a
        // quarter of its strength per pixel and hands on the other three quarters.
        const float t = clamp01((sorted[k].importance - sorted[k + 1].importance) /
                                (sorted[k - 1].importance - sorted[k + 1].importance + kLightFadeEpsilon));
        lists.pixelFade = t;
        // On a lightmapped object the per-pixel share still fades, but no other kind of light
        // takes up the rest.
        if ((flags & kLightSetupLightmapped) == 0) {
            const ActiveLight& light = set.lights[static_cast<int32_t>(sorted[k].lightIndex)];
            if (light.lightType == kLightDirectional) {
                addLightToSphericalHarmonics(object.worldBounds, *light.light, lists.sh, 1.0f - t);
            } else {
                // Shifts from the back so that no pointer is overwritten before it is copied,
                // which frees slot 0 for the boundary light.
                for (int32_t i = lists.vertexCount; i > 0; --i) {
                    if (i < kVertexListCapacity) lists.vertex[i] = lists.vertex[i - 1];
                }
                lists.vertex[0] = &light;
                ++lists.vertexCount;
                // The list was already full, so its last light drops out and the rank used for the
                // vertex fade moves up by one.
                if (lists.vertexCount > kMaxBaseVertexLights) {
                    lists.vertexCount = kMaxBaseVertexLights;
                    --countedVertex;
                }
            }
        }
    }
    if (lists.vertexCount == 0) return;
    lists.vertexFade = 1.0f;
    // The rank of the last vertex light. The boundary light already counts among the pixel lights,
    // so its copy in slot 0 is left out: with two pixel lights at ranks 0 and 1 and four vertex
    // lights at ranks 2 to 5, the copy pushes out rank 5 and this gives 2 + 3 - 1 = 4.
    const int32_t c = pixelCount + countedVertex - 1;
    if (c > 0 && c < count - 1 && sorted[c - 1].importance - sorted[c + 1].importance < limit) {
        lists.vertexFade = clamp01((sorted[c].importance - sorted[c + 1].importance) /
                                   (sorted[c - 1].importance - sorted[c + 1].importance + kLightFadeEpsilon));
    }
}

// A probe-lit node (light-probe mode 1) adds the probes' harmonics at its
// place, from its fixed cell when it has one, else from the cell the node
// fill found; the main light's occlusion comes from the same probes. Without
// a probe set the harmonics are the scene's ambient ones and nothing occludes.
float addProbeLighting(const LitObject& object, const ObjectLightPassSettings& settings, SetupLists& lists) {
    if ((settings.flags & kLightSetupProbeLighting) == 0 || object.node == nullptr) return 1.0f;
    const RendererRenderData& data = object.node->renderData;
    // Compares the whole mode field, so modes other than 1 add no harmonics and report full light,
    // 1.
    if ((data.renderFlags & kRenderFlagLightProbeMask) != (1u << kRenderFlagLightProbeShift)) return 1.0f;
    const ObjectProbeLighting* probes = settings.probes;
    if (probes == nullptr) {
        lists.sh.addWeighted(settings.sh, 1.0f);
        return 1.0f;
    }
    const int32_t bakeIndex = lists.mainLight != nullptr ? lists.mainLight->light->bakeIndex : -1;
    SphericalHarmonicsL2 probeSh;
    float occlusion = 1.0f;
    // The hint is used as a probe index only while this bit is set; otherwise the node's
    // interpolation record must already be filled.
    if ((data.renderFlags & kRenderFlagFixedProbeTetrahedron) != 0) {
        probes->shOfProbe(data.probeTetrahedronHint, probeSh);
        occlusion = probes->occlusionOfProbe(data.probeTetrahedronHint, bakeIndex);
    } else {
        probes->shAt(object.node->lightProbeInterpolation, probeSh);
        occlusion = probes->occlusionAt(object.node->lightProbeInterpolation, bakeIndex);
    }
    lists.sh.addWeighted(probeSh, 1.0f);
    return occlusion;
}

// The vertex lights come as a separate argument because the all-vertex path passes its own, longer
// array. Returns an offset rather than a pointer, since a later append may move the bytes.
int32_t appendSetup(DynamicArray<uint8_t>& output, const SetupLists& lists, const ActiveLight* const* vertexLights,
                    int32_t vertexCount, float occlusion) {
    const int32_t start = output.size();
    // Rounds up to a multiple of 8: a start of 13 becomes 16 and leaves a gap of three bytes.
    const int32_t offset = (start + 7) & ~7;
    const int32_t pixelCount = lists.pixel.size();
    const int32_t bytes = static_cast<int32_t>(sizeof(ObjectLightSetup)) +
                          (pixelCount + vertexCount) * static_cast<int32_t>(sizeof(const ActiveLight*));
    // Every byte is written below: the alignment gap and the header's
    // padding as zeros, so that equal set-ups compare equal byte for byte.
    output.resizeUnfilled(offset + bytes, output.label());
    // Taken only after the resize, which may have moved the array.
    uint8_t* at = output.data() + offset;
    std::memset(output.data() + start, 0, static_cast<size_t>(offset - start) + sizeof(ObjectLightSetup));
    ObjectLightSetup& header = *new (at) ObjectLightSetup;
    header.sh = lists.sh;
    header.mainLight = lists.mainLight;
    header.pixelLightCount = pixelCount;
    header.vertexLightCount = vertexCount;
    header.pixelFade = lists.pixelFade;
    header.vertexFade = lists.vertexFade;
    header.mainLightOcclusion = occlusion;
    at += sizeof(header);
    if (pixelCount > 0) std::memcpy(at, lists.pixel.data(), sizeof(const ActiveLight*) * pixelCount);
    at += sizeof(const ActiveLight*) * pixelCount;
    if (vertexCount > 0) std::memcpy(at, vertexLights, sizeof(const ActiveLight*) * vertexCount);
    return offset;
}

}  // namespace

// Keeps the ranking order. The output needs room for count entries; it may be the input itself,
// because the write index never passes the read index.
int32_t dropFadeOnlyLights(const ObjectLightEntry* sorted, ObjectLightEntry* out, int32_t count,
                           const ActiveLightSet& set) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (set.lights[static_cast<int32_t>(sorted[i].lightIndex)].isFadeOnly == 0) out[kept++] = sorted[i];
    }
    return kept;
}

int32_t buildObjectLightSetup(DynamicArray<uint8_t>& output, const ObjectLightEntry* sorted, int32_t count,
                              const ActiveLightSet& set, const LitObject& object, bool dropFadeOnly,
                              const ObjectLightPassSettings& settings) {
    const uint32_t flags = settings.flags;
    const uint32_t layerBit = 1u << (static_cast<uint32_t>(object.layer) & 31u);
    // Objects mostly rank a few lights: those are filtered in place.
    constexpr int32_t kFilteredInPlace = 16;
    // Both buffers live until the function returns, because sorted may point into either of them
    // from here on.
    ObjectLightEntry filteredInPlace[kFilteredInPlace];
    DynamicArray<ObjectLightEntry> filtered(kMemScratch);
    // The all-vertex path skips this filter, so fade-only lights can appear in its list.
    if ((flags & kLightSetupAllVertex) == 0 && dropFadeOnly && count > 0) {
        ObjectLightEntry* kept = filteredInPlace;
        if (count > kFilteredInPlace) {
            filtered.resizeUnfilled(count, kMemScratch);
            kept = filtered.data();
        }
        count = dropFadeOnlyLights(sorted, kept, count, set);
        sorted = kept;
    }

    SetupLists lists;
    if ((flags & kLightSetupAllVertex) != 0) {
        const int32_t n = count < kMaxVertexLights ? count : kMaxVertexLights;
        const ActiveLight* vertex[kMaxVertexLights];
        for (int32_t i = 0; i < n; ++i) vertex[i] = &set.lights[static_cast<int32_t>(sorted[i].lightIndex)];
        // Leaves before a main light, harmonics or fades are worked out, so the header carries
        // their defaults.
        return appendSetup(output, lists, vertex, n, 1.0f);
    }

    // Record 0 is the preferred main light, provided its culling mask includes the object's layer
    // and it has no cookie. Otherwise the walk below may pick a directional light from the
    // ranking.
    if (set.hasMainLight != 0 && set.lights.size() > 0) {
        const ActiveLight& first = set.lights[0];
        if ((first.cullingMask & layerBit) != 0 && first.hasCookie == 0) lists.mainLight = &first;
    }
    // Probe-lit passes skip the ambient harmonics here; adding them as well as the probes' would
    // light the object twice.
    if ((flags & kLightSetupProbeLighting) == 0) lists.sh = settings.sh;

    if ((flags & kLightSetupNoLights) == 0) {
        const ActiveLight* const record0 = set.lights.size() > 0 ? &set.lights[0] : nullptr;
        const int32_t limit = settings.pixelLightLimit;
        // The rank of the light that took the last per-pixel place; -1 means there is nothing to
        // fade.
        int32_t boundary = -1;
        for (int32_t i = 0; i < count; ++i) {
            const ActiveLight& light = set.lights[static_cast<int32_t>(sorted[i].lightIndex)];
            const int32_t mode = light.renderMode;
            // On a lightmapped object a light with bakeState 0 is neither skipped as the main
            // light nor chosen as it here; it goes on to the per-pixel test.
            const bool unbakedOnLightmap = (flags & kLightSetupLightmapped) != 0 && light.bakeState == 0;
            if (lists.mainLight != nullptr) {
                // The main light may also be in the ranking, and counting it again would double
                // its light.
                if (&light == record0 && !unbakedOnLightmap) continue;
            } else if (light.lightType == kLightDirectional && mode != kLightRenderNotImportant &&
                       light.hasCookie == 0 && !unbakedOnLightmap) {
                lists.mainLight = &light;
                continue;
            }
            // Important lights go per pixel even beyond the limit, and they use up places: with a
            // limit of 2, two important lights leave none for a third light of ordinary mode.
            const bool perPixel =
                mode == kLightRenderImportant || (mode != kLightRenderNotImportant && lists.pixel.size() < limit);
            if (perPixel && (flags & kLightSetupNoPixelLights) == 0) {
                lists.pixel.push_back(&light);
                // Only a light that got in because of the limit can fade at it; an important one
                // filling the last place sets no boundary.
                if (lists.pixel.size() == limit && mode != kLightRenderImportant) boundary = i;
            } else if ((flags & kLightSetupLightmapped) == 0) {
                // Directional lights have no position to put in a vertex lane, so they go to the
                // harmonics, as do lights that find the vertex list full.
                if (light.lightType == kLightDirectional || lists.vertexCount >= kMaxBaseVertexLights) {
                    addLightToSphericalHarmonics(object.worldBounds, *light.light, lists.sh, 1.0f);
                } else {
                    lists.vertex[lists.vertexCount++] = &light;
                }
            }
        }
        computeLightFades(boundary, sorted, count, set, object, flags, lists);
    }
    // Must follow the walk, which may have chosen the main light whose bake index selects the
    // occlusion.
    const float occlusion = addProbeLighting(object, settings, lists);
    return appendSetup(output, lists, lists.vertex, lists.vertexCount, occlusion);
}

// Writes into the device's shared value block, so values an earlier object left there persist
// unless overwritten. Vertex lights beyond the four lanes, possible in an all-vertex set-up, are
// ignored.
void setupForwardBaseLights(const ObjectLightSetup& setup, ShaderPassContext& context, GraphicsDevice& device,
                            const BindableTexture* defaultSpot, const BindableTexture* defaultPoint) {
    BuiltinValueBlock& values = device.builtinValues();
    const int32_t count =
        setup.vertexLightCount < kMaxBaseVertexLights ? setup.vertexLightCount : kMaxBaseVertexLights;
    float x[4] = {}, y[4] = {}, z[4] = {};
    // Unused lanes keep a factor of 1 and a position of 0; their zeroed colours cancel their
    // light.
    float factor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t i = 0; i < kMaxBaseVertexLights; ++i) {
        float* colour = values.vectors[kBuiltinVectorLightColor0 + i];
        colour[0] = colour[1] = colour[2] = colour[3] = 0.0f;
        if (i >= count) continue;
        const ActiveLight& light = *setup.vertexLight(i);
        const LightSharedData& data = *light.light;
        const Vector3 position = data.getPosition();
        x[i] = position.x;
        y[i] = position.y;
        z[i] = position.z;
        const float range = data.getEffectiveRange();
        // Falls with the square of the range, so doubling the range quarters the factor. A range
        // of 0 gives 0 instead of a division by zero.
        factor[i] = range > 0.0f ? kLightAttenuationFactor / (range * range) : 0.0f;
        float fade = 1.0f;
        // The first lane takes what the per-pixel pass left over: a pixelFade of 0.25 gives 0.75.
        // This case wins when there is a single vertex light, whose vertexFade then goes unused.
        if (i == 0 && setup.pixelFade != 1.0f) {
            fade = 1.0f - setup.pixelFade;
        } else if (i == count - 1) {
            fade = setup.vertexFade;
        }
        const Vector4& c = data.gpuRecord.color;
        colour[0] = c.x * fade;
        colour[1] = c.y * fade;
        colour[2] = c.z * fade;
        colour[3] = c.w * fade;
    }
    std::memcpy(values.vectors[kBuiltinVectorBaseLightPositionX], x, sizeof(x));
    std::memcpy(values.vectors[kBuiltinVectorBaseLightPositionY], y, sizeof(y));
    std::memcpy(values.vectors[kBuiltinVectorBaseLightPositionZ], z, sizeof(z));
    std::memcpy(values.vectors[kBuiltinVectorBaseLightAttenuation], factor, sizeof(factor));
    uint32_t& word = context.keywords.words[0];
    // The keyword word outlives the object, so the bit has to be cleared as well as set.
    if (count > 0) {
        word |= kBaseVertexLightsBit;
    } else {
        word &= ~kBaseVertexLightsBit;
    }

    float* position = values.vectors[kBuiltinVectorMainLightWorldPosition];
    float* colour = values.vectors[kBuiltinVectorMainLightColor];
    // Zero colour stands for no main light. The early return leaves the light matrix, kind keyword
    // and texture binding untouched.
    if (setup.mainLight == nullptr) {
        std::memset(position, 0, sizeof(float) * 4);
        std::memset(colour, 0, sizeof(float) * 4);
        return;
    }
    const ActiveLight& main = *setup.mainLight;
    const LightSharedData& data = *main.light;
    const Vector3 forward = data.getForward();
    // Negated to point towards the light: a forward of (0, -1, 0) becomes (0, 1, 0), and w 0 marks
    // a direction rather than a position.
    position[0] = -forward.x;
    position[1] = -forward.y;
    position[2] = -forward.z;
    position[3] = 0.0f;
    Matrix4x4 matrix;
    // Needed because computeMatrix leaves its argument unchanged for a directional light without a
    // cookie; the identity is then what gets uploaded.
    matrix.setIdentity();
    data.computeMatrix(matrix);
    std::memcpy(values.matrices[kBuiltinMatrixWorldToLight], matrix.m, sizeof(matrix.m));
    setLightKindKeyword(data, context);
    bindLightColorAndTexture(main, setup.mainLightOcclusion, context, device, resolveLightCookie(main), defaultSpot,
                             defaultPoint);
}

}  // namespace engine
