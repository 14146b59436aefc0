// Scripts' view of the renderers that build a strip from points: the
// polyline through positions a script sets and the trail that records its
// entity's path. Both keep their look (widths, colours, rounding, alignment)
// in a block shared until one of them changes it.
using System;
using System.Runtime.CompilerServices;

namespace Engine.Rendering
{
    public partial class PolylineRenderer : RendererBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetStartWidth();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetStartWidth(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetEndWidth();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEndWidth(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetWidthMultiplier();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWidthMultiplier(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern KeyframeCurve GetWidthCurve();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWidthCurve(KeyframeCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetStartColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetStartColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetEndColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEndColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Gradient GetColorGradient();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColorGradient(Gradient value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCornerVertices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCornerVertices(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetEndCapVertices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEndCapVertices(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetTextureMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTextureMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPositionCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPositionCount(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPosition(int index, ref Vector3 position);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPositionInto(int index, out Vector3 position);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPositions(Vector3[] positions);
        // Fills the array from the first position; the number copied.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetPositions(Vector3[] positions);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetUseWorldSpace();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetUseWorldSpace(bool value);

        public float startWidth { get { return GetStartWidth(); } set { SetStartWidth(value); } }
        public float endWidth { get { return GetEndWidth(); } set { SetEndWidth(value); } }
        public float widthMultiplier { get { return GetWidthMultiplier(); } set { SetWidthMultiplier(value); } }
        // A copy: changing it changes the renderer only when it is set back.
        public KeyframeCurve widthCurve { get { return GetWidthCurve(); } set { SetWidthCurve(value); } }
        public ColorRGBAf startColor { get { ColorRGBAf c; GetStartColor(out c); return c; } set { SetStartColor(ref value); } }
        public ColorRGBAf endColor { get { ColorRGBAf c; GetEndColor(out c); return c; } set { SetEndColor(ref value); } }
        public Gradient colorGradient { get { return GetColorGradient(); } set { SetColorGradient(value); } }
        public int numCornerVertices { get { return GetCornerVertices(); } set { SetCornerVertices(value); } }
        public int numCapVertices { get { return GetEndCapVertices(); } set { SetEndCapVertices(value); } }
        // The fourth settings word: how u runs along the strip.
        public int textureMode { get { return GetTextureMode(); } set { SetTextureMode(value); } }
        public int positionCount { get { return GetPositionCount(); } set { SetPositionCount(value); } }
        public void SetPosition(int index, Vector3 position) { SetPosition(index, ref position); }
        public Vector3 GetPosition(int index) { Vector3 p; GetPositionInto(index, out p); return p; }
        public bool useWorldSpace { get { return GetUseWorldSpace(); } set { SetUseWorldSpace(value); } }
    }

    public partial class GeometryRenderer : RendererBase
    {
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetStartWidth();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetStartWidth(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetEndWidth();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEndWidth(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetWidthMultiplier();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWidthMultiplier(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern KeyframeCurve GetWidthCurve();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWidthCurve(KeyframeCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetStartColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetStartColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetEndColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEndColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern Gradient GetColorGradient();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetColorGradient(Gradient value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCornerVertices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCornerVertices(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetEndCapVertices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEndCapVertices(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetTextureMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTextureMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetTime();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTime(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetMinVertexDistance();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMinVertexDistance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetAutoDestruct();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAutoDestruct(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Clear();

        public float startWidth { get { return GetStartWidth(); } set { SetStartWidth(value); } }
        public float endWidth { get { return GetEndWidth(); } set { SetEndWidth(value); } }
        public float widthMultiplier { get { return GetWidthMultiplier(); } set { SetWidthMultiplier(value); } }
        // A copy: changing it changes the renderer only when it is set back.
        public KeyframeCurve widthCurve { get { return GetWidthCurve(); } set { SetWidthCurve(value); } }
        public ColorRGBAf startColor { get { ColorRGBAf c; GetStartColor(out c); return c; } set { SetStartColor(ref value); } }
        public ColorRGBAf endColor { get { ColorRGBAf c; GetEndColor(out c); return c; } set { SetEndColor(ref value); } }
        public Gradient colorGradient { get { return GetColorGradient(); } set { SetColorGradient(value); } }
        public int numCornerVertices { get { return GetCornerVertices(); } set { SetCornerVertices(value); } }
        public int numCapVertices { get { return GetEndCapVertices(); } set { SetEndCapVertices(value); } }
        // The fourth settings word: how u runs along the strip.
        public int textureMode { get { return GetTextureMode(); } set { SetTextureMode(value); } }
        // Seconds a recorded point lives.
        public float time { get { return GetTime(); } set { SetTime(value); } }
        public float minVertexDistance { get { return GetMinVertexDistance(); } set { SetMinVertexDistance(value); } }
        // Destroys the entity once its points are gone, while the game runs.
        public bool autodestruct { get { return GetAutoDestruct(); } set { SetAutoDestruct(value); } }
    }
}
