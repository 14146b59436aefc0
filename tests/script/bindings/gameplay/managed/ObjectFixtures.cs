// Scripts that use what every engine object offers, and the layer and draw group names.
using System;
using System.Reflection;
using Engine;

namespace Fixtures
{
    public static class Objects
    {
        public static string DestroyNull()
        {
            try
            {
                ReflectedObject.Destroy(null);
                ReflectedObject.Destroy(null, 2.0f);
                ReflectedObject.DestroyImmediate(null);
                return "ok";
            }
            catch (Exception e) { return "raised " + e.GetType().Name; }
        }

        public static string Destroy(ReflectedObject target, float delay)
        {
            ReflectedObject.Destroy(target, delay);
            return target.IsAlive ? "alive" : "gone";
        }

        public static bool Exists(int id) { return ReflectedObject.InstanceExists(id); }

        public static string Describe(ReflectedObject target)
        {
            MethodInfo toText = typeof(ReflectedObject).GetMethod("ToText", BindingFlags.NonPublic | BindingFlags.Static);
            return (string)toText.Invoke(null, new object[] { target });
        }

        public static string Rename(ReflectedObject target, string name)
        {
            target.name = name;
            return target.name + " / " + target;
        }

        public static string Copy(GameEntity original)
        {
            GameEntity copy = ReflectedObject.Instantiate(original);
            string text = copy.name + " " + Record.NameOf(copy.transform) + " " + (ReferenceEquals(copy, original) ? "same" : "new");
            ReflectedObject.DestroyImmediate(copy);
            return text;
        }

        public static string CopyUnderNull(GameEntity original)
        {
            try { ReflectedObject.Instantiate(original, null, false); return "ok"; }
            catch (NullReferenceException) { return "raised"; }
        }

        public static int FlagBits(ReflectedObject target) { return target.flagBits; }

        public static int Layer(string name) { return Layers.NameToLayer(name); }
        public static string LayerName(int layer) { return Layers.LayerToName(layer); }
        public static int GroupId(string name) { return DrawGroups.IdOf(name); }
        public static int GroupPosition(string name) { return DrawGroups.PositionOf(name); }
        public static string GroupName(int id) { return DrawGroups.NameOf(id); }
        public static string GroupIds() { return string.Join(",", Array.ConvertAll(DrawGroups.GetIds(), i => i.ToString())); }
    }
}
