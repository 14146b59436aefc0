// Scripts that load resources by path and type and report what they found.
using System;
using System.Collections.Generic;
using Engine;
using Engine.Scenes;

namespace Fixtures
{
    public static class Res
    {
        static Type TypeOf(string name)
        {
            switch (name)
            {
                case "entity": return typeof(GameEntity);
                case "transform": return typeof(TransformComponent);
                case "toggle": return typeof(ToggleableComponent);
                case "object": return typeof(ReflectedObject);
                case "null": return null;
            }
            return null;
        }

        static string Describe(ReflectedObject found)
        {
            if (found == null) return "null";
            EntityComponent component = found as EntityComponent;
            return component != null ? component.GetType().Name + " of " + component.entity.name : found.GetType().Name + " " + found.name;
        }

        public static string Load(string path, string type)
        {
            try { return Describe(Resources.Load(path, TypeOf(type))); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        // The path with an embedded NUL and text after it.
        public static string LoadCut(string path) { return Load(path + "\0tail", "entity"); }

        public static string LoadAll(string folder, string type)
        {
            try
            {
                ReflectedObject[] found = Resources.LoadAll(folder, TypeOf(type));
                var names = new List<string>();
                foreach (ReflectedObject item in found) names.Add(Describe(item));
                return string.Join(",", names.ToArray());
            }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        static ResourceRequest request;
        public static string StartLoad(string path)
        {
            request = Resources.LoadAsync(path, typeof(GameEntity));
            return request == null ? "null" : "request";
        }
        public static ResourceRequest Started() { return request; }
        public static string StartedAsset() { return Describe(request.asset); }
    }
}
