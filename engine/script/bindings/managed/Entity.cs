// Entities as scripts see them: components by type, the transform, layer,
// tag, activity, added components, messages by method name, creation and
// finding by name or tag.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace Engine
{
    public partial class GameEntity
    {
        // An entity with the name (a default one for null) and its default components.
        public GameEntity() { CreateEntity(this, null); }
        public GameEntity(string name) { CreateEntity(this, name); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateEntity(GameEntity self, string name);

        // The entity's transform (its first component).
        public TransformComponent transform { get { return GetTransform(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern TransformComponent GetTransform();

        // The first component of the type on the entity alone, inactive ones included; null when none.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern EntityComponent GetComponent(Type type);
        public T GetComponent<T>() where T : class { return GetComponent(typeof(T)) as T; }
        // The entity, then its children depth first (an inactive child's subtree only when asked).
        [MethodImpl(MethodImplOptions.InternalCall)] public extern EntityComponent GetComponentInChildren(Type type, bool includeInactive);
        public T GetComponentInChildren<T>() where T : class { return GetComponentInChildren(typeof(T), false) as T; }
        // The entity, then its parents upwards, skipping inactive ones.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern EntityComponent GetComponentInParent(Type type);
        public T GetComponentInParent<T>() where T : class { return GetComponentInParent(typeof(T)) as T; }
        // All of them: a new array, or the list filled and null.
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern Array GetComponentsOfType(Type type, bool typed, bool recursive, bool includeInactive, bool upwards, object results);
        public EntityComponent[] GetComponents(Type type) { return (EntityComponent[])GetComponentsOfType(type, false, false, true, false, null); }
        public T[] GetComponents<T>() { return (T[])GetComponentsOfType(typeof(T), true, false, true, false, null); }
        public void GetComponents<T>(List<T> results) { GetComponentsOfType(typeof(T), true, false, true, false, results); }
        public T[] GetComponentsInChildren<T>(bool includeInactive) { return (T[])GetComponentsOfType(typeof(T), true, true, includeInactive, false, null); }
        public void GetComponentsInChildren<T>(bool includeInactive, List<T> results) { GetComponentsOfType(typeof(T), true, true, includeInactive, false, results); }
        public T[] GetComponentsInParent<T>(bool includeInactive) { return (T[])GetComponentsOfType(typeof(T), true, true, includeInactive, true, null); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern EntityComponent AddComponent(Type type);
        public T AddComponent<T>() where T : EntityComponent { return AddComponent(typeof(T)) as T; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern object GetComponentByName(string className);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern EntityComponent AddComponentByName(string className);

        public int layer { get { return GetLayer(); } set { SetLayer(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetLayer();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLayer(int layer);

        public bool activeSelf { get { return GetActiveSelf(); } }
        public bool activeInHierarchy { get { return GetActiveInHierarchy(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetActiveSelf();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetActiveInHierarchy();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetActive(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetActiveRecursively(bool value);

        // Setting an undefined tag reports an error and keeps the tag; comparing with one raises.
        public string tag { get { return GetTag(); } set { SetTag(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern string GetTag();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTag(string tag);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool CompareTag(string tag);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SendMessageUpwards(string methodName, object value, int options);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SendMessage(string methodName, object value, int options);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BroadcastMessage(string methodName, object value, int options);
        public void SendMessage(string methodName) { SendMessage(methodName, null, 0); }
        public void SendMessage(string methodName, object value) { SendMessage(methodName, value, 0); }
        public void SendMessageUpwards(string methodName) { SendMessageUpwards(methodName, null, 0); }
        public void SendMessageUpwards(string methodName, object value) { SendMessageUpwards(methodName, value, 0); }
        public void BroadcastMessage(string methodName) { BroadcastMessage(methodName, null, 0); }
        public void BroadcastMessage(string methodName, object value) { BroadcastMessage(methodName, value, 0); }

        // By name or path ("/" first: from a root; ".." steps up); active entities only.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern GameEntity Find(string path);
        // Every active entity with the tag; an empty array when none.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern GameEntity[] FindEntitiesWithTag(string tag);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetFourOnes(out Vector4 ones);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetIdentityMatrix(out Matrix4x4 identity);
    }
}
