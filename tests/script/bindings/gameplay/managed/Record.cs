// What the fixture scripts saw, for the tests to take.
using Engine;

namespace Fixtures
{
    public static class Record
    {
        static string calls = "";

        public static void Add(string call) { calls += (calls.Length == 0 ? "" : " ") + call; }

        public static string Take()
        {
            string taken = calls;
            calls = "";
            return taken;
        }

        public static string NameOf(object value)
        {
            if (value == null) return "null";
            ReflectedObject wrapper = value as ReflectedObject;
            if (wrapper != null && !wrapper.IsAlive) return "dead";
            return value.GetType().Name;
        }
    }

    public static class Native
    {
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        public static extern void DestroyComponent(object component);
        // The child entity's transform under the parent entity's.
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        public static extern void Reparent(GameEntity child, GameEntity parent);
    }
}

namespace Fixtures
{
    // A script with nothing of its own.
    public class Probe : Engine.ScriptComponent {}
}
