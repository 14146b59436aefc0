/*
 * Gives each shader object its runtime data and decides when that data is built, shared, replaced
 * or freed. A loaded shader waits on the shared fallback runtime with its parsed form;
 * ensureRuntimeData builds from the form once and then drops it, and a build that yields no
 * subshader leaves the shader on the fallback. Ownership is not stored: a runtime belongs to a
 * shader when it differs from gSharedFallbackRuntime. Shaders whose programs fail are queued by
 * instance id from the runtime and dealt with later in processShaderSupportQueues. The built-in
 * shaders and the global level are also handled here.
 */
#include "gfx/device/shaders/ShaderAsset.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/log/Log.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/sync/Mutex.h"
#include "core/text/Format.h"
#include "core/text/StringUtils.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ProgramVariantSet.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderRuntimeServices.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ContainerTransfers.h"

namespace engine {

namespace {

ClassDescriptor gShaderAssetDescriptor;

// Caches filled on first request by the getters further down; the destructor clears them when the
// cached shader goes.
ShaderAsset* gFallbackShader = nullptr;
// Borrowed by every shader that has no runtime of its own. Only releaseFallbackRuntimeData
// destroys it, and ownsRuntimeData compares against this pointer, so changing it changes who owns
// what.
ShaderRuntime* gSharedFallbackRuntime = nullptr;
ShaderAsset* gQuadShader = nullptr;
ScriptDrawingShaderState* gScriptDrawingState = nullptr;
ShaderReplacedHandler gShaderReplacedHandler = nullptr;

// The support queues: instance ids, 0 for a null shader.
Mutex gQueueMutex;
// Entries are not checked for duplicates. A repeated id is harmless in the fallback pass, because
// the shader is already on the shared data the second time.
DynamicArray<InstanceId> gRecheckQueue(kMemSmallArray);
DynamicArray<InstanceId> gFallbackQueue(kMemSmallArray);

// Whether the shader whose runtime data is being built has complete
// dependencies: the runtime's look-ups by name search only those then. Builds
// nest (a found shader builds its own), so each build saves and restores it.
bool gBuildingWithCompleteDependencies = false;

// Null when the allocation fails.
ParsedShaderForm* createParsedForm() {
    void* block = memAllocate(sizeof(ParsedShaderForm), 16, kMemShaderRuntime, kAllocQuiet, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) ParsedShaderForm() : nullptr;
}

// Has to run before the shader's runtime data is destroyed or let go, so that the script drawing
// state does not keep an object derived from it. It matches by instance id, not by pointer.
void forgetScriptDrawingObject(const ShaderAsset* shader) {
    if (gScriptDrawingState != nullptr && gScriptDrawingState->shader.instanceId == shader->getInstanceId()) {
        gScriptDrawingState->derived = nullptr;
    }
}

void notifyShaderReplaced(ShaderAsset* shader) {
    if (gShaderReplacedHandler != nullptr) gShaderReplacedHandler(shader);
}

// The live shader of an id, loading it when needed; null for ids of nothing
// and of other classes.
ShaderAsset* findQueuedShader(InstanceId id) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id);
    // The class check makes the cast below valid, as an id may resolve to an object of another
    // class.
    if (object == nullptr || !object->isDerivedFrom(gShaderAssetDescriptor)) return nullptr;
    return static_cast<ShaderAsset*>(object);
}

void collectShaders(DynamicArray<ReflectedObject*>& out) { collectObjectsOfType(&gShaderAssetDescriptor, out, false); }

// Programs that failed on the device were retired by their variant sets; no
// thread draws while the queues are processed, so they are freed now.
void freeRetiredPrograms(ShaderRuntime& runtime) {
    // Collects from the live subshaders and the removed ones, because removing a subshader leaves
    // its passes, and the programs their sets retired, in removedSubShaders. Deletion waits until
    // the walk is over.
    DynamicArray<GpuProgram*> retired(kMemScratch);
    for (const DynamicArray<SubShaderRuntime*>* list : {&runtime.subShaders, &runtime.removedSubShaders}) {
        for (SubShaderRuntime* subShader : *list) {
            for (ShaderPass* pass : subShader->passes) {
                for (ProgramVariantSet* set : pass->stages) {
                    if (set != nullptr) set->takeRetiredPrograms(retired);
                }
            }
        }
    }
    for (GpuProgram* program : retired) deleteGpuProgram(program);
}

// ---- The runtime's services ----

bool findShaderForRuntime(const char* name, DynamicArray<ObjectReference>* references, ShaderRuntime** runtimeOut) {
    *runtimeOut = nullptr;
    // Stands in for a missing reference list, since findShaderByName takes the list by reference.
    DynamicArray<ObjectReference> none(kMemScratch);
    ShaderAsset* shader =
        findShaderByName(name, references != nullptr ? *references : none, gBuildingWithCompleteDependencies);
    if (shader == nullptr) return false;
    *runtimeOut = shader->runtimeData();
    // True means that the shader was found; its runtime may still be null, so callers have to
    // check both.
    return true;
}

// Stores the id and not the pointer, so a shader destroyed before the queue is processed no longer
// resolves and is skipped. The lock lets threads queue while others do the same.
void queueRecheckFromRuntime(const ProgramSource* shader) {
    MutexLock lock(&gQueueMutex);
    gRecheckQueue.push_back(shader != nullptr ? shader->programSourceInstanceId() : 0);
}

void queueFallbackFromRuntime(const ProgramSource* shader) {
    MutexLock lock(&gQueueMutex);
    gFallbackQueue.push_back(shader != nullptr ? shader->programSourceInstanceId() : 0);
}

}  // namespace

void installShaderAssetServices() {
    // Starts from the services already installed and replaces four of them, so that the rest stay
    // in place.
    ShaderRuntimeServices services = shaderRuntimeServices();
    services.findShader = &findShaderForRuntime;
    services.fallbackRuntime = &getSharedFallbackRuntimeData;
    services.queueShaderRecheck = &queueRecheckFromRuntime;
    services.queueShaderFallback = &queueFallbackFromRuntime;
    setShaderRuntimeServices(&services);
}

// ---- Lifecycle ----

ShaderAsset::ShaderAsset(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {
    embeddedBlobs_.bytes = DynamicArray<uint8_t>(kMemSmallArray);
    // No shared fallback data yet means that the global level may not have been set up either, and
    // it is needed before any subshader is resolved.
    if (gSharedFallbackRuntime == nullptr) initGlobalShaderLevel();
    runtimeData_ = gSharedFallbackRuntime;
    parsedForm_ = createParsedForm();
    // Mode 1 skips this step. The other modes resolve against the shared data, which may still be
    // null when the fallback shader itself is being created.
    if (mode != 1 && runtimeData_ != nullptr) resolveAndFindShadowCaster();
}

// Does not free the runtime data: prepareForDestruction must have run first for a shader that owns
// some.
ShaderAsset::~ShaderAsset() {
    if (gFallbackShader == this) gFallbackShader = nullptr;
    if (gQuadShader == this) gQuadShader = nullptr;
    destroyParsedForm();
}

ClassDescriptor* ShaderAsset::staticDescriptor() { return &gShaderAssetDescriptor; }
const ClassDescriptor* ShaderAsset::classDescriptor() const { return &gShaderAssetDescriptor; }

void ShaderAsset::setName(const char* text) {
    if (text == nullptr) text = "";
    shaderName_.assign(text, std::strlen(text));
}

bool ShaderAsset::ownsRuntimeData() const {
    return runtimeData_ != nullptr && runtimeData_ != gSharedFallbackRuntime;
}

// The form was placed in a block from memAllocate, so it needs an explicit destructor call and a
// free with the same label. Clearing the pointer makes a second call do nothing.
void ShaderAsset::destroyParsedForm() {
    if (parsedForm_ == nullptr) return;
    parsedForm_->~ParsedShaderForm();
    memFree(parsedForm_, kMemShaderRuntime);
    parsedForm_ = nullptr;
}

// Detaches the shader from whatever runtime it has, but destroys the runtime only if it is its
// own. The cached shadow pass points into that runtime and has to be cleared with it.
void ShaderAsset::destroyOwnRuntimeData() {
    forgetScriptDrawingObject(this);
    if (ownsRuntimeData()) runtimeData_->destroy();
    runtimeData_ = nullptr;
    shadowCasterPass_ = nullptr;
    shadowCasterPassIndex_ = 0;
}

// Requires runtimeData_ to be set. The pass is looked up after resolving and stays cached until
// the runtime changes.
void ShaderAsset::resolveAndFindShadowCaster() {
    resolveSubShaders(*runtimeData_, this);
    shadowCasterPass_ = findFirstPassByMode(*runtimeData_, kPassModeShadowCaster, &shadowCasterPassIndex_);
}

// Frees what the shader owns while the object is still whole, and tells the handler last, when the
// runtime data and the form are already gone. A shader on the shared data leaves that data alone.
void ShaderAsset::prepareForDestruction() {
    forgetScriptDrawingObject(this);
    if (ownsRuntimeData()) destroyOwnRuntimeData();
    destroyParsedForm();
    notifyShaderReplaced(this);
}

void ShaderAsset::finishSetup(int32_t) { ensureRuntimeData(); }

void ShaderAsset::ensureRuntimeData() {
    // A loaded shader starts on the shared fallback data with its parsed form
    // waiting: it builds. Once the form is gone, the fallback data stays.
    const bool formWaiting = parsedForm_ != nullptr && !ownsRuntimeData();
    // Builds in three cases: a rebuild was requested, there is no runtime at all, or a form is
    // waiting while the shader is on borrowed data. Otherwise repeated calls cost only this test.
    if (!rebuildRequested_ && runtimeData_ != nullptr && !formWaiting) return;
    buildRuntimeData();
    if (runtimeData_ != nullptr) {
        resolveAndFindShadowCaster();
    } else {
        // Reached when neither the build nor the shared fallback gave any data. As runtimeData_
        // stays null, a later call tries again and picks up the fallback once it exists.
        shadowCasterPass_ = nullptr;
        shadowCasterPassIndex_ = 0;
    }
}

void ShaderAsset::buildRuntimeData() {
    rebuildRequested_ = false;
    // The old runtime goes first, because runtimeData_ is overwritten below and would otherwise be
    // lost.
    if (ownsRuntimeData()) destroyOwnRuntimeData();
    // A name in the parsed form wins over one given through setName; an empty one leaves the
    // current name.
    if (parsedForm_ != nullptr && !parsedForm_->name.empty()) shaderName_ = parsedForm_->name;

    // Without a parsed form (it went with an earlier build) nothing is built,
    // and nothing new is logged.
    ShaderRuntime* result = nullptr;
    if (parsedForm_ != nullptr) {
        const bool outer = gBuildingWithCompleteDependencies;
        // findShaderForRuntime takes no such argument, so it reads the flag from this global
        // during the build. Restoring the outer value matters because this build may run inside
        // that of another shader.
        gBuildingWithCompleteDependencies = dependenciesComplete_;
        result = buildShaderRuntime(*parsedForm_, &dependencies_, dependenciesComplete_, this);
        gBuildingWithCompleteDependencies = outer;
    }
    // The form is used up whether or not the build worked, so a failed build is not repeated; the
    // embedded blobs go with it.
    destroyParsedForm();
    embeddedBlobs_.bytes = DynamicArray<uint8_t>(kMemSmallArray);
    shadowCasterPass_ = nullptr;
    shadowCasterPassIndex_ = 0;

    if (result != nullptr && result->subShaderCount() > 0) {
        runtimeData_ = result;
        return;
    }
    // Only a runtime that was built but came out empty is reported and destroyed. A null result,
    // such as from a missing form, falls back silently.
    if (result != nullptr) {
        logMessagef("A shader's runtime data was built without any subshader.\n");
        logMessagef("Shader '%s' falls back to the built-in fallback shader.\n", getName());
        const StdString text = formatString("Shader '%s' has no subshader that can run", getName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        result->destroy();
    }
    // May be null when the fallback shader has not been loaded yet.
    runtimeData_ = gSharedFallbackRuntime;
}

// Never hands out the shared data, which a caller could otherwise change for all shaders on it. A
// shader on the fallback is detached, marked for rebuilding and gives null; the next
// ensureRuntimeData then builds it, or returns it to the fallback if its form is gone.
ShaderRuntime* ShaderAsset::getOwnRuntimeData() {
    if (runtimeData_ != nullptr && runtimeData_ == gSharedFallbackRuntime) {
        runtimeData_ = nullptr;
        shadowCasterPass_ = nullptr;
        shadowCasterPassIndex_ = 0;
        rebuildRequested_ = true;
        return nullptr;
    }
    return runtimeData_;
}

// ---- Queries ----

bool ShaderAsset::isSupported() const { return runtimeData_ != gSharedFallbackRuntime; }

int32_t ShaderAsset::getActiveSubShaderIndex() const {
    return runtimeData_ != nullptr ? runtimeData_->activeSubShader : 0;
}

// The index is relative to the subshader that holds the returned pass. It is 0 on failure too, so
// callers must test the pointer.
ShaderPass* ShaderAsset::findShadowCasterPass(int32_t subShaderIndex, int32_t* passIndex) const {
    *passIndex = 0;
    if (runtimeData_ == nullptr || subShaderIndex < 0 || subShaderIndex >= runtimeData_->subShaderCount()) {
        return nullptr;
    }
    const SubShaderRuntime* subShader = runtimeData_->subShaders[subShaderIndex];
    if (!subShader->castsShadows) return nullptr;
    const int32_t index = subShader->shadowCasterPassIndex;
    // A subshader that casts shadows without a shadow pass of its own borrows the first one found
    // in the whole runtime, together with that pass's index.
    if (index < 0) {
        *passIndex = shadowCasterPassIndex_;
        return shadowCasterPass_;
    }
    if (index >= subShader->passes.size()) return nullptr;
    *passIndex = index;
    return subShader->passes[index];
}

int32_t ShaderAsset::findSubShaderByTag(int32_t tagId, int32_t valueId) const {
    if (runtimeData_ == nullptr) return -1;
    for (int32_t i = 0; i < runtimeData_->subShaderCount(); ++i) {
        // INT32_MIN marks a missing tag, so a subshader without the tag does not match even if
        // valueId is INT32_MIN.
        const int32_t value = runtimeData_->subShaders[i]->tags.find(tagId, INT32_MIN);
        if (value != INT32_MIN && value == valueId) return i;
    }
    return -1;
}

// Searches only the active subshader, unlike findSubShaderByTag, and the result is an index into
// its passes.
int32_t ShaderAsset::findPassByTag(int32_t tagId, int32_t valueId) const {
    const SubShaderRuntime* active = runtimeData_ != nullptr ? runtimeData_->activeSubShaderRuntime() : nullptr;
    if (active == nullptr) return -1;
    for (int32_t i = 0; i < active->passes.size(); ++i) {
        const ShaderPass* pass = active->passes[i];
        if (pass == nullptr) continue;
        const int32_t value = pass->tags.find(tagId, INT32_MIN);
        if (value != INT32_MIN && value == valueId) return i;
    }
    return -1;
}

// Looks the name up through the shader's own dependency list. A key with no entry or an empty name
// gives null without any search.
ShaderAsset* ShaderAsset::findDependencyShader(const char* key) {
    if (runtimeData_ == nullptr) return nullptr;
    const char* name = runtimeData_->findDependency(key);
    if (name == nullptr || name[0] == 0) return nullptr;
    return findShaderByName(name, dependencies_, dependenciesComplete_);
}

// The caller gets a table of its own in both cases: a copy of the defaults, or an empty one when
// there is no runtime.
PropertyTable* ShaderAsset::createDefaultPropertyTable(MemoryLabel label) const {
    if (runtimeData_ != nullptr) return runtimeData_->copyDefaultProperties(label);
    void* memory = memAllocate(sizeof(PropertyTable), alignof(PropertyTable), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    return new (memory) PropertyTable(label);
}

void ShaderAsset::setLevelOverride(int32_t level) {
    // An unchanged level is skipped, which avoids needless work in the runtime.
    if (runtimeData_ != nullptr && level != runtimeData_->levelOverride) runtimeData_->setLevelOverride(level, this);
}

// Goes through the subshaders in order, active or not, and returns the first match. The tag stores
// an id, so its text is compared with the mode's name, ignoring case; a pass without a mode tag
// gives -1 and is passed over.
ShaderPass* findFirstPassByMode(const ShaderRuntime& runtime, int32_t mode, int32_t* passIndex) {
    *passIndex = 0;
    if (mode < 0 || mode >= kPassModeCount) return nullptr;
    for (const SubShaderRuntime* subShader : runtime.subShaders) {
        for (int32_t i = 0; i < subShader->passes.size(); ++i) {
            ShaderPass* pass = subShader->passes[i];
            const int32_t value = pass->tags.find(kTagMode, -1);
            if (value >= 0 && compareIgnoreCase(tagIdToName(value), passModeNames[mode]) == 0) {
                *passIndex = i;
                return pass;
            }
        }
    }
    return nullptr;
}

// ---- Stored form ----

void ShaderAsset::transferSafeRead(ConvertingReader& transfer) {
    // All the stored-form transfers handle the base class first and then the same storedFields.
    // Reading and writing must keep this order, or the stored data no longer lines up.
    NamedAsset::transferSafeRead(transfer);
    convertStoredShaderForm(transfer, storedFields());
}

void ShaderAsset::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    schemaStoredShaderForm(transfer, storedFields());
}

void ShaderAsset::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    readStoredShaderForm<true>(transfer, storedFields());
}

void ShaderAsset::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    readStoredShaderForm<false>(transfer, storedFields());
}

void ShaderAsset::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    writeStoredShaderForm(transfer, storedFields());
}

// Only the dependency list holds references.
void ShaderAsset::transferRemap(ReferenceRemapper& transfer) {
    NamedAsset::transferRemap(transfer);
    remapField(transfer, dependencies_, 0);
}

// Installs the services along with the class, so runtimes can look up shaders by name and queue
// them from here on.
void registerShaderAssetClass() {
    registerClassRecord(makeClassRegistration(&gShaderAssetDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<ShaderAsset>, kClassNameShaderAsset,
                                              kClassIdShaderAsset, sizeof(ShaderAsset), false));
    installShaderAssetServices();
}

// ---- The built-in shaders ----

namespace {

// Gives null when there is no resource table or it has no such shader. The runtime data is ensured
// here because the table may return a shader that has not been built yet.
ShaderAsset* findBuiltinShader(const char* name) {
    BuiltinResourceTable* table = getBuiltinResourceTable();
    ReflectedObject* object = table != nullptr ? table->find(&gShaderAssetDescriptor, name) : nullptr;
    if (object == nullptr) return nullptr;
    auto* shader = static_cast<ShaderAsset*>(object);
    shader->ensureRuntimeData();
    return shader;
}

}  // namespace

ShaderAsset* getFallbackShader() {
    if (gFallbackShader != nullptr) return gFallbackShader;
    ShaderAsset* shader = findBuiltinShader(kBuiltinFallbackShaderName);
    if (shader == nullptr) return nullptr;
    gFallbackShader = shader;
    // From here on the fallback shader's runtime is the shared one, so ownsRuntimeData turns false
    // for that shader and destroying it does not free data that others use. A failed look-up
    // caches nothing and is tried again on the next call.
    gSharedFallbackRuntime = shader->runtimeData_;
    return shader;
}

ShaderAsset* getCachedFallbackShader() { return gFallbackShader; }
ShaderRuntime* getSharedFallbackRuntimeData() { return gSharedFallbackRuntime; }
void preloadFallbackShader() { getFallbackShader(); }

ShaderAsset* getBuiltinQuadShader() {
    if (gQuadShader == nullptr) gQuadShader = findBuiltinShader(kBuiltinClearQuadShaderName);
    return gQuadShader;
}

void releaseFallbackRuntimeData() {
    if (gSharedFallbackRuntime != nullptr) {
        // Shaders on the shared data let go of it first: destroyed later, they
        // would take it for their own and free it again.
        DynamicArray<ReflectedObject*> shaders(kMemScratch);
        // Walks all shaders because nothing records which of them borrow the shared data.
        collectShaders(shaders);
        for (ReflectedObject* object : shaders) {
            auto* shader = static_cast<ShaderAsset*>(object);
            if (shader->runtimeData_ != gSharedFallbackRuntime) continue;
            forgetScriptDrawingObject(shader);
            shader->runtimeData_ = nullptr;
            shader->shadowCasterPass_ = nullptr;
            shader->shadowCasterPassIndex_ = 0;
        }
        gSharedFallbackRuntime->destroy();
        gSharedFallbackRuntime = nullptr;
    }
    if (gFallbackShader != nullptr) gFallbackShader->runtimeData_ = nullptr;
    resetGlobalShaderLevelFlag();
}

// ---- Levels ----

int32_t getGlobalShaderLevel() { return globalShaderLevel; }

void setGlobalShaderLevel(int32_t level) {
    // Subshaders are resolved against the global level, so a change has to reach the runtime of
    // every existing shader; setting the same level again does no work.
    if (level == globalShaderLevel) return;
    globalShaderLevel = level;
    DynamicArray<ReflectedObject*> shaders(kMemScratch);
    collectShaders(shaders);
    for (ReflectedObject* object : shaders) {
        ShaderRuntime* runtime = static_cast<ShaderAsset*>(object)->runtimeData();
        if (runtime != nullptr) resolveSubShaders(*runtime, nullptr);
    }
}

// ---- Support queues ----

void queueShaderRecheck(const ShaderAsset* shader) { queueRecheckFromRuntime(shader); }
void queueShaderFallback(const ShaderAsset* shader) { queueFallbackFromRuntime(shader); }

// Must run while no thread draws, because it frees programs and whole runtimes. Rechecks come
// before fallbacks, so a shader that loses its last subshader is moved to the fallback in the same
// call. The queue lock is held throughout, including during the handler call at the end.
void processShaderSupportQueues() {
    MutexLock lock(&gQueueMutex);
    if (gRecheckQueue.empty() && gFallbackQueue.empty()) return;
    for (int32_t i = 0; i < gRecheckQueue.size(); ++i) {
        ShaderAsset* shader = findQueuedShader(gRecheckQueue[i]);
        // Skips shaders that are gone and those on the shared data, whose subshaders must not be
        // removed on behalf of one borrower.
        if (shader == nullptr || !shader->ownsRuntimeData()) continue;
        ShaderRuntime& runtime = *shader->runtimeData_;
        runtime.removeUnsupportedSubShaders();
        freeRetiredPrograms(runtime);
        // The cached pass may belong to a subshader just removed, so it is looked up again; a
        // shader that had none is left as it is.
        if (shader->shadowCasterPass_ != nullptr) {
            shader->shadowCasterPass_ =
                findFirstPassByMode(runtime, kPassModeShadowCaster, &shader->shadowCasterPassIndex_);
        }
        if (runtime.subShaderCount() == 0) gFallbackQueue.push_back(gRecheckQueue[i]);
    }
    gRecheckQueue = DynamicArray<InstanceId>(kMemSmallArray);
    for (int32_t i = 0; i < gFallbackQueue.size(); ++i) {
        ShaderAsset* shader = findQueuedShader(gFallbackQueue[i]);
        // Already on the fallback, for example through a duplicate entry. Without this test the
        // shader would be detached and attached again for nothing.
        if (shader == nullptr || shader->runtimeData_ == gSharedFallbackRuntime) continue;
        shader->destroyOwnRuntimeData();
        shader->runtimeData_ = gSharedFallbackRuntime;
    }
    gFallbackQueue = DynamicArray<InstanceId>(kMemSmallArray);
    // One call with null covers the whole batch instead of one call per shader. It is made
    // whenever either queue had an entry, even if no shader changed.
    notifyShaderReplaced(nullptr);
}

// Drops the pending ids without processing them; the shaders keep their current runtime data.
void clearShaderQueues() {
    MutexLock lock(&gQueueMutex);
    gRecheckQueue = DynamicArray<InstanceId>(kMemSmallArray);
    gFallbackQueue = DynamicArray<InstanceId>(kMemSmallArray);
}

// ---- Slots ----

void setScriptDrawingShaderState(ScriptDrawingShaderState* state) { gScriptDrawingState = state; }
void setShaderReplacedHandler(ShaderReplacedHandler handler) { gShaderReplacedHandler = handler; }

}  // namespace engine
