// The sample game's assembly whose CubeSpinner counts the player's runs in
// the stored preferences: at its start it logs what the run before stored,
// then stores this run's values.
using Engine;

namespace SampleGame
{
    public class SampleGame : Engine.ScriptComponent {}

    public class CubeSpinner : Engine.ScriptComponent
    {
        public float degreesPerFrame;

        void OnStart()
        {
            int runs = Preferences.GetInt("script.runs", 0);
            string text = Preferences.GetString("script.text", "none");
            int quarters = (int)(Preferences.GetFloat("script.float", -1.0f) * 4.0f);
            Debug.Log("Stored before this run: " + runs + " runs, text '" + text + "', " + quarters + " quarters");
            Preferences.SetInt("script.runs", runs + 1);
            Preferences.SetString("script.text", "run " + (runs + 1));
            Preferences.SetFloat("script.float", 0.25f * (runs + 1));
            Preferences.Save();
        }
    }
}
