// Asset collections: containers of assets or scenes made from a file or from
// bytes, at once or through a create request; assets loaded from them by name
// and type, at once or through a load request; their names and scene paths;
// unloading. The collection table asset answers entry hashes, names and
// dependencies.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using Engine;

namespace Engine.Scenes
{
    // A collection being made in the background; assetCollection waits for it
    // (null when the creation failed).
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AssetCollectionCreateRequest : AsyncOperation
    {
        private AssetCollectionCreateRequest() {}
        public AssetCollection assetCollection { get { return GetCollection(this); } }
        // The created collection is then taken without checking that it suits this build.
        public void SkipValidation() { SkipValidation(this); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AssetCollection GetCollection(AssetCollectionCreateRequest request);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SkipValidation(AssetCollectionCreateRequest request);
    }

    // Assets of a collection loaded in the background.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AssetCollectionLoadRequest : AsyncOperation
    {
        private AssetCollectionLoadRequest() {}
        public ReflectedObject asset { get { return GetAsset(this); } }
        public ReflectedObject[] allAssets { get { return GetAllAssets(this); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ReflectedObject GetAsset(AssetCollectionLoadRequest request);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ReflectedObject[] GetAllAssets(AssetCollectionLoadRequest request);
    }

    public sealed class AssetCollection : NamedAsset
    {
        private AssetCollection() {}

        // A null array gives null; a checksum of 0 is not checked.
        public static AssetCollectionCreateRequest CreateFromMemory(byte[] binary) { return CreateFromMemoryAsyncInternal(binary, 0); }
        public static AssetCollectionCreateRequest CreateFromMemory(byte[] binary, uint crc) { return CreateFromMemoryAsyncInternal(binary, crc); }
        public static AssetCollection CreateFromMemoryNow(byte[] binary) { return CreateFromMemoryImmediate(binary, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AssetCollection CreateFromMemoryImmediate(byte[] binary, uint crc);
        public static AssetCollectionCreateRequest CreateFromFileAsync(string path) { return CreateFromFileAsyncInternal(path, 0, 0); }
        public static AssetCollectionCreateRequest CreateFromFileAsync(string path, uint crc, ulong offset) { return CreateFromFileAsyncInternal(path, crc, offset); }
        public static AssetCollection CreateFromFile(string path) { return CreateFromFileInternal(path, 0, 0); }
        public static AssetCollection CreateFromFile(string path, uint crc, ulong offset) { return CreateFromFileInternal(path, crc, offset); }

        public ReflectedObject mainAsset { get { return GetMainAsset(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject GetMainAsset();
        // Names match ignoring case.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Contains(string name);
        // Empty for a collection of scenes.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllAssetNames();
        // Empty for a collection of assets.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllScenePaths();

        // Loads from a collection of scenes raise InvalidOperationException.
        public ReflectedObject LoadAsset(string name, Type type) { return LoadAssetInternal(name, type); }
        public T LoadAsset<T>(string name) where T : ReflectedObject { return LoadAssetInternal(name, typeof(T)) as T; }
        public AssetCollectionLoadRequest LoadAssetAsync(string name, Type type) { return LoadAssetAsyncInternal(name, type); }
        // Every asset of the type under the name ("" for every entry).
        public ReflectedObject[] LoadAssetWithSubAssets(string name, Type type) { return LoadAssetWithSubAssetsInternal(name, type); }
        public ReflectedObject[] LoadAllAssets(Type type) { return LoadAssetWithSubAssetsInternal("", type); }
        public AssetCollectionLoadRequest LoadAssetWithSubAssetsAsync(string name, Type type) { return LoadAssetWithSubAssetsAsyncInternal(name, type); }
        public AssetCollectionLoadRequest LoadAllAssetsAsync(Type type) { return LoadAssetWithSubAssetsAsyncInternal("", type); }

        // With unloadAllLoadedObjects the objects loaded from the collection
        // are destroyed; otherwise they stay and lose their link to it.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Unload(bool unloadAllLoadedObjects);

        [MethodImpl(MethodImplOptions.InternalCall)] static extern AssetCollectionCreateRequest CreateFromMemoryAsyncInternal(byte[] binary, uint crc);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AssetCollectionCreateRequest CreateFromFileAsyncInternal(string path, uint crc, ulong offset);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AssetCollection CreateFromFileInternal(string path, uint crc, ulong offset);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject LoadAssetInternal(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AssetCollectionLoadRequest LoadAssetAsyncInternal(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject[] LoadAssetWithSubAssetsInternal(string name, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AssetCollectionLoadRequest LoadAssetWithSubAssetsAsyncInternal(string name, Type type);
    }

    // The table of a set of collections: entry names, variants, hashes and dependencies.
    public sealed class IdentifierTableAsset : NamedAsset
    {
        private IdentifierTableAsset() {}
        // 16 zero bytes (and an engine warning) for an absent name.
        public VersionHash GetEntryHash(string name) { VersionHash hash; GetEntryHashInternal(name, out hash); return hash; }
        // Sorted; empty lists for an absent name.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllNames();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetNamesWithVariants();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetDirectDependencies(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetAllDependencies(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetEntryHashInternal(string name, out VersionHash hash);
    }
}
