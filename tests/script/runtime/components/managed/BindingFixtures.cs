// Game classes whose methods the class bindings sort into slots.
using System.Collections;
using Engine;

namespace Fixtures
{
    // A script with a stored field, for copies of its component.
    public class Counter : ScriptComponent
    {
        public int count;
    }

    public class FrameBase : ScriptComponent
    {
        void OnFrame() {}
        void OnLateFrame() {}
    }

    // Hides the base's parameterless OnFrame with one that takes a parameter.
    public class FrameHider : FrameBase
    {
        void OnFrame(int step) {}
    }

    public class Enumerators : ScriptComponent
    {
        IEnumerator OnStart() { yield return null; }
        IEnumerator OnPreStart() { yield return null; }
        IEnumerator OnAwake() { yield return null; }
        IEnumerator OnReset() { yield return null; }
        void OnFixedStep() {}
    }

    public class RootArguments : ScriptComponent
    {
        void OnApplicationPauseMessage(object value) {}
        void OnApplicationFocusMessage(object value) {}
        void OnSceneLoadedMessage(object value) {}
        void OnAnimationGraphEventMessage(object value) {}
        void OnPlayerConnectedMessage(object value) {}
        void OnPlayerDisconnectedMessage(object value) {}
        void OnDisconnectedFromServerMessage(object value) {}
        void OnFailedToConnectMessage(object value) {}
        void OnFailedToConnectToHostDirectoryMessage(object value) {}
        void OnHostDirectoryEventMessage(object value) {}
        void OnNetworkInstantiateMessage(object value) {}
        void OnNetworkSerializeMessage(object value) {}
        void OnLevelWasLoadedMessage(object value) {}
    }

    public class TypedArguments : ScriptComponent
    {
        void OnSceneLoadedMessage(int scene) {}
        void OnApplicationPauseMessage(string paused) {}
        void OnApplicationFocusMessage(bool focused) {}
        void OnBecameVisibleMessage(int nothing) {}
        void OnBecameInvisibleMessage() {}
        void OnFailedToConnectMessage(int a, int b) {}
        void OnPlayerConnectedMessage(string player) {}
        // Not visible to scripts: never bound.
        void OnLayerChangedMessage() {}
    }

    public class CheckedSlots : ScriptComponent
    {
        void OnSerializeState(MessageStream stream, MessageInfo info) {}
        void OnNetworkInstantiated(MessageInfo info) {}
        void OnCameraImage(RenderImage source, int destination) {}
        void OnBufferFilter(float[] samples, int channels) {}
    }

    public class OneStream : ScriptComponent
    {
        void OnSerializeState(MessageStream stream) {}
        void OnNetworkInstantiated(MessageStream wrong) {}
        void OnCameraImage(RenderImage source, RenderImage destination) {}
        void OnBufferFilter(int[] samples, int channels) {}
    }

    // The first OnFrame in the runtime's order wins among one class's.
    public class Overloads : ScriptComponent
    {
        void OnFrame() {}
        void OnFrame(int step) {}
        static void OnLateFrame() {}
    }

    public class Helper : StandaloneScript
    {
        void OnEnabled() {}
    }

    public class Plain
    {
        void OnFrame() {}
    }

    public delegate void Callback();

    [PermittedScript]
    public class Permitted : RestrictedScript
    {
        [ObservedMethod] void Announce() {}
        void Quiet() {}
    }

    public class Obsolete : ScriptComponent
    {
        void OnLevelWasLoadedMessage(int level) {}
    }
}
