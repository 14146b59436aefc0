// Networked game scripts: each serialises its state through the stream the
// sync component hands to its OnSerializeState callback.
using System;
using System.Globalization;
using Engine;

namespace SyncFixtures
{
    public class StateScript : ScriptComponent
    {
        bool flag;
        int count;
        float speed;
        string direction = "none";

        void OnSerializeState(MessageStream stream)
        {
            direction = stream.isReading ? "reading" : stream.isWriting ? "writing" : "neither";
            stream.Serialize(ref flag);
            stream.Serialize(ref count);
            stream.Serialize(ref speed, 0.001f);
        }

        public static void Set(StateScript script, bool flag, int count, float speed)
        {
            script.flag = flag;
            script.count = count;
            script.speed = speed;
        }

        // "direction flag count speed" as the last callback left them.
        public static string Describe(StateScript script)
        {
            return script.direction + " " + script.flag + " " + script.count + " " +
                   script.speed.ToString("R", CultureInfo.InvariantCulture);
        }
    }

    // Keeps the stream past its callback, which it takes with the message info.
    public class KeepsStream : ScriptComponent
    {
        static MessageStream kept;

        void OnSerializeState(MessageStream stream, MessageInfo info)
        {
            kept = stream;
            int value = 5;
            stream.Serialize(ref value);
        }

        // What the kept stream does when used later: "used" or "raised".
        public static string UseKept()
        {
            if (kept == null) return "never called";
            try
            {
                int value = 1;
                kept.Serialize(ref value);
                return "used";
            }
            catch (InvalidOperationException)
            {
                return "raised";
            }
        }
    }

    // Fails inside its callback after writing one value.
    public class Throws : ScriptComponent
    {
        void OnSerializeState(MessageStream stream)
        {
            int value = 9;
            stream.Serialize(ref value);
            throw new InvalidOperationException("the fixture's callback fails");
        }
    }

    // Has no callback: nothing of it travels.
    public class Silent : ScriptComponent
    {
    }
}
