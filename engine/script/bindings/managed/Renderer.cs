// Scripts' view of the components that draw an entity: the renderer base's
// flags, materials, lightmaps, draw group and static-batch range; the mesh
// slot and the rigid renderer; the deformable renderer; and the components
// beside them (the camera's own sky, projectors, occlusion regions and gates).
using System;
using System.Runtime.CompilerServices;

namespace Engine.Rendering
{
    public partial class RendererBase : EntityComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetStaticBatchRange(int first, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsStaticBatched();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLocalToWorld(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetWorldToLocal(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetShadowCastingMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShadowCastingMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetCastsShadows();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCastsShadows(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetReceivesShadows();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetReceivesShadows(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetMotionVectorMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMotionVectorMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsVisible();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetUsesLightProbes();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetUsesLightProbes(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetLightProbeUsage();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLightProbeUsage(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetReflectionProbeUsage();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetReflectionProbeUsage(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern GameEntity GetProbeLightingOverride();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetProbeLightingOverride(ReflectedObject value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern TransformComponent GetReflectionProbeAnchor();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetReflectionProbeAnchor(ReflectedObject value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern TransformComponent GetStaticBatchRoot();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetStaticBatchRoot(ReflectedObject value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern MaterialAsset GetMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMaterial(MaterialAsset value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern MaterialAsset[] GetMaterials();
        [MethodImpl(MethodImplOptions.InternalCall)] extern MaterialAsset[] GetSharedMaterials();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMaterials(MaterialAsset[] value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetWorldBounds(out AABB value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetLightmapIndex();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLightmapIndex(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetRealtimeLightmapIndex();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRealtimeLightmapIndex(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLightmapScaleOffset(out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLightmapScaleOffset(ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetRealtimeLightmapScaleOffset(out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRealtimeLightmapScaleOffset(ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetDrawGroupId();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDrawGroupId(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetDrawGroupName();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDrawGroupName(string value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetOrderInDrawGroup();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetOrderInDrawGroup(int value);

        public bool isStaticBatched { get { return GetIsStaticBatched(); } }
        public Matrix4x4 localToWorldMatrix { get { Matrix4x4 m; GetLocalToWorld(out m); return m; } }
        public Matrix4x4 worldToLocalMatrix { get { Matrix4x4 m; GetWorldToLocal(out m); return m; } }
        public int shadowCastingMode { get { return GetShadowCastingMode(); } set { SetShadowCastingMode(value); } }
        public bool castsShadows { get { return GetCastsShadows(); } set { SetCastsShadows(value); } }
        public bool receivesShadows { get { return GetReceivesShadows(); } set { SetReceivesShadows(value); } }
        public int motionVectorMode { get { return GetMotionVectorMode(); } set { SetMotionVectorMode(value); } }
        public bool isVisible { get { return GetIsVisible(); } }
        public bool usesLightProbes { get { return GetUsesLightProbes(); } set { SetUsesLightProbes(value); } }
        public int lightProbeUsage { get { return GetLightProbeUsage(); } set { SetLightProbeUsage(value); } }
        public int reflectionProbeUsage { get { return GetReflectionProbeUsage(); } set { SetReflectionProbeUsage(value); } }
        public GameEntity probeLightingOverride { get { return GetProbeLightingOverride(); } set { SetProbeLightingOverride(value); } }
        public TransformComponent reflectionProbeAnchor { get { return GetReflectionProbeAnchor(); } set { SetReflectionProbeAnchor(value); } }
        public TransformComponent staticBatchRoot { get { return GetStaticBatchRoot(); } set { SetStaticBatchRoot(value); } }
        public MaterialAsset material { get { return GetMaterial(); } set { SetMaterial(value); } }
        public MaterialAsset sharedMaterial
        {
            get { MaterialAsset[] all = GetSharedMaterials(); return all.Length > 0 ? all[0] : null; }
            set { SetMaterial(value); }
        }
        public MaterialAsset[] materials { get { return GetMaterials(); } set { SetMaterials(value); } }
        public MaterialAsset[] sharedMaterials { get { return GetSharedMaterials(); } set { SetMaterials(value); } }
        public AABB bounds { get { AABB b; GetWorldBounds(out b); return b; } }
        public int lightmapIndex { get { return GetLightmapIndex(); } set { SetLightmapIndex(value); } }
        public int realtimeLightmapIndex { get { return GetRealtimeLightmapIndex(); } set { SetRealtimeLightmapIndex(value); } }
        public Vector4 lightmapScaleOffset
        {
            get { Vector4 v; GetLightmapScaleOffset(out v); return v; }
            set { SetLightmapScaleOffset(ref value); }
        }
        public Vector4 realtimeLightmapScaleOffset
        {
            get { Vector4 v; GetRealtimeLightmapScaleOffset(out v); return v; }
            set { SetRealtimeLightmapScaleOffset(ref value); }
        }
        public int drawGroupId { get { return GetDrawGroupId(); } set { SetDrawGroupId(value); } }
        public string drawGroupName { get { return GetDrawGroupName(); } set { SetDrawGroupName(value); } }
        public int orderInDrawGroup { get { return GetOrderInDrawGroup(); } set { SetOrderInDrawGroup(value); } }
    }

    public partial class MeshSlotComponent : EntityComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern MeshAsset GetMesh();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMesh(MeshAsset value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSharedMesh(MeshAsset value);

        // The slot's own copy, made on first access.
        public MeshAsset mesh { get { return GetMesh(); } set { SetMesh(value); } }
        public MeshAsset sharedMesh { set { SetSharedMesh(value); } }
    }

    public partial class RigidMeshRenderer : RendererBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern MeshAsset GetAdditionalVertexStreams();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAdditionalVertexStreams(MeshAsset value);

        public MeshAsset additionalVertexStreams
        {
            get { return GetAdditionalVertexStreams(); }
            set { SetAdditionalVertexStreams(value); }
        }
    }

    public partial class DeformableMeshRenderer : RendererBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern TransformComponent[] GetBones();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBones(TransformComponent[] value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern TransformComponent GetRootBone();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRootBone(TransformComponent value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetInfluenceLimit();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetInfluenceLimit(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern MeshAsset GetSharedMesh();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSharedMesh(MeshAsset value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetUpdateWhenOffscreen();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetUpdateWhenOffscreen(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetRetainSkinnedVertices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRetainSkinnedVertices(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLocalBounds(out AABB value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLocalBounds(ref AABB value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BakeMesh(MeshAsset mesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBlendShapeWeight(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBlendShapeWeight(int index, float value);

        public TransformComponent[] bones { get { return GetBones(); } set { SetBones(value); } }
        public TransformComponent rootBone { get { return GetRootBone(); } set { SetRootBone(value); } }
        // 0: the quality level decides.
        public int influenceLimit { get { return GetInfluenceLimit(); } set { SetInfluenceLimit(value); } }
        public MeshAsset sharedMesh { get { return GetSharedMesh(); } set { SetSharedMesh(value); } }
        public bool updateWhenOffscreen { get { return GetUpdateWhenOffscreen(); } set { SetUpdateWhenOffscreen(value); } }
        public bool retainSkinnedVertices { get { return GetRetainSkinnedVertices(); } set { SetRetainSkinnedVertices(value); } }
        public AABB localBounds { get { AABB b; GetLocalBounds(out b); return b; } set { SetLocalBounds(ref value); } }
    }

    public partial class SkyMaterialComponent : ToggleableComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern MaterialAsset GetMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMaterial(MaterialAsset value);

        public MaterialAsset material { get { return GetMaterial(); } set { SetMaterial(value); } }
    }

    // A flare asset: the images a flare source draws.
    public partial class FlareAsset : NamedAsset {}

    // A scene object that emits a lens flare, drawn by a camera's flare layer.
    public partial class FlareSourceComponent : ToggleableComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern FlareAsset GetFlare();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFlare(FlareAsset value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBrightness(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFadeSpeed(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColor(ref ColorRGBAf value);

        public FlareAsset flare { get { return GetFlare(); } set { SetFlare(value); } }
        public float brightness { set { SetBrightness(value); } }
        public float fadeSpeed { set { SetFadeSpeed(value); } }
        public ColorRGBAf color { get { ColorRGBAf c; GetColor(out c); return c; } set { SetColor(ref value); } }
    }

    public partial class ProjectorComponent : ToggleableComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetNearClip(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFarClip(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFieldOfView(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAspect(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetOrthographic(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetOrthographicSize(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern MaterialAsset GetMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMaterial(MaterialAsset value);

        public float nearClipPlane { set { SetNearClip(value); } }
        public float farClipPlane { set { SetFarClip(value); } }
        public float fieldOfView { set { SetFieldOfView(value); } }
        public float aspectRatio { set { SetAspect(value); } }
        public bool orthographic { set { SetOrthographic(value); } }
        public float orthographicSize { set { SetOrthographicSize(value); } }
        public MaterialAsset material { get { return GetMaterial(); } set { SetMaterial(value); } }
    }

    public partial class OcclusionRegion : EntityComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetCenter(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCenter(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetSize(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSize(ref Vector3 value);

        public Vector3 center { get { Vector3 v; GetCenter(out v); return v; } set { SetCenter(ref value); } }
        public Vector3 size { get { Vector3 v; GetSize(out v); return v; } set { SetSize(ref value); } }
    }

    public partial class VisibilityGate : EntityComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetOpen();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetOpen(bool value);

        public bool open { get { return GetOpen(); } set { SetOpen(value); } }
    }
}
