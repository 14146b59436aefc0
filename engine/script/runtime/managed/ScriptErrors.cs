// What the engine asks of a script exception before it logs it: its message
// and stack trace, and the trace in the engine's processed form, one frame a
// line: "Namespace.Class.Method (parameters) in file:line" (frames without a
// known source file end after the parameters).
using System;
using System.Text;

namespace Engine.Internal
{
    public static class ScriptErrors
    {
        // The message is "ClassName: message"; inner exceptions follow, each
        // trace after its message.
        public static void ExtractDetails(Exception exception, out string message, out string stackTrace)
        {
            var text = new StringBuilder();
            text.Append(exception.GetType().Name).Append(": ").Append(exception.Message);
            var trace = new StringBuilder(exception.StackTrace ?? "");
            for (Exception inner = exception.InnerException; inner != null; inner = inner.InnerException)
            {
                text.Append('\n').Append("Inner ").Append(inner.GetType().Name).Append(": ").Append(inner.Message);
                trace.Append('\n').Append(inner.StackTrace ?? "");
            }
            message = text.ToString();
            stackTrace = trace.ToString();
        }

        // Mode 1: the engine's processed form. Other modes return the trace unchanged.
        public static string ProcessStackTrace(string rawTrace, int mode)
        {
            if (rawTrace == null) return "";
            if (mode != 1) return rawTrace;
            var result = new StringBuilder();
            foreach (string rawLine in rawTrace.Split('\n'))
            {
                string line = rawLine.Trim();
                if (line.Length == 0) continue;
                if (line.StartsWith("at ")) line = line.Substring(3);
                int offset = line.IndexOf(" [0x");
                int location = line.LastIndexOf(" in ");
                string frame = line;
                string where = "";
                if (location >= 0)
                {
                    frame = line.Substring(0, location);
                    where = line.Substring(location + 4);
                    if (where.StartsWith("<")) where = "";
                }
                if (offset >= 0 && offset < frame.Length) frame = frame.Substring(0, offset);
                result.Append(frame.TrimEnd());
                if (where.Length > 0) result.Append(" in ").Append(where);
                result.Append('\n');
            }
            return result.ToString();
        }
    }
}
