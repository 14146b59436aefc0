// The player on copies of the sample data damaged one file at a time: a report
// that names the damage, never a crash or a hang.

#include "PlayerRun.h"

namespace {

using namespace playerrun;

//
// Each case alters one file of a copy of the sample data in a way that
// reaches what it names (the offsets come from the file's own object table,
// as the sample data's writer lays it out) and runs the player on it for 3
// frames, bounded in time: no crash, no sanitizer report (the asan suite runs
// these too), the exit code, and a report line that names the damaged file.

// One entry of an object file's table: format 17, little-endian metadata
// without schema trees, as the sample data's writer lays it out.
struct StoredObject {
    int64_t pathId = 0;
    size_t start = 0;  // from the file's start
    uint32_t size = 0;
    int32_t classId = -1;
    size_t entry = 0;  // where its table entry starts
};

template <typename T>
T loadLittle(const std::vector<char>& bytes, size_t at) {
    T value{};
    if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

uint32_t loadBig32(const std::vector<char>& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

std::vector<StoredObject> objectTable(const std::vector<char>& bytes) {
    constexpr size_t kHeaderSize = 20;
    const size_t dataOffset = loadBig32(bytes, 12);
    size_t at = kHeaderSize;
    while (at < bytes.size() && bytes[at] != '\0')
        ++at;         // the producer text
    at += 1 + 4 + 1;  // its end, the platform, the trees flag
    std::vector<int32_t> types(std::min<size_t>(loadLittle<uint32_t>(bytes, at), bytes.size()));
    at += 4;
    for (int32_t& classId : types) {
        classId = loadLittle<int32_t>(bytes, at);
        at += 4 + 1 + 2 + (classId == engine::kClassIdScriptComponent || classId == -1 ? 16 : 0) + 16;
    }
    std::vector<StoredObject> objects(std::min<size_t>(loadLittle<uint32_t>(bytes, at), bytes.size()));
    at += 4;
    for (StoredObject& object : objects) {
        at = kHeaderSize + (at - kHeaderSize + 3) / 4 * 4;
        object.entry = at;
        object.pathId = loadLittle<int64_t>(bytes, at);
        object.start = dataOffset + loadLittle<uint32_t>(bytes, at + 8);
        object.size = loadLittle<uint32_t>(bytes, at + 12);
        const uint32_t type = loadLittle<uint32_t>(bytes, at + 16);
        object.classId = type < types.size() ? types[type] : -1;
        at += 20;
    }
    EXPECT_FALSE(objects.empty()) << "no object table";
    return objects;
}

// The first object of the class (or with the path id) in the file; a test failure when there is none.
StoredObject findObject(const std::vector<char>& bytes, int32_t classId, int64_t pathId = -1) {
    for (const StoredObject& object : objectTable(bytes)) {
        if (object.start + object.size > bytes.size()) continue;
        if (pathId >= 0 ? object.pathId == pathId : object.classId == classId) return object;
    }
    ADD_FAILURE() << "no object of class " << classId << " (path id " << pathId << ")";
    return StoredObject{};
}

enum class Alteration {
    emptied,  // the file is there, of size 0
    removed,
    randomBytes,        // as long as it was, of bytes from a fixed seed
    truncatedInside,    // cut in the middle of the object
    sizeZeroed,         // the object's size in the table is 0
    nameLengthFlipped,  // the top byte of the object's stored name length
    countFlipped,       // every bit of the first count after the object's name
    sizeCutShort,       // the object's size in the table 2 bytes short: its last field is cut
};

struct Damage {
    const char* name;
    const char* file;
    Alteration alteration;
    int32_t classId;  // the object altered (by class), for the alterations of one object
    int64_t pathId;   // or by path id when not -1
    int exitCode;
    const char* reason;  // with the damaged file's name in the same report line
    const char* option;  // one more option, or null
};

void alter(const fs::path& path, const Damage& damage) {
    if (damage.alteration == Alteration::removed) {
        fs::remove(path);
        return;
    }
    std::vector<char> bytes = readBytes(path);
    StoredObject object;
    if (damage.classId >= 0 || damage.pathId >= 0) object = findObject(bytes, damage.classId, damage.pathId);
    switch (damage.alteration) {
        case Alteration::emptied:
            bytes.clear();
            break;
        case Alteration::randomBytes: {
            uint32_t state = 0x2545f491u;
            for (char& byte : bytes) {
                state = state * 1664525u + 1013904223u;
                byte = static_cast<char>(state >> 24);
            }
            break;
        }
        case Alteration::truncatedInside:
            bytes.resize(object.start + object.size / 2);
            break;
        case Alteration::sizeZeroed:
            std::memset(bytes.data() + object.entry + 12, 0, 4);
            break;
        case Alteration::sizeCutShort: {
            const uint32_t size = object.size - 2;
            std::memcpy(bytes.data() + object.entry + 12, &size, sizeof size);
            break;
        }
        case Alteration::nameLengthFlipped:
            bytes[object.start + 3] = static_cast<char>(0xff);
            break;
        case Alteration::countFlipped: {
            const size_t count = object.start + 4 + (loadLittle<uint32_t>(bytes, object.start) + 3) / 4 * 4;
            ASSERT_LT(count + 4, object.start + object.size);
            for (size_t i = 0; i < 4; ++i)
                bytes[count + i] = static_cast<char>(~bytes[count + i]);
            break;
        }
        case Alteration::removed:
            break;
    }
    writeBytes(path, bytes);
}

constexpr int32_t kNone = -1;
constexpr int64_t kFallbackShaderId = 17;
constexpr int64_t kLightTextureId = 10001;
constexpr int64_t kLogoTextureId = 10403;

constexpr const char kSceneFile[] = "scene0";
constexpr const char kBuiltinFile[] = "builtin.objects";
constexpr const char kUnopened[] = "could not be opened: it is damaged or not an object file";
constexpr const char kNoBuiltins[] = "without its built-in resources the engine cannot draw";
constexpr const char kNoFallback[] = "holds no usable fallback shader";
constexpr const char kPastTheObject[] = "goes past the end of the object";
constexpr const char kReadTooLittle[] = "used 4 bytes, but";

const Damage kDamages[] = {
    {"scene_emptied", kSceneFile, Alteration::emptied, kNone, kNone, 2, kUnopened, nullptr},
    {"scene_truncated_in_a_mesh", kSceneFile, Alteration::truncatedInside, engine::kClassIdMeshAsset, kNone, 2,
     kUnopened, nullptr},
    {"scene_mesh_size_zeroed", kSceneFile, Alteration::sizeZeroed, engine::kClassIdMeshAsset, kNone, 0, kPastTheObject,
     nullptr},
    {"scene_mesh_count_flipped", kSceneFile, Alteration::countFlipped, engine::kClassIdMeshAsset, kNone, 0,
     "A stored mesh array count of", nullptr},
    {"scene_material_name_flipped", kSceneFile, Alteration::nameLengthFlipped, engine::kClassIdMaterialAsset, kNone, 0,
     kReadTooLittle, nullptr},
    {"scene_material_size_zeroed", kSceneFile, Alteration::sizeZeroed, engine::kClassIdMaterialAsset, kNone, 0,
     kPastTheObject, nullptr},
    {"scene_shader_size_zeroed", kSceneFile, Alteration::sizeZeroed, engine::kClassIdShaderAsset, kNone, 0,
     kPastTheObject, nullptr},
    {"scene_shader_name_flipped", kSceneFile, Alteration::nameLengthFlipped, engine::kClassIdShaderAsset, kNone, 0,
     kReadTooLittle, nullptr},
    // The cube's script component with its stored field degreesPerFrame cut short: the report names the field.
    {"scene_script_field_cut_short", kSceneFile, Alteration::sizeCutShort, engine::kClassIdScriptComponent, kNone, 0,
     "The stored field 'degreesPerFrame' of script class 'SampleGame.CubeSpinner'", nullptr},
    {"builtins_emptied", kBuiltinFile, Alteration::emptied, kNone, kNone, 2, kNoBuiltins, nullptr},
    {"builtins_removed", kBuiltinFile, Alteration::removed, kNone, kNone, 2, "was not found", nullptr},
    {"builtins_random_bytes", kBuiltinFile, Alteration::randomBytes, kNone, kNone, 2, kNoBuiltins, nullptr},
    {"builtins_truncated_in_a_shader", kBuiltinFile, Alteration::truncatedInside, kNone, kFallbackShaderId, 2,
     kUnopened, nullptr},
    {"builtins_fallback_shader_size_zeroed", kBuiltinFile, Alteration::sizeZeroed, kNone, kFallbackShaderId, 2,
     kNoFallback, nullptr},
    {"builtins_fallback_shader_name_flipped", kBuiltinFile, Alteration::nameLengthFlipped, kNone, kFallbackShaderId, 2,
     kNoFallback, nullptr},
    {"builtins_light_texture_name_flipped", kBuiltinFile, Alteration::nameLengthFlipped, kNone, kLightTextureId, 0,
     kReadTooLittle, nullptr},
    {"builtins_splash_texture_size_zeroed", kBuiltinFile, Alteration::sizeZeroed, kNone, kLogoTextureId, 0,
     kPastTheObject, "-splash"},
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class PlayerOnDamagedData : public ::testing::TestWithParam<Damage> {};

TEST_P(PlayerOnDamagedData, ReportsTheDamagedFileWithoutACrash) {
    const Damage& damage = GetParam();
    const fs::path folder =
        damagedCopy(std::string("damaged-") + damage.name, [&](const fs::path& f) { alter(f / damage.file, damage); });
    std::vector<const char*> options{"-datafolder", folder.c_str(), "-frames", "3"};
    if (damage.option != nullptr) options.push_back(damage.option);
    const PlayerRun run = runPlayer(options, true, true, kWithinAMinute);
    ASSERT_NE(run.exitCode, 124) << "the player did not finish within a minute\n" << run.all();
    for (const char* sanitizer : {"Sanitizer", "runtime error:"}) {
        EXPECT_FALSE(has(run.all(), sanitizer)) << run.all();
    }
    EXPECT_EQ(run.exitCode, damage.exitCode) << run.all();
    std::istringstream lines(run.all());
    int32_t naming = 0;
    for (std::string line; std::getline(lines, line);) {
        if (has(line, damage.reason) && has(line, (std::string(damage.file) + "'").c_str())) ++naming;
    }
    EXPECT_EQ(naming, 1) << "one report names " << damage.file << " with '" << damage.reason << "'\n" << run.all();
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerOnDamagedData, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A component reference of one entity that names no object (one byte of its
// path id): the entity gets a transform of its own, and its stored transform,
// which still names it, hands its place over; the run ends cleanly.
TEST(Player, AnEntityThatLostItsTransformIsRepairedAndRuns) {
    const fs::path folder = damagedCopy("damaged-entity-reference", [](const fs::path& f) {
        std::vector<char> bytes = readBytes(f / kSceneFile);
        // The entity's fields: the component count, one reference (file id,
        // path id), the layer, then the stored name.
        const size_t pathId = storedTextAt(bytes, "Child0") - 4 - 8;
        ASSERT_EQ(loadLittle<int64_t>(bytes, pathId), 4) << "Child0's transform";
        bytes[pathId + 5] = static_cast<char>(0xfc);
        writeBytes(f / kSceneFile, bytes);
    });
    const PlayerRun run = runPlayer({"-datafolder", folder.c_str(), "-frames", "3"}, true, true, kWithinAMinute);
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_FALSE(has(run.all(), "Sanitizer")) << run.all();
    EXPECT_TRUE(has(run.all(), "Entity 'Child0' lists a missing component")) << run.all();
    EXPECT_TRUE(has(run.all(), "names entity 'Child0', which lists another transform")) << run.all();
    EXPECT_TRUE(has(run.output, "\nlive_bytes_at_exit 0\n")) << run.output;
}

}  // namespace
