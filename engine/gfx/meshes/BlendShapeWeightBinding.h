#pragma once
// Lets the optional animation module drive a deformable renderer's blend-shape
// weights by channel name: attribute "blendShape.<channel name>" binds the
// channel whose stored name hash is computeNameHash(<channel name>);
// "blendShapeWeights[<index>]" names a channel by index in the animation
// data and converts to the named form. The binding exists only while the
// module's interface is installed, from the renderer class's start-up to its
// shut-down.
//
// Threads: main thread only. Ownership: the binding is made and freed here
// (kMemPropertyBinding); binding records belong to the module.

#include <cstdint>

#include "core/containers/EngineString.h"
#include "objects/model/PropertyBinder.h"

namespace engine {

class MeshAsset;

// What the binding reads and writes of a renderer with blend shapes.
class BlendShapeWeightTarget {
public:
    virtual MeshAsset* blendShapeMesh() = 0;
    virtual float getBlendShapeWeight(int32_t index) = 0;
    // Reports an index at or past the mesh's channel count and changes nothing.
    virtual void setBlendShapeWeight(int32_t index, float value) = 0;

protected:
    ~BlendShapeWeightTarget() = default;
};

// The target of an animated object: null unless the object is a renderer of
// the deformable class or one derived from it.
using BlendShapeTargetCast = BlendShapeWeightTarget* (*)(void* object);

constexpr const char* kBlendShapeWeightPrefix = "blendShape.";
constexpr const char* kBlendShapeIndexedPrefix = "blendShapeWeights[";
constexpr int32_t kBlendShapeWeightBindingKind = 20;

class BlendShapeWeightBinding final : public PropertyBinder {
public:
    explicit BlendShapeWeightBinding(BlendShapeTargetCast cast) : cast_(cast) {}

    // False when flag is set or the name lacks the weight prefix; otherwise
    // the channel name's hash goes to binding->nameId.
    bool bind(const char* path, bool flag, PropertyBinding* binding) override;
    // kPrimitiveFloat with binding->index set to the channel whose stored hash
    // is binding->nameId; -1 without a target, a mesh or such a channel.
    int32_t valueType(PropertyBinding* binding) override;
    int32_t resolveBinding(void* renderer, PropertyBinding* binding, int32_t& outIndex);
    float getFloat(const PropertyBinding* binding) override;
    void setFloat(const PropertyBinding* binding, float value) override;

    // Weight prefix + the name of channel index; the empty text unless the
    // renderer is deformable, has a mesh and that channel.
    EngineString getChannelAttributeName(void* renderer, int32_t index) const;
    // An indexed name converted to the named form; the empty text otherwise.
    EngineString convertIndexedAttributeName(void* renderer, const char* name) const;
    // Indexed prefix + binding->index + "]".
    static EngineString makeIndexedAttributeName(const PropertyBinding* binding);

private:
    BlendShapeTargetCast cast_;
};

// Made and registered with the animation module for the deformable renderer
// class only when the module's interface is installed; nothing otherwise or
// when it exists already.
void createBlendShapeWeightBinding(BlendShapeTargetCast cast);
void destroyBlendShapeWeightBinding();
BlendShapeWeightBinding* getBlendShapeWeightBinding();

}  // namespace engine
