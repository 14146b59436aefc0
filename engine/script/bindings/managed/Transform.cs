// Scripts' view of an entity's transform: placement in local and world space,
// conversions between them, the tree and its order, and look-at.
using System;
using System.Runtime.CompilerServices;

namespace Engine
{
    public partial class TransformComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetWorldPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWorldPosition(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLocalPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLocalPosition(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLocalEulerAngles(int order, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLocalEulerAngles(ref Vector3 value, int order);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWorldEulerAngles(ref Vector3 value, int order);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetWorldRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWorldRotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLocalRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLocalRotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLocalScale(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLocalScale(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetApproximateWorldScale(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RotateAboutAxis(ref Vector3 axis, float degrees);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void LookAtPoint(ref Vector3 target, ref Vector3 up);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetWorldToLocalMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetLocalToWorldMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void MapPointToWorld(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void MapPointToLocal(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void MapVectorToWorld(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void MapVectorToLocal(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void MapDirectionToWorld(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void MapDirectionToLocal(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern TransformComponent GetParent();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool SetParent(TransformComponent parent);
        [MethodImpl(MethodImplOptions.InternalCall)] extern TransformComponent GetRoot();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void DetachChildren();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAsFirstSibling();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAsLastSibling();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSiblingIndex(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetSiblingIndex();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern TransformComponent Find(string path);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsChildOf(TransformComponent ancestor);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern TransformComponent GetChild(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetChildCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetHasChanged();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetHasChanged(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetHierarchyCapacity();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetHierarchyCapacity(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetHierarchyCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ReflectedObject[] FindActiveObjectsOfType(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ReflectedObject[] FindVisibleObjectsOfType(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetPathDepthLimit();

        // The rotation order of Euler angles: z, then x, then y.
        public const int DefaultRotationOrder = 4;

        public Vector3 position
        {
            get { Vector3 v; GetWorldPosition(out v); return v; }
            set { SetWorldPosition(ref value); }
        }
        public Vector3 localPosition
        {
            get { Vector3 v; GetLocalPosition(out v); return v; }
            set { SetLocalPosition(ref value); }
        }
        public Quaternion rotation
        {
            get { Quaternion q; GetWorldRotation(out q); return q; }
            set { SetWorldRotation(ref value); }
        }
        public Quaternion localRotation
        {
            get { Quaternion q; GetLocalRotation(out q); return q; }
            set { SetLocalRotation(ref value); }
        }
        public Vector3 localScale
        {
            get { Vector3 v; GetLocalScale(out v); return v; }
            set { SetLocalScale(ref value); }
        }
        public Vector3 lossyScale { get { Vector3 v; GetApproximateWorldScale(out v); return v; } }
        public Vector3 localEulerAngles
        {
            get { Vector3 v; GetLocalEulerAngles(DefaultRotationOrder, out v); return v; }
            set { SetLocalEulerAngles(ref value, DefaultRotationOrder); }
        }
        public Vector3 eulerAngles { set { SetWorldEulerAngles(ref value, DefaultRotationOrder); } }
        public Vector3 GetLocalEulerAnglesInOrder(int order) { Vector3 v; GetLocalEulerAngles(order, out v); return v; }
        public void SetLocalEulerAnglesInOrder(Vector3 angles, int order) { SetLocalEulerAngles(ref angles, order); }
        public void SetEulerAnglesInOrder(Vector3 angles, int order) { SetWorldEulerAngles(ref angles, order); }

        public Matrix4x4 worldToLocalMatrix { get { Matrix4x4 m; GetWorldToLocalMatrix(out m); return m; } }
        public Matrix4x4 localToWorldMatrix { get { Matrix4x4 m; GetLocalToWorldMatrix(out m); return m; } }

        public Vector3 TransformPoint(Vector3 p) { Vector3 r; MapPointToWorld(ref p, out r); return r; }
        public Vector3 InverseTransformPoint(Vector3 p) { Vector3 r; MapPointToLocal(ref p, out r); return r; }
        public Vector3 TransformVector(Vector3 v) { Vector3 r; MapVectorToWorld(ref v, out r); return r; }
        public Vector3 InverseTransformVector(Vector3 v) { Vector3 r; MapVectorToLocal(ref v, out r); return r; }
        public Vector3 TransformDirection(Vector3 d) { Vector3 r; MapDirectionToWorld(ref d, out r); return r; }
        public Vector3 InverseTransformDirection(Vector3 d) { Vector3 r; MapDirectionToLocal(ref d, out r); return r; }

        // Degrees about an axis in world space.
        public void Rotate(Vector3 axis, float degrees) { RotateAboutAxis(ref axis, degrees); }
        public void LookAt(Vector3 target, Vector3 up) { LookAtPoint(ref target, ref up); }
        public void LookAt(Vector3 target) { Vector3 up = new Vector3(0, 1, 0); LookAtPoint(ref target, ref up); }

        public TransformComponent parent
        {
            get { return GetParent(); }
            set { SetParent(value); }
        }
        // False when the engine refuses the move; the world placement is kept.
        public bool TrySetParent(TransformComponent newParent) { return SetParent(newParent); }
        public TransformComponent root { get { return GetRoot(); } }
        public int childCount { get { return GetChildCount(); } }
        public bool hasChanged
        {
            get { return GetHasChanged(); }
            set { SetHasChanged(value); }
        }
        public int hierarchyCapacity
        {
            get { return GetHierarchyCapacity(); }
            set { SetHierarchyCapacity(value); }
        }
        public int hierarchyCount { get { return GetHierarchyCount(); } }
    }
}
