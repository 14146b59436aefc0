// The engine's value types as scripts see them: each struct has the memory
// layout of the engine's own type (sequential, 4-byte floats and words, no
// padding), so a script field of one of these types holds the engine's bytes
// and travels exactly as the engine's field of that type. Only the fields live
// here; operations are added by the binding modules in other parts of these
// partial declarations.
using System.Runtime.InteropServices;

namespace Engine
{
    [StructLayout(LayoutKind.Sequential)]
    public partial struct Vector2
    {
        public float x, y;
        public Vector2(float x, float y) { this.x = x; this.y = y; }
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial struct Vector3
    {
        public float x, y, z;
        public Vector3(float x, float y, float z) { this.x = x; this.y = y; this.z = z; }
    }

    // Four floats.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct Vector4
    {
        public float x, y, z, w;
        public Vector4(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial struct Quaternion
    {
        public float x, y, z, w;
        public Quaternion(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
    }

    // A rectangle of four floats: corner, then size.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct FloatRect
    {
        public float x, y, width, height;
        public FloatRect(float x, float y, float width, float height)
        {
            this.x = x; this.y = y; this.width = width; this.height = height;
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public partial struct ColorRGBAf
    {
        public float r, g, b, a;
        public ColorRGBAf(float r, float g, float b, float a) { this.r = r; this.g = g; this.b = b; this.a = a; }
    }

    // Four bytes, red first in memory.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct ColorRGBA32
    {
        public byte r, g, b, a;
        public ColorRGBA32(byte r, byte g, byte b, byte a) { this.r = r; this.g = g; this.b = b; this.a = a; }
    }

    // Sixteen floats in the engine's order: column by column, mRC is row R of
    // column C.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct Matrix4x4
    {
        public float m00, m10, m20, m30;
        public float m01, m11, m21, m31;
        public float m02, m12, m22, m32;
        public float m03, m13, m23, m33;
    }

    // A 32-bit mask.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct BitMask32
    {
        public uint bits;
        public BitMask32(uint bits) { this.bits = bits; }
    }

    // An axis-aligned box: its centre and its half size along each axis.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct AABB
    {
        public Vector3 center, extent;
        public AABB(Vector3 center, Vector3 extent) { this.center = center; this.extent = extent; }
    }
}
