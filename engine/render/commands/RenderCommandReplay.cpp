// Replaying a command list: prepare resolves objects and takes the
// temporaries before drawing starts, execute performs the commands on the
// current device and puts the device's targets and matrices back.

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/TextureBlits.h"
#include "objects/model/ObjectRegistry.h"
#include "render/commands/CommandListCamera.h"
#include "render/commands/internal/CommandReplay.h"

namespace engine {

namespace {

// The property a blit material samples its source through.
PropertyNameId blitSourcePropertyId() { return propertyIdOf("engMainTexture"); }

// The render-texture format whose textures sample as shadow maps.
constexpr int32_t kShadowMapRenderFormat = 3;

// The caller must pick Payload by the record's kind, as nothing checks it. The reference points
// into the stream itself, which is how values stored by prepare are still there when execute walks
// the same records.
template <typename Payload>
Payload& as(uint8_t* payload) {
    return *reinterpret_cast<Payload*>(payload);
}

}  // namespace

void reportUnknownCommand(const RenderCommandList& list, int32_t kind, int32_t previous) {
    StdString text = formatString("Command list '%s' holds an unknown command kind %d (after kind %d); the rest of the "
                                  "list is skipped",
                                  list.name(), kind, previous);
    reportOnce(text.c_str(), kReportError, 0);
}

// Gives null for id 0, for an id that no longer resolves and for an object that is not a material.
// The type test must come before the static_cast, because the id alone does not say what kind of
// object it names.
MaterialAsset* resolveMaterial(int32_t instanceId) {
    if (instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(instanceId);
    return object != nullptr && object->isDerivedFrom(*MaterialAsset::staticDescriptor())
               ? static_cast<MaterialAsset*>(object)
               : nullptr;
}

TextureBase* resolveTexture(int32_t instanceId) {
    if (instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(instanceId);
    return object != nullptr && object->isDerivedFrom(*TextureBase::staticDescriptor())
               ? static_cast<TextureBase*>(object)
               : nullptr;
}

// Searches in the order the temporaries were taken, so when one name was requested twice the first
// texture is the one found.
RenderTargetTexture* CommandReplay::findTemporary(const RenderCommandList& list, PropertyNameId name) {
    for (const RenderCommandList::Temporary& temporary : list.temporaries_) {
        if (temporary.name == name) return temporary.texture;
    }
    return nullptr;
}

// Settles a target that an instance id alone could not. On entry *object holds what the id
// resolved to, possibly null; an active, built-in or named temporary target replaces it. False
// means that the target is missing, that this has been reported and that the caller should skip
// its command.
bool CommandReplay::resolveTarget(RenderCommandList& list, int32_t type, PropertyNameId name, const char* command,
                                  TextureBase** object) {
    // The answer is whatever is bound at the moment of the call, so it depends on the commands
    // already performed.
    if (type == kTargetActive) {
        *object = getActiveRenderTargetTexture(0);
        return true;
    }
    if (type >= kTargetCameraTarget && type <= kLastBuiltinTarget) {
        *object = list.builtinTargets_[type];
        // A null camera target still counts as resolved, and kCommandSetRenderTargets in execute
        // turns it into the back buffer. A null in another built-in slot is a missing target and
        // is reported.
        if (*object != nullptr || type == kTargetCameraTarget) return true;
        StdString text = formatString("Command list '%s': built-in render target %d is not available to %s; the "
                                      "command is skipped",
                                      list.name(), type, command);
        reportOnce(text.c_str(), kReportWarning, 0);
        return false;
    }
    if (name != kNoPropertyId) {
        RenderTargetTexture* temporary = findTemporary(list, name);
        if (temporary != nullptr) {
            *object = temporary;
            return true;
        }
        StdString text = formatString("Command list '%s': no temporary render texture '%s' for %s; the command is "
                                      "skipped",
                                      list.name(), propertyIdToName(name), command);
        reportOnce(text.c_str(), kReportWarning, 0);
        return false;
    }
    // Neither built-in nor named: the caller's object stands, even if it is null.
    return true;
}

// --- Prepare ----------------------------------------------------------------

void RenderCommandList::prepare(ShaderPassContext& context, RenderItemQueue& queue) {
    (void)context;
    if (stream_.usedSize() == 0) return;
    // Forgets the targets of an earlier replay, which may belong to another camera or be gone by
    // now.
    for (TextureBase*& target : builtinTargets_) target = nullptr;
    CommandListCameraSource* camera = getCommandListCameraSource();
    // A failed capture may have filled some of the slots, so all of them are emptied again rather
    // than leaving a mixture.
    if (camera != nullptr && !camera->captureBuiltinTargets(builtinTargets_)) {
        for (TextureBase*& target : builtinTargets_) target = nullptr;
    }
    // Reserves the items of all counted draws in one step, before the walk. The lambda captures by
    // reference, so nextItem carries over from one draw to the next.
    int32_t nextItem = reserveQueueItems(queue, drawCount_);
    GrowableBlockBuffer blockBuffer(&queue.blockPool());
    GraphicsDevice* device = getCurrentGraphicsDevice();

    walkCommandRecords(*this, [&](int32_t kind, uint8_t* payload, uint32_t) {
        switch (kind) {
            case kCommandDrawRenderer:
            case kCommandDrawMesh:
            case kCommandDrawProcedural:
            case kCommandDrawProceduralIndirect:
            case kCommandDrawMeshInstanced: prepareDrawCommand(*this, kind, payload, queue, nextItem, blockBuffer); break;
            case kCommandSetRenderTarget: {
                auto& command = as<SetRenderTargetPayload>(payload);
                // Stays null when the target is a built-in or a named temporary; execute passes it
                // through resolveTarget, which handles those.
                command.object.set(resolveTexture(command.instanceId));
                break;
            }
            case kCommandSetRenderTargets: {
                auto& command = as<SetRenderTargetsPayload>(payload);
                // The same limits as in execute, so the slots filled here are the ones read there.
                // A count of 0 is taken as 1 and a count of 12 as 8.
                const int32_t count = command.count < 1 ? 1 : command.count > 8 ? 8 : command.count;
                for (int32_t i = 0; i < count; ++i) command.colorObjects[i].set(resolveTexture(command.colorIds[i]));
                command.depthObject.set(resolveTexture(command.depthId));
                break;
            }
            case kCommandSetGlobalTexture: {
                auto& command = as<SetTexturePayload>(payload);
                command.object.set(resolveTexture(command.instanceId));
                break;
            }
            case kCommandSetShadowSamplingMode: {
                auto& command = as<ShadowSamplingPayload>(payload);
                command.object.set(resolveTexture(command.instanceId));
                break;
            }
            case kCommandBlit: {
                auto& command = as<BlitPayload>(payload);
                TextureBase* source = resolveTexture(command.sourceId);
                // Built-in and temporary sources are settled here; a temporary is found if its
                // command came earlier in the list. The active target is left for execute, since
                // the commands before the blit may still change what is bound. If resolving fails,
                // source stays null and the blit remains in the list.
                if (source == nullptr && command.sourceType != kTargetActive) {
                    CommandReplay::resolveTarget(*this, command.sourceType, command.sourceName, "a blit's source",
                                                 &source);
                }
                MaterialAsset* material = resolveMaterial(command.material);
                int32_t flags = kBlitFlagBase;
                // The flag is raised when there is a source and the material has the property that
                // receives it.
                if (source != nullptr && material != nullptr && material->hasProperty(blitSourcePropertyId())) {
                    flags |= kBlitFlagSourceProperty;
                }
                MaterialSharedData* shared = material != nullptr ? material->acquireSharedData() : nullptr;
                // The reference just acquired is handed to the list, which keeps the data alive
                // until releaseTemporaries. The payload stores a bare pointer and would not do so
                // by itself.
                if (shared != nullptr) CommandReplay::hold(*this, shared);
                command.source.set(source);
                // Covers a destination given by instance id. Built-in, active and named
                // destinations are resolved in execute.
                command.destination.set(resolveTexture(command.destinationId));
                command.sharedData.set(shared);
                command.shader.set(material != nullptr ? material->shaderOrFallback() : nullptr);
                command.flags = flags;
                break;
            }
            case kCommandGetTemporary: {
                auto& command = as<GetTemporaryPayload>(payload);
                TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
                const int32_t stereoUsage = device != nullptr && device->stereoActive() && device->stereoMode() == 1 ? 2 : 0;
                RenderTargetTexture* texture =
                    pool != nullptr ? pool->getTemporary(command.width, command.height, command.depthMode,
                                                         command.format, 0, command.colorSpaceMode, stereoUsage,
                                                         command.antiAliasing)
                                    : nullptr;
                // The temporary is not filed, and the walk goes on. Later commands that use the
                // name then fail in resolveTarget, which reports them and skips them one by one.
                if (texture == nullptr) {
                    StdString text = formatString("Command list '%s': no temporary render texture %dx%d for '%s'",
                                                  name(), command.width, command.height,
                                                  propertyIdToName(command.name));
                    reportOnce(text.c_str(), kReportWarning, 0);
                    break;
                }
                // Set on every take, because the pool's request has no filter argument and the
                // texture may come with another mode.
                texture->setFilterMode(command.filterMode);
                // From here the list owes the texture to the pool, and releaseTemporaries settles
                // that debt.
                temporaries_.push_back({command.name, texture});
                break;
            }
            default: break;
        }
    });
}

// --- Execute ----------------------------------------------------------------

namespace {

// What execute puts back after its walk.
struct SavedDeviceState {
    SavedMatrixState matrices;
    SurfaceHandle colors[8] = {};
    int32_t colorCount = 0;
    SurfaceHandle depth = nullptr;
    TextureBase* texture = nullptr;
    int32_t cubeFace = -1;
    uint8_t applyStencilState = 1;

    // Must run before the first command and before execute changes the stencil flag; whatever it
    // reads is what the caller gets back.
    void capture(GraphicsDevice& device, ShaderPassContext& context) {
        matrices.capture(device);
        colorCount = device.getActiveColorSurfaceCount();
        // Keeps the loop below within the eight slots of colors.
        if (colorCount > 8) colorCount = 8;
        for (int32_t i = 0; i < colorCount; ++i) device.getActiveColorSurface(&colors[i], i);
        device.getActiveDepthSurface(&depth);
        texture = getActiveRenderTargetTexture(0);
        cubeFace = device.recordedCubeFace();
        applyStencilState = context.applyStencilState;
    }

    void restoreTargets() const {
        // At least one color target is passed on. If no color surface was bound, the count goes
        // from 0 to 1 and colors[0] is the null it was initialized with.
        setRenderTargets(colorCount > 0 ? colorCount : 1, colors, depth, asRenderTargetTexture(texture), 0, cubeFace,
                         0, 0);
    }

    // Kept apart from restoreTargets because execute runs this part after every walk, but rebinds
    // targets after a change alone.
    void restoreMatricesAndFlag(ShaderPassContext& context) const {
        context.applyStencilState = applyStencilState;
        matrices.restore();
    }
};

// The shadow-sampling change of the last kind-19 command that made one.
struct ShadowSamplingChange {
    RenderTargetTexture* texture = nullptr;
    int32_t filterMode = 0;
};

// A built-in slot index past the device's slots: the script's id names no slot.
[[gnu::cold]] [[gnu::noinline]] void reportBuiltinIndex(const RenderCommandList& list, const char* what,
                                                        uint32_t index, int32_t count) {
    StdString text = formatString("Command list '%s' sets built-in %s %u; there are %d, the value is skipped",
                                  list.name(), what, index, count);
    reportOnce(text.c_str(), kReportError, 0);
}

// Kind 11.
inline void setFloatValue(uint8_t* payload, ShaderPassContext& context) {
    auto& command = as<FloatPayload>(payload);
    context.properties.setFloat(command.name, command.value, 0);
}

// Kind 12: a built-in vector name writes the device's slot of its index.
inline void setVectorValue(const RenderCommandList& list, uint8_t* payload, ShaderPassContext& context,
                           GraphicsDevice* device) {
    auto& command = as<VectorPayload>(payload);
    const uint32_t id = static_cast<uint32_t>(command.name);
    // The tag bits of the name id separate built-in vectors from ordinary properties, and the
    // remaining index bits choose the slot.
    if ((id & kPropertyIdTagMask) == kPropertyIdVectorTag) {
        const uint32_t index = id & kPropertyIdIndexMask;
        // The index comes out of recorded data, so it is checked before it is used as an array
        // position in the write below. An index equal to kBuiltinVectorCount is already one too
        // far.
        if (index >= static_cast<uint32_t>(kBuiltinVectorCount)) {
            reportBuiltinIndex(list, "vector", index, kBuiltinVectorCount);
        } else if (device != nullptr) {
            std::memcpy(device->builtinValues().vectors[index], command.value, sizeof command.value);
        }
        // A tagged name ends here even when the index was refused or there is no device, so it
        // does not land in the property table as an ordinary vector.
        return;
    }
    context.properties.setVector(
        command.name, Vector4(command.value[0], command.value[1], command.value[2], command.value[3]), 0);
}

// Kind 13: a built-in matrix name writes the device's slot of its index.
inline void setMatrixValue(const RenderCommandList& list, uint8_t* payload, ShaderPassContext& context,
                           GraphicsDevice* device) {
    auto& command = as<MatrixPayload>(payload);
    const uint32_t id = static_cast<uint32_t>(command.name);
    // Works as in setVectorValue: a tagged name goes to a device slot or nowhere, and other names
    // go to the context's table.
    if ((id & kPropertyIdTagMask) == kPropertyIdMatrixTag) {
        const uint32_t index = id & kPropertyIdIndexMask;
        if (index >= static_cast<uint32_t>(kBuiltinMatrixCount)) {
            reportBuiltinIndex(list, "matrix", index, kBuiltinMatrixCount);
        } else if (device != nullptr) {
            std::memcpy(device->builtinValues().matrices[index], command.value, sizeof command.value);
        }
        return;
    }
    context.properties.setMatrix(command.name, command.value, 0);
}

// Kinds 9 and 11 to 18 on the context's table (and the device's built-in
// values for kinds 12 and 13).
void applyValueCommand(RenderCommandList& list, int32_t kind, uint8_t* payload, ShaderPassContext& context,
                       GraphicsDevice* device) {
    PropertyTable& table = context.properties;
    switch (kind) {
        case kCommandGetTemporary: {
            auto& command = as<GetTemporaryPayload>(payload);
            // Publishes the texture under its own name at this point in the command order, so
            // later draws can sample it by that name. If prepare could not take it, nothing is
            // found and the table is left as it was; the failure was reported then.
            RenderTargetTexture* texture = CommandReplay::findTemporary(list, command.name);
            if (texture != nullptr) texture->setGlobalTexture(command.name, context);
            break;
        }
        case kCommandSetGlobalFloat: setFloatValue(payload, context); break;
        case kCommandSetGlobalVector: setVectorValue(list, payload, context, device); break;
        case kCommandSetGlobalMatrix: setMatrixValue(list, payload, context, device); break;
        case kCommandSetGlobalFloatArray:
        case kCommandSetGlobalVectorArray:
        case kCommandSetGlobalMatrixArray: {
            ArrayPayloadHeader header;
            // Copied out byte by byte, the mirror of how recordArray wrote it.
            std::memcpy(&header, payload, sizeof header);
            const int32_t propertyKind = kind == kCommandSetGlobalFloatArray    ? kPropertyFloat
                                         : kind == kCommandSetGlobalVectorArray ? kPropertyVector
                                                                                : kPropertyMatrix;
            // The values are passed as an address inside the stream, directly behind the header.
            // For an empty array the count is 0 and the address is just the end of the record.
            table.setValues(header.name, propertyKind, payload + sizeof header,
                            static_cast<int32_t>(arrayElementSize(kind)), header.count);
            break;
        }
        case kCommandSetGlobalBuffer: {
            auto& command = as<BufferPayload>(payload);
            table.setBuffer(command.name, command.buffer, 0);
            break;
        }
        default: break;
    }
}

// Kind 6's targets, resolved; false (nothing to bind) when any fails.
bool resolveTargetsCommand(RenderCommandList& list, SetRenderTargetsPayload& command, TextureBase** colors,
                           TextureBase** depth, int32_t count) {
    // Stays true until one target fails; the other targets are still tried after that.
    bool resolved = true;
    for (int32_t i = 0; i < count; ++i) {
        colors[i] = command.colorObjects[i].get<TextureBase>();
        // The call stands on the left of && on purpose. With resolved first, one failure would
        // short-circuit the rest, and the other missing targets would go unreported.
        resolved = CommandReplay::resolveTarget(list, command.colorTypes[i], command.colorNames[i],
                                                "setting render targets", &colors[i]) &&
                   resolved;
    }
    *depth = command.depthObject.get<TextureBase>();
    resolved = CommandReplay::resolveTarget(list, command.depthType, command.depthName, "setting render targets",
                                            depth) &&
               resolved;
    return resolved;
}

}  // namespace

// Performs the records in order and returns how many draws reported success. prepare must have run
// first with the same queue, because the object slots, temporaries and queue items used here come
// from it. An empty list or a missing device gives 0 and changes nothing.
int32_t RenderCommandList::execute(ShaderPassContext& context, RenderItemQueue& queue) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (stream_.usedSize() == 0 || device == nullptr) return 0;
    SavedDeviceState saved;
    // Taken before the next line sets the stencil flag to 1; in the other order the caller's own
    // flag would be lost.
    saved.capture(*device, context);
    context.applyStencilState = 1;
    // Raised by the commands that bind targets. A list that just draws or sets values skips the
    // rebinding at the end.
    bool targetsChanged = false;
    int32_t drawn = 0;
    ShadowSamplingChange shadowChange;

    walkCommandRecords(*this, [&](int32_t kind, uint8_t* payload, uint32_t) {
        switch (kind) {
            case kCommandDrawRenderer:
            case kCommandDrawMesh:
            case kCommandDrawProcedural:
            case kCommandDrawProceduralIndirect:
            case kCommandDrawMeshInstanced:
                if (executeDrawCommand(*this, kind, payload, context, queue, *device)) ++drawn;
                break;
            case kCommandSetRenderTarget: {
                auto& command = as<SetRenderTargetPayload>(payload);
                TextureBase* target = command.object.get<TextureBase>();
                // A failed command leaves the switch, not the walk: the current target stays
                // bound, and the next record is performed against it.
                if (!CommandReplay::resolveTarget(*this, command.type, command.nameId, "setting a render target",
                                                  &target)) {
                    break;
                }
                setActiveRenderTarget(asRenderTargetTexture(target), command.mipLevel, command.cubeFace,
                                      command.slice, 0);
                targetsChanged = true;
                break;
            }
            case kCommandSetRenderTargets: {
                auto& command = as<SetRenderTargetsPayload>(payload);
                const int32_t count = command.count < 1 ? 1 : command.count > 8 ? 8 : command.count;
                TextureBase* colors[8] = {};
                TextureBase* depth = nullptr;
                // All or nothing: if one of the targets is missing, none is bound and the previous
                // set stays in use.
                if (!resolveTargetsCommand(*this, command, colors, &depth, count)) break;
                SurfaceHandle colorSurfaces[8] = {};
                for (int32_t i = 0; i < count; ++i) {
                    RenderTargetTexture* texture = asRenderTargetTexture(colors[i]);
                    // Creation comes before the surface is asked for, since a texture not yet
                    // created may have none to give.
                    if (texture != nullptr) texture->ensureCreated();
                    // Without a render texture, or without a color surface on it, the slot falls
                    // back to the back buffer. This is where a null camera target ends up.
                    if (texture != nullptr && texture->colorSurface() != nullptr) {
                        colorSurfaces[i] = texture->colorSurface();
                    } else {
                        device->getBackBufferColorSurface(&colorSurfaces[i]);
                    }
                    command.colorObjects[i].set(texture);
                    command.colorSurfaces[i].set(colorSurfaces[i]);
                }
                RenderTargetTexture* depthTexture = asRenderTargetTexture(depth);
                if (depthTexture != nullptr) depthTexture->ensureCreated();
                SurfaceHandle depthSurface = nullptr;
                // Depth follows the same rule on its own, so a color texture can be paired with
                // the back buffer's depth surface.
                if (depthTexture != nullptr && depthTexture->depthSurface() != nullptr) {
                    depthSurface = depthTexture->depthSurface();
                } else {
                    device->getBackBufferDepthSurface(&depthSurface);
                }
                command.depthObject.set(depthTexture);
                command.depthSurface.set(depthSurface);
                // The qualifier is needed: inside this class the plain name finds the member that
                // records a command and hides the free function that binds.
                engine::setRenderTargets(count, colorSurfaces, depthSurface, asRenderTargetTexture(colors[0]),
                                 command.mipLevel, command.cubeFace, command.slice, 0);
                targetsChanged = true;
                break;
            }
            case kCommandBlit: {
                auto& command = as<BlitPayload>(payload);
                TextureBase* source = command.source.get<TextureBase>();
                // The case prepare left open. By now the earlier commands of this list have run,
                // so the active target is the one the blit should read.
                if (source == nullptr && command.sourceType == kTargetActive) {
                    CommandReplay::resolveTarget(*this, command.sourceType, command.sourceName, "a blit's source",
                                                 &source);
                }
                TextureBase* destination = command.destination.get<TextureBase>();
                if (!CommandReplay::resolveTarget(*this, command.destinationType, command.destinationName,
                                                  "a blit's destination", &destination)) {
                    break;
                }
                TextureBlits* blits = getTextureBlits();
                auto* shared = command.sharedData.get<MaterialSharedData>();
                // Shared data is present when prepare found a material and got data from it. In
                // its absence the source is copied without a material, so a lost material changes
                // the result but not the flow.
                if (blits != nullptr && shared != nullptr) {
                    blits->blitWithMaterial(context, source, destination, shared, blitSourcePropertyId(),
                                            command.shader.get<ShaderAsset>(), command.pass, command.flags);
                } else if (blits != nullptr) {
                    blits->blitToRenderTarget(context, source, destination);
                }
                // Counted as a target change on either path, so the caller's targets are rebound
                // after the walk.
                targetsChanged = true;
                break;
            }
            case kCommandClearRenderTarget: {
                auto& command = as<ClearPayload>(payload);
                // Acts on whatever targets are bound now, so its place among the target commands
                // matters.
                device->clear(command.flags, command.color, command.depth, command.stencil);
                break;
            }
            case kCommandSetGlobalTexture: {
                auto& command = as<SetTexturePayload>(payload);
                TextureBase* texture = command.object.get<TextureBase>();
                // A texture given as an object needs no target lookup and is set as it is, even
                // when null. Other types go through resolveTarget, and a failure leaves the
                // property with its earlier value.
                if (command.type != kTextureObjectItself &&
                    !CommandReplay::resolveTarget(*this, command.type, command.nameId, "setting a global texture",
                                                  &texture)) {
                    break;
                }
                context.properties.setTexture(command.name, texture);
                break;
            }
            case kCommandSetShadowSamplingMode: {
                auto& command = as<ShadowSamplingPayload>(payload);
                TextureBase* target = command.object.get<TextureBase>();
                if (!CommandReplay::resolveTarget(*this, command.type, command.nameId,
                                                  "setting a shadow sampling mode", &target)) {
                    break;
                }
                RenderTargetTexture* texture = asRenderTargetTexture(target);
                // Textures of other formats, and targets that are not render textures, are passed
                // over without a report.
                if (texture == nullptr || texture->colorFormat() != kShadowMapRenderFormat) break;
                // The filter mode is read before setFilterMode below can overwrite it; the restore
                // after the walk depends on this order.
                shadowChange = {texture, texture->samplerSettings().filterMode};
                texture->setShadowSamplingMode(command.mode);
                if (command.mode == 1) texture->setFilterMode(0);
                break;
            }
            case kCommandIssueDeviceEvent: {
                auto& command = as<DeviceEventPayload>(payload);
                device->queryIntegerPairForScript(command.first, command.second);
                break;
            }
            // These three are called directly; arrays, buffers and temporaries reach
            // applyValueCommand through the default case, which ignores kinds it does not know.
            case kCommandSetGlobalFloat: setFloatValue(payload, context); break;
            case kCommandSetGlobalVector: setVectorValue(*this, payload, context, device); break;
            case kCommandSetGlobalMatrix: setMatrixValue(*this, payload, context, device); break;
            default: applyValueCommand(*this, kind, payload, context, device); break;
        }
    });

    // Undone after the walk, so the draws recorded behind the command still see the changed
    // sampling. A null texture means that no such command took effect.
    if (shadowChange.texture != nullptr) {
        shadowChange.texture->setShadowSamplingMode(0);
        shadowChange.texture->setFilterMode(shadowChange.filterMode);
    }
    // Targets go back first and matrices last, so anything that binding the targets does to the
    // matrices is overwritten by the saved ones.
    if (targetsChanged) saved.restoreTargets();
    saved.restoreMatricesAndFlag(context);
    return drawn;
}

// Applies the list's values to a context without drawing, clearing or blitting. It reads the
// object slots and temporaries that prepare filled, so it belongs between prepare and
// releaseTemporaries. Lists that recorded no value command are left at once.
void RenderCommandList::applyGlobalValues(ShaderPassContext& context) {
    if (hasValueCommands_ == 0) return;
    // May be null here, unlike in execute. The vector and matrix setters test it before writing to
    // a device slot, and ordinary properties do not need it.
    GraphicsDevice* device = getCurrentGraphicsDevice();
    walkCommandRecords(*this, [&](int32_t kind, uint8_t* payload, uint32_t) {
        switch (kind) {
            case kCommandSetRenderTarget: {
                auto& command = as<SetRenderTargetPayload>(payload);
                TextureBase* target = command.object.get<TextureBase>();
                CommandReplay::resolveTarget(*this, command.type, command.nameId, "setting a render target", &target);
                break;
            }
            case kCommandSetRenderTargets: {
                auto& command = as<SetRenderTargetsPayload>(payload);
                TextureBase* target = command.colorObjects[0].get<TextureBase>();
                CommandReplay::resolveTarget(*this, command.colorTypes[0], command.colorNames[0],
                                             "setting render targets", &target);
                break;
            }
            case kCommandSetGlobalTexture: {
                auto& command = as<SetTexturePayload>(payload);
                TextureBase* texture = command.object.get<TextureBase>();
                // The type test comes first, so a texture given as an object is set without a
                // lookup. For the rest, a failed lookup leaves the property alone.
                if (command.type == kTextureObjectItself ||
                    CommandReplay::resolveTarget(*this, command.type, command.nameId, "setting a global texture",
                                                 &texture)) {
                    context.properties.setTexture(command.name, texture);
                }
                break;
            }
            case kCommandSetGlobalFloat: setFloatValue(payload, context); break;
            case kCommandSetGlobalVector: setVectorValue(*this, payload, context, device); break;
            case kCommandSetGlobalMatrix: setMatrixValue(*this, payload, context, device); break;
            // Named one by one so that draws, blits, clears and device events fall to the empty
            // default and have no effect here.
            case kCommandGetTemporary:
            case kCommandSetGlobalBuffer:
            case kCommandSetGlobalFloatArray:
            case kCommandSetGlobalVectorArray:
            case kCommandSetGlobalMatrixArray: applyValueCommand(*this, kind, payload, context, device); break;
            default: break;
        }
    });
}

// Ends a replay by returning what prepare took. Run it after the last execute or
// applyGlobalValues: the records still hold the old pointers, and temporaries are looked up in the
// array emptied here. A second call finds both arrays empty and does nothing.
void RenderCommandList::releaseTemporaries() {
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    for (const Temporary& temporary : temporaries_) {
        // Without a pool there is nobody to return the textures to, yet the array is still cleared
        // below.
        if (pool != nullptr && temporary.texture != nullptr) pool->release(temporary.texture);
    }
    temporaries_.clear();
    // One release for every entry, matching the reference acquired for each blit. Two blits with
    // the same material hold its data twice and give it back twice.
    for (MaterialSharedData* shared : heldSharedData_) shared->release(kMemRefCountedData);
    heldSharedData_.clear();
}

// Runs the whole cycle in the order the other methods rely on: prepare fills the queue and the
// object slots, execute uses them, and the temporaries go back last. The queue lives for this call
// alone. The records remain, so the list can be run again and then takes its temporaries anew.
void RenderCommandList::executeNow() {
    ShaderPassContext* context = getShaderPassContext();
    if (context == nullptr) return;
    RenderItemQueue queue(kMemRenderRecords);
    prepare(*context, queue);
    execute(*context, queue);
    releaseTemporaries();
}

}  // namespace engine
