// Fixture scripts of the sprite binding tests.
using System;
using Engine;
using Engine.Rendering;

namespace MeshTests
{
    public static class Sprites
    {
        public static SpriteAsset Create(TextureBase texture, float x, float y, float width, float height,
                                         float pixelsPerUnit, int meshType)
        {
            return SpriteAsset.Create(texture, new FloatRect(x, y, width, height), new Vector2(0.5f, 0.5f),
                                      pixelsPerUnit, 0, meshType, new Vector4(1, 2, 3, 4));
        }
        public static string TryCreate(TextureBase texture, float x, float y, float width, float height, float ppu)
        {
            SpriteAsset made = null;
            string raised = Report.Raised(() => made = Create(texture, x, y, width, height, ppu, 0));
            return raised != "none" ? raised : (made != null ? "made" : "null");
        }
        public static float[] Describe(SpriteAsset s)
        {
            FloatRect r = s.rect;
            Vector2 p = s.pivot;
            Vector4 b = s.border;
            Vector2 sums = s.borderSums;
            return new float[] { r.x, r.y, r.width, r.height, s.pixelsPerUnit, p.x, p.y, b.x, b.w, sums.x, sums.y,
                                 s.packed ? 1 : 0 };
        }
        public static float[] OuterUV(SpriteAsset s) { Vector4 v = s.outerUV; return new float[] { v.x, v.y, v.z, v.w }; }
        public static float[] Margins(SpriteAsset s) { Vector4 v = s.margins; return new float[] { v.x, v.y, v.z, v.w }; }
        public static int VertexCount(SpriteAsset s) { return s.vertices.Length; }
        public static int[] Triangles(SpriteAsset s)
        {
            ushort[] t = s.triangles;
            int[] values = new int[t.Length];
            for (int i = 0; i < t.Length; ++i) values[i] = t[i];
            return values;
        }
        public static float[] UV(SpriteAsset s)
        {
            Vector2[] uv = s.uv;
            float[] values = new float[uv.Length * 2];
            for (int i = 0; i < uv.Length; ++i) { values[2 * i] = uv[i].x; values[2 * i + 1] = uv[i].y; }
            return values;
        }
        // A triangle list of `indexCount` over three points inside the rectangle.
        public static void Override(SpriteAsset s, int indexCount)
        {
            Vector2[] points = new Vector2[] { new Vector2(0, 0), new Vector2(10, 0), new Vector2(0, 10) };
            ushort[] indices = new ushort[indexCount];
            for (int i = 0; i < indexCount; ++i) indices[i] = (ushort)(i % 3);
            s.OverrideGeometry(points, indices);
        }
        public static float[] Bounds(SpriteAsset s)
        {
            AABB b = s.bounds;
            return new float[] { b.center.x, b.center.y, b.center.z, b.extent.x, b.extent.y, b.extent.z };
        }
        public static float[] RendererBounds(SpriteQuadRenderer r, SpriteAsset s, bool flipX)
        {
            r.sprite = s;
            r.flipX = flipX;
            r.color = new ColorRGBAf(1, 0.5f, 0.25f, 1);
            AABB b = r.localBounds;
            return new float[] { b.center.x, b.center.y, b.center.z, b.extent.x, b.extent.y, b.extent.z };
        }
        public static bool HasSprite(SpriteQuadRenderer r, SpriteAsset s) { return object.ReferenceEquals(r.sprite, s); }
        // The sprite of the drawn golden: the texture's left 32 x 16 pixels at 20 per unit, drawn flipped and tinted.
        public static void Configure(SpriteQuadRenderer r, TextureBase texture)
        {
            r.sprite = SpriteAsset.Create(texture, new FloatRect(0, 0, 32, 16), new Vector2(0.5f, 0.5f), 20.0f, 0, 0,
                                          new Vector4());
            r.flipX = true;
            r.color = new ColorRGBAf(1.0f, 0.75f, 0.5f, 1.0f);
        }
    }
}
