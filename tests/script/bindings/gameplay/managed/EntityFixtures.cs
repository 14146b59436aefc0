// Scripts that work on entities and report back.
using System;
using Engine;

namespace Fixtures
{
    public static class Entities
    {
        public static string SetTag(GameEntity entity, string tag)
        {
            entity.tag = tag;
            return entity.tag;
        }

        public static string CompareTag(GameEntity entity, string tag)
        {
            try { return entity.CompareTag(tag) ? "same" : "different"; }
            catch (EngineException e) { return "raised " + e.Message; }
            catch (NullReferenceException e) { return "raised null " + (e.Message.Length > 0 ? "with message" : ""); }
        }

        public static string WithTag(string tag)
        {
            try
            {
                GameEntity[] found = GameEntity.FindEntitiesWithTag(tag);
                string text = found.GetType().GetElementType().Name + "[" + found.Length + "]";
                foreach (GameEntity entity in found) text += " " + entity.name;
                GameEntity first = EngineLookup.FindEntityWithTag(tag);
                return text + " first " + (first == null ? "null" : first.name);
            }
            catch (EngineException e) { return "raised " + e.Message; }
        }

        public static string Activity(GameEntity entity, bool active)
        {
            entity.SetActive(active);
            return entity.activeSelf + " " + entity.activeInHierarchy;
        }

        public static string Layer(GameEntity entity, int layer)
        {
            entity.layer = layer;
            return entity.layer.ToString();
        }

        public static string Find(string path)
        {
            GameEntity found = GameEntity.Find(path);
            return found == null ? "null" : found.name;
        }

        public static string Create(string name)
        {
            GameEntity made = name == null ? new GameEntity() : new GameEntity(name);
            string text = made.name + " " + Record.NameOf(made.transform) + " " + (GameEntity.Find(made.name) == made ? "found" : "not found");
            ReflectedObject.DestroyImmediate(made);
            return text + " " + (made.IsAlive ? "alive" : "gone");
        }

        public static string Add(GameEntity entity)
        {
            Seeker added = entity.AddComponent<Seeker>();
            object byName = entity.GetComponentByName("Fixtures.Seeker");
            EntityComponent engineAdded = entity.AddComponentByName("Nonexistent");
            return Record.NameOf(added) + " " + (ReferenceEquals(byName, added) ? "same" : "different") + " " + Record.NameOf(engineAdded);
        }

        public static string Constants()
        {
            Vector4 ones;
            Matrix4x4 identity;
            GameEntity.GetFourOnes(out ones);
            GameEntity.GetIdentityMatrix(out identity);
            return ones.x + " " + ones.y + " " + ones.z + " " + ones.w + " " + identity.m00 + " " + identity.m01 + " " + identity.m11 + " " + identity.m33;
        }
    }
}
