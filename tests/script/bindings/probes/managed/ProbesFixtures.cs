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
