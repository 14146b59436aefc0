// Fixture scripts of the transform, input and time binding tests: each calls the engine through
// the binding modules and reports back what it saw, as numbers or as text.
using System;
using Engine;

namespace MotionTests
{
    public static class Report
    {
        public static float[] Of(Vector3 v) { return new float[] { v.x, v.y, v.z }; }
        public static float[] Of(Quaternion q) { return new float[] { q.x, q.y, q.z, q.w }; }
        public static float[] Of(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }
        // The exception's class name and message, or "none".
        public static string Raised(Action action)
        {
            try { action(); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
            return "none";
        }
    }

    public static class Transforms
    {
        // What a script reads of a transform, by name.
        public static float[] Read(TransformComponent t, string what)
        {
            Vector3 p = new Vector3(1, 2, 3);
            switch (what)
            {
                case "position": return Report.Of(t.position);
                case "localPosition": return Report.Of(t.localPosition);
                case "rotation": return Report.Of(t.rotation);
                case "localRotation": return Report.Of(t.localRotation);
                case "localScale": return Report.Of(t.localScale);
                case "lossyScale": return Report.Of(t.lossyScale);
                case "localEulerAngles": return Report.Of(t.localEulerAngles);
                case "localEulerAnglesXYZ": return Report.Of(t.GetLocalEulerAnglesInOrder(0));
                case "localToWorld": return Report.Of(t.localToWorldMatrix);
                case "worldToLocal": return Report.Of(t.worldToLocalMatrix);
                case "pointToWorld": return Report.Of(t.TransformPoint(p));
                case "pointToLocal": return Report.Of(t.InverseTransformPoint(p));
                case "vectorToWorld": return Report.Of(t.TransformVector(p));
                case "vectorToLocal": return Report.Of(t.InverseTransformVector(p));
                case "directionToWorld": return Report.Of(t.TransformDirection(p));
                case "directionToLocal": return Report.Of(t.InverseTransformDirection(p));
            }
            return null;
        }

        public static void Write(TransformComponent t, string what, float[] v)
        {
            switch (what)
            {
                case "position": t.position = new Vector3(v[0], v[1], v[2]); break;
                case "localPosition": t.localPosition = new Vector3(v[0], v[1], v[2]); break;
                case "rotation": t.rotation = new Quaternion(v[0], v[1], v[2], v[3]); break;
                case "localRotation": t.localRotation = new Quaternion(v[0], v[1], v[2], v[3]); break;
                case "localScale": t.localScale = new Vector3(v[0], v[1], v[2]); break;
                case "localEulerAngles": t.localEulerAngles = new Vector3(v[0], v[1], v[2]); break;
                case "eulerAngles": t.eulerAngles = new Vector3(v[0], v[1], v[2]); break;
                case "rotate": t.Rotate(new Vector3(v[0], v[1], v[2]), v[3]); break;
                case "lookAt": t.LookAt(new Vector3(v[0], v[1], v[2]), new Vector3(v[3], v[4], v[5])); break;
            }
        }

        public static int LastSibling(TransformComponent t) { t.SetAsLastSibling(); return t.GetSiblingIndex(); }
        public static int FirstSibling(TransformComponent t) { t.SetAsFirstSibling(); return t.GetSiblingIndex(); }
        public static int SiblingIndex(TransformComponent t) { return t.GetSiblingIndex(); }
        public static void Detach(TransformComponent t) { t.DetachChildren(); }
        public static int ChildCount(TransformComponent t) { return t.childCount; }
        public static string ChildAt(TransformComponent t, int index)
        {
            TransformComponent child = null;
            string raised = Report.Raised(() => { child = t.GetChild(index); });
            return raised != "none" ? raised : (child == null ? "null" : "child");
        }
        public static TransformComponent Find(TransformComponent t, string path) { return t.Find(path); }
        public static TransformComponent Parent(TransformComponent t) { return t.parent; }
        public static TransformComponent Root(TransformComponent t) { return t.root; }
        public static bool SetParent(TransformComponent t, TransformComponent parent) { return t.TrySetParent(parent); }
        public static string IsChildOf(TransformComponent t, TransformComponent other)
        {
            bool result = false;
            string raised = Report.Raised(() => { result = t.IsChildOf(other); });
            return raised != "none" ? raised : (result ? "true" : "false");
        }
        public static int SetCapacity(TransformComponent t, int capacity)
        {
            t.hierarchyCapacity = capacity;
            return t.hierarchyCapacity;
        }
        public static int HierarchyCount(TransformComponent t) { return t.hierarchyCount; }
        public static string HasChanged(TransformComponent t)
        {
            bool before = t.hasChanged;
            t.hasChanged = false;
            bool cleared = t.hasChanged;
            t.localPosition = new Vector3(9, 9, 9);
            return before + " " + cleared + " " + t.hasChanged;
        }
        public static string OnGone(TransformComponent t) { return Report.Raised(() => { Vector3 p = t.localPosition; }); }

        // Pairs of local-position reads and writes, as the benchmark runs them.
        public static void Shuffle(TransformComponent t, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                Vector3 p = t.localPosition;
                p.x += 1.0f;
                t.localPosition = p;
            }
        }
    }

    public static class Keys
    {
        // "true", "false" or the raised exception, for one query.
        public static string Query(string kind, int value, string name)
        {
            bool result = false;
            string raised = Report.Raised(() =>
            {
                switch (kind)
                {
                    case "held": result = Input.GetKey(value); break;
                    case "pressed": result = Input.GetKeyDown(value); break;
                    case "released": result = Input.GetKeyUp(value); break;
                    case "heldByName": result = Input.GetKey(name); break;
                    case "pressedByName": result = Input.GetKeyDown(name); break;
                    case "releasedByName": result = Input.GetKeyUp(name); break;
                    case "mouse": result = Input.GetMouseButton(value); break;
                    case "mousePressed": result = Input.GetMouseButtonDown(value); break;
                    case "mouseReleased": result = Input.GetMouseButtonUp(value); break;
                    case "anyKey": result = Input.anyKey; break;
                    case "anyKeyDown": result = Input.anyKeyDown; break;
                    case "button": result = Input.GetButton(name); break;
                    case "buttonDown": result = Input.GetButtonDown(name); break;
                    case "buttonUp": result = Input.GetButtonUp(name); break;
                    case "sample": Input.SampleAt(value); break;
                    case "deviceRecord": Input.DeviceRecord(value); break;
                }
            });
            return raised != "none" ? raised : (result ? "true" : "false");
        }

        public static float Axis(string name) { return Input.GetAxis(name); }
        public static float[] Pointer() { return Report.Of(Input.mousePosition); }
        public static float[] Scroll() { Vector2 v = Input.mouseScrollDelta; return new float[] { v.x, v.y }; }
        public static string Text() { return Input.inputString; }
        public static string SecondText() { return Input.compositionString; }
        public static int SampleCount() { return Input.sampleCount; }
        public static string Stored()
        {
            Input.compositionCursorPos = new Vector2(3, 4);
            Input.imeCompositionMode = -7;
            Input.secondaryInputFlag = false;
            Input.furtherInputFlag = true;
            Vector2 c = Input.compositionCursorPos;
            return c.x + " " + c.y + " " + Input.imeCompositionMode + " " + Input.secondaryInputFlag + " " +
                   Input.furtherInputFlag;
        }
        public static float[] Sensors()
        {
            Quaternion a = Input.attitude;
            Vector3 h = Input.headingVector;
            LocationRecord l = Input.lastLocation;
            Vector3 acc = Input.acceleration;
            return new float[] { a.x, a.y, a.z, a.w, Input.headingOne, Input.headingTwo, Input.headingThree,
                                 h.x, h.y, h.z, Input.headingLast, (float)l.latitude, (float)l.timestamp,
                                 acc.x, acc.y, acc.z };
        }
        public static int JoystickNameCount() { return Input.GetJoystickNames().Length; }
    }

    public static class Clock
    {
        public static float DeltaTime() { return Time.deltaTime; }
        public static float Time_() { return Time.time; }
        public static float FixedDelta() { return Time.fixedDeltaTime; }
        public static float FrameStart() { return Time.realtimeAtFrameStart; }
        public static float Now() { return Time.realtimeNow; }
        public static int FrameCount() { return Time.frameCount; }
        public static void SetCaptureRate(int rate) { Time.captureFramerate = rate; }
        public static int CaptureRate() { return Time.captureFramerate; }
        public static void SetTimeScale(float scale) { Time.timeScale = scale; }
        public static float TimeScale() { return Time.timeScale; }
        public static void SetFixedDelta(float value) { Time.fixedDeltaTime = value; }
        public static void SetMaximumDelta(float value) { Time.maximumDeltaTime = value; }
        public static float MaximumDelta() { return Time.maximumDeltaTime; }
        public static float SinceLoad() { return Time.timeSinceLevelLoad; }
    }
}
