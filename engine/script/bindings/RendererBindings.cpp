// The renderer calls of scripts: the flags, materials, lightmaps, draw group
// and static-batch range every renderer shares; the mesh slot and the rigid
// renderer's extra streams; the deformable renderer's bones, mesh, bounds and
// blend-shape weights; and the small components beside them (the camera's own
// sky, the projector, the occlusion region and the visibility gate).

#include <algorithm>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "drawing/occlusion/VisibilityComponents.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/meshes/MeshAsset.h"
#include "lighting/effects/FlareAsset.h"
#include "lighting/effects/FlareSourceComponent.h"
#include "lighting/lights/ProjectorComponent.h"
#include "lighting/sky/SkyMaterialComponent.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/DeformableMeshRenderer.h"
#include "renderers/RendererBase.h"
#include "renderers/RigidMeshRenderer.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/RenderingArguments.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

using Renderer = RendererBase;

// Kept apart from the raise in setMaterials, which passes it through a "%s" format so that the
// text itself is not read as a format.
constexpr const char kNullMaterialArray[] = "The materials array is null";

// Several modes are packed into renderFlags, each two bits wide, so a field holds 0 to 3. With
// flags of 0x30 and a shift of 4 this gives 3.
uint32_t flagField(const Renderer& r, uint32_t shift) { return (r.renderData.renderFlags >> shift) & 3u; }
void setFlagField(Renderer& r, uint32_t shift, int32_t value) {
    // Clears the two bits and then puts in the new value, leaving the neighbouring fields alone.
    // With flags 0xFF, shift 2 and value 1, the mask leaves 0xF3 and the result is 0xF7. The value
    // is cut to two bits as well, so 5 is stored as 1 and cannot spill into the next field. The
    // word is written directly, with no setter of the renderer involved.
    r.renderData.renderFlags =
        (r.renderData.renderFlags & ~(3u << shift)) | ((static_cast<uint32_t>(value) & 3u) << shift);
}

// The wrapper of the object an id names, null for 0 or a dead id.
ScriptObject* wrapperOfId(InstanceId id) { return id != 0 ? getOrCreateScriptWrapperForId(id) : nullptr; }

// An array of wrappers of the referenced objects, of the script class mapped
// to the element class; null elements for 0 or dead ids.
ScriptArray* newReferenceArray(const DynamicArray<ObjectReference>& references, const ClassDescriptor* elementClass) {
    // Without a script class for the element type no array can be made, and the script gets null
    // instead of an empty array.
    ScriptClass* scriptClass = getScriptClassForNativeType(elementClass);
    if (scriptClass == nullptr) return nullptr;
    // The array is as long as the reference list, dead references included, so element i answers
    // to reference i. Leaving out the dead ones would shift those after them.
    ScriptArray* array = newScriptArray(scriptClass, int32_t(kScriptArrayRefSize), references.size());
    // The null test in the loop condition covers a failed allocation: no element is stored and
    // null is returned.
    for (int32_t i = 0; i < references.size() && array != nullptr; ++i) {
        scriptArraySetRef(array, i, wrapperOfId(references[i].instanceId));
    }
    return array;
}

// ---- Renderer base ----

void setStaticBatchRange(ScriptObject* self, int32_t first, int32_t count) {
    callOnReceiver<Renderer>(self, [first, count](Renderer& r) {
        // The range is kept in 16 bits, so both numbers have to lie in 0..65535. Outside that only
        // the low 16 bits remain: 65536 becomes 0.
        r.setCombinedSubmeshRange(static_cast<uint16_t>(first), static_cast<uint16_t>(count));
    });
}
uint8_t isStaticBatched(ScriptObject* self) {
    // A renderer counts as batched as long as its range holds at least one submesh. Setting a
    // range with count 0 therefore ends the batched state as far as this test goes.
    return callOnReceiver<Renderer>(self,
                                    [](Renderer& r) { return scriptBoolResult(r.renderData.combinedSubmeshCount != 0); });
}
void getLocalToWorld(ScriptObject* self, Matrix4x4* out) {
    callOnReceiver<Renderer>(self, [out](Renderer& r) {
        // The renderer fills a native matrix first, and writeScriptValue then passes it on whole.
        // getWorldToLocal works the same way with the inverse direction.
        Matrix4x4 m;
        r.getLocalToWorld(m);
        writeScriptValue(out, m);
    });
}
void getWorldToLocal(ScriptObject* self, Matrix4x4* out) {
    callOnReceiver<Renderer>(self, [out](Renderer& r) {
        Matrix4x4 m;
        r.getWorldToLocal(m);
        writeScriptValue(out, m);
    });
}
int32_t getShadowCastingMode(ScriptObject* self) {
    return callOnReceiver<Renderer>(self, [](Renderer& r) { return int32_t(r.renderData.shadowCasterMode()); });
}
void setShadowCastingMode(ScriptObject* self, int32_t mode) {
    callOnReceiver<Renderer>(self, [mode](Renderer& r) { r.setShadowCasterMode(mode); });
}
uint8_t getCastsShadows(ScriptObject* self) {
    // This is a yes-or-no view of the mode that getShadowCastingMode returns in full: modes other
    // than 0 all read as true.
    return callOnReceiver<Renderer>(self,
                                    [](Renderer& r) { return scriptBoolResult(r.renderData.shadowCasterMode() != 0); });
}
void setCastsShadows(ScriptObject* self, int32_t value) {
    // True stores mode 1 whatever was there before. Reading the boolean and writing it back
    // therefore turns a mode of 2 into 1; use setShadowCastingMode to keep such a mode.
    callOnReceiver<Renderer>(self, [value](Renderer& r) { r.setShadowCasterMode(scriptBoolArg(value) ? 1 : 0); });
}
uint8_t getReceivesShadows(ScriptObject* self) {
    return callOnReceiver<Renderer>(self, [](Renderer& r) { return scriptBoolResult(r.receivesShadows()); });
}
void setReceivesShadows(ScriptObject* self, int32_t value) {
    callOnReceiver<Renderer>(self, [value](Renderer& r) { r.setReceivesShadows(scriptBoolArg(value)); });
}
int32_t getMotionVectorMode(ScriptObject* self) {
    // Reads the two bits straight from the flags, while the write below goes through the
    // renderer's own setter.
    return callOnReceiver<Renderer>(
        self, [](Renderer& r) { return int32_t(flagField(r, kRenderFlagMotionVectorShift)); });
}
void setMotionVectorMode(ScriptObject* self, int32_t mode) {
    // The mask keeps the mode within its two-bit field, so 4 becomes 0 and 5 becomes 1.
    callOnReceiver<Renderer>(self, [mode](Renderer& r) { r.setMotionVectorMode(mode & 3); });
}
uint8_t getIsVisible(ScriptObject* self) {
    return callOnReceiver<Renderer>(self, [](Renderer& r) { return scriptBoolResult(r.isVisibleNow()); });
}
uint8_t getUsesLightProbes(ScriptObject* self) {
    // Looks at the same two bits that GetLightProbeUsage returns as a number, and answers true for
    // 1, 2 and 3.
    return callOnReceiver<Renderer>(
        self, [](Renderer& r) { return scriptBoolResult(flagField(r, kRenderFlagLightProbeShift) != 0); });
}
void setUsesLightProbes(ScriptObject* self, int32_t value) {
    // Shares its field with SetLightProbeUsage: true replaces a usage of 2 or 3 by 1, and false
    // clears the field.
    callOnReceiver<Renderer>(
        self, [value](Renderer& r) { setFlagField(r, kRenderFlagLightProbeShift, scriptBoolArg(value) ? 1 : 0); });
}
template <uint32_t Shift>
int32_t getFlagMode(ScriptObject* self) {
    return callOnReceiver<Renderer>(self, [](Renderer& r) { return int32_t(flagField(r, Shift)); });
}
template <uint32_t Shift>
void setFlagMode(ScriptObject* self, int32_t mode) {
    // The shift picks the field at compile time, so one body serves both the light probe and the
    // reflection probe usage. A mode above 3 loses its higher bits in setFlagField.
    callOnReceiver<Renderer>(self, [mode](Renderer& r) { setFlagField(r, Shift, mode); });
}

template <ObjectReference RendererDrawInfo::*Field>
ScriptObject* getDrawInfoReference(ScriptObject* self) {
    // The member pointer belongs to RendererDrawInfo and can be applied to a renderer because
    // RendererBase derives from it. A reference of 0 or to an object that is gone reads as null.
    return callOnReceiver<Renderer>(self, [](Renderer& r) { return wrapperOfId((r.*Field).instanceId); });
}
template <ObjectReference RendererDrawInfo::*Field>
void setDrawInfoReference(ScriptObject* self, ScriptObject* object) {
    callOnReceiver<Renderer>(
        self, [object](Renderer& r) { r.*Field = ObjectReference{getInstanceIdFromScriptWrapper(object)}; });
}
ScriptObject* getStaticBatchRoot(ScriptObject* self) {
    return callOnReceiver<Renderer>(self,
                                    [](Renderer& r) { return wrapperOfId(r.combinedRootTransform().instanceId); });
}
void setStaticBatchRoot(ScriptObject* self, ScriptObject* object) {
    callOnReceiver<Renderer>(self, [object](Renderer& r) {
        // Unlike the two references above, the batch root is written through a setter of the
        // renderer and not straight into the field.
        r.setCombinedRootTransform(ObjectReference{getInstanceIdFromScriptWrapper(object)});
    });
}

ScriptObject* getMaterial(ScriptObject* self) {
    return callOnReceiver<Renderer>(self, [](Renderer& r) -> ScriptObject* {
        // Reading has a side effect: it gives the renderer its own copy of the material in slot 0
        // on first access. A script that just wants to look at the material should read
        // getSharedMaterials, which makes no copies.
        MaterialAsset* own = r.getOwnMaterialAt(0, false);
        return own != nullptr ? getOrCreateScriptWrapper(own) : nullptr;
    });
}
void setMaterial(ScriptObject* self, ScriptObject* material) {
    callOnReceiver<Renderer>(self, [material](Renderer& r) {
        // The count is raised to at least 1 first, so that slot 0 exists before it is written. A
        // renderer with no materials gets one slot, while one with three keeps all three and has
        // the first replaced.
        r.setMaterialCount(std::max(r.getMaterialCount(), 1));
        r.setMaterialAt(ObjectReference{getInstanceIdFromScriptWrapper(material)}, 0);
    });
}
// Every material the renderer's own copy, made on first access.
ScriptArray* getMaterials(ScriptObject* self) {
    return callOnReceiver<Renderer>(self, [](Renderer& r) -> ScriptArray* {
        ScriptClassCache* cache = getScriptClassCache();
        ScriptClass* materialClass = cache != nullptr ? cache->classAt(kScriptCacheMaterialClass) : nullptr;
        // The class is looked up before any material is touched, so a missing class gives null
        // without making copies.
        if (materialClass == nullptr) return nullptr;
        const int32_t count = r.getMaterialCount();
        ScriptArray* array = newScriptArray(materialClass, int32_t(kScriptArrayRefSize), count);
        for (int32_t i = 0; i < count && array != nullptr; ++i) {
            // Asks for the renderer's own material in each slot, as getMaterial does for slot 0. A
            // slot without a material stays null in the array, so array index and material slot
            // agree.
            MaterialAsset* own = r.getOwnMaterialAt(i, false);
            scriptArraySetRef(array, i, own != nullptr ? getOrCreateScriptWrapper(own) : nullptr);
        }
        return array;
    });
}
ScriptArray* getSharedMaterials(ScriptObject* self) {
    // Hands out the references the renderer holds now, without copying a material. A change made
    // through one of these wrappers therefore shows on other renderers that use the same material.
    return callOnReceiver<Renderer>(
        self, [](Renderer& r) { return newReferenceArray(r.materials(), MaterialAsset::staticDescriptor()); });
}
void setMaterials(ScriptObject* self, ScriptArray* materials) {
    callOnReceiver<Renderer>(self, [materials](Renderer& r) {
        if (materials == nullptr) {
            raiseNullReferenceErrorFormatted("%s", kNullMaterialArray);
            // Leaves before the count is changed, so a null array raises and the renderer keeps
            // its materials.
            return;
        }
        const int32_t count = getScriptArrayLengthApi(materials);
        // The slot count becomes the array length before the slots are filled, since setMaterialAt
        // needs its slot to exist. Two elements given to a renderer with three materials leave it
        // with two, and an empty array leaves it with none.
        r.setMaterialCount(count);
        for (int32_t i = 0; i < count; ++i) {
            r.setMaterialAt(ObjectReference{getInstanceIdFromScriptWrapper(getScriptArrayRef(materials, i))}, i);
        }
    });
}

void getWorldBounds(ScriptObject* self, AABB* out) {
    callOnReceiver<Renderer>(self, [out](Renderer& r) { writeScriptValue(out, r.getWorldBounds()); });
}
template <int32_t Slot>
int32_t getLightmapIndex(ScriptObject* self) {
    // Slot 0 is the index scripts know as the lightmap index and slot 1 the realtime one, as the
    // table at the end pairs them.
    return callOnReceiver<Renderer>(self, [](Renderer& r) { return r.getLightmapIndex(Slot); });
}
template <int32_t Slot>
void setLightmapIndex(ScriptObject* self, int32_t index) {
    callOnReceiver<Renderer>(self, [index](Renderer& r) { r.setLightmapIndex(index, Slot); });
}
template <int32_t Slot>
void getLightmapScaleOffset(ScriptObject* self, Vector4* out) {
    callOnReceiver<Renderer>(self, [out](Renderer& r) {
        // Slot is a compile-time constant, so each of the two script calls reads one fixed field.
        writeScriptValue(out, Slot == 0 ? r.renderData.lightmapScaleOffset : r.renderData.secondLightmapScaleOffset);
    });
}
template <int32_t Slot>
void setLightmapScaleOffset(ScriptObject* self, const Vector4* value) {
    callOnReceiver<Renderer>(self, [value](Renderer& r) {
        // The test is the one isStaticBatched makes, and it concerns slot 0 alone; the realtime
        // scale and offset are set without a report.
        if (Slot == 0 && r.renderData.combinedSubmeshCount != 0) {
            const StdString text = formatString(
                "The lightmap scale and offset of '%s' are set, but it is drawn in a static batch, which keeps its own",
                r.getName());
            // The renderer's instance id goes along with the report, which ties the message to the
            // object it concerns.
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, r.getInstanceId());
        }
        // The value is stored even after the report, so the message does not stop the write.
        r.setLightmapScaleOffset(readScriptValue<Vector4>(value), Slot);
    });
}

int32_t getDrawGroupId(ScriptObject* self) {
    return callOnReceiver<Renderer>(self, [](Renderer& r) { return r.drawGroupId(); });
}
void setDrawGroupId(ScriptObject* self, int32_t id) {
    callOnReceiver<Renderer>(self, [id](Renderer& r) { r.setDrawGroupId(id); });
}
ScriptString* getDrawGroupName(ScriptObject* self) {
    return callOnReceiver<Renderer>(self, [](Renderer& r) {
        // The name is kept in a local so that its characters stay alive until the script string is
        // made. The length is passed separately, so the text is not measured again.
        const EngineString name = r.getDrawGroupName();
        return newScriptStringWithLength(name.c_str(), static_cast<uint32_t>(name.size()));
    });
}
void setDrawGroupName(ScriptObject* self, ScriptString* name) {
    // The native text is built from the script string for this one call, and looking the group up
    // by name is left to the renderer.
    callOnReceiver<Renderer>(self,
                             [name](Renderer& r) { r.setDrawGroupByName(ScriptStringArg(name).asStdString()); });
}
int32_t getOrderInDrawGroup(ScriptObject* self) {
    return callOnReceiver<Renderer>(self, [](Renderer& r) { return int32_t(r.orderInGroup()); });
}
void setOrderInDrawGroup(ScriptObject* self, int32_t order) {
    // The order is kept in 16 signed bits, so it has to lie in -32768..32767. A value of 40000
    // would be stored as -25536, and the getter, which widens the stored number, would return
    // that.
    callOnReceiver<Renderer>(self, [order](Renderer& r) { r.setOrderInGroup(static_cast<int16_t>(order)); });
}

// ---- Mesh slot and rigid renderer ----

ScriptObject* getSlotMesh(ScriptObject* self) {
    return callOnReceiver<MeshSlotComponent>(self, [](MeshSlotComponent& slot) -> ScriptObject* {
        // Asks for the slot's own mesh, in contrast to getDeformableMesh, which calls plain
        // getMesh. A slot without a mesh answers null.
        MeshAsset* mesh = slot.getOwnMesh();
        return mesh != nullptr ? getOrCreateScriptWrapper(mesh) : nullptr;
    });
}
void setSlotMesh(ScriptObject* self, ScriptObject* mesh) {
    callOnReceiver<MeshSlotComponent>(
        self, [mesh](MeshSlotComponent& slot) { slot.setMeshObject(scriptArgumentOfClass<MeshAsset>(mesh)); });
}
void setSlotSharedMesh(ScriptObject* self, ScriptObject* mesh) {
    callOnReceiver<MeshSlotComponent>(self, [mesh](MeshSlotComponent& slot) {
        slot.setMesh(ObjectReference{getInstanceIdFromScriptWrapper(mesh)});
    });
}
ScriptObject* getAdditionalVertexStreams(ScriptObject* self) {
    return callOnReceiver<RigidMeshRenderer>(self, [](RigidMeshRenderer& r) -> ScriptObject* {
        // The extra streams are themselves a mesh asset, held beside the mesh in the slot. A
        // renderer without them answers null.
        MeshAsset* mesh = r.getExtraStreamsMesh();
        return mesh != nullptr ? getOrCreateScriptWrapper(mesh) : nullptr;
    });
}
void setAdditionalVertexStreams(ScriptObject* self, ScriptObject* mesh) {
    callOnReceiver<RigidMeshRenderer>(
        self, [mesh](RigidMeshRenderer& r) { r.setExtraStreamsMesh(scriptArgumentOfClass<MeshAsset>(mesh)); });
}

// ---- Deformable renderer ----

using Deformable = DeformableMeshRenderer;

ScriptArray* getBones(ScriptObject* self) {
    return callOnReceiver<Deformable>(
        self, [](Deformable& r) { return newReferenceArray(r.bones(), TransformComponent::staticDescriptor()); });
}
void setBones(ScriptObject* self, ScriptArray* bones) {
    callOnReceiver<Deformable>(self, [bones](Deformable& r) {
        const int32_t count = getScriptArrayLengthApi(bones);
        DynamicArray<ObjectReference> list(kMemSmallArray);
        // The list gets its full length at once, with empty references, so that each bone can be
        // written at its own index. The order matters, since a mesh refers to its bones by index.
        list.resize(count, ObjectReference{});
        for (int32_t i = 0; i < count; ++i) {
            list[i] = ObjectReference{getInstanceIdFromScriptWrapper(getScriptArrayRef(bones, i))};
        }
        // The renderer is given the finished list in one call, so it does not see a mixture of old
        // and new bones while the array is being read.
        r.setBones(list);
    });
}
ScriptObject* getRootBone(ScriptObject* self) {
    return callOnReceiver<Deformable>(self, [](Deformable& r) -> ScriptObject* {
        // Answers the object itself and not an id, so the null test here covers a renderer without
        // a root bone.
        TransformComponent* bone = r.getRootBone();
        return bone != nullptr ? getOrCreateScriptWrapper(bone) : nullptr;
    });
}
void setRootBone(ScriptObject* self, ScriptObject* bone) {
    callOnReceiver<Deformable>(
        self, [bone](Deformable& r) { r.setRootBone(scriptArgumentOfClass<TransformComponent>(bone)); });
}
int32_t getInfluenceLimit(ScriptObject* self) {
    // The number is the renderer's own setting. The limit of the quality level is written
    // elsewhere, through SetBoneInfluences in the quality calls.
    return callOnReceiver<Deformable>(self, [](Deformable& r) { return r.influenceSetting(); });
}
void setInfluenceLimit(ScriptObject* self, int32_t limit) {
    callOnReceiver<Deformable>(self, [limit](Deformable& r) { r.setInfluenceSetting(limit); });
}
ScriptObject* getDeformableMesh(ScriptObject* self) {
    return callOnReceiver<Deformable>(self, [](Deformable& r) -> ScriptObject* {
        MeshAsset* mesh = r.getMesh();
        return mesh != nullptr ? getOrCreateScriptWrapper(mesh) : nullptr;
    });
}
void setDeformableMesh(ScriptObject* self, ScriptObject* mesh) {
    callOnReceiver<Deformable>(self, [mesh](Deformable& r) { r.setMesh(scriptArgumentOfClass<MeshAsset>(mesh)); });
}
uint8_t getUpdateWhenOffscreen(ScriptObject* self) {
    // The native side names this for its effect: when on, the renderer takes its bounds from the
    // bones. The script name speaks of updating off screen, so search for both names when changing
    // it.
    return callOnReceiver<Deformable>(self, [](Deformable& r) { return scriptBoolResult(r.updateBoundsFromBones()); });
}
void setUpdateWhenOffscreen(ScriptObject* self, int32_t value) {
    callOnReceiver<Deformable>(self, [value](Deformable& r) { r.setUpdateBoundsFromBones(scriptBoolArg(value)); });
}
uint8_t getRetainSkinnedVertices(ScriptObject* self) {
    // Another pair with two names: what scripts call retaining skinned vertices is the renderer's
    // keepPreviousDeformation.
    return callOnReceiver<Deformable>(self,
                                      [](Deformable& r) { return scriptBoolResult(r.keepPreviousDeformation()); });
}
void setRetainSkinnedVertices(ScriptObject* self, int32_t value) {
    callOnReceiver<Deformable>(self, [value](Deformable& r) { r.setKeepPreviousDeformation(scriptBoolArg(value)); });
}
void getLocalBounds(ScriptObject* self, AABB* out) {
    callOnReceiver<Deformable>(self, [out](Deformable& r) { writeScriptValue(out, r.getBounds()); });
}
void setLocalBounds(ScriptObject* self, const AABB* value) {
    // Writes the stored bounds, while the getter above asks getBounds. Do not rely on a read
    // giving back the value last written.
    callOnReceiver<Deformable>(self, [value](Deformable& r) { r.setStoredBounds(readScriptValue<AABB>(value)); });
}
void bakeMesh(ScriptObject* self, ScriptObject* mesh) {
    callOnReceiver<Deformable>(self, [mesh](Deformable& r) {
        MeshAsset* target = scriptArgumentOfClass<MeshAsset>(mesh);
        // The mesh is where the result goes, so there is nothing to do without one. The raise and
        // return come before bakeMesh, which is thus called with a real target only.
        if (target == nullptr) {
            raiseNullReferenceError();
            return;
        }
        r.bakeMesh(target);
    });
}
float getBlendShapeWeight(ScriptObject* self, int32_t index) {
    // The index is passed on as the script gave it. What an index outside the mesh's blend shapes
    // does is decided by the renderer, for reads and writes alike.
    return callOnReceiver<Deformable>(self, [index](Deformable& r) { return r.getBlendShapeWeight(index); });
}
void setBlendShapeWeight(ScriptObject* self, int32_t index, float value) {
    callOnReceiver<Deformable>(self, [index, value](Deformable& r) { r.setBlendShapeWeight(index, value); });
}

// ---- Sky, projector and visibility components ----

ScriptObject* getSkyMaterial(ScriptObject* self) {
    return callOnReceiver<SkyMaterialComponent>(self, [](SkyMaterialComponent& sky) -> ScriptObject* {
        // Here the receiver is the sky component and not a renderer, so the call reads the
        // material set on that one component. Without a material the script gets null.
        MaterialAsset* material = sky.getMaterial();
        return material != nullptr ? getOrCreateScriptWrapper(material) : nullptr;
    });
}
void setSkyMaterial(ScriptObject* self, ScriptObject* material) {
    callOnReceiver<SkyMaterialComponent>(self, [material](SkyMaterialComponent& sky) {
        sky.setMaterial(scriptArgumentOfClass<MaterialAsset>(material));
    });
}

// The lens-flare source a camera's flare layer draws: its flare asset,
// brightness, fade speed and colour; each write reaches the flare manager's
// entry when the source has one.
ScriptObject* getFlareAsset(ScriptObject* self) {
    return callOnReceiver<FlareSourceComponent>(self, [](FlareSourceComponent& source) -> ScriptObject* {
        // The flare asset and the colour can be read back by scripts; brightness and fade speed
        // have writers alone in the table below.
        FlareAsset* flare = source.getFlare();
        return flare != nullptr ? getOrCreateScriptWrapper(flare) : nullptr;
    });
}
void setFlareAsset(ScriptObject* self, ScriptObject* flare) {
    callOnReceiver<FlareSourceComponent>(self, [flare](FlareSourceComponent& source) {
        source.setFlare(scriptArgumentOfClass<FlareAsset>(flare));
    });
}
void setFlareBrightness(ScriptObject* self, float value) {
    callOnReceiver<FlareSourceComponent>(self, [value](FlareSourceComponent& source) { source.setBrightness(value); });
}
void setFlareFadeSpeed(ScriptObject* self, float value) {
    callOnReceiver<FlareSourceComponent>(self, [value](FlareSourceComponent& source) { source.setFadeSpeed(value); });
}
void getFlareColor(ScriptObject* self, ColorRGBAf* out) {
    // The colour is copied straight through the script's pointer, without writeScriptValue, and
    // setFlareColor reads it the same way. Both depend on the script's colour having the layout of
    // ColorRGBAf.
    callOnReceiver<FlareSourceComponent>(self, [out](FlareSourceComponent& source) { *out = source.color(); });
}
void setFlareColor(ScriptObject* self, const ColorRGBAf* color) {
    callOnReceiver<FlareSourceComponent>(self, [color](FlareSourceComponent& source) { source.setColor(*color); });
}

// Every projector write ends with the projector's consistency check.
template <typename Write>
void writeProjector(ScriptObject* self, Write write) {
    callOnReceiver<ProjectorComponent>(self, [&write](ProjectorComponent& p) {
        // The write comes first so that the check sees the new values. Both run before
        // writeProjector returns, so the write may be captured by reference.
        write(p);
        p.checkConsistency();
    });
}
void setProjectorNear(ScriptObject* self, float value) {
    // The projector takes both planes together, so the one that is not being changed is read back
    // and passed again. With planes at 1 and 100, setting near to 5 passes 5 and 100.
    writeProjector(self, [value](ProjectorComponent& p) { p.setClipPlanes(value, p.farClip()); });
}
void setProjectorFar(ScriptObject* self, float value) {
    // Near and far arrive as two calls with a check after each, so the order matters when both
    // move. Going from 1 and 100 to 200 and 500, writing near first has the check see 200 and 100.
    // Writing far first passes through 1 and 500, which is a proper range.
    writeProjector(self, [value](ProjectorComponent& p) { p.setClipPlanes(p.nearClip(), value); });
}
void setProjectorFieldOfView(ScriptObject* self, float value) {
    writeProjector(self, [value](ProjectorComponent& p) { p.setFieldOfView(value); });
}
void setProjectorAspect(ScriptObject* self, float value) {
    writeProjector(self, [value](ProjectorComponent& p) { p.setAspect(value); });
}
void setProjectorOrthographic(ScriptObject* self, int32_t value) {
    writeProjector(self, [value](ProjectorComponent& p) { p.setOrthographic(scriptBoolArg(value)); });
}
void setProjectorOrthographicSize(ScriptObject* self, float value) {
    // The size is handed on as half the height of the view, so a size of 5 covers 10 units from
    // bottom to top.
    writeProjector(self, [value](ProjectorComponent& p) { p.setOrthoHalfHeight(value); });
}
ScriptObject* getProjectorMaterial(ScriptObject* self) {
    return callOnReceiver<ProjectorComponent>(self, [](ProjectorComponent& p) -> ScriptObject* {
        MaterialAsset* material = p.getMaterial();
        return material != nullptr ? getOrCreateScriptWrapper(material) : nullptr;
    });
}
void setProjectorMaterial(ScriptObject* self, ScriptObject* material) {
    // The material goes straight to the projector and not through writeProjector, so no
    // consistency check follows this write.
    callOnReceiver<ProjectorComponent>(
        self, [material](ProjectorComponent& p) { p.setMaterial(scriptArgumentOfClass<MaterialAsset>(material)); });
}

template <Vector3 OcclusionRegion::*Field>
void getRegionVector(ScriptObject* self, Vector3* out) {
    // The centre and the size of the region share this body; the member pointer chooses between
    // them at compile time, as for the layout values of the rect transform.
    callOnReceiver<OcclusionRegion>(self, [out](OcclusionRegion& region) { writeScriptValue(out, region.*Field); });
}
template <Vector3 OcclusionRegion::*Field>
void setRegionVector(ScriptObject* self, const Vector3* value) {
    callOnReceiver<OcclusionRegion>(
        self, [value](OcclusionRegion& region) { region.*Field = readScriptValue<Vector3>(value); });
}
uint8_t getGateOpen(ScriptObject* self) {
    // The field is compared with 0 because it is stored as a number. Reading looks at the field
    // directly, while the write below goes through setOpen, so anything tied to opening or closing
    // belongs there.
    return callOnReceiver<VisibilityGate>(self, [](VisibilityGate& gate) { return scriptBoolResult(gate.open != 0); });
}
void setGateOpen(ScriptObject* self, int32_t value) {
    callOnReceiver<VisibilityGate>(self, [value](VisibilityGate& gate) { gate.setOpen(scriptBoolArg(value)); });
}

// The class, the separator and the name are joined by the compiler as adjacent string literals, so
// both arguments must be literals and not variables. The function's signature is lost in the cast,
// so it has to be kept equal to the script declaration by hand.
#define ENGINE_RENDERER_CALL(cls, name, function) \
    { "Engine.Rendering." cls "::" name, reinterpret_cast<const void*>(&function) }
#define ENGINE_BASE_CALL(name, function) ENGINE_RENDERER_CALL("RendererBase", name, function)

// Several pairs of entries work on the same state under different names. GetUsesLightProbes and
// GetLightProbeUsage read the same two bits, and the CastsShadows and ShadowCastingMode calls
// share one mode. The numbered lightmap templates appear with slot 0 for the plain names and slot
// 1 for the realtime ones, so swapping a number would cross the two without a compile error.
const BindingCall kCalls[] = {
    ENGINE_BASE_CALL("SetStaticBatchRange", setStaticBatchRange),
    ENGINE_BASE_CALL("GetIsStaticBatched", isStaticBatched),
    ENGINE_BASE_CALL("GetLocalToWorld", getLocalToWorld),
    ENGINE_BASE_CALL("GetWorldToLocal", getWorldToLocal),
    ENGINE_BASE_CALL("GetShadowCastingMode", getShadowCastingMode),
    ENGINE_BASE_CALL("SetShadowCastingMode", setShadowCastingMode),
    ENGINE_BASE_CALL("GetCastsShadows", getCastsShadows),
    ENGINE_BASE_CALL("SetCastsShadows", setCastsShadows),
    ENGINE_BASE_CALL("GetReceivesShadows", getReceivesShadows),
    ENGINE_BASE_CALL("SetReceivesShadows", setReceivesShadows),
    ENGINE_BASE_CALL("GetMotionVectorMode", getMotionVectorMode),
    ENGINE_BASE_CALL("SetMotionVectorMode", setMotionVectorMode),
    ENGINE_BASE_CALL("GetIsVisible", getIsVisible),
    ENGINE_BASE_CALL("GetUsesLightProbes", getUsesLightProbes),
    ENGINE_BASE_CALL("SetUsesLightProbes", setUsesLightProbes),
    ENGINE_BASE_CALL("GetLightProbeUsage", getFlagMode<kRenderFlagLightProbeShift>),
    ENGINE_BASE_CALL("SetLightProbeUsage", setFlagMode<kRenderFlagLightProbeShift>),
    ENGINE_BASE_CALL("GetReflectionProbeUsage", getFlagMode<kRenderFlagReflectionProbeShift>),
    ENGINE_BASE_CALL("SetReflectionProbeUsage", setFlagMode<kRenderFlagReflectionProbeShift>),
    ENGINE_BASE_CALL("GetProbeLightingOverride", getDrawInfoReference<&RendererDrawInfo::extraObjectReference>),
    ENGINE_BASE_CALL("SetProbeLightingOverride", setDrawInfoReference<&RendererDrawInfo::extraObjectReference>),
    ENGINE_BASE_CALL("GetReflectionProbeAnchor", getDrawInfoReference<&RendererDrawInfo::probeAnchor>),
    ENGINE_BASE_CALL("SetReflectionProbeAnchor", setDrawInfoReference<&RendererDrawInfo::probeAnchor>),
    ENGINE_BASE_CALL("GetStaticBatchRoot", getStaticBatchRoot),
    ENGINE_BASE_CALL("SetStaticBatchRoot", setStaticBatchRoot),
    ENGINE_BASE_CALL("GetMaterial", getMaterial),
    ENGINE_BASE_CALL("SetMaterial", setMaterial),
    ENGINE_BASE_CALL("GetMaterials", getMaterials),
    ENGINE_BASE_CALL("GetSharedMaterials", getSharedMaterials),
    ENGINE_BASE_CALL("SetMaterials", setMaterials),
    ENGINE_BASE_CALL("GetWorldBounds", getWorldBounds),
    ENGINE_BASE_CALL("GetLightmapIndex", getLightmapIndex<0>),
    ENGINE_BASE_CALL("SetLightmapIndex", setLightmapIndex<0>),
    ENGINE_BASE_CALL("GetRealtimeLightmapIndex", getLightmapIndex<1>),
    ENGINE_BASE_CALL("SetRealtimeLightmapIndex", setLightmapIndex<1>),
    ENGINE_BASE_CALL("GetLightmapScaleOffset", getLightmapScaleOffset<0>),
    ENGINE_BASE_CALL("SetLightmapScaleOffset", setLightmapScaleOffset<0>),
    ENGINE_BASE_CALL("GetRealtimeLightmapScaleOffset", getLightmapScaleOffset<1>),
    ENGINE_BASE_CALL("SetRealtimeLightmapScaleOffset", setLightmapScaleOffset<1>),
    ENGINE_BASE_CALL("GetDrawGroupId", getDrawGroupId),
    ENGINE_BASE_CALL("SetDrawGroupId", setDrawGroupId),
    ENGINE_BASE_CALL("GetDrawGroupName", getDrawGroupName),
    ENGINE_BASE_CALL("SetDrawGroupName", setDrawGroupName),
    ENGINE_BASE_CALL("GetOrderInDrawGroup", getOrderInDrawGroup),
    ENGINE_BASE_CALL("SetOrderInDrawGroup", setOrderInDrawGroup),
    ENGINE_RENDERER_CALL("MeshSlotComponent", "GetMesh", getSlotMesh),
    ENGINE_RENDERER_CALL("MeshSlotComponent", "SetMesh", setSlotMesh),
    ENGINE_RENDERER_CALL("MeshSlotComponent", "SetSharedMesh", setSlotSharedMesh),
    ENGINE_RENDERER_CALL("RigidMeshRenderer", "GetAdditionalVertexStreams", getAdditionalVertexStreams),
    ENGINE_RENDERER_CALL("RigidMeshRenderer", "SetAdditionalVertexStreams", setAdditionalVertexStreams),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "GetBones", getBones),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "SetBones", setBones),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "GetRootBone", getRootBone),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "SetRootBone", setRootBone),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "GetInfluenceLimit", getInfluenceLimit),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "SetInfluenceLimit", setInfluenceLimit),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "GetSharedMesh", getDeformableMesh),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "SetSharedMesh", setDeformableMesh),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "GetUpdateWhenOffscreen", getUpdateWhenOffscreen),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "SetUpdateWhenOffscreen", setUpdateWhenOffscreen),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "GetRetainSkinnedVertices", getRetainSkinnedVertices),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "SetRetainSkinnedVertices", setRetainSkinnedVertices),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "GetLocalBounds", getLocalBounds),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "SetLocalBounds", setLocalBounds),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "BakeMesh", bakeMesh),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "GetBlendShapeWeight", getBlendShapeWeight),
    ENGINE_RENDERER_CALL("DeformableMeshRenderer", "SetBlendShapeWeight", setBlendShapeWeight),
    ENGINE_RENDERER_CALL("SkyMaterialComponent", "GetMaterial", getSkyMaterial),
    ENGINE_RENDERER_CALL("SkyMaterialComponent", "SetMaterial", setSkyMaterial),
    ENGINE_RENDERER_CALL("FlareSourceComponent", "GetFlare", getFlareAsset),
    ENGINE_RENDERER_CALL("FlareSourceComponent", "SetFlare", setFlareAsset),
    ENGINE_RENDERER_CALL("FlareSourceComponent", "SetBrightness", setFlareBrightness),
    ENGINE_RENDERER_CALL("FlareSourceComponent", "SetFadeSpeed", setFlareFadeSpeed),
    ENGINE_RENDERER_CALL("FlareSourceComponent", "GetColor", getFlareColor),
    ENGINE_RENDERER_CALL("FlareSourceComponent", "SetColor", setFlareColor),
    ENGINE_RENDERER_CALL("ProjectorComponent", "SetNearClip", setProjectorNear),
    ENGINE_RENDERER_CALL("ProjectorComponent", "SetFarClip", setProjectorFar),
    ENGINE_RENDERER_CALL("ProjectorComponent", "SetFieldOfView", setProjectorFieldOfView),
    ENGINE_RENDERER_CALL("ProjectorComponent", "SetAspect", setProjectorAspect),
    ENGINE_RENDERER_CALL("ProjectorComponent", "SetOrthographic", setProjectorOrthographic),
    ENGINE_RENDERER_CALL("ProjectorComponent", "SetOrthographicSize", setProjectorOrthographicSize),
    ENGINE_RENDERER_CALL("ProjectorComponent", "GetMaterial", getProjectorMaterial),
    ENGINE_RENDERER_CALL("ProjectorComponent", "SetMaterial", setProjectorMaterial),
    ENGINE_RENDERER_CALL("OcclusionRegion", "GetCenter", getRegionVector<&OcclusionRegion::regionCentre>),
    ENGINE_RENDERER_CALL("OcclusionRegion", "SetCenter", setRegionVector<&OcclusionRegion::regionCentre>),
    ENGINE_RENDERER_CALL("OcclusionRegion", "GetSize", getRegionVector<&OcclusionRegion::regionSize>),
    ENGINE_RENDERER_CALL("OcclusionRegion", "SetSize", setRegionVector<&OcclusionRegion::regionSize>),
    ENGINE_RENDERER_CALL("VisibilityGate", "GetOpen", getGateOpen),
    ENGINE_RENDERER_CALL("VisibilityGate", "SetOpen", setGateOpen),
};
#undef ENGINE_BASE_CALL
#undef ENGINE_RENDERER_CALL

}  // namespace

// Hands over the whole table in one call. The functions above have internal linkage, so this is
// the one name other source files can use to bring them into play.
void registerRendererBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
