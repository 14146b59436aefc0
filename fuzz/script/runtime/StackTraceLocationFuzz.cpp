// The location search in script stack traces (findScriptLocationInTrace and
// parseStackTraceLocation): the text comes from scripts, so any bytes must
// give an answer that lies inside them, and the walk over the locations ends.
//
// Input: a byte giving the data folder's length, the data folder, then the trace.

#include <cstring>
#include <string>

#include "script/runtime/ScriptExceptions.h"
#include "support/FuzzSeeds.h"
#include "support/NullFileSystem.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

class BaseFolder final : public test::NullFileSystem {
public:
    std::string folder;
    StdString dataFolder() override { return StdString(folder.c_str()); }
};

}  // namespace

// Traces in the processed form the engine assembly writes (one frame a line,
// " in file:line" when the source is known).
void writeFuzzSeeds() {
    const char* base = "/game/Data";
    const char* traces[] = {
        "Game.Player.Update () in /game/Data/Scripts/Player.cs:42\nEngine.Internal.Loop.Run () in /build/Engine.cs:7\n",
        "Game.A.B (System.Int32 x) in /usr/lib/mono/x.cs:12\nGame.C.D () in Scripts/b.cs:30\n",
        "Game.A.B () in C:/build/y.cs:2\nGame.E.F () in z.cs:3\n",
        "Game.A.B ()\nGame.C.D ()\n",
        "Game.A.B () in nowhere\n",
    };
    int index = 0;
    for (const char* trace : traces) {
        const std::string name = "trace-" + std::to_string(index++);
        SeedBytes().u8(uint8_t(std::strlen(base))).bytes(base).bytes(trace).save(name.c_str());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t baseLength = input.takeU8();
    std::string_view rest = input.rest();
    const size_t taken = baseLength < rest.size() ? baseLength : rest.size();
    static BaseFolder fileSystem;
    fileSystem.folder.assign(rest.data(), taken);
    setFileSystem(&fileSystem);
    const std::string trace(rest.substr(taken));

    int32_t line = -1;
    EngineString file;
    if (findScriptLocationInTrace(trace.c_str(), &line, &file)) {
        ENGINE_FUZZ_CHECK(line >= 0);
        ENGINE_FUZZ_CHECK(std::strstr(trace.c_str(), file.c_str()) != nullptr);
    } else {
        ENGINE_FUZZ_CHECK(line == -1 && file.empty());
    }
    uint32_t position = 0;
    uint32_t steps = 0;
    while (parseStackTraceLocation(trace.c_str(), &position, &line, &file)) {
        ENGINE_FUZZ_CHECK(position <= trace.size());
        ENGINE_FUZZ_CHECK(++steps <= trace.size());
    }
    setFileSystem(nullptr);
    return 0;
}
