// The value benchmarks' classes: eight references, a Vector3 array and an
// array of structs of four floats (the int list is the tests' IntList).
#pragma warning disable 649
using System;
using Engine;

namespace Fixtures
{
    public class EightReferences : ScriptComponent
    {
        public TransformComponent r0, r1, r2, r3, r4, r5, r6, r7;
    }

    public class PointArray : ScriptComponent
    {
        public Vector3[] points;
    }

    [Serializable] public struct FourFloats { public float a, b, c, d; }

    public class FourFloatsArray : ScriptComponent
    {
        public FourFloats[] items;
    }
}
