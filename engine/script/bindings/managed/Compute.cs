// Compute programs and GPU buffers as scripts see them: kernels found by
// name, constants and buffers set, kernels dispatched; buffers of a fixed
// element count and stride, filled from and read into arrays of the same
// element size, with the hidden counters of append and counter buffers.
using System;
using System.Runtime.CompilerServices;
using Engine;

namespace Engine.Rendering
{
    public partial class ComputeProgram : NamedAsset
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int FindKernel(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasKernel(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetKernelThreadGroupSizes(int kernelIndex, out uint x, out uint y, out uint z);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFloat(int nameId, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInt(int nameId, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVector(int nameId, ref Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFloats(int nameId, float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInts(int nameId, int[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBuffer(int kernelIndex, int nameId, GpuBuffer buffer);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Dispatch(int kernelIndex, int threadGroupsX, int threadGroupsY, int threadGroupsZ);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DispatchIndirect(int kernelIndex, GpuBuffer argumentBuffer, int argumentOffset);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern long UnsupportedQuery(string name);

        public void SetVector(int nameId, Vector4 value) { SetVector(nameId, ref value); }
        public void SetFloat(string name, float value) { SetFloat(ShaderGlobals.PropertyToId(name), value); }
        public void SetInt(string name, int value) { SetInt(ShaderGlobals.PropertyToId(name), value); }
        public void SetVector(string name, Vector4 value) { SetVector(ShaderGlobals.PropertyToId(name), ref value); }
        public void SetFloats(string name, params float[] values) { SetFloats(ShaderGlobals.PropertyToId(name), values); }
        public void SetInts(string name, params int[] values) { SetInts(ShaderGlobals.PropertyToId(name), values); }
        public void SetBuffer(int kernelIndex, string name, GpuBuffer buffer) { SetBuffer(kernelIndex, ShaderGlobals.PropertyToId(name), buffer); }
    }

    // The buffer owns its engine record from the constructor until Release
    // (or Dispose); the device buffer goes with it. Release it on the thread
    // that renders: there is no finalizer, because the device must not be
    // called from the collector's thread.
    public partial class GpuBuffer : IDisposable
    {
        internal IntPtr nativeBuffer;

        [MethodImpl(MethodImplOptions.InternalCall)] extern void CreateNative(int count, int stride, int type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ReleaseNative();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CopyCount(GpuBuffer source, GpuBuffer destination, int destinationByteOffset);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetStride();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDataWithSize(Array data, int elementSize);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetDataWithSize(Array data, int elementSize);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCounterValue(uint counterValue);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern IntPtr GetNativeBufferPtr();

        public GpuBuffer(int count, int stride) : this(count, stride, 0) {}
        public GpuBuffer(int count, int stride, int type) { CreateNative(count, stride, type); }

        // Creates the buffer again with a new shape; the old record is released.
        public void Recreate(int count, int stride, int type) { CreateNative(count, stride, type); }
        public void Release() { ReleaseNative(); }
        public void Dispose() { ReleaseNative(); }

        public int stride { get { return GetStride(); } }
        public int count { get { return GetCount(); } }

        // elementSize must be the array's own element size.
        public void SetData(Array data, int elementSize) { SetDataWithSize(data, elementSize); }
        public void GetData(Array data, int elementSize) { GetDataWithSize(data, elementSize); }
        public void SetData(float[] data) { SetDataWithSize(data, 4); }
        public void SetData(int[] data) { SetDataWithSize(data, 4); }
        public void SetData(uint[] data) { SetDataWithSize(data, 4); }
        public void GetData(float[] data) { GetDataWithSize(data, 4); }
        public void GetData(int[] data) { GetDataWithSize(data, 4); }
        public void GetData(uint[] data) { GetDataWithSize(data, 4); }
    }
}
