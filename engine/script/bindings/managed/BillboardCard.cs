// Scripts' view of billboard cards: a flat card drawn in place of distant
// geometry (a size, image rectangles on a texture, an outline of 2D vertices
// and triangle indices, a material), and the renderer that draws one.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;

namespace Engine.Rendering
{
    public partial class BillboardCardAsset : NamedAsset
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Create(BillboardCardAsset self);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetWidth();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWidth(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetHeight();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetHeight(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetBottom();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBottom(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetImageCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetVertexCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetIndexCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMaterial(MaterialAsset value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern MaterialAsset GetMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Vector4[] GetImageRects();
        // Fills the list; the number of rectangles.
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetImageRectsInto(List<Vector4> list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetImageRects(List<Vector4> list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Vector2[] GetVertices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetVerticesInto(List<Vector2> list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetVertices(List<Vector2> list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern ushort[] GetIndices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetIndicesInto(List<ushort> list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIndices(List<ushort> list);
        // The card's shader values as `camera` sees the card, into `block`.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void FillProperties(ShaderPropertyBlock block, CameraComponent camera);

        public BillboardCardAsset() { Internal_Create(this); }

        public float width { get { return GetWidth(); } set { SetWidth(value); } }
        public float height { get { return GetHeight(); } set { SetHeight(value); } }
        public float bottom { get { return GetBottom(); } set { SetBottom(value); } }
        public int imageCount { get { return GetImageCount(); } }
        public int vertexCount { get { return GetVertexCount(); } }
        public int indexCount { get { return GetIndexCount(); } }
        public MaterialAsset material { get { return GetMaterial(); } set { SetMaterial(value); } }
        public void GetImageRects(List<Vector4> list) { GetImageRectsInto(list); }
        public void GetVertices(List<Vector2> list) { GetVerticesInto(list); }
        public void GetIndices(List<ushort> list) { GetIndicesInto(list); }
    }

    public partial class BillboardCardRenderer : RendererBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern BillboardCardAsset GetCardAsset();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCardAsset(BillboardCardAsset value);

        public BillboardCardAsset billboard { get { return GetCardAsset(); } set { SetCardAsset(value); } }
    }
}
