// Fixture scripts of the billboard card binding tests.
using System;
using System.Collections.Generic;
using Engine;
using Engine.Rendering;

namespace MeshTests
{
    public static class Cards
    {
        public static BillboardCardAsset New() { return new BillboardCardAsset(); }
        // Counts, then array lengths.
        public static int[] Empty(BillboardCardAsset c)
        {
            return new int[] { c.imageCount, c.vertexCount, c.indexCount, c.GetImageRects().Length,
                               c.GetVertices().Length, c.GetIndices().Length };
        }
        // A list holding `stale` items (capacity `capacity`) filled from the card: "count/version moved/same array".
        public static string FillVertices(BillboardCardAsset c, int stale, int capacity)
        {
            List<Vector2> list = new List<Vector2>(capacity);
            for (int i = 0; i < stale; ++i) list.Add(new Vector2(-1, -1));
            int version = ListVersion(list);
            object before = ItemsOf(list);
            c.GetVertices(list);
            string text = list.Count + "/" + (ListVersion(list) - version) + "/" + (object.ReferenceEquals(before, ItemsOf(list)) ? "same" : "new");
            foreach (Vector2 v in list) text += " " + v.x;
            return text;
        }
        public static string FillIndices(BillboardCardAsset c)
        {
            List<ushort> list = new List<ushort>();
            list.Add(7);
            c.GetIndices(list);
            string text = list.Count.ToString();
            foreach (ushort v in list) text += " " + v;
            return text;
        }
        public static void SetOutline(BillboardCardAsset c, int vertices, int indices)
        {
            List<Vector2> v = new List<Vector2>();
            for (int i = 0; i < vertices; ++i) v.Add(new Vector2(i, 2 * i));
            c.SetVertices(v);
            List<ushort> n = new List<ushort>();
            for (int i = 0; i < indices; ++i) n.Add((ushort)i);
            c.SetIndices(n);
            List<Vector4> r = new List<Vector4>();
            r.Add(new Vector4(0, 0, 0.5f, 0.5f));
            c.SetImageRects(r);
        }
        public static string SetNull(BillboardCardAsset c) { return Report.Raised(() => c.SetVertices(null)); }
        public static void SetWidth(BillboardCardAsset c, float width) { c.width = width; }
        public static float[] Size(BillboardCardAsset c, float width, float height, float bottom)
        {
            c.width = width; c.height = height; c.bottom = bottom;
            return new float[] { c.width, c.height, c.bottom };
        }
        public static bool MaterialRoundTrip(BillboardCardAsset c, MaterialAsset m)
        {
            c.material = m;
            return object.ReferenceEquals(c.material, m);
        }
        public static bool Link(BillboardCardRenderer r, BillboardCardAsset c)
        {
            r.billboard = c;
            return object.ReferenceEquals(r.billboard, c);
        }

        // A list whose count claims more items than its array holds.
        public static int OverstatedCount(BillboardCardAsset c, int held, int claimed)
        {
            List<Vector2> list = new List<Vector2>(held);
            for (int i = 0; i < held; ++i) list.Add(new Vector2(i, i));
            typeof(List<Vector2>).GetField("_size", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance).SetValue(list, claimed);
            c.SetVertices(list);
            return c.vertexCount;
        }

        static int ListVersion<T>(List<T> list)
        {
            return (int)typeof(List<T>).GetField("_version", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance).GetValue(list);
        }
        static object ItemsOf<T>(List<T> list)
        {
            return typeof(List<T>).GetField("_items", System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance).GetValue(list);
        }
    }
}
