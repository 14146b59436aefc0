// A script component's calls of its own methods by name after a delay, its
// coroutines and its user flag.
using System;
using System.Collections;
using System.Runtime.CompilerServices;

namespace Engine
{
    public partial class ScriptComponent
    {
        // The method of that name after the delay, once.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Invoke(string methodName, float delay);
        // After the delay, then every repeatRate seconds; a rate of 0 runs once, other rates below the minimum raise.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InvokeRepeating(string methodName, float delay, float repeatRate);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CancelInvokeNamed(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void CancelAllInvokes();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsInvokingNamed(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsInvokingAny();
        public void CancelInvoke(string methodName) { CancelInvokeNamed(methodName); }
        public void CancelInvoke() { CancelAllInvokes(); }
        public bool IsInvoking(string methodName) { return IsInvokingNamed(methodName); }
        public bool IsInvoking() { return IsInvokingAny(); }

        // The coroutine calls take their receiver as an argument: they check the
        // coroutine argument before the receiver.
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ScriptCoroutine StartCoroutineOf(ScriptComponent self, IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ScriptCoroutine StartCoroutineByName(ScriptComponent self, string methodName, object value);
        public ScriptCoroutine StartCoroutine(IEnumerator routine) { return StartCoroutineOf(this, routine); }
        public ScriptCoroutine StartCoroutine(string methodName) { return StartCoroutineByName(this, methodName, null); }
        public ScriptCoroutine StartCoroutine(string methodName, object value) { return StartCoroutineByName(this, methodName, value); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void StopCoroutineNamed(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void StopCoroutineOfEnumerator(ScriptComponent self, IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void StopCoroutineOfRecord(ScriptComponent self, ScriptCoroutine routine);
        public void StopCoroutine(string methodName) { StopCoroutineNamed(methodName); }
        public void StopCoroutine(IEnumerator routine) { StopCoroutineOfEnumerator(this, routine); }
        public void StopCoroutine(ScriptCoroutine routine) { StopCoroutineOfRecord(this, routine); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StopAllCoroutines();

        public bool userFlag { get { return GetUserFlag(); } set { SetUserFlag(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetUserFlag();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetUserFlag(bool value);
    }
}
