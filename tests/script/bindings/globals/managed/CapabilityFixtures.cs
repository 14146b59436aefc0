// Fixture scripts of the GPU capability binding tests.
using System;
using Engine;
using Engine.Rendering;

namespace GlobalsTests
{
    public class Helper : StandaloneScript {}

    public static class Capabilities
    {
        // "True", "False" or the exception.
        public static string TextureFormat(int format)
        {
            bool answer = false;
            string raised = Report.Raised(() => answer = GpuCapabilities.SupportsTextureFormat(format));
            return raised == "none" ? answer.ToString() : raised;
        }
        public static string RenderTextureFormat(int format)
        {
            bool answer = false;
            string raised = Report.Raised(() => answer = GpuCapabilities.SupportsRenderTextureFormat(format));
            return raised == "none" ? answer.ToString() : raised;
        }
        public static string Limits()
        {
            return GpuCapabilities.maxTextureSize + " " + GpuCapabilities.maxRenderTextureSize + " " +
                   GpuCapabilities.maxRenderTargets + " " + GpuCapabilities.nonPowerOfTwoSupport + " " +
                   GpuCapabilities.supportsRenderTextures + " " + GpuCapabilities.supportsComputeShaders + " " +
                   GpuCapabilities.supportsInstancing + " " + GpuCapabilities.supportsCubeRenderTextures + " " +
                   GpuCapabilities.supportsSparseTextures + " " + GpuCapabilities.textureOriginTop + " " +
                   GpuCapabilities.reversedDepth + " " + GpuCapabilities.supportsHalfFloatFiltering + " " +
                   GpuCapabilities.supportsFloatFiltering + " " + GpuCapabilities.supportsDepthFiltering;
        }
        public static string Texts()
        {
            return GpuCapabilities.graphicsDeviceName + "|" + GpuCapabilities.graphicsDeviceVendor + "|" +
                   GpuCapabilities.graphicsDeviceVersion + "|" + GpuCapabilities.graphicsDeviceInfoA + "|" +
                   GpuCapabilities.graphicsDeviceInfoB + "|" + GpuCapabilities.graphicsDeviceInfoC;
        }
        public static string Shadows()
        {
            return GpuCapabilities.supportsShadows + " " + GpuCapabilities.supportsSoftShadows + " " +
                   GpuCapabilities.deferredPathAvailable;
        }
        public static string Device()
        {
            return GpuCapabilities.rendererKind + " " + GpuCapabilities.deviceThreaded + " " +
                   GpuCapabilities.deviceType + " " + GpuCapabilities.pauseListenerFlag;
        }
        public static string System()
        {
            return (GpuCapabilities.systemMemorySize > 0) + " " + (GpuCapabilities.processorCount > 0) + " " +
                   (GpuCapabilities.operatingSystem.Length > 0) + " " + (GpuCapabilities.processorType.Length > 0) +
                   " " + GpuCapabilities.deviceKind + " " + (GpuCapabilities.machineName != null) + " " +
                   (GpuCapabilities.machineIdentifier != null);
        }

        public static NativeCapabilityInterface MakeInterface() { return new NativeCapabilityInterface(); }
        // Every call's answer or exception, with ';' between.
        public static string AskInterface(NativeCapabilityInterface target, int index)
        {
            string text = "";
            Func<int>[] calls = {
                () => target.QueryA(), () => target.QueryB(), () => target.QueryC(), () => target.QueryD(),
                () => target.QueryAt(index), () => target.QueryE(), () => target.ApplySetting(true)
            };
            foreach (Func<int> call in calls)
            {
                int answer = 0;
                string raised = Report.Raised(() => answer = call());
                text += (raised == "none" ? answer.ToString() : raised) + ";";
            }
            return text;
        }

        public static StandaloneScript Standalone() { return ScriptObjectCalls.CreateStandalone(typeof(Helper)); }
        public static string Valid(ReflectedObject target) { return Report.Raised(() => ScriptObjectCalls.CheckValid(target)); }
        public static string ReleaseNullCoroutine()
        {
            return Report.Raised(() => ScriptObjectCalls.ReleaseCoroutine(null));
        }
    }
}
