// Script nodes and calls that drive the node graph's internal calls and report
// what they saw: an empty text means every expectation held.
using System;
using Engine.Graph;

namespace GraphTests
{
    // Defines only the process method.
    public class OnlyProcess
    {
        public static int processed;

        void ProcessFrame(ref NodeFrameData data, object playData) { processed++; }
    }

    // Sealed, so its record is that of its first plain base.
    public sealed class SealedOnlyProcess : OnlyProcess {}

    public class NoMethods {}

    public class FullNode : ScriptGraphNode
    {
        public static int prepares, processes, setTimes, playStates, destroys;
        public static float lastTime;
        public static int lastState;
        public static int lastFrameCounter;
        public NodeHandle seenInConstructor;

        public FullNode() { seenInConstructor = Handle; }

        void PrepareFrame(ref NodeFrameData data) { prepares++; }
        void ProcessFrame(ref NodeFrameData data, object playData) { processes++; lastFrameCounter = data.frameCounter; }
        void SetTime(float seconds) { setTimes++; lastTime = seconds; }
        void SetPlayState(NodePlayState state) { playStates++; lastState = (int)state; }
        void DestroyNode() { destroys++; }
    }

    public class TestGraphComponent : WeightedGraphComponentBase {}

    public static class Calls
    {
        public static int Counter(string name)
        {
            switch (name)
            {
                case "OnlyProcess.processed": return OnlyProcess.processed;
                case "FullNode.prepares": return FullNode.prepares;
                case "FullNode.processes": return FullNode.processes;
                case "FullNode.setTimes": return FullNode.setTimes;
                case "FullNode.playStates": return FullNode.playStates;
                case "FullNode.destroys": return FullNode.destroys;
                case "FullNode.lastFrameCounter": return FullNode.lastFrameCounter;
            }
            return -1;
        }

        static string Raises<T>(Action action) where T : Exception
        {
            try { action(); }
            catch (T) { return ""; }
            catch (Exception other) { return "raised " + other.GetType().Name; }
            return "raised nothing";
        }

        public static string DestroyThroughOneCopy()
        {
            NodeHandle a = NodeHandle.Create();
            NodeHandle b = a;
            if (!b.IsValid) return "fresh handle invalid";
            a.Destroy();
            if (a.IsValid || b.IsValid) return "a copy stayed valid";
            string kind = Raises<InvalidOperationException>(() => { int k = b.Kind; });
            if (kind != "") return "kind " + kind;
            b.Destroy();  // a stale copy does nothing
            return Raises<InvalidOperationException>(() => b.SetInputWeight(0, 1.0f));
        }

        public static string ConnectWithAnEmptySource()
        {
            NodeHandle target = NodeHandle.Create();
            NodeHandle source = NodeHandle.Create();
            if (!NodeHandle.Connect(source, 0, target, -1)) return "connect failed";
            if (target.InputCount != 1 || !target.GetInput(0).Equals(source)) return "source not at input 0";
            if (!NodeHandle.Connect(NodeHandle.Null, 0, target, 0)) return "connect with the empty source failed";
            if (target.InputCount != 1) return "input count " + target.InputCount;
            if (!target.GetInput(0).Equals(NodeHandle.Null)) return "input not emptied";
            return "";
        }

        public static string GetInputPastTheEnd()
        {
            NodeHandle node = NodeHandle.Create();
            NodeHandle.Connect(NodeHandle.Create(), 0, node, -1);
            if (!node.GetInput(1).Equals(NodeHandle.Null)) return "index 1";
            if (!node.GetInput(-1).Equals(NodeHandle.Null)) return "index -1";
            if (node.GetInputWeight(5) != 0.0f) return "weight past the end";
            if (!node.GetOutput(3).Equals(NodeHandle.Null)) return "output 3";
            return "";
        }

        public static string WeightThroughAHandleThatIsNotAnInput()
        {
            NodeHandle node = NodeHandle.Create();
            NodeHandle input = NodeHandle.Create();
            NodeHandle stranger = NodeHandle.Create();
            NodeHandle.Connect(input, 0, node, -1);
            node.SetInputWeight(stranger, 0.25f);
            if (node.GetInputWeight(0) != 1.0f) return "weight changed to " + node.GetInputWeight(0);
            node.SetInputWeight(input, 0.25f);
            if (node.GetInputWeight(0) != 0.25f) return "weight through the input not set";
            return "";
        }

        public static string HandleChecks()
        {
            string nullHandle = Raises<InvalidOperationException>(() => { int k = NodeHandle.Null.Kind; });
            if (nullHandle != "") return "null handle: " + nullHandle;
            NodeHandle node = NodeHandle.Create();
            if (node.Kind != 3) return "kind " + node.Kind;
            if (!node.CanChangeInputs || !node.CanChangeWeights || !node.CanDestroy) return "locked";
            node.Time = 2.5;
            node.Duration = 4.0;
            if (node.Time != 2.5 || node.Duration != 4.0) return "time or duration";
            if (node.OutputCount != 1) return "outputs " + node.OutputCount;
            string badInput = Raises<ArgumentException>(() => node.SetInputWeight(new NodeHandle(), 1.0f));
            return badInput == "" ? "" : "empty input handle: " + badInput;
        }

        public static string ScriptNodeCarriesItsHandle()
        {
            FullNode node = NodeHandle.CreateScriptNode<FullNode>();
            if (node == null) return "no object";
            if (!node.Handle.IsValid) return "handle invalid";
            if (!node.seenInConstructor.Equals(node.Handle)) return "the constructor ran before the handle arrived";
            if (node.Handle.GetObjectType() != typeof(FullNode)) return "type " + node.Handle.GetObjectType();
            FullNode again = node.Handle.GetObject<FullNode>();
            if (again == null || !again.Handle.Equals(node.Handle)) return "object through the handle";
            string wrongClass = Raises<MissingMemberException>(() => node.Handle.GetObject<NoMethods>());
            return wrongClass == "" ? "" : "wrong class: " + wrongClass;
        }

        public static NodeHandle MakeScriptNode() { return NodeHandle.CreateScriptNode<FullNode>().Handle; }

        public static string PlayAnInvalidHandle(TestGraphComponent component)
        {
            return Raises<InvalidOperationException>(() => component.Play(NodeHandle.Null));
        }

        public static string Play(TestGraphComponent component, NodeHandle node)
        {
            component.Play(node);
            component.time = 3.0;
            return component.time == 3.0 ? "" : "time " + component.time;
        }
    }
}
