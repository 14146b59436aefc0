// Loops of box-against-planes tests and culling-group index queries: through
// the engine assembly's calls, and through bare classes whose internal calls
// do the same work by hand with no conventions around them.
using System;
using System.Runtime.CompilerServices;
using Engine;
using Engine.Rendering;

namespace ProbesBench
{
    public static class BareGeometry
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool BareTestPlanes(Plane[] planes, ref AABB box);
    }

    public class BareGroup
    {
#pragma warning disable 649  // the engine writes it
        private IntPtr native;
#pragma warning restore 649
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int BareQueryVisible(int[] result, int first);
        public IntPtr Native { get { return native; } }
    }

    public static class Loops
    {
        static Plane[] planes;
        static AABB box = new AABB(new Vector3(0.5f, 0.25f, -10.0f), new Vector3(1, 1, 1));

        // The six planes of a camera's frustum.
        public static void SetPlanes(float[] data)
        {
            planes = new Plane[6];
            for (int i = 0; i < 6; ++i)
                planes[i] = new Plane(new Vector3(data[4 * i], data[4 * i + 1], data[4 * i + 2]), data[4 * i + 3]);
        }
        public static int EnginePlaneTests(int count)
        {
            int inside = 0;
            for (int i = 0; i < count; ++i) if (GeometryTests.TestPlanesAABB(planes, box)) ++inside;
            return inside;
        }
        public static int BarePlaneTests(int count)
        {
            int inside = 0;
            for (int i = 0; i < count; ++i) if (BareGeometry.BareTestPlanes(planes, ref box)) ++inside;
            return inside;
        }

        static CullingGroup group;
        static BoundingSphere[] spheres;
        static int[] result;
        public static CullingGroup MakeGroup(int count)
        {
            spheres = new BoundingSphere[count];
            result = new int[count];
            group = new CullingGroup();
            group.SetBoundingSpheres(spheres);
            return group;
        }
        public static int EngineQuery(CullingGroup g) { return g.QueryIndices(true, result, 0); }
        public static int BareQuery(BareGroup g) { return g.BareQueryVisible(result, 0); }
    }
}
