// Procedural materials as scripts see them: inputs by name, generation,
// freezing (a frozen material refuses every change with an
// InvalidOperationException), presets, input descriptions and the generated
// textures, and the procedural-material worker.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine.Rendering
{
    // One input of a procedural material.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class ProceduralInputDescription
    {
        public string name;
        public string label;
        public string group;
        public int type;
        public bool hasRange;
        public float minimum;
        public float maximum;
        public float step;
        public string[] optionNames;
        public string[] componentLabels;
    }

    public sealed class GeneratedMaterial : MaterialAsset
    {
        // Never run: the engine makes the wrappers of its procedural materials.
        GeneratedMaterial() : base((string)null) {}

        public Vector4 GetInputVector(string name) { Vector4 value; GetInputVectorInternal(name, out value); return value; }
        public void SetInputVector(string name, Vector4 value) { SetInputVectorInternal(name, ref value); }
        public ColorRGBAf GetInputColor(string name) { ColorRGBAf value; GetInputColorInternal(name, out value); return value; }
        public void SetInputColor(string name, ColorRGBAf value) { SetInputColorInternal(name, ref value); }
        public bool isGenerating { get { return GetIsGenerating(); } }
        public bool isFrozen { get { return GetIsFrozen(); } }
        public bool keepsPixelsReadable { get { return GetKeepsPixelsReadable(); } set { SetKeepsPixelsReadable(value); } }
        public string preset { get { return GetPresetText(); } set { ApplyPresetText(value); } }
        public static int workerUsage { get { return GetWorkerUsage(); } set { SetWorkerUsage(value); } }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasInput(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetInputBool(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInputBool(string name, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetInputFloat(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInputFloat(string name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetInputVectorInternal(string name, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetInputVectorInternal(string name, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetInputColorInternal(string name, out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetInputColorInternal(string name, ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetInputEnum(string name);
        // An index outside the options changes nothing.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInputEnum(string name, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern TextureBase GetInputTexture(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInputTexture(string name, TextureBase texture);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsInputVisible(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsInputCached(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CacheInput(string name, bool cached);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearInputCaches();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetPackageSetting();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int SetPackageSetting(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetAnimationUpdateInterval();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAnimationUpdateInterval(int interval);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetLoadingBehaviour();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGeneratedAtLoad(bool atLoad);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Regenerate();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RegenerateNow();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsGenerating();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetHasCachedData();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetKeepsPixelsReadable();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetKeepsPixelsReadable(bool readable);
        // Freezing a frozen material does nothing.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Freeze();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsFrozen();
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetPresetText();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ApplyPresetText(string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern GeneratedTexture GetGeneratedTexture(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern TextureBase[] GetGeneratedTextures();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ProceduralInputDescription[] GetInputDescriptions();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void StopAllGeneration();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetIsSupported();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetWorkerUsage();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetWorkerUsage(int usage);
    }

    public sealed class GeneratedTexture : TextureBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetFurtherInteger();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern GeneratedMaterial GetOwningMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetHasUsableData();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetIsUploaded();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ColorRGBA32[] ReadPixels();
    }
}
