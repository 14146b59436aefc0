// Game classes that the optional modules' calls are about: a listening class,
// a buffer-filtering class, engine-message groups and the fixed-name method.
using Engine;

namespace Fixtures
{
    public class Listening : ScriptComponent
    {
        void OnListen() { Record.Add("listen"); }
        void OnEnabled() { Record.Add("enable"); }
        void OnDisabled() { Record.Add("disable"); }
    }

    public class RestrictedListening : RestrictedScript
    {
        void OnListen() { Record.Add("listen"); }
        void OnBufferFilter(float[] data, int channels) { Record.Add("filter"); }
    }

    public class Filtering : ScriptComponent
    {
        void OnStart() { Record.Add("start"); }
        void OnBufferFilter(float[] data, int channels) { Record.Add("filter"); }
    }

    // Starting destroys the component: the buffer module's call stops there.
    public class FilteringStartDestroys : ScriptComponent
    {
        void OnStart() { Record.Add("start"); Native.DestroyComponent(this); }
        void OnBufferFilter(float[] data, int channels) { Record.Add("filter"); }
    }

    public class MessageGroups : ScriptComponent
    {
        void OnBecameInvisibleMessage() {}
        void OnParentChangedMessage() {}
        void OnCameraPostRenderMessage() {}
        void OnCameraPreCullMessage() {}
    }

    public class AllMessageGroups : ScriptComponent
    {
        void OnBecameVisibleMessage() {}
        void OnParentChangedMessage() {}
        void OnChildrenChangedMessage() {}
        void OnBeforeParentChangeMessage() {}
        void OnDidApplyAnimationMessage() {}
        void OnCanvasGroupChangedMessage() {}
        void OnCameraPreRenderMessage() {}
    }

    public class FixedName : ScriptComponent
    {
        void OnModuleRefresh() { Record.Add("refresh"); }
    }
}
