// Scripts' view of the current quality level, the scene's environment and
// probe settings, frustum and box questions, baked light probes, the display
// modes and objects by instance id.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine
{
    // A plane: the points p with dot(normal, p) + distance = 0; 16 bytes.
    [StructLayout(LayoutKind.Sequential)]
    public struct Plane
    {
        public Vector3 normal;
        public float distance;

        public Plane(Vector3 normal, float distance)
        {
            this.normal = normal;
            this.distance = distance;
        }
    }

    // One display mode as the display lists it: 12 bytes.
    [StructLayout(LayoutKind.Sequential)]
    public struct DisplayMode
    {
        public int width;
        public int height;
        public int refreshRate;
    }

    public static class QualityLevels
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetShadowMode();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetShadowResolution();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetShadowProjection();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetShadowCascadeCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetShadowDistance();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSecondaryDistance();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetTwoCascadeSplit();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetFourCascadeSplits(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetTextureMipLimit();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetAnisotropicMode();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetDetailLevelBias();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaximumDetailLevel();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBudgetCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetFirstSwitch();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSecondSwitch();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetRealtimeCaptureProbes();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetFourthSwitch();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetVSyncCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetAntiAliasing();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSkinWeights();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetUploadTimeSlice();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetUploadBufferSize();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string[] GetLevelNames();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern DisplayMode[] GetDisplayModes();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ReflectedObject ObjectFromInstanceId(int instanceId);

        public static int shadows { get { return GetShadowMode(); } }
        public static int shadowResolution { get { return GetShadowResolution(); } }
        public static int shadowProjection { get { return GetShadowProjection(); } }
        public static int shadowCascades { get { return GetShadowCascadeCount(); } }
        public static float shadowDistance { get { return GetShadowDistance(); } }
        public static float shadowNearPlaneOffset { get { return GetSecondaryDistance(); } }
        public static float shadowCascade2Split { get { return GetTwoCascadeSplit(); } }
        public static Vector3 shadowCascade4Split { get { Vector3 v; GetFourCascadeSplits(out v); return v; } }
        public static int masterTextureLimit { get { return GetTextureMipLimit(); } }
        public static int anisotropicFiltering { get { return GetAnisotropicMode(); } }
        public static float detailLevelBias { get { return GetDetailLevelBias(); } }
        public static int maximumDetailLevel { get { return GetMaximumDetailLevel(); } }
        public static int budgetCount { get { return GetBudgetCount(); } }
        public static bool depthKeyword { get { return GetFirstSwitch(); } }
        public static bool markedPasses { get { return GetSecondSwitch(); } }
        public static bool realtimeCaptureProbes { get { return GetRealtimeCaptureProbes(); } }
        public static bool billboardsFaceCameraPosition { get { return GetFourthSwitch(); } }
        public static int vSyncCount { get { return GetVSyncCount(); } }
        public static int antiAliasing { get { return GetAntiAliasing(); } }
        public static int blendWeights { get { return GetSkinWeights(); } }
        public static int uploadTimeSlice { get { return GetUploadTimeSlice(); } }
        public static int uploadBufferSize { get { return GetUploadBufferSize(); } }
        public static string[] names { get { return GetLevelNames(); } }
        public static DisplayMode[] displayModes { get { return GetDisplayModes(); } }
    }

    public static class GeometryTests
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CalculateFrustumPlanesNative(ref Matrix4x4 matrix, Plane[] planes);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool TestPlanesAABBNative(Plane[] planes, ref AABB box);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void BoundsOfPointsNative(Vector3[] points, ref Matrix4x4 matrix, out AABB box);

        // The six planes of the frustum of a world-to-clip matrix (left,
        // right, bottom, top, near, far) into elements 0..5.
        public static void CalculateFrustumPlanes(Matrix4x4 matrix, Plane[] planes) { CalculateFrustumPlanesNative(ref matrix, planes); }
        public static Plane[] CalculateFrustumPlanes(Matrix4x4 matrix)
        {
            Plane[] planes = new Plane[6];
            CalculateFrustumPlanesNative(ref matrix, planes);
            return planes;
        }
        // False when the box lies wholly behind one of the first 32 planes.
        public static bool TestPlanesAABB(Plane[] planes, AABB box) { return TestPlanesAABBNative(planes, ref box); }
        public static AABB BoundsOfTransformedPoints(Vector3[] points, Matrix4x4 matrix)
        {
            AABB box;
            BoundsOfPointsNative(points, ref matrix, out box);
            return box;
        }
    }
}

namespace Engine.Rendering
{
    // A light-probe sample: order-2 harmonics of the red, green and blue
    // channels, nine coefficients each; 108 bytes.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct SphericalHarmonicsL2
    {
        public float r0, r1, r2, r3, r4, r5, r6, r7, r8;
        public float g0, g1, g2, g3, g4, g5, g6, g7, g8;
        public float b0, b1, b2, b3, b4, b5, b6, b7, b8;

        // The 27 coefficients, channel by channel.
        public float[] ToArray()
        {
            return new float[] { r0, r1, r2, r3, r4, r5, r6, r7, r8, g0, g1, g2, g3, g4, g5, g6, g7, g8,
                                 b0, b1, b2, b3, b4, b5, b6, b7, b8 };
        }
        // Coefficient i of the channel (0 red, 1 green, 2 blue).
        public float this[int channel, int i]
        {
            get
            {
                if ((uint)channel > 2 || (uint)i > 8) throw new IndexOutOfRangeException("Harmonics index out of range");
                return ToArray()[channel * 9 + i];
            }
        }
    }

    // Two textures the scene settings keep together (null for unset ones).
    [StructLayout(LayoutKind.Sequential)]
    public sealed class TexturePair
    {
        public ReflectedObject first;
        public ReflectedObject second;
    }

    // A reflection probe a renderer blends and its weight.
    public struct ReflectionProbeBlendInfo
    {
        public CubemapCaptureProbe probe;
        public float weight;
    }

    public static class SceneSettings
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern MaterialAsset GetSkybox();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSkybox(MaterialAsset material);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSun(LightComponent light);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCustomReflection(CubemapTexture cubemap);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetProbeSet(BakedProbeSet set);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern TexturePair[] GetTexturePairs();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTexturePairs(TexturePair[] pairs);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RenderSkybox(bool clear, CameraComponent camera);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetInterpolatedLightProbeNative(ref Vector3 position, ReflectedObject renderer, out SphericalHarmonicsL2 sample);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int CollectBlendProbesNative(ReflectedObject renderer, ref CubemapCaptureProbe[] probes, ref float[] weights);

        // The reflection probes the renderer's shaders blend, with their
        // weights, into the list (emptied first).
        public static void GetBlendingProbes(ReflectedObject renderer, System.Collections.Generic.List<ReflectionProbeBlendInfo> result)
        {
            if (result == null) throw new ArgumentNullException("result");
            CubemapCaptureProbe[] probes = null;
            float[] weights = null;
            int count = CollectBlendProbesNative(renderer, ref probes, ref weights);
            result.Clear();
            for (int i = 0; i < count; ++i)
            {
                ReflectionProbeBlendInfo entry;
                entry.probe = probes[i];
                entry.weight = weights[i];
                result.Add(entry);
            }
        }

        public static MaterialAsset skybox { get { return GetSkybox(); } set { SetSkybox(value); } }
        public static LightComponent sun { set { SetSun(value); } }
        public static CubemapTexture customReflection { set { SetCustomReflection(value); } }
        public static BakedProbeSet lightProbes { set { SetProbeSet(value); } }
        public static TexturePair[] texturePairs { get { return GetTexturePairs(); } set { SetTexturePairs(value); } }

        // The scene's probes blended at the position (the renderer's last
        // cell starts the search; it may be null), or the ambient harmonics
        // when the scene has no probes.
        public static SphericalHarmonicsL2 GetInterpolatedLightProbe(Vector3 position, ReflectedObject renderer)
        {
            SphericalHarmonicsL2 sample;
            GetInterpolatedLightProbeNative(ref position, renderer, out sample);
            return sample;
        }
    }

    public partial class BakedProbeSet : NamedAsset
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern Vector3[] GetPositions();
        [MethodImpl(MethodImplOptions.InternalCall)] extern SphericalHarmonicsL2[] GetCoefficients();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCoefficients(SphericalHarmonicsL2[] value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCount();

        public Vector3[] positions { get { return GetPositions(); } }
        public SphericalHarmonicsL2[] bakedProbes { get { return GetCoefficients(); } set { SetCoefficients(value); } }
        public int count { get { return GetCount(); } }
    }
}
