// The calls of scripts on the current quality level, the scene's environment
// and probe-set settings, geometric questions (frustum planes, box tests, the
// bounds of points), baked light probes and their sampling, the display modes
// and objects by instance id. All static but the probe-set calls.

#include <cstring>

#include "app/display/DisplayManager.h"
#include "app/settings/QualitySettings.h"
#include "app/settings/SceneTextureSettings.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/textures/CubemapTexture.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/probes/BakedProbeSet.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/ReflectionProbeSelection.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "math/SphericalHarmonics.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "render/camera/CameraComponent.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderPathPasses.h"
#include "renderers/RendererBase.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

// The planes a box test looks at, at most.
constexpr int32_t kMaxTestedPlanes = 32;
// Sets both the smallest array calculateFrustumPlanes accepts and the plane count for which
// testPlanesAgainstBox takes its dedicated frustum test.
constexpr int32_t kFrustumPlaneCount = 6;

// Gives null when there is no class cache, so a caller has to test the result before it creates an
// array or object of that class.
ScriptClass* cachedClassOf(int32_t index) {
    ScriptClassCache* cache = getScriptClassCache();
    return cache != nullptr ? cache->classAt(index) : nullptr;
}
// Id 0 stands for an unset texture and is not looked up at all. An id that no longer resolves
// gives null as well, so a script sees the same null for both cases.
ScriptObject* textureWrapperOf(InstanceId id) {
    ReflectedObject* object = id != 0 ? resolveInstanceId(id) : nullptr;
    return object != nullptr ? getOrCreateScriptWrapper(object) : nullptr;
}

// ---- Quality level ----

// A field of the current level; the defaults' value without a manager.
template <auto Member>
auto qualityField() {
    // The field is returned by value, so a script gets a copy and later changes to the level don't
    // reach it.
    return callStatic([] {
        QualityLevelManager* manager = getQualityLevelManager();
        if (manager == nullptr) {
            // Built once, on the first call that finds no manager, and shared by later calls for
            // the same field. Both return paths yield the same type because the deduced return
            // type drops the const of the defaults.
            static const QualityLevel defaults;
            return defaults.*Member;
        }
        return manager->current().*Member;
    });
}
// Same read as qualityField, with the value passed through scriptBoolResult so that the script
// side receives a one-byte flag. Use it in the call table for fields that scripts see as a bool.
template <auto Member>
uint8_t qualitySwitch() {
    return scriptBoolResult(qualityField<Member>());
}
// The vector goes out through the pointer instead of the return value, which is why this field
// needs its own function and can't be listed as a plain qualityField entry.
void getFourCascadeSplits(Vector3* out) { writeScriptValue(out, qualityField<&QualityLevel::fourCascadeSplits>()); }

ScriptArray* getLevelNames() {
    return callStatic([]() -> ScriptArray* {
        ScriptManager* scripts = getScriptManager();
        ScriptClass* stringClass = scripts != nullptr ? scripts->commonClasses().stringClass : nullptr;
        // Without the string class no array can be made, so the result is null. A missing quality
        // manager is different: it leaves the name list empty and the script gets an array of
        // length 0.
        if (stringClass == nullptr) return nullptr;
        QualityLevelManager* manager = getQualityLevelManager();
        // Held in a local for the whole loop, so the character pointers passed on below stay valid
        // while the script strings are created.
        const DynamicArray<EngineString> names =
            manager != nullptr ? manager->getLevelNames() : DynamicArray<EngineString>();
        ScriptArray* array = newScriptArray(stringClass, int32_t(kScriptArrayRefSize), names.size());
        // The null test sits in the loop condition, so a failed array creation skips the loop and
        // falls through to return null.
        for (int32_t i = 0; array != nullptr && i < names.size(); ++i) {
            // The length is passed explicitly, so the script string is sized from the native
            // string's own size and not from a search for a terminator.
            ScriptString* name = newScriptStringWithLength(names[i].c_str(), uint32_t(names[i].size()));
            scriptArraySetRef(array, i, reinterpret_cast<ScriptObject*>(name));
        }
        return array;
    });
}

// ---- Scene settings ----

ScriptObject* getSkyboxMaterial() {
    return callStatic([]() -> ScriptObject* {
        SceneEnvironmentSettings* settings = getSceneEnvironmentSettings();
        // A missing settings object and an unset skybox both come out as null, so a script can't
        // tell them apart.
        MaterialAsset* material = settings != nullptr ? settings->getSkyboxMaterial() : nullptr;
        return material != nullptr ? getOrCreateScriptWrapper(material) : nullptr;
    });
}
// The setters of this group share one shape: with no settings object the call does nothing and
// raises no error. The converted argument is handed on untested, so the native setter has to cope
// with null.
void setSkyboxMaterial(ScriptObject* material) {
    callStatic([material] {
        if (SceneEnvironmentSettings* settings = getSceneEnvironmentSettings()) {
            settings->setSkyboxMaterial(scriptArgumentOfClass<MaterialAsset>(material));
        }
    });
}
// Only a setter is bound for the sun light; unlike the skybox, scripts have no call here that
// reads it back.
void setSunLight(ScriptObject* light) {
    callStatic([light] {
        if (SceneEnvironmentSettings* settings = getSceneEnvironmentSettings()) {
            settings->setSunLight(scriptArgumentOfClass<LightComponent>(light));
        }
    });
}
void setCustomReflection(ScriptObject* cubemap) {
    callStatic([cubemap] {
        if (SceneEnvironmentSettings* settings = getSceneEnvironmentSettings()) {
            settings->setCustomReflection(scriptArgumentOfClass<CubemapTexture>(cubemap));
        }
    });
}
void setProbeSet(ScriptObject* set) {
    callStatic([set] {
        // The probe set lives in the texture settings, as the texture pairs do, and not in the
        // environment settings that the three setters above use.
        if (SceneTextureSettings* settings = getSceneTextureSettings()) {
            settings->setProbeSet(scriptArgumentOfClass<BakedProbeSet>(set));
        }
    });
}

// Texture pairs: script objects whose two fields after the header hold two
// texture wrappers (null for unset or gone textures).
ScriptArray* getTexturePairs() {
    return callStatic([]() -> ScriptArray* {
        SceneTextureSettings* settings = getSceneTextureSettings();
        ScriptClass* pairClass = cachedClassOf(kScriptCacheTexturePairClass);
        // Tested before anything is created, because the class is needed both for the array and
        // for each pair object.
        if (pairClass == nullptr) return nullptr;
        // Missing settings give a count of 0. The loop below relies on this: it dereferences the
        // settings without a test, and can do so because it runs only when the count is above
        // zero.
        const int32_t count = settings != nullptr ? settings->texturePairs().size() : 0;
        ScriptArray* array = newScriptArray(pairClass, int32_t(kScriptArrayRefSize), count);
        for (int32_t i = 0; array != nullptr && i < count; ++i) {
            const TexturePair& pair = settings->texturePairs()[i];
            ScriptObject* object = newScriptObject(pairClass);
            // If a pair object can't be created, the array goes back as it stands, with the pairs
            // before this index already stored.
            if (object == nullptr) return array;
            // The two references lie directly behind the header: the first at
            // kScriptWrapperNativeOffset, the second one pointer size later, which is 8 bytes
            // further on a 64-bit build. setTexturePairs reads the same two places, so a change of
            // the managed pair's fields has to be made in both functions.
            char* fields = reinterpret_cast<char*>(object) + kScriptWrapperNativeOffset;
            scriptStoreRef(fields, textureWrapperOf(pair.first.instanceId));
            scriptStoreRef(fields + sizeof(void*), textureWrapperOf(pair.second.instanceId));
            scriptArraySetRef(array, i, object);
        }
        return array;
    });
}
void setTexturePairs(ScriptArray* pairs) {
    callStatic([pairs] {
        // A null array counts as an empty one, so passing null replaces the current pairs with
        // none.
        const int32_t count = pairs != nullptr ? getScriptArrayLengthApi(pairs) : 0;
        // The pairs are gathered here first and handed to the settings only after the loop. A null
        // element at index 2, say, therefore leaves the scene's old pairs whole instead of
        // replacing the first two.
        DynamicArray<TexturePair> native(kMemScratch);
        native.resize(count);
        for (int32_t i = 0; i < count; ++i) {
            ScriptObject* object = getScriptArrayRef(pairs, i);
            if (object == nullptr) {
                // The scratch storage is emptied and given back before the error is raised, so the
                // array holds no memory at that point.
                native.clear();
                native.shrinkToSize();
                raiseNullReferenceErrorFormatted("Texture pair %d of the array is null", i);
                return;
            }
            ScriptObject* first = nullptr;
            ScriptObject* second = nullptr;
            const char* fields = reinterpret_cast<const char*>(object) + kScriptWrapperNativeOffset;
            // The reference is copied out as bytes, which avoids reading the object's memory
            // through a pointer of another type.
            std::memcpy(&first, fields, sizeof first);
            std::memcpy(&second, fields + sizeof(void*), sizeof second);
            // Only the instance ids are kept, not the script references. getTexturePairs later
            // resolves these ids and makes the pair objects anew, so a script doesn't get back the
            // same pair objects it passed in.
            native[i].first.instanceId = getInstanceIdFromScriptWrapper(first);
            native[i].second.instanceId = getInstanceIdFromScriptWrapper(second);
        }
        // Reached only when each element was non-null. Without a settings object the gathered
        // pairs are dropped, though a null element has still raised its error by then.
        if (SceneTextureSettings* settings = getSceneTextureSettings()) settings->setTexturePairs(native);
    });
}

// The camera's skybox drawn now; a null camera draws nothing.
void renderSkyboxForCamera(int32_t, ScriptObject* camera) {
    // The integer parameter is unnamed and unused, but it is part of the signature that the call
    // table exposes, so it has to stay as long as the managed declaration passes it.
    callStatic([camera] {
        if (CameraComponent* native = scriptArgumentOfClass<CameraComponent>(camera)) renderCameraSkybox(*native);
    });
}

// ---- Geometry ----

// Six planes into elements 0..5; a shorter array is refused before any write.
void calculateFrustumPlanes(const Matrix4x4* matrix, ScriptArray* planes) {
    callStatic([&] {
        if (planes == nullptr) {
            raiseScriptArgumentNullError("planes");
            return;
        }
        const int32_t length = getScriptArrayLengthApi(planes);
        // A longer array is accepted: with 8 elements, the first six are written and elements 6
        // and 7 keep what they held.
        if (length < kFrustumPlaneCount) {
            raiseScriptInvalidArgumentError("The plane array holds %d planes; the frustum has %d", length,
                                            kFrustumPlaneCount);
            return;
        }
        // The planes are worked out in a local and copied over in one block, so the script array's
        // element type must have exactly the layout of Plane.
        Plane out[kFrustumPlaneCount];
        extractFrustumPlanes(readScriptValue<Matrix4x4>(matrix), out);
        std::memcpy(getScriptArrayElementAddress(planes, 0, int32_t(sizeof(Plane))), out, sizeof out);
    });
}

// The box against at most the first 32 planes; no planes: true.
uint8_t testPlanesAgainstBox(ScriptArray* planes, const AABB* box) {
    return callStatic([&]() -> uint8_t {
        if (planes == nullptr) {
            raiseScriptArgumentNullError("planes");
            return 0;
        }
        // With 40 planes only elements 0 to 31 are tested and the last eight have no say in the
        // verdict. Scripts that pass more than the limit get no error.
        int32_t count = getScriptArrayLengthApi(planes);
        if (count > kMaxTestedPlanes) count = kMaxTestedPlanes;
        // Returns before the address of element 0 is taken, since an empty array has no such
        // element.
        if (count <= 0) return 1;
        // The array's planes in place: its elements are 16-byte aligned plane records.
        const auto* tested = static_cast<const Plane*>(getScriptArrayElementAddress(planes, 0, int32_t(sizeof(Plane))));
        const AABB value = readScriptValue<AABB>(box);
        // A frustum's six planes take the four-lane test (the same verdict bit for bit).
        if (count == kFrustumPlaneCount) return scriptBoolResult(intersectAABBFrustum(value, tested));
        // Takes the counts from 1 to 32 other than six. The planes are read straight from the
        // script array, so nothing is copied however many there are.
        return scriptBoolResult(intersectAABBPlanes(value, tested, count));
    });
}

// Runs the points through the matrix and writes the box around the results. On either error the
// function leaves before the write, so the output box keeps its earlier contents.
void boundsOfTransformedPoints(ScriptArray* points, const Matrix4x4* matrix, AABB* out) {
    callStatic([&] {
        if (points == nullptr) {
            raiseScriptArgumentNullError("points");
            return;
        }
        const int32_t count = getScriptArrayLengthApi(points);
        // An empty array is an error here, whereas testPlanesAgainstBox answers true for one: a
        // verdict over no planes can be defined, but a box around no points has no minimum or
        // maximum.
        if (count == 0) {
            raiseScriptInvalidArgumentError("The bounds of no points are undefined: the point array is empty");
            return;
        }
        const Matrix4x4 transform = readScriptValue<Matrix4x4>(matrix);
        AABB box;
        // Reads the points in place from the script array, so its elements must be laid out as
        // Vector3 with no gaps. Only the matrix is copied to a local first.
        aabbFromPoints(box, &transform,
                       static_cast<const Vector3*>(getScriptArrayElementAddress(points, 0, int32_t(sizeof(Vector3)))),
                       count);
        writeScriptValue(out, box);
    });
}

// ---- Light probes ----


// The scene's probes blended at the position (from the renderer's cached
// cell when one is given), else the scene's ambient harmonics.
void getInterpolatedLightProbe(const Vector3* position, ScriptObject* renderer, SphericalHarmonicsL2* out) {
    callStatic([&] {
        // A local set of camera parameters, filled without a camera, because the probe lookup and
        // the sampling below take their input from this structure.
        CameraRenderParams params;
        fillCameraRenderParams(params);
        if (SceneEnvironmentSettings* settings = getSceneEnvironmentSettings()) {
            // Replaces the ambient term left by fillCameraRenderParams with the one the scene has
            // in use. It must happen before the sample source is built from the parameters, or the
            // fallback would use the old term. The size is that of the destination, so both
            // coefficient blocks must match.
            std::memcpy(params.ambientHarmonics, settings->ambientProbeInUse().coefficients,
                        sizeof params.ambientHarmonics);
        }
        LightProbeInterpolation lookup;
        RendererBase* native = scriptArgumentOfClass<RendererBase>(renderer);
        // A starting cell for the search, with -1 standing for no hint. The renderer's hint is
        // only read: the cell found for this position isn't written back to it.
        lookup.cell = native != nullptr ? native->renderData.probeTetrahedronHint : -1;
        // Has to run before probeShAt, which takes the lookup that this call completes for the
        // position.
        findProbeTetrahedron(params, readScriptValue<Vector3>(position), lookup);
        SphericalHarmonicsL2 sample;
        probeShAt(probeSampleSourceFromParams(params), lookup, sample);
        writeScriptValue(out, sample);
    });
}

// Makes a script array of plain values and fills it with one block copy. The assertion compares
// sizes only, so the order of the fields in the native and managed types has to be kept equal by
// hand.
template <typename Element, typename Source>
ScriptArray* valueArray(int32_t classIndex, const Source* data, int32_t count) {
    static_assert(sizeof(Element) == sizeof(Source));
    ScriptClass* elementClass = cachedClassOf(classIndex);
    if (elementClass == nullptr) return nullptr;
    ScriptArray* array = newScriptArray(elementClass, int32_t(sizeof(Element)), count);
    // With a count of 0 the copy is skipped and an empty array is returned, so the source pointer
    // may be null in that case, as it can be for an empty vector.
    if (array != nullptr && count > 0) {
        std::memcpy(getScriptArrayElementAddress(array, 0, int32_t(sizeof(Element))), data, size_t(count) * sizeof(Element));
    }
    return array;
}

// The script receives a copy, so writing to the array's elements leaves the probe set as it was.
ScriptArray* getProbePositions(ScriptObject* self) {
    return callOnReceiver<BakedProbeSet>(self, [](BakedProbeSet& set) {
        return valueArray<Vector3>(kScriptCacheVector3Class, set.positions().data(), set.positions().size());
    });
}
// Also a copy. To change the probes' lighting, a script edits this array and passes it to
// setProbeCoefficients, which wants the same number of elements back.
ScriptArray* getProbeCoefficients(ScriptObject* self) {
    return callOnReceiver<BakedProbeSet>(self, [](BakedProbeSet& set) {
        return valueArray<SphericalHarmonicsL2>(kScriptCacheHarmonicsClass, set.coefficients().data(),
                                                set.coefficients().size());
    });
}
void setProbeCoefficients(ScriptObject* self, ScriptArray* coefficients) {
    callOnReceiver<BakedProbeSet>(self, [coefficients](BakedProbeSet& set) {
        const int32_t count = coefficients != nullptr ? getScriptArrayLengthApi(coefficients) : 0;
        // The whole set is replaced or nothing is: for a set of 5 probes, an array of 4 raises the
        // error and so does null, which counts as 0. Null passes only when the set has no probes.
        if (count != set.getProbeCount()) {
            raiseScriptInvalidArgumentError("The probe set holds %d probes; %d coefficient sets were given",
                                            set.getProbeCount(), count);
            return;
        }
        // Equal counts of 0 leave nothing to store, and the array may be null here, so its element
        // address must not be asked for.
        if (count == 0) return;
        set.setCoefficients(static_cast<const SphericalHarmonicsL2*>(getScriptArrayElementAddress(
                                coefficients, 0, int32_t(sizeof(SphericalHarmonicsL2)))),
                            count);
    });
}
// Gives the number that setProbeCoefficients compares against, so a script can size its array by
// it.
int32_t getProbeCount(ScriptObject* self) {
    return callOnReceiver<BakedProbeSet>(self, [](BakedProbeSet& set) { return set.getProbeCount(); });
}

// The reflection probes the renderer's shaders would blend, with their
// weights: new arrays of probes and of weights through the two references
// (the managed side fills its list from them); the count.
int32_t collectBlendProbes(ScriptObject* renderer, ScriptArray** probes, ScriptArray** weights) {
    return callStatic([&]() -> int32_t {
        RendererBase* native = scriptArgumentOfClass<RendererBase>(renderer);
        if (native == nullptr) {
            raiseNullReferenceErrorFormatted("The renderer argument is null");
            return 0;
        }
        ScriptManager* scripts = getScriptManager();
        ScriptClass* probeClass = scriptClassForNativeClass(CubemapCaptureProbe::staticDescriptor());
        ScriptClass* floatClass = scripts != nullptr ? scripts->commonClasses().singleClass : nullptr;
        // Both classes are looked up before any probe is collected. If one is missing the result
        // is 0 and the two references stay untouched, so the managed side must not read them as
        // fresh arrays on a count of 0.
        if (probeClass == nullptr || floatClass == nullptr) return 0;
        const AABB box = native->getWorldBounds();
        const InstanceId anchorId = native->probeAnchor.instanceId;
        ReflectedObject* anchor = anchorId != 0 ? resolveInstanceId(anchorId) : nullptr;
        // The anchor is kept only if it still resolves and really is a transform; the type test is
        // what makes the static cast valid. Otherwise null is passed on, just as for a renderer
        // with no anchor.
        TransformComponent* anchorTransform =
            anchor != nullptr && anchor->isDerivedFrom(*TransformComponent::staticDescriptor())
                ? static_cast<TransformComponent*>(anchor)
                : nullptr;
        // The probe mode is packed into the render flags: the mask isolates its bits and the shift
        // brings them down to a small number. Mask and shift must be changed together.
        const int32_t mode =
            int32_t((native->renderData.renderFlags & kRenderFlagReflectionProbeMask) >> kRenderFlagReflectionProbeShift);
        DynamicArray<ProbeWeight> found(kMemScratch);
        collectProbesForRenderer(anchorTransform, box, mode, found);
        const int32_t count = found.size();
        // Two parallel arrays of the same length: the weight at index i belongs to the probe at
        // index i.
        ScriptArray* probeArray = newScriptArray(probeClass, int32_t(kScriptArrayRefSize), count);
        ScriptArray* weightArray = newScriptArray(floatClass, int32_t(sizeof(float)), count);
        // Both arrays must exist before either reference is written, so the caller gets the pair
        // or neither.
        if (probeArray == nullptr || weightArray == nullptr) return 0;
        for (int32_t i = 0; i < count; ++i) {
            // An entry without a probe stores null but still writes its weight below, which keeps
            // the indices of the two arrays in step.
            scriptArraySetRef(probeArray, i, found[i].probe != nullptr ? getOrCreateScriptWrapper(found[i].probe) : nullptr);
            std::memcpy(getScriptArrayElementAddress(weightArray, i, int32_t(sizeof(float))), &found[i].weight,
                        sizeof(float));
        }
        // Stored last, once both arrays are completely filled. With no probes found, the
        // references still receive new arrays, of length 0.
        scriptStoreRef(probes, reinterpret_cast<ScriptObject*>(probeArray));
        scriptStoreRef(weights, reinterpret_cast<ScriptObject*>(weightArray));
        return count;
    });
}

// ---- Displays and objects ----

ScriptArray* getDisplayModes() {
    return callStatic([]() -> ScriptArray* {
        std::vector<DisplayMode> modes;
        // Without a display manager the list stays empty and the script gets an empty array. Null
        // comes back only if the class isn't cached or the array can't be created.
        if (DisplayManager* display = getDisplayManager()) display->listDisplayModes(modes, 0, 0);
        // Element and source are the same native type here, so the size assertion in valueArray
        // can't notice a managed type that differs. The managed display mode has to follow changes
        // to DisplayMode by hand.
        return valueArray<DisplayMode>(kScriptCacheDisplayModeClass, modes.data(), int32_t(modes.size()));
    });
}

ScriptObject* objectFromInstanceId(int32_t id) {
    return callStatic([id]() -> ScriptObject* {
        // Id 0 means no object, as in textureWrapperOf, and is answered without a lookup.
        if (id == 0) return nullptr;
        ReflectedObject* object = resolveInstanceId(id, true);
        return object != nullptr ? getOrCreateScriptWrapper(object) : nullptr;
    });
}

// Adjacent string literals are joined, so "GetLevelNames" becomes
// "Engine.QualityLevels::GetLevelNames". The cast to a plain pointer drops the function's
// signature, so the compiler can't check it against the managed declaration: parameters and return
// type must be kept equal on both sides.
#define ENGINE_QUALITY_CALL(name, function) \
    { "Engine.QualityLevels::" name, reinterpret_cast<const void*>(&function) }
#define ENGINE_SCENE_CALL(name, function) \
    { "Engine.Rendering.SceneSettings::" name, reinterpret_cast<const void*>(&function) }
#define ENGINE_GEOMETRY_CALL(name, function) \
    { "Engine.GeometryTests::" name, reinterpret_cast<const void*>(&function) }
// For the calls made on an object: the functions listed with this prefix take the receiver as
// their first parameter and go through callOnReceiver, while the others use callStatic.
#define ENGINE_PROBE_SET_CALL(name, function) \
    { "Engine.Rendering.BakedProbeSet::" name, reinterpret_cast<const void*>(&function) }

// Each full name must match the managed declaration exactly, so renaming a C++ function is
// harmless but changing a string here is not. The prefix follows the managed class and not the
// subject: the display modes and the instance id lookup are listed under the quality levels.
const BindingCall kCalls[] = {
    ENGINE_QUALITY_CALL("GetShadowMode", qualityField<&QualityLevel::shadowMode>),
    ENGINE_QUALITY_CALL("GetShadowResolution", qualityField<&QualityLevel::shadowResolution>),
    ENGINE_QUALITY_CALL("GetShadowProjection", qualityField<&QualityLevel::shadowProjection>),
    ENGINE_QUALITY_CALL("GetShadowCascadeCount", qualityField<&QualityLevel::shadowCascadeCount>),
    ENGINE_QUALITY_CALL("GetShadowDistance", qualityField<&QualityLevel::shadowDistance>),
    ENGINE_QUALITY_CALL("GetSecondaryDistance", qualityField<&QualityLevel::secondaryDistance>),
    ENGINE_QUALITY_CALL("GetTwoCascadeSplit", qualityField<&QualityLevel::twoCascadeSplit>),
    ENGINE_QUALITY_CALL("GetFourCascadeSplits", getFourCascadeSplits),
    ENGINE_QUALITY_CALL("GetTextureMipLimit", qualityField<&QualityLevel::textureMipLimit>),
    ENGINE_QUALITY_CALL("GetAnisotropicMode", qualityField<&QualityLevel::anisotropicMode>),
    ENGINE_QUALITY_CALL("GetDetailLevelBias", qualityField<&QualityLevel::lodBias>),
    ENGINE_QUALITY_CALL("GetMaximumDetailLevel", qualityField<&QualityLevel::maximumLodLevel>),
    ENGINE_QUALITY_CALL("GetBudgetCount", qualityField<&QualityLevel::budgetCount>),
    ENGINE_QUALITY_CALL("GetFirstSwitch", qualitySwitch<&QualityLevel::depthKeywordEnabled>),
    ENGINE_QUALITY_CALL("GetSecondSwitch", qualitySwitch<&QualityLevel::markedPassesEnabled>),
    ENGINE_QUALITY_CALL("GetRealtimeCaptureProbes", qualitySwitch<&QualityLevel::realtimeCaptureProbesEnabled>),
    ENGINE_QUALITY_CALL("GetFourthSwitch", qualitySwitch<&QualityLevel::billboardOrientationMode>),
    ENGINE_QUALITY_CALL("GetVSyncCount", qualityField<&QualityLevel::vSyncCount>),
    ENGINE_QUALITY_CALL("GetAntiAliasing", qualityField<&QualityLevel::antiAliasingSamples>),
    ENGINE_QUALITY_CALL("GetSkinWeights", qualityField<&QualityLevel::skinWeightCount>),
    ENGINE_QUALITY_CALL("GetUploadTimeSlice", qualityField<&QualityLevel::uploadTimeSlice>),
    ENGINE_QUALITY_CALL("GetUploadBufferSize", qualityField<&QualityLevel::uploadBufferSize>),
    ENGINE_QUALITY_CALL("GetLevelNames", getLevelNames),
    ENGINE_QUALITY_CALL("GetDisplayModes", getDisplayModes),
    ENGINE_QUALITY_CALL("ObjectFromInstanceId", objectFromInstanceId),
    ENGINE_SCENE_CALL("GetSkybox", getSkyboxMaterial),
    ENGINE_SCENE_CALL("SetSkybox", setSkyboxMaterial),
    ENGINE_SCENE_CALL("SetSun", setSunLight),
    ENGINE_SCENE_CALL("SetCustomReflection", setCustomReflection),
    ENGINE_SCENE_CALL("SetProbeSet", setProbeSet),
    ENGINE_SCENE_CALL("GetTexturePairs", getTexturePairs),
    ENGINE_SCENE_CALL("SetTexturePairs", setTexturePairs),
    ENGINE_SCENE_CALL("RenderSkybox", renderSkyboxForCamera),
    ENGINE_SCENE_CALL("GetInterpolatedLightProbeNative", getInterpolatedLightProbe),
    ENGINE_SCENE_CALL("CollectBlendProbesNative", collectBlendProbes),
    ENGINE_GEOMETRY_CALL("CalculateFrustumPlanesNative", calculateFrustumPlanes),
    ENGINE_GEOMETRY_CALL("TestPlanesAABBNative", testPlanesAgainstBox),
    ENGINE_GEOMETRY_CALL("BoundsOfPointsNative", boundsOfTransformedPoints),
    ENGINE_PROBE_SET_CALL("GetPositions", getProbePositions),
    ENGINE_PROBE_SET_CALL("GetCoefficients", getProbeCoefficients),
    ENGINE_PROBE_SET_CALL("SetCoefficients", setProbeCoefficients),
    ENGINE_PROBE_SET_CALL("GetCount", getProbeCount),
};
#undef ENGINE_QUALITY_CALL
#undef ENGINE_SCENE_CALL
#undef ENGINE_GEOMETRY_CALL
#undef ENGINE_PROBE_SET_CALL

}  // namespace

// The one function here visible outside the anonymous namespace. The table has static storage, so
// its entries and name strings remain valid after this call returns.
void registerQualityBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
