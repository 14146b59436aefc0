// Scripts' view of spherical-harmonics values (clear and add light to them)
// and of the real-time GI settings and debug view. Without a GI manager the
// GI calls do nothing and answer false or 0.
using System;
using System.Runtime.CompilerServices;

namespace Engine.Rendering
{
    public partial struct SphericalHarmonicsL2
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ClearNative(ref SphericalHarmonicsL2 sh);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void AddAmbientNative(ref ColorRGBAf color, ref SphericalHarmonicsL2 sh);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void AddDirectionalNative(ref Vector3 direction, ref ColorRGBAf color, ref SphericalHarmonicsL2 sh);

        public void Clear() { ClearNative(ref this); }
        public void AddAmbientLight(ColorRGBAf color) { AddAmbientNative(ref color, ref this); }
        // The direction points towards the light.
        public void AddDirectionalLight(Vector3 direction, ColorRGBAf color, float intensity)
        {
            ColorRGBAf c = new ColorRGBAf(color.r * intensity, color.g * intensity, color.b * intensity, color.a);
            AddDirectionalNative(ref direction, ref c, ref this);
        }
    }

    public static class GlobalIllumination
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLightingValueA();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLightingValueB();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLightingValueB(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSceneValue(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RefreshEnvironmentLighting();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSynchronousUpdate();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSynchronousUpdate(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ObjectOperation(ReflectedObject renderer, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int ObjectQuery(ReflectedObject target);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SetObjectFlag(ReflectedObject target, int flag);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RefreshDebugData();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ShowDebugView();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void HoldDebugView();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void HideDebugView();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetDebugFlagA();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetDebugFlagB();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDebugValue();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDebugValue(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void StepSelection(int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void StepSelectionSkipping(int count);

        public static float indirectScale { get { return GetLightingValueA(); } }
        public static float bounceBoost { get { return GetLightingValueB(); } set { SetLightingValueB(value); } }
        public static float sceneValue { set { SetSceneValue(value); } }
        public static bool synchronousUpdate { get { return GetSynchronousUpdate(); } set { SetSynchronousUpdate(value); } }
        public static bool debugViewShown { get { return GetDebugFlagA(); } }
        public static bool debugViewHeld { get { return GetDebugFlagB(); } }
        public static int debugValue { get { return GetDebugValue(); } set { SetDebugValue(value); } }
    }
}
