// The engine's maths on the value types: spherical blends and turns of
// vectors, quaternion construction and interpolation, matrix inversion and
// builders, box tests, and the number, colour and noise helpers.
using System.Runtime.CompilerServices;

namespace Engine
{
    public partial struct Vector3
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SlerpClamped(ref Vector3 a, ref Vector3 b, float t, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SlerpFree(ref Vector3 a, ref Vector3 b, float t, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void OrthoNormalizePair(ref Vector3 a, ref Vector3 b);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void OrthoNormalizeTriple(ref Vector3 a, ref Vector3 b, ref Vector3 c);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void TurnTowards(ref Vector3 current, ref Vector3 target, float maxRadians, float maxLengthChange, out Vector3 value);

        // Direction blended along the sphere, length linearly; t clamped to 0..1.
        public static Vector3 Slerp(Vector3 a, Vector3 b, float t) { Vector3 v; SlerpClamped(ref a, ref b, t, out v); return v; }
        public static Vector3 SlerpUnclamped(Vector3 a, Vector3 b, float t) { Vector3 v; SlerpFree(ref a, ref b, t, out v); return v; }
        public static void OrthoNormalize(ref Vector3 a, ref Vector3 b) { OrthoNormalizePair(ref a, ref b); }
        public static void OrthoNormalize(ref Vector3 a, ref Vector3 b, ref Vector3 c) { OrthoNormalizeTriple(ref a, ref b, ref c); }
        public static Vector3 RotateTowards(Vector3 current, Vector3 target, float maxRadians, float maxLengthChange)
        {
            Vector3 v; TurnTowards(ref current, ref target, maxRadians, maxLengthChange, out v); return v;
        }
    }

    public partial struct Quaternion
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void FromTo(ref Vector3 from, ref Vector3 to, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SlerpClamped(ref Quaternion a, ref Quaternion b, float t, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SlerpFree(ref Quaternion a, ref Quaternion b, float t, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void NlerpClamped(ref Quaternion a, ref Quaternion b, float t, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void NlerpFree(ref Quaternion a, ref Quaternion b, float t, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void InverseOf(ref Quaternion q, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void FromEulerRadians(ref Vector3 radians, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ToEulerRadians(ref Quaternion q, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void FromAngleAxisDegrees(float degrees, ref Vector3 axis, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void FromAxisAngleRadians(ref Vector3 axis, float radians, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ToAngleAxisRadians(ref Quaternion q, out Vector3 axis, out float radians);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void LookAlong(ref Vector3 forward, ref Vector3 up, out Quaternion value);

        public static Quaternion FromToRotation(Vector3 from, Vector3 to) { Quaternion q; FromTo(ref from, ref to, out q); return q; }
        // Spherical interpolation; t clamped to 0..1.
        public static Quaternion Slerp(Quaternion a, Quaternion b, float t) { Quaternion q; SlerpClamped(ref a, ref b, t, out q); return q; }
        public static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t) { Quaternion q; SlerpFree(ref a, ref b, t, out q); return q; }
        // Normalised linear interpolation on the shorter arc; t clamped to 0..1.
        public static Quaternion Lerp(Quaternion a, Quaternion b, float t) { Quaternion q; NlerpClamped(ref a, ref b, t, out q); return q; }
        public static Quaternion LerpUnclamped(Quaternion a, Quaternion b, float t) { Quaternion q; NlerpFree(ref a, ref b, t, out q); return q; }
        public static Quaternion Inverse(Quaternion q) { Quaternion v; InverseOf(ref q, out v); return v; }
        // Euler angles in radians, rotation order z, x, y.
        public static Quaternion FromEuler(Vector3 radians) { Quaternion q; FromEulerRadians(ref radians, out q); return q; }
        public Vector3 ToEuler() { Quaternion self = this; Vector3 v; ToEulerRadians(ref self, out v); return v; }
        public static Quaternion AngleAxis(float degrees, Vector3 axis) { Quaternion q; FromAngleAxisDegrees(degrees, ref axis, out q); return q; }
        public static Quaternion AxisAngle(Vector3 axis, float radians) { Quaternion q; FromAxisAngleRadians(ref axis, radians, out q); return q; }
        public void ToAngleAxis(out Vector3 axis, out float radians) { Quaternion self = this; ToAngleAxisRadians(ref self, out axis, out radians); }
        // The rotation that faces forward with its up axis leaning to up; a zero forward gives the identity.
        public static Quaternion LookRotation(Vector3 forward, Vector3 up) { Quaternion q; LookAlong(ref forward, ref up, out q); return q; }
        public static Quaternion LookRotation(Vector3 forward) { return LookRotation(forward, new Vector3(0, 1, 0)); }
    }

    public partial struct Matrix4x4
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool InvertCopy(ref Matrix4x4 m, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool InvertInto(ref Matrix4x4 m, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void TransposeOf(ref Matrix4x4 m, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsIdentityMatrix(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float DeterminantOf(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void BuildTRS(ref Vector3 position, ref Quaternion rotation, ref Vector3 scale, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void BuildOrtho(float left, float right, float bottom, float top, float near, float far, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void BuildPerspective(float fieldOfViewDegrees, float aspect, float near, float far, out Matrix4x4 value);

        // False, and the zero matrix, when m has no inverse.
        public static bool Invert(Matrix4x4 m, out Matrix4x4 inverse) { return InvertCopy(ref m, out inverse); }
        public static bool InvertInPlace(ref Matrix4x4 m, out Matrix4x4 inverse) { return InvertInto(ref m, out inverse); }
        public Matrix4x4 inverse { get { Matrix4x4 self = this, v; InvertCopy(ref self, out v); return v; } }
        public Matrix4x4 transpose { get { Matrix4x4 self = this, v; TransposeOf(ref self, out v); return v; } }
        public bool isIdentity { get { Matrix4x4 self = this; return IsIdentityMatrix(ref self); } }
        public float determinant { get { Matrix4x4 self = this; return DeterminantOf(ref self); } }
        public static Matrix4x4 TRS(Vector3 position, Quaternion rotation, Vector3 scale)
        {
            Matrix4x4 m; BuildTRS(ref position, ref rotation, ref scale, out m); return m;
        }
        public static Matrix4x4 Ortho(float left, float right, float bottom, float top, float near, float far)
        {
            Matrix4x4 m; BuildOrtho(left, right, bottom, top, near, far, out m); return m;
        }
        public static Matrix4x4 Perspective(float fieldOfViewDegrees, float aspect, float near, float far)
        {
            Matrix4x4 m; BuildPerspective(fieldOfViewDegrees, aspect, near, far, out m); return m;
        }
    }

    public partial struct AABB
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool ContainsPoint(ref AABB box, ref Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float SqrDistanceTo(ref AABB box, ref Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool RayHit(ref Vector3 origin, ref Vector3 direction, ref AABB box, out float distance);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ClosestPointTo(ref AABB box, ref Vector3 point, out Vector3 value);

        // Inclusive on every face.
        public bool Contains(Vector3 point) { AABB self = this; return ContainsPoint(ref self, ref point); }
        // 0 inside.
        public float SqrDistance(Vector3 point) { AABB self = this; return SqrDistanceTo(ref self, ref point); }
        // The distance along the ray to its entry; false when it misses or the box lies behind the origin.
        public bool IntersectRay(Vector3 origin, Vector3 direction, out float distance)
        {
            AABB self = this; return RayHit(ref origin, ref direction, ref self, out distance);
        }
        public Vector3 ClosestPoint(Vector3 point) { AABB self = this; Vector3 v; ClosestPointTo(ref self, ref point, out v); return v; }
    }

    // Powers of two, colour-space and half-float conversion, and gradient noise.
    public static class Numbers
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsPowerOfTwo(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern uint NextPowerOfTwo(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern uint ClosestPowerOfTwo(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GammaToLinear(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float LinearToGamma(float value);
        // The low 16 bits are the half's bits.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float HalfToFloat(int bits);
        // Two-dimensional gradient noise in 0..1.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float Noise(float x, float y);
    }

    public static class ColorText
    {
        // A colour name or #RGB, #RGBA, #RRGGBB, #RRGGBBAA; false (colour white) when the text is neither.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Parse(string text, out ColorRGBA32 colour);
    }
}
