// Fixture scripts of the culling group, cursor, quality, probe and overlay
// binding tests: each calls the engine through the binding modules and
// reports back what it saw.
using System;
using System.Collections.Generic;
using System.Text;
using Engine;
using Engine.Rendering;

namespace ProbesTests
{
    public static class Report
    {
        // The exception's class name and message, or "none".
        public static string Raised(Action action)
        {
            try { action(); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
            return "none";
        }
    }

    public static class Groups
    {
        static CullingGroup group;
        static BoundingSphere[] spheres;
        static StringBuilder events = new StringBuilder();
        static WeakReference arrayWatch;

        // spheres: four floats each (centre, radius).
        public static CullingGroup Make(float[] data, float[] bands, CameraComponent camera)
        {
            spheres = new BoundingSphere[data.Length / 4];
            for (int i = 0; i < spheres.Length; ++i)
                spheres[i] = new BoundingSphere(new Vector3(data[4 * i], data[4 * i + 1], data[4 * i + 2]), data[4 * i + 3]);
            group = new CullingGroup();
            group.targetCamera = camera;
            group.SetBoundingSpheres(spheres);
            group.SetBoundingDistances(bands);
            group.onStateChanged = e => events.Append(e.index).Append(',').Append(e.previousState).Append(',')
                                              .Append(e.currentState).Append(';');
            return group;
        }
        public static CullingGroup Current() { return group; }

        public static void SetReference(float x, float y, float z) { group.SetDistanceReferencePoint(new Vector3(x, y, z)); }
        public static void SetReferenceTransform(TransformComponent t) { group.SetDistanceReferenceTransform(t); }
        public static void MoveSphere(int index, float x, float y, float z) { spheres[index].position = new Vector3(x, y, z); }

        // "index,previous,current;" per event since the last call.
        public static string TakeEvents()
        {
            string text = events.ToString();
            events.Length = 0;
            return text;
        }

        // The indices of the visible spheres, in a result array of `length`, from `first`.
        public static string Visible(int length, int first)
        {
            int[] result = new int[length];
            int count = group.QueryIndices(true, result, first);
            StringBuilder text = new StringBuilder();
            text.Append(count).Append(':');
            for (int i = 0; i < count && i < length; ++i) text.Append(result[i]).Append(' ');
            return text.ToString();
        }
        public static int CountInBand(int band) { return group.QueryIndices(band, null, 0); }
        public static int CountVisibleInBand(bool visible, int band) { return group.QueryIndices(visible, band, null, 0); }
        public static string QueryFrom(int first) { return Report.Raised(() => group.QueryIndices(true, null, first)); }

        public static string IsVisible(int index)
        {
            bool v = false;
            string raised = Report.Raised(() => v = group.IsVisible(index));
            return raised == "none" ? (v ? "true" : "false") : raised;
        }
        public static string Distance(int index)
        {
            int d = -1;
            string raised = Report.Raised(() => d = group.GetDistance(index));
            return raised == "none" ? d.ToString() : raised;
        }
        public static void SetBands(float[] bands) { group.SetBoundingDistances(bands); }
        public static void SetCount(int count) { group.SetBoundingSphereCount(count); }
        public static void Erase(int index) { group.EraseSwapBack(index); }
        public static bool Enabled() { return group.enabled; }
        public static void SetEnabled(bool value) { group.enabled = value; }
        public static CameraComponent Target() { return group.targetCamera; }
        public static void Dispose() { group.Dispose(); }
        public static string AfterDispose()
        {
            return Report.Raised(() => { bool e = group.enabled; });
        }

        // Drops the script's own reference to the sphere array and watches it.
        public static void ReleaseArray()
        {
            arrayWatch = new WeakReference(spheres);
            spheres = null;
        }
        public static bool ArrayAlive()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            return arrayWatch.IsAlive;
        }
        // Garbage to make the collector move what it may move.
        public static void Churn()
        {
            List<float[]> keep = new List<float[]>();
            for (int i = 0; i < 20000; ++i)
            {
                float[] a = new float[16];
                if (i % 7 == 0) keep.Add(a);
            }
            GC.Collect();
            keep.Clear();
        }
        public static void Forget() { group = null; }
    }

    public static class Quality
    {
        public static string Names() { return string.Join("|", QualityLevels.names); }

        static Plane[] PlanesOf(float[] data)
        {
            Plane[] planes = new Plane[data.Length / 4];
            for (int i = 0; i < planes.Length; ++i)
                planes[i] = new Plane(new Vector3(data[4 * i], data[4 * i + 1], data[4 * i + 2]), data[4 * i + 3]);
            return planes;
        }
        // box: centre then extent.
        public static string TestPlanes(float[] planes, float[] box)
        {
            bool inside = false;
            string raised = Report.Raised(() => inside = GeometryTests.TestPlanesAABB(
                planes == null ? null : PlanesOf(planes),
                new AABB(new Vector3(box[0], box[1], box[2]), new Vector3(box[3], box[4], box[5]))));
            return raised == "none" ? (inside ? "true" : "false") : raised;
        }

        static Matrix4x4 MatrixOf(float[] v)
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = v[0]; m.m10 = v[1]; m.m20 = v[2]; m.m30 = v[3];
            m.m01 = v[4]; m.m11 = v[5]; m.m21 = v[6]; m.m31 = v[7];
            m.m02 = v[8]; m.m12 = v[9]; m.m22 = v[10]; m.m32 = v[11];
            m.m03 = v[12]; m.m13 = v[13]; m.m23 = v[14]; m.m33 = v[15];
            return m;
        }
        static float[] Flatten(Plane[] planes)
        {
            float[] out_ = new float[planes.Length * 4];
            for (int i = 0; i < planes.Length; ++i)
            {
                out_[4 * i] = planes[i].normal.x; out_[4 * i + 1] = planes[i].normal.y;
                out_[4 * i + 2] = planes[i].normal.z; out_[4 * i + 3] = planes[i].distance;
            }
            return out_;
        }
        static float[] lastPlanes;
        // The planes into an array of `length` whose elements all start at 7;
        // the exception or "none", and the array in LastPlanes.
        public static string FrustumPlanes(float[] matrix, int length)
        {
            Plane[] planes = length < 0 ? null : new Plane[length];
            for (int i = 0; i < length; ++i) planes[i] = new Plane(new Vector3(7, 7, 7), 7);
            string raised = Report.Raised(() => GeometryTests.CalculateFrustumPlanes(MatrixOf(matrix), planes));
            lastPlanes = planes == null ? new float[0] : Flatten(planes);
            return raised;
        }
        public static float[] LastPlanes() { return lastPlanes; }

        public static string Bounds(float[] points, float[] matrix)
        {
            Vector3[] p = points == null ? null : new Vector3[points.Length / 3];
            for (int i = 0; p != null && i < p.Length; ++i) p[i] = new Vector3(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
            AABB box = new AABB();
            string raised = Report.Raised(() => box = GeometryTests.BoundsOfTransformedPoints(p, MatrixOf(matrix)));
            if (raised != "none") return raised;
            return box.center.x + " " + box.center.y + " " + box.center.z + " " + box.extent.x + " " + box.extent.y + " " + box.extent.z;
        }

        public static float[] Probe(float x, float y, float z)
        {
            return SceneSettings.GetInterpolatedLightProbe(new Vector3(x, y, z), null).ToArray();
        }
        // Sets two pairs (a, null) and (null, b), or a null element when asked.
        public static string SetPairs(ReflectedObject a, ReflectedObject b, bool nullSecond)
        {
            TexturePair first = new TexturePair();
            first.first = a;
            TexturePair second = new TexturePair();
            second.second = b;
            return Report.Raised(() => SceneSettings.texturePairs = new TexturePair[] { first, nullSecond ? null : second });
        }
        // "n:" then per pair "x/y" with a, b or - for each texture.
        public static string GetPairs(ReflectedObject a, ReflectedObject b)
        {
            TexturePair[] pairs = SceneSettings.texturePairs;
            string text = pairs.Length + ":";
            foreach (TexturePair p in pairs)
                text += (p.first == null ? "-" : (p.first == a ? "a" : "?")) + "/" + (p.second == null ? "-" : (p.second == b ? "b" : "?")) + " ";
            return text;
        }
        public static string Skybox(CameraComponent camera) { return Report.Raised(() => SceneSettings.RenderSkybox(true, camera)); }
        public static bool ObjectZeroIsNull() { return QualityLevels.ObjectFromInstanceId(0) == null; }
        public static ReflectedObject ObjectOf(int id) { return QualityLevels.ObjectFromInstanceId(id); }

        public static string Level()
        {
            Vector3 splits = QualityLevels.shadowCascade4Split;
            return QualityLevels.shadows + " " + QualityLevels.shadowResolution + " " + QualityLevels.shadowCascades + " " +
                   QualityLevels.shadowDistance + " " + splits.y + " " + QualityLevels.vSyncCount + " " +
                   QualityLevels.antiAliasing + " " + QualityLevels.blendWeights + " " + QualityLevels.maximumDetailLevel + " " +
                   QualityLevels.realtimeCaptureProbes + " " + QualityLevels.uploadBufferSize;
        }
        // "count/positions/first coefficient of each probe".
        public static string ProbeSet(BakedProbeSet set)
        {
            string text = set.count + "/";
            foreach (Vector3 p in set.positions) text += p.x + "," + p.y + "," + p.z + ";";
            text += "/";
            foreach (SphericalHarmonicsL2 h in set.bakedProbes) text += h.r0 + ";";
            return text;
        }
        // Sets `count` samples whose first coefficient is 10 + index.
        public static string SetProbes(BakedProbeSet set, int count)
        {
            SphericalHarmonicsL2[] samples = new SphericalHarmonicsL2[count];
            for (int i = 0; i < count; ++i) samples[i].r0 = 10 + i;
            return Report.Raised(() => set.bakedProbes = samples);
        }

        public static string Modes()
        {
            string text = "";
            foreach (DisplayMode m in QualityLevels.displayModes) text += m.width + "x" + m.height + "@" + m.refreshRate + ";";
            return text;
        }
    }

    public static class Volumes
    {
        public static void Set(ProbeLightingVolume v, string what, float a, float b, float c)
        {
            switch (what)
            {
                case "refresh": v.refreshMode = (int)a; break;
                case "boxMode": v.boxMode = (int)a; break;
                case "resolutionMode": v.resolutionMode = (int)a; break;
                case "cellCentred": v.cellCentredSamples = a != 0; break;
                case "density": v.probeDensity = a; break;
                case "size": v.boxSize = new Vector3(a, b, c); break;
                case "origin": v.boxOrigin = new Vector3(a, b, c); break;
                case "x": v.resolutionX = (int)a; break;
                case "y": v.resolutionY = (int)a; break;
                case "z": v.resolutionZ = (int)a; break;
                case "rebuild": v.RequestRebuild(); break;
            }
        }
        public static int Refresh(ProbeLightingVolume v) { return v.refreshMode; }
        public static float[] Box(ProbeLightingVolume v)
        {
            AABB b = v.computedBox;
            return new float[] { b.center.x, b.center.y, b.center.z, b.extent.x, b.extent.y, b.extent.z };
        }
    }

    public static class Overlays
    {
        static string Of(FloatRect r) { return r.x + " " + r.y + " " + r.width + " " + r.height; }

        // "left right top bottom horizontal vertical" of a new object.
        public static string Fresh()
        {
            ScreenBorderOffsets b = new ScreenBorderOffsets();
            return b.left + " " + b.right + " " + b.top + " " + b.bottom + " " + b.horizontal + " " + b.vertical;
        }
        // Grown, then shrunk back.
        public static string GrowShrink(int l, int r, int t, int bottom, float x, float y, float w, float h)
        {
            ScreenBorderOffsets b = new ScreenBorderOffsets();
            b.left = l; b.right = r; b.top = t; b.bottom = bottom;
            FloatRect grown = b.Add(new FloatRect(x, y, w, h));
            return Of(grown) + "|" + Of(b.Remove(grown)) + "|" + b.horizontal + " " + b.vertical;
        }
        public static bool Hit(ScreenOverlayElement e, float x, float y, CameraComponent camera)
        {
            return e.HitTest(new Vector2(x, y), camera);
        }
        public static string Rect(ScreenOverlayElement e, CameraComponent camera) { return Of(e.GetScreenRect(camera)); }

        // The element's border read, changed in the copy, read again, set, read.
        public static string BorderCopy(ScreenTextureElement e)
        {
            ScreenBorderOffsets b = e.border;
            string before = b.left + "," + b.top;
            b.left = 9; b.top = 4;
            string unchanged = e.border.left + "," + e.border.top;
            e.border = b;
            string after = e.border.left + "," + e.border.top;
            return before + "|" + unchanged + "|" + after;
        }
        public static string SetNullBorder(ScreenTextureElement e) { return Report.Raised(() => e.border = null); }
        public static string InsetAndColor(ScreenTextureElement e)
        {
            e.pixelInset = new FloatRect(1, 2, 3, 4);
            e.color = new ColorRGBAf(0.25f, 0.5f, 0.75f, 1);
            ColorRGBAf c = e.color;
            return Of(e.pixelInset) + "|" + c.r + " " + c.g + " " + c.b + " " + c.a;
        }

        // Objects made and dropped for the collector.
        public static void MakeGarbage(int count)
        {
            for (int i = 0; i < count; ++i) { ScreenBorderOffsets b = new ScreenBorderOffsets(); b.left = i; }
        }
        public static void Collect()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
    }

    public static class Rects
    {
        public static string Rect(RectLayoutTransform t)
        {
            FloatRect r = t.rect;
            return r.x + " " + r.y + " " + r.width + " " + r.height;
        }
        public static void Set(RectLayoutTransform t, string what, float x, float y)
        {
            Vector2 v = new Vector2(x, y);
            switch (what)
            {
                case "anchorMin": t.anchorMin = v; break;
                case "anchorMax": t.anchorMax = v; break;
                case "position": t.anchoredPosition = v; break;
                case "size": t.sizeDelta = v; break;
                case "pivot": t.pivot = v; break;
            }
        }
        public static float[] Get(RectLayoutTransform t)
        {
            Vector2 a = t.anchorMin, b = t.anchorMax, p = t.anchoredPosition, s = t.sizeDelta, v = t.pivot;
            return new float[] { a.x, a.y, b.x, b.y, p.x, p.y, s.x, s.y, v.x, v.y };
        }
        public static string Outside(RectLayoutTransform t, RectLayoutTransform other)
        {
            ReflectedObject first = t.OutsideFirst();
            return (first == null ? "null" : (first == t ? "self" : "other")) + " " + t.OutsideSecond(other) + " " +
                   t.OutsideThird() + " " + t.OutsideFourth(7) + " " + RectLayoutTransform.ProbeManagerFirst() + " " +
                   RectLayoutTransform.ProbeManagerSecond();
        }
    }

    public static class Harmonics
    {
        // Cleared, then an ambient colour and a directional light added.
        public static float[] Build(float r, float g, float b, float dx, float dy, float dz, float intensity)
        {
            SphericalHarmonicsL2 sh = new SphericalHarmonicsL2();
            sh.r0 = 5; sh.b8 = 7;
            sh.Clear();
            sh.AddAmbientLight(new ColorRGBAf(r, g, b, 1));
            sh.AddDirectionalLight(new Vector3(dx, dy, dz), new ColorRGBAf(1, 0.5f, 0.25f, 1), intensity);
            return sh.ToArray();
        }
        public static string Gi()
        {
            string raised = Report.Raised(() =>
            {
                GlobalIllumination.synchronousUpdate = true;
                GlobalIllumination.RefreshEnvironmentLighting();
                GlobalIllumination.RefreshDebugData();
                GlobalIllumination.ShowDebugView();
                GlobalIllumination.HoldDebugView();
                GlobalIllumination.debugValue = 3;
                GlobalIllumination.StepSelection(2);
                GlobalIllumination.StepSelectionSkipping(-1);
            });
            return raised + " " + GlobalIllumination.synchronousUpdate + " " + GlobalIllumination.debugViewShown + " " +
                   GlobalIllumination.debugViewHeld + " " + GlobalIllumination.debugValue + " " +
                   GlobalIllumination.ObjectOperation(null, 4);
        }
        public static void Hide() { GlobalIllumination.HideDebugView(); }
        public static void SetSceneValue(float v) { GlobalIllumination.sceneValue = v; }
        public static string LightingValues(float b)
        {
            GlobalIllumination.bounceBoost = b;
            return GlobalIllumination.indirectScale + " " + GlobalIllumination.bounceBoost;
        }
    }

    public static class Captures
    {
        public static void Configure(CubemapCaptureProbe p, int mode, int refresh, int slicing)
        {
            p.mode = mode;
            p.refreshMode = refresh;
            p.timeSlicingMode = slicing;
            p.hdr = false;
        }
        // Every setting written, then read back through the calls that read.
        public static string Settings(CubemapCaptureProbe p)
        {
            p.resolution = 64;
            p.size = new Vector3(4, 5, 6);
            p.center = new Vector3(1, 2, 3);
            p.nearClipPlane = 0.5f;
            p.farClipPlane = 250;
            p.shadowDistance = 30;
            p.clearFlags = 2;
            p.backgroundColor = new ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
            p.cullingMask = 0x0F;
            p.intensity = 1.5f;
            p.blendDistance = 2;
            p.boxProjection = true;
            p.importance = 7;
            ColorRGBAf c = p.backgroundColor;
            return p.resolution + " " + c.r + " " + c.a + " " + p.cullingMask + " " + p.blendDistance + " " +
                   p.hdr + " " + p.boxProjection + " " + p.importance;
        }
        public static int SetImportance(CubemapCaptureProbe p, int value) { p.importance = value; return p.importance; }
        public static int Render(CubemapCaptureProbe p) { return p.RenderProbe(null); }
        public static bool Finished(CubemapCaptureProbe p, int id) { return p.IsFinishedRendering(id); }
        // "count:" then "probe-is-a/b weight;" per blended probe, into a list that held junk.
        public static string Blending(ReflectedObject renderer, CubemapCaptureProbe a)
        {
            List<ReflectionProbeBlendInfo> list = new List<ReflectionProbeBlendInfo>();
            list.Add(new ReflectionProbeBlendInfo());
            list.Add(new ReflectionProbeBlendInfo());
            list.Add(new ReflectionProbeBlendInfo());
            SceneSettings.GetBlendingProbes(renderer, list);
            string text = list.Count + ":";
            foreach (ReflectionProbeBlendInfo e in list) text += (e.probe == a ? "a" : "b") + " " + e.weight + ";";
            return text;
        }
        public static string BlendingOfNull() { return Report.Raised(() => SceneSettings.GetBlendingProbes(null, new List<ReflectionProbeBlendInfo>())); }
        public static bool BlendNulls() { return CubemapCaptureProbe.BlendCubemap(null, null, 0.5f, null); }

        public static string Shaders(int kind, int mode, ReflectedObject shader)
        {
            int before = BuiltinShaders.GetMode(kind);
            BuiltinShaders.SetMode(kind, mode);
            BuiltinShaders.SetShader(kind, shader);
            ReflectedObject got = BuiltinShaders.GetShader(kind);
            return before + " " + BuiltinShaders.GetMode(kind) + " " + (got == null ? "null" : (got == shader ? "same" : "other")) +
                   " " + (BuiltinShaders.table != null);
        }
    }

    public static class Cursors
    {
        public static void Set(bool visible, int mode)
        {
            Cursor.visible = visible;
            Cursor.lockState = (CursorLockMode)mode;
        }
        public static string Get() { return (Cursor.visible ? "visible" : "hidden") + "/" + (int)Cursor.lockState; }
    }
}
