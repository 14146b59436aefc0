// Scripts' view of sprites (a texture rectangle with a pivot, a scale to
// world units, a border and a small mesh) and of the renderer that draws one
// with a colour and flips.
using System;
using System.Runtime.CompilerServices;

namespace Engine.Rendering
{
    public partial class SpriteAsset : NamedAsset
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern SpriteAsset Internal_Create(TextureBase texture, ref FloatRect rect, ref Vector2 pivot, float pixelsPerUnit, int extrude, int meshType, ref Vector4 border);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetBounds(out AABB value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetRect(out FloatRect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetPixelsPerUnit();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetPacked();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPivotInPixels(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetBorder(out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetBorderSums(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Vector2[] GetVertices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern ushort[] GetTriangles();
        [MethodImpl(MethodImplOptions.InternalCall)] extern Vector2[] GetTextureCoordinates();
        // Points in pixels from the rectangle's corner; indices in threes below the point count.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void OverrideGeometry(Vector2[] vertices, ushort[] triangles);
        [MethodImpl(MethodImplOptions.InternalCall)] extern TextureBase GetTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] extern TextureBase GetAlphaTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetOuterUV(out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetInnerUV(out Vector4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetMargins(out Vector4 value);

        // meshType 0: the rectangle; 1: a tight mesh over the opaque pixels where the texture allows.
        public static SpriteAsset Create(TextureBase texture, FloatRect rect, Vector2 pivot, float pixelsPerUnit = 100.0f,
                                         int extrude = 0, int meshType = 1, Vector4 border = new Vector4())
        {
            return Internal_Create(texture, ref rect, ref pivot, pixelsPerUnit, extrude, meshType, ref border);
        }

        public AABB bounds { get { AABB b; GetBounds(out b); return b; } }
        public FloatRect rect { get { FloatRect r; GetRect(out r); return r; } }
        public float pixelsPerUnit { get { return GetPixelsPerUnit(); } }
        public bool packed { get { return GetPacked(); } }
        public Vector2 pivot { get { Vector2 v; GetPivotInPixels(out v); return v; } }
        public Vector4 border { get { Vector4 v; GetBorder(out v); return v; } }
        public Vector2 borderSums { get { Vector2 v; GetBorderSums(out v); return v; } }
        public Vector2[] vertices { get { return GetVertices(); } }
        public ushort[] triangles { get { return GetTriangles(); } }
        public Vector2[] uv { get { return GetTextureCoordinates(); } }
        public TextureBase texture { get { return GetTexture(); } }
        public TextureBase alphaTexture { get { return GetAlphaTexture(); } }
        public Vector4 outerUV { get { Vector4 v; GetOuterUV(out v); return v; } }
        public Vector4 innerUV { get { Vector4 v; GetInnerUV(out v); return v; } }
        public Vector4 margins { get { Vector4 v; GetMargins(out v); return v; } }
    }

    public partial class SpriteQuadRenderer : RendererBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern SpriteAsset GetSprite();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSprite(SpriteAsset value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetFlipX();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFlipX(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetFlipY();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFlipY(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetBounds(out AABB value);

        public SpriteAsset sprite { get { return GetSprite(); } set { SetSprite(value); } }
        public ColorRGBAf color { get { ColorRGBAf c; GetColor(out c); return c; } set { SetColor(ref value); } }
        public bool flipX { get { return GetFlipX(); } set { SetFlipX(value); } }
        public bool flipY { get { return GetFlipY(); } set { SetFlipY(value); } }
        // The sprite's box with the flips; the zero box without a sprite.
        public AABB localBounds { get { AABB b; GetBounds(out b); return b; } }
    }
}
