// What scripts may ask about the graphics device and the machine, the calls
// on an object holding an outside native capability object, and the script
// runtime's calls for stand-alone script objects and coroutine release.
using System;
using System.Runtime.CompilerServices;
using Engine;

namespace Engine.Rendering
{
    public static partial class GpuCapabilities
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetDeviceName();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetDeviceVendor();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetDeviceVersion();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDeviceInfoA();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDeviceInfoB();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetTextureOriginTop();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetReversedDepth();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxTextureSize();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxRenderTextureSize();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxRenderTargets();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetNonPowerOfTwoSupport();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSupportsRenderTextures();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSupportsCompute();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSupportsInstancing();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSupportsCubeRenderTextures();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSupportsSparseTextures();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDeviceInfoC();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetHalfFloatFiltering();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetFloatFiltering();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetDepthFiltering();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSupportsShadows();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSupportsSoftShadows();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetDeferredPathAvailable();
        // Formats 0..22; any other value raises ArgumentException.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SupportsRenderTextureFormat(int format);
        // Formats 1..61; any other value raises ArgumentException.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SupportsTextureFormat(int format);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetRendererKind();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetDeviceThreaded();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDeviceType();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetPauseListenerFlag();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSystemMemorySize();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetProcessorCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetOperatingSystem();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetProcessorType();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetDeviceKind();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetMachineName();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetMachineIdentifier();

        public static string graphicsDeviceName { get { return GetDeviceName(); } }
        public static string graphicsDeviceVendor { get { return GetDeviceVendor(); } }
        public static string graphicsDeviceVersion { get { return GetDeviceVersion(); } }
        public static int graphicsDeviceInfoA { get { return GetDeviceInfoA(); } }
        public static int graphicsDeviceInfoB { get { return GetDeviceInfoB(); } }
        public static int graphicsDeviceInfoC { get { return GetDeviceInfoC(); } }
        public static bool textureOriginTop { get { return GetTextureOriginTop(); } }
        public static bool reversedDepth { get { return GetReversedDepth(); } }
        public static int maxTextureSize { get { return GetMaxTextureSize(); } }
        public static int maxRenderTextureSize { get { return GetMaxRenderTextureSize(); } }
        public static int maxRenderTargets { get { return GetMaxRenderTargets(); } }
        public static int nonPowerOfTwoSupport { get { return GetNonPowerOfTwoSupport(); } }
        public static bool supportsRenderTextures { get { return GetSupportsRenderTextures(); } }
        public static bool supportsComputeShaders { get { return GetSupportsCompute(); } }
        public static bool supportsInstancing { get { return GetSupportsInstancing(); } }
        public static bool supportsCubeRenderTextures { get { return GetSupportsCubeRenderTextures(); } }
        public static bool supportsSparseTextures { get { return GetSupportsSparseTextures(); } }
        public static bool supportsHalfFloatFiltering { get { return GetHalfFloatFiltering(); } }
        public static bool supportsFloatFiltering { get { return GetFloatFiltering(); } }
        public static bool supportsDepthFiltering { get { return GetDepthFiltering(); } }
        public static bool supportsShadows { get { return GetSupportsShadows(); } }
        public static bool supportsSoftShadows { get { return GetSupportsSoftShadows(); } }
        public static bool deferredPathAvailable { get { return GetDeferredPathAvailable(); } }
        public static int rendererKind { get { return GetRendererKind(); } }
        public static bool deviceThreaded { get { return GetDeviceThreaded(); } }
        public static int deviceType { get { return GetDeviceType(); } }
        public static bool pauseListenerFlag { get { return GetPauseListenerFlag(); } }
        public static int systemMemorySize { get { return GetSystemMemorySize(); } }
        public static int processorCount { get { return GetProcessorCount(); } }
        public static string operatingSystem { get { return GetOperatingSystem(); } }
        public static string processorType { get { return GetProcessorType(); } }
        public static string deviceKind { get { return GetDeviceKind(); } }
        public static string machineName { get { return GetMachineName(); } }
        public static string machineIdentifier { get { return GetMachineIdentifier(); } }
    }

    // Holds an outside native capability object; the engine makes none, and
    // every call on an object without one raises NullReferenceException.
    public partial class NativeCapabilityInterface
    {
        internal IntPtr nativeObject;

        [MethodImpl(MethodImplOptions.InternalCall)] public extern int QueryA();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int QueryB();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int QueryC();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int QueryD();
        // A negative index is reported and 0 asked instead.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int QueryAt(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int QueryE();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int ApplySetting(bool value);
    }

    public static partial class ScriptObjectCalls
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern StandaloneScript CreateStandalone(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern StandaloneScript CreateStandaloneByName(string className);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BindOrphan(StandaloneScript script);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ReleaseCoroutine(ScriptCoroutine coroutine);
        // Raises NullReferenceException for null or an object whose engine object is gone.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CheckValid(ReflectedObject target);
    }
}
