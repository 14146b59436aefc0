// A stand-in for the sample game's assembly whose cube script stores fields of
// every kind the player reads from a scene: primitives, a string, an integer
// array, engine value types, a curve, a reference to another entity's
// transform and a list of structs that each hold a reference.
#pragma warning disable 649
using System;
using System.Collections.Generic;
using Engine;

namespace SampleGame
{
    [Serializable]
    public struct Link
    {
        public int id;
        public TransformComponent target;
    }

    public class FieldKeeper : Engine.ScriptComponent
    {
        public int count;
        public float speed;
        public bool active;
        public string label;
        public int[] steps;
        public Vector3 offset;
        public ColorRGBAf tint;
        public KeyframeCurve ease;
        public TransformComponent target;
        public List<Link> links;
    }
}
