// The sprite calls of scripts: creating a sprite from a texture rectangle,
// reading its rectangles, pivot, border, geometry and texture coordinates,
// replacing its geometry; and the sprite quad renderer's sprite, colour,
// flips and bounds.

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/textures/TextureBase.h"
#include "math/Color.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/sprites/SpriteAsset.h"
#include "renderers/sprites/SpriteQuadRenderer.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

using Sprite = SpriteAsset;

// A rectangle as scripts pass it.
struct ScriptRect {
    // Four packed floats in this order. getRect copies the sprite's rectangle over them as raw
    // floats, so the order and the absence of other fields have to stay.
    float x, y, width, height;
};

// The element class comes from the script class cache. Without the cache or the class the result
// is null, and geometryVectors passes that null on to the script.
ScriptArray* newVector2Array(int32_t count) {
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* elementClass = cache != nullptr ? cache->classAt(kScriptCacheVector2Class) : nullptr;
    return elementClass != nullptr ? newScriptArray(elementClass, int32_t(sizeof(Vector2)), count) : nullptr;
}
Vector2* vector2Elements(ScriptArray* array) {
    return static_cast<Vector2*>(getScriptArrayElementAddress(array, 0, int32_t(sizeof(Vector2))));
}

// The vertices' positions (x, y) or texture coordinates of the sprite's geometry.
ScriptArray* geometryVectors(Sprite& s, bool textureCoordinates) {
    // The geometry may be missing; the count is then 0 and the script gets an empty array rather
    // than null.
    const SpriteGeometryData* geometry = s.getRenderDataRecord().getGeometry();
    const int32_t count = geometry != nullptr ? geometry->vertices.size() : 0;
    ScriptArray* array = newVector2Array(count);
    if (array == nullptr) return nullptr;
    Vector2* out = vector2Elements(array);
    for (int32_t i = 0; i < count; ++i) {
        const SpriteVertex& v = geometry->vertices[i];
        // One loop serves both getters. Positions lose their z here, as the script array holds two
        // floats per vertex.
        out[i] = textureCoordinates ? v.uv : Vector2(v.position.x, v.position.y);
    }
    return array;
}

// Copies count floats bytewise into a script-side struct, which must begin with at least that many
// floats; the callers pass 4 for a rectangle, a Vector4 or a colour. The cast to void* says that
// overwriting a class type this way is meant.
template <typename Out>
void writeFloats(Out* out, const float* values, size_t count) {
    std::memcpy(static_cast<void*>(out), values, count * sizeof(float));
}

// ---- Sprites ----

ScriptObject* createSprite(ScriptObject* textureWrapper, const ScriptRect* rectangle, const Vector2* pivot,
                           float pixelsPerUnit, int32_t extrude, int32_t meshType, const Vector4* border) {
    // The return type is spelled out because the body returns both nullptr and a ScriptObject
    // pointer, which lambda deduction would not accept.
    return callStatic([=]() -> ScriptObject* {
        TextureBase* texture = scriptArgumentOfClass<TextureBase>(textureWrapper);
        if (texture == nullptr) return nullptr;
        // The arguments are checked before the sprite is made, so a refused call leaves no object
        // behind. On a 256-wide texture x 200 with width 100 reaches 300 and is refused, while
        // width 56 just fits.
        const ScriptRect r = readScriptValue<ScriptRect>(rectangle);
        const int32_t width = texture->getDataWidth();
        const int32_t height = texture->getDataHeight();
        // Written so that a NaN rectangle is refused too.
        if (!(r.x + r.width <= float(width) && r.y + r.height <= float(height))) {
            raiseScriptInvalidArgumentError(
                "The sprite rectangle (x %g, y %g, width %g, height %g) lies outside the texture of %d x %d pixels",
                double(r.x), double(r.y), double(r.width), double(r.height), width, height);
            return nullptr;
        }
        // Negated for the same reason as the rectangle test: a NaN is refused along with 0 and
        // negative numbers.
        if (!(pixelsPerUnit > 0.0f)) {
            raiseScriptInvalidArgumentError("A sprite's pixels per unit must be above 0, not %g", double(pixelsPerUnit));
            return nullptr;
        }
        auto* sprite = static_cast<Sprite*>(
            createObjectOfClass(Sprite::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        if (sprite == nullptr) return nullptr;
        // The new object is put to its defaults, filled by initialize, and finishSetup closes its
        // set-up; the wrapper is asked for last, so the script first sees a complete sprite.
        sprite->resetToDefaults();
        // initialize takes plain float pointers, so the rectangle, pivot and border are unpacked
        // into local arrays in the order x, y and so on.
        const float rect[4] = {r.x, r.y, r.width, r.height};
        const Vector2 p = readScriptValue<Vector2>(pivot);
        const float pivotValues[2] = {p.x, p.y};
        const Vector4 b = readScriptValue<Vector4>(border);
        const float borderValues[4] = {b.x, b.y, b.z, b.w};
        sprite->initialize(texture, rect, pivotValues, pixelsPerUnit, static_cast<uint32_t>(extrude), meshType,
                           borderValues, kScriptSpriteTolerance, false, nullptr);
        sprite->finishSetup(kSetupEntityByCode);
        return getOrCreateScriptWrapper(sprite);
    });
}
void getSpriteBounds(ScriptObject* self, AABB* out) {
    callOnReceiver<Sprite>(self, [out](Sprite& s) { writeScriptValue(out, s.computeBounds(0, 0, false, false)); });
}
void getRect(ScriptObject* self, ScriptRect* out) {
    callOnReceiver<Sprite>(self, [out](Sprite& s) { writeFloats(out, s.rect(), 4); });
}
float getPixelsPerUnit(ScriptObject* self) {
    return callOnReceiver<Sprite>(self, [](Sprite& s) { return s.pixelsToUnits(); });
}
uint8_t getPacked(ScriptObject* self) {
    return callOnReceiver<Sprite>(self, [](Sprite& s) {
        return scriptBoolResult((s.getRenderDataRecord().settings & kSpriteSettingPacked) != 0);
    });
}
void getPivotInPixels(ScriptObject* self, Vector2* out) {
    callOnReceiver<Sprite>(self, [out](Sprite& s) {
        // The pivot is stored as a fraction of the rectangle: with a 64 x 32 rectangle and a pivot
        // of (0.5, 0.25) the script reads (32, 8).
        writeScriptValue(out, Vector2(s.rect()[2] * s.pivot()[0], s.rect()[3] * s.pivot()[1]));
    });
}
void getBorder(ScriptObject* self, Vector4* out) {
    callOnReceiver<Sprite>(self, [out](Sprite& s) { writeFloats(out, s.border(), 4); });
}
void getBorderSums(ScriptObject* self, Vector2* out) {
    callOnReceiver<Sprite>(self, [out](Sprite& s) {
        const float* b = s.border();
        // Adds the two borders of each axis: a border of (4, 6, 8, 10) gives 4 + 8 = 12 and 6 + 10
        // = 16.
        writeScriptValue(out, Vector2(b[0] + b[2], b[1] + b[3]));
    });
}
ScriptArray* getVertices(ScriptObject* self) {
    return callOnReceiver<Sprite>(self, [](Sprite& s) { return geometryVectors(s, false); });
}
ScriptArray* getTriangles(ScriptObject* self) {
    return callOnReceiver<Sprite>(self, [](Sprite& s) -> ScriptArray* {
        const SpriteGeometryData* geometry = s.getRenderDataRecord().getGeometry();
        ScriptManager* manager = getScriptManager();
        if (manager == nullptr || manager->commonClasses().uint16Class == nullptr) return nullptr;
        // The length is the number of indices, not of triangles: a quad of two triangles gives 6.
        // Indices are 16 bits wide, hence the element size of 2 and the uint16 class.
        const int32_t count = geometry != nullptr ? geometry->indices.size() : 0;
        ScriptArray* array = newScriptArray(manager->commonClasses().uint16Class, 2, count);
        if (array != nullptr && count > 0) {
            std::memcpy(getScriptArrayElementAddress(array, 0, 2), geometry->indices.data(), size_t(count) * 2);
        }
        return array;
    });
}
ScriptArray* getTextureCoordinates(ScriptObject* self) {
    return callOnReceiver<Sprite>(self, [](Sprite& s) {
        // The coordinates are refreshed from the current pivot and rectangle before they are read;
        // without this step the vertices could still hold older ones.
        s.getRenderDataRecord().refreshUVs(false, s.pivot(), s.rect());
        return geometryVectors(s, true);
    });
}
void overrideGeometry(ScriptObject* self, ScriptArray* vertices, ScriptArray* indices) {
    callOnReceiver<Sprite>(self, [vertices, indices](Sprite& s) {
        // A sprite without a tight mesh is refused with a reported error and no script exception,
        // so the script goes on with the geometry unchanged.
        if (!s.hasTightMesh()) {
            const StdString text =
                formatString("The geometry of sprite '%s' cannot be replaced: it is drawn as its rectangle", s.getName());
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, s.getInstanceId());
            return;
        }
        const int32_t vertexCount = getScriptArrayLengthApi(vertices);
        const int32_t indexCount = getScriptArrayLengthApi(indices);
        // Empty arrays are passed as null with a count of 0. The pointers lead into the script
        // arrays themselves, without a copy on this side.
        const auto* points = vertexCount > 0 ? vector2Elements(vertices) : nullptr;
        const auto* list =
            indexCount > 0 ? static_cast<const uint16_t*>(getScriptArrayElementAddress(indices, 0, 2)) : nullptr;
        s.setGeometry(points, vertexCount, list, indexCount);
    });
}
// The field is a template argument, so the texture and alpha-texture calls are two functions from
// one body. An id of 0 means no texture and gives null without a lookup.
template <ObjectReference SpriteRenderData::*Field>
ScriptObject* getTextureReference(ScriptObject* self) {
    return callOnReceiver<Sprite>(self, [](Sprite& s) -> ScriptObject* {
        const InstanceId id = (s.getRenderDataRecord().*Field).instanceId;
        return id != 0 ? getOrCreateScriptWrapperForId(id) : nullptr;
    });
}
// Serves the outer UV, inner UV and margin calls, whose getters fill four floats. They write to a
// local array first and the result is copied to the script's vector.
template <void (Sprite::*Read)(float*) const>
void getFourFloats(ScriptObject* self, Vector4* out) {
    callOnReceiver<Sprite>(self, [out](Sprite& s) {
        float values[4];
        (s.*Read)(values);
        writeFloats(out, values, 4);
    });
}

// ---- Sprite quad renderer ----

using QuadRenderer = SpriteQuadRenderer;

ScriptObject* getRendererSprite(ScriptObject* self) {
    return callOnReceiver<QuadRenderer>(self, [](QuadRenderer& r) -> ScriptObject* {
        const InstanceId id = r.getSpriteReference().instanceId;
        return id != 0 ? getOrCreateScriptWrapperForId(id) : nullptr;
    });
}
void setRendererSprite(ScriptObject* self, ScriptObject* sprite) {
    // The renderer gets the sprite's instance id, not a pointer; getRendererSprite and
    // getRendererBounds start from an id again.
    callOnReceiver<QuadRenderer>(self,
                                 [sprite](QuadRenderer& r) { r.setSprite(getInstanceIdFromScriptWrapper(sprite)); });
}
void getRendererColour(ScriptObject* self, ColorRGBAf* out) {
    callOnReceiver<QuadRenderer>(self, [out](QuadRenderer& r) { writeFloats(out, r.color(), 4); });
}
void setRendererColour(ScriptObject* self, const ColorRGBAf* value) {
    callOnReceiver<QuadRenderer>(self, [value](QuadRenderer& r) {
        const ColorRGBAf c = readScriptValue<ColorRGBAf>(value);
        const float values[4] = {c.r, c.g, c.b, c.a};
        r.setColor(values);
    });
}
uint8_t getFlipX(ScriptObject* self) {
    return callOnReceiver<QuadRenderer>(self, [](QuadRenderer& r) { return scriptBoolResult(r.mirrorX()); });
}
uint8_t getFlipY(ScriptObject* self) {
    return callOnReceiver<QuadRenderer>(self, [](QuadRenderer& r) { return scriptBoolResult(r.mirrorY()); });
}
void setFlipX(ScriptObject* self, int32_t value) {
    // setMirror takes both axes, so the other one is read from the renderer and passed back;
    // otherwise changing x would reset y.
    callOnReceiver<QuadRenderer>(self, [value](QuadRenderer& r) { r.setMirror(scriptBoolArg(value), r.mirrorY()); });
}
void setFlipY(ScriptObject* self, int32_t value) {
    callOnReceiver<QuadRenderer>(self, [value](QuadRenderer& r) { r.setMirror(r.mirrorX(), scriptBoolArg(value)); });
}
void getRendererBounds(ScriptObject* self, AABB* out) {
    callOnReceiver<QuadRenderer>(self, [out](QuadRenderer& r) {
        const InstanceId id = r.getSpriteReference().instanceId;
        // A stored id can lead to no object or to one of another class, so it is resolved and its
        // class tested. Without a sprite the script gets a default box instead of computed bounds.
        ReflectedObject* sprite = id != 0 ? resolveInstanceId(id) : nullptr;
        const bool hasSprite = sprite != nullptr && sprite->isDerivedFrom(*Sprite::staticDescriptor());
        writeScriptValue(out, hasSprite ? r.computeLocalBounds() : AABB{});
    });
}

// Joins the literals into the full name, so SpriteAsset and GetRect give
// Engine.Rendering.SpriteAsset::GetRect. The cast drops the signature, so a parameter change above
// must be made in the script's declaration too.
#define ENGINE_SPRITE_CALL(cls, name, function) \
    { "Engine.Rendering." cls "::" name, reinterpret_cast<const void*>(&function) }

const BindingCall kCalls[] = {
    ENGINE_SPRITE_CALL("SpriteAsset", "Internal_Create", createSprite),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetBounds", getSpriteBounds),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetRect", getRect),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetPixelsPerUnit", getPixelsPerUnit),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetPacked", getPacked),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetPivotInPixels", getPivotInPixels),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetBorder", getBorder),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetBorderSums", getBorderSums),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetVertices", getVertices),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetTriangles", getTriangles),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetTextureCoordinates", getTextureCoordinates),
    ENGINE_SPRITE_CALL("SpriteAsset", "OverrideGeometry", overrideGeometry),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetTexture", getTextureReference<&SpriteRenderData::texture>),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetAlphaTexture", getTextureReference<&SpriteRenderData::alphaTexture>),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetOuterUV", getFourFloats<&Sprite::getOuterUV>),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetInnerUV", getFourFloats<&Sprite::getInnerUV>),
    ENGINE_SPRITE_CALL("SpriteAsset", "GetMargins", getFourFloats<&Sprite::getPadding>),
    ENGINE_SPRITE_CALL("SpriteQuadRenderer", "GetSprite", getRendererSprite),
    ENGINE_SPRITE_CALL("SpriteQuadRenderer", "SetSprite", setRendererSprite),
    ENGINE_SPRITE_CALL("SpriteQuadRenderer", "GetColor", getRendererColour),
    ENGINE_SPRITE_CALL("SpriteQuadRenderer", "SetColor", setRendererColour),
    ENGINE_SPRITE_CALL("SpriteQuadRenderer", "GetFlipX", getFlipX),
    ENGINE_SPRITE_CALL("SpriteQuadRenderer", "SetFlipX", setFlipX),
    ENGINE_SPRITE_CALL("SpriteQuadRenderer", "GetFlipY", getFlipY),
    ENGINE_SPRITE_CALL("SpriteQuadRenderer", "SetFlipY", setFlipY),
    ENGINE_SPRITE_CALL("SpriteQuadRenderer", "GetBounds", getRendererBounds),
};
#undef ENGINE_SPRITE_CALL

}  // namespace

void registerSpriteBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
