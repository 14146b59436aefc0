// Fixture scripts of the global shader value binding tests.
using System;
using System.Collections.Generic;
using Engine;
using Engine.Rendering;

namespace GlobalsTests
{
    public static class Globals
    {
        static float[] Of(Vector4 v) { return new float[] { v.x, v.y, v.z, v.w }; }
        static float[] Of(ColorRGBAf c) { return new float[] { c.r, c.g, c.b, c.a }; }
        static float[] Of(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }
        static Matrix4x4 Counting(float from)
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = from; m.m10 = from + 1; m.m20 = from + 2; m.m30 = from + 3;
            m.m01 = from + 4; m.m11 = from + 5; m.m21 = from + 6; m.m31 = from + 7;
            m.m02 = from + 8; m.m12 = from + 9; m.m22 = from + 10; m.m32 = from + 11;
            m.m03 = from + 12; m.m13 = from + 13; m.m23 = from + 14; m.m33 = from + 15;
            return m;
        }

        public static int Id(string name) { return ShaderGlobals.PropertyToId(name); }
        public static int NullId() { return ShaderGlobals.PropertyToId(null); }

        public static void SetFloat(int id, float value) { ShaderGlobals.SetFloatById(id, value); }
        public static float GetFloat(int id) { return ShaderGlobals.GetFloatById(id); }
        public static int GetInt(int id) { return ShaderGlobals.GetIntById(id); }
        public static void SetVector(int id, float x) { ShaderGlobals.SetVectorById(id, new Vector4(x, x + 1, x + 2, x + 3)); }
        public static void SetColor(string name, float r) { ShaderGlobals.SetColor(name, new ColorRGBAf(r, r / 2, r / 4, 1)); }
        public static float[] GetVector(int id) { return Of(ShaderGlobals.GetVectorById(id)); }
        public static float[] GetColor(string name) { return Of(ShaderGlobals.GetColor(name)); }
        public static void SetMatrix(int id, float from) { ShaderGlobals.SetMatrixById(id, Counting(from)); }
        public static float[] GetMatrix(int id) { return Of(ShaderGlobals.GetMatrixById(id)); }
        public static void SetTexture(string name, TextureBase texture) { ShaderAsset.SetGlobalTexture(name, texture); }
        public static TextureBase GetTexture(string name) { return ShaderGlobals.GetTexture(name); }

        // The arrays set, then read back: "floats|vectors|matrices" as numbers.
        public static string Arrays(string name)
        {
            int id = ShaderGlobals.PropertyToId(name);
            ShaderGlobals.SetFloatArrayById(id, new float[] { 1, 2, 3 });
            ShaderGlobals.SetVectorArrayById(id, new Vector4[] { new Vector4(1, 2, 3, 4), new Vector4(5, 6, 7, 8) });
            ShaderGlobals.SetMatrixArrayById(id, new Matrix4x4[] { Counting(0) });
            string text = "";
            foreach (float f in ShaderGlobals.GetFloatArrayById(id)) text += f + " ";
            text += "|";
            foreach (Vector4 v in ShaderGlobals.GetVectorArrayById(id)) text += v.x + "," + v.w + " ";
            text += "|";
            foreach (Matrix4x4 m in ShaderGlobals.GetMatrixArrayById(id)) text += m.m00 + "," + m.m33 + " ";
            return text;
        }
        // Null arrays for an absent name, and an empty set changes nothing.
        public static string AbsentArrays(string name)
        {
            int id = ShaderGlobals.PropertyToId(name);
            ShaderGlobals.SetFloatArrayById(id, new float[0]);
            ShaderGlobals.SetFloatArrayById(id, null);
            return (ShaderGlobals.GetFloatArrayById(id) == null) + " " + (ShaderGlobals.GetVectorArrayById(id) == null) +
                   " " + (ShaderGlobals.GetMatrixArrayById(id) == null);
        }

        // Fills a list that holds `before` items into a capacity of `capacity`:
        // "count/capacity/same item array/items".
        public static string FillFloats(string name, int capacity, int before)
        {
            List<float> list = new List<float>(capacity);
            for (int i = 0; i < before; ++i) list.Add(-1);
            ShaderGlobals.FillFloatListById(ShaderGlobals.PropertyToId(name), list);
            string text = list.Count + "/" + list.Capacity + "/";
            foreach (float f in list) text += f + " ";
            return text;
        }
        public static string FillVectors(string name)
        {
            List<Vector4> list = new List<Vector4>();
            ShaderGlobals.FillVectorListById(ShaderGlobals.PropertyToId(name), list);
            string text = list.Count + "/";
            foreach (Vector4 v in list) text += v.y + " ";
            return text;
        }
        public static string FillMatrices(string name)
        {
            List<Matrix4x4> list = new List<Matrix4x4>(4);
            list.Add(Counting(100));
            ShaderGlobals.FillMatrixListById(ShaderGlobals.PropertyToId(name), list);
            string text = list.Count + "/";
            foreach (Matrix4x4 m in list) text += m.m10 + " ";
            return text;
        }
        // A list's enumerator sees the fill as a change: "raised" when it does.
        public static string FillDuringEnumeration(string name)
        {
            List<float> list = new List<float>(new float[] { 1, 2 });
            return Report.Raised(() => {
                foreach (float f in list) ShaderGlobals.FillFloatListById(ShaderGlobals.PropertyToId(name), list);
            });
        }
        public static string FillNull(string name)
        {
            return Report.Raised(() => ShaderGlobals.FillFloatListById(ShaderGlobals.PropertyToId(name), null));
        }

        public static int DetailLevel(int level)
        {
            ShaderGlobals.globalDetailLevel = level;
            return ShaderGlobals.globalDetailLevel;
        }
        public static void WarmUp() { ShaderGlobals.WarmUpAll(); }
        public static string Take()
        {
            ShaderGlobals.TakeName("a name");
            ShaderGlobals.TakeLabel(null);
            return "taken";
        }
    }
}
