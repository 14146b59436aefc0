// The global shader values as scripts see them: every draw sees them unless
// its material or property block sets its own. Property names become ids;
// built-in vector and matrix ids write the device's own values.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using Engine;

namespace Engine.Rendering
{
    public static partial class ShaderGlobals
    {
        // -1 for a null name.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int PropertyToId(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetFloatById(int nameId, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetVectorById(int nameId, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMatrixById(int nameId, ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetFloatArrayById(int nameId, float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetVectorArrayById(int nameId, Vector4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetMatrixArrayById(int nameId, Matrix4x4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetFloatById(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetIntById(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetVectorById(int nameId, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetColorById(int nameId, out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetMatrixById(int nameId, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern TextureBase GetTextureById(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FillFloatListById(int nameId, List<float> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float[] GetFloatArrayById(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FillVectorListById(int nameId, List<Vector4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Vector4[] GetVectorArrayById(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FillMatrixListById(int nameId, List<Matrix4x4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Matrix4x4[] GetMatrixArrayById(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDetailLevel();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDetailLevel(int level);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void WarmUpAll();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TakeName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TakeLabel(string label);

        public static int globalDetailLevel { get { return GetDetailLevel(); } set { SetDetailLevel(value); } }

        public static void SetVectorById(int nameId, Vector4 value) { SetVectorById(nameId, ref value); }
        public static void SetColorById(int nameId, ColorRGBAf value)
        {
            Vector4 v = new Vector4();
            v.x = value.r; v.y = value.g; v.z = value.b; v.w = value.a;
            SetVectorById(nameId, ref v);
        }
        public static void SetMatrixById(int nameId, Matrix4x4 value) { SetMatrixById(nameId, ref value); }
        public static Vector4 GetVectorById(int nameId) { Vector4 v; GetVectorById(nameId, out v); return v; }
        public static ColorRGBAf GetColorById(int nameId) { ColorRGBAf c; GetColorById(nameId, out c); return c; }
        public static Matrix4x4 GetMatrixById(int nameId) { Matrix4x4 m; GetMatrixById(nameId, out m); return m; }

        public static void SetFloat(string name, float value) { SetFloatById(PropertyToId(name), value); }
        public static void SetVector(string name, Vector4 value) { SetVectorById(PropertyToId(name), value); }
        public static void SetColor(string name, ColorRGBAf value) { SetColorById(PropertyToId(name), value); }
        public static void SetMatrix(string name, Matrix4x4 value) { SetMatrixById(PropertyToId(name), value); }
        public static float GetFloat(string name) { return GetFloatById(PropertyToId(name)); }
        public static int GetInt(string name) { return GetIntById(PropertyToId(name)); }
        public static Vector4 GetVector(string name) { return GetVectorById(PropertyToId(name)); }
        public static ColorRGBAf GetColor(string name) { return GetColorById(PropertyToId(name)); }
        public static Matrix4x4 GetMatrix(string name) { return GetMatrixById(PropertyToId(name)); }
        public static TextureBase GetTexture(string name) { return GetTextureById(PropertyToId(name)); }
    }
}
