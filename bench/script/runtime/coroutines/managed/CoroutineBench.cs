// The coroutine the benchmark runs 10,000 of: it yields null for ever.
using System.Collections;

namespace CoroutineBench
{
    public class Runner : Engine.ScriptComponent
    {
        public IEnumerator Loop() { while (true) yield return null; }
    }
}
