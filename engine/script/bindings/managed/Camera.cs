// Scripts' view of a camera: projection and clipping, layers and clearing,
// viewport and target, matrices, stereo eyes, conversions between world,
// screen and viewport, immediate renders, the command lists of its events,
// ray casts made for it and the list of all cameras.
using System;
using System.Runtime.CompilerServices;

namespace Engine.Rendering
{
    // A world-space ray: an origin and a unit direction.
    public struct Ray
    {
        public Vector3 origin;
        public Vector3 direction;

        public Ray(Vector3 origin, Vector3 direction)
        {
            this.origin = origin;
            this.direction = direction;
        }
    }

    public partial class CameraComponent : ToggleableComponent
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetCameraCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern CameraComponent[] GetAllCameras();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int FillCameraArray(CameraComponent[] cameras);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetupCurrent(CameraComponent camera);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetFieldOfView();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFieldOfView(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetFieldOfView();
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetNearClipPlane();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetNearClipPlane(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetFarClipPlane();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFarClipPlane(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetOrthographicSize();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetOrthographicSize(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetOrthographic();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetOrthographic(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetAspect();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAspect(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetAspect();
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetDepth();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDepth(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetRenderingPath();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRenderingPath(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetEffectiveRenderingPath();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetHighRangeActive();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetHighRange(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string[] GetHighRangeProblems();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetDepthTextureMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDepthTextureMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetDeferredOptionMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetDeferredOptionMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetTransparentSortMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTransparentSortMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetOcclusionCulling();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetOcclusionCulling(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetLayerCullSpherical();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLayerCullSpherical(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float[] GetLayerCullDistances();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLayerCullDistances(float[] values);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetClearAfterLighting();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetClearAfterLighting(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetJitter();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetJitter(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCameraKind();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCameraKind(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCullingMask();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCullingMask(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetEventMask();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEventMask(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetClearMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetClearMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetBackgroundColor(out ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBackgroundColor(ref ColorRGBAf value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetViewportRect(out FloatRect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetViewportRect(ref FloatRect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPixelRect(out FloatRect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPixelRect(ref FloatRect value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPixelWidth();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPixelHeight();
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject GetTargetTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTargetTexture(ReflectedObject texture);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetTargetBuffer(ref RenderBufferRecord color, ref RenderBufferRecord depth);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void RecordSetTargetBufferArray(RenderBufferRecord[] colors, ref RenderBufferRecord depth);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetTargetDisplay();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTargetDisplay(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetCameraToWorldMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetWorldToCameraMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetWorldToCameraMatrix(ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetWorldToCameraMatrix();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetProjectionMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetProjectionMatrix(ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetProjectionMatrix();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetNonJitteredProjectionMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetNonJitteredProjectionMatrix(ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetCullingMatrix(out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetCullingMatrix(ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetCullingMatrix();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ComputeObliqueProjection(ref Vector4 plane, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetVelocity(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetStereoActive();
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetStereoSeparation();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetStereoSeparation(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetStereoConvergence();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetStereoConvergence(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetStereoFirstEyeOnly();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetStereoFirstEyeOnly(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetStereoEyeMask();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetStereoEyeMask(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Matrix4x4[] GetEyeViewMatrices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetEyeViewMatrix(int eye, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEyeViewMatrices(ref Matrix4x4 left, ref Matrix4x4 right);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEyeViewMatrix(int eye, ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetEyeViewMatrices();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Matrix4x4[] GetEyeProjectionMatrices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetEyeProjectionMatrix(int eye, out Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEyeProjectionMatrices(ref Matrix4x4 left, ref Matrix4x4 right);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetEyeProjectionMatrix(int eye, ref Matrix4x4 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetEyeProjectionMatrices();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetEyeBeingRendered();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ComputeFrustumCorners(ref FloatRect viewport, float distance, int eye, Vector3[] corners);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void WorldToScreenPoint(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void WorldToViewportPoint(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ViewportToWorldPoint(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ScreenToWorldPoint(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ScreenToViewportPoint(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ViewportToScreenPoint(ref Vector3 value, out Vector3 result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ViewportPointToRay(ref Vector2 point, out Ray result);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ScreenPointToRay(ref Vector2 point, out Ray result);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RenderNow();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RenderNowWithoutStateRestore();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RenderNowWithReplacement(ReflectedObject shader, string tag);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetReplacementShader(ReflectedObject shader, string tag);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetReplacementShader();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool RenderToCubemapTexture(ReflectedObject cubemap, int faceMask);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool RenderToCubeRenderTexture(ReflectedObject target, int faceMask);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CopyFrom(CameraComponent other);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddCommandList(int cameraEvent, RenderCommandList list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveCommandList(int cameraEvent, RenderCommandList list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveCommandListsOfEvent(int cameraEvent);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void RemoveAllCommandLists();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern RenderCommandList[] GetCommandListsOfEvent(int cameraEvent);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCommandListCount();
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject RaycastFirstHit(ref Ray ray, float distance, int unused, int queryOption);
        [MethodImpl(MethodImplOptions.InternalCall)] extern ReflectedObject RaycastFirstHitSecondService(ref Ray ray, float distance);

        public const int NoEye = 2;

        public static int allCamerasCount { get { return GetCameraCount(); } }
        public static CameraComponent[] allCameras { get { return GetAllCameras(); } }
        public static int GetAllCameras(CameraComponent[] cameras) { return FillCameraArray(cameras); }

        public float fieldOfView { get { return GetFieldOfView(); } set { SetFieldOfView(value); } }
        public float nearClipPlane { get { return GetNearClipPlane(); } set { SetNearClipPlane(value); } }
        public float farClipPlane { get { return GetFarClipPlane(); } set { SetFarClipPlane(value); } }
        public float orthographicSize { get { return GetOrthographicSize(); } set { SetOrthographicSize(value); } }
        public bool orthographic { get { return GetOrthographic(); } set { SetOrthographic(value); } }
        public float aspect { get { return GetAspect(); } set { SetAspect(value); } }
        public float depth { get { return GetDepth(); } set { SetDepth(value); } }
        public int renderingPath { get { return GetRenderingPath(); } set { SetRenderingPath(value); } }
        public int actualRenderingPath { get { return GetEffectiveRenderingPath(); } }
        public bool highRange { get { return GetHighRangeActive(); } set { SetHighRange(value); } }
        public int depthTextureMode { get { return GetDepthTextureMode(); } set { SetDepthTextureMode(value); } }
        public int deferredOptionMode { get { return GetDeferredOptionMode(); } set { SetDeferredOptionMode(value); } }
        public int transparentSortMode { get { return GetTransparentSortMode(); } set { SetTransparentSortMode(value); } }
        public bool occlusionCulling { get { return GetOcclusionCulling(); } set { SetOcclusionCulling(value); } }
        public bool layerCullSpherical { get { return GetLayerCullSpherical(); } set { SetLayerCullSpherical(value); } }
        public float[] layerCullDistances { get { return GetLayerCullDistances(); } set { SetLayerCullDistances(value); } }
        public bool clearAfterLighting { get { return GetClearAfterLighting(); } set { SetClearAfterLighting(value); } }
        public bool useJitteredProjection { get { return GetJitter(); } set { SetJitter(value); } }
        public int cameraKind { get { return GetCameraKind(); } set { SetCameraKind(value); } }
        public int cullingMask { get { return GetCullingMask(); } set { SetCullingMask(value); } }
        public int eventMask { get { return GetEventMask(); } set { SetEventMask(value); } }
        public int clearMode { get { return GetClearMode(); } set { SetClearMode(value); } }
        public ColorRGBAf backgroundColor
        {
            get { ColorRGBAf c; GetBackgroundColor(out c); return c; }
            set { SetBackgroundColor(ref value); }
        }
        public FloatRect rect
        {
            get { FloatRect r; GetViewportRect(out r); return r; }
            set { SetViewportRect(ref value); }
        }
        public FloatRect pixelRect
        {
            get { FloatRect r; GetPixelRect(out r); return r; }
            set { SetPixelRect(ref value); }
        }
        public int pixelWidth { get { return GetPixelWidth(); } }
        public int pixelHeight { get { return GetPixelHeight(); } }
        public ReflectedObject targetTexture { get { return GetTargetTexture(); } set { SetTargetTexture(value); } }
        public void SetTargetBuffers(RenderBufferRecord color, RenderBufferRecord depth) { RecordSetTargetBuffer(ref color, ref depth); }
        public void SetTargetBuffers(RenderBufferRecord[] colors, RenderBufferRecord depth) { RecordSetTargetBufferArray(colors, ref depth); }
        public int targetDisplay { get { return GetTargetDisplay(); } set { SetTargetDisplay(value); } }
        public Matrix4x4 cameraToWorldMatrix { get { Matrix4x4 m; GetCameraToWorldMatrix(out m); return m; } }
        public Matrix4x4 worldToCameraMatrix
        {
            get { Matrix4x4 m; GetWorldToCameraMatrix(out m); return m; }
            set { SetWorldToCameraMatrix(ref value); }
        }
        public Matrix4x4 projectionMatrix
        {
            get { Matrix4x4 m; GetProjectionMatrix(out m); return m; }
            set { SetProjectionMatrix(ref value); }
        }
        public Matrix4x4 nonJitteredProjectionMatrix
        {
            get { Matrix4x4 m; GetNonJitteredProjectionMatrix(out m); return m; }
            set { SetNonJitteredProjectionMatrix(ref value); }
        }
        public Matrix4x4 cullingMatrix
        {
            get { Matrix4x4 m; GetCullingMatrix(out m); return m; }
            set { SetCullingMatrix(ref value); }
        }
        public Matrix4x4 CalculateObliqueMatrix(Vector4 clipPlane)
        {
            Matrix4x4 m; ComputeObliqueProjection(ref clipPlane, out m); return m;
        }
        public Vector3 velocity { get { Vector3 v; GetVelocity(out v); return v; } }

        public bool stereoEnabled { get { return GetStereoActive(); } }
        public float stereoSeparation { get { return GetStereoSeparation(); } set { SetStereoSeparation(value); } }
        public float stereoConvergence { get { return GetStereoConvergence(); } set { SetStereoConvergence(value); } }
        public bool stereoFirstEyeOnly { get { return GetStereoFirstEyeOnly(); } set { SetStereoFirstEyeOnly(value); } }
        public int stereoEyeMask { get { return GetStereoEyeMask(); } set { SetStereoEyeMask(value); } }
        public Matrix4x4 GetEyeView(int eye) { Matrix4x4 m; GetEyeViewMatrix(eye, out m); return m; }
        public void SetEyeView(int eye, Matrix4x4 m) { SetEyeViewMatrix(eye, ref m); }
        public void SetEyeViews(Matrix4x4 left, Matrix4x4 right) { SetEyeViewMatrices(ref left, ref right); }
        public Matrix4x4 GetEyeProjection(int eye) { Matrix4x4 m; GetEyeProjectionMatrix(eye, out m); return m; }
        public void SetEyeProjection(int eye, Matrix4x4 m) { SetEyeProjectionMatrix(eye, ref m); }
        public void SetEyeProjections(Matrix4x4 left, Matrix4x4 right) { SetEyeProjectionMatrices(ref left, ref right); }
        public int eyeBeingRendered { get { return GetEyeBeingRendered(); } }
        public void CalculateFrustumCorners(FloatRect viewport, float distance, int eye, Vector3[] corners)
        {
            ComputeFrustumCorners(ref viewport, distance, eye, corners);
        }

        public Vector3 WorldToScreen(Vector3 p) { Vector3 r; WorldToScreenPoint(ref p, out r); return r; }
        public Vector3 WorldToViewport(Vector3 p) { Vector3 r; WorldToViewportPoint(ref p, out r); return r; }
        public Vector3 ViewportToWorld(Vector3 p) { Vector3 r; ViewportToWorldPoint(ref p, out r); return r; }
        public Vector3 ScreenToWorld(Vector3 p) { Vector3 r; ScreenToWorldPoint(ref p, out r); return r; }
        public Vector3 ScreenToViewport(Vector3 p) { Vector3 r; ScreenToViewportPoint(ref p, out r); return r; }
        public Vector3 ViewportToScreen(Vector3 p) { Vector3 r; ViewportToScreenPoint(ref p, out r); return r; }
        public Ray ViewportToRay(Vector3 p) { Vector2 xy = new Vector2(p.x, p.y); Ray r; ViewportPointToRay(ref xy, out r); return r; }
        public Ray ScreenToRay(Vector3 p) { Vector2 xy = new Vector2(p.x, p.y); Ray r; ScreenPointToRay(ref xy, out r); return r; }

        public bool RenderToCubemap(ReflectedObject target, int faceMask) { return RenderToCubemapTexture(target, faceMask); }
        public bool RenderToCubeTarget(ReflectedObject target, int faceMask) { return RenderToCubeRenderTexture(target, faceMask); }
        public int commandListCount { get { return GetCommandListCount(); } }

        // The first object along the ray within the distance, on the camera's
        // culling and event layers (never layer 2); null without a physics module.
        public ReflectedObject RaycastTry(Ray ray, float distance, int queryOption)
        {
            return RaycastFirstHit(ref ray, distance, 0, queryOption);
        }
        public ReflectedObject RaycastTrySecond(Ray ray, float distance) { return RaycastFirstHitSecondService(ref ray, distance); }
    }
}
