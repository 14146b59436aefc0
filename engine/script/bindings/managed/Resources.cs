// Objects the build stored under resource paths, by path and type: one, all
// of a folder, or loaded in the background; built-in resources; unloading.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using Engine;

namespace Engine.Scenes
{
    // A background load of the objects of one path; asset is the first of the type.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class ResourceRequest : AsyncOperation
    {
        internal string path;
        internal Type type;
        private ResourceRequest() {}
        public ReflectedObject asset { get { return Resources.Load(path, type); } }
    }

    public static class Resources
    {
        // Backslashes count as slashes; the first entry of the path that is of the type
        // (or an entity with a component of the type) wins.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ReflectedObject Load(string path, Type type);
        public static T Load<T>(string path) where T : ReflectedObject { return Load(path, typeof(T)) as T; }
        // Everything of the type in the folder and below it ("" for every entry).
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ReflectedObject[] LoadAll(string folder, Type type);
        public static ResourceRequest LoadAsync(string path, Type type) { return LoadAsyncInternal(path, type); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ResourceRequest LoadAsyncInternal(string path, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ReflectedObject GetBuiltinResource(Type type, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UnloadAsset(ReflectedObject asset);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AsyncOperation UnloadUnusedAssets();
    }
}
