// The names and numbers of the 32 layers.
using System.Runtime.CompilerServices;

namespace Engine
{
    public static class Layers
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string LayerToName(int layer);
        // -1 when no layer has the name.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int NameToLayer(string name);
    }
}
