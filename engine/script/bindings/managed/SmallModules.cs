// Small calls that belong to no larger theme: a component's running flag,
// the main and current cameras, memory statistics and the scratch allocator,
// the wind source's settings, and a few fixed answers.
using System;
using System.Runtime.CompilerServices;
using Engine.Rendering;

namespace Engine
{
    public partial class ToggleableComponent
    {
        // Enabled and on an entity active with its parents, and started.
        public bool isRunning { get { return GetIsRunning(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsRunning();
    }

    public static class MemoryStatistics
    {
        // The calling thread's scratch allocator; below 1 MiB (or without one) refused.
        public static bool SetScratchSize(int bytes) { return SetScratchAllocatorSize(bytes); }
        public static int scratchSize { get { return GetScratchAllocatorSize(); } }
        public static int usedMemory { get { return GetUsedMemory(); } }
        public static int reservedMemory { get { return GetReservedMemory(); } }
        public static int freeReservedMemory { get { return GetFreeReservedMemory(); } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool SetScratchAllocatorSize(int bytes);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetScratchAllocatorSize();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetUsedMemory();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetReservedMemory();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetFreeReservedMemory();
    }

    // A source of wind: its mode, radius, strength, turbulence and pulse.
    public sealed class WindSource : ToggleableComponent
    {
        // The setters take any object; one that is not a wind source is refused.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetModeSetting(ReflectedObject source, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetRadiusSetting(ReflectedObject source, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetStrengthSetting(ReflectedObject source, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetTurbulenceSetting(ReflectedObject source, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetPulseMagnitudeSetting(ReflectedObject source, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetPulseFrequencySetting(ReflectedObject source, float value);

        public int mode { set { SetModeSetting(this, value); } }
        public float radius { set { SetRadiusSetting(this, value); } }
        public float strength { set { SetStrengthSetting(this, value); } }
        public float turbulence { set { SetTurbulenceSetting(this, value); } }
        public float pulseMagnitude { set { SetPulseMagnitudeSetting(this, value); } }
        public float pulseFrequency { set { SetPulseFrequencySetting(this, value); } }
    }

    public static class EngineFacts
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetFixedConstant();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string[] GetEmptyNameList();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ReportUnsupportedFeature();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ReportUnsupportedFeatureFor(string ignored);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ReportUnsupportedPlatformFeature();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void IgnoreString(string ignored);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void IgnoreStringToo(string ignored);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int QueryIgnoredString(string ignored);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsComponentRunning(ToggleableComponent component);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern CameraComponent GetMainCamera();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern CameraComponent GetCurrentCamera();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetUsedMemory();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetReservedMemory();
    }
}

namespace Engine.Rendering
{
    public partial class CameraComponent
    {
        // The running camera of the first active entity tagged as the main camera; null when none.
        public static CameraComponent main { get { return GetMainCamera(); } }
        // The camera rendering now; null outside rendering.
        public static CameraComponent current { get { return GetCurrentCamera(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern CameraComponent GetMainCamera();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern CameraComponent GetCurrentCamera();
    }
}
