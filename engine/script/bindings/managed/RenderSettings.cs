// The render settings as scripts see them: the active scene's environment,
// the current quality level, the scene's texture mode and the display.
using System;
using System.Runtime.CompilerServices;
using Engine;

namespace Engine.Rendering
{
    public static partial class RenderSettings
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetFogEnabled();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFogEnabled(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetFogMode();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFogMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetFogColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFogColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFogDensity();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFogDensity(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFogStart();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFogStart(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFogEnd();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFogEnd(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetAmbientMode();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAmbientMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetAmbientSkyColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAmbientSkyColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetAmbientEquatorColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAmbientEquatorColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetAmbientGroundColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAmbientGroundColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetAmbientIntensity();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAmbientIntensity(float value);
        // The 27 coefficients of the ambient probe.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float[] GetAmbientProbe();
        // Exactly 27 coefficients; any other count raises ArgumentException.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAmbientProbe(float[] coefficients);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetReflectionIntensity();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetReflectionIntensity(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetReflectionBounces();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetReflectionBounces(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetGlowStrength();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGlowStrength(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFlareStrength();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFlareStrength(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFlareFadeSpeed();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFlareFadeSpeed(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern LightComponent GetSun();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDefaultReflectionMode();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDefaultReflectionMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDefaultReflectionResolution();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDefaultReflectionResolution(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ReflectedObject GetCustomReflection();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Reset();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ReflectedObject GetSettingsObject();

        public static bool fog { get { return GetFogEnabled(); } set { SetFogEnabled(value); } }
        public static int fogMode { get { return GetFogMode(); } set { SetFogMode(value); } }
        public static ColorRGBAf fogColor { get { ColorRGBAf c; GetFogColor(out c); return c; } set { SetFogColor(ref value); } }
        public static float fogDensity { get { return GetFogDensity(); } set { SetFogDensity(value); } }
        public static float fogStartDistance { get { return GetFogStart(); } set { SetFogStart(value); } }
        public static float fogEndDistance { get { return GetFogEnd(); } set { SetFogEnd(value); } }
        public static int ambientMode { get { return GetAmbientMode(); } set { SetAmbientMode(value); } }
        public static ColorRGBAf ambientSkyColor { get { ColorRGBAf c; GetAmbientSkyColor(out c); return c; } set { SetAmbientSkyColor(ref value); } }
        public static ColorRGBAf ambientEquatorColor { get { ColorRGBAf c; GetAmbientEquatorColor(out c); return c; } set { SetAmbientEquatorColor(ref value); } }
        public static ColorRGBAf ambientGroundColor { get { ColorRGBAf c; GetAmbientGroundColor(out c); return c; } set { SetAmbientGroundColor(ref value); } }
        public static float ambientIntensity { get { return GetAmbientIntensity(); } set { SetAmbientIntensity(value); } }
        public static float reflectionIntensity { get { return GetReflectionIntensity(); } set { SetReflectionIntensity(value); } }
        public static int reflectionBounces { get { return GetReflectionBounces(); } set { SetReflectionBounces(value); } }
        public static float glowStrength { get { return GetGlowStrength(); } set { SetGlowStrength(value); } }
        public static float flareStrength { get { return GetFlareStrength(); } set { SetFlareStrength(value); } }
        public static float flareFadeSpeed { get { return GetFlareFadeSpeed(); } set { SetFlareFadeSpeed(value); } }
        public static LightComponent sun { get { return GetSun(); } }
        public static int defaultReflectionMode { get { return GetDefaultReflectionMode(); } set { SetDefaultReflectionMode(value); } }
        public static int defaultReflectionResolution { get { return GetDefaultReflectionResolution(); } set { SetDefaultReflectionResolution(value); } }
        public static ReflectedObject customReflection { get { return GetCustomReflection(); } }
        public static ReflectedObject settingsObject { get { return GetSettingsObject(); } }
    }

    // Setters of the current quality level; out-of-range values are clamped.
    public static partial class QualityLevelSettings
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetCurrentLevel();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetCurrentLevel(int index, bool applyExpensiveChanges);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCurrentLevelAndApply(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void IncreaseLevel(bool applyExpensiveChanges);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DecreaseLevel(bool applyExpensiveChanges);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetLightCount(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetShadowMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetShadowResolution(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetShadowProjection(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetShadowCascadeCount(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetShadowDistance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetShadowNearPlaneOffset(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetTwoCascadeSplit(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFourCascadeSplits(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetBoneInfluences(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetTextureResolutionLimit(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAnisotropicFiltering(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDetailLevelBias(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetMaximumDetailLevel(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetBudgetCount(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDepthKeywordSwitch(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetMarkedPassesSwitch(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetRealtimeProbesSwitch(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetBillboardSwitch(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetVSyncCount(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAntiAliasing(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetUploadTimeSlice(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetUploadBufferSize(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDeviceColorSpace();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetProjectColorSpace();

        public static int currentLevel { get { return GetCurrentLevel(); } set { SetCurrentLevelAndApply(value); } }
        public static void SetFourCascadeSplits(Vector3 value) { SetFourCascadeSplits(ref value); }
        public static int deviceColorSpace { get { return GetDeviceColorSpace(); } }
        public static int projectColorSpace { get { return GetProjectColorSpace(); } }
    }

    public static partial class SceneTextureModes
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMode();
        // 0..2; any other value raises ArgumentException.
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ReflectedObject GetProbeSet();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Reset();

        public static int mode { get { return GetMode(); } set { SetMode(value); } }
        public static ReflectedObject probeSet { get { return GetProbeSet(); } }
    }

    public static partial class DisplaySettings
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetResolution(int width, int height, bool fullScreen, int refreshRate);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetWidth();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetHeight();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetFullScreen();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFullScreen(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetFlag0();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetFlag1();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetFlag2();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetFlag3();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFlag0(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFlag1(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFlag2(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFlag3(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetRefreshRate();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int SelectDisplay(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetCursorLockMode();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCursorLockMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetAuxValue();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAuxValue(int value);

        public static int width { get { return GetWidth(); } }
        public static int height { get { return GetHeight(); } }
        public static bool fullScreen { get { return GetFullScreen(); } set { SetFullScreen(value); } }
        public static bool firstFlag { get { return GetFlag0(); } set { SetFlag0(value); } }
        public static bool secondFlag { get { return GetFlag1(); } set { SetFlag1(value); } }
        public static bool focusFlag { get { return GetFlag2(); } set { SetFlag2(value); } }
        public static bool fourthFlag { get { return GetFlag3(); } set { SetFlag3(value); } }
        public static int refreshRate { get { return GetRefreshRate(); } }
        public static int cursorLockMode { get { return GetCursorLockMode(); } set { SetCursorLockMode(value); } }
        public static int auxValue { get { return GetAuxValue(); } set { SetAuxValue(value); } }
    }
}
