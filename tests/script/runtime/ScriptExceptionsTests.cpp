/*
 * Checks the path of errors between engine and scripts in both directions. Raises made inside
 * internal calls must arrive in the script as the right exception class and message, and
 * exceptions thrown by scripts must be logged once with prefix, trace, file and line. LogRecording
 * supports the logging tests by swapping the report hook and the file system while it lives; the
 * hook writes to a vector shared by the whole file. The remaining tests cover the helpers that
 * find a source location, in the text of a trace or from a native code address.
 */
#include "script/runtime/ScriptExceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "ScriptTestRuntime.h"
#include "core/log/Log.h"
#include "core/sync/Mutex.h"
#include "script/runtime/ScriptRuntimeSeam.h"
#include "support/NullFileSystem.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

std::string callCatchRaise(int32_t which, const char* message) {
    ScriptString* text = newScriptStringUtf8(message);
    // The runtime's calling convention: a value type is passed by the address of its value, a
    // reference type as the object pointer itself.
    void* arguments[] = {&which, text};
    // The fixture returns the caught exception as one string, class name and message with a bar
    // between them.
    return convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(callFixture("Internal", "CatchRaise", arguments)))
        .c_str();
}

TEST(ScriptRaiseTest, EachRaiseReachesTheScriptAsItsClassAndMessage) {
    struct Case {
        int32_t which;
        const char* message;
        std::string expected;
    };
    // Kinds 0 and 8 take no text from the caller: 0 arrives with an empty message, 8 with the
    // fixed missing-object message. Kind 7 is checked apart, below the loop.
    const Case cases[] = {
        {0, "ignored", "System.NullReferenceException|"},
        {1, "no renderer", "System.NullReferenceException|no renderer"},
        {2, "index 7 of 3", "System.IndexOutOfRangeException|index 7 of 3"},
        {3, "count is 0", "System.ArgumentException|count is 0"},
        {4, "not while playing", "System.InvalidOperationException|not while playing"},
        {5, "no such component", "System.MissingMemberException|no such component"},
        {6, "engine says no", "Engine.EngineException|engine says no"},
        {8, "ignored", std::string("System.NullReferenceException|").append(kScriptMissingObjectMessage).c_str()},
        {9, "formatted class", "System.FormatException|formatted class"},
    };
    for (const Case& c : cases) EXPECT_EQ(callCatchRaise(c.which, c.message), c.expected) << c.which;
    const std::string argumentNull = callCatchRaise(7, "mesh");
    // The class library puts its own wording around the parameter name, so only the class prefix
    // and the presence of the name are compared.
    EXPECT_EQ(argumentNull.rfind("System.ArgumentNullException|", 0), 0u) << argumentNull;
    EXPECT_NE(argumentNull.find("mesh"), std::string::npos) << argumentNull;
}

TEST(ScriptRaiseTest, LongMessagesAreCutToTheBuffer) {
    const std::string longMessage(kScriptErrorMessageCapacity + 100, 'x');
    const std::string caught = callCatchRaise(3, longMessage.c_str());
    const std::string prefix = "System.ArgumentException|";
    ASSERT_EQ(caught.rfind(prefix, 0), 0u);
    // One place of the buffer goes to the terminator: a message of capacity + 100 characters
    // arrives with capacity - 1.
    EXPECT_EQ(caught.size() - prefix.size(), size_t(kScriptErrorMessageCapacity - 1));
}

// The raise returns to the internal call, which releases its lock and frees
// its strings before the script sees the exception.
TEST(ScriptRaiseTest, ARaiseUnderAHeldEngineMutexReleasesIt) {
    EXPECT_EQ(unboxInt(callFixture("Internal", "CatchUnderLock", nullptr)), 1);
    // Another thread tries the lock, so the result does not depend on whether the mutex would let
    // its owner in again.
    std::thread other([] {
        ASSERT_TRUE(raiseTestMutex().tryLock());
        raiseTestMutex().unlock();
    });
    other.join();
}

TEST(ScriptRaiseTest, ARaiseOutsideAnInternalCallIsAnEngineFault) {
    ReportCapture capture;
    // With no script waiting for the exception, the raise is reported instead of being left
    // pending.
    raiseScriptInvalidOperationError("from engine code");
    EXPECT_TRUE(capture.contains("outside an internal call"));
    // Nothing is pending: the next script call runs normally.
    EXPECT_EQ(callCatchRaise(4, "after"), "System.InvalidOperationException|after");
}

// --- Logging -----------------------------------------------------------------

struct LoggedEntry {
    std::string fullText;
    std::string file;
    int32_t line;
    uint32_t typeFlags;
    int32_t instanceId;
};

std::mutex loggedMutex;
// Filled by the hook and emptied when a LogRecording is constructed, so the entries belong to the
// latest recording.
std::vector<LoggedEntry> logged;

void recordEntry(const char* fullText, int32_t, const char* file, int32_t line, uint32_t typeFlags,
                 int32_t instanceId, int32_t, int32_t) {
    std::lock_guard<std::mutex> lock(loggedMutex);
    // The texts are copied into strings, so an entry stays valid after the report's own buffers
    // are gone.
    logged.push_back({fullText, file, line, typeFlags, instanceId});
}

// Records the complete reports, keeps the console quiet, and gives the
// runtime a file system whose base folder is `base`.
class LogRecording {
public:
    explicit LogRecording(const char* base = "/project/Data") : fileSystem_(base) {
        logged.clear();
        // The setter hands back the hook it replaces, while the file system has to be read before
        // it is overwritten; both are kept for the destructor.
        previousHook_ = setReportCompleteHook(&recordEntry);
        previousFileSystem_ = getFileSystem();
        setFileSystem(&fileSystem_);
    }
    ~LogRecording() {
        // This body runs before the members are destroyed, so the runtime stops using fileSystem_
        // while it still exists. Nested recordings have to end in reverse order, as scopes do, for
        // the restored values to be right.
        setReportCompleteHook(previousHook_);
        setFileSystem(previousFileSystem_);
    }
    std::vector<LoggedEntry> exceptions() const {
        std::vector<LoggedEntry> found;
        for (const LoggedEntry& entry : logged)
            if (entry.typeFlags == kReportScriptException) found.push_back(entry);
        return found;
    }

private:
    class BaseFolderFileSystem : public NullFileSystem {
    public:
        explicit BaseFolderFileSystem(const char* base) : base_(base) {}
        StdString dataFolder() override { return StdString(base_); }

    private:
        // Only the pointer is kept, so the caller's string has to outlive the recording; the
        // literals used here do.
        const char* base_;
    };
    BaseFolderFileSystem fileSystem_;
    ReportCapture capture_;
    ReportCompleteHook previousHook_;
    FileSystemInterface* previousFileSystem_;
};

ScriptObject* thrownBy(const char* methodName, const char* message) {
    ScriptString* text = newScriptStringUtf8(message);
    void* arguments[] = {text};
    ScriptObject* exception = nullptr;
    // The exception comes back through the last argument rather than reaching C++ as a throw.
    callFixture("Thrower", methodName, arguments, &exception);
    EXPECT_NE(exception, nullptr);
    return exception;
}

TEST(ScriptExceptionLogTest, OneEntryWithModeContextPrefixTraceFileAndLine) {
    ScriptObject* exception = thrownBy("ThrowFromDepth", "the script failed");
    // The base folder decides which locations count as the project's own; here it is the folder of
    // the fixture's script sources.
    LogRecording recording(ENGINE_TEST_SCRIPT_SOURCE_FOLDER);
    logScriptException(exception, 4321, "In Update: ");
    const std::vector<LoggedEntry> entries = recording.exceptions();
    ASSERT_EQ(entries.size(), 1u);
    const LoggedEntry& entry = entries[0];
    EXPECT_EQ(entry.instanceId, 4321);
    EXPECT_EQ(entry.fullText.rfind("In Update: InvalidOperationException: the script failed", 0), 0u)
        << entry.fullText;
    // The processed trace: frames without offsets, the thrower first.
    EXPECT_NE(entry.fullText.find("ScriptTests.Thrower.Throw ("), std::string::npos) << entry.fullText;
    EXPECT_EQ(entry.fullText.find("[0x"), std::string::npos) << entry.fullText;
    EXPECT_NE(entry.file.find("ScriptTests.cs"), std::string::npos) << entry.file;
    // The expected line is looked up by a marker text, so edits to the fixture's source do not
    // break a written number.
    EXPECT_EQ(entry.line, fixtureLine("throw"));
}

TEST(ScriptExceptionLogTest, AThrowingDetailsMethodIsReportedOnceWithoutRecursion) {
    ScriptObject* exception = thrownBy("Throw", "first");
    ScriptRuntimeSeam& seam = scriptRuntimeSeam();
    ScriptMethod* previous = seam.exceptionDetailsMethod;
    // Puts a details method that itself throws in place of the real one. The seam is shared, so it
    // is put back right after the call, before an assertion can leave the test.
    seam.exceptionDetailsMethod = fixtureMethod("BadDetails", "ExtractDetails").method;
    LogRecording recording;
    ReportCapture capture;
    logScriptException(exception, 7, nullptr);
    seam.exceptionDetailsMethod = previous;
    size_t detailReports = 0;
    for (const std::string& message : capture.messages())
        detailReports += message.find("details method threw System.FormatException") != std::string::npos ? 1 : 0;
    // Exactly one report: logging the details method's own exception the same way would call that
    // method again.
    EXPECT_EQ(detailReports, 1u);
    const std::vector<LoggedEntry> entries = recording.exceptions();
    ASSERT_EQ(entries.size(), 1u);
    // Without details there is no trace to search, so the entry carries -1 as its line but still
    // keeps the instance id.
    EXPECT_EQ(entries[0].line, -1);
    EXPECT_EQ(entries[0].instanceId, 7);
}

TEST(ScriptTraceLocationTest, TheFirstProjectLocationWins) {
    struct Case {
        const char* name;
        const char* trace;
        bool found;
        const char* file;
        int32_t line;
    };
    const Case cases[] = {
        {"first in the project", "A.B () in /project/Data/a.cs:12\nC.D () in b.cs:3\n", true, "/project/Data/a.cs",
         12},
        {"outside, then relative", "A.B () in /usr/lib/x.cs:12\nC.D () in Scripts/b.cs:30\n", true, "Scripts/b.cs",
         30},
        {"outside, then a drive path, then relative",
         "A.B () in /usr/lib/x.cs:1\nC.D () in C:/build/y.cs:2\nE.F () in z.cs:3\n", true, "z.cs", 3},
        {"only outside locations", "A.B () in /usr/lib/x.cs:5\nC.D () in /opt/y.cs:6\n", true, "/usr/lib/x.cs", 5},
        {"a drive letter's colon", "A.B () in D:/game/a.cs:44\n", true, "D:/game/a.cs", 44},
        {"relative first", "A.B () in a.cs:8\n", true, "a.cs", 8},
        {"a one-letter file", "A.B () in a:9\n", true, "a", 9},
        {"a location without a colon, then one with", "A.B () in nowhere\nC.D () in b.cs:4\n", false, "", -1},
        {"no marker", "A.B ()\nC.D ()\n", false, "", -1},
        {"a marker without a colon", "A.B () in nowhere\n", false, "", -1},
        {"empty", "", false, "", -1},
    };
    // The default base folder, /project/Data, is what makes the first case a project location.
    LogRecording recording;
    for (const Case& c : cases) {
        int32_t line = -1;
        EngineString file;
        EXPECT_EQ(findScriptLocationInTrace(c.trace, &line, &file), c.found) << c.name;
        EXPECT_STREQ(file.c_str(), c.file) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
    }
}

TEST(ScriptTraceLocationTest, NothingWithoutAFileSystem) {
    FileSystemInterface* previous = getFileSystem();
    setFileSystem(nullptr);
    int32_t line = -1;
    EngineString file;
    EXPECT_FALSE(findScriptLocationInTrace("A.B () in a.cs:8\n", &line, &file));
    setFileSystem(previous);
    EXPECT_EQ(line, -1);
}

TEST(ScriptNativeCodeTest, AnAddressInsideAScriptMethodNamesItsMethodFileAndLine) {
    ScriptString* name = newScriptStringUtf8("Measured");
    void* arguments[] = {name};
    ScriptObject* boxed = callFixture("Thrower", "NativeAddress", arguments);
    int64_t address = 0;
    // The result is a boxed 64-bit integer, whose value lies directly behind the object header;
    // memcpy reads it without treating the object as another type.
    std::memcpy(&address, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof address);
    ASSERT_NE(address, 0);
    // The first address past the prologue that maps to a source line.
    NativeCodeLocation location;
    // Steps byte by byte, at most 256, until a line is known. It relies on a new location starting
    // with a negative line, and each address tried must already be recognised as script code.
    for (int64_t offset = 0; offset < 256 && location.line < 0; ++offset)
        ASSERT_TRUE(describeNativeCodeAddress(reinterpret_cast<const void*>(address + offset), &location));
    EXPECT_STREQ(location.methodName.c_str(), "Measured");
    EXPECT_NE(std::string(location.methodDescription.c_str()).find("ScriptTests.Thrower:Measured"), std::string::npos)
        << location.methodDescription.c_str();
    EXPECT_NE(std::string(location.file.c_str()).find("ScriptTests.cs"), std::string::npos) << location.file.c_str();
    // The first mapped address may belong to any statement of the method, so a range between two
    // markers is checked rather than one line.
    EXPECT_GE(location.line, fixtureLine("measured begins"));
    EXPECT_LE(location.line, fixtureLine("measured ends"));
    EXPECT_NE(std::string(location.imageFileName.c_str()).find("ScriptTests.dll"), std::string::npos);
    // A C++ function's address is not script code, so the description has to be refused.
    EXPECT_FALSE(describeNativeCodeAddress(reinterpret_cast<const void*>(&recordEntry), &location));
}

}  // namespace
}  // namespace engine::test
