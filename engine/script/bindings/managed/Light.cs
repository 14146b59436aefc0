// Scripts' view of a light: colour, type, intensity, range, spot shape,
// cookie, flare, shadow settings, culling mask, the command lists of its
// events, and the lights of a type on a layer.
using System;
using System.Runtime.CompilerServices;

namespace Engine.Rendering
{
    public partial class LightComponent : ToggleableComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetQualityLightCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetScriptConstant();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern LightComponent[] GetLightsOfType(int type, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetLightType();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLightType(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetIntensity();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIntensity(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTrailingFloat(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetShadowType();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShadowType(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetShadowStrength();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShadowStrength(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetShadowResolutionLevel();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShadowResolutionLevel(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetShadowCustomResolution();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShadowCustomResolution(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetShadowBias();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShadowBias(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetShadowNormalBias();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShadowNormalBias(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetShadowNearPlane();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShadowNearPlane(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetRange();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRange(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetSpotAngle();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSpotAngle(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetCookieSize();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCookieSize(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject GetCookie();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCookie(ReflectedObject texture);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFlare(ReflectedObject flare);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetRenderMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRenderMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetIndexWord();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIndexWord(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIndexWordSet();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIndexFlag(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCullingMask();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCullingMask(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveCommandListsOfEvent(int lightEvent);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveAllCommandLists();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern RenderCommandList[] GetCommandListsOfEvent(int lightEvent);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCommandListCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddCommandList(int lightEvent, RenderCommandList list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveCommandList(int lightEvent, RenderCommandList list);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Vector3[] GetEmptyValueArray();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetProbeVolumesSupported();

        public static int qualityLightCount { get { return GetQualityLightCount(); } }
        public static float scriptConstant { get { return GetScriptConstant(); } }
        public static bool probeVolumesSupported { get { return GetProbeVolumesSupported(); } }

        public int type { get { return GetLightType(); } set { SetLightType(value); } }
        public ColorRGBAf color
        {
            get { ColorRGBAf c; GetColor(out c); return c; }
            set { SetColor(ref value); }
        }
        public float intensity { get { return GetIntensity(); } set { SetIntensity(value); } }
        public float trailingFloat { set { SetTrailingFloat(value); } }
        public int shadows { get { return GetShadowType(); } set { SetShadowType(value); } }
        public float shadowStrength { get { return GetShadowStrength(); } set { SetShadowStrength(value); } }
        public int shadowResolution { get { return GetShadowResolutionLevel(); } set { SetShadowResolutionLevel(value); } }
        public int shadowCustomResolution { get { return GetShadowCustomResolution(); } set { SetShadowCustomResolution(value); } }
        public float shadowBias { get { return GetShadowBias(); } set { SetShadowBias(value); } }
        public float shadowNormalBias { get { return GetShadowNormalBias(); } set { SetShadowNormalBias(value); } }
        public float shadowNearPlane { get { return GetShadowNearPlane(); } set { SetShadowNearPlane(value); } }
        public float range { get { return GetRange(); } set { SetRange(value); } }
        public float spotAngle { get { return GetSpotAngle(); } set { SetSpotAngle(value); } }
        public float cookieSize { get { return GetCookieSize(); } set { SetCookieSize(value); } }
        public ReflectedObject cookie { get { return GetCookie(); } set { SetCookie(value); } }
        public ReflectedObject flare { set { SetFlare(value); } }
        public int renderMode { get { return GetRenderMode(); } set { SetRenderMode(value); } }
        public int indexWord { get { return GetIndexWord(); } set { SetIndexWord(value); } }
        public bool indexWordSet { get { return GetIndexWordSet(); } set { SetIndexFlag(value); } }
        public int cullingMask { get { return GetCullingMask(); } set { SetCullingMask(value); } }
        public int commandListCount { get { return GetCommandListCount(); } }
    }
}
