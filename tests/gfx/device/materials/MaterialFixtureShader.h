#pragma once
// The materials' fixture shader, not yet set up: with properties, four of
// them (_Tint a colour, _Gloss a float, _MainTex a texture and _CullValue a
// float the first pass's cull state reads) and two passes, "Base" and
// "Outline"; without, one pass "Base" and no properties.

#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPassTestSupport.h"
#include "objects/model/ObjectRegistry.h"

namespace engine::test {

inline ShaderAsset* makeMaterialFixtureShader(const char* name, bool withProperties) {
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    ParsedShaderForm& form = *shader->parsedForm();
    form.name = name;
    SubShaderRecord& subShader = form.subShaders.emplace_back();
    PassRecord pass = normalPassRecord("Base", "Always");
    if (withProperties) {
        auto describe = [&](const char* property, int32_t type, float x, float y, float z, float w) {
            PropertyDescriptionRecord& d = form.properties.emplace_back();
            d.name = property;
            d.type = type;
            d.defaultValue[0] = x;
            d.defaultValue[1] = y;
            d.defaultValue[2] = z;
            d.defaultValue[3] = w;
            return &d;
        };
        describe("_Tint", 0, 0.5f, 0.25f, 0.125f, 1.0f);
        describe("_Gloss", 2, 0.75f, 0, 0, 0);
        describe("_MainTex", 4, 0, 0, 0, 0)->defaultTextureDimension = kTextureDimension2D;
        describe("_CullValue", 2, 2.0f, 0, 0, 0);
        pass.stateBlock.cullMode = fromProperty("_CullValue");
        subShader.passes.push_back(pass);
        subShader.passes.push_back(normalPassRecord("Outline", "Always"));
    } else {
        subShader.passes.push_back(pass);
    }
    return shader;
}

}  // namespace engine::test
