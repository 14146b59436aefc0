// Fixture scripts of the compute and GPU buffer binding tests: each calls the
// engine through the binding modules and reports back what it saw.
using System;
using System.Collections.Generic;
using Engine;
using Engine.Rendering;

namespace GlobalsTests
{
    public static class Report
    {
        // The exception's class name and message, or "none".
        public static string Raised(Action action)
        {
            try { action(); }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
            return "none";
        }
    }

    public static class Buffers
    {
        static List<GpuBuffer> kept = new List<GpuBuffer>();

        public static GpuBuffer Make(int count, int stride, int type)
        {
            GpuBuffer buffer = new GpuBuffer(count, stride, type);
            kept.Add(buffer);
            return buffer;
        }
        public static void ReleaseAll()
        {
            foreach (GpuBuffer b in kept) b.Release();
            kept.Clear();
        }

        // Writes 0, 1, 2, ... as `length` floats, reads back `readLength`
        // floats (their previous content -1): the read values.
        public static float[] RoundTrip(GpuBuffer buffer, int length, int readLength)
        {
            float[] written = new float[length];
            for (int i = 0; i < length; ++i) written[i] = i;
            buffer.SetData(written);
            float[] read = new float[readLength];
            for (int i = 0; i < readLength; ++i) read[i] = -1;
            buffer.GetData(read);
            return read;
        }

        // Each case on its own buffer of 16 floats: the exception or "none".
        public static string Transfer(GpuBuffer buffer, string what)
        {
            return Report.Raised(() => {
                switch (what)
                {
                    case "set fits": buffer.SetData(new float[16], 4); break;
                    case "set short": buffer.SetData(new float[3], 4); break;
                    case "set too long": buffer.SetData(new float[17], 4); break;
                    case "set size above": buffer.SetData(new float[4], 16); break;
                    case "set size below": buffer.SetData(new Vector4[4], 4); break;
                    case "set vectors": buffer.SetData(new Vector4[4], 16); break;
                    case "set bytes": buffer.SetData(new byte[64], 1); break;
                    case "set null": buffer.SetData(null, 4); break;
                    case "get fits": buffer.GetData(new float[16], 4); break;
                    case "get too long": buffer.GetData(new float[40], 4); break;
                    case "get size above": buffer.GetData(new float[4], 64); break;
                    case "get null": buffer.GetData(null, 4); break;
                }
            });
        }

        public static string MakeBad(int count, int stride)
        {
            return Report.Raised(() => kept.Add(new GpuBuffer(count, stride)));
        }

        public static GpuBuffer Recreated(int count, int stride)
        {
            GpuBuffer buffer = Make(4, 4, 0);
            buffer.Recreate(count, stride, 0);
            return buffer;
        }

        public static string StrideAfterRelease()
        {
            GpuBuffer buffer = new GpuBuffer(4, 8);
            int before = buffer.stride;
            buffer.Release();
            buffer.Release();
            return before + " " + Report.Raised(() => { int s = buffer.stride; }) + " / " +
                   Report.Raised(() => buffer.SetData(new float[1])) + " / " +
                   Report.Raised(() => buffer.GetNativeBufferPtr());
        }

        public static string Counters(GpuBuffer counted, GpuBuffer plain)
        {
            counted.SetCounterValue(5);
            plain.SetCounterValue(9);
            GpuBuffer.CopyCount(counted, plain, 8);
            GpuBuffer.CopyCount(null, plain, 0);
            GpuBuffer.CopyCount(counted, null, 0);
            return "done";
        }
        public static long NativePointer(GpuBuffer buffer) { return buffer.GetNativeBufferPtr().ToInt64(); }
    }

    public static class Programs
    {
        public static string Kernel(ComputeProgram program, string name)
        {
            int index = -2;
            string raised = Report.Raised(() => index = program.FindKernel(name));
            return index + " " + program.HasKernel(name) + " " + raised;
        }
        // "x y z raised"
        public static string GroupSize(ComputeProgram program, int kernel)
        {
            uint x = 9, y = 9, z = 9;
            string raised = Report.Raised(() => program.GetKernelThreadGroupSizes(kernel, out x, out y, out z));
            return x + " " + y + " " + z + " " + raised;
        }
        public static void SetFloats(ComputeProgram program, string name, int count)
        {
            float[] values = new float[count];
            for (int i = 0; i < count; ++i) values[i] = i + 1;
            program.SetFloats(name, values);
        }
        public static void SetVector(ComputeProgram program, string name)
        {
            program.SetVector(name, new Vector4(1, 2, 3, 4));
        }
        public static void SetInt(ComputeProgram program, string name, int value) { program.SetInt(name, value); }
        public static string SetNullBuffer(ComputeProgram program)
        {
            return Report.Raised(() => program.SetBuffer(0, "_Result", null)) + " / " +
                   Report.Raised(() => program.DispatchIndirect(0, null, 0));
        }
        public static long Unsupported() { return ComputeProgram.UnsupportedQuery("anything"); }

        // The counting kernel: fills `count` words with start + index, read back.
        public static int[] Count(ComputeProgram program, int count, int start)
        {
            int kernel = program.FindKernel("CountUp");
            using (GpuBuffer result = new GpuBuffer(count, 4))
            {
                uint x, y, z;
                program.GetKernelThreadGroupSizes(kernel, out x, out y, out z);
                program.SetBuffer(kernel, "_Result", result);
                program.SetInt("_Start", start);
                program.Dispatch(kernel, (int)((count + x - 1) / x), 1, 1);
                int[] read = new int[count];
                result.GetData(read);
                return read;
            }
        }

        // Every third index appends itself to a counter buffer whose counter
        // starts at `reset`; the counter copied into word 2 of a marked buffer:
        // the four marked words.
        public static int[] CountAppends(ComputeProgram program, int invocations, int reset)
        {
            int kernel = program.FindKernel("Append");
            using (GpuBuffer items = new GpuBuffer(invocations, 4, 4))
            using (GpuBuffer copy = new GpuBuffer(4, 4))
            {
                copy.SetData(new int[] { 11, 12, 13, 14 });
                items.SetCounterValue((uint)reset);
                program.SetBuffer(kernel, "_Items", items);
                program.Dispatch(kernel, invocations / 64, 1, 1);
                GpuBuffer.CopyCount(items, copy, 8);
                int[] read = new int[4];
                copy.GetData(read);
                return read;
            }
        }
    }
}
