// Fixture scripts of the detail-level group binding tests.
using System;
using Engine;
using Engine.Rendering;

namespace MeshTests
{
    public static class DetailLevels
    {
        // One level per height, fade widths `fade`, every level drawing `renderer` (may be null).
        public static void SetHeights(DetailLevelGroup g, float[] heights, float fade, RendererBase renderer)
        {
            DetailLevel[] levels = new DetailLevel[heights.Length];
            for (int i = 0; i < heights.Length; ++i)
            {
                levels[i] = new DetailLevel(heights[i], new RendererBase[] { renderer, null });
                levels[i].fadeTransitionWidth = fade;
            }
            g.SetLevels(levels);
        }
        // Per level: height, fade width, renderer count, then 1/0 per renderer for present/null.
        public static float[] Levels(DetailLevelGroup g)
        {
            DetailLevel[] levels = g.GetLevels();
            System.Collections.Generic.List<float> values = new System.Collections.Generic.List<float>();
            foreach (DetailLevel l in levels)
            {
                values.Add(l.screenRelativeHeight);
                values.Add(l.fadeTransitionWidth);
                values.Add(l.renderers.Length);
                foreach (RendererBase r in l.renderers) values.Add(r != null ? 1 : 0);
            }
            return values.ToArray();
        }
        public static void Force(DetailLevelGroup g, int level) { g.ForceLevel(level); }
        public static string SetExpiry(float seconds)
        {
            string raised = Report.Raised(() => DetailLevelGroup.stateExpiryTime = seconds);
            return raised + " " + DetailLevelGroup.stateExpiryTime;
        }
        public static string Settings(DetailLevelGroup g, int mode, bool animate)
        {
            g.fadeMode = mode;
            g.animateCrossFading = animate;
            g.size = 4;
            g.localReferencePoint = new Vector3(1, 2, 3);
            return g.fadeMode + "/" + g.animateCrossFading + "/" + g.levelCount;
        }
    }
}
