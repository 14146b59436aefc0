// Materials and shaders as scripts see them: a material's values by property
// id or name, its keywords, tags and passes, interpolation between two
// materials; shaders found by name, their queries, and the global keywords and
// values every pass sees.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using Engine;

namespace Engine.Rendering
{
    public partial class ShaderAsset : NamedAsset
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ShaderAsset Find(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ShaderAsset FindBuiltin(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int PropertyToId(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsSupported();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMaximumLod(int level);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetRenderQueue();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetTagMode();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void EnableKeyword(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DisableKeyword(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsKeywordEnabled(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalTextureById(int id, TextureBase texture);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalBufferById(int id, ReflectedObject buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalFloatArrayById(int id, float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalVectorArrayById(int id, Vector4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalMatrixArrayById(int id, Matrix4x4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalFloatListById(int id, List<float> values);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalVectorListById(int id, List<Vector4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlobalMatrixListById(int id, List<Matrix4x4> values);

        public bool isSupported { get { return GetIsSupported(); } }
        public int maximumLOD { set { SetMaximumLod(value); } }
        public int renderQueue { get { return GetRenderQueue(); } }
        public int tagDerivedMode { get { return GetTagMode(); } }

        public static void SetGlobalTexture(int id, TextureBase texture) { SetGlobalTextureById(id, texture); }
        public static void SetGlobalTexture(string name, TextureBase texture) { SetGlobalTextureById(PropertyToId(name), texture); }
        public static void SetGlobalBuffer(int id, ReflectedObject buffer) { SetGlobalBufferById(id, buffer); }
        public static void SetGlobalFloatArray(int id, float[] values) { SetGlobalFloatArrayById(id, values); }
        public static void SetGlobalVectorArray(int id, Vector4[] values) { SetGlobalVectorArrayById(id, values); }
        public static void SetGlobalMatrixArray(int id, Matrix4x4[] values) { SetGlobalMatrixArrayById(id, values); }
        public static void SetGlobalFloatArray(int id, List<float> values) { SetGlobalFloatListById(id, values); }
        public static void SetGlobalVectorArray(int id, List<Vector4> values) { SetGlobalVectorListById(id, values); }
        public static void SetGlobalMatrixArray(int id, List<Matrix4x4> values) { SetGlobalMatrixListById(id, values); }
    }

    public partial class MaterialAsset : NamedAsset
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateWithShaderText(MaterialAsset self, string contents);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateWithShader(MaterialAsset self, ShaderAsset shader);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateWithMaterial(MaterialAsset self, MaterialAsset source);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CopyPropertiesFromMaterial(MaterialAsset source);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ShaderAsset GetShader();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShader(ShaderAsset shader);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatById(int id, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetFloatById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVectorById(int id, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetVectorById(int id, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMatrixById(int id, ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetMatrixById(int id, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTextureById(int id, TextureBase texture);
        [MethodImpl(MethodImplOptions.InternalCall)] extern TextureBase GetTextureById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBufferById(int id, ReflectedObject buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetTextureScaleOffset(string name, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTextureOffsetByName(string name, ref Vector2 offset);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTextureScaleByName(string name, ref Vector2 scale);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool HasPropertyById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatArrayById(int id, float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVectorArrayById(int id, Vector4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMatrixArrayById(int id, Matrix4x4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatListById(int id, List<float> values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVectorListById(int id, List<Vector4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMatrixListById(int id, List<Matrix4x4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float[] GetFloatArrayById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Vector4[] GetVectorArrayById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ColorRGBAf[] GetColorArrayById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Matrix4x4[] GetMatrixArrayById(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void FillFloatListById(int id, List<float> values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void FillVectorListById(int id, List<Vector4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void FillColorListById(int id, List<ColorRGBAf> values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void FillMatrixListById(int id, List<Matrix4x4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Lerp(MaterialAsset start, MaterialAsset end, float t);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetRenderQueue();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRenderQueue(int queue);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetEmissionFlags();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEmissionFlags(int flags);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void EnableKeyword(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DisableKeyword(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsKeywordEnabled(string keyword);
        [MethodImpl(MethodImplOptions.InternalCall)] extern string[] GetKeywordNames();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetKeywordNames(string[] names);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetTag(string tag, bool searchFallbacks, string defaultValue);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetOverrideTag(string tag, string value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPassCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetPass(int pass);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetPassName(int pass);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int FindPass(string name);

        // Creation from shader source text is not available: the material gets the fallback shader.
        public MaterialAsset(string contents) { CreateWithShaderText(this, contents); }
        public MaterialAsset(ShaderAsset shader) { CreateWithShader(this, shader); }
        public MaterialAsset(MaterialAsset source) { CreateWithMaterial(this, source); }

        public ShaderAsset shader { get { return GetShader(); } set { SetShader(value); } }
        public int renderQueue { get { return GetRenderQueue(); } set { SetRenderQueue(value); } }
        public int emissionFlags { get { return GetEmissionFlags(); } set { SetEmissionFlags(value); } }
        public int passCount { get { return GetPassCount(); } }
        public string[] shaderKeywords { get { return GetKeywordNames(); } set { SetKeywordNames(value); } }

        public void SetFloat(int id, float value) { SetFloatById(id, value); }
        public void SetFloat(string name, float value) { SetFloatById(ShaderAsset.PropertyToId(name), value); }
        public float GetFloat(int id) { return GetFloatById(id); }
        public float GetFloat(string name) { return GetFloatById(ShaderAsset.PropertyToId(name)); }
        public void SetVector(int id, Vector4 value) { SetVectorById(id, ref value); }
        public void SetVector(string name, Vector4 value) { SetVectorById(ShaderAsset.PropertyToId(name), ref value); }
        public Vector4 GetVector(int id) { Vector4 v; GetVectorById(id, out v); return v; }
        public Vector4 GetVector(string name) { return GetVector(ShaderAsset.PropertyToId(name)); }
        public void SetMatrix(int id, Matrix4x4 value) { SetMatrixById(id, ref value); }
        public Matrix4x4 GetMatrix(int id) { Matrix4x4 m; GetMatrixById(id, out m); return m; }
        public void SetTexture(int id, TextureBase texture) { SetTextureById(id, texture); }
        public void SetTexture(string name, TextureBase texture) { SetTextureById(ShaderAsset.PropertyToId(name), texture); }
        public TextureBase GetTexture(int id) { return GetTextureById(id); }
        public TextureBase GetTexture(string name) { return GetTextureById(ShaderAsset.PropertyToId(name)); }
        public void SetBuffer(int id, ReflectedObject buffer) { SetBufferById(id, buffer); }
        public bool HasProperty(int id) { return HasPropertyById(id); }
        public bool HasProperty(string name) { return HasPropertyById(ShaderAsset.PropertyToId(name)); }
        public Vector2 GetTextureOffset(string name) { Vector4 v; GetTextureScaleOffset(name, out v); return new Vector2(v.z, v.w); }
        public Vector2 GetTextureScale(string name) { Vector4 v; GetTextureScaleOffset(name, out v); return new Vector2(v.x, v.y); }
        public void SetTextureOffset(string name, Vector2 offset) { SetTextureOffsetByName(name, ref offset); }
        public void SetTextureScale(string name, Vector2 scale) { SetTextureScaleByName(name, ref scale); }

        public void SetFloatArray(int id, float[] values) { SetFloatArrayById(id, values); }
        public void SetVectorArray(int id, Vector4[] values) { SetVectorArrayById(id, values); }
        public void SetMatrixArray(int id, Matrix4x4[] values) { SetMatrixArrayById(id, values); }
        public float[] GetFloatArray(int id) { return GetFloatArrayById(id); }
        public Vector4[] GetVectorArray(int id) { return GetVectorArrayById(id); }
        public ColorRGBAf[] GetColorArray(int id) { return GetColorArrayById(id); }
        public Matrix4x4[] GetMatrixArray(int id) { return GetMatrixArrayById(id); }
        // The list forms: the list's items in use are written; a read fills the list (empty when the property is absent).
        public void SetFloatArray(int id, List<float> values) { SetFloatListById(id, values); }
        public void SetVectorArray(int id, List<Vector4> values) { SetVectorListById(id, values); }
        public void SetMatrixArray(int id, List<Matrix4x4> values) { SetMatrixListById(id, values); }
        public void GetFloatArray(int id, List<float> values) { FillFloatListById(id, values); }
        public void GetVectorArray(int id, List<Vector4> values) { FillVectorListById(id, values); }
        public void GetColorArray(int id, List<ColorRGBAf> values) { FillColorListById(id, values); }
        public void GetMatrixArray(int id, List<Matrix4x4> values) { FillMatrixListById(id, values); }
    }

    // The shader variants a game wants prepared before they are first drawn.
    public partial class ShaderVariantSet : NamedAsset
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateVariantSet(ShaderVariantSet self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetVariantCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddVariant(ShaderAsset shader, int passType, string[] keywords);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool RemoveVariant(ShaderAsset shader, int passType, string[] keywords);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool ContainsVariant(ShaderAsset shader, int passType, string[] keywords);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsWarmedUp();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WarmUp();

        public ShaderVariantSet() { CreateVariantSet(this); }
        public int variantCount { get { return GetVariantCount(); } }
        public bool isWarmedUp { get { return GetIsWarmedUp(); } }
    }
}
