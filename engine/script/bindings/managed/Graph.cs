// Weighted node graphs for game code: nodes reached through handles that go
// invalid when their node is destroyed, script-defined nodes, and the
// component that plays a graph.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace Engine.Graph
{
    // A node of the weighted node graph. Copies share the node: destroying it
    // through one copy makes every copy invalid.
    [StructLayout(LayoutKind.Sequential)]
    public struct NodeHandle
    {
        internal IntPtr slot;
        internal int generation;

        public static readonly NodeHandle Null = new NodeHandle();

        public bool IsValid { [MethodImpl(MethodImplOptions.AggressiveInlining)] get { return IsValidInternal(ref this); } }
        public bool CanChangeInputs { [MethodImpl(MethodImplOptions.AggressiveInlining)] get { return CanChangeInputsInternal(ref this); } }
        public bool CanChangeWeights { [MethodImpl(MethodImplOptions.AggressiveInlining)] get { return CanChangeWeightsInternal(ref this); } }
        public bool CanDestroy { [MethodImpl(MethodImplOptions.AggressiveInlining)] get { return CanDestroyInternal(ref this); } }
        public int Kind { [MethodImpl(MethodImplOptions.AggressiveInlining)] get { return GetKindInternal(ref this); } }
        public int InputCount { [MethodImpl(MethodImplOptions.AggressiveInlining)] get { return GetInputCountInternal(ref this); } }
        public int OutputCount { [MethodImpl(MethodImplOptions.AggressiveInlining)] get { return GetOutputCountInternal(ref this); } }

        public double Time
        {
            get { return GetTimeInternal(ref this); }
            set { SetTimeInternal(ref this, value); }
        }

        public double Duration
        {
            get { return GetDurationInternal(ref this); }
            set { SetDurationInternal(ref this, value); }
        }

        public void SetPlayState(NodePlayState state) { SetPlayStateInternal(ref this, (int)state); }
        public void SetInputWeight(int index, float weight) { SetInputWeightInternal(ref this, index, weight); }
        public void SetInputWeight(NodeHandle input, float weight) { SetInputWeightByInputInternal(ref this, ref input, weight); }
        public float GetInputWeight(int index) { return GetInputWeightInternal(ref this, index); }
        public void Destroy() { DestroyInternal(ref this); }
        public void Disconnect(int index) { DisconnectInternal(ref this, index); }
        public void SetDestroyWhenDisconnected(bool value) { SetDestroyWhenDisconnectedInternal(ref this, value); }

        public NodeHandle GetInput(int index)
        {
            NodeHandle input;
            GetInputInternal(ref this, index, out input);
            return input;
        }

        public NodeHandle GetOutput(int index)
        {
            NodeHandle output;
            GetOutputInternal(ref this, index, out output);
            return output;
        }

        // The script object of this node as the given class; null when the handle is stale.
        public T GetObject<T>() where T : class { return GetScriptObjectInternal(typeof(T), slot, generation) as T; }
        public Type GetObjectType() { return GetScriptTypeInternal(slot, generation); }

        // Feeds the target's input from the source (Null empties the input); -1 appends.
        public static bool Connect(NodeHandle source, int sourcePort, NodeHandle target, int targetPort)
        {
            return ConnectInternal(ref source, ref target, sourcePort, targetPort);
        }

        public static NodeHandle Create()
        {
            NodeHandle node;
            CreateNodeInternal(out node);
            return node;
        }

        // A node whose behaviour is the script class T; the object carries its handle.
        public static T CreateScriptNode<T>() where T : class { return CreateScriptNodeInternal(typeof(T)) as T; }
        public static object CreateScriptNode(Type type) { return CreateScriptNodeInternal(type); }

        public override bool Equals(object other)
        {
            return other is NodeHandle && ((NodeHandle)other).slot == slot && ((NodeHandle)other).generation == generation;
        }

        public override int GetHashCode() { return slot.GetHashCode() ^ generation; }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsValidInternal(ref NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool CanChangeInputsInternal(ref NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool CanChangeWeightsInternal(ref NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool CanDestroyInternal(ref NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetKindInternal(ref NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetPlayStateInternal(ref NodeHandle node, int state);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern double GetTimeInternal(ref NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTimeInternal(ref NodeHandle node, double seconds);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern double GetDurationInternal(ref NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDurationInternal(ref NodeHandle node, double seconds);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetInputWeightInternal(ref NodeHandle node, int index, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetInputWeightByInputInternal(ref NodeHandle node, ref NodeHandle input, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern object GetScriptObjectInternal(Type type, IntPtr slot, int generation);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Type GetScriptTypeInternal(IntPtr slot, int generation);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void DestroyInternal(ref NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool ConnectInternal(ref NodeHandle source, ref NodeHandle target, int sourcePort, int targetPort);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void DisconnectInternal(ref NodeHandle node, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDestroyWhenDisconnectedInternal(ref NodeHandle node, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetInputCountInternal(ref NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetOutputCountInternal(ref NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetInputInternal(ref NodeHandle node, int index, out NodeHandle input);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetOutputInternal(ref NodeHandle node, int index, out NodeHandle output);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetInputWeightInternal(ref NodeHandle node, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CreateNodeInternal(out NodeHandle node);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern object CreateScriptNodeInternal(Type type);
    }

    public enum NodePlayState
    {
        Paused = 0,
        Playing = 1,
    }

    // What a script node's frame methods receive.
    [StructLayout(LayoutKind.Sequential)]
    public struct NodeFrameData
    {
        public int frameCounter;
        public double currentTime;
        public double previousTime;
        public float timeScale;
    }

    // The base of script-defined nodes. The engine calls the five methods a
    // class defines (PrepareFrame, ProcessFrame, SetTime, SetPlayState,
    // DestroyNode); a class that defines none of them is a plain node. The
    // node's handle arrives before the constructor runs.
    public abstract class ScriptGraphNode
    {
        NodeHandle handle;

        public NodeHandle Handle { get { return handle; } }

        void SetNodeHandle(int generation, IntPtr slot)
        {
            handle.slot = slot;
            handle.generation = generation;
        }
    }

    // A component that plays a node graph and processes it every frame.
    public abstract class WeightedGraphComponentBase : Engine.ToggleableComponent
    {
        public void Play(NodeHandle node) { PlayInternal(ref node); }

        public extern double time
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern int updateMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void PlayInternal(ref NodeHandle node);
    }
}
