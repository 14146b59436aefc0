// Scripts that find components and entities and say what they found.
using System;
using System.Collections.Generic;
using System.Reflection;
using Engine;

namespace Fixtures
{
    public interface IMarked {}

    // A script class the tests map to a native test component, implementing the marker.
    public class MarkedToggle : ToggleableComponent, IMarked {}

    public class Seeker : ScriptComponent {}
    public class MarkedSeeker : Seeker, IMarked {}

    public static class Lookups
    {
        // The entity of a found component: "null" for none.
        static string Where(object found)
        {
            EntityComponent component = found as EntityComponent;
            if (found == null) return "null";
            return component != null && component.entity != null ? component.entity.name : found.GetType().Name;
        }

        static string Names<T>(T[] found)
        {
            if (found == null) return "null";
            string text = found.GetType().GetElementType().Name + "[" + found.Length + "]";
            foreach (T item in found) text += " " + Where(item);
            return text;
        }

        static Type TypeNamed(string name)
        {
            Type type = Type.GetType("Fixtures." + name);
            if (type == null) type = typeof(ReflectedObject).Assembly.GetType("Engine." + name);
            return type;
        }

        public static string First(GameEntity entity, string typeName) { return Where(entity.GetComponent(TypeNamed(typeName))); }
        public static string InChildren(GameEntity entity, string typeName, bool includeInactive)
        {
            return Where(entity.GetComponentInChildren(TypeNamed(typeName), includeInactive));
        }
        public static string InParent(GameEntity entity, string typeName) { return Where(entity.GetComponentInParent(TypeNamed(typeName))); }
        public static string All(GameEntity entity, string typeName) { return Names(entity.GetComponents(TypeNamed(typeName))); }
        public static string AllOfType(GameEntity entity, string typeName)
        {
            Array found = (Array)typeof(GameEntity).GetMethod("GetComponentsOfType", BindingFlags.NonPublic | BindingFlags.Instance)
                .Invoke(entity, new object[] { TypeNamed(typeName), true, false, true, false, null });
            string text = found.GetType().GetElementType().Name + "[" + found.Length + "]";
            foreach (object item in found) text += " " + Where(item);
            return text;
        }
        public static string AllTyped(GameEntity entity) { return Names(entity.GetComponents<ToggleableComponent>()); }
        public static string InChildrenAll(GameEntity entity, bool includeInactive) { return Names(entity.GetComponentsInChildren<ToggleableComponent>(includeInactive)); }
        public static string InParentAll(GameEntity entity, bool includeInactive) { return Names(entity.GetComponentsInParent<ToggleableComponent>(includeInactive)); }

        public static string NullType(GameEntity entity)
        {
            try { entity.GetComponent(null); return "nothing"; }
            catch (ArgumentException) { return "raised"; }
        }

        // Fills a list of eight items with what the entity has; the list's state after.
        public static string FillList(GameEntity entity, EntityComponent filler)
        {
            List<ToggleableComponent> list = new List<ToggleableComponent>(8);
            for (int i = 0; i < 8; ++i) list.Add((ToggleableComponent)filler);
            FieldInfo itemsField = typeof(List<ToggleableComponent>).GetField("_items", BindingFlags.NonPublic | BindingFlags.Instance);
            FieldInfo versionField = typeof(List<ToggleableComponent>).GetField("_version", BindingFlags.NonPublic | BindingFlags.Instance);
            object before = itemsField.GetValue(list);
            int version = (int)versionField.GetValue(list);
            entity.GetComponents<ToggleableComponent>(list);
            ToggleableComponent[] items = (ToggleableComponent[])itemsField.GetValue(list);
            string text = "count " + list.Count + " length " + items.Length + (ReferenceEquals(before, items) ? " same" : " new") +
                          " version +" + ((int)versionField.GetValue(list) - version);
            for (int i = 0; i < items.Length; ++i) text += " " + (items[i] == null ? "null" : (ReferenceEquals(items[i], filler) ? "filler" : "found"));
            return text;
        }

        // The component module's list call returns nothing and leaves the wrappers in the list.
        public static string ComponentList(EntityComponent component)
        {
            List<ToggleableComponent> list = new List<ToggleableComponent>();
            component.GetComponents<ToggleableComponent>(list);
            return "count " + list.Count;
        }

        public static string ByComponent(EntityComponent component, string typeName)
        {
            string text;
            try { text = Where(component.GetComponent<ToggleableComponent>()); }
            catch (NullReferenceException) { text = "raised"; }
            return text + " " + Names(component.GetComponents(TypeNamed(typeName)));
        }

        public static string Missing(EntityComponent component)
        {
            string text = Where(component.GetComponent<TransformComponent>());
            try { return text + " then " + Where(component.GetComponent<Seeker>()); }
            catch (NullReferenceException e) { return text + " then raised " + e.Message; }
        }
    }
}
