// Scripts that make one lookup many times, and the receivers of the message benchmark.
using System;
using System.Runtime.CompilerServices;
using Engine;

namespace BenchGame
{
    public class Pinger : ScriptComponent
    {
        public static int pings;
        void Ping() { ++pings; }
    }

    public static class Loops
    {
        // The bare peer: receiver check, the type's native class, the range scan, the cached wrapper.
        [MethodImpl(MethodImplOptions.InternalCall)] static extern EntityComponent BareGetComponent(GameEntity entity, Type type);

        public static int Engine(GameEntity entity, int count)
        {
            Type type = typeof(ToggleableComponent);
            int found = 0;
            for (int i = 0; i < count; ++i)
                if (entity.GetComponent(type) != null) ++found;
            return found;
        }

        public static int Bare(GameEntity entity, int count)
        {
            Type type = typeof(ToggleableComponent);
            int found = 0;
            for (int i = 0; i < count; ++i)
                if (BareGetComponent(entity, type) != null) ++found;
            return found;
        }
    }
}
