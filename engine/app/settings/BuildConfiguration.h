#pragma once
// How the game was built: the scenes in build order (entry 0 is the scene that
// start-up loads), the native plug-ins to load at start, the build-time feature
// flags, the version text recorded with the data, the type hashes that let the
// loader check stored objects against this build's classes, and the
// graphics-device kinds that device creation tries. A global manager (slot 10)
// read from the settings file; nothing changes it afterwards except a new read.
//
// Main thread: read at start-up, queried afterwards; no locks.
//
// Failures: stored data older than kMinimumDataVersion is reported and ends the
// process with exit code 1, as such data cannot be used. Missing hashes give
// 16 zero bytes, missing scenes -1, out-of-range data-file indices an empty text.

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/settings/SettingsAccess.h"
#include "core/containers/DynamicArray.h"
#include "core/text/StringUtils.h"
#include "loading/BuildConfigurationQueries.h"
#include "loading/Identifier16.h"
#include "objects/entities/ManagerBase.h"

namespace engine {

// The folder that holds the scenes, with its '/', and the scene files' extension.
constexpr const char kSceneFolderPrefix[] = "Content/";
constexpr const char kSceneFileExtension[] = ".scene";
constexpr const char kDefaultDataVersion[] = "2.2.0";
constexpr const char kMinimumDataVersion[] = "2.1.3f2";

// The build's feature switches, each stored as one byte.
struct BuildFlags {
    bool scriptQueryFlagA = true;
    bool scriptQueryFlagB = true;
    bool renderPathFlag = true;
    bool reservedFlagC = false;
    bool reservedFlagD = false;
    bool reservedFlagE = false;
    bool reservedFlagA = false;
    bool reservedFlagF = true;
    bool shadowsAllowed = true;
    bool shadowMode2Allowed = true;
    bool otherLightShadowsAllowed = true;
    bool scriptQueryFlagC = true;
    bool frameScriptCallOn = true;
    bool reservedFlagB = false;
};

// The order of both hash tables on identifiers: the two unsigned 64-bit
// little-endian halves, bytes 0-7 first. Writers of the script table keep it.
bool identifierLess(const Identifier16& a, const Identifier16& b);

// `type` is null for a record stored with no class.
struct ClassTypeHash {
    const ClassDescriptor* type = nullptr;
    Identifier16 hash;
};

struct ScriptTypeHash {
    static constexpr const char* kTypeName = "ScriptTypeHash";
    Identifier16 key;
    Identifier16 hash;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("key", key);
        kind.field("hash", hash);
    }
};

class BuildConfiguration : public GlobalManagerBase, public BuildConfigurationAccess, public BuildConfigurationQueries {
public:
    using ClassHashTable = std::vector<ClassTypeHash, LabelAllocator<ClassTypeHash, kMemManagers>>;
    using ScriptHashTable = std::vector<ScriptTypeHash, LabelAllocator<ScriptTypeHash, kMemManagers>>;

    BuildConfiguration(MemoryLabel label, int32_t mode);
    // Leaves the settings slot and the build-configuration and scene-path accesses if it holds them.
    ~BuildConfiguration() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    // Rebuilds the data-file names and installs the object as the build-configuration and scene-path access.
    void finishSetup(int32_t mode) override;

    // The build index of the scene named by a path or a bare name (ASCII case
    // ignored; the lowest index wins); -1 when none matches.
    int32_t findSceneIndexByPath(std::string_view text) const;
    // The name with kSceneFolderPrefix in front and kSceneFileExtension behind,
    // each only when missing. Reads nothing of the object.
    static StdString scenePathFromName(std::string_view name);
    // The loaders' queries (loading/BuildConfigurationQueries.h): scenePathFromName.
    StdString completeScenePath(std::string_view name) const override { return scenePathFromName(name); }
    // The scene list's look-ups through the same access.
    int32_t sceneCount() const override { return getSceneCount(); }
    int32_t sceneIndexForPath(std::string_view text) const override { return findSceneIndexByPath(text); }
    StdString scenePathAt(int32_t index) const override {
        return index >= 0 && index < getSceneCount() ? scenePaths_[index] : StdString();
    }
    StdString sceneFileNameAt(int32_t index) const override { return sceneDataFileName(index); }
    // Empty when the index is negative or not below the scene count.
    StdString sceneDataFileName(int32_t index) const;
    void rebuildSceneDataFileNames();

    // 16 zero bytes when no record has the class (or the key).
    Identifier16 lookupClassTypeHash(const ClassDescriptor* type) const override;
    Identifier16 lookupScriptTypeHash(const Identifier16& key) const override;

    int32_t getSceneCount() const { return static_cast<int32_t>(scenePaths_.size()); }
    const StringList& scenePaths() const { return scenePaths_; }
    const StringList& sceneDataFileNames() const { return sceneDataFileNames_; }
    const StringList& preloadPluginNames() const { return preloadPluginNames_; }
    const StringList& auxiliaryNames() const { return auxiliaryNames_; }
    const BuildFlags& flags() const { return flags_; }
    const StdString& dataVersion() const { return dataVersion_; }
    // Set when the stored form ran past its data (a text longer than what is
    // left): the object was damaged on disk, and its data version means nothing.
    bool wasReadDamaged() const { return readDamaged_ != 0; }
    const StdString& auxiliaryText() const { return auxiliaryText_; }
    // Sorted by class identity, then hash, after every read.
    const ClassHashTable& classTypeHashes() const { return classTypeHashes_; }
    // In stored order, which the writer keeps ascending by key.
    const ScriptHashTable& scriptTypeHashes() const { return scriptTypeHashes_; }

    int32_t graphicsDeviceKindCount() const override { return graphicsDeviceKinds_.size(); }
    const int32_t* graphicsDeviceKinds() const override { return graphicsDeviceKinds_.data(); }

    // Stored form, version 2 (settings/BuildConfigurationTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <typename Kind>
    void transferHead(Kind& kind);
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    // Ends the process when dataVersion_ is older than kMinimumDataVersion.
    void checkDataVersion() const;
    void sortClassTypeHashes();

    StringList scenePaths_;
    StringList sceneDataFileNames_;
    StringList preloadPluginNames_;
    StringList auxiliaryNames_;
    ClassHashTable classTypeHashes_;
    ScriptHashTable scriptTypeHashes_;
    BuildFlags flags_;
    StdString auxiliaryText_;
    StdString dataVersion_;
    uint8_t readDamaged_ = 0;
    DynamicArray<int32_t> graphicsDeviceKinds_;
};

BuildConfiguration* getBuildConfigurationManager();
void registerBuildConfigurationClass();

}  // namespace engine
