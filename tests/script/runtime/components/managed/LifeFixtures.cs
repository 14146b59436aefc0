// Game classes that record the engine's calls into one list the tests read back.
using System;
using System.Collections;
using System.Globalization;
using System.Runtime.CompilerServices;
using Engine;

namespace Fixtures
{
    public static class Record
    {
        static string calls = "";

        public static void Add(string call) { calls += (calls.Length == 0 ? "" : " ") + call; }

        // The calls since the last take, separated by spaces.
        public static string Take()
        {
            string taken = calls;
            calls = "";
            return taken;
        }
    }

    public static class Native
    {
        // Destroys the engine component behind the script at once.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DestroyComponent(object component);

        // Binds the engine component behind the script to the fixture class of that name.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Rebind(object component, string className);
    }

    public class Lifecycle : ScriptComponent
    {
        void OnPreAwake() { Record.Add("preawake"); }
        void OnAwake() { Record.Add("awake"); }
        void OnEnabled() { Record.Add("enable"); }
        void OnPreStart() { Record.Add("prestart"); }
        void OnStart() { Record.Add("start"); }
        void OnFixedStep() { Record.Add("fixed"); }
        void OnFrame() { Record.Add("frame"); }
        void OnLateFrame() { Record.Add("late"); }
        void OnCameraCulled() { Record.Add("culled"); }
        void OnDisabled() { Record.Add("disable"); }
        void OnAfterDisabled() { Record.Add("afterdisable"); }
        void OnDestroyed() { Record.Add("destroyed"); }
    }

    // Updates named by the class, so the tests see the order of several components.
    public class Ordered : ScriptComponent
    {
        protected virtual string Name { get { return "ordered"; } }
        void OnFixedStep() { Record.Add(Name + ".fixed"); }
        void OnFrame() { Record.Add(Name + ".frame"); }
        void OnLateFrame() { Record.Add(Name + ".late"); }
    }

    public class OrderedA : Ordered { protected override string Name { get { return "a"; } } }
    public class OrderedB : Ordered { protected override string Name { get { return "b"; } } }
    public class OrderedC : Ordered { protected override string Name { get { return "c"; } } }

    public class AwakeThrows : ScriptComponent
    {
        void OnPreAwake() { Record.Add("preawake"); }
        void OnAwake() { Record.Add("awake"); throw new InvalidOperationException("awake failed"); }
        void OnEnabled() { Record.Add("enable"); }
        void OnStart() { Record.Add("start"); }
        void OnFrame() { Record.Add("frame"); }
    }

    public class AwakeDestroys : ScriptComponent
    {
        void OnAwake() { Record.Add("awake"); Native.DestroyComponent(this); Record.Add("destroy returned"); }
        void OnEnabled() { Record.Add("enable"); }
        void OnStart() { Record.Add("start"); }
        void OnDestroyed() { Record.Add("destroyed"); }
    }

    public class StartDestroys : ScriptComponent
    {
        void OnStart() { Record.Add("start"); Native.DestroyComponent(this); }
        void OnCameraCulled() { Record.Add("culled"); }
        void OnFrame() { Record.Add("frame"); }
    }

    public class StartRebinds : ScriptComponent
    {
        void OnStart() { Record.Add("start"); Native.Rebind(this, "CulledOnly"); }
        void OnCameraCulled() { Record.Add("culled"); }
    }

    public class CulledOnly : ScriptComponent
    {
        void OnCameraCulled() { Record.Add("other culled"); }
    }

    // Only a start, which returns an enumerator.
    public class EnumeratorStart : ScriptComponent
    {
        IEnumerator OnStart() { Record.Add("start body"); yield return null; }
    }

    public class ImageUser : ScriptComponent
    {
        void OnStart() { Record.Add("start"); }
        void OnCameraImage(RenderImage source, RenderImage destination)
        {
            Record.Add("image " + (source == null) + " " + (destination == null));
        }
    }

    public class RestrictedImage : RestrictedScript
    {
        void OnStart() { Record.Add("start"); }
        void OnCameraImage(RenderImage source, RenderImage destination) { Record.Add("image"); }
    }

    public class RestrictedCulled : RestrictedScript
    {
        void OnStart() { Record.Add("start"); }
        void OnCameraCulled() { Record.Add("culled"); }
    }

    public class Named {}

    public class Messages : ScriptComponent
    {
        void OnCameraPreCullMessage() { Record.Add("precull"); }
        void OnBecameVisibleMessage() { Record.Add("visible"); }
        void OnSceneLoadedMessage(object scene) { Record.Add("scene " + scene.GetType().Name + " " + scene); }
        void OnApplicationFocusMessage(bool focused) { Record.Add("focus " + focused); }
        void OnAnimationGraphEventMessage(int value) { Record.Add("event " + value); }
        void OnPlayerConnectedMessage(string player) { Record.Add("player " + player); }

        void TakeDouble(double value) { Record.Add("double " + value.ToString(CultureInfo.InvariantCulture)); }
        void TakeFloat(float value) { Record.Add("float " + value.ToString(CultureInfo.InvariantCulture)); }
        void TakeInt(int value) { Record.Add("int " + value); }
        void TakeNamed(Named value) { Record.Add("named"); }
        void TakeText(string value) { Record.Add("text " + value); }
        void TakeNothing() { Record.Add("nothing"); }
        int TakeTwo(int a, int b) { return a + b; }
    }
}
