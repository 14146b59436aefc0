// What a component reaches of its entity: the entity itself, its transform,
// its components by type or name, its tag, and messages by method name to its
// scripts.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace Engine
{
    public partial class EntityComponent
    {
        // The entity the component belongs to; null for a component without one.
        public GameEntity entity { get { return GetEntity(); } }
        // The entity's transform.
        public TransformComponent transform { get { return entity.transform; } }

        [MethodImpl(MethodImplOptions.InternalCall)] extern GameEntity GetEntity();

        // The entity's first component of the type, inactive ones included;
        // none raises the null-reference exception.
        [MethodImpl(MethodImplOptions.InternalCall)] extern object GetComponentOfType(Type type);
        public T GetComponent<T>() where T : class { return (T)GetComponentOfType(typeof(T)); }

        // A component of the entity by its class name (a script's or an engine class's); null when none.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern object GetComponentByName(string className);

        // Every component of the type on the entity: a new array, or the list filled and null.
        [MethodImpl(MethodImplOptions.InternalCall)] extern Array GetComponentsOfType(Type type, object results);
        public EntityComponent[] GetComponents(Type type) { return (EntityComponent[])GetComponentsOfType(type, null); }
        public void GetComponents<T>(List<T> results) { GetComponentsOfType(typeof(T), results); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool CompareTag(string tag);

        // The method of that name on the entity's scripts (and its ancestors' or descendants').
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SendMessageUpwards(string methodName, object value, int options);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SendMessage(string methodName, object value, int options);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BroadcastMessage(string methodName, object value, int options);
        public void SendMessage(string methodName) { SendMessage(methodName, null, 0); }
        public void SendMessage(string methodName, object value) { SendMessage(methodName, value, 0); }
        public void SendMessageUpwards(string methodName) { SendMessageUpwards(methodName, null, 0); }
        public void SendMessageUpwards(string methodName, object value) { SendMessageUpwards(methodName, value, 0); }
        public void BroadcastMessage(string methodName) { BroadcastMessage(methodName, null, 0); }
        public void BroadcastMessage(string methodName, object value) { BroadcastMessage(methodName, value, 0); }
    }
}
