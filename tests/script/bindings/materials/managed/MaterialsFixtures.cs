// Fixture scripts of the material, texture and render-texture binding tests:
// each calls the engine through the binding modules and reports back what it
// saw, as numbers, bytes or text.
using System;
using System.Collections.Generic;
using Engine;
using Engine.Rendering;

namespace RenderingTests
{
    public static class Report
    {
        public static float[] Of(Vector4 v) { return new float[] { v.x, v.y, v.z, v.w }; }
        public static float[] Of(Vector2 v) { return new float[] { v.x, v.y }; }
        public static float[] Of(ColorRGBAf c) { return new float[] { c.r, c.g, c.b, c.a }; }
        // The exception's class name and message, or "none".
        public static string Raised(Action action)
        {
            try { action(); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
            return "none";
        }
        public static ColorRGBAf[] Colors(float[] values)
        {
            ColorRGBAf[] colors = new ColorRGBAf[values.Length / 4];
            for (int i = 0; i < colors.Length; ++i)
                colors[i] = new ColorRGBAf(values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]);
            return colors;
        }
        public static float[] Floats(ColorRGBAf[] colors)
        {
            if (colors == null) return null;
            float[] values = new float[colors.Length * 4];
            for (int i = 0; i < colors.Length; ++i)
            {
                values[4 * i] = colors[i].r; values[4 * i + 1] = colors[i].g;
                values[4 * i + 2] = colors[i].b; values[4 * i + 3] = colors[i].a;
            }
            return values;
        }
        // Each colour as one int, red in the low byte.
        public static int[] Ints(ColorRGBA32[] colors)
        {
            if (colors == null) return null;
            int[] values = new int[colors.Length];
            for (int i = 0; i < colors.Length; ++i)
                values[i] = colors[i].r | (colors[i].g << 8) | (colors[i].b << 16) | (colors[i].a << 24);
            return values;
        }
        public static ColorRGBA32[] Packed(int count, int seed)
        {
            ColorRGBA32[] colors = new ColorRGBA32[count];
            for (int i = 0; i < count; ++i)
                colors[i] = new ColorRGBA32((byte)(i * 7 + seed), (byte)(i * 13 + seed), (byte)(255 - i), (byte)(200 + i % 50));
            return colors;
        }
    }

    public static class Materials
    {
        public static MaterialAsset FromShader(ShaderAsset shader) { return new MaterialAsset(shader); }
        public static MaterialAsset Copy(MaterialAsset source) { return new MaterialAsset(source); }
        public static MaterialAsset FromText(string text) { return new MaterialAsset(text); }
        public static ShaderAsset ShaderOf(MaterialAsset m) { return m.shader; }
        public static ShaderAsset FindShader(string name) { return ShaderAsset.Find(name); }
        public static string CreateFromNull(int which)
        {
            switch (which)
            {
                case 0: return Report.Raised(() => new MaterialAsset((ShaderAsset)null));
                case 1: return Report.Raised(() => new MaterialAsset((MaterialAsset)null));
                default: return "?";
            }
        }
        public static void SetFloat(MaterialAsset m, string name, float value) { m.SetFloat(name, value); }
        public static float GetFloat(MaterialAsset m, string name) { return m.GetFloat(name); }
        public static string GetFloatRaised(MaterialAsset m, string name) { return Report.Raised(() => m.GetFloat(name)); }
        public static void SetVector(MaterialAsset m, string name, float[] v) { m.SetVector(name, new Vector4(v[0], v[1], v[2], v[3])); }
        public static float[] GetVector(MaterialAsset m, string name) { return Report.Of(m.GetVector(name)); }
        public static bool HasProperty(MaterialAsset m, string name) { return m.HasProperty(name); }
        public static bool SetPass(MaterialAsset m, int pass) { return m.SetPass(pass); }
        public static int PassCount(MaterialAsset m) { return m.passCount; }
        public static string PassName(MaterialAsset m, int pass) { return m.GetPassName(pass); }
        public static int FindPass(MaterialAsset m, string name) { return m.FindPass(name); }
        public static void Lerp(MaterialAsset target, MaterialAsset start, MaterialAsset end, float t) { target.Lerp(start, end, t); }
        public static string LerpRaised(MaterialAsset target, MaterialAsset start, MaterialAsset end)
        {
            return Report.Raised(() => target.Lerp(start, end, 0.5f));
        }
        public static float[] TextureScaleOffset(MaterialAsset m, string name)
        {
            Vector2 s = m.GetTextureScale(name), o = m.GetTextureOffset(name);
            return new float[] { s.x, s.y, o.x, o.y };
        }
        public static void SetTextureScale(MaterialAsset m, string name, float x, float y) { m.SetTextureScale(name, new Vector2(x, y)); }
        public static void SetTextureOffset(MaterialAsset m, string name, float x, float y) { m.SetTextureOffset(name, new Vector2(x, y)); }
        public static void SetTexture(MaterialAsset m, string name, TextureBase t) { m.SetTexture(name, t); }
        public static TextureBase GetTexture(MaterialAsset m, string name) { return m.GetTexture(name); }

        // Arrays by kind: "float", "vector", "color", "matrix"; the read-back as floats, null when null.
        static Vector4[] Vectors(float[] values)
        {
            Vector4[] v = new Vector4[values.Length / 4];
            for (int i = 0; i < v.Length; ++i) v[i] = new Vector4(values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]);
            return v;
        }
        static float[] FromVectors(IList<Vector4> v)
        {
            if (v == null) return null;
            float[] r = new float[v.Count * 4];
            for (int i = 0; i < v.Count; ++i) { r[4 * i] = v[i].x; r[4 * i + 1] = v[i].y; r[4 * i + 2] = v[i].z; r[4 * i + 3] = v[i].w; }
            return r;
        }
        static float[] FromColors(IList<ColorRGBAf> c)
        {
            if (c == null) return null;
            float[] r = new float[c.Count * 4];
            for (int i = 0; i < c.Count; ++i) { r[4 * i] = c[i].r; r[4 * i + 1] = c[i].g; r[4 * i + 2] = c[i].b; r[4 * i + 3] = c[i].a; }
            return r;
        }
        static Matrix4x4[] Matrices(float[] values)
        {
            Matrix4x4[] v = new Matrix4x4[values.Length / 16];
            for (int i = 0; i < v.Length; ++i)
            {
                int b = 16 * i;
                v[i].m00 = values[b]; v[i].m10 = values[b + 1]; v[i].m20 = values[b + 2]; v[i].m30 = values[b + 3];
                v[i].m01 = values[b + 4]; v[i].m11 = values[b + 5]; v[i].m21 = values[b + 6]; v[i].m31 = values[b + 7];
                v[i].m02 = values[b + 8]; v[i].m12 = values[b + 9]; v[i].m22 = values[b + 10]; v[i].m32 = values[b + 11];
                v[i].m03 = values[b + 12]; v[i].m13 = values[b + 13]; v[i].m23 = values[b + 14]; v[i].m33 = values[b + 15];
            }
            return v;
        }
        static float[] FromMatrices(IList<Matrix4x4> v)
        {
            if (v == null) return null;
            float[] r = new float[v.Count * 16];
            for (int i = 0; i < v.Count; ++i)
            {
                int b = 16 * i;
                r[b] = v[i].m00; r[b + 1] = v[i].m10; r[b + 2] = v[i].m20; r[b + 3] = v[i].m30;
                r[b + 4] = v[i].m01; r[b + 5] = v[i].m11; r[b + 6] = v[i].m21; r[b + 7] = v[i].m31;
                r[b + 8] = v[i].m02; r[b + 9] = v[i].m12; r[b + 10] = v[i].m22; r[b + 11] = v[i].m32;
                r[b + 12] = v[i].m03; r[b + 13] = v[i].m13; r[b + 14] = v[i].m23; r[b + 15] = v[i].m33;
            }
            return r;
        }
        public static void SetArray(MaterialAsset m, string kind, string name, float[] values)
        {
            int id = ShaderAsset.PropertyToId(name);
            switch (kind)
            {
                case "float": m.SetFloatArray(id, values); break;
                case "vector":
                case "color": m.SetVectorArray(id, Vectors(values)); break;
                case "matrix": m.SetMatrixArray(id, Matrices(values)); break;
            }
        }
        public static float[] GetArray(MaterialAsset m, string kind, string name)
        {
            int id = ShaderAsset.PropertyToId(name);
            switch (kind)
            {
                case "float": return m.GetFloatArray(id);
                case "vector": return FromVectors(m.GetVectorArray(id));
                case "color": return FromColors(m.GetColorArray(id));
                case "matrix": return FromMatrices(m.GetMatrixArray(id));
            }
            return null;
        }
        // The list forms. The list written has room for 64 items and holds the
        // values; only those are stored.
        public static void SetList(MaterialAsset m, string kind, string name, float[] values)
        {
            int id = ShaderAsset.PropertyToId(name);
            switch (kind)
            {
                case "float": { List<float> l = new List<float>(64); l.AddRange(values); m.SetFloatArray(id, l); break; }
                case "vector":
                case "color": { List<Vector4> l = new List<Vector4>(64); l.AddRange(Vectors(values)); m.SetVectorArray(id, l); break; }
                case "matrix": { List<Matrix4x4> l = new List<Matrix4x4>(64); l.AddRange(Matrices(values)); m.SetMatrixArray(id, l); break; }
            }
        }
        // The list filled holds `stale` items first; its contents after the fill
        // as floats, then its count, then whether an enumeration begun before
        // the fill noticed the change (1) or not (0).
        public static float[] FillList(MaterialAsset m, string kind, string name, int stale)
        {
            int id = ShaderAsset.PropertyToId(name);
            float[] contents = null;
            int count = 0;
            bool noticed = false;
            switch (kind)
            {
                case "float":
                {
                    List<float> l = new List<float>();
                    for (int i = 0; i < stale; ++i) l.Add(-1.0f);
                    List<float>.Enumerator e = l.GetEnumerator();
                    m.GetFloatArray(id, l);
                    try { e.MoveNext(); } catch (InvalidOperationException) { noticed = true; }
                    contents = l.ToArray(); count = l.Count;
                    break;
                }
                case "vector":
                {
                    List<Vector4> l = new List<Vector4>();
                    for (int i = 0; i < stale; ++i) l.Add(new Vector4(-1, -1, -1, -1));
                    List<Vector4>.Enumerator e = l.GetEnumerator();
                    m.GetVectorArray(id, l);
                    try { e.MoveNext(); } catch (InvalidOperationException) { noticed = true; }
                    contents = FromVectors(l); count = l.Count;
                    break;
                }
                case "color":
                {
                    List<ColorRGBAf> l = new List<ColorRGBAf>();
                    for (int i = 0; i < stale; ++i) l.Add(new ColorRGBAf(-1, -1, -1, -1));
                    List<ColorRGBAf>.Enumerator e = l.GetEnumerator();
                    m.GetColorArray(id, l);
                    try { e.MoveNext(); } catch (InvalidOperationException) { noticed = true; }
                    contents = FromColors(l); count = l.Count;
                    break;
                }
                case "matrix":
                {
                    List<Matrix4x4> l = new List<Matrix4x4>();
                    for (int i = 0; i < stale; ++i) l.Add(new Matrix4x4());
                    List<Matrix4x4>.Enumerator e = l.GetEnumerator();
                    m.GetMatrixArray(id, l);
                    try { e.MoveNext(); } catch (InvalidOperationException) { noticed = true; }
                    contents = FromMatrices(l); count = l.Count;
                    break;
                }
            }
            float[] r = new float[contents.Length + 2];
            Array.Copy(contents, r, contents.Length);
            r[contents.Length] = count;
            r[contents.Length + 1] = noticed ? 1 : 0;
            return r;
        }
        public static string FillNullListRaised(MaterialAsset m)
        {
            return Report.Raised(() => m.GetFloatArray(ShaderAsset.PropertyToId("_Weights"), (List<float>)null));
        }

        // The global values: arrays by kind as above; a null or empty array for `values` of length 0 when `asNull`.
        public static void SetGlobalArray(string kind, string name, float[] values, int asNull)
        {
            int id = ShaderAsset.PropertyToId(name);
            switch (kind)
            {
                case "float": ShaderAsset.SetGlobalFloatArray(id, asNull != 0 ? null : values); break;
                case "vector": ShaderAsset.SetGlobalVectorArray(id, asNull != 0 ? null : Vectors(values)); break;
                case "matrix": ShaderAsset.SetGlobalMatrixArray(id, asNull != 0 ? null : Matrices(values)); break;
            }
        }
        // The list form: a list with room for 64 items holding the values; a null list when `asNull`.
        public static void SetGlobalList(string kind, string name, float[] values, int asNull)
        {
            int id = ShaderAsset.PropertyToId(name);
            switch (kind)
            {
                case "float": { List<float> l = new List<float>(64); l.AddRange(values); ShaderAsset.SetGlobalFloatArray(id, asNull != 0 ? null : l); break; }
                case "vector": { List<Vector4> l = new List<Vector4>(64); l.AddRange(Vectors(values)); ShaderAsset.SetGlobalVectorArray(id, asNull != 0 ? null : l); break; }
                case "matrix": { List<Matrix4x4> l = new List<Matrix4x4>(64); l.AddRange(Matrices(values)); ShaderAsset.SetGlobalMatrixArray(id, asNull != 0 ? null : l); break; }
            }
        }
        public static void SetGlobalBuffer(string name, ReflectedObject buffer) { ShaderAsset.SetGlobalBuffer(ShaderAsset.PropertyToId(name), buffer); }

        public static void EnableKeyword(MaterialAsset m, string k) { m.EnableKeyword(k); }
        public static void DisableKeyword(MaterialAsset m, string k) { m.DisableKeyword(k); }
        public static bool IsKeywordEnabled(MaterialAsset m, string k) { return m.IsKeywordEnabled(k); }
        public static string KeywordNames(MaterialAsset m) { return string.Join(" ", m.shaderKeywords); }
        public static void SetKeywordNames(MaterialAsset m, string names) { m.shaderKeywords = names.Split(' '); }
        public static string Tag(MaterialAsset m, string tag, string fallback) { return m.GetTag(tag, false, fallback); }
        public static void SetOverrideTag(MaterialAsset m, string tag, string value) { m.SetOverrideTag(tag, value); }
        public static int RenderQueue(MaterialAsset m) { return m.renderQueue; }
        public static void SetRenderQueue(MaterialAsset m, int queue) { m.renderQueue = queue; }

        public static void EnableGlobal(string k) { ShaderAsset.EnableKeyword(k); }
        public static void DisableGlobal(string k) { ShaderAsset.DisableKeyword(k); }
        public static bool IsGlobalEnabled(string k) { return ShaderAsset.IsKeywordEnabled(k); }
        // Adds, then removes, the variants the texts name ("pass:KEYWORD KEYWORD"); the counts after each step.
        public static int[] Variants(ShaderAsset shader)
        {
            ShaderVariantSet set = new ShaderVariantSet();
            int[] r = new int[8];
            r[0] = set.AddVariant(shader, 0, new string[] { "A_ON", "B_ON" }) ? 1 : 0;
            r[1] = set.AddVariant(shader, 0, new string[] { "B_ON", "A_ON" }) ? 1 : 0;
            r[2] = set.AddVariant(null, 0, new string[] { "A_ON" }) ? 1 : 0;
            r[3] = set.variantCount;
            r[4] = set.ContainsVariant(shader, 0, new string[] { "A_ON", "B_ON" }) ? 1 : 0;
            r[5] = set.RemoveVariant(shader, 0, new string[] { "A_ON", "B_ON" }) ? 1 : 0;
            r[6] = set.variantCount;
            set.AddVariant(shader, 1, new string[0]);
            set.Clear();
            r[7] = set.variantCount;
            return r;
        }

        public static int ShaderQueue(ShaderAsset s) { return s.renderQueue; }
        public static bool ShaderSupported(ShaderAsset s) { return s.isSupported; }
    }

    public static class Textures
    {
        public static FlatTexture Make(int width, int height, int format, int mips)
        {
            return new FlatTexture(width, height, (TextureFormat)format, mips != 0);
        }
        public static string MakeRaised(int width, int height, int format)
        {
            return Report.Raised(() => new FlatTexture(width, height, (TextureFormat)format, false));
        }
        public static int[] Size(TextureBase t) { return new int[] { t.width, t.height, t.depth, t.mipmapCount }; }
        public static int Pixels32Count(FlatTexture t, int mip)
        {
            ColorRGBA32[] p = t.GetPixels32(mip);
            return p == null ? -1 : p.Length;
        }
        public static int[] Pixels32(FlatTexture t, int mip) { return Report.Ints(t.GetPixels32(mip)); }
        public static void SetPixels32(FlatTexture t, int seed, int count, int mip) { t.SetPixels32(Report.Packed(count, seed), mip); }
        public static void SetPixelBlock32(FlatTexture t, int x, int y, int w, int h, int count, int seed)
        {
            t.SetPixelBlock32(x, y, w, h, Report.Packed(count, seed), 0);
        }
        public static void SetPixel(FlatTexture t, int x, int y, float[] c) { t.SetPixel(x, y, new ColorRGBAf(c[0], c[1], c[2], c[3])); }
        public static float[] GetPixel(FlatTexture t, int x, int y) { return Report.Of(t.GetPixel(x, y)); }
        public static float[] GetPixelBlock(FlatTexture t, int x, int y, int w, int h) { return Report.Floats(t.GetPixels(x, y, w, h, 0)); }
        public static bool PixelBlockIsNull(FlatTexture t, int w, int h) { return t.GetPixels(0, 0, w, h, 0) == null; }
        public static void SetPixelBlock(FlatTexture t, int x, int y, int w, int h, float[] values) { t.SetPixels(x, y, w, h, Report.Colors(values), 0); }
        public static void Apply(FlatTexture t, int updateMips, int makeUnreadable) { t.Apply(updateMips != 0, makeUnreadable != 0); }
        public static string GetPixelRaised(FlatTexture t) { return Report.Raised(() => t.GetPixel(0, 0)); }
        public static byte[] RawData(FlatTexture t) { return t.GetRawTextureData(); }
        public static string LoadRaw(FlatTexture t, byte[] data) { return Report.Raised(() => t.LoadRawTextureData(data)); }
        public static string LoadRawCounted(FlatTexture t, byte[] data, int size) { return Report.Raised(() => t.LoadRawTextureData(data, size)); }
        public static byte[] Png(FlatTexture t) { return t.EncodeToPNG(); }
        public static byte[] Jpeg(FlatTexture t, int quality) { return t.EncodeToJPG(quality); }
        public static bool LoadImage(FlatTexture t, byte[] data) { return t.LoadImage(data); }
        public static float[] Pack(FlatTexture atlas, FlatTexture a, FlatTexture b, FlatTexture c)
        {
            FloatRect[] rects = atlas.PackTextures(new FlatTexture[] { a, b, c }, 0, 256);
            if (rects == null) return null;
            float[] r = new float[rects.Length * 4];
            for (int i = 0; i < rects.Length; ++i) { r[4 * i] = rects[i].x; r[4 * i + 1] = rects[i].y; r[4 * i + 2] = rects[i].width; r[4 * i + 3] = rects[i].height; }
            return r;
        }
        public static FlatTexture White() { return FlatTexture.whiteTexture; }
        public static int Format(FlatTexture t) { return (int)t.format; }

        // A 16 x 16 picture painted by a script and applied: four quadrants of
        // red, green, blue and a grey ramp, with a yellow 4 x 4 square in the
        // bottom-left corner (pixel (0, 0)) and a white diagonal, point filtered.
        public static FlatTexture Painted()
        {
            FlatTexture t = new FlatTexture(16, 16, TextureFormat.RGBA32, false);
            ColorRGBA32[] pixels = new ColorRGBA32[256];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                {
                    ColorRGBA32 c;
                    if (x < 4 && y < 4) c = new ColorRGBA32(255, 255, 0, 255);
                    else if (x == y) c = new ColorRGBA32(255, 255, 255, 255);
                    else if (x < 8 && y < 8) c = new ColorRGBA32(200, 30, 30, 255);
                    else if (y < 8) c = new ColorRGBA32(30, 200, 30, 255);
                    else if (x < 8) c = new ColorRGBA32(30, 30, 200, 255);
                    else c = new ColorRGBA32((byte)(x * 16), (byte)(x * 16), (byte)(x * 16), 255);
                    pixels[y * 16 + x] = c;
                }
            t.SetPixels32(pixels);
            t.filterMode = FilterMode.Point;
            t.Apply(false);
            return t;
        }

        public static VolumeTexture MakeVolume(int w, int h, int d) { return new VolumeTexture(w, h, d, TextureFormat.RGBA32, false); }
        public static int[] VolumePixels32(VolumeTexture v) { return Report.Ints(v.GetPixels32(0)); }
        public static void SetVolumePixels32(VolumeTexture v, int count, int seed) { v.SetPixels32(Report.Packed(count, seed), 0); }
        public static void ApplyVolume(VolumeTexture v, int makeUnreadable) { v.Apply(false, makeUnreadable != 0); }
        public static string VolumeReadRaised(VolumeTexture v) { return Report.Raised(() => v.GetPixels(0)); }

        public static FlatTextureArray MakeArray(int w, int h, int slices) { return new FlatTextureArray(w, h, slices, TextureFormat.RGBA32, false, false); }
        public static void SetSlice32(FlatTextureArray a, int slice, int count, int seed) { a.SetPixels32(Report.Packed(count, seed), slice, 0); }
        public static int[] Slice32(FlatTextureArray a, int slice) { return Report.Ints(a.GetPixels32(slice, 0)); }

        public static string MakeSparseRaised(int width, int height)
        {
            return Report.Raised(() => new PartiallyResidentTexture(width, height, TextureFormat.RGBA32, 1, false));
        }
        public static string AssetText(PlainTextAsset asset) { return asset.text; }
        public static byte[] AssetBytes(PlainTextAsset asset) { return asset.bytes; }

        // Resizing: whether it worked, then width, height, format and mip count.
        public static int[] Resize(FlatTexture t, int w, int h, int format, int mips)
        {
            bool done = t.Resize(w, h, (TextureFormat)format, mips != 0);
            return new int[] { done ? 1 : 0, t.width, t.height, (int)t.format, t.mipmapCount };
        }
        public static int[] ResizeKeepingFormat(FlatTexture t, int w, int h)
        {
            bool done = t.Resize(w, h);
            return new int[] { done ? 1 : 0, t.width, t.height, (int)t.format, t.mipmapCount };
        }
        public static string ResizeKeepingFormatRaised(FlatTexture t) { return Report.Raised(() => t.Resize(2, 2)); }
        public static int Compress(FlatTexture t, int highQuality) { t.Compress(highQuality != 0); return (int)t.format; }
        // The global settings after setting them: the mip limit and the anisotropic mode.
        public static int[] GlobalSettings(int mipLimit, int anisotropicMode)
        {
            TextureBase.masterTextureLimit = mipLimit;
            TextureBase.anisotropicFiltering = (AnisotropicFiltering)anisotropicMode;
            return new int[] { TextureBase.masterTextureLimit, (int)TextureBase.anisotropicFiltering };
        }
        public static void SetAnisotropicLimits(int minimum, int maximum) { TextureBase.SetAnisotropicLimits(minimum, maximum); }
        public static int SetDeviceValue(TextureBase t, int value) { return t.SetDeviceValue(value); }
        public static void ReadPixels(FlatTexture t, int w, int h) { t.ReadPixels(new FloatRect(0, 0, w, h), 0, 0, false); }

        public static CubemapArrayTexture MakeCubeArray(int size, int cubes) { return new CubemapArrayTexture(size, cubes, TextureFormat.RGBA32, false, false); }
        public static int CubeCount(CubemapArrayTexture a) { return a.cubeCount; }
        public static void SetCubeArrayFace32(CubemapArrayTexture a, int face, int cube, int count, int seed) { a.SetPixels32(Report.Packed(count, seed), face, cube, 0); }
        public static int[] CubeArrayFace32(CubemapArrayTexture a, int face, int cube) { return Report.Ints(a.GetPixels32(face, cube, 0)); }
        public static void SetCubeArrayFace(CubemapArrayTexture a, int face, int cube, float[] v) { a.SetPixels(Report.Colors(v), face, cube, 0); }
        public static float[] CubeArrayFace(CubemapArrayTexture a, int face, int cube) { return Report.Floats(a.GetPixels(face, cube, 0)); }
        public static void ApplyCubeArray(CubemapArrayTexture a, int makeUnreadable) { a.Apply(false, makeUnreadable != 0); }
        // Each pixel call on the array: the exception's text or "none".
        public static string CubeArrayCallRaised(CubemapArrayTexture a, int which)
        {
            switch (which)
            {
                case 0: return Report.Raised(() => a.GetPixels32(0, 0, 0));
                case 1: return Report.Raised(() => a.GetPixels(0, 0, 0));
                case 2: return Report.Raised(() => a.SetPixels32(Report.Packed(4, 1), 0, 0, 0));
                case 3: return Report.Raised(() => a.SetPixels(new ColorRGBAf[4], 0, 0, 0));
                case 4: return Report.Raised(() => a.Apply(false, false));
                default: return "?";
            }
        }

        public static CubemapTexture MakeCube(int size) { return new CubemapTexture(size, TextureFormat.RGBA32, false); }
        public static void SetCubePixel(CubemapTexture c, int face, int x, int y, float[] v)
        {
            c.SetPixel((CubemapFace)face, x, y, new ColorRGBAf(v[0], v[1], v[2], v[3]));
        }
        public static float[] CubeFace(CubemapTexture c, int face) { return Report.Floats(c.GetPixels((CubemapFace)face, 0)); }
    }

    public static class RenderTextures
    {
        public static RenderTargetTexture Make() { return new RenderTargetTexture(); }
        public static int[] Descriptor(RenderTargetTexture t)
        {
            return new int[] { t.width, t.height, t.isPowerOfTwo ? 1 : 0, t.antiAliasing, t.IsCreated() ? 1 : 0,
                               (int)t.dimension, t.depth };
        }
        public static bool IsCreated(RenderTargetTexture t) { return t.IsCreated(); }
        // The colour target's native handle before and after the surfaces are made, and the out form's.
        public static int[] NativeHandles(RenderTargetTexture t)
        {
            int before = t.GetNativeTextureHandle();
            t.Create();
            int written;
            t.GetNativeTextureHandle(out written);
            return new int[] { before, t.GetNativeTextureHandle(), written };
        }
        public static bool Create(RenderTargetTexture t) { return t.Create(); }
        public static int[] ColorBuffer(RenderTargetTexture t)
        {
            RenderBufferRecord r = t.colorBuffer;
            return new int[] { r.instanceId, r.surface == IntPtr.Zero ? 0 : 1 };
        }
        public static int[] DepthBuffer(RenderTargetTexture t)
        {
            RenderBufferRecord r = t.depthBuffer;
            return new int[] { r.instanceId, r.surface == IntPtr.Zero ? 0 : 1 };
        }
        public static int SetDepth(RenderTargetTexture t, int bits) { t.depth = bits; return t.depth; }
        public static void SetVolume(RenderTargetTexture t, int on) { t.isVolume = on != 0; }
        public static void SetCube(RenderTargetTexture t, int on) { t.isCubemap = on != 0; }
        public static int Dimension(RenderTargetTexture t) { return (int)t.dimension; }
        public static void SetSize(RenderTargetTexture t, int w, int h) { t.width = w; t.height = h; }
        public static void SetAntiAliasing(RenderTargetTexture t, int samples) { t.antiAliasing = samples; }
        public static RenderTargetTexture Temporary(int w, int h, int depthBits)
        {
            return RenderTargetTexture.GetTemporary(w, h, depthBits, RenderTextureFormat.ARGB32, RenderTextureReadWrite.Default, 1);
        }
        public static void ReleaseTemporary(RenderTargetTexture t) { RenderTargetTexture.ReleaseTemporary(t); }
        public static void SetActive(RenderTargetTexture t) { RenderTargetTexture.active = t; }
        public static RenderTargetTexture Active() { return RenderTargetTexture.active; }
        public static string NullRaised(int which)
        {
            RenderTargetTexture t = null;
            switch (which)
            {
                case 0: return Report.Raised(() => { int w = t.width; });
                case 1: return Report.Raised(() => t.Create());
                default: return "?";
            }
        }
    }
}
