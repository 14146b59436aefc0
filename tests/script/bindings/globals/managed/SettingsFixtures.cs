// Fixture scripts of the render settings binding tests.
using System;
using Engine;
using Engine.Rendering;

namespace GlobalsTests
{
    public static class Settings
    {
        public static int Level() { return QualityLevelSettings.currentLevel; }
        public static int SetLevel(int index) { QualityLevelSettings.currentLevel = index; return QualityLevelSettings.currentLevel; }
        public static int Next() { QualityLevelSettings.IncreaseLevel(true); return QualityLevelSettings.currentLevel; }
        public static int Previous() { QualityLevelSettings.DecreaseLevel(false); return QualityLevelSettings.currentLevel; }

        public static void Quality(string what, int value)
        {
            switch (what)
            {
                case "cascades": QualityLevelSettings.SetShadowCascadeCount(value); break;
                case "slice": QualityLevelSettings.SetUploadTimeSlice(value); break;
                case "buffer": QualityLevelSettings.SetUploadBufferSize(value); break;
                case "shadowMode": QualityLevelSettings.SetShadowMode(value); break;
                case "resolution": QualityLevelSettings.SetShadowResolution(value); break;
                case "projection": QualityLevelSettings.SetShadowProjection(value); break;
                case "anisotropic": QualityLevelSettings.SetAnisotropicFiltering(value); break;
                case "lights": QualityLevelSettings.SetLightCount(value); break;
                case "vsync": QualityLevelSettings.SetVSyncCount(value); break;
                case "switch1": QualityLevelSettings.SetDepthKeywordSwitch(value != 0); break;
                case "switch4": QualityLevelSettings.SetBillboardSwitch(value != 0); break;
            }
        }
        public static void QualityFloat(string what, float value)
        {
            switch (what)
            {
                case "distance": QualityLevelSettings.SetShadowDistance(value); break;
                case "nearOffset": QualityLevelSettings.SetShadowNearPlaneOffset(value); break;
                case "split": QualityLevelSettings.SetTwoCascadeSplit(value); break;
                case "splits": QualityLevelSettings.SetFourCascadeSplits(new Vector3(value, -value, 0.5f)); break;
                case "bias": QualityLevelSettings.SetDetailLevelBias(value); break;
            }
        }
        public static string ColorSpaces() { return QualityLevelSettings.deviceColorSpace + " " + QualityLevelSettings.projectColorSpace; }

        public static void Fog(float r)
        {
            RenderSettings.fog = true;
            RenderSettings.fogMode = 1;
            RenderSettings.fogStartDistance = 10;
            RenderSettings.fogEndDistance = 30;
            RenderSettings.fogColor = new ColorRGBAf(r, 0.5f, 0.25f, 1);
        }
        public static string FogRead()
        {
            ColorRGBAf c = RenderSettings.fogColor;
            return RenderSettings.fog + " " + RenderSettings.fogMode + " " + RenderSettings.fogStartDistance + " " +
                   RenderSettings.fogEndDistance + " " + c.r + "," + c.g + "," + c.b;
        }
        public static void Ambient(float r)
        {
            RenderSettings.ambientMode = 1;
            RenderSettings.ambientSkyColor = new ColorRGBAf(r, 0.5f, 0.25f, 1);
            RenderSettings.ambientEquatorColor = new ColorRGBAf(0.1f, 0.2f, 0.3f, 1);
            RenderSettings.ambientGroundColor = new ColorRGBAf(0.3f, 0.2f, 0.1f, 1);
            RenderSettings.ambientIntensity = 2;
        }
        public static string Probe(float first)
        {
            float[] values = new float[27];
            values[0] = first;
            values[26] = -first;
            RenderSettings.ambientMode = 4;
            RenderSettings.SetAmbientProbe(values);
            float[] read = RenderSettings.GetAmbientProbe();
            return read.Length + " " + read[0] + " " + read[26] + " " +
                   Report.Raised(() => RenderSettings.SetAmbientProbe(new float[9]));
        }
        public static string Others()
        {
            RenderSettings.glowStrength = 0.75f;
            RenderSettings.flareStrength = 0.5f;
            RenderSettings.flareFadeSpeed = 7;
            RenderSettings.reflectionIntensity = 0.25f;
            RenderSettings.reflectionBounces = 9;
            RenderSettings.defaultReflectionResolution = 1;
            RenderSettings.defaultReflectionMode = 1;
            return RenderSettings.glowStrength + " " + RenderSettings.flareStrength + " " + RenderSettings.flareFadeSpeed +
                   " " + RenderSettings.reflectionIntensity + " " + RenderSettings.reflectionBounces + " " +
                   RenderSettings.defaultReflectionResolution + " " + RenderSettings.defaultReflectionMode + " " +
                   (RenderSettings.customReflection == null) + " " + (RenderSettings.settingsObject != null);
        }
        public static void Reset() { RenderSettings.Reset(); }
        public static LightComponent Sun() { return RenderSettings.sun; }

        public static string TextureMode(int mode)
        {
            string raised = Report.Raised(() => SceneTextureModes.mode = mode);
            return SceneTextureModes.mode + " " + raised;
        }

        public static void FullScreen(bool value) { DisplaySettings.fullScreen = value; }
        public static void Resolution(int width, int height) { DisplaySettings.SetResolution(width, height, true, 75); }
        public static string Display()
        {
            return DisplaySettings.width + "x" + DisplaySettings.height + " " + DisplaySettings.fullScreen + " " +
                   DisplaySettings.refreshRate;
        }
        // Flag i set to `value`: the four flags afterwards.
        public static string Flag(int flag, bool value)
        {
            switch (flag)
            {
                case 0: DisplaySettings.firstFlag = value; break;
                case 1: DisplaySettings.secondFlag = value; break;
                case 2: DisplaySettings.focusFlag = value; break;
                case 3: DisplaySettings.fourthFlag = value; break;
            }
            return (DisplaySettings.firstFlag ? "1" : "0") + (DisplaySettings.secondFlag ? "1" : "0") +
                   (DisplaySettings.focusFlag ? "1" : "0") + (DisplaySettings.fourthFlag ? "1" : "0");
        }
        public static string DisplayValues()
        {
            DisplaySettings.cursorLockMode = 2;
            DisplaySettings.auxValue = 6;
            return DisplaySettings.SelectDisplay(3) + " " + DisplaySettings.cursorLockMode + " " + DisplaySettings.auxValue;
        }
    }
}
