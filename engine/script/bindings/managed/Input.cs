// The keyboard, the mouse, the named axes and buttons, the frame's text and
// the sensor queries, as scripts read them.
using System.Runtime.CompilerServices;

namespace Engine
{
    public static class Input
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetKeyInt(int code);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetKeyDownInt(int code);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetKeyUpInt(int code);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetKeyString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetKeyDownString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetKeyUpString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMouseButton(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMouseButtonDown(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMouseButtonUp(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetAnyKey();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetAnyKeyDown();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetAxis(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetAxisRaw(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetButton(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetButtonDown(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetButtonUp(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetPointerPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetScrollDelta(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetTypedText();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetSecondInputText();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetTextCursorPosition(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTextCursorPosition(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetTextInputMode();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTextInputMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetTextInputFlag();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSecondaryInputFlag();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSecondaryInputFlag(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetFurtherInputFlag();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFurtherInputFlag(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string[] GetJoystickNames();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetAcceleration(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetAccelerationSample(int index, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSampleCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSampleAt(int index, out SensorSample value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDeviceRecordCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetDeviceRecord(int index, out SensorDeviceRecord value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetLastLocation(out LocationRecord value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetAttitude(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetHeadingValueOne();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetHeadingValueTwo();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetHeadingValueThree();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetHeadingVector(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetHeadingLastValue();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsSourceRunning();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool AreJoysticksRunning();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetOpenJoystickCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetTouchDeviceCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasMouse();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasAccelerometer();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SetAccelerometerEnabled(bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSensorRate(float rate, bool flag);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSensorRange(float low, float high);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSensorFilter(float a, float b, float c);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSensorTarget(object target, bool flag);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSensorsEnabled(bool enabled);

        public static bool GetKey(int code) { return GetKeyInt(code); }
        public static bool GetKeyDown(int code) { return GetKeyDownInt(code); }
        public static bool GetKeyUp(int code) { return GetKeyUpInt(code); }
        public static bool GetKey(string name) { return GetKeyString(name); }
        public static bool GetKeyDown(string name) { return GetKeyDownString(name); }
        public static bool GetKeyUp(string name) { return GetKeyUpString(name); }
        public static bool anyKey { get { return GetAnyKey(); } }
        public static bool anyKeyDown { get { return GetAnyKeyDown(); } }
        public static Vector3 mousePosition { get { Vector3 v; GetPointerPosition(out v); return v; } }
        public static Vector2 mouseScrollDelta { get { Vector2 v; GetScrollDelta(out v); return v; } }
        public static string inputString { get { return GetTypedText(); } }
        public static string compositionString { get { return GetSecondInputText(); } }
        public static Vector2 compositionCursorPos
        {
            get { Vector2 v; GetTextCursorPosition(out v); return v; }
            set { SetTextCursorPosition(ref value); }
        }
        public static int imeCompositionMode { get { return GetTextInputMode(); } set { SetTextInputMode(value); } }
        public static bool imeIsSelected { get { return GetTextInputFlag(); } }
        public static bool secondaryInputFlag { get { return GetSecondaryInputFlag(); } set { SetSecondaryInputFlag(value); } }
        public static bool furtherInputFlag { get { return GetFurtherInputFlag(); } set { SetFurtherInputFlag(value); } }
        public static Vector3 acceleration { get { Vector3 v; GetAcceleration(out v); return v; } }
        public static Vector3 AccelerationSample(int index) { Vector3 v; GetAccelerationSample(index, out v); return v; }
        public static int sampleCount { get { return GetSampleCount(); } }
        public static SensorSample SampleAt(int index) { SensorSample s; GetSampleAt(index, out s); return s; }
        public static int deviceRecordCount { get { return GetDeviceRecordCount(); } }
        public static SensorDeviceRecord DeviceRecord(int index) { SensorDeviceRecord r; GetDeviceRecord(index, out r); return r; }
        public static LocationRecord lastLocation { get { LocationRecord r; GetLastLocation(out r); return r; } }
        public static Quaternion attitude { get { Quaternion q; GetAttitude(out q); return q; } }
        public static float headingOne { get { return GetHeadingValueOne(); } }
        public static float headingTwo { get { return GetHeadingValueTwo(); } }
        public static float headingThree { get { return GetHeadingValueThree(); } }
        public static Vector3 headingVector { get { Vector3 v; GetHeadingVector(out v); return v; } }
        public static float headingLast { get { return GetHeadingLastValue(); } }
    }

    public struct SensorSample { public float x, y, z, time; }
    public struct LocationRecord { public double latitude, longitude, altitude, timestamp; }
    // 68 bytes: seventeen words of the back end's own record.
    public struct SensorDeviceRecord
    {
        public int w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15, w16;
    }
}
