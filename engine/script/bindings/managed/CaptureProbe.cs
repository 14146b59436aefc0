// Scripts' view of cube-map capture probes (their settings, textures and
// captures, and blending two cube maps) and of the built-in shader table.
using System;
using System.Runtime.CompilerServices;

namespace Engine.Rendering
{
    public partial class CubemapCaptureProbe : ToggleableComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool BlendCubemapNative(ReflectedObject first, ReflectedObject second, float blend, ReflectedObject target);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetType(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRefreshMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTimeSlicing(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetResolution();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetResolution(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBoxSize(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBoxOffset(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetNearClip(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFarClip(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShadowDistance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetClearFlags(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetBackgroundColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBackgroundColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCullingMask();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCullingMask(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIntensity(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetBlendDistance();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBlendDistance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetHdr();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetHdr(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetBoxProjection();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBoxProjection(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetImportance();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int SetImportance(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetBoundsNative(out AABB value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBakedTexture(ReflectedObject texture);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCustomTexture(ReflectedObject texture);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject GetBakedTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject GetCustomTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject GetTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int RenderProbe(ReflectedObject target);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsFinishedRendering(int renderId);

        public static bool BlendCubemap(ReflectedObject first, ReflectedObject second, float blend, ReflectedObject target)
        {
            return BlendCubemapNative(first, second, blend, target);
        }
        public int type { set { SetType(value); } }
        public int mode { set { SetMode(value); } }
        public int refreshMode { set { SetRefreshMode(value); } }
        public int timeSlicingMode { set { SetTimeSlicing(value); } }
        public int resolution { get { return GetResolution(); } set { SetResolution(value); } }
        public Vector3 size { set { SetBoxSize(ref value); } }
        public Vector3 center { set { SetBoxOffset(ref value); } }
        public float nearClipPlane { set { SetNearClip(value); } }
        public float farClipPlane { set { SetFarClip(value); } }
        public float shadowDistance { set { SetShadowDistance(value); } }
        public int clearFlags { set { SetClearFlags(value); } }
        public ColorRGBAf backgroundColor { get { ColorRGBAf c; GetBackgroundColor(out c); return c; } set { SetBackgroundColor(ref value); } }
        public int cullingMask { get { return GetCullingMask(); } set { SetCullingMask(value); } }
        public float intensity { set { SetIntensity(value); } }
        public float blendDistance { get { return GetBlendDistance(); } set { SetBlendDistance(value); } }
        public bool hdr { get { return GetHdr(); } set { SetHdr(value); } }
        public bool boxProjection { get { return GetBoxProjection(); } set { SetBoxProjection(value); } }
        public int importance { get { return GetImportance(); } set { SetImportance(value); } }
        public AABB bounds { get { AABB b; GetBoundsNative(out b); return b; } }
        public ReflectedObject bakedTexture { get { return GetBakedTexture(); } set { SetBakedTexture(value); } }
        public ReflectedObject customBakedTexture { get { return GetCustomTexture(); } set { SetCustomTexture(value); } }
        public ReflectedObject texture { get { return GetTexture(); } }
    }

    public class DefaultShaderTable : GlobalManagerBase {}

    public static class BuiltinShaders
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetMode(int kind);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetMode(int kind, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ReflectedObject GetShader(int kind);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetShader(int kind, ReflectedObject shader);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern DefaultShaderTable GetTable();
        public static DefaultShaderTable table { get { return GetTable(); } }
    }
}
