// Scripts that make asset collections, load from them, list and unload them,
// and query a collection table asset, reporting what they got.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using Engine;
using Engine.Scenes;

namespace Fixtures
{
    public static class Col
    {
        static Type TypeOf(string name)
        {
            switch (name)
            {
                case "entity": return typeof(GameEntity);
                case "transform": return typeof(TransformComponent);
                case "object": return typeof(ReflectedObject);
            }
            return null;
        }

        static string Describe(ReflectedObject found)
        {
            if (found == null) return "null";
            EntityComponent component = found as EntityComponent;
            return component != null ? component.GetType().Name + " of " + component.entity.name : found.GetType().Name + " " + found.name;
        }

        static string DescribeAll(ReflectedObject[] found)
        {
            if (found == null) return "null";
            var names = new List<string>();
            foreach (ReflectedObject item in found) names.Add(Describe(item));
            return "[" + string.Join(",", names.ToArray()) + "]";
        }

        static string Texts(string[] texts) { return texts == null ? "null" : "[" + string.Join(",", texts) + "]"; }

        static string Failure(Exception e) { return e.GetType().Name + ": " + e.Message; }

        public static string Load(ReflectedObject collection, string name, string type)
        {
            try { return Describe(((AssetCollection)collection).LoadAsset(name, TypeOf(type))); }
            catch (Exception e) { return Failure(e); }
        }

        public static string LoadWithSubAssets(ReflectedObject collection, string name, string type)
        {
            try { return DescribeAll(((AssetCollection)collection).LoadAssetWithSubAssets(name, TypeOf(type))); }
            catch (Exception e) { return Failure(e); }
        }

        static AssetCollectionLoadRequest loading;
        public static string StartLoadWithSubAssets(ReflectedObject collection, string name, string type)
        {
            try
            {
                loading = ((AssetCollection)collection).LoadAssetWithSubAssetsAsync(name, TypeOf(type));
                return loading == null ? "null" : "request";
            }
            catch (Exception e) { return Failure(e); }
        }
        public static string LoadedFirst() { return Describe(loading.asset); }
        public static string LoadedAll() { return DescribeAll(loading.allAssets); }

        public static string Contains(ReflectedObject collection, string name)
        {
            return ((AssetCollection)collection).Contains(name) ? "true" : "false";
        }

        public static string Names(ReflectedObject collection)
        {
            var assets = (AssetCollection)collection;
            return Texts(assets.GetAllAssetNames()) + " " + Texts(assets.GetAllScenePaths());
        }

        public static string FromNullMemory()
        {
            try
            {
                AssetCollection now = AssetCollection.CreateFromMemoryNow(null);
                AssetCollectionCreateRequest later = AssetCollection.CreateFromMemory(null);
                return (now == null ? "null" : "collection") + "," + (later == null ? "null" : "request");
            }
            catch (Exception e) { return Failure(e); }
        }

        static AssetCollection made;
        public static AssetCollection Made() { return made; }
        static string Outcome() { return made == null ? "null" : "collection"; }

        public static string FromMemory(string path, string checksum)
        {
            made = AssetCollection.CreateFromMemoryImmediate(File.ReadAllBytes(path), uint.Parse(checksum));
            return Outcome();
        }

        public static string FromFile(string path, string checksum)
        {
            made = AssetCollection.CreateFromFile(path, uint.Parse(checksum), 0);
            return Outcome();
        }

        public static string FromMemoryInTheBackground(string path)
        {
            AssetCollectionCreateRequest request = AssetCollection.CreateFromMemory(File.ReadAllBytes(path));
            made = request.assetCollection;
            return Outcome();
        }

        // The engine call itself with a null request (the property would stop at the null first).
        public static string NullRequest()
        {
            try
            {
                var call = typeof(AssetCollectionCreateRequest).GetMethod("GetCollection", BindingFlags.NonPublic | BindingFlags.Static);
                return call.Invoke(null, new object[] { null }) == null ? "null" : "collection";
            }
            catch (TargetInvocationException e) { return Failure(e.InnerException); }
            catch (Exception e) { return Failure(e); }
        }

        public static string UnloadKeeping() { made.Unload(false); return made.IsAlive ? "alive" : "gone"; }
        public static string UnloadDestroying() { made.Unload(true); return made.IsAlive ? "alive" : "gone"; }

        public static string EntryHash(ReflectedObject table, string name)
        {
            VersionHash hash = ((IdentifierTableAsset)table).GetEntryHash(name);
            return string.Format("{0:x8}{1:x8}{2:x8}{3:x8}", hash.word0, hash.word1, hash.word2, hash.word3);
        }

        public static string TableLists(ReflectedObject table, string name)
        {
            var t = (IdentifierTableAsset)table;
            return Texts(t.GetAllNames()) + " " + Texts(t.GetNamesWithVariants()) + " " + Texts(t.GetDirectDependencies(name)) + " " +
                   Texts(t.GetAllDependencies(name));
        }
    }
}
