// Fixture scripts of the binding tests of the components beside the renderers.
using System;
using Engine;
using Engine.Rendering;

namespace MeshTests
{
    public static class Components
    {
        public static bool SkyMaterial(SkyMaterialComponent sky, MaterialAsset m)
        {
            sky.material = m;
            return object.ReferenceEquals(sky.material, m);
        }
        public static bool ProjectorMaterial(ProjectorComponent p, MaterialAsset m)
        {
            p.material = m;
            return object.ReferenceEquals(p.material, m);
        }
        public static void Projector(ProjectorComponent p, float near, float far, float fov, bool orthographic)
        {
            p.orthographic = orthographic;
            p.nearClipPlane = near;
            p.farClipPlane = far;
            p.fieldOfView = fov;
            p.aspectRatio = 2;
            p.orthographicSize = 3;
        }
        public static float[] Region(OcclusionRegion r)
        {
            r.center = new Vector3(1, 2, 3);
            r.size = new Vector3(4, 5, 6);
            Vector3 c = r.center, s = r.size;
            return new float[] { c.x, c.y, c.z, s.x, s.y, s.z };
        }
        public static bool Gate(VisibilityGate g, bool open) { g.open = open; return g.open; }
        // Writes every value; the colour read back and whether the asset read back is the one set.
        public static float[] Flare(FlareSourceComponent source, FlareAsset flare)
        {
            source.flare = flare;
            source.brightness = 0.75f;
            source.fadeSpeed = 4;
            ColorRGBAf c = new ColorRGBAf();
            c.r = 0.25f; c.g = 0.5f; c.b = 1; c.a = 0.5f;
            source.color = c;
            ColorRGBAf back = source.color;
            return new float[] { back.r, back.g, back.b, back.a, object.ReferenceEquals(source.flare, flare) ? 1 : 0 };
        }
    }
}
