/*
 * Builds a sprite's mesh, keeps its texture coordinates in step with its texture, and keeps the
 * list of renderers that show it. initialize stores the layout in pixels, makes either a quad or a
 * tight mesh in world units and marks the UVs as stale; finishSetup or refreshUVs then derives
 * them from the positions through uvTransform. Geometry is reference-counted and may be shared, so
 * writers go through unshareGeometry first. setGeometry replaces the mesh after checking all of
 * its input. Renderers hang on an intrusive ring that is emptied before the sprite goes away.
 */
#include "renderers/sprites/SpriteAsset.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureBase.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/sprites/SpriteMeshGeneration.h"
#include "renderers/sprites/SpriteQuadRenderer.h"

namespace engine {

namespace {

ClassDescriptor gSpriteAssetDescriptor{};

constexpr float kHalf = 0.5f;
constexpr float kUnit = 1.0f;

// Looks the object up anew by its id on each call and returns null when the id is 0, names nothing
// or names an object of another class. The class check is what makes the cast valid.
TextureBase* resolveTextureReference(const ObjectReference& reference) {
    if (reference.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    if (object == nullptr || !object->isDerivedFrom(*TextureBase::staticDescriptor())) return nullptr;
    return static_cast<TextureBase*>(object);
}

// A tight mesh traced from the image needs this; without it initialize falls back to the quad
// unless the caller brings an outline.
bool keepsReadablePixels(const TextureBase* texture) {
    if (texture == nullptr || !texture->isDerivedFrom(*FlatTexture::staticDescriptor())) return false;
    return static_cast<const FlatTexture*>(texture)->isReadable();
}

// The hook is installed when the class starts up and withdrawn when it shuts down.
void initSpriteAssetClass() { setSpriteRefreshHook(&markAllSpriteAssetsUVDirty); }
void cleanupSpriteAssetClass() { setSpriteRefreshHook(nullptr); }

}  // namespace

// ---- SpriteGeometryData ----

SpriteGeometryData::SpriteGeometryData(const SpriteGeometryData& other) : RefCountedData() {
    // The base is constructed afresh, so the copy takes over the vertices and indices but not the
    // reference count of other.
    vertices = other.vertices;
    indices = other.indices;
}

SpriteGeometryData* SpriteGeometryData::create() {
    // The object is constructed in place in engine memory, and a failed allocation comes back as
    // null, which the callers have to check.
    void* block = memAllocate(sizeof(SpriteGeometryData), 16, kMemSpriteGeometry, 1, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) SpriteGeometryData() : nullptr;
}

SpriteGeometryData* SpriteGeometryData::copy() const {
    void* block = memAllocate(sizeof(SpriteGeometryData), 16, kMemSpriteGeometry, 1, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) SpriteGeometryData(*this) : nullptr;
}

// ---- SpriteRenderData ----

SpriteRenderData::SpriteRenderData() : geometry(SpriteGeometryData::create()) {}

SpriteRenderData::~SpriteRenderData() {
    // Gives up this record's own reference; a block that others still hold lives on.
    if (geometry != nullptr) geometry->release();
}

// The block returned may be shared with other records, so it is for reading; writers use
// unshareGeometry.
SpriteGeometryData* SpriteRenderData::getGeometry() {
    if (geometry == nullptr) geometry = SpriteGeometryData::create();
    return geometry;
}

SpriteGeometryData* SpriteRenderData::unshareGeometry() {
    if (geometry == nullptr) return getGeometry();
    if (geometry->referenceCount() == 1) return geometry;
    SpriteGeometryData* copy = geometry->copy();
    // When the copy fails the shared block stays attached and unchanged, and the caller gets null
    // and must skip its writes. The old reference is released after the copy exists.
    if (copy == nullptr) return nullptr;
    geometry->release();
    geometry = copy;
    return geometry;
}

void SpriteRenderData::buildQuad(const float rect[4], const float rectOffset[2], float pixelsToUnits) {
    SpriteGeometryData* data = unshareGeometry();
    const float hw = rect[2] * kHalf;
    const float hh = rect[3] * kHalf;
    const float ox = rectOffset[0];
    const float oy = rectOffset[1];
    const float p = pixelsToUnits;
    // Takes a position back to texture pixels: x * p + offset. With rect {10, 20, 100, 50}, the
    // pivot at the lower left (rectOffset -50, -25) and p = 100, the right edge lies at x = 1 and
    // maps to 1 * 100 + 10 = 110. Written before the null check, so the transform is set even
    // without geometry.
    uvTransform[0] = p;
    uvTransform[1] = rect[0] + hw + ox;
    uvTransform[2] = p;
    uvTransform[3] = rect[1] + hh + oy;
    if (data == nullptr) return;
    const float left = (-hw - ox) / p;
    const float right = (hw - ox) / p;
    const float top = (hh - oy) / p;
    const float bottom = (-hh - oy) / p;
    data->vertices.resize(4);
    // The UVs are placeholders until computeUVs fills them.
    data->vertices[0] = SpriteVertex{Vector3(left, top, 0.0f), Vector2(0.0f, 0.0f)};
    data->vertices[1] = SpriteVertex{Vector3(right, top, 0.0f), Vector2(0.0f, 0.0f)};
    data->vertices[2] = SpriteVertex{Vector3(left, bottom, 0.0f), Vector2(0.0f, 0.0f)};
    data->vertices[3] = SpriteVertex{Vector3(right, bottom, 0.0f), Vector2(0.0f, 0.0f)};
    // Two triangles that share the edge between vertices 1 and 2, both clockwise with y pointing
    // up.
    static constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
    data->indices.resize(6);
    for (int32_t i = 0; i < 6; ++i) data->indices[i] = kQuadIndices[i];
}

void SpriteRenderData::computeUVs(TextureBase& texture, const float pivot[2], const float rect[4]) {
    SpriteGeometryData* data = unshareGeometry();
    // Cleared before the early returns, so with no geometry or an unknown mode the UVs keep their
    // values and are not retried until the flag is set again.
    uvDirty = 0;
    if (data == nullptr) return;
    const float w = static_cast<float>(texture.getWidth());
    const float h = static_cast<float>(texture.getHeight());
    const uint32_t mode = uvMode();
    if (mode > kSpriteUVSwapAxes) return;
    const float sx = uvTransform[0];
    const float ox = uvTransform[1];
    const float sy = uvTransform[2];
    const float oy = uvTransform[3];
    // The mirror edges, once per call.
    const float pivotX = rect[2] * pivot[0];
    // With the transform of buildQuad, ox - pivotX is the left side of rect, so r is the right
    // side of textureRect in texture pixels. For rect x 10, width 100 and a full textureRect, r is
    // 110; a texture 200 wide gives uR = 0.55 and uL = 0.05.
    const float r = ox - pivotX + textureRect[2] + textureRectOffset[0];
    const float uR = r / w;
    const float uL = (r - textureRect[2]) / w;
    const float pivotY = pivot[1] * rect[3];
    const float t = oy - pivotY + textureRect[3] + textureRectOffset[1];
    const float vT = t / h;
    const float vB = (t - textureRect[3]) / h;
    for (SpriteVertex& vertex : data->vertices) {
        const float x = vertex.position.x;
        const float y = vertex.position.y;
        float u = 0.0f;
        float v = 0.0f;
        if (mode == kSpriteUVSwapAxes) {
            // The axes trade places: y with the x scale and offset gives u, and x gives v.
            // Mirroring does not apply in this mode.
            const float px = sx * y;
            u = (px + ox) / w;
            const float py = sy * x;
            v = (py + oy) / h;
        } else {
            const float px = sx * x;
            u = (px + ox) / w;
            const float py = sy * y;
            v = (py + oy) / h;
            if (mode == kSpriteUVMirrorU || mode == kSpriteUVMirrorBoth) {
                // Reflects u about the middle of textureRect, as uR + uL - u: 0.05 becomes 0.55
                // and the reverse.
                const float d = uR - u;
                u = d + uL;
            }
            if (mode == kSpriteUVMirrorV || mode == kSpriteUVMirrorBoth) {
                const float d = vT - v;
                v = d + vB;
            }
        }
        vertex.uv = Vector2(u, v);
    }
}

void SpriteRenderData::refreshUVs(bool force, const float pivot[2], const float rect[4]) {
    if (uvDirty == 0 && !force) return;
    TextureBase* resolved = resolveTextureReference(texture);
    // The flag stays set, so a later call tries again once the texture can be resolved.
    if (resolved == nullptr) return;
    computeUVs(*resolved, pivot, rect);
}

void SpriteRenderData::setVertices(const Vector2* points, int32_t count, const float pivot[2], const float rect[4],
                                   float pixelsToUnits) {
    SpriteGeometryData* data = unshareGeometry();
    if (data == nullptr) return;
    data->vertices.resize(count);
    // Points arrive in pixels from the corner of the rectangle and leave in world units from the
    // pivot. With a rect of 100 x 50, a centred pivot and 100 pixels per unit, (100, 50) becomes
    // (0.5, 0.25).
    const float pivotX = pivot[0] * rect[2];
    const float pivotY = pivot[1] * rect[3];
    for (int32_t i = 0; i < count; ++i) {
        const float x = (points[i].x - pivotX) / pixelsToUnits;
        const float y = (points[i].y - pivotY) / pixelsToUnits;
        data->vertices[i] = SpriteVertex{Vector3(x, y, 0.0f), Vector2(0.0f, 0.0f)};
    }
    // Reads uvTransform, which must therefore be up to date before this method is called. Without
    // a texture the UVs stay zero.
    if (TextureBase* resolved = resolveTextureReference(texture)) computeUVs(*resolved, pivot, rect);
}

void SpriteRenderData::setIndices(const uint16_t* source, int32_t count) {
    // The indices are not checked against the vertices here; setGeometry does that before it
    // calls.
    SpriteGeometryData* data = unshareGeometry();
    if (data == nullptr) return;
    data->indices.resize(count);
    for (int32_t i = 0; i < count; ++i) data->indices[i] = source[i];
}

// ---- SpriteAsset ----

SpriteAsset::SpriteAsset(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {
    // A ring whose head points to itself is empty. Linked nodes hold the address of this head, so
    // the sprite must stay where it is in memory.
    renderers_.next = &renderers_;
    renderers_.previous = &renderers_;
}

// Finds the ring already empty if prepareForDestruction has run.
SpriteAsset::~SpriteAsset() { detachRenderers(); }

ClassDescriptor* SpriteAsset::staticDescriptor() { return &gSpriteAssetDescriptor; }
const ClassDescriptor* SpriteAsset::classDescriptor() const { return &gSpriteAssetDescriptor; }

ReflectedObject* createSpriteAsset(MemoryLabel label, int32_t mode) {
    return createObjectFactory<SpriteAsset>(label, mode);
}

void registerSpriteAssetClass() {
    ClassRegistration record =
        makeClassRegistration(&gSpriteAssetDescriptor, NamedAsset::staticDescriptor(), &createSpriteAsset,
                              kClassNameSpriteAsset, kClassIdSpriteAsset, sizeof(SpriteAsset), false);
    // The hooks have to be in the record before it is registered.
    record.startupHook = &initSpriteAssetClass;
    record.shutdownHook = &cleanupSpriteAssetClass;
    registerClassRecord(record);
}

void markAllSpriteAssetsUVDirty() {
    DynamicArray<ReflectedObject*> sprites(kMemSmallArray);
    collectObjectsOfType(SpriteAsset::staticDescriptor(), sprites, false);
    // Just sets the flags; the UVs are recomputed when finishSetup or refreshUVs next runs for the
    // sprite.
    for (ReflectedObject* object : sprites) static_cast<SpriteAsset*>(object)->getRenderDataRecord().uvDirty = 1;
}

TextureBase* SpriteAsset::resolveTexture() const { return resolveTextureReference(renderData_.texture); }

void SpriteAsset::initialize(TextureBase* texture, const float rect[4], const float pivot[2], float pixelsToUnits,
                             uint32_t extrude, int32_t meshType, const float border[4], float tolerance,
                             bool useOutline, PolygonPathList* outlinePaths) {
    for (int i = 0; i < 4; ++i) rect_[i] = rect[i];
    pivot_[0] = pivot[0];
    pivot_[1] = pivot[1];
    const float pivotWidth = rect_[2] * pivot_[0];
    const float pivotHeight = rect_[3] * pivot_[1];
    // The distance in pixels from the centre of the rectangle to the pivot: for a width of 100, a
    // pivot of 0.5 gives 0 and a pivot of 0 gives -50.
    rectOffset_[0] = pivotWidth - rect_[2] * kHalf;
    rectOffset_[1] = pivotHeight - rect_[3] * kHalf;
    // Zero, negative and NaN values keep the previous scale, because sizes are divided by it.
    if (pixelsToUnits > 0.0f) pixelsToUnits_ = pixelsToUnits;
    extrude_ = extrude;
    for (int i = 0; i < 4; ++i) border_[i] = border[i];
    customOutline_ = useOutline ? 1 : 0;
    renderData_.texture = ObjectReference{texture != nullptr ? texture->getInstanceId() : 0};

    // An outline from the caller forces the tight path whatever the size or texture. Otherwise the
    // mesh type must be 1, both sides long enough and the pixels readable.
    const bool tight = useOutline || (meshType == 1 && rect_[2] >= kMinTightSpriteSize &&
                                      rect_[3] >= kMinTightSpriteSize && keepsReadablePixels(texture));
    if (tight) {
        SpriteGeometryData* data = renderData_.unshareGeometry();
        // Relative to the corner of rect. It starts as the whole rectangle, which is what
        // textureRect becomes when no geometry can be allocated.
        float covered[4] = {0.0f, 0.0f, rect_[2], rect_[3]};
        if (data != nullptr) {
            SpriteMeshRequest request;
            request.texture = renderData_.texture;
            request.pixelsToUnits = pixelsToUnits_;
            request.rect = rect_;
            request.rectOffset = rectOffset_;
            request.tolerance = tolerance;
            request.alphaThreshold = 0;
            request.keepHoles = true;
            request.extrude = extrude_;
            request.mode = 1;
            request.useCustomPaths = useOutline;
            request.paths = outlinePaths;
            // The generator gets pointers straight into the block, which is why it had to be
            // unshared first.
            request.vertices = &data->vertices;
            request.indices = &data->indices;
            request.coveredRect = covered;
            request.uvTransform = renderData_.uvTransform;
            generateSpriteMesh(request);
        }
        renderData_.textureRect[0] = covered[0] + rect_[0];
        renderData_.textureRect[1] = covered[1] + rect_[1];
        renderData_.textureRect[2] = covered[2];
        renderData_.textureRect[3] = covered[3];
        renderData_.settings |= kSpriteSettingTightMesh;
    } else {
        renderData_.buildQuad(rect_, rectOffset_, pixelsToUnits_);
        for (int i = 0; i < 4; ++i) renderData_.textureRect[i] = rect_[i];
        // The flag follows the requested type, so a sprite that asked for a tight mesh but got the
        // quad still carries it.
        renderData_.settings = (renderData_.settings & ~kSpriteSettingTightMesh) |
                               ((static_cast<uint32_t>(meshType) & 1u) != 0 ? kSpriteSettingTightMesh : 0u);
    }
    renderData_.uvDirty = 1;
    // Derived from textureRect, so it has to come after both branches. A covered area starting 5
    // pixels into a rect at x = 10 gives textureRect 15 and offset 5.
    renderData_.textureRectOffset[0] = renderData_.textureRect[0] - rect_[0];
    renderData_.textureRectOffset[1] = renderData_.textureRect[1] - rect_[1];
}

void SpriteAsset::finishSetup(int32_t mode) {
    (void)mode;
    if (renderData_.uvDirty == 0) return;
    // If the texture cannot be resolved yet, the UVs stay marked for a later refreshUVs.
    if (TextureBase* texture = resolveTexture()) renderData_.computeUVs(*texture, pivot_, rect_);
}

void SpriteAsset::prepareForDestruction() {
    // The renderers are told before the base class begins its own teardown.
    detachRenderers();
    NamedAsset::prepareForDestruction();
}

void SpriteAsset::RendererLink::unlink() {
    // A null next marks a node outside any ring, so unlinking twice does nothing. The head is a
    // node too, so the ends need no special case.
    if (next == nullptr) return;
    next->previous = previous;
    previous->next = next;
    next = nullptr;
    previous = nullptr;
}

void SpriteAsset::addRendererLink(SpriteQuadRenderer& renderer) {
    RendererLink& link = renderer.spriteLinkNode();
    // A node can be in one ring at a time, so adding a renderer here takes it away from the sprite
    // it was linked to.
    link.unlink();
    link.owner = &renderer;
    link.next = renderers_.next;
    link.previous = &renderers_;
    // The old first node must learn of the new one before renderers_.next is overwritten. In an
    // empty ring that node is the head itself.
    renderers_.next->previous = &link;
    renderers_.next = &link;
}

int32_t SpriteAsset::linkedRendererCount() const {
    int32_t count = 0;
    for (const RendererLink* link = renderers_.next; link != &renderers_; link = link->next) ++count;
    return count;
}

void SpriteAsset::detachRenderers() {
    while (renderers_.next != &renderers_) {
        RendererLink* link = renderers_.next;
        // The node leaves the ring before its owner is told, so the ring gets shorter with each
        // pass and the loop comes to an end.
        link->unlink();
        if (link->owner != nullptr) link->owner->clearSpriteLink();
    }
}

// Returns an empty string for valid geometry, otherwise the second half of a sentence that the
// callers complete with the sprite's name. An empty triangle list is valid.
StdString SpriteAsset::findGeometryFault(int32_t pointCount, const uint16_t* indices, int32_t indexCount) {
    if (pointCount >= 65536) return formatString("holds %d points; a sprite holds at most 65535", pointCount);
    if (pointCount < 0 || indexCount < 0 || indexCount % 3 != 0) {
        return formatString("has %d indices; its triangle list needs a multiple of 3", indexCount);
    }
    for (int32_t i = 0; i < indexCount; ++i) {
        // With 4 points the highest valid index is 3; an index of 4 is refused.
        if (indices[i] >= pointCount) {
            return formatString("has a triangle list of %d indices that names point %u past its %d points", indexCount,
                                static_cast<uint32_t>(indices[i]), pointCount);
        }
    }
    return StdString();
}

void SpriteAsset::checkStoredGeometry() {
    SpriteGeometryData* data = renderData_.geometry;
    if (data == nullptr) return;
    const StdString fault = findGeometryFault(data->vertices.size(), data->indices.data(), data->indices.size());
    if (fault.empty()) return;
    const StdString text = formatString("Sprite '%s' is stored with geometry that %s; it is read without geometry",
                                        getName(), fault.c_str());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
    // Other holders of a shared block keep their contents. The pointer is fetched again because
    // unsharing may have replaced the block.
    data = renderData_.unshareGeometry();
    if (data == nullptr) return;
    data->vertices.clear();
    data->indices.clear();
}

bool SpriteAsset::setGeometry(const Vector2* points, int32_t pointCount, const uint16_t* indices, int32_t indexCount) {
    const int32_t id = getInstanceId();
    // All input is checked before the first write, so a false result leaves the sprite as it was.
    const StdString fault = findGeometryFault(pointCount, indices, indexCount);
    if (!fault.empty()) {
        const StdString text = formatString("Sprite '%s': the new geometry %s", getName(), fault.c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
        return false;
    }
    for (int32_t i = 0; i < pointCount; ++i) {
        const Vector2& point = points[i];
        // Written so that a NaN coordinate is refused too.
        if (!(point.x >= 0.0f && point.y >= 0.0f && point.x <= rect_[2] && point.y <= rect_[3])) {
            reportError(formatString("A sprite's points must lie inside its rectangle of %g x %g pixels",
                                     static_cast<double>(rect_[2]), static_cast<double>(rect_[3]))
                            .c_str(),
                        0, __FILE__, __LINE__, kReportError, id);
            return false;
        }
    }
    // The same transform as in buildQuad. It must be in place before setVertices, which computes
    // the UVs with it.
    renderData_.uvTransform[0] = pixelsToUnits_;
    renderData_.uvTransform[1] = rect_[0] + rect_[2] * kHalf + rectOffset_[0];
    renderData_.uvTransform[2] = pixelsToUnits_;
    renderData_.uvTransform[3] = rect_[1] + rect_[3] * kHalf + rectOffset_[1];
    renderData_.setVertices(points, pointCount, pivot_, rect_, pixelsToUnits_);
    renderData_.setIndices(indices, indexCount);
    return true;
}

AABB SpriteAsset::computeBounds(float offsetX, float offsetY, bool mirrorX, bool mirrorY) const {
    const float hw = rect_[2] / pixelsToUnits_ * kHalf;
    const float hh = rect_[3] / pixelsToUnits_ * kHalf;
    const float ox = rectOffset_[0] / pixelsToUnits_;
    const float oy = rectOffset_[1] / pixelsToUnits_;
    float x1 = offsetX - ox - hw;
    float y1 = offsetY - oy + hh;
    float x2 = offsetX - ox + hw;
    float y2 = offsetY - oy - hh;
    // Mirrors about the origin after the offset was added, so the offset is mirrored too. Negating
    // swaps the ends: -1..3 becomes -3..1, with x1 still the smaller.
    if (mirrorX) {
        const float a = -x2;
        x2 = -x1;
        x1 = a;
    }
    if (mirrorY) {
        const float a = -y2;
        y2 = -y1;
        y1 = a;
    }
    // The box starts inside out, with a huge minimum and a hugely negative maximum, so the first
    // point sets both.
    CornerBox box{kLargeVector, -kLargeVector};
    encapsulatePoint(box, Vector3(x1, y1, kSpriteBoundsFrontDepth));
    encapsulatePoint(box, Vector3(x2, y2, kSpriteBoundsBackDepth));
    AABB out;
    minMaxToAABB(out, box);
    return out;
}

void SpriteAsset::getPadding(float out[4]) const {
    const float* t = renderData_.textureRect;
    const float* o = renderData_.textureRectOffset;
    out[0] = o[0];
    out[1] = o[1];
    // Left, bottom, right, top: for a rect 100 wide with a covered part that starts at 5 and is 80
    // wide, the left padding is 5 and the right 100 - 85 = 15.
    out[2] = rect_[2] - (t[2] + o[0]);
    out[3] = rect_[3] - (t[3] + o[1]);
}

void SpriteAsset::getOuterUV(float out[4]) const {
    TextureBase* texture = resolveTexture();
    if (texture == nullptr) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = kUnit;
        out[3] = kUnit;
        return;
    }
    float texel[2];
    texture->getTexelSize(texel);
    const float* t = renderData_.textureRect;
    // Pixel edges times the size of a texel, as left, bottom, right, top; without a texture the
    // whole 0..1 range is given.
    out[0] = t[0] * texel[0];
    out[1] = t[1] * texel[1];
    out[2] = (t[0] + t[2]) * texel[0];
    out[3] = (t[1] + t[3]) * texel[1];
}

void SpriteAsset::getInnerUV(float out[4]) const {
    TextureBase* texture = resolveTexture();
    if (texture == nullptr) {
        out[0] = 0.0f;
        out[1] = 0.0f;
        out[2] = kUnit;
        out[3] = kUnit;
        return;
    }
    float texel[2];
    texture->getTexelSize(texel);
    const float* t = renderData_.textureRect;
    const float* o = renderData_.textureRectOffset;
    const float padRight = rect_[2] - (t[2] + o[0]);
    const float padTop = rect_[3] - (t[3] + o[1]);
    // Borders are measured from rect while textureRect may be smaller, so the padding is taken
    // off. With rect x 10 and width 100, t[0] = 15, t[2] = 80 and borders of 20, the left line is
    // 20 + 15 - 5 = 30 and the right 95 - (20 - 15) = 90.
    out[0] = (border_[0] + t[0] - o[0]) * texel[0];
    out[1] = (border_[1] + t[1] - o[1]) * texel[1];
    out[2] = (t[0] + t[2] - (border_[2] - padRight)) * texel[0];
    out[3] = (t[1] + t[3] - (border_[3] - padTop)) * texel[1];
}

void SpriteAsset::getOutline(float tolerance, uint8_t alphaThreshold, bool keepHoles, PolygonPathList& paths,
                             int32_t extrude) {
    // A custom outline is recovered from the stored triangles, so the tracing settings have no
    // effect. Its vertices are already in world units and are not scaled.
    if (customOutline_ != 0) {
        paths.setPathCount(1);
        SpriteGeometryData* data = renderData_.getGeometry();
        PolygonPathList::Path& path = paths.path(0);
        path.clear();
        if (data != nullptr) outlineFromTriangles(data->indices, data->vertices, path);
        return;
    }
    SpriteMeshRequest request;
    request.texture = renderData_.texture;
    request.pixelsToUnits = pixelsToUnits_;
    request.rect = rect_;
    request.rectOffset = rectOffset_;
    request.tolerance = tolerance;
    request.alphaThreshold = alphaThreshold;
    request.keepHoles = keepHoles;
    request.extrude = extrude < 0 ? extrude_ : static_cast<uint32_t>(extrude);
    request.mode = 1;
    request.useCustomPaths = false;
    request.paths = &paths;
    generateSpriteMesh(request);
    // Traced paths are in pixels: at 100 pixels per unit, a length of 50 becomes 0.5.
    const float scale = kUnit / pixelsToUnits_;
    for (int32_t p = 0; p < paths.pathCount(); ++p) {
        for (Vector2& point : paths.path(p)) point = point * scale;
    }
}

}  // namespace engine
