// Fixture scripts of the camera, light and command-list binding tests: each
// calls the engine through the binding modules and reports back what it saw.
using System;
using System.Collections.Generic;
using Engine;
using Engine.Rendering;

namespace RenderingTests
{
    public static class Report
    {
        public static float[] Of(Vector3 v) { return new float[] { v.x, v.y, v.z }; }
        public static float[] Of(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }
        public static float[] Of(Ray r) { return new float[] { r.origin.x, r.origin.y, r.origin.z, r.direction.x, r.direction.y, r.direction.z }; }
        // The exception's class name and message, or "none".
        public static string Raised(Action action)
        {
            try { action(); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
            return "none";
        }
        public static Matrix4x4 MatrixOf(float[] v)
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = v[0]; m.m10 = v[1]; m.m20 = v[2]; m.m30 = v[3];
            m.m01 = v[4]; m.m11 = v[5]; m.m21 = v[6]; m.m31 = v[7];
            m.m02 = v[8]; m.m12 = v[9]; m.m22 = v[10]; m.m32 = v[11];
            m.m03 = v[12]; m.m13 = v[13]; m.m23 = v[14]; m.m33 = v[15];
            return m;
        }
    }

    public static class Cameras
    {
        // "count/array length/filled into an empty array".
        public static string Listing()
        {
            int filled = -1;
            string raised = Report.Raised(() => filled = CameraComponent.GetAllCameras(new CameraComponent[0]));
            return CameraComponent.allCamerasCount + "/" + CameraComponent.allCameras.Length + "/" +
                   (raised == "none" ? filled.ToString() : raised.Substring(0, raised.IndexOf(':')));
        }

        // Fills an array of `length` whose every element held `stale`: the
        // count, then per element "c" for a camera or "-" for null.
        public static string FillLonger(int length, CameraComponent stale)
        {
            CameraComponent[] array = new CameraComponent[length];
            for (int i = 0; i < length; ++i) array[i] = stale;
            int count = CameraComponent.GetAllCameras(array);
            string text = count + ":";
            foreach (CameraComponent c in array) text += c == null ? "-" : "c";
            return text;
        }

        public static string FillShort(int length)
        {
            return Report.Raised(() => CameraComponent.GetAllCameras(new CameraComponent[length]));
        }
        public static string FillNull() { return Report.Raised(() => CameraComponent.GetAllCameras(null)); }

        // Adds a new list to the event, then lists the event's lists: the list object.
        public static RenderCommandList AddAndList(CameraComponent camera, int cameraEvent, int listings)
        {
            RenderCommandList list = new RenderCommandList();
            camera.AddCommandList(cameraEvent, list);
            for (int i = 0; i < listings; ++i) keep.Add(camera.GetCommandListsOfEvent(cameraEvent));
            return list;
        }
        static List<RenderCommandList[]> keep = new List<RenderCommandList[]>();
        public static int ListedCount(CameraComponent camera, int cameraEvent)
        {
            return camera.GetCommandListsOfEvent(cameraEvent).Length;
        }
        public static void ForgetListings() { keep.Clear(); }

        public static string EventCall(CameraComponent camera, string what, int cameraEvent)
        {
            RenderCommandList list = new RenderCommandList();
            switch (what)
            {
                case "add": return Report.Raised(() => camera.AddCommandList(cameraEvent, list));
                case "remove": return Report.Raised(() => camera.RemoveCommandList(cameraEvent, list));
                case "clear": return Report.Raised(() => camera.RemoveCommandListsOfEvent(cameraEvent));
                case "list": return Report.Raised(() => camera.GetCommandListsOfEvent(cameraEvent));
                case "addNull": return Report.Raised(() => camera.AddCommandList(cameraEvent, null));
                case "removeNull": return Report.Raised(() => camera.RemoveCommandList(cameraEvent, null));
            }
            return "?";
        }

        public static float[] Oblique(CameraComponent camera, float a, float b, float c, float d)
        {
            return Report.Of(camera.CalculateObliqueMatrix(new Vector4(a, b, c, d)));
        }
        public static float[] Projection(CameraComponent camera) { return Report.Of(camera.projectionMatrix); }

        public static ReflectedObject Raycast(CameraComponent camera, float distance, float dx, float dy, float dz)
        {
            return camera.RaycastTry(new Ray(new Vector3(0, 0, 0), new Vector3(dx, dy, dz)), distance, 7);
        }
        public static ReflectedObject RaycastSecond(CameraComponent camera, float distance)
        {
            return camera.RaycastTrySecond(new Ray(new Vector3(0, 0, 0), new Vector3(0, 0, 2)), distance);
        }

        public static int EyeBeingRendered(CameraComponent camera) { return camera.eyeBeingRendered; }

        public static string EyeCall(CameraComponent camera, string what, int eye)
        {
            Matrix4x4 m = new Matrix4x4();
            switch (what)
            {
                case "getView": return Report.Raised(() => camera.GetEyeView(eye));
                case "setView": return Report.Raised(() => camera.SetEyeView(eye, m));
                case "getProjection": return Report.Raised(() => camera.GetEyeProjection(eye));
                case "setProjection": return Report.Raised(() => camera.SetEyeProjection(eye, m));
            }
            return "?";
        }
        public static float[] EyeView(CameraComponent camera, int eye) { return Report.Of(camera.GetEyeView(eye)); }

        // The conversion of (x, y, z) by name.
        public static float[] Convert(CameraComponent camera, string what, float[] p)
        {
            Vector3 v = new Vector3(p[0], p[1], p[2]);
            switch (what)
            {
                case "worldToScreen": return Report.Of(camera.WorldToScreen(v));
                case "worldToViewport": return Report.Of(camera.WorldToViewport(v));
                case "viewportToWorld": return Report.Of(camera.ViewportToWorld(v));
                case "screenToWorld": return Report.Of(camera.ScreenToWorld(v));
                case "screenToViewport": return Report.Of(camera.ScreenToViewport(v));
                case "viewportToScreen": return Report.Of(camera.ViewportToScreen(v));
                case "viewportRay": return Report.Of(camera.ViewportToRay(v));
                case "screenRay": return Report.Of(camera.ScreenToRay(v));
            }
            return null;
        }

        // Corners into an array of `length` pre-filled with (9, 9, 9): the
        // exception (or "none"), then the array's values.
        public static string Corners(CameraComponent camera, int length, int eye)
        {
            Vector3[] corners = new Vector3[length];
            for (int i = 0; i < length; ++i) corners[i] = new Vector3(9, 9, 9);
            string text = Report.Raised(() => camera.CalculateFrustumCorners(new FloatRect(0, 0, 1, 1), 2, eye, corners));
            foreach (Vector3 c in corners) text += " " + c.x;
            return text;
        }

        public static string LayerDistances(CameraComponent camera, int length)
        {
            if (length < 0) return Report.Raised(() => camera.layerCullDistances = null);
            float[] values = new float[length];
            for (int i = 0; i < length; ++i) values[i] = i;
            string text = Report.Raised(() => camera.layerCullDistances = values);
            return text + " " + camera.layerCullDistances[length > 5 ? 5 : 0];
        }

        public static void Render(CameraComponent camera, string how)
        {
            switch (how)
            {
                case "now": camera.RenderNow(); break;
                case "noRestore": camera.RenderNowWithoutStateRestore(); break;
                case "replacement": camera.RenderNowWithReplacement(null, "RenderType"); break;
            }
        }
        // The result, then the exception: the target is tested before the camera.
        public static string CubemapWithoutTarget(CameraComponent camera)
        {
            bool result = true;
            string raised = Report.Raised(() => result = camera.RenderToCubemap(null, 63));
            return result + " " + raised + " " + Report.Raised(() => camera.RenderToCubeTarget(camera, 63));
        }
        public static string CopyFromNothing(CameraComponent camera) { return Report.Raised(() => camera.CopyFrom(null)); }
        public static void SetupCurrent(CameraComponent camera) { CameraComponent.SetupCurrent(camera); }
    }

    public static class Lights
    {
        public static string Set(LightComponent light, string what, float value)
        {
            switch (what)
            {
                case "shadowType": return Report.Raised(() => light.shadows = (int)value);
                case "resolution": return Report.Raised(() => light.shadowResolution = (int)value);
                case "renderMode": return Report.Raised(() => light.renderMode = (int)value);
                case "strength": return Report.Raised(() => light.shadowStrength = value);
                case "bias": return Report.Raised(() => light.shadowBias = value);
                case "normalBias": return Report.Raised(() => light.shadowNormalBias = value);
                case "nearPlane": return Report.Raised(() => light.shadowNearPlane = value);
                case "intensity": return Report.Raised(() => light.intensity = value);
                case "range": return Report.Raised(() => light.range = value);
                case "spotAngle": return Report.Raised(() => light.spotAngle = value);
                case "cullingMask": return Report.Raised(() => light.cullingMask = (int)value);
                case "customResolution": return Report.Raised(() => light.shadowCustomResolution = (int)value);
                case "color": return Report.Raised(() => light.color = new ColorRGBAf(value, value, value, 1));
                case "type": return Report.Raised(() => light.type = (int)value);
            }
            return "?";
        }
        public static float Get(LightComponent light, string what)
        {
            switch (what)
            {
                case "shadowType": return light.shadows;
                case "resolution": return light.shadowResolution;
                case "renderMode": return light.renderMode;
                case "strength": return light.shadowStrength;
                case "bias": return light.shadowBias;
                case "normalBias": return light.shadowNormalBias;
                case "nearPlane": return light.shadowNearPlane;
                case "intensity": return light.intensity;
            }
            return -999;
        }

        // The names of the lights of the type on the layer, in list order.
        public static string OfType(int type, int layer)
        {
            string text = "";
            foreach (LightComponent light in LightComponent.GetLightsOfType(type, layer)) text += light.name + ";";
            return text;
        }
        public static int QualityLightCount() { return LightComponent.qualityLightCount; }

        // "count after add add add, count after remove, count after clear".
        public static string CommandLists(LightComponent light)
        {
            RenderCommandList a = new RenderCommandList();
            RenderCommandList b = new RenderCommandList();
            light.AddCommandList(0, a);
            light.AddCommandList(0, b);
            light.AddCommandList(3, a);
            string text = light.commandListCount + "," + light.GetCommandListsOfEvent(0).Length + "," +
                          light.GetCommandListsOfEvent(3).Length;
            light.RemoveCommandList(0, a);
            text += "," + light.commandListCount + "," + light.GetCommandListsOfEvent(0).Length;
            light.RemoveCommandListsOfEvent(3);
            text += "," + light.commandListCount;
            light.RemoveAllCommandLists();
            return text + "," + light.commandListCount;
        }
        public static string EventCall(LightComponent light, string what, int lightEvent)
        {
            RenderCommandList list = new RenderCommandList();
            switch (what)
            {
                case "add": return Report.Raised(() => light.AddCommandList(lightEvent, list));
                case "remove": return Report.Raised(() => light.RemoveCommandList(lightEvent, list));
                case "clear": return Report.Raised(() => light.RemoveCommandListsOfEvent(lightEvent));
                case "list": return Report.Raised(() => light.GetCommandListsOfEvent(lightEvent));
                case "addNull": return Report.Raised(() => light.AddCommandList(lightEvent, null));
                case "removeNull": return Report.Raised(() => light.RemoveCommandList(lightEvent, null));
            }
            return "?";
        }
    }

    public static class CommandLists
    {
        // The lists the calls made and dropped give their native lists back
        // now, not at some later collection.
        public static void Collect()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }

        public static RenderCommandList Recorded(int targetId)
        {
            RenderCommandList list = new RenderCommandList();
            list.ClearRenderTarget(true, true, new ColorRGBAf(0.25f, 0.5f, 0.75f, 1), 0.5f);
            list.GetTemporaryRT(7, 64, 32, 24, 1, 2, 3, 4);
            list.SetRenderTarget(RenderTargetIdentifier.ForObject(targetId), 1, 2, 3);
            return list;
        }
        public static RenderCommandList Empty() { return new RenderCommandList(); }

        public static RenderCommandList Temporary(int depthBits)
        {
            RenderCommandList list = new RenderCommandList();
            list.GetTemporaryRT(1, 8, 8, depthBits, 0, 0, 0, 1);
            return list;
        }

        // Attaches a new list to the camera's event and releases the script's hold.
        public static RenderCommandList AttachAndRelease(CameraComponent camera, int cameraEvent)
        {
            RenderCommandList list = new RenderCommandList();
            list.name = "attached";
            camera.AddCommandList(cameraEvent, list);
            list.Release();
            return list;
        }
        public static string UseReleased(RenderCommandList list)
        {
            string text = Report.Raised(() => list.IssueDeviceEvent(1, 2));
            list.Release();
            return text + " | " + Report.Raised(() => list.Release());
        }

        public static RenderCommandList ColorTargets(int count)
        {
            RenderCommandList list = new RenderCommandList();
            RenderTargetIdentifier[] ids = new RenderTargetIdentifier[count];
            for (int i = 0; i < count; ++i) ids[i] = RenderTargetIdentifier.ForObject(100 + i);
            list.SetRenderTarget(ids, RenderTargetIdentifier.ForObject(99));
            return list;
        }

        public static string Named(string name)
        {
            RenderCommandList list = new RenderCommandList();
            list.name = name;
            string result = list.name;
            list.Release();
            return result;
        }

        public static string NamedWithZero() { return Named("first\0second"); }

        public static string GlobalArray(string what)
        {
            RenderCommandList list = new RenderCommandList();
            string text = "?";
            switch (what)
            {
                case "floatNull": text = Report.Raised(() => list.SetGlobalFloatArray(1, null)); break;
                case "vectorNull": text = Report.Raised(() => list.SetGlobalVectorArray(1, null)); break;
                case "matrixNull": text = Report.Raised(() => list.SetGlobalMatrixArray(1, null)); break;
                case "floatEmpty": text = Report.Raised(() => list.SetGlobalFloatArray(1, new float[0])); break;
                case "vectorEmpty": text = Report.Raised(() => list.SetGlobalVectorArray(1, new Vector4[0])); break;
                case "matrixEmpty": text = Report.Raised(() => list.SetGlobalMatrixArray(1, new Matrix4x4[0])); break;
                case "floatListNull": text = Report.Raised(() => list.SetGlobalFloatList(1, null)); break;
                case "vectorListNull": text = Report.Raised(() => list.SetGlobalVectorList(1, null)); break;
                case "matrixListNull": text = Report.Raised(() => list.SetGlobalMatrixList(1, null)); break;
                case "floatListEmpty": text = Report.Raised(() => list.SetGlobalFloatList(1, new List<float>())); break;
                case "floatListTwo":
                    text = Report.Raised(() => list.SetGlobalFloatList(1, new List<float> { 1.5f, 2.5f }));
                    break;
                case "floatArrayTwo":
                    text = Report.Raised(() => list.SetGlobalFloatArray(1, new float[] { 1.5f, 2.5f }));
                    break;
            }
            return text + " | " + list.sizeInBytes;
        }
        public static RenderCommandList FloatList(int count)
        {
            RenderCommandList list = new RenderCommandList();
            List<float> values = new List<float>();
            for (int i = 0; i < count; ++i) values.Add(i + 0.5f);
            list.SetGlobalFloatList(3, values);
            return list;
        }

        public static string NullMeshOnReleasedList()
        {
            RenderCommandList list = new RenderCommandList();
            list.Release();
            return Report.Raised(() => list.DrawMesh(null, new Matrix4x4(), null, 0, 0)) + " | " +
                   Report.Raised(() => list.DrawRenderer(null, null, 0, 0)) + " | " +
                   Report.Raised(() => list.DrawMeshInstanced(null, 0, null, 0, new Matrix4x4[1], 1));
        }
        public static string Instanced(ReflectedObject mesh, int length, int count, int nullArray)
        {
            RenderCommandList list = new RenderCommandList();
            Matrix4x4[] matrices = nullArray != 0 ? null : new Matrix4x4[length];
            return Report.Raised(() => list.DrawMeshInstanced(mesh, 0, null, 0, matrices, count)) + " | " + list.sizeInBytes;
        }
        public static RenderCommandList DrawMeshes(ReflectedObject mesh, int count)
        {
            RenderCommandList list = new RenderCommandList();
            Matrix4x4 m = new Matrix4x4();
            for (int i = 0; i < count; ++i) list.DrawMesh(mesh, m, null, 0, -1);
            return list;
        }
    }
}
