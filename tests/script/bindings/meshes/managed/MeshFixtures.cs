// Fixture scripts of the renderer and mesh binding tests: each calls the
// engine through the binding modules and reports back what it saw, as
// numbers, objects or text.
using System;
using Engine;
using Engine.Rendering;

namespace MeshTests
{
    public static class Report
    {
        // The exception's class name and message, or "none".
        public static string Raised(Action action)
        {
            try { action(); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
            return "none";
        }
        public static float[] Of(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }
        public static Matrix4x4 Identity()
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = 1; m.m11 = 1; m.m22 = 1; m.m33 = 1;
            return m;
        }
        public static float[] Of(Vector3[] values)
        {
            if (values == null) return null;
            float[] floats = new float[values.Length * 3];
            for (int i = 0; i < values.Length; ++i)
            {
                floats[3 * i] = values[i].x; floats[3 * i + 1] = values[i].y; floats[3 * i + 2] = values[i].z;
            }
            return floats;
        }
        public static float[] Of(AABB b)
        {
            return new float[] { b.center.x, b.center.y, b.center.z, b.extent.x, b.extent.y, b.extent.z };
        }
        public static Vector3[] Vectors(float[] v)
        {
            Vector3[] values = new Vector3[v.Length / 3];
            for (int i = 0; i < values.Length; ++i) values[i] = new Vector3(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
            return values;
        }
    }

    public static class Renderers
    {
        public static void SetMaterial(RendererBase r, MaterialAsset m) { r.material = m; }
        // "same" when both reads give the same objects, each a copy of none of the shared ones.
        public static string MaterialsTwice(RendererBase r)
        {
            MaterialAsset[] shared = r.sharedMaterials;
            MaterialAsset[] first = r.materials;
            MaterialAsset[] second = r.materials;
            if (first.Length != second.Length) return "lengths " + first.Length + "/" + second.Length;
            for (int i = 0; i < first.Length; ++i)
            {
                if (!object.ReferenceEquals(first[i], second[i])) return "slot " + i + " differs";
                if (object.ReferenceEquals(first[i], shared[i])) return "slot " + i + " is the shared one";
            }
            return "same " + first.Length;
        }
        public static MaterialAsset[] Shared(RendererBase r) { return r.sharedMaterials; }
        public static string SetMaterials(RendererBase r, MaterialAsset[] m)
        {
            return Report.Raised(() => r.materials = m);
        }
        public static int SetCastsShadows(RendererBase r, int mode, bool value)
        {
            r.shadowCastingMode = mode;
            r.castsShadows = value;
            return r.shadowCastingMode;
        }
        public static int SetShadowCastingMode(RendererBase r, int mode)
        {
            r.shadowCastingMode = mode;
            return r.shadowCastingMode;
        }
        public static float[] LocalToWorld(RendererBase r) { return Report.Of(r.localToWorldMatrix); }
        public static float[] WorldToLocal(RendererBase r) { return Report.Of(r.worldToLocalMatrix); }
        public static void StaticBatch(RendererBase r, int first, int count, TransformComponent root)
        {
            r.SetStaticBatchRange(first, count);
            r.staticBatchRoot = root;
        }
        public static bool IsStaticBatched(RendererBase r) { return r.isStaticBatched; }
        public static int LightmapIndex(RendererBase r) { return r.lightmapIndex; }
        public static int RealtimeLightmapIndex(RendererBase r) { return r.realtimeLightmapIndex; }
        // Flag fields: set the value through the property, read it back.
        public static int Flag(RendererBase r, string what, int value)
        {
            switch (what)
            {
                case "motion": r.motionVectorMode = value; return r.motionVectorMode;
                case "lightProbe": r.lightProbeUsage = value; return r.lightProbeUsage;
                case "reflectionProbe": r.reflectionProbeUsage = value; return r.reflectionProbeUsage;
                case "usesLightProbes": r.usesLightProbes = value != 0; return r.lightProbeUsage;
                case "receives": r.receivesShadows = value != 0; return r.receivesShadows ? 1 : 0;
                case "order": r.orderInDrawGroup = value; return r.orderInDrawGroup;
            }
            return -99;
        }
        public static float[] LightmapScaleOffset(RendererBase r, float x, float y, float z, float w)
        {
            r.lightmapScaleOffset = new Vector4(x, y, z, w);
            Vector4 v = r.lightmapScaleOffset;
            return new float[] { v.x, v.y, v.z, v.w };
        }
        public static string DrawGroup(RendererBase r, int id, string name)
        {
            if (name != null) r.drawGroupName = name; else r.drawGroupId = id;
            return r.drawGroupId + " " + r.drawGroupName;
        }
        public static MeshAsset SlotMesh(MeshSlotComponent slot) { return slot.mesh; }
        public static void SetSlotSharedMesh(MeshSlotComponent slot, MeshAsset mesh) { slot.sharedMesh = mesh; }
        public static TransformComponent[] Bones(DeformableMeshRenderer r) { return r.bones; }
        public static void SetBones(DeformableMeshRenderer r, TransformComponent[] bones) { r.bones = bones; }
        public static string Deformable(DeformableMeshRenderer r, int limit, bool offscreen, bool retain)
        {
            r.influenceLimit = limit;
            r.updateWhenOffscreen = offscreen;
            r.retainSkinnedVertices = retain;
            AABB box = new AABB();
            box.center = new Vector3(1, 2, 3);
            box.extent = new Vector3(4, 5, 6);
            r.localBounds = box;
            return r.influenceLimit + "/" + r.updateWhenOffscreen + "/" + r.retainSkinnedVertices;
        }
        public static string BakeNull(DeformableMeshRenderer r) { return Report.Raised(() => r.BakeMesh(null)); }
        public static string OnNull() { RendererBase r = null; return Report.Raised(() => r.castsShadows = true); }
    }

    public static class Meshes
    {
        public static MeshAsset New() { return new MeshAsset(); }

        // A unit quad in the z = 0 plane, facing -z, with UVs, normals and bounds recalculated.
        public static MeshAsset Quad(float size)
        {
            MeshAsset mesh = new MeshAsset();
            mesh.vertices = new Vector3[] { new Vector3(-size, -size, 0), new Vector3(size, -size, 0),
                                            new Vector3(size, size, 0), new Vector3(-size, size, 0) };
            mesh.uv = new Vector2[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(1, 1), new Vector2(0, 1) };
            mesh.triangles = new int[] { 0, 2, 1, 0, 3, 2 };
            mesh.RecalculateNormals();
            mesh.RecalculateBounds();
            return mesh;
        }
        // Vertex buffer count, then 1/0 per handle for non-zero, index handle 1/0; or the exception.
        public static string DeviceBuffers(MeshAsset mesh, int asked)
        {
            string text = "";
            string raised = Report.Raised(() =>
            {
                int n = mesh.vertexBufferCount;
                text = n.ToString();
                for (int i = 0; i < n; ++i) text += mesh.GetNativeVertexBufferPtr(i) != IntPtr.Zero ? " 1" : " 0";
                text += mesh.GetNativeIndexBufferPtr() != IntPtr.Zero ? " 1" : " 0";
                mesh.GetNativeVertexBufferPtr(asked);
            });
            return raised == "none" ? text : text + " " + raised;
        }
        public static float[] Normals(MeshAsset mesh) { return Report.Of(mesh.normals); }
        public static float[] Bounds(MeshAsset mesh) { return Report.Of(mesh.bounds); }
        public static int[] Triangles(MeshAsset mesh, int subMesh) { return mesh.GetTriangles(subMesh); }
        public static string SetTriangles(MeshAsset mesh, int subMesh, int[] indices, int count)
        {
            return Report.Raised(() => mesh.SetTriangles(indices, count, subMesh));
        }
        public static bool SetTrianglesResult(MeshAsset mesh, int[] indices) { return mesh.SetTrianglesArray(0, indices, indices.Length, true); }
        public static int SubMeshCount(MeshAsset mesh) { return mesh.subMeshCount; }
        public static void SetSubMeshCount(MeshAsset mesh, int count) { mesh.subMeshCount = count; }
        public static bool HasChannel(MeshAsset mesh, int channel) { return mesh.HasChannel(channel); }
        public static string GetChannel(MeshAsset mesh, int channel, int format, int dimension)
        {
            Array a = mesh.GetChannel(channel, format, dimension);
            return a == null ? "null" : a.GetType().GetElementType().Name + "[" + a.Length + "]";
        }
        // Sets positions from an array of `length` (null for -1) with the count given.
        public static string SetPositions(MeshAsset mesh, int length, int count)
        {
            Vector3[] values = null;
            if (length >= 0)
            {
                values = new Vector3[length];
                for (int i = 0; i < length; ++i) values[i] = new Vector3(i, 2 * i, 0);
            }
            return Report.Raised(() => mesh.SetChannel(MeshAsset.ChannelPosition, MeshAsset.FormatFloat, 3, values, count));
        }
        public static string SetNormals(MeshAsset mesh, int length, int count)
        {
            Vector3[] values = null;
            if (length >= 0)
            {
                values = new Vector3[length];
                for (int i = 0; i < length; ++i) values[i] = new Vector3(0, 0, -1);
            }
            return Report.Raised(() => mesh.SetChannel(MeshAsset.ChannelNormal, MeshAsset.FormatFloat, 3, values, count));
        }
        public static int VertexCount(MeshAsset mesh) { return mesh.vertexCount; }
        public static float[] Vertices(MeshAsset mesh) { return Report.Of(mesh.vertices); }
        public static void AddFrame(MeshAsset mesh, string name, float weight)
        {
            int n = mesh.vertexCount;
            Vector3[] d = new Vector3[n];
            for (int i = 0; i < n; ++i) d[i] = new Vector3(i, 0, 0);
            mesh.AddBlendShapeFrame(name, weight, d, d, null);
        }
        // Reads frame 0 of shape 0 into arrays of the given lengths (-1: null).
        public static string FrameVertices(MeshAsset mesh, int shape, int frame, int positions, int normals, int tangents)
        {
            Vector3[] p = positions >= 0 ? new Vector3[positions] : null;
            Vector3[] n = normals >= 0 ? new Vector3[normals] : null;
            Vector3[] t = tangents >= 0 ? new Vector3[tangents] : null;
            string raised = Report.Raised(() => mesh.GetBlendShapeFrameVertices(shape, frame, p, n, t));
            if (raised != "none") return raised;
            return "none " + (p.Length > 1 ? p[1].x : -1);
        }
        public static void Upload(MeshAsset mesh, bool noLongerReadable) { mesh.UploadMeshData(noLongerReadable); }
        public static bool IsReadable(MeshAsset mesh) { return mesh.isReadable; }
        public static void RecalculateBounds(MeshAsset mesh) { mesh.RecalculateBounds(); }
        public static void RecalculateNormals(MeshAsset mesh) { mesh.RecalculateNormals(); }
        // Combines a and b into target, b moved by (dx, 0, 0).
        public static void Combine(MeshAsset target, MeshAsset a, MeshAsset b, float dx, bool merge)
        {
            MeshCombineInstance[] instances = new MeshCombineInstance[2];
            instances[0].mesh = a;
            instances[0].transform = Report.Identity();
            instances[1].mesh = b;
            Matrix4x4 m = Report.Identity();
            m.m03 = dx;
            instances[1].transform = m;
            target.CombineMeshes(instances, merge, true);
        }
        public static MeshAsset CombineNew(MeshAsset a, MeshAsset b, float dx)
        {
            MeshCombineRecord[] records = new MeshCombineRecord[2];
            records[0].mesh = a;
            records[0].transform = Report.Identity();
            records[1].mesh = b;
            Matrix4x4 m = Report.Identity();
            m.m03 = dx;
            records[1].transform = m;
            for (int i = 0; i < 2; ++i)
            {
                records[i].uv1ScaleOffset = new Vector4(1, 1, 0, 0);
                records[i].uv2ScaleOffset = new Vector4(1, 1, 0, 0);
            }
            return MeshAsset.CombineIntoNewMesh(records, "combined");
        }
        public static string NullPointer() { return Report.Raised(() => { if (MeshAsset.GetNativeMeshPointer(null) != IntPtr.Zero) throw new Exception("not zero"); }); }
        public static float[] BoneWeightsAndPoses(MeshAsset mesh)
        {
            int n = mesh.vertexCount;
            BoneWeight[] weights = new BoneWeight[n];
            for (int i = 0; i < n; ++i) { weights[i].weight0 = 1; weights[i].boneIndex0 = i % 2; }
            mesh.boneWeights = weights;
            Matrix4x4 pose = Report.Identity();
            pose.m03 = 7;
            mesh.bindPoses = new Matrix4x4[] { Report.Identity(), pose };
            BoneWeight[] back = mesh.boneWeights;
            Matrix4x4[] poses = mesh.bindPoses;
            return new float[] { back.Length, back[n - 1].weight0, back[n - 1].boneIndex0, poses.Length, poses[1].m03 };
        }
        public static string OnNull() { MeshAsset m = null; return Report.Raised(() => m.RecalculateBounds()); }
        // Byte colours written, read back as bytes and as floats: "r g b a / r".
        public static string Colours(MeshAsset mesh)
        {
            int n = mesh.vertexCount;
            ColorRGBA32[] colours = new ColorRGBA32[n];
            for (int i = 0; i < n; ++i) { colours[i].r = (byte)(i * 10); colours[i].g = 20; colours[i].b = 30; colours[i].a = 255; }
            mesh.colors32 = colours;
            ColorRGBA32 back = mesh.colors32[n - 1];
            ColorRGBAf asFloat = mesh.colors[n - 1];
            return back.r + " " + back.g + " " + back.b + " " + back.a + " / " + Math.Round(asFloat.r * 255);
        }
        public static string IntoArray(MeshAsset mesh, int length)
        {
            Vector3[] values = new Vector3[length];
            string raised = Report.Raised(() => mesh.GetVertices(values));
            return raised != "none" ? raised : "none " + values[length - 1].x;
        }
        public static int[] Indices(MeshAsset mesh, int subMesh) { return mesh.GetIndices(subMesh); }
        public static void SetLines(MeshAsset mesh, int subMesh) { mesh.SetIndices(new int[] { 0, 1, 1, 2 }, 3, subMesh); }
        public static int Topology(MeshAsset mesh, int subMesh) { return mesh.GetTopology(subMesh); }
        public static string BlendShapes(MeshAsset mesh)
        {
            return mesh.blendShapeCount + " " + mesh.GetBlendShapeName(0) + " " + mesh.GetBlendShapeIndex("smile") + " " +
                   mesh.GetBlendShapeIndex("frown") + " " + mesh.GetBlendShapeFrameCount(0) + " " +
                   mesh.GetBlendShapeFrameWeight(0, 1);
        }
        public static string BadShape(MeshAsset mesh, int shape)
        {
            return Report.Raised(() => mesh.GetBlendShapeName(shape)) + " | " +
                   Report.Raised(() => mesh.GetBlendShapeFrameCount(shape));
        }
        public static int ClearShapes(MeshAsset mesh) { mesh.ClearBlendShapes(); return mesh.blendShapeCount; }
        public static string ClearMesh(MeshAsset mesh, bool keepLayout)
        {
            mesh.Clear(keepLayout);
            return mesh.vertexCount + " " + mesh.subMeshCount + " " + mesh.HasChannel(MeshAsset.ChannelPosition);
        }
    }
}
