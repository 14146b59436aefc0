// What every engine object offers scripts: destruction, copies, its name,
// its text form and flag bits, and whether an instance id exists.
using System;
using System.Runtime.CompilerServices;

namespace Engine
{
    public partial class ReflectedObject
    {
        // Destroys the object after the delay (now, at the end of the frame, for 0); null is ignored.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Destroy(ReflectedObject target, float delay);
        public static void Destroy(ReflectedObject target) { Destroy(target, 0.0f); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DestroyImmediate(ReflectedObject target, bool allowAssets);
        public static void DestroyImmediate(ReflectedObject target) { DestroyImmediate(target, false); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern string ToText(ReflectedObject target);
        public override string ToString() { return ToText(this); }

        // Copies: with the whole hierarchy, a copy's name is the source's with " copy" after it.
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject Copy();
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject CopyUnder(ReflectedObject parent, bool keepWorldPlacement);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject CopyAt(ref Vector3 position, ref Quaternion rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject CopyAtUnder(ReflectedObject parent, ref Vector3 position, ref Quaternion rotation);
        public static T Instantiate<T>(T original) where T : ReflectedObject { return (T)original.Copy(); }
        public static T Instantiate<T>(T original, ReflectedObject parent, bool keepWorldPlacement) where T : ReflectedObject
        {
            return (T)original.CopyUnder(parent, keepWorldPlacement);
        }
        public static T Instantiate<T>(T original, Vector3 position, Quaternion rotation) where T : ReflectedObject
        {
            return (T)original.CopyAt(ref position, ref rotation);
        }
        public static T Instantiate<T>(T original, Vector3 position, Quaternion rotation, ReflectedObject parent) where T : ReflectedObject
        {
            return (T)original.CopyAtUnder(parent, ref position, ref rotation);
        }

        public string name { get { return GetName(); } set { SetName(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetName();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetName(string name);

        // The object's seven script-visible flag bits.
        public int flagBits { get { return GetFlagBits(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetFlagBits();

        // Whether an object of the id lives or is stored in a loaded object file.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool InstanceExists(int instanceId);
    }
}
