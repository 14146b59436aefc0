// Scripts that use procedural materials and report what they saw.
using System;
using Engine;
using Engine.Rendering;

namespace Fixtures
{
    public static class Procedural
    {
        static string Guard(Action action)
        {
            try { action(); return "ok"; }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        public static string SetInputEnum(GeneratedMaterial material, string name, int index)
        {
            material.SetInputEnum(name, index);
            return material.GetInputEnum(name).ToString();
        }

        // Every change, each on its own: "ok" or what it raised.
        public static string Changes(GeneratedMaterial material)
        {
            Action[] changes = {
                () => material.SetInputBool("b", true), () => material.SetInputFloat("f", 2), () => material.SetInputVector("v", new Vector4()),
                () => material.SetInputColor("c", new ColorRGBAf()), () => material.SetInputEnum("e", 0), () => material.SetInputTexture("t", null),
                () => material.CacheInput("f", true), () => material.ClearInputCaches(), () => material.SetPackageSetting(2),
                () => material.SetAnimationUpdateInterval(5), () => material.SetGeneratedAtLoad(true), () => material.Regenerate(),
                () => material.RegenerateNow(), () => material.keepsPixelsReadable = true, () => material.preset = "p",
            };
            string text = "";
            foreach (Action change in changes) text += Guard(change) + "\n";
            return text;
        }

        public static string FreezeTwice(GeneratedMaterial material)
        {
            string first = Guard(() => material.Freeze());
            string second = Guard(() => material.Freeze());
            return first + " " + second + " " + material.isFrozen;
        }

        public static string Worker(int usage) { GeneratedMaterial.workerUsage = usage; return GeneratedMaterial.workerUsage + " " + GeneratedMaterial.GetIsSupported(); }

        public static string Descriptions(GeneratedMaterial material)
        {
            string text = "";
            foreach (ProceduralInputDescription d in material.GetInputDescriptions())
                text += d.name + "/" + d.label + "/" + d.group + "/" + d.type + "/" + d.hasRange + "/" + d.minimum + "/" + d.maximum + "/" +
                    d.step + "/" + string.Join(",", d.optionNames) + "/" + string.Join(",", d.componentLabels) + ";";
            return text;
        }

        public static string Pixels(GeneratedTexture texture) { return texture.ReadPixels().Length + " " + texture.GetIsUploaded(); }
    }
}
