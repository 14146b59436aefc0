// Fixture scripts of the line and trail binding tests.
using System;
using Engine;
using Engine.Rendering;

namespace MeshTests
{
    public static class Lines
    {
        public static void SetWidths(PolylineRenderer r, float multiplier, float start, float end)
        {
            r.widthMultiplier = multiplier;
            r.startWidth = start;
            r.endWidth = end;
        }
        public static float[] Widths(PolylineRenderer r) { return new float[] { r.startWidth, r.endWidth, r.widthMultiplier }; }
        public static void SetEndWidth(PolylineRenderer r, float width) { r.endWidth = width; }
        public static void SetTrailEndWidth(GeometryRenderer r, float width) { r.endWidth = width; }
        public static void SetEndColor(PolylineRenderer r, float red, float green, float blue, float alpha)
        {
            r.endColor = new ColorRGBAf(red, green, blue, alpha);
        }
        public static float[] Colors(PolylineRenderer r)
        {
            ColorRGBAf s = r.startColor, e = r.endColor;
            return new float[] { s.r, s.g, s.b, s.a, e.r, e.g, e.b, e.a };
        }
        public static void SetStartColor(PolylineRenderer r, float red, float green, float blue, float alpha)
        {
            r.startColor = new ColorRGBAf(red, green, blue, alpha);
        }
        // Positions (i, 0, 0) for i below count, then reads them into an array of `length`.
        public static string Positions(PolylineRenderer r, int count, int length)
        {
            r.positionCount = count;
            Vector3[] set = new Vector3[count];
            for (int i = 0; i < count; ++i) set[i] = new Vector3(i, 0, 0);
            r.SetPositions(set);
            Vector3[] got = new Vector3[length];
            int copied = r.GetPositions(got);
            string text = copied + ":";
            foreach (Vector3 v in got) text += " " + v.x;
            return text;
        }
        public static string NullPositions(PolylineRenderer r, bool get)
        {
            return Report.Raised(() => { if (get) r.GetPositions(null); else r.SetPositions(null); });
        }
        public static string NullCurve(PolylineRenderer r) { return Report.Raised(() => r.widthCurve = null); }
        public static string NullGradient(GeometryRenderer r) { return Report.Raised(() => r.colorGradient = null); }
        // The curve read, changed and (when `store`) set back: the renderer's key count before and after.
        public static string CurveCopy(PolylineRenderer r, bool store)
        {
            KeyframeCurve curve = r.widthCurve;
            int before = curve.length;
            curve.AddKey(0.5f, 3.0f);
            string text = before + "/" + r.widthCurve.length;
            if (store) { r.widthCurve = curve; text += "/" + r.widthCurve.length; }
            return text;
        }
        public static string GradientCopy(GeometryRenderer from, GeometryRenderer to)
        {
            to.colorGradient = from.colorGradient;
            ColorRGBAf c = to.endColor;
            return c.r + " " + c.g;
        }
        public static string Settings(GeometryRenderer r, int corners, int caps, int textureMode)
        {
            r.numCornerVertices = corners;
            r.numCapVertices = caps;
            r.textureMode = textureMode;
            r.time = 2.5f;
            r.minVertexDistance = 0.25f;
            r.autodestruct = true;
            return r.numCornerVertices + "/" + r.numCapVertices + "/" + r.textureMode + "/" + r.time + "/" +
                   r.minVertexDistance + "/" + r.autodestruct;
        }
        public static void ClearTrail(GeometryRenderer r) { r.Clear(); }
        public static bool WorldSpace(PolylineRenderer r, bool value) { r.useWorldSpace = value; return r.useWorldSpace; }
    }
}
