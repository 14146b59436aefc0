#pragma once
// Drawing in the OpenGL golden tests: a full-screen triangle whose texture
// coordinates run 0..1 over the viewport, a fragment program that samples
// unit 0 with them, one draw of the triangle, and reading the back buffer
// into a golden image.

#include <string>

#include "gfx/gl/GlDevice.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "support/GoldenImage.h"

namespace engine::test {

inline constexpr const char* kFullScreenVertex =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) out vec2 uv;\n"
    "void main() {\n"
    "    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "    uv = corner;\n"
    "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

inline constexpr const char* kSample2D =
    "#version 450\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 result;\n"
    "layout(binding = 0) uniform sampler2D image;\n"
    "void main() { result = texture(image, uv); }\n";

// Three vertices through the two stages, the texture on unit 0.
inline void drawTriangle(GlDevice& device, DeviceProgram* vertex, DeviceProgram* fragment, TextureId texture) {
    DeviceProgram* stages[kGlStageCount] = {vertex, fragment};
    device.setProgramPipeline(stages);
    const TextureBinding binding = {0, 0, texture};
    device.setTextureBindings(1, 1, &binding);
    device.drawProcedural(0, 3, 1);
}

// The active target's size x size corner, rows from the bottom up.
inline golden::Image readSquare(GlDevice& device, int32_t size) {
    golden::Image image;
    image.width = size;
    image.height = size;
    image.rgba.assign(size_t(size) * size_t(size) * 4, 0);
    EXPECT_TRUE(device.readBackForScreenshot(0, 0, size, size, image.rgba.data()));
    return image;
}

// World to view of an eye looking at a point, the view looking along -z.
inline Matrix4x4 lookAt(const Vector3& eye, const Vector3& target, const Vector3& worldUp) {
    const Vector3 forward = normalizeSafe(target - eye);
    const Vector3 right = normalizeSafe(cross(forward, worldUp));
    const Vector3 up = cross(right, forward);
    Matrix4x4 view;
    view.setIdentity();
    const Vector3 rows[3] = {right, up, -forward};
    for (int32_t row = 0; row < 3; ++row) {
        view.get(row, 0) = rows[row].x;
        view.get(row, 1) = rows[row].y;
        view.get(row, 2) = rows[row].z;
        view.get(row, 3) = -dot(rows[row], eye);
    }
    return view;
}

}  // namespace engine::test
