/*
 * Answers which scenes and type hashes a build contains, and ends the process when the stored data
 * is too old. A read fills the tables, checks the data version and sorts the class hashes;
 * finishSetup then clears refused scene paths, derives one data-file name per scene index and
 * publishes the object through two global access pointers, which the destructor withdraws. Scene
 * look-ups scan the paths in build order, while hash look-ups are binary searches that depend on
 * the order of their tables.
 */
#include "app/settings/BuildConfiguration.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core/io/FileHelpers.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "core/text/VersionNumber.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine {

namespace {

ClassDescriptor gBuildConfigurationDescriptor;

// The object file of scene i's data.
constexpr const char kSceneDataFileFormat[] = "scene%d";

// Folds only A-Z, whatever the locale. Bytes above 127 must match exactly, so accented letters in
// UTF-8 that differ in case count as different.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool hasSceneFolderPrefix(std::string_view path) {
    return pathHasPrefixIgnoreCase(StdString(path), kSceneFolderPrefix);
}

// Builds the value from the last byte down, so bytes[offset] ends up lowest whatever the host's
// byte order: 01 02 followed by six zeros gives 0x0201.
uint64_t littleEndianHalf(const Identifier16& id, int offset) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | id.bytes[offset + i];
    return value;
}

// Uses std::less because a plain < on pointers to unrelated objects has no guaranteed order. The
// hash breaks ties, so records with the same class always land in the same order.
bool classHashLess(const ClassTypeHash& a, const ClassTypeHash& b) {
    if (a.type != b.type) return std::less<const ClassDescriptor*>()(a.type, b.type);
    return identifierLess(a.hash, b.hash);
}

}  // namespace

// This is not a bytewise order: an identifier starting 01 00 (value 1) sorts before one starting
// 00 01 (value 256), where memcmp would say the reverse. The script table is searched in its
// stored order, so a change here would break look-ups in existing data.
bool identifierLess(const Identifier16& a, const Identifier16& b) {
    const uint64_t aLow = littleEndianHalf(a, 0);
    const uint64_t bLow = littleEndianHalf(b, 0);
    if (aLow != bLow) return aLow < bLow;
    return littleEndianHalf(a, 8) < littleEndianHalf(b, 8);
}

BuildConfiguration::BuildConfiguration(MemoryLabel label, int32_t mode)
    : GlobalManagerBase(label, mode), dataVersion_(kDefaultDataVersion), graphicsDeviceKinds_(kMemSmallArray) {
    // The preload plug-ins load once the first settings managers are in place.
    // One entry for every construction would load them once per object ever
    // made (and fill the list after 64), so the entry is added once.
    CallbackList& settingsLoaded = getCallbackHub().firstPhaseFinished();
    if (!settingsLoaded.isRegisteredWithoutUserData(&runPreloadPluginLoader)) settingsLoaded.add(&runPreloadPluginLoader);
}

BuildConfiguration::~BuildConfiguration() {
    // Another instance may have been installed since, so each pointer is cleared only while it
    // still refers to this object.
    if (getBuildConfigurationAccess() == this) setBuildConfigurationAccess(nullptr);
    if (getBuildConfigurationQueries() == this) setBuildConfigurationQueries(nullptr);
    unregisterGlobalManager(this);
}

ClassDescriptor* BuildConfiguration::staticDescriptor() { return &gBuildConfigurationDescriptor; }
const ClassDescriptor* BuildConfiguration::classDescriptor() const { return &gBuildConfigurationDescriptor; }

void BuildConfiguration::finishSetup(int32_t) {
    // A scene path names a place in the data folder: one that leaves it is
    // refused (left empty, so no look-up finds it and loading it fails).
    for (StdString& path : scenePaths_) {
        // The entry is emptied rather than erased, because a scene's position is its build index
        // and erasing would shift every later scene.
        if (!acceptDataPath(&path, "The build configuration's scene path")) path.clear();
    }
    rebuildSceneDataFileNames();
    // Published last, so that users of the access pointers find checked paths and matching file
    // names.
    setBuildConfigurationAccess(this);
    setBuildConfigurationQueries(this);
}

void BuildConfiguration::rebuildSceneDataFileNames() {
    sceneDataFileNames_.resize(scenePaths_.size());
    for (size_t i = 0; i < sceneDataFileNames_.size(); ++i) {
        sceneDataFileNames_[i] = formatString(kSceneDataFileFormat, static_cast<int>(i));
    }
}

StdString BuildConfiguration::sceneDataFileName(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= sceneDataFileNames_.size()) return StdString();
    return sceneDataFileNames_[static_cast<size_t>(index)];
}

int32_t BuildConfiguration::findSceneIndexByPath(std::string_view text) const {
    const int32_t count = getSceneCount();
    if (text.find('/') != std::string_view::npos) {
        for (int32_t i = 0; i < count; ++i) {
            if (equalsIgnoreCase(scenePaths_[i], text)) return i;
        }
        // folder/name stands for the prefix + folder/name + the extension.
        for (int32_t i = 0; i < count; ++i) {
            const StdString& stored = scenePaths_[i];
            StdString candidate = deletePathExtension(stored);
            if (hasSceneFolderPrefix(stored)) candidate = pathAfterFirstComponent(candidate);
            if (equalsIgnoreCase(candidate, text)) return i;
        }
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (equalsIgnoreCase(deletePathExtension(lastPathComponent(scenePaths_[i])), text)) return i;
    }
    return -1;
}

// Levels/Intro becomes Content/Levels/Intro.scene, while content/intro.scene comes back unchanged,
// since both tests ignore case and the text keeps its own spelling.
StdString BuildConfiguration::scenePathFromName(std::string_view name) {
    StdString path;
    if (!hasSceneFolderPrefix(name)) path = kSceneFolderPrefix;
    path.append(name.data(), name.size());
    const size_t extensionLength = sizeof(kSceneFileExtension) - 1;
    if (!endsWithIgnoreCase(path.c_str(), path.size(), kSceneFileExtension, extensionLength)) {
        path += kSceneFileExtension;
    }
    return path;
}

// Needs the order that sortClassTypeHashes sets up, and compares with the same std::less. When
// several records share the class, the search stops at the first, which is the one with the lowest
// hash.
Identifier16 BuildConfiguration::lookupClassTypeHash(const ClassDescriptor* type) const {
    auto found = std::lower_bound(classTypeHashes_.begin(), classTypeHashes_.end(), type,
                                  [](const ClassTypeHash& record, const ClassDescriptor* wanted) {
                                      return std::less<const ClassDescriptor*>()(record.type, wanted);
                                  });
    return found != classTypeHashes_.end() && found->type == type ? found->hash : Identifier16();
}

Identifier16 BuildConfiguration::lookupScriptTypeHash(const Identifier16& key) const {
    auto found = std::lower_bound(
        scriptTypeHashes_.begin(), scriptTypeHashes_.end(), key,
        [](const ScriptTypeHash& record, const Identifier16& wanted) { return identifierLess(record.key, wanted); });
    return found != scriptTypeHashes_.end() && found->key == key ? found->hash : Identifier16();
}

void BuildConfiguration::sortClassTypeHashes() {
    // Descriptor addresses change from run to run, so the stored order says nothing.
    std::sort(classTypeHashes_.begin(), classTypeHashes_.end(), &classHashLess);
}

void BuildConfiguration::checkDataVersion() const {
    const VersionNumber stored(dataVersion_.c_str());
    const VersionNumber minimum(kMinimumDataVersion);
    // A version equal to the minimum passes.
    if (!stored.isLessThan(minimum)) return;
    StdString text = formatString(
        "The build configuration's data version '%s' is older than the oldest this runtime reads ('%s'); "
        "rebuild the game's data. Exiting.",
        dataVersion_.c_str(), kMinimumDataVersion);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
    // _Exit neither flushes the C streams nor runs destructors, so without this flush the report
    // could be lost.
    std::fflush(nullptr);
    // Objects already read from such data cannot be trusted: nothing may go on using them.
    std::_Exit(1);
}

BuildConfiguration* getBuildConfigurationManager() {
    return static_cast<BuildConfiguration*>(
        getGlobalManagerOfClass(kBuildConfigurationSlot, gBuildConfigurationDescriptor));
}

void registerBuildConfigurationClass() {
    registerClassRecord(makeClassRegistration(&gBuildConfigurationDescriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<BuildConfiguration>, kClassNameBuildConfiguration,
                                              kClassIdBuildConfiguration, sizeof(BuildConfiguration), false));
}

}  // namespace engine
