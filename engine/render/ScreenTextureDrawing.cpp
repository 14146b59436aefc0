/*
 * Draws a texture into a screen rectangle, optionally with borders of fixed pixel size, through
 * the device's dynamic geometry buffer. drawScreenTexture builds one chunk of vertices and
 * indices, sets the texture on the material and then draws that chunk once for each pass that
 * applies. When the caller gives no material it uses a shared one, found by instance id and made
 * again once it no longer resolves. Nothing is drawn when the chunk cannot be begun.
 */
#include "render/ScreenTextureDrawing.h"

#include <cmath>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {
namespace {

// Kept by instance id: the material goes with the scene objects at shut-down.
InstanceId gGuiMaterialId = 0;
// Meaningful only while gGuiMaterialId is nonzero, which is why its getter checks the id first.
ShaderAsset* gGuiShader = nullptr;

// Corner numbers carry their position: bit 0 is the column and bit 1 the row, so corner 2 is row
// 1, column 0. The grid table relies on this.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

// The nine cells of the 4 x 4 grid, two triangles each, as the plain quad's.
struct GridIndices {
    uint16_t values[54];
    constexpr GridIndices() : values() {
        int32_t n = 0;
        for (int32_t row = 0; row < 3; ++row) {
            for (int32_t column = 0; column < 3; ++column) {
                // The cell at row 1, column 2 starts at vertex 6 and gets the indices 6, 7, 10,
                // 10, 7, 11: bit 0 of the corner steps one vertex along the row, bit 1 steps a
                // whole row of four.
                const uint16_t first = uint16_t(row * 4 + column);
                for (uint16_t corner : kQuadIndices) {
                    values[n++] = uint16_t(first + (corner & 1) + (corner >> 1) * 4);
                }
            }
        }
    }
};
constexpr GridIndices kGridIndices;

// Half up, toward negative infinity.
float snapToPixel(float value) { return std::floor(value + 0.5f); }

// The offsets must match GuiVertex as the quad builder fills it: three position floats at 0, the
// packed colour at 12 and two texture coordinates at 16.
VertexLayout makeGuiLayout() {
    VertexLayout layout;
    layout.channels[kChannelPosition] = ChannelInfo{0, 0, kVertexFormatFloat32, 3};
    layout.channels[kChannelColor] = ChannelInfo{0, 12, kVertexFormatUNorm8, 4};
    layout.channels[kChannelUV0] = ChannelInfo{0, 16, kVertexFormatFloat32, 2};
    return layout;
}

const VertexLayout& guiVertexLayout() {
    static const VertexLayout layout = makeGuiLayout();
    return layout;
}

uint32_t swapRedBlue(uint32_t word) {
    ColorRGBA32 colour = ColorRGBA32::fromWord(word);
    const uint8_t red = colour.r;
    colour.r = colour.b;
    colour.b = red;
    return colour.toWord();
}

// Zero is refused first because it would pass the bit test. 64 & 63 is 0, while 100 & 99 is 96.
bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

int32_t activeSubShaderOf(const MaterialAsset& material) {
    const ShaderAsset* shader = material.shaderOrFallback();
    return shader != nullptr && shader->runtimeData() != nullptr ? shader->runtimeData()->activeSubShader : 0;
}

}  // namespace

// Creation prefers the named GUI shader and then the fallback shader. With neither, or when
// creation fails, it returns null and leaves the stored id and shader as they were, so a later
// call tries again.
MaterialAsset* getSharedGuiMaterial() {
    if (gGuiMaterialId != 0) {
        if (ReflectedObject* live = resolveInstanceId(gGuiMaterialId)) return static_cast<MaterialAsset*>(live);
    }
    ShaderNameRegistry* registry = getShaderNameRegistry();
    ShaderAsset* shader = registry != nullptr ? registry->findShader(kGuiTextureShaderName) : nullptr;
    if (shader == nullptr) shader = getFallbackShader();
    if (shader == nullptr) return nullptr;
    MaterialAsset* material = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    if (material == nullptr) return nullptr;
    gGuiShader = shader;
    gGuiMaterialId = material->getInstanceId();
    return material;
}

ShaderAsset* getSharedGuiShader() { return gGuiMaterialId != 0 ? gGuiShader : nullptr; }

// Drops just the id and the pointer; the material is not destroyed here.
void forgetSharedGuiMaterial() {
    gGuiMaterialId = 0;
    gGuiShader = nullptr;
}

ScreenTextureExtent screenTextureExtent(const TextureBase& texture) {
    return ScreenTextureExtent{texture.getTexelWidth(), texture.getTexelHeight(), texture.getDataWidth(),
                               texture.getDataHeight()};
}

Vector2 screenTextureContentScale(const TextureBase& texture, bool hasMainTexture) {
    const int32_t contentWidth = texture.getDataWidth();
    const int32_t contentHeight = texture.getDataHeight();
    if (!hasMainTexture || texture.getDimensionKind() != kTextureDimension2D ||
        texture.isDerivedFrom(*RenderTargetTexture::staticDescriptor()) ||
        (isPowerOfTwo(contentWidth) && isPowerOfTwo(contentHeight))) {
        return Vector2(1.0f, 1.0f);
    }
    // Both sizes are shifted by the same limit, which applies only to textures with mipmaps. At
    // limit 0, content of 100 by 60 in an allocation of 128 by 64 gives 0.78125 and 0.9375; an
    // allocated side shifted to 0 gives 1 instead of a division by zero.
    const int32_t mip = texture.hasMipmaps() ? getGlobalMipLimit() : 0;
    const int32_t allocatedWidth = texture.getWidth() >> mip;
    const int32_t allocatedHeight = texture.getHeight() >> mip;
    return Vector2(allocatedWidth >= 1 ? float(contentWidth >> mip) / float(allocatedWidth) : 1.0f,
                   allocatedHeight >= 1 ? float(contentHeight >> mip) / float(allocatedHeight) : 1.0f);
}

void setScreenTextureMainTexture(MaterialAsset& material, TextureBase* texture) {
    const PropertyNameId id = propertyIdOf(kGuiTextureProperty);
    material.setTexture(id, texture);
    const Vector2 scale = texture != nullptr ? screenTextureContentScale(*texture, material.hasProperty(id))
                                             : Vector2(1.0f, 1.0f);
    material.setTextureScaleOffset(id, scale, Vector2(0.0f, 0.0f));
}

bool buildBorderedScreenQuads(const TextureBase& texture, const float screenRect[4], const float sourceRect[4],
                              const ScreenBorders& borders, float pixelScale, uint32_t colour,
                              int32_t& primitiveCount, GeometryChunk& geometry) {
    return buildBorderedScreenQuads(screenTextureExtent(texture), screenRect, sourceRect, borders, pixelScale, colour,
                                    primitiveCount, geometry);
}

bool buildBorderedScreenQuads(const ScreenTextureExtent& texture, const float screenRect[4],
                              const float sourceRect[4], const ScreenBorders& borders, float pixelScale,
                              uint32_t colour, int32_t& primitiveCount, GeometryChunk& geometry) {
    primitiveCount = 0;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    DynamicGeometryBuffer* buffer = device != nullptr ? device->getDynamicGeometryBuffer() : nullptr;
    if (buffer == nullptr) return false;
    // Edges are snapped, not the width, so rectangles sharing an edge value stay joined. An x of
    // 10.4 with width 20.3 covers 10 to 31.
    const float x0 = snapToPixel(screenRect[0]);
    const float x3 = snapToPixel(screenRect[0] + screenRect[2]);
    const float y0 = snapToPixel(screenRect[1]);
    const float y3 = snapToPixel(screenRect[1] + screenRect[3]);
    const float tw = texture.texelWidth;
    const float th = texture.texelHeight;
    // The source rectangle is in fractions of the content: with 100 content texels and a texel
    // width of 1/128, its full width reaches u 0.78125.
    const float su = float(texture.width) * tw;
    const float sv = float(texture.height) * th;
    const float u0 = sourceRect[0] * su;
    const float u3 = (sourceRect[0] + sourceRect[2]) * su;
    const float v0 = sourceRect[1] * sv;
    const float v3 = (sourceRect[1] + sourceRect[3]) * sv;

    // One nonzero side is enough for the full grid; a side left at 0 gives cells without area, and
    // the counts stay 16 and 54.
    const bool bordered = borders.left != 0 || borders.right != 0 || borders.top != 0 || borders.bottom != 0;
    const uint32_t vertexCount = bordered ? 16 : 4;
    const uint32_t indexCount = bordered ? 54 : 6;
    geometry = GeometryChunk();
    if (!buffer->beginChunk(sizeof(GuiVertex), vertexCount, indexCount, kPrimitiveTriangles, geometry) ||
        geometry.vertexPointer == nullptr || geometry.indexPointer == nullptr) {
        return false;
    }
    auto* vertices = reinterpret_cast<GuiVertex*>(geometry.vertexPointer);
    if (!bordered) {
        // The larger y, the bottom edge, takes the smaller v. The vertex order has to follow the
        // corner numbering of kQuadIndices.
        vertices[0] = GuiVertex{x0, y3, 0.0f, colour, u0, v0};
        vertices[1] = GuiVertex{x3, y3, 0.0f, colour, u3, v0};
        vertices[2] = GuiVertex{x0, y0, 0.0f, colour, u0, v3};
        vertices[3] = GuiVertex{x3, y0, 0.0f, colour, u3, v3};
        for (uint32_t i = 0; i < 6; ++i) geometry.indexPointer[i] = kQuadIndices[i];
        primitiveCount = 2;
    } else {
        const float columns[4] = {x0, x0 + float(borders.left), x3 - float(borders.right), x3};
        // The columns use the borders as screen pixels, while pixelScale turns them into texels
        // here. A left border of 8 at texel width 1/64 advances u by 0.125 at scale 1 and by 0.25
        // at scale 2; the column stays 8 pixels wide.
        const float us[4] = {u0, u0 + float(borders.left) * tw * pixelScale, u3 - float(borders.right) * tw * pixelScale,
                             u3};
        // The bottom border sits at y + height, the top one at y.
        const float rows[4] = {y3, y3 - float(borders.bottom), y0 + float(borders.top), y0};
        const float vs[4] = {v0, v0 + float(borders.bottom) * th * pixelScale, v3 - float(borders.top) * th * pixelScale,
                             v3};
        for (int32_t row = 0; row < 4; ++row) {
            for (int32_t column = 0; column < 4; ++column) {
                vertices[row * 4 + column] = GuiVertex{columns[column], rows[row], 0.0f, colour, us[column], vs[row]};
            }
        }
        for (uint32_t i = 0; i < 54; ++i) geometry.indexPointer[i] = kGridIndices.values[i];
        primitiveCount = 18;
    }
    buffer->endChunk(geometry, vertexCount, indexCount);
    return true;
}

void drawScreenTexture(const float screenRect[4], TextureBase* texture, const float sourceRect[4],
                       const ScreenBorders& borders, float pixelScale, uint32_t colour, MaterialAsset* material,
                       int32_t pass) {
    MaterialAsset* shared = getSharedGuiMaterial();
    if (texture == nullptr) {
        reportError("A screen texture was drawn without a texture; nothing is drawn", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = getShaderPassContext();
    MaterialAsset* drawn = material != nullptr ? material : shared;
    if (device == nullptr || context == nullptr || drawn == nullptr) return;
    // Done before the build, since the vertices store this word as it is.
    if (getGpuCaps()->swapsColorBytes) colour = swapRedBlue(colour);
    int32_t primitives = 0;
    GeometryChunk geometry;
    if (!buildBorderedScreenQuads(*texture, screenRect, sourceRect, borders, pixelScale, colour, primitives,
                                  geometry)) {
        return;
    }
    // Set on the drawn material itself, so a caller's material keeps this texture and scale
    // afterwards, even when the pass check below fails.
    setScreenTextureMainTexture(*drawn, texture);
    const int32_t passCount = drawn->getPassCount();
    // A negative pass gets through and selects the whole range: with 3 passes, -1 covers 0 to 2,
    // while 1 covers just pass 1.
    if (pass >= passCount) {
        const StdString text = formatString("The material '%s' has no pass %d to draw a screen texture with (%d passes)",
                                            drawn->getName(), pass, passCount);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    DynamicGeometryBuffer* buffer = device->getDynamicGeometryBuffer();
    const int32_t first = pass < 0 ? 0 : pass;
    const int32_t last = pass < 0 ? passCount : pass + 1;
    const int32_t subShader = activeSubShaderOf(*drawn);
    for (int32_t index = first; index < last; ++index) {
        const uint32_t* channels = drawn->applyPass(index, *context, subShader, true);
        if (channels == nullptr) continue;
        uint32_t present = 0;
        // Resolved inside the loop because the applied pass decides the channels; the geometry
        // chunk is shared by all passes.
        DeviceVertexDeclaration* declaration = resolveVertexDeclaration(guiVertexLayout(), *channels, &present);
        buffer->drawChunk(geometry, channels, present, declaration, nullptr, 0);
    }
}

void drawScreenTextureSimple(const float screenRect[4], TextureBase* texture, uint32_t colour,
                             MaterialAsset* material, int32_t pass) {
    // The unit rectangle takes the whole content; without borders the scale of 1 is not used, and
    // two triangles are built.
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    drawScreenTexture(screenRect, texture, whole, ScreenBorders{}, 1.0f, colour, material, pass);
}

}  // namespace engine
