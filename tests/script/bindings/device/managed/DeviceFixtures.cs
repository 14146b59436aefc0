// Fixture scripts of the graphics-device, property-block and drawing binding
// tests: each calls the engine through the binding modules and reports back
// what it saw.
using System;
using System.Collections.Generic;
using Engine;
using Engine.Rendering;

namespace DeviceTests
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
        public static Matrix4x4 Translation(float x)
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = 1; m.m11 = 1; m.m22 = 1; m.m33 = 1; m.m03 = x;
            return m;
        }
        public static Matrix4x4 MatrixOf(float[] v)
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = v[0]; m.m10 = v[1]; m.m20 = v[2]; m.m30 = v[3];
            m.m01 = v[4]; m.m11 = v[5]; m.m21 = v[6]; m.m31 = v[7];
            m.m02 = v[8]; m.m12 = v[9]; m.m22 = v[10]; m.m32 = v[11];
            m.m03 = v[12]; m.m13 = v[13]; m.m23 = v[14]; m.m33 = v[15];
            return m;
        }
        public static float[] Of(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }
        public static float[] Of(Vector4 v) { return new float[] { v.x, v.y, v.z, v.w }; }
        // A record a script could forge: any id, any address.
        public static RenderBufferRecord Forged(int id, string address)
        {
            RenderBufferRecord r = new RenderBufferRecord();
            r.instanceId = id;
            r.surface = new IntPtr(long.Parse(address));
            return r;
        }
    }

    public static class Device
    {
        public static RenderTargetTexture MakeTexture(int size)
        {
            RenderTargetTexture t = new RenderTargetTexture(size, size, 24);
            t.Create();
            return t;
        }
        // Sets the world matrix to a translation by 1..count, pushing after each.
        public static void PushTranslations(int count)
        {
            GraphicsDevice.LoadIdentity();
            for (int i = 1; i <= count; ++i)
            {
                GraphicsDevice.SetWorldMatrix(Report.Translation(i));
                GraphicsDevice.PushMatrix();
            }
        }
        // Pops `count` times; the world translation after each pop.
        public static float[] PopTranslations(int count)
        {
            float[] seen = new float[count];
            for (int i = 0; i < count; ++i)
            {
                GraphicsDevice.PopMatrix();
                seen[i] = GraphicsDevice.modelview.m03;
            }
            return seen;
        }
        public static void Pop() { GraphicsDevice.PopMatrix(); }
        public static void Push() { GraphicsDevice.PushMatrix(); }
        public static void Ortho() { GraphicsDevice.LoadOrtho(); }
        public static string Primitive(int mode)
        {
            return Report.Raised(() =>
            {
                GraphicsDevice.Begin(mode);
                GraphicsDevice.Vertex3(0, 0, 0);
                GraphicsDevice.Vertex3(1, 0, 0);
                GraphicsDevice.Vertex3(0, 1, 0);
                GraphicsDevice.Vertex3(1, 1, 0);
                GraphicsDevice.End();
            });
        }
        public static void TexCoords()
        {
            GraphicsDevice.TexCoord3(7, 8, 9);
            GraphicsDevice.TexCoord2(1, 2);
            GraphicsDevice.MultiTexCoord3(1, 7, 8, 9);
            GraphicsDevice.MultiTexCoord2(1, 3, 4);
        }
        public static void Clear(int depth, int colour)
        {
            GraphicsDevice.Clear(depth != 0, colour != 0, new ColorRGBAf(0.25f, 0.5f, 0.75f, 1), 0.5f);
        }
        public static void PixelMatrix() { GraphicsDevice.LoadPixelMatrix(); }
        public static float[] GpuProjection(float[] m, int intoTexture)
        {
            return Report.Of(GraphicsDevice.GetGpuProjectionMatrix(Report.MatrixOf(m), intoTexture != 0));
        }
        public static void Invalidate() { GraphicsDevice.InvalidateState(); }

        // The buffer calls on a forged record: "get/set/target".
        public static string ForgedBuffer(string call, int id, string address)
        {
            RenderBufferRecord r = Report.Forged(id, address);
            switch (call)
            {
                case "get": return Report.Raised(() => GraphicsDevice.GetLoadAction(r));
                case "set": return Report.Raised(() => GraphicsDevice.SetStoreAction(r, 2));
                case "target": return Report.Raised(() => GraphicsDevice.SetRenderTarget(r, r));
                case "targets": return Report.Raised(() => Drawing.SetRenderTargets(new RenderBufferRecord[] { r }, r, 0, -1, 0));
                default: return Report.Raised(() => Drawing.SetRenderTargets(new RenderBufferRecord[] { r }, r, 0, -1, 0, new int[] { 1 }, new int[] { 1 }, 1, 1));
            }
        }
        // The texture's own buffers: load action 2 and store 1 set, then bound.
        public static string OwnBuffers(RenderTargetTexture texture)
        {
            RenderBufferRecord color = texture.colorBuffer;
            RenderBufferRecord depth = texture.depthBuffer;
            GraphicsDevice.SetLoadAction(color, 2);
            GraphicsDevice.SetStoreAction(color, 1);
            string seen = GraphicsDevice.GetLoadAction(color) + "/" + GraphicsDevice.GetStoreAction(color);
            return seen + "/" + Report.Raised(() => GraphicsDevice.SetRenderTarget(color, depth));
        }
        public static string TargetsWithActions(RenderTargetTexture t)
        {
            return Report.Raised(() => Drawing.SetRenderTargets(new RenderBufferRecord[] { t.colorBuffer }, t.depthBuffer, 0, -1, 0,
                                                                new int[] { 1 }, new int[] { 2 }, 1, 2));
        }
        // A camera given the display's active buffers.
        public static string CameraDisplay(CameraComponent camera)
        {
            GraphicsDevice.RenderToDisplay();
            return Report.Raised(() => camera.SetTargetBuffers(GraphicsDevice.activeColorBuffer, GraphicsDevice.activeDepthBuffer));
        }
        // The display's active buffers bound again.
        public static string DisplayRoundTrip()
        {
            GraphicsDevice.RenderToDisplay();
            RenderBufferRecord color = GraphicsDevice.activeColorBuffer;
            RenderBufferRecord depth = GraphicsDevice.activeDepthBuffer;
            return color.instanceId + "/" + (color.surface != IntPtr.Zero) + "/" +
                   Report.Raised(() => GraphicsDevice.SetRenderTarget(color, depth));
        }
        // A colour buffer of one texture with the depth of another, and a
        // texture's colour buffer with the display's depth.
        public static string MixedBuffers(RenderTargetTexture a, RenderTargetTexture b)
        {
            RenderBufferRecord display = GraphicsDevice.activeDepthBuffer;
            return Report.Raised(() => GraphicsDevice.SetRenderTarget(a.colorBuffer, b.depthBuffer)) + "|" +
                   Report.Raised(() => GraphicsDevice.SetRenderTarget(a.colorBuffer, display));
        }
        public static string CameraForged(CameraComponent camera, int id, string address, RenderTargetTexture texture)
        {
            RenderBufferRecord r = Report.Forged(id, address);
            return Report.Raised(() => camera.SetTargetBuffers(r, texture.depthBuffer)) + "|" +
                   Report.Raised(() => camera.SetTargetBuffers(new RenderBufferRecord[] { texture.colorBuffer, r }, texture.depthBuffer));
        }
        public static string CameraOwn(CameraComponent camera, RenderTargetTexture texture, int arrayForm)
        {
            if (arrayForm != 0)
                return Report.Raised(() => camera.SetTargetBuffers(new RenderBufferRecord[] { texture.colorBuffer }, texture.depthBuffer));
            return Report.Raised(() => camera.SetTargetBuffers(texture.colorBuffer, texture.depthBuffer));
        }
        public static string CameraCount(CameraComponent camera, int count, RenderTargetTexture texture)
        {
            RenderBufferRecord[] colors = new RenderBufferRecord[count];
            for (int i = 0; i < count; ++i) colors[i] = texture.colorBuffer;
            return Report.Raised(() => camera.SetTargetBuffers(colors, texture.depthBuffer));
        }
    }

    // A script object that holds an engine buffer the way a compute buffer's does.
    public class BufferStandIn
    {
        IntPtr native;
        public BufferStandIn(string address) { native = new IntPtr(long.Parse(address)); }
        public IntPtr Native { get { return native; } }
    }

    public static class Blocks
    {
        public static string ImmediateLights(LightComponent a, LightComponent b)
        {
            Drawing.SetImmediateLights(new LightComponent[] { a, null, b });
            return Report.Raised(() => Drawing.SetImmediateLights(null));
        }
        // A card's values for the camera in a new block, and the raises of a null camera and a null block.
        public static ShaderPropertyBlock FillCard(float width, float height, CameraComponent camera)
        {
            BillboardCardAsset card = new BillboardCardAsset();
            card.width = width;
            card.height = height;
            ShaderPropertyBlock block = new ShaderPropertyBlock();
            card.FillProperties(block, camera);
            return block;
        }
        public static string FillCardNulls(CameraComponent camera)
        {
            BillboardCardAsset card = new BillboardCardAsset();
            return Report.Raised(() => card.FillProperties(new ShaderPropertyBlock(), null)) + "|" +
                   Report.Raised(() => card.FillProperties(null, camera));
        }
        public static string RandomWriteBuffer(int index, string address, int keepCounter)
        {
            BufferStandIn buffer = address == "null" ? null : new BufferStandIn(address);
            return Report.Raised(() => Drawing.SetRandomWriteBuffer(index, buffer, keepCounter != 0));
        }
        public static string IndirectWithoutBuffer()
        {
            return Report.Raised(() => Drawing.DrawProceduralIndirect(0, null, 0)) + "|" +
                   Report.Raised(() => Drawing.DrawProceduralIndirect(0, new BufferStandIn("0"), 0));
        }
        static ShaderPropertyBlock kept;

        public static float[] Absent()
        {
            ShaderPropertyBlock b = new ShaderPropertyBlock();
            List<float> all = new List<float>();
            all.Add(b.GetFloat(12345));
            all.AddRange(Report.Of(b.GetVector(12345)));
            all.AddRange(Report.Of(b.GetMatrix(12345)));
            all.Add(b.isEmpty ? 1 : 0);
            all.Add(b.GetTexture(12345) == null ? 1 : 0);
            all.Add(b.GetFloatArray(12345) == null ? 1 : 0);
            return all.ToArray();
        }
        public static float[] SetAndGet()
        {
            ShaderPropertyBlock b = new ShaderPropertyBlock();
            b.SetFloat(1, 2.5f);
            b.SetVector(2, new Vector4(1, 2, 3, 4));
            b.SetColor(3, new ColorRGBAf(0.5f, 0.25f, 1, 1));
            b.SetMatrix(4, Report.Translation(6));
            List<float> all = new List<float>();
            all.Add(b.GetFloat(1));
            all.AddRange(Report.Of(b.GetVector(2)));
            all.AddRange(Report.Of(b.GetVector(3)));
            all.Add(b.GetMatrix(4).m03);
            all.Add(b.isEmpty ? 1 : 0);
            b.Clear();
            all.Add(b.isEmpty ? 1 : 0);
            return all.ToArray();
        }
        // "same item array/count/version rise" after filling a list of capacity 10.
        public static string FillList()
        {
            ShaderPropertyBlock b = new ShaderPropertyBlock();
            b.SetFloatArray(7, new float[] { 1, 2, 3 });
            List<float> list = new List<float>(10);
            list.Add(9);
            int versionBefore = ListVersion(list);
            float[] itemsBefore = ListItems(list);
            b.FillFloatList(7, list);
            return (ListItems(list) == itemsBefore) + "/" + list.Count + "/" + (ListVersion(list) - versionBefore) + "/" +
                   list[0] + "," + list[1] + "," + list[2];
        }
        static int ListVersion(List<float> list)
        {
            return (int)typeof(List<float>).GetField("_version", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance).GetValue(list);
        }
        static float[] ListItems(List<float> list)
        {
            return (float[])typeof(List<float>).GetField("_items", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance).GetValue(list);
        }
        // Lengths and first values of arrays set from arrays and lists and read back.
        public static float[] Arrays()
        {
            ShaderPropertyBlock b = new ShaderPropertyBlock();
            b.SetFloatArray(1, new float[] { 4, 5 });
            b.SetVectorArray(2, new Vector4[] { new Vector4(1, 2, 3, 4), new Vector4(5, 6, 7, 8), new Vector4(9, 9, 9, 9) });
            List<Matrix4x4> matrices = new List<Matrix4x4>(8);
            matrices.Add(Report.Translation(7));
            b.SetMatrixList(3, matrices);
            b.SetFloatArray(4, null);
            b.SetFloatArray(5, new float[0]);
            List<Vector4> vectors = new List<Vector4>();
            b.FillVectorList(2, vectors);
            float[] floats = b.GetFloatArray(1);
            Vector4[] read = b.GetVectorArray(2);
            Matrix4x4[] readMatrices = b.GetMatrixArray(3);
            return new float[] { floats.Length, floats[1], read.Length, read[1].y, readMatrices.Length, readMatrices[0].m03,
                                 b.GetFloatArray(4) == null ? 1 : 0, b.GetFloatArray(5) == null ? 1 : 0,
                                 vectors.Count, vectors[2].x };
        }
        public static string NullList()
        {
            ShaderPropertyBlock b = new ShaderPropertyBlock();
            return Report.Raised(() => b.SetFloatList(1, null)) + "|" + Report.Raised(() => b.FillFloatList(1, null));
        }
        public static string Destroyed()
        {
            ShaderPropertyBlock b = new ShaderPropertyBlock();
            b.Destroy();
            return Report.Raised(() => b.SetFloat(1, 1)) + "|" + Report.Raised(() => b.GetFloat(1)) + "|" +
                   Report.Raised(() => b.Destroy());
        }
        public static string NullTexture()
        {
            ShaderPropertyBlock b = new ShaderPropertyBlock();
            return Report.Raised(() => b.SetTexture(1, null));
        }

        // One queued draw on the camera with a block holding float 5 = 2.
        public static void Queue(ReflectedObject mesh, ReflectedObject material, CameraComponent camera, int layer, int subMesh, int anchor)
        {
            kept = new ShaderPropertyBlock();
            kept.SetFloat(5, 2);
            QueuedMeshDrawRequest r = new QueuedMeshDrawRequest();
            r.layer = layer;
            r.subMesh = subMesh;
            r.matrix = Report.Translation(3);
            r.probeAnchorInstanceId = anchor;
            r.useLightProbes = 1;
            Drawing.QueueMesh(ref r, kept, material, mesh, camera);
        }
        public static string Instanced(ReflectedObject mesh, ReflectedObject material, CameraComponent camera, int length, int count)
        {
            return InstancedSubMesh(mesh, material, camera, length, count, 0);
        }
        public static string InstancedSubMesh(ReflectedObject mesh, ReflectedObject material, CameraComponent camera, int length, int count, int subMesh)
        {
            Matrix4x4[] matrices = new Matrix4x4[length];
            for (int i = 0; i < length; ++i) matrices[i] = Report.Translation(i);
            return Report.Raised(() => Drawing.QueueMeshInstanced(mesh, subMesh, material, matrices, count, null, 0, false, 0, camera));
        }
        public static string RandomWrite(int index)
        {
            return Report.Raised(() => Drawing.SetRandomWriteTexture(index, null));
        }
        public static string DrawNullMesh()
        {
            return Report.Raised(() => Drawing.DrawMeshNow(null, Report.Translation(1), -1));
        }
        public static void IntegerSetting(int value) { Drawing.SetIntegerSetting(value); }
        public static string ExecuteNull() { return Report.Raised(() => Drawing.ExecuteCommandList(null)); }
    }
}

namespace DeviceTests
{
    public static class Immediate
    {
        // A triangle of three colours on the left, a quad shaded from yellow
        // to magenta on the right, in clip space.
        public static void TriangleAndQuad()
        {
            GraphicsDevice.Begin(GraphicsDevice.TRIANGLES);
            GraphicsDevice.Color(new ColorRGBAf(0.9f, 0.15f, 0.1f, 1));
            GraphicsDevice.Vertex3(-0.9f, -0.7f, 0);
            GraphicsDevice.Color(new ColorRGBAf(0.1f, 0.8f, 0.2f, 1));
            GraphicsDevice.Vertex(new Vector3(-0.1f, -0.7f, 0));
            GraphicsDevice.Color(new ColorRGBAf(0.15f, 0.3f, 0.95f, 1));
            GraphicsDevice.Vertex3(-0.5f, 0.7f, 0);
            GraphicsDevice.End();
            GraphicsDevice.Begin(GraphicsDevice.QUADS);
            GraphicsDevice.Color(new ColorRGBAf(0.95f, 0.85f, 0.1f, 1));
            GraphicsDevice.Vertex3(0.1f, -0.5f, 0);
            GraphicsDevice.Vertex3(0.9f, -0.5f, 0);
            GraphicsDevice.Color(new ColorRGBAf(0.8f, 0.1f, 0.7f, 1));
            GraphicsDevice.Vertex3(0.9f, 0.5f, 0);
            GraphicsDevice.Vertex3(0.1f, 0.5f, 0);
            GraphicsDevice.End();
        }

        // `count` vertices of quads in one primitive, for the benchmark.
        public static void Vertices(int count)
        {
            GraphicsDevice.Begin(GraphicsDevice.QUADS);
            for (int i = 0; i < count; ++i) GraphicsDevice.Vertex3(i & 1, (i >> 1) & 1, 0);
            GraphicsDevice.End();
        }
    }
}

namespace DeviceTests
{
    public static class Frame
    {
        static ShaderPropertyBlock block;

        // The checker blitted over the target, then the mesh queued for the camera.
        public static void BlitAndQueue(TextureBase checker, RenderTargetTexture target, ReflectedObject material, ReflectedObject mesh, CameraComponent camera)
        {
            Drawing.Blit(checker, target);
            block = new ShaderPropertyBlock();
            block.SetFloat(3, 1);
            QueuedMeshDrawRequest r = new QueuedMeshDrawRequest();
            r.matrix.m00 = 1; r.matrix.m11 = 1; r.matrix.m22 = 1; r.matrix.m33 = 1;
            r.matrix.m03 = 0.25f;
            r.subMesh = 5;  // past the mesh's one sub-mesh: sub-mesh 0
            Drawing.QueueMesh(ref r, block, material, mesh, camera);
        }
    }
}

namespace DeviceTests
{
    public static class Screen
    {
        // The texture over (8, 8, 32, 24) in pixels of a 64 x 64 target, y down.
        public static void Draw(TextureBase texture, ReflectedObject material)
        {
            Drawing.LoadOrtho(0, 64, 64, 0);
            ScreenTextureDrawRequest r = new ScreenTextureDrawRequest();
            r.screenRect = new FloatRect(8, 8, 32, 24);
            r.texture = texture;
            r.sourceRect = new FloatRect(0, 0, 1, 1);
            r.color = new ColorRGBA32(255, 255, 255, 255);
            r.material = material;
            r.pass = -1;
            Drawing.DrawScreenTexture(ref r);
        }
    }
}
