#pragma once
// A shader's runtime data, built from its parsed form: subshaders with their
// passes, default property values, the fallback and the dependencies; which
// subshaders this device supports, which one is active at the shader level,
// which serves each pass category, and the render queue.
//
// Threads: built, resolved and destroyed on the main thread; the queries read
// it while drawing. Memory: runtimes, subshaders and default tables with
// kMemShaderRuntime, arrays with kMemSmallArray. Passes are shared by
// reference (use-passes, fallback copies); each holder releases its own.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "gfx/device/shaders/RenderStates.h"
#include "gfx/device/shaders/StoredPassRecords.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class ProgramSource;
class PropertyTable;
class ShaderPass;
struct ParsedShaderForm;
struct PropertyDescriptionRecord;
struct SubShaderRecord;

// The render queue of a shader without a queue tag.
constexpr int32_t kDefaultRenderQueue = 2000;

// The queue names parseRenderQueue knows (upper case) and their bases.
constexpr int32_t kRenderQueueNameCount = 5;
extern const char* const kRenderQueueNames[kRenderQueueNameCount];
extern const int32_t kRenderQueueBases[kRenderQueueNameCount];

class SubShaderRuntime {
public:
    static SubShaderRuntime* create(int32_t passCapacity);
    explicit SubShaderRuntime(int32_t passCapacity);
    ~SubShaderRuntime();
    SubShaderRuntime(const SubShaderRuntime&) = delete;
    SubShaderRuntime& operator=(const SubShaderRuntime&) = delete;
    // Releases the passes and frees the subshader.
    void destroy();

    // Takes a reference to the pass.
    void appendPass(ShaderPass* pass);
    // Drops unsupported passes (and the passes of the modes and categories they
    // leave); false, with log lines, when none is left or when a pass that
    // must not be missing is unsupported.
    bool checkSupport(const char* shaderName);
    void resolve(const ProgramSource* shader);
    int32_t findPassByMode(int32_t mode) const;
    // Appends every pass of that exact name, with a reference; the number found.
    int32_t findPassesByName(const char* name, DynamicArray<ShaderPass*>& out) const;

    DynamicArray<ShaderPass*> passes = DynamicArray<ShaderPass*>(kMemSmallArray);
    int32_t passCount = 0;
    TagMap tags;
    int32_t level = 0;
    int32_t categoryMask = 0;
    uint8_t hasMode5 = 0;
    uint8_t hasMode4 = 0;
    uint8_t hasReservedVariant = 0;
    uint8_t hasMainCategory = 0;
    uint8_t castsShadows = 1;
    int32_t shadowCasterPassIndex = -1;
    int32_t renderQueue = -1;
};

// A copy holding references to the same passes.
SubShaderRuntime* copySubShaderRuntime(const SubShaderRuntime& source);

struct ShaderDependency {
    EngineString name;
    EngineString shaderName;
};

class ShaderRuntime {
public:
    static ShaderRuntime* create();
    ShaderRuntime();
    ~ShaderRuntime();
    ShaderRuntime(const ShaderRuntime&) = delete;
    ShaderRuntime& operator=(const ShaderRuntime&) = delete;
    // Destroys the subshaders and the default properties and frees the runtime.
    void destroy();

    void setLevelOverride(int32_t level, const ProgramSource* shader);
    int32_t getRenderQueue(int32_t subshaderIndex) const;
    int32_t getTag(int32_t tagId, bool activeOnly) const;
    // The shader name of the first dependency of exactly that name, or null.
    const char* findDependency(const char* name) const;
    void prepareStateForKey(int32_t key, const PropertyTable* passProperties, const PropertyTable* contextProperties);
    // A new table (kMemShaderRuntime) holding the defaults, its arrays under the label.
    PropertyTable* copyDefaultProperties(MemoryLabel label) const;

    // Moves the subshaders that fail their support check to the removed list.
    void removeUnsupportedSubShaders();
    // removeUnsupportedSubShaders, then the removed ones are destroyed.
    void purgeUnsupportedSubShaders();
    void appendFallbackSubShaders(DynamicArray<ObjectReference>* references);
    void checkDependenciesAndLink(DynamicArray<ObjectReference>* references);

    int32_t subShaderCount() const { return subShaders.size(); }
    SubShaderRuntime* activeSubShaderRuntime() const {
        return activeSubShader >= 0 && activeSubShader < subShaders.size() ? subShaders[activeSubShader] : nullptr;
    }

    DynamicArray<SubShaderRuntime*> subShaders = DynamicArray<SubShaderRuntime*>(kMemSmallArray);
    DynamicArray<SubShaderRuntime*> removedSubShaders = DynamicArray<SubShaderRuntime*>(kMemSmallArray);
    int32_t categorySubShader[kPassCategoryCount] = {-1, -1, -1, -1, -1, -1};
    int32_t activeSubShader = 0;
    int32_t renderQueue = kDefaultRenderQueue;
    int32_t levelOverride = -1;
    uint8_t tag10Flag = 0;
    int32_t tagChoice = 0;
    uint8_t anyMainCategory = 0;
    DynamicArray<PropertyNameId> statePropertyIds = DynamicArray<PropertyNameId>(kMemSmallArray);
    PropertyTable* defaultProperties = nullptr;
    EngineString name;
    EngineString secondName;
    EngineString fallbackName;
    DynamicArray<ShaderDependency> dependencies = DynamicArray<ShaderDependency>(kMemSmallArray);
};

// Null when no subshader is left (two log lines unless the form is quiet).
// dependenciesComplete false empties the references first.
ShaderRuntime* buildShaderRuntime(const ParsedShaderForm& form, DynamicArray<ObjectReference>* dependencyReferences,
                                  bool dependenciesComplete, const ProgramSource* shader);
// shader may be null (reports then carry no name or instance).
void resolveSubShaders(ShaderRuntime& runtime, const ProgramSource* shader);
PropertyTable* buildDefaultProperties(const DynamicArray<PropertyDescriptionRecord>& descriptions);
// True with *out set when the text (any case) is a queue name, alone or followed by a signed number.
bool parseRenderQueue(const char* text, int32_t* out);
EngineString toUpperAscii(const char* text);

// The texts of the tag whose value chooses among two render paths (tagChoice):
// the key, and the second value (the first is the affirmative value).
extern const char* const kPathChoiceTagName;
extern const char* const kPathChoiceSecondValue;
// The tag and value that mark passes of the deferred-shading path, dropped
// when the device cannot shade deferred.
extern const char* const kDeferredPassTagName;
extern const char* const kDeferredPassTagValue;

}  // namespace engine
