// Scripts that write the log.
using System;
using System.Threading;
using Engine;

namespace Fixtures
{
    public static class LogCalls
    {
        public static void Write(int logType, string text, ReflectedObject context) { Debug.WriteLog(logType, text, context); }

        public static void Message(string text, ReflectedObject context) { Debug.Log(text, context); }

        public static void FromWorker(string text, ReflectedObject context)
        {
            Thread worker = new Thread(() => Debug.Log(text, context));
            worker.Start();
            worker.Join();
        }

        public static void Exception(string text, ReflectedObject context)
        {
            try { throw new InvalidOperationException(text); }
            catch (Exception e) { Debug.LogException(e, context); }
        }

        public static string NullException()
        {
            try { Debug.LogException(null); }
            catch (NullReferenceException e) { return "raised " + e.Message; }
            return "nothing";
        }

        public static void Unavailable()
        {
            Debug.Break();
            Debug.Break();
            Debug.ClearConsole();
            Debug.ShowConsole();
            Debug.WriteMemoryReport();
            Debug.WriteObjectReport();
            Debug.BeginMark();
            Debug.EndMark();
        }
    }

    public static class Accessors
    {
        // The component's entity and transform against the entity's own.
        public static string Describe(EntityComponent component)
        {
            GameEntity entity = component.entity;
            if (entity == null) return "no entity";
            TransformComponent transform = component.transform;
            return Record.NameOf(entity) + " " + Record.NameOf(transform) + " " +
                   (ReferenceEquals(transform, entity.transform) ? "same" : "different") + " " +
                   (ReferenceEquals(entity, component.entity) ? "same" : "different");
        }

        public static string EntityOf(EntityComponent component) { return Record.NameOf(component.entity); }

        public static string TransformOf(GameEntity entity)
        {
            try { return Record.NameOf(entity.transform); }
            catch (NullReferenceException e) { return "raised" + (e.Message.Length == 0 ? "" : " " + e.Message); }
        }
    }
}
