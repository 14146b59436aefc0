// Loops of queued mesh draws with a property block and of immediate-mode
// vertices: through the engine assembly's calls, and through a bare class
// whose internal calls do the same checks and engine work with no
// conventions around them.
using System;
using System.Runtime.CompilerServices;
using Engine;
using Engine.Rendering;

namespace DeviceBench
{
    public static class Bare
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BareQueueMesh(ref QueuedMeshDrawRequest request, ShaderPropertyBlock properties, ReflectedObject material, ReflectedObject mesh, CameraComponent camera);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BareBegin(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BareVertex3(float x, float y, float z);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BareEnd();
    }

    public static class Loops
    {
        static QueuedMeshDrawRequest Request()
        {
            QueuedMeshDrawRequest r = new QueuedMeshDrawRequest();
            r.matrix.m00 = 1; r.matrix.m11 = 1; r.matrix.m22 = 1; r.matrix.m33 = 1;
            r.layer = 0;
            r.receiveShadows = 1;
            return r;
        }
        public static ShaderPropertyBlock MakeBlock()
        {
            ShaderPropertyBlock block = new ShaderPropertyBlock();
            block.SetFloat(1, 0.5f);
            block.SetVector(2, new Vector4(1, 2, 3, 4));
            return block;
        }
        public static void EngineQueued(ShaderPropertyBlock block, ReflectedObject mesh, CameraComponent camera, int count)
        {
            QueuedMeshDrawRequest r = Request();
            for (int i = 0; i < count; ++i)
            {
                r.matrix.m03 = i;
                Drawing.QueueMesh(ref r, block, null, mesh, camera);
            }
        }
        public static void BareQueued(ShaderPropertyBlock block, ReflectedObject mesh, CameraComponent camera, int count)
        {
            QueuedMeshDrawRequest r = Request();
            for (int i = 0; i < count; ++i)
            {
                r.matrix.m03 = i;
                Bare.BareQueueMesh(ref r, block, null, mesh, camera);
            }
        }
        public static void EngineVertices(int count)
        {
            GraphicsDevice.Begin(GraphicsDevice.QUADS);
            for (int i = 0; i < count; ++i) GraphicsDevice.Vertex3(i & 1, (i >> 1) & 1, 0);
            GraphicsDevice.End();
        }
        public static void BareVertices(int count)
        {
            Bare.BareBegin(7);
            for (int i = 0; i < count; ++i) Bare.BareVertex3(i & 1, (i >> 1) & 1, 0);
            Bare.BareEnd();
        }
    }
}
