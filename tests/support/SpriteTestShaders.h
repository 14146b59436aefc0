#pragma once
// The GLSL the sprite golden tests draw sprites with: positions already in
// clip space (x and y), the texture at the sprite's coordinates (sampler
// binding 0) times the vertex colour, opaque.

namespace engine::test {

constexpr const char* kSpriteVertex =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec4 colour;\n"
    "layout(location = 3) in vec2 texcoord;\n"
    "layout(location = 0) out vec4 tint;\n"
    "layout(location = 1) out vec2 uv;\n"
    "void main() {\n"
    "    tint = colour;\n"
    "    uv = texcoord;\n"
    "    gl_Position = vec4(position.xy, 0.0, 1.0);\n"
    "}\n";

constexpr const char* kSpriteFragment =
    "#version 450\n"
    "layout(location = 0) in vec4 tint;\n"
    "layout(location = 1) in vec2 uv;\n"
    "layout(location = 0) out vec4 result;\n"
    "layout(binding = 0) uniform sampler2D image;\n"
    "void main() { result = vec4(texture(image, uv).rgb * tint.rgb, 1.0); }\n";

}  // namespace engine::test
