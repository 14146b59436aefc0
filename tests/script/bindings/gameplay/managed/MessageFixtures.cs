// Scripts that receive messages by name and delayed calls, and record them.
using System;
using System.Collections;
using Engine;

namespace Fixtures
{
    public class Listener : ScriptComponent
    {
        // Where Spawn puts the entity it makes.
        public static GameEntity spawnUnder;

        void Ping() { Record.Add("ping " + entity.name); }
        void Echo(object value) { Record.Add("echo " + entity.name + " " + value); }
        void Doom()
        {
            Record.Add("doom " + entity.name);
            ReflectedObject.DestroyImmediate(entity);
        }
        void Spawn()
        {
            Record.Add("spawn " + entity.name);
            GameEntity late = new GameEntity("Late");
            late.AddComponent<Listener>();
            Native.Reparent(late, spawnUnder);
        }
        void Tick() { Record.Add("tick " + entity.name); }
        void Tock() { Record.Add("tock " + entity.name); }
        IEnumerator Slow()
        {
            Record.Add("slow " + entity.name);
            yield return null;
            Record.Add("slow done " + entity.name);
        }
    }

    // A second script on the same entity.
    public class OtherListener : ScriptComponent
    {
        void Ping() { Record.Add("other ping " + entity.name); }
        void Doom() { Record.Add("other doom " + entity.name); }
    }

    public static class Messages
    {
        public static void SetSpawnParent(GameEntity parent) { Listener.spawnUnder = parent; }
        public static void Send(GameEntity entity, string method, object value) { entity.SendMessage(method, value); }
        public static void Broadcast(GameEntity entity, string method) { entity.BroadcastMessage(method); }
        public static void Upwards(EntityComponent component, string method) { component.SendMessageUpwards(method); }
    }

    public static class Invocations
    {
        static string Guard(Action action)
        {
            try { action(); return "ok"; }
            catch (Exception e) { return "raised " + e.GetType().Name + ": " + e.Message; }
        }

        public static string Later(ScriptComponent component, string method, float delay) { return Guard(() => component.Invoke(method, delay)); }
        public static string Repeat(ScriptComponent component, string method, float delay, float rate)
        {
            return Guard(() => component.InvokeRepeating(method, delay, rate));
        }
        public static string Cancel(ScriptComponent component, string method)
        {
            if (method == null) component.CancelInvoke(); else component.CancelInvoke(method);
            return "ok";
        }
        public static string Pending(ScriptComponent component, string method)
        {
            return (method == null ? component.IsInvoking() : component.IsInvoking(method)) ? "pending" : "none";
        }
        public static string StartNamed(ScriptComponent component, string method)
        {
            ScriptCoroutine started = null;
            string text = Guard(() => started = component.StartCoroutine(method));
            return text + (started == null ? " null" : " coroutine");
        }
        public static string StartNull(ScriptComponent component) { return Guard(() => component.StartCoroutine((IEnumerator)null)); }
        // The internal call itself with no receiver.
        public static string StartNullOnNoReceiver()
        {
            System.Reflection.MethodInfo method = typeof(ScriptComponent).GetMethod("StartCoroutineOf",
                System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static);
            try { method.Invoke(null, new object[] { null, null }); return "ok"; }
            catch (System.Reflection.TargetInvocationException e)
            {
                return "raised " + e.InnerException.GetType().Name + ": " + e.InnerException.Message;
            }
        }
        public static string StopNamed(ScriptComponent component, string method) { return Guard(() => component.StopCoroutine(method)); }
        public static string UserFlag(ScriptComponent component, bool value)
        {
            bool before = component.userFlag;
            component.userFlag = value;
            return before + " " + component.userFlag;
        }
    }
}
