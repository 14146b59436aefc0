// A script that validates one node handle many times, through the engine's
// call and through a bare call doing the same checks.
using System.Runtime.CompilerServices;
using Engine.Graph;

namespace GraphBench
{
    public static class Loops
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int BareKind(ref NodeHandle node);

        public static int Kinds(int count)
        {
            NodeHandle node = NodeHandle.Create();
            int sum = 0;
            for (int i = 0; i < count; ++i) sum += node.Kind;
            return sum;
        }

        public static int BareKinds(int count)
        {
            NodeHandle node = NodeHandle.Create();
            int sum = 0;
            for (int i = 0; i < count; ++i) sum += BareKind(ref node);
            return sum;
        }
    }
}
