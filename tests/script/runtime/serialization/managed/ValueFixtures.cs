// Game classes holding the engine's value types, record wrappers, strings in
// arrays and references to engine objects.
#pragma warning disable 169, 414, 649
using System;
using System.Collections.Generic;
using Engine;

namespace Fixtures
{
    public class Values : ScriptComponent
    {
        public Vector2 v2;
        public Vector3 v3;
        public Vector4 v4;
        public Quaternion rotation;
        public FloatRect rect;
        public ColorRGBAf colour;
        public Matrix4x4 matrix;
        public ColorRGBA32 packed;
        public BitMask32 mask;
        public AABB box;
        public int after;
    }

    public class ValueArrays : ScriptComponent
    {
        public Vector3[] points;
        public List<Vector3> pointList;
        public ColorRGBA32[] packed;
        public BitMask32[] masks;
        public Matrix4x4[] matrices;
        public AABB[] boxes;
        public int after;
    }

    public class Records : ScriptComponent
    {
        public KeyframeCurve curve;
        public Gradient gradient;
        public Int4 ints;
        public int after;
    }

    public class RecordArrays : ScriptComponent
    {
        public KeyframeCurve[] curves;
        public Gradient[] gradients;
        public List<Int4> ints;
    }

    public class StringArrays : ScriptComponent
    {
        public string[] names;
        public List<string> nameList;
    }

    public class References : ScriptComponent
    {
        public TransformComponent target;
        public TransformComponent[] targets;
        public List<TransformComponent> targetList;
        public int after;
    }

    // A remap list holds references only.
    public class NoReferences : ScriptComponent
    {
        public Vector3 point;
        public int[] ints;
        public KeyframeCurve curve;
    }

    public class ReferencedWithAClassNameLongerThanAnyFixedBufferOfOneHundredAndTwentyEightCharactersWouldHoldForItsTypeNameInTheSchemasOfItsFields : TransformComponent {}

    public class LongReference : ScriptComponent
    {
        public ReferencedWithAClassNameLongerThanAnyFixedBufferOfOneHundredAndTwentyEightCharactersWouldHoldForItsTypeNameInTheSchemasOfItsFields target;
    }
}

namespace Fixtures
{
    [Serializable] public struct Point { public int x; public float y; }

    [Serializable] public class Item : IStoreCallbacks
    {
        public int value;

        public void BeforeStore() { Hooked.log += "before(" + value + ") "; }
        public void AfterLoad() { Hooked.log += "after(" + value + ") "; }
    }

    [Serializable] public struct Link { public int id; public TransformComponent target; }

    public class StructArrays : ScriptComponent
    {
        public Point[] points;
        public List<Item> items;
        public List<Link> links;
        public int[] ints;
    }
}

namespace Fixtures
{
    // Every field kind of the stored form, for the fuzz target: the
    // primitives, strings and primitive arrays of its bases first.
    public class EveryValueKind : EveryKind
    {
        public Vector2 v2;
        public Vector3 v3;
        public Vector4 v4;
        public Quaternion rotation;
        public FloatRect rect;
        public ColorRGBAf colour;
        public ColorRGBA32 packed;
        public BitMask32 mask;
        public Matrix4x4 matrix;
        public AABB box;
        public KeyframeCurve curve;
        public Gradient gradient;
        public Int4 ints4;
        public TransformComponent target;
        public Vector3[] points;
        public List<Vector2> flatPoints;
        public ColorRGBA32[] packedArray;
        public BitMask32[] masks;
        public Matrix4x4[] matrices;
        public AABB[] boxes;
        public KeyframeCurve[] curves;
        public List<Gradient> gradients;
        public Int4[] ints4Array;
        public string[] names;
        public TransformComponent[] targets;
        public List<Link> links;
        public Item[] items;
        public Point[] structPoints;
    }
}

namespace Fixtures
{
    public class Styled : ScriptComponent
    {
        public Style style;
        public int after;
    }

    public class StyleList : ScriptComponent
    {
        public List<Style> styles;
    }
}
