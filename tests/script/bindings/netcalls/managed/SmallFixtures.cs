// Scripts that use the small modules and report what they saw.
using System;
using Engine;
using Engine.Rendering;

namespace Fixtures
{
    public static class Small
    {
        static string Guard(Action action)
        {
            try { action(); return "ok"; }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string Scratch(int bytes)
        {
            int before = MemoryStatistics.scratchSize;
            bool accepted = MemoryStatistics.SetScratchSize(bytes);
            return accepted + " " + (MemoryStatistics.scratchSize == before ? "unchanged" : "changed");
        }

        public static string FreeReserved()
        {
            int reserved = MemoryStatistics.reservedMemory;
            int used = MemoryStatistics.usedMemory;
            int free = MemoryStatistics.freeReservedMemory;
            return (free == reserved - used) + " " + (reserved > 0) + " " + (used > 0);
        }

        static string EntityOf(CameraComponent camera) { return camera == null ? "null" : camera.entity.name; }
        public static string MainCamera() { return EntityOf(CameraComponent.main) + " " + EntityOf(EngineFacts.GetMainCamera()); }
        public static string CurrentCamera() { return Record.NameOf(CameraComponent.current); }

        public static string Running(ToggleableComponent component)
        {
            string byAlias = "";
            string thrown = Guard(() => byAlias = EngineFacts.IsComponentRunning(component).ToString());
            return Guard(() => byAlias = component.isRunning + " " + byAlias) == "ok" ? byAlias : thrown;
        }

        public static string Facts()
        {
            string[] first = EngineFacts.GetEmptyNameList();
            string[] second = EngineFacts.GetEmptyNameList();
            EngineFacts.IgnoreString("x");
            EngineFacts.IgnoreStringToo(null);
            return EngineFacts.GetFixedConstant() + " " + first.Length + " " + object.ReferenceEquals(first, second) + " " +
                EngineFacts.QueryIgnoredString("y");
        }

        public static void Unsupported()
        {
            EngineFacts.ReportUnsupportedFeature();
            EngineFacts.ReportUnsupportedFeatureFor("ignored");
            EngineFacts.ReportUnsupportedPlatformFeature();
        }

        public static string SetWind(ReflectedObject target, int which, float value)
        {
            return Guard(() => {
                switch (which)
                {
                    case 0: WindSource.SetModeSetting(target, (int)value); break;
                    case 1: WindSource.SetRadiusSetting(target, value); break;
                    case 2: WindSource.SetStrengthSetting(target, value); break;
                    case 3: WindSource.SetTurbulenceSetting(target, value); break;
                    case 4: WindSource.SetPulseMagnitudeSetting(target, value); break;
                    default: WindSource.SetPulseFrequencySetting(target, value); break;
                }
            });
        }
    }
}
