// The ordered draw groups.
using System.Runtime.CompilerServices;

namespace Engine
{
    public static class DrawGroups
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int[] GetIds();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int PositionOf(string name);
        // 0 when no group has the name, and for "".
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int IdOf(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string NameOf(int id);
    }
}
