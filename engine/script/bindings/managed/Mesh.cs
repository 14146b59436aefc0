// Scripts' view of a mesh: its vertex channels, indices and submeshes, bounds
// and normals, skin data and blend shapes, the upload to the device and
// combining several meshes into one.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine.Rendering
{
    // Four influences of one vertex: the weights, then the bone indices.
    [StructLayout(LayoutKind.Sequential)]
    public struct BoneWeight
    {
        public float weight0, weight1, weight2, weight3;
        public int boneIndex0, boneIndex1, boneIndex2, boneIndex3;
    }

    // One input of a combination: a mesh, one of its submeshes and where it goes.
    [StructLayout(LayoutKind.Sequential)]
    public struct MeshCombineInstance
    {
        internal int meshInstanceId;
        public int subMeshIndex;
        public Matrix4x4 transform;

        public MeshAsset mesh
        {
            set { meshInstanceId = MeshAsset.InstanceIdOf(value); }
        }
    }

    // One input of a new combined mesh: a mesh (its submesh 0), a mesh whose
    // channels replace the first's, where it goes, and the scale and offset
    // (x, y scale, z, w offset) of texture-coordinate sets 1 and 2.
    [StructLayout(LayoutKind.Sequential)]
    public struct MeshCombineRecord
    {
        internal int meshInstanceId;
        internal int unused;
        internal int streamOverrideInstanceId;
        public Matrix4x4 transform;
        public Vector4 uv1ScaleOffset;
        public Vector4 uv2ScaleOffset;

        public MeshAsset mesh { set { meshInstanceId = MeshAsset.InstanceIdOf(value); } }
        public MeshAsset streamOverride { set { streamOverrideInstanceId = MeshAsset.InstanceIdOf(value); } }
    }

    // One input of an index-only combination: the mesh's submesh, placed at
    // baseVertex in the target's vertices.
    [StructLayout(LayoutKind.Sequential)]
    public struct MeshIndexedCombineRecord
    {
        internal int meshInstanceId;
        public int baseVertex;
        internal int unused;
        public int subMeshIndex;
        public Matrix4x4 transform;

        public MeshAsset mesh
        {
            set { meshInstanceId = MeshAsset.InstanceIdOf(value); }
        }
    }

    public partial class MeshAsset : NamedAsset
    {
        // Vertex channel numbers of the channel calls.
        public const int ChannelPosition = 0, ChannelNormal = 1, ChannelColor = 2, ChannelTexCoord0 = 3,
                         ChannelTangent = 7;
        // Channel formats: floats, or bytes for colours.
        public const int FormatFloat = 0, FormatByte = 2;

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(MeshAsset self);
        // 0 for null or a mesh whose engine object is gone.
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int InstanceIdOf(MeshAsset mesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void UploadMeshData(bool markNoLongerReadable);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr GetNativeMeshPointer(MeshAsset mesh);
        // The device buffers the mesh is drawn from, as the graphics back end names them.
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetVertexBufferCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetVertexBufferPointer(int index, out IntPtr pointer);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetIndexBufferPointer(out IntPtr pointer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ReportVertexAccessError(MeshAsset mesh);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ReportTriangleAccessError(MeshAsset mesh);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetCanAccess();
        // A new mesh of the records' meshes placed by their matrices.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern MeshAsset CombineIntoNewMesh(MeshCombineRecord[] records, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsReadable();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ReportChannelNotAvailable(int channel);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ReportNotReadable();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear(bool keepVertexLayout);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetVertexCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasChannel(int channel);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetChannel(int channel, int format, int dimension, Array values, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Array GetChannel(int channel, int format, int dimension);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetChannelIntoArray(int channel, int format, int dimension, Array values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetBounds(out AABB value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBounds(ref AABB value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RecalculateBounds();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RecalculateNormals();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int[] GetTriangles(int subMesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int[] GetIndices(int subMesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetTrianglesArray(int subMesh, int[] indices, int count, bool calculateBounds);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetIndicesArray(int subMesh, int topology, int[] indices, int count, bool calculateBounds);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetTopology(int subMesh);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetSubMeshCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSubMeshCount(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern BoneWeight[] GetBoneWeights();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBoneWeights(BoneWeight[] value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Matrix4x4[] GetBindPoses();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBindPoses(Matrix4x4[] value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetBlendShapeCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearBlendShapes();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetBlendShapeName(int shape);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBlendShapeIndex(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBlendShapeFrameCount(int shape);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBlendShapeFrameWeight(int shape, int frame);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetBlendShapeFrameVertices(int shape, int frame, Vector3[] deltaVertices, Vector3[] deltaNormals, Vector3[] deltaTangents);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddBlendShapeFrame(string name, float weight, Vector3[] deltaVertices, Vector3[] deltaNormals, Vector3[] deltaTangents);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_CombineMeshes(MeshCombineInstance[] instances, bool mergeSubMeshes, bool useMatrices);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CombineSubMeshIndices(MeshIndexedCombineRecord[] records, MeshAsset target);

        public MeshAsset() { Internal_Create(this); }

        public bool isReadable { get { return GetIsReadable(); } }
        public bool canAccess { get { return GetCanAccess(); } }
        public int vertexBufferCount { get { return GetVertexBufferCount(); } }
        public IntPtr GetNativeVertexBufferPtr(int index) { IntPtr p; GetVertexBufferPointer(index, out p); return p; }
        public IntPtr GetNativeIndexBufferPtr() { IntPtr p; GetIndexBufferPointer(out p); return p; }
        public int vertexCount { get { return GetVertexCount(); } }
        public int subMeshCount { get { return GetSubMeshCount(); } set { SetSubMeshCount(value); } }
        public AABB bounds { get { AABB b; GetBounds(out b); return b; } set { SetBounds(ref value); } }
        public BoneWeight[] boneWeights { get { return GetBoneWeights(); } set { SetBoneWeights(value); } }
        public Matrix4x4[] bindPoses { get { return GetBindPoses(); } set { SetBindPoses(value); } }
        public int blendShapeCount { get { return GetBlendShapeCount(); } }

        // A not readable mesh reports and gives null; an absent channel reports and gives null.
        Array ReadChannel(int channel, int format, int dimension)
        {
            if (!isReadable) { ReportNotReadable(); return null; }
            if (!HasChannel(channel)) { ReportChannelNotAvailable(channel); return null; }
            return GetChannel(channel, format, dimension);
        }
        void WriteChannel(int channel, int format, int dimension, Array values)
        {
            if (!isReadable) { ReportNotReadable(); return; }
            SetChannel(channel, format, dimension, values, values != null ? values.Length : 0);
        }

        public Vector3[] vertices
        {
            get { return (Vector3[])ReadChannel(ChannelPosition, FormatFloat, 3); }
            set { WriteChannel(ChannelPosition, FormatFloat, 3, value); }
        }
        public Vector3[] normals
        {
            get { return (Vector3[])ReadChannel(ChannelNormal, FormatFloat, 3); }
            set { WriteChannel(ChannelNormal, FormatFloat, 3, value); }
        }
        public Vector4[] tangents
        {
            get { return (Vector4[])ReadChannel(ChannelTangent, FormatFloat, 4); }
            set { WriteChannel(ChannelTangent, FormatFloat, 4, value); }
        }
        public Vector2[] uv
        {
            get { return (Vector2[])ReadChannel(ChannelTexCoord0, FormatFloat, 2); }
            set { WriteChannel(ChannelTexCoord0, FormatFloat, 2, value); }
        }
        public ColorRGBAf[] colors
        {
            get { return (ColorRGBAf[])ReadChannel(ChannelColor, FormatFloat, 4); }
            set { WriteChannel(ChannelColor, FormatFloat, 4, value); }
        }
        public ColorRGBA32[] colors32
        {
            get { return (ColorRGBA32[])ReadChannel(ChannelColor, FormatByte, 4); }
            set { WriteChannel(ChannelColor, FormatByte, 4, value); }
        }
        public int[] triangles
        {
            get { return GetTriangles(-1); }
            set { SetTrianglesArray(-1, value, value != null ? value.Length : 0, true); }
        }

        public void SetVertices(Vector3[] values, int count) { SetChannel(ChannelPosition, FormatFloat, 3, values, count); }
        public void GetVertices(Vector3[] values) { GetChannelIntoArray(ChannelPosition, FormatFloat, 3, values); }
        public void SetTriangles(int[] indices, int subMesh) { SetTrianglesArray(subMesh, indices, indices != null ? indices.Length : 0, true); }
        public void SetTriangles(int[] indices, int count, int subMesh) { SetTrianglesArray(subMesh, indices, count, true); }
        public void SetIndices(int[] indices, int topology, int subMesh) { SetIndicesArray(subMesh, topology, indices, indices != null ? indices.Length : 0, true); }

        public void CombineMeshes(MeshCombineInstance[] instances, bool mergeSubMeshes = true, bool useMatrices = true)
        {
            if (instances == null) throw new ArgumentNullException("instances");
            Internal_CombineMeshes(instances, mergeSubMeshes, useMatrices);
        }
    }
}
