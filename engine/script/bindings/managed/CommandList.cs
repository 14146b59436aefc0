// Render command lists as scripts build them: each object owns one native
// list (a reference of its own) until Release; cameras and lights that run
// the list at their events hold references of their own.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine.Rendering
{
    // Names a render target: a built-in target kind (1..15), a temporary of
    // the list by property name id, or an object by instance id (kind 16).
    [StructLayout(LayoutKind.Sequential)]
    public struct RenderTargetIdentifier
    {
        public const int ObjectKind = 16;

        public int kind;
        public int nameId;
        public int instanceId;

        public RenderTargetIdentifier(int kind, int nameId, int instanceId)
        {
            this.kind = kind;
            this.nameId = nameId;
            this.instanceId = instanceId;
        }
        public static RenderTargetIdentifier ForBuiltin(int kind) { return new RenderTargetIdentifier(kind, -1, 0); }
        public static RenderTargetIdentifier ForTemporary(int nameId) { return new RenderTargetIdentifier(0, nameId, 0); }
        public static RenderTargetIdentifier ForObject(int instanceId) { return new RenderTargetIdentifier(ObjectKind, -1, instanceId); }
    }

    public partial class RenderCommandList : IDisposable
    {
        internal IntPtr nativeList;

        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ReleaseNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetName();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetName(string value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetSizeInBytes();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordDrawMesh(ReflectedObject mesh, ref Matrix4x4 matrix, ReflectedObject material, int submesh, int pass, object properties);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordDrawRenderer(ReflectedObject renderer, ReflectedObject material, int submesh, int pass);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordDrawProcedural(ref Matrix4x4 matrix, ReflectedObject material, int pass, int topology, int vertexCount, int instanceCount, object properties);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordDrawProceduralIndirect(ref Matrix4x4 matrix, ReflectedObject material, int pass, int topology, object bufferWithArgs, int argsOffset, object properties);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordDrawMeshInstanced(ReflectedObject mesh, int submesh, ReflectedObject material, int pass, Matrix4x4[] matrices, int count, object properties);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetRenderTarget(ref RenderTargetIdentifier target, int mip, int face, int slice);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetColorAndDepthTarget(ref RenderTargetIdentifier color, ref RenderTargetIdentifier depth, int mip, int face, int slice);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetColorTargets(RenderTargetIdentifier[] colors, ref RenderTargetIdentifier depth);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordBlitFromTexture(ReflectedObject source, ref RenderTargetIdentifier destination, ReflectedObject material, int pass);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordBlit(ref RenderTargetIdentifier source, ref RenderTargetIdentifier destination, ReflectedObject material, int pass);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTemporaryRT(int nameId, int width, int height, int depthBits, int filterMode, int format, int readWrite, int antiAliasing);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ReleaseTemporaryRT(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordClear(bool clearDepth, bool clearColor, ref ColorRGBAf color, float depth);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalFloat(int nameId, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetGlobalVector(int nameId, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetGlobalMatrix(int nameId, ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalFloatList(int nameId, System.Collections.Generic.List<float> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalVectorList(int nameId, System.Collections.Generic.List<Vector4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalMatrixList(int nameId, System.Collections.Generic.List<Matrix4x4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalFloatArray(int nameId, float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalVectorArray(int nameId, Vector4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGlobalMatrixArray(int nameId, Matrix4x4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetGlobalTexture(int nameId, ref RenderTargetIdentifier target);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetGlobalBuffer(int nameId, object buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetTargetSamplingMode(ref RenderTargetIdentifier target, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void IssueDeviceEvent(int first, int second);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ReflectedObject[] FindObjectsOfScriptType(Type type);

        public RenderCommandList() { CreateNative(); }
        ~RenderCommandList() { ReleaseNative(); }

        // Gives the native list back; lists that cameras or lights hold live on.
        public void Release()
        {
            ReleaseNative();
            GC.SuppressFinalize(this);
        }
        public void Dispose() { Release(); }

        public string name { get { return GetName(); } set { SetName(value); } }
        public int sizeInBytes { get { return GetSizeInBytes(); } }

        public void DrawMesh(ReflectedObject mesh, Matrix4x4 matrix, ReflectedObject material, int submesh, int pass)
        {
            RecordDrawMesh(mesh, ref matrix, material, submesh, pass, null);
        }
        public void DrawRenderer(ReflectedObject renderer, ReflectedObject material, int submesh, int pass)
        {
            RecordDrawRenderer(renderer, material, submesh, pass);
        }
        public void DrawProcedural(Matrix4x4 matrix, ReflectedObject material, int pass, int topology, int vertexCount, int instanceCount)
        {
            RecordDrawProcedural(ref matrix, material, pass, topology, vertexCount, instanceCount, null);
        }
        public void DrawMeshInstanced(ReflectedObject mesh, int submesh, ReflectedObject material, int pass, Matrix4x4[] matrices, int count)
        {
            RecordDrawMeshInstanced(mesh, submesh, material, pass, matrices, count, null);
        }
        public void SetRenderTarget(RenderTargetIdentifier target, int mip, int face, int slice)
        {
            RecordSetRenderTarget(ref target, mip, face, slice);
        }
        public void SetRenderTarget(RenderTargetIdentifier color, RenderTargetIdentifier depth, int mip, int face, int slice)
        {
            RecordSetColorAndDepthTarget(ref color, ref depth, mip, face, slice);
        }
        public void SetRenderTarget(RenderTargetIdentifier[] colors, RenderTargetIdentifier depth)
        {
            RecordSetColorTargets(colors, ref depth);
        }
        public void Blit(ReflectedObject source, RenderTargetIdentifier destination, ReflectedObject material, int pass)
        {
            RecordBlitFromTexture(source, ref destination, material, pass);
        }
        public void Blit(RenderTargetIdentifier source, RenderTargetIdentifier destination, ReflectedObject material, int pass)
        {
            RecordBlit(ref source, ref destination, material, pass);
        }
        public void ClearRenderTarget(bool clearDepth, bool clearColor, ColorRGBAf color, float depth)
        {
            RecordClear(clearDepth, clearColor, ref color, depth);
        }
        public void SetGlobalVector(int nameId, Vector4 value) { RecordSetGlobalVector(nameId, ref value); }
        public void SetGlobalMatrix(int nameId, Matrix4x4 value) { RecordSetGlobalMatrix(nameId, ref value); }
        public void SetGlobalTexture(int nameId, RenderTargetIdentifier target) { RecordSetGlobalTexture(nameId, ref target); }
        public void SetTargetSamplingMode(RenderTargetIdentifier target, int mode) { RecordSetTargetSamplingMode(ref target, mode); }
    }
}
