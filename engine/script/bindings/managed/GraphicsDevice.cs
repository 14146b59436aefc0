// Scripts' view of the current graphics device: immediate-mode geometry, the
// device matrices with a save-and-restore stack, projections, the viewport,
// the active render target and its buffers, device flags and clearing.
using System;
using System.Runtime.CompilerServices;

namespace Engine.Rendering
{
    public static partial class GraphicsDevice
    {
        // Primitive codes of Begin.
        public const int LINES = 1;
        public const int TRIANGLES = 4;
        public const int TRIANGLE_STRIP = 5;
        public const int QUADS = 7;

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Begin(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void End();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Vertex3(float x, float y, float z);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordVertex(ref Vector3 v);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordColor(ref ColorRGBAf c);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordTexCoord(ref Vector3 v);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TexCoord2(float x, float y);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TexCoord3(float x, float y, float z);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MultiTexCoord2(int unit, float x, float y);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MultiTexCoord3(int unit, float x, float y, float z);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordMultiTexCoord(int unit, ref Vector3 v);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void PushMatrix();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void PopMatrix();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LoadIdentity();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LoadOrtho();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LoadPixelMatrix();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordLoadProjectionMatrix(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordGetModelViewMatrix(out Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordSetViewMatrix(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordSetWorldMatrix(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordGpuProjectionMatrix(ref Matrix4x4 m, bool renderIntoTexture, out Matrix4x4 result);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordSetViewport(ref FloatRect r);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void InvalidateState();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RenderToDisplay();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordSetRenderTargetBuffers(ref RenderBufferRecord color, ref RenderBufferRecord depth, int mip, int face, int slice);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordActiveColorBuffer(out RenderBufferRecord buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordActiveDepthBuffer(out RenderBufferRecord buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int RecordGetBufferLoadAction(ref RenderBufferRecord buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordSetBufferLoadAction(ref RenderBufferRecord buffer, int action);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int RecordGetBufferStoreAction(ref RenderBufferRecord buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordSetBufferStoreAction(ref RenderBufferRecord buffer, int action);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordClear(bool clearDepth, bool clearColor, ref ColorRGBAf color, float depth);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSrgbWrite();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSrgbWrite(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetWireframe();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetWireframe(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetInvertCulling();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetInvertCulling(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetGraphicsTier();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DrawProcedural(int topology, int vertexCount, int instanceCount);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetFixedArrayLimit();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int QueryInteger(int value, out int result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int QueryValue();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int QueryIntegerByKey(int key);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int QueryState();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetMaskValue(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetTwoStateValues(int first, int second);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int QueryCounter();

        public static void Vertex(Vector3 v) { RecordVertex(ref v); }
        public static void Color(ColorRGBAf c) { RecordColor(ref c); }
        public static void TexCoord(Vector3 v) { RecordTexCoord(ref v); }
        public static void MultiTexCoord(int unit, Vector3 v) { RecordMultiTexCoord(unit, ref v); }
        public static void LoadProjectionMatrix(Matrix4x4 m) { RecordLoadProjectionMatrix(ref m); }
        public static Matrix4x4 modelview { get { Matrix4x4 m; RecordGetModelViewMatrix(out m); return m; } }
        public static void SetViewMatrix(Matrix4x4 m) { RecordSetViewMatrix(ref m); }
        public static void SetWorldMatrix(Matrix4x4 m) { RecordSetWorldMatrix(ref m); }
        public static Matrix4x4 GetGpuProjectionMatrix(Matrix4x4 m, bool renderIntoTexture)
        {
            Matrix4x4 result; RecordGpuProjectionMatrix(ref m, renderIntoTexture, out result); return result;
        }
        public static void Viewport(FloatRect r) { RecordSetViewport(ref r); }
        public static void SetRenderTarget(RenderBufferRecord color, RenderBufferRecord depth, int mip, int face, int slice)
        {
            RecordSetRenderTargetBuffers(ref color, ref depth, mip, face, slice);
        }
        public static void SetRenderTarget(RenderBufferRecord color, RenderBufferRecord depth) { SetRenderTarget(color, depth, 0, -1, 0); }
        public static RenderBufferRecord activeColorBuffer { get { RenderBufferRecord r; RecordActiveColorBuffer(out r); return r; } }
        public static RenderBufferRecord activeDepthBuffer { get { RenderBufferRecord r; RecordActiveDepthBuffer(out r); return r; } }
        public static int GetLoadAction(RenderBufferRecord buffer) { return RecordGetBufferLoadAction(ref buffer); }
        public static void SetLoadAction(RenderBufferRecord buffer, int action) { RecordSetBufferLoadAction(ref buffer, action); }
        public static int GetStoreAction(RenderBufferRecord buffer) { return RecordGetBufferStoreAction(ref buffer); }
        public static void SetStoreAction(RenderBufferRecord buffer, int action) { RecordSetBufferStoreAction(ref buffer, action); }
        public static void Clear(bool clearDepth, bool clearColor, ColorRGBAf color, float depth) { RecordClear(clearDepth, clearColor, ref color, depth); }
        public static bool sRGBWrite { get { return GetSrgbWrite(); } set { SetSrgbWrite(value); } }
        public static bool wireframe { get { return GetWireframe(); } set { SetWireframe(value); } }
        public static bool invertCulling { get { return GetInvertCulling(); } set { SetInvertCulling(value); } }
        public static int graphicsTier { get { return GetGraphicsTier(); } }
        public static int fixedArrayLimit { get { return GetFixedArrayLimit(); } }
    }
}
