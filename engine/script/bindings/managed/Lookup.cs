// Engine lookups: the script type of an engine class id, primitive objects
// and the first entity with a tag.
using System;
using System.Runtime.CompilerServices;

namespace Engine
{
    public static class EngineLookup
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Type ScriptTypeOfClassId(int classId);
        // Not available in this engine: null, and a log line once.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern GameEntity CreatePrimitive(int kind);
        // An undefined or null tag raises.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern GameEntity FindEntityWithTag(string tag);
    }
}
