#pragma once
// What the object model needs of the sprite module: the sprite a sprite
// renderer shows, the measures of a sprite and its local bounds. The sprite
// module installs its implementation at start-up; without one no renderer shows
// a sprite, and the operations' bodies answer that way.
//
// Main thread only. Sprites and renderers stay owned by the sprite module.

#include <cstdint>

namespace engine {

class EntityComponent;
class ReflectedObject;

// A sprite's rect in pixels and how many pixels make one unit.
struct SpriteMeasures {
    float width = 0.0f;
    float height = 0.0f;
    float pixelsPerUnit = 1.0f;
};

// A box in the sprite's own space.
struct SpriteBounds {
    float center[3] = {};
    float extent[3] = {};
};

class SpriteServices {
public:
    // The sprite the renderer (a SpriteQuadRenderer) refers to, resolved; null when it has none.
    virtual ReflectedObject* rendererSprite(EntityComponent* renderer) {
        (void)renderer;
        return nullptr;
    }
    virtual SpriteMeasures spriteMeasures(ReflectedObject* sprite) {
        (void)sprite;
        return SpriteMeasures{};
    }
    // The sprite's local bounding box from its rect, pivot and pixels per unit,
    // moved by (offsetX, offsetY); flip and mode as the sprite module reads them.
    virtual SpriteBounds computeSpriteBounds(ReflectedObject* sprite, float offsetX, float offsetY, uint32_t flip,
                                             int32_t mode) {
        (void)sprite;
        (void)offsetX;
        (void)offsetY;
        (void)flip;
        (void)mode;
        return SpriteBounds{};
    }

protected:
    ~SpriteServices() = default;
};

// Null until the sprite module installs itself.
SpriteServices* getSpriteServices();
void installSpriteServices(SpriteServices* services);

}  // namespace engine
