// Named shader values held outside a material (a property block), meshes
// queued for one frame's cameras, meshes drawn at once with the current
// pass, texture copies and blits, render targets from buffers, random-write
// targets and command lists run at once.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine.Rendering
{
    public sealed partial class ShaderPropertyBlock
    {
        internal IntPtr nativeTable;

        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void DestroyNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetIsEmpty();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFloat(int nameId, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetVector(int nameId, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetColor(int nameId, ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetMatrix(int nameId, ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTexture(int nameId, TextureBase texture);
        // A compute buffer: its device buffer goes under the name (none for null).
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBuffer(int nameId, object buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetFloat(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordGetVector(int nameId, out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordGetMatrix(int nameId, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern TextureBase GetTexture(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFloatArray(int nameId, float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFloatList(int nameId, List<float> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetVectorArray(int nameId, Vector4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetVectorList(int nameId, List<Vector4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMatrixArray(int nameId, Matrix4x4[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMatrixList(int nameId, List<Matrix4x4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float[] GetFloatArray(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Vector4[] GetVectorArray(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Matrix4x4[] GetMatrixArray(int nameId);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void FillFloatList(int nameId, List<float> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void FillVectorList(int nameId, List<Vector4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void FillMatrixList(int nameId, List<Matrix4x4> values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();

        public ShaderPropertyBlock() { CreateNative(); }
        ~ShaderPropertyBlock() { DestroyNative(); }

        // Gives the values back at once instead of with the finalizer.
        public void Destroy()
        {
            DestroyNative();
            GC.SuppressFinalize(this);
        }

        public bool isEmpty { get { return GetIsEmpty(); } }
        public void SetVector(int nameId, Vector4 value) { RecordSetVector(nameId, ref value); }
        public void SetColor(int nameId, ColorRGBAf value) { RecordSetColor(nameId, ref value); }
        public void SetMatrix(int nameId, Matrix4x4 value) { RecordSetMatrix(nameId, ref value); }
        public Vector4 GetVector(int nameId) { Vector4 v; RecordGetVector(nameId, out v); return v; }
        public Matrix4x4 GetMatrix(int nameId) { Matrix4x4 m; RecordGetMatrix(nameId, out m); return m; }
    }

    // One mesh queued for the frame's cameras, as the engine reads it.
    [StructLayout(LayoutKind.Sequential)]
    public struct QueuedMeshDrawRequest
    {
        public int layer;
        public int subMesh;
        public Matrix4x4 matrix;
        public int shadowCastingMode;
        public int receiveShadows;
        public int probeAnchorInstanceId;
        public int useLightProbes;
    }

    // A texture drawn over a screen rectangle, as the engine reads it: the
    // source rectangle in texture coordinates, border widths in pixels (left,
    // right, top, bottom), a tint, and a material (null: the shared screen
    // material) with its pass (-1: all).
    [StructLayout(LayoutKind.Sequential)]
    public struct ScreenTextureDrawRequest
    {
        public FloatRect screenRect;
        public TextureBase texture;
        public FloatRect sourceRect;
        public int leftBorder;
        public int rightBorder;
        public int topBorder;
        public int bottomBorder;
        public ColorRGBA32 color;
        public ReflectedObject material;
        public int pass;
    }

    public static partial class Drawing
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DrawScreenTexture(ref ScreenTextureDrawRequest request);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QueueMesh(ref QueuedMeshDrawRequest request, ShaderPropertyBlock properties, ReflectedObject material, ReflectedObject mesh, CameraComponent camera);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QueueMeshInstanced(ReflectedObject mesh, int subMesh, ReflectedObject material, Matrix4x4[] matrices, int count, ShaderPropertyBlock properties, int shadowCastingMode, bool receiveShadows, int layer, CameraComponent camera);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QueueMeshInstancedList(ReflectedObject mesh, int subMesh, ReflectedObject material, List<Matrix4x4> matrices, ShaderPropertyBlock properties, int shadowCastingMode, bool receiveShadows, int layer, CameraComponent camera);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Blit(TextureBase source, RenderTargetTexture destination);
        // The scene's ambient colour and these lights (the first eight) for immediate drawing.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetImmediateLights(LightComponent[] lights);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BlitWithMaterial(TextureBase source, RenderTargetTexture destination, ReflectedObject material, int pass, bool flag);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BlitMultiTap(TextureBase source, RenderTargetTexture destination, ReflectedObject material, Vector2[] offsets);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordSetRenderTargetsWithActions(RenderBufferRecord[] colors, ref RenderBufferRecord depth, int mip, int face, int slice, int[] loadActions, int[] storeActions, int depthLoadAction, int depthStoreAction);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordSetRenderTargets(RenderBufferRecord[] colors, ref RenderBufferRecord depth, int mip, int face, int slice);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CopyTexture(TextureBase source, TextureBase destination);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CopyTextureElement(TextureBase source, int sourceElement, int sourceMip, TextureBase destination, int destinationElement, int destinationMip);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CopyTextureRegion(TextureBase source, int sourceElement, int sourceMip, int x, int y, int width, int height, TextureBase destination, int destinationElement, int destinationMip, int destinationX, int destinationY);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetRandomWriteTexture(int index, RenderTargetTexture texture);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetRandomWriteBuffer(int index, object buffer, bool keepCounter);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DrawProceduralIndirect(int topology, object argumentBuffer, int argumentOffset);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LoadOrtho(float left, float right, float bottom, float top);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetIntegerSetting(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ExecuteCommandList(RenderCommandList list);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordDrawMeshAt(ReflectedObject mesh, ref Vector3 position, ref Quaternion rotation, int subMesh);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RecordDrawMeshWithMatrix(ReflectedObject mesh, ref Matrix4x4 matrix, int subMesh);

        public static void SetRenderTargets(RenderBufferRecord[] colors, RenderBufferRecord depth, int mip, int face, int slice, int[] loadActions, int[] storeActions, int depthLoadAction, int depthStoreAction)
        {
            RecordSetRenderTargetsWithActions(colors, ref depth, mip, face, slice, loadActions, storeActions, depthLoadAction, depthStoreAction);
        }
        public static void SetRenderTargets(RenderBufferRecord[] colors, RenderBufferRecord depth, int mip, int face, int slice)
        {
            RecordSetRenderTargets(colors, ref depth, mip, face, slice);
        }
        public static void DrawMeshNow(ReflectedObject mesh, Vector3 position, Quaternion rotation, int subMesh) { RecordDrawMeshAt(mesh, ref position, ref rotation, subMesh); }
        public static void DrawMeshNow(ReflectedObject mesh, Matrix4x4 matrix, int subMesh) { RecordDrawMeshWithMatrix(mesh, ref matrix, subMesh); }
    }
}
