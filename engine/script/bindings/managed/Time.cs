// The engine's time as scripts see it. Inside a fixed step deltaTime and time
// are the fixed step's.
using System.Runtime.CompilerServices;

namespace Engine
{
    public static class Time
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetTime();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetTimeSinceLoad();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetDeltaTime();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFixedTime();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRealTimeAtFrameStart();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetUnscaledDeltaTime();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFixedDeltaTime();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFixedDeltaTime(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetMaximumDeltaTime();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMaximumDeltaTime(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSmoothDeltaTime();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSecondDeltaLimit();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSecondDeltaLimit(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetTimeScale();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTimeScale(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetFrameCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSecondFrameCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRealTimeNow();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetCaptureFrameRate();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCaptureFrameRate(int value);

        public static float time { get { return GetTime(); } }
        public static float timeSinceLevelLoad { get { return GetTimeSinceLoad(); } }
        public static float deltaTime { get { return GetDeltaTime(); } }
        public static float fixedTime { get { return GetFixedTime(); } }
        public static float realtimeAtFrameStart { get { return GetRealTimeAtFrameStart(); } }
        public static float unscaledDeltaTime { get { return GetUnscaledDeltaTime(); } }
        public static float fixedDeltaTime { get { return GetFixedDeltaTime(); } set { SetFixedDeltaTime(value); } }
        public static float maximumDeltaTime { get { return GetMaximumDeltaTime(); } set { SetMaximumDeltaTime(value); } }
        public static float smoothDeltaTime { get { return GetSmoothDeltaTime(); } }
        public static float secondDeltaLimit { get { return GetSecondDeltaLimit(); } set { SetSecondDeltaLimit(value); } }
        public static float timeScale { get { return GetTimeScale(); } set { SetTimeScale(value); } }
        public static int frameCount { get { return GetFrameCount(); } }
        public static int secondFrameCount { get { return GetSecondFrameCount(); } }
        public static float realtimeNow { get { return GetRealTimeNow(); } }
        public static int captureFramerate { get { return GetCaptureFrameRate(); } set { SetCaptureFrameRate(value); } }
    }
}
