// The flare vertices and FlareManager::render: the pass selects the flares
// that have faded in for the camera, lays their records out in one block,
// lets the device's geometry jobs write the quads and draws one run per
// texture change.

#include "lighting/effects/FlareRendering.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <new>

#include "app/settings/SettingsAccess.h"
#include "core/memory/BatchAllocation.h"
#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/geometry/GeometryJobs.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/TextureBase.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/effects/FlareManager.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "math/ColorSpace.h"
#include "math/Matrix3x3.h"
#include "math/internal/Simd.h"
#include "objects/model/TypedResolve.h"

namespace engine {

namespace {

// The texture the flare pass's shader samples.
constexpr const char* kFlareTextureProperty = "engFlareTexture";
// The up hints of world-space quads: rotated elements face the camera around
// the world's up, retried with the world's forward when that is degenerate.
constexpr Vector3 kFlareWorldUp{0.0f, 1.0f, 0.0f};
constexpr Vector3 kFlareWorldRetryUp{0.0f, 0.0f, 1.0f};

// Selection lists below this many bytes live on the stack.
constexpr size_t kStackSelectionBytes = 2000;

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
uint8_t toByte(float v) { return static_cast<uint8_t>(clamp01(v) * 255.0f + 0.5f); }

// The colour word's place in a vertex.
constexpr uint32_t kFlareColorOffset = 12;

void storeFloat(uint8_t* at, float value) { std::memcpy(at, &value, sizeof(value)); }

// Word by word into the vertex: values gathered in a local array first would
// be stored as words and read back as pairs, which stalls the store buffer.
void writeVertex(uint8_t* at, float x, float y, float z, uint32_t color, float u, float v) {
    storeFloat(at, x);
    storeFloat(at + 4, y);
    storeFloat(at + 8, z);
    std::memcpy(at + 12, &color, sizeof(color));
    storeFloat(at + 16, u);
    storeFloat(at + 20, v);
}

// One view-space quad: corners (cx, cy) + (-k, -l), (l, -k), (k, l), (-l, k)
// at depth z, coordinates (u1, v0), (u0, v0), (u0, v1), (u1, v1). With SSE2
// the corners are built in pairs and stored as six 16-byte words.
inline void writeViewQuad(uint8_t* at, float cx, float cy, float z, float k, float l, uint32_t color, float u0,
                          float u1, float v0, float v1) {
#if ENGINE_MATH_SSE
    // Corner pairs (x0, y0, x1, y1) and (x2, y2, x3, y3): the centre plus
    // (k, l, l, k) with the signs of each pair.
    const __m128 centre = _mm_setr_ps(cx, cy, cx, cy);
    const __m128 kllk = _mm_setr_ps(k, l, l, k);
    const __m128 first = _mm_add_ps(centre, _mm_xor_ps(kllk, _mm_setr_ps(-0.0f, -0.0f, 0.0f, -0.0f)));
    const __m128 second = _mm_add_ps(centre, _mm_xor_ps(kllk, _mm_setr_ps(0.0f, 0.0f, -0.0f, 0.0f)));
    const __m128 zc = _mm_unpacklo_ps(_mm_set1_ps(z), _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(color))));
    const __m128 rect = _mm_setr_ps(u0, v0, u1, v1);
    const __m128 uvFirst = _mm_shuffle_ps(rect, rect, _MM_SHUFFLE(1, 0, 1, 2));   // u1 v0 u0 v0
    const __m128 uvSecond = _mm_shuffle_ps(rect, rect, _MM_SHUFFLE(3, 2, 3, 0));  // u0 v1 u1 v1
    auto* out = reinterpret_cast<float*>(at);
    _mm_storeu_ps(out, _mm_movelh_ps(first, zc));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(uvFirst, first, _MM_SHUFFLE(3, 2, 1, 0)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(zc, uvFirst, _MM_SHUFFLE(3, 2, 1, 0)));
    _mm_storeu_ps(out + 12, _mm_movelh_ps(second, zc));
    _mm_storeu_ps(out + 16, _mm_shuffle_ps(uvSecond, second, _MM_SHUFFLE(3, 2, 1, 0)));
    _mm_storeu_ps(out + 20, _mm_shuffle_ps(zc, uvSecond, _MM_SHUFFLE(3, 2, 1, 0)));
#else
    writeVertex(at, cx - k, cy - l, z, color, u1, v0);
    writeVertex(at + kFlareVertexStride, cx + l, cy - k, z, color, u0, v0);
    writeVertex(at + 2 * kFlareVertexStride, cx + k, cy + l, z, color, u0, v1);
    writeVertex(at + 3 * kFlareVertexStride, cx - l, cy + k, z, color, u1, v1);
#endif
}

FlareImageRect insetCell(float u0, float v0, float u1, float v1, const Vector2& h) {
    return FlareImageRect{u0 + h.x, v0 + h.y, u1 - h.x, v1 - h.y};
}

}  // namespace

namespace {

// Inlined into the vertex fill (a returned record read back from memory stalls).
inline FlareImageRect imageRectOf(uint32_t image, Vector2 h, int32_t layout) {
    // A negative layout comes only from bad data; it is drawn as layout 0.
    if (layout < 0) layout = 0;
    if (layout == 0) {
        if (image == 0) return FlareImageRect{h.x, h.y, 1.0f - h.x, 0.5f - h.y};
        const float column = (image & 1u) != 0 ? 0.0f : 1.0f;
        const float row = static_cast<float>((image - 1) / 2);
        return insetCell(column * 0.5f, 0.5f + row * 0.25f, (column + 1.0f) * 0.5f, 0.5f + (row + 1.0f) * 0.25f, h);
    }
    if (layout == 1) {
        if (image == 0) return FlareImageRect{0.0f, 0.0f, 1.0f - h.x, 0.5f - h.y};
        if (image == 1) return FlareImageRect{0.0f, 0.5f, 0.5f - h.x, 0.75f - h.y};
        if (image == 2) return FlareImageRect{0.0f, 0.75f, 0.5f - h.x, 1.0f - h.y};
        const float column = (image & 1u) != 0 ? 0.0f : 1.0f;
        const float row = static_cast<float>((image - 3) / 2);
        return insetCell(0.5f + column * 0.25f, 0.5f + row * 0.125f, 0.5f + (column + 1.0f) * 0.25f,
                         0.5f + (row + 1.0f) * 0.125f, h);
    }
    const uint32_t cells = static_cast<uint32_t>(layout - 1);
    const float size = 1.0f / static_cast<float>(cells);
    const float column = static_cast<float>(image % cells);
    const float row = static_cast<float>(image / cells);
    return insetCell(column * size, row * size, (column + 1.0f) * size, (row + 1.0f) * size, h);
}

}  // namespace

FlareImageRect computeFlareImageRect(uint32_t image, const Vector2& h, int32_t layout) {
    return imageRectOf(image, h, layout);
}

namespace {

// The colour bytes after the conversion to linear space: the conversion reads
// bytes, so 256 values cover it; computed once, read from any thread.
struct LinearColorBytes {
    LinearColorBytes() {
        for (int32_t i = 0; i < 256; ++i) bytes[i] = toByte(gammaToLinear(static_cast<float>(i) / 255.0f));
    }
    uint8_t bytes[256];
};

const uint8_t* linearColorBytes() {
    static const LinearColorBytes table;
    return table.bytes;
}

// The colour word as the sum of four table words, one per channel byte: the
// byte (through linearColorBytes for R, G and B in a linear project) already
// shifted to its place in the word, memory order R, G, B, A (B, G, R, A
// swapped) on any host. Computed once, read from any thread.
struct ColorWordTables {
    ColorWordTables() {
        const uint8_t* linear = linearColorBytes();
        for (int32_t space = 0; space < 2; ++space) {
            for (int32_t place = 0; place < 4; ++place) {
                const int32_t shift = std::endian::native == std::endian::little ? 8 * place : 24 - 8 * place;
                for (int32_t i = 0; i < 256; ++i) {
                    const uint32_t byte = space == 1 && place < 3 ? linear[i] : static_cast<uint32_t>(i);
                    words[space][place][i] = byte << shift;
                }
            }
        }
    }
    uint32_t words[2][4][256];  // [linear space][byte place in memory][channel byte]
};

// The four tables a flare's colours go through, red's first.
struct ColorChannelWords {
    const uint32_t* channel[4];
};

ColorChannelWords colorChannelWords(bool linearColor, bool swapColorBytes) {
    static const ColorWordTables tables;
    const auto& space = tables.words[linearColor ? 1 : 0];
    return ColorChannelWords{{space[swapColorBytes ? 2 : 0], space[1], space[swapColorBytes ? 0 : 2], space[3]}};
}

inline uint32_t packColorBytes(uint32_t r, uint32_t g, uint32_t b, uint32_t a, const ColorChannelWords& words) {
    return words.channel[0][r] | words.channel[1][g] | words.channel[2][b] | words.channel[3][a];
}

inline uint32_t packColor(float red, float green, float blue, float alpha, const ColorChannelWords& words) {
    return packColorBytes(toByte(red), toByte(green), toByte(blue), toByte(alpha), words);
}

#if ENGINE_MATH_SSE
// packColor on the four channels at once, r in lane 0: the same clamp, scale
// and rounding per channel.
inline uint32_t packColorLanes(__m128 rgba, const ColorChannelWords& words) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(rgba, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i bytes =
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128i halves = _mm_packs_epi32(bytes, bytes);
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
    return packColorBytes(packed & 0xffu, (packed >> 8) & 0xffu, (packed >> 16) & 0xffu, packed >> 24, words);
}
#endif

}  // namespace

uint32_t packFlareColor(const ColorRGBAf& color, bool linearColor, bool swapColorBytes) {
    return packColor(color.r, color.g, color.b, color.a, colorChannelWords(linearColor, swapColorBytes));
}

void writeWorldSpaceFlareQuad(uint8_t* vertices, float k, float l, const Vector2& a, const Vector2& b,
                              uint32_t color, const Matrix4x4& inverseView, const Vector3& w, bool rotate) {
    const Vector3 cameraPosition(inverseView.get(0, 3), inverseView.get(1, 3), inverseView.get(2, 3));
    const Vector3 cameraUp(inverseView.get(0, 1), inverseView.get(1, 1), inverseView.get(2, 1));
    const Vector3 facing(cameraPosition.x - w.x, cameraPosition.y - w.y, cameraPosition.z - w.z);
    Matrix3x3 basis;
    if (!lookRotationMatrix(facing, rotate ? kFlareWorldUp : cameraUp, basis)) {
        lookRotationMatrix(facing, rotate ? kFlareWorldRetryUp : cameraUp, basis);
    }
    const Vector3 r(basis.get(0, 0), basis.get(1, 0), basis.get(2, 0));
    const Vector3 u(basis.get(0, 1), basis.get(1, 1), basis.get(2, 1));
    auto corner = [&](float rs, float us) {
        return Vector3(w.x + r.x * rs + u.x * us, w.y + r.y * rs + u.y * us, w.z + r.z * rs + u.z * us);
    };
    const Vector3 p0 = corner(-k, -l);
    const Vector3 p1 = corner(l, -k);
    const Vector3 p2 = corner(k, l);
    const Vector3 p3 = corner(-l, k);
    writeVertex(vertices, p0.x, p0.y, p0.z, color, a.x, a.y);
    writeVertex(vertices + kFlareVertexStride, p1.x, p1.y, p1.z, color, b.x, a.y);
    writeVertex(vertices + 2 * kFlareVertexStride, p2.x, p2.y, p2.z, color, b.x, b.y);
    writeVertex(vertices + 3 * kFlareVertexStride, p3.x, p3.y, p3.z, color, a.x, b.y);
}

void writeFlareVertices(const FlareRenderRecord& record, const FlareElement* elements, uint8_t* vertices) {
    Vector3 v;
    if (record.directional) {
        const Vector3 back(-record.position.x * record.directionalDistance,
                           -record.position.y * record.directionalDistance,
                           -record.position.z * record.directionalDistance);
        v = record.viewMatrix.multiplyVector3(back);
    } else {
        v = record.viewMatrix.multiplyPoint3(record.position);
    }
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    const Vector2 d = length > kFlareDirectionEpsilon ? Vector2(v.x / length, v.y / length) : Vector2(1.0f, 0.0f);
    float b = record.brightness;
    if (record.useFog) {
        const float fog = record.fogDensity * v.z;
        b *= std::exp(-(fog * fog));
    }
    const float s = linearToGammaFast(b);
    // The record's fields as locals: the vertex stores go through byte
    // pointers, which may alias the record, so fields read in the loop would
    // be loaded again after every store.
    const ColorChannelWords words = colorChannelWords(record.linearColor, record.swapColorBytes);
    const bool worldSpace = record.worldSpace;
    const Vector2 halfTexel = record.halfTexel;
    const int32_t layout = record.textureLayout;
    const int32_t count = record.elementCount;
#if ENGINE_MATH_SSE
    const __m128 sourceColor = _mm_loadu_ps(&record.color.r);
#else
    const ColorRGBAf sourceColor = record.color;
#endif
    // The quads first with the colour words left 0, then the colours: the
    // colour waits on the brightness curve and its byte conversions, and so
    // those chains run beside the quads' stores instead of holding them up.
    for (int32_t i = 0; i < count; ++i) {
        const FlareElement& e = elements[i];
        const FlareImageRect cell = imageRectOf(e.imageIndex, halfTexel, layout);
        float half = e.size * v.z * kFlareElementScale;
        if (e.scaleWithBrightness) half *= b;
        const float k = e.rotate ? d.x * half * kFlareRotationExtent : half;
        const float l = e.rotate ? d.y * half * kFlareRotationExtent : half;
        const float p = e.axisPosition;
        const float cx = (1.0f - p) * v.x;
        const float cy = (1.0f - p) * v.y;
        uint8_t* quad = vertices + size_t(i) * 4 * kFlareVertexStride;
        if (worldSpace) {
            const Vector3 w = record.inverseViewMatrix.multiplyPoint3(Vector3(cx, cy, v.z));
            writeWorldSpaceFlareQuad(quad, k, l, Vector2(cell.uMin, 1.0f - cell.vMin),
                                     Vector2(cell.uMax, 1.0f - cell.vMax), 0, record.inverseViewMatrix, w, e.rotate);
            continue;
        }
        writeViewQuad(quad, cx, cy, v.z, k, l, 0, cell.uMin, cell.uMax, 1.0f - cell.vMin, 1.0f - cell.vMax);
    }
    for (int32_t i = 0; i < count; ++i) {
        const FlareElement& e = elements[i];
        // The element's colour, times the source's and faded, or times the brightness.
        const bool source = e.useSourceColor;
        const float fade = !source || e.fadeWithBrightness ? s : 1.0f;
#if ENGINE_MATH_SSE
        const __m128 tint = _mm_mul_ps(_mm_loadu_ps(&e.color.r), source ? sourceColor : _mm_set1_ps(1.0f));
        const uint32_t packed = packColorLanes(_mm_mul_ps(tint, _mm_set1_ps(fade)), words);
#else
        const float r = e.color.r * (source ? sourceColor.r : 1.0f) * fade;
        const float g = e.color.g * (source ? sourceColor.g : 1.0f) * fade;
        const float bl = e.color.b * (source ? sourceColor.b : 1.0f) * fade;
        const float a = e.color.a * (source ? sourceColor.a : 1.0f) * fade;
        const uint32_t packed = packColor(r, g, bl, a, words);
#endif
        uint8_t* quad = vertices + size_t(i) * 4 * kFlareVertexStride;
        for (uint32_t corner = 0; corner < 4; ++corner) {
            std::memcpy(quad + corner * kFlareVertexStride + kFlareColorOffset, &packed, sizeof(packed));
        }
    }
}

namespace {

// The jobs' block: the chunk list first (the job data), then per flare its
// output chunk, the byte offset of its record in the data area, and the data
// area with each record followed by its elements.
struct FlareJobBlock {
    GeometryJobChunkList list;
    GeometryJobChunk* chunks;
    uint32_t* recordOffsets;
    uint8_t* data;
};

void buildFlareGeometryJob(void* jobData, uint32_t index) {
    auto* block = static_cast<FlareJobBlock*>(jobData);
    uint8_t* vertices = block->chunks[index].vertexPointer;
    if (vertices == nullptr) return;
    const auto* record = reinterpret_cast<const FlareRenderRecord*>(block->data + block->recordOffsets[index]);
    const auto* elements = reinterpret_cast<const FlareElement*>(record + 1);
    writeFlareVertices(*record, elements, vertices);
}

void freeFlareJobBlock(void* jobData) { memFree(jobData, kMemFrame); }

struct SelectedFlare {
    const FlareEntry* entry;
    FlareAsset* asset;
    TextureBase* texture;
    float fade;
};

constexpr int32_t kStackSelectionCount = static_cast<int32_t>(kStackSelectionBytes / sizeof(SelectedFlare)) - 1;

}  // namespace

void FlareManager::render(const Matrix4x4& view, const FlareCameraView* camera, ShaderPassContext& context) {
    DefaultShaderTable* table = getDefaultShaderTable();
    MaterialAsset* material =
        table != nullptr ? table->getOrCreateMaterial(*table->entryForKind(kFlareSprites), &flareMaterial_, 1) : nullptr;
    if (material == nullptr) return;
    ShaderAsset* shader = material->shaderOrFallback();
    const int32_t subShaderIndex = shader != nullptr ? shader->getActiveSubShaderIndex() : 0;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (camera == nullptr || device == nullptr) return;

    Matrix4x4 inverseView;
    Matrix4x4::invert(view, inverseView);
    SceneEnvironmentSettings* environment = getSceneEnvironmentSettings();
    const float fogDensity =
        environment != nullptr && environment->fogEnabled() ? environment->fogDensity() : 0.0f;
    const float directionalDistance = camera->nearClip * 2.0f;

    updateOcclusion(*camera);
    if (entries_.size() == 0) return;
    const float* fades = cameraFades(camera->camera);
    if (fades == nullptr) return;

    SelectedFlare stackSelection[kStackSelectionCount];
    SelectedFlare* selected = stackSelection;
    if (entries_.size() > kStackSelectionCount) {
        selected = static_cast<SelectedFlare*>(memAllocateSimple(sizeof(SelectedFlare) * size_t(entries_.size()),
                                                                 kMemScratch, alignof(SelectedFlare), __FILE__,
                                                                 __LINE__));
    }
    int32_t count = 0;
    uint32_t elementTotal = 0;
    for (int32_t i = 0; i < entries_.size(); ++i) {
        const FlareEntry& entry = entries_[i];
        if (!entry.used || !(fades[i] > 0.0f)) continue;
        FlareAsset* asset = resolveInstanceIdAs<FlareAsset>(entry.flare);
        TextureBase* texture = asset != nullptr ? asset->getTexture() : nullptr;
        if (texture == nullptr) continue;
        selected[count++] = SelectedFlare{&entry, asset, texture, fades[i]};
        elementTotal += static_cast<uint32_t>(asset->elements().size());
    }
    auto freeSelection = [&] {
        if (selected != stackSelection) memFree(selected, kMemScratch);
    };
    if (count == 0) {
        freeSelection();
        return;
    }

    const uint32_t dataBytes = static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(FlareRenderRecord)) +
                               elementTotal * static_cast<uint32_t>(sizeof(FlareElement));
    FlareJobBlock* block = nullptr;
    BatchAllocation batch;
    const int32_t root = batch.add(&block, -1, sizeof(FlareJobBlock), 1, alignof(FlareJobBlock));
    batch.add(reinterpret_cast<void*>(offsetof(FlareJobBlock, chunks)), root, sizeof(GeometryJobChunk),
              static_cast<uint32_t>(count), alignof(GeometryJobChunk));
    batch.add(reinterpret_cast<void*>(offsetof(FlareJobBlock, recordOffsets)), root, sizeof(uint32_t),
              static_cast<uint32_t>(count), alignof(uint32_t));
    batch.add(reinterpret_cast<void*>(offsetof(FlareJobBlock, data)), root, 1, dataBytes, alignof(Matrix4x4));
    if (batch.commit(kMemFrame) == nullptr) {
        freeSelection();
        return;
    }

    const bool linearColor = getActiveColorSpace() == 1;
    const GpuCaps* caps = getGpuCaps();
    const bool swapColorBytes = caps != nullptr && caps->swappedColorOrder;
    uint32_t offset = 0;
    for (int32_t f = 0; f < count; ++f) {
        const SelectedFlare& flare = selected[f];
        const DynamicArray<FlareElement>& elements = flare.asset->elements();
        block->recordOffsets[f] = offset;
        auto* record = new (block->data + offset) FlareRenderRecord;
        record->viewMatrix = view;
        record->inverseViewMatrix = inverseView;
        record->brightness = flare.fade * flare.entry->brightness;
        record->color = flare.entry->color;
        record->textureLayout = flare.asset->textureLayout();
        record->useFog = flare.asset->useFog();
        record->position = flare.entry->position;
        record->directional = flare.entry->directional;
        record->fogDensity = fogDensity;
        record->directionalDistance = directionalDistance;
        record->halfTexel = Vector2(flare.texture->getTexelWidth() * 0.5f, flare.texture->getTexelHeight() * 0.5f);
        record->elementCount = elements.size();
        record->worldSpace = camera->worldSpace;
        record->linearColor = linearColor;
        record->swapColorBytes = swapColorBytes;
        if (elements.size() > 0) {
            std::memcpy(static_cast<void*>(record + 1), elements.data(), sizeof(FlareElement) * size_t(elements.size()));
        }
        offset += static_cast<uint32_t>(sizeof(FlareRenderRecord) + sizeof(FlareElement) * size_t(elements.size()));
        GeometryJobChunk& chunk = block->chunks[f];
        chunk = GeometryJobChunk{};
        chunk.vertexCount = 4u * static_cast<uint32_t>(elements.size());
        chunk.vertexStride = kFlareVertexStride;
    }

    block->list = GeometryJobChunkList{block->chunks, static_cast<uint32_t>(count), device->allocateGeometryJobHandle()};
    const GeometryJobHandle handle = block->list.slotId;
    // The completion frees the block: nothing of it is read afterwards.
    GeometryChunk allocation;
    device->scheduleGeometryJob(&buildFlareGeometryJob, &freeFlareJobBlock, &block->list,
                                static_cast<uint32_t>(count), kPrimitiveQuads, &allocation);
    device->finishGeometryJob(handle);

    const Matrix4x4 savedView = *device->getViewMatrix();
    const Matrix4x4 savedWorld = *device->getWorldMatrix();
    const Matrix4x4 identity = Matrix4x4::identity();
    if (!camera->worldSpace) device->setViewMatrix(&identity);
    device->setWorldMatrix(&identity);

    DynamicGeometryBuffer* pool = device->getDynamicGeometryBuffer();
    const PropertyNameId textureProperty = propertyIdOf(kFlareTextureProperty);
    const uint32_t* channels = nullptr;
    uint32_t runStart = 0;
    uint32_t runVertices = 0;
    auto drawRun = [&] {
        if (runVertices == 0 || pool == nullptr || allocation.vertexPointer == nullptr) return;
        const uint32_t requested = channels != nullptr ? channels[0] : 0;
        DeviceVertexDeclaration* declaration =
            VertexDeclarationCache::getOrCreate(gLayoutPositionColorUV0.entry, requested, nullptr);
        const GeometrySubRange range{kFlareVertexStride, runStart, runVertices, 0, runVertices / 4 * 6};
        pool->drawChunk(allocation, channels, gLayoutPositionColorUV0.channelMask, declaration, &range, 1);
        runStart += kFlareVertexStride * runVertices;
        runVertices = 0;
    };
    TextureBase* current = nullptr;
    for (int32_t f = 0; f < count; ++f) {
        const SelectedFlare& flare = selected[f];
        if (f == 0 || flare.texture != current) {
            drawRun();
            current = flare.texture;
            context.properties.setTexture(textureProperty, current);
            channels = material->applyPass(0, context, subShaderIndex, true);
        }
        runVertices += 4u * static_cast<uint32_t>(flare.asset->elements().size());
    }
    drawRun();

    // The view first: setting a view resets the world matrix.
    if (!camera->worldSpace) device->setViewMatrix(&savedView);
    device->setWorldMatrix(&savedWorld);
    freeSelection();
}

}  // namespace engine
