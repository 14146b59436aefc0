// The GI manager's output textures: one set of atlas-sized textures per
// lightmap atlas, shared by the atlas's systems, and the GPU ids handed to the
// scene's renderers.

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gi/library/GILibrary.h"
#include "gi/manager/GIManager.h"
#include "gi/outputs/GIOutputs.h"
#include "objects/model/ObjectRegistry.h"

namespace engine::gi {

// Output sets hold their textures by instance id, so a texture destroyed elsewhere shows up here
// as null instead of a dangling pointer. The type is checked before the cast because an id can
// name any kind of object.
FlatTexture* liveGITexture(int32_t instanceId) {
    if (instanceId == 0) return nullptr;
    ReflectedObject* object = findLiveObject(instanceId);
    if (!object || !object->isDerivedFrom(*FlatTexture::staticDescriptor())) return nullptr;
    return static_cast<FlatTexture*>(object);
}

namespace {

// The slot's live texture, made (and flagged for upload) when it has none.
FlatTexture* slotTexture(GIOutputTextureSet& set, int32_t slot, int32_t atlasSize, GIOutputKind kind,
                         const char* name) {
    // An id whose texture has died falls through and is replaced by a new texture. A failed
    // creation stores 0, so a later call tries again.
    if (FlatTexture* texture = liveGITexture(set.textureIds[slot])) return texture;
    FlatTexture* texture = createGITexture(atlasSize, atlasSize, kind, name);
    set.textureIds[slot] = texture ? texture->getInstanceId() : 0;
    // Flagged at creation so that the next update uploads the texture even if the library has
    // written nothing to it yet.
    if (texture) set.refreshFlags[slot] = 1;
    return texture;
}

// The library object's precomputed image into the auxiliary texture's CPU
// image at the system's cell, read in that image's format and row pitch and
// clipped to it.
void copyPrecomputedImage(FlatTexture& texture, const GILibraryObject* object, int32_t cellX, int32_t cellY) {
    GILibraryImage source;
    if (!giLibraryObjectImage(object, &source)) return;
    // Unsharing comes before imageData(), so the pointer below leads to this texture's own pixels
    // and not to an image shared with another one.
    texture.unshareImageData();
    TextureImageData* image = texture.imageData();
    uint8_t* pixels = image ? image->mipData(0, 0) : nullptr;
    // A cell that starts outside the image is skipped whole, which also keeps the clipped sizes
    // below from falling to zero or less on the image's side.
    if (!pixels || cellX < 0 || cellY < 0 || cellX >= image->width || cellY >= image->height) return;
    const int32_t texel = bytesPerPixel(image->format);
    const int32_t pitch = rowBytes(image->width, image->format);
    // In an image 64 texels wide, a source 32 wide at cellX 48 is clipped to 16 columns.
    const int32_t width = std::min(source.width, image->width - cellX);
    const int32_t height = std::min(source.height, image->height - cellY);
    // At 4 bytes per texel those 16 columns are 64 bytes. The source pitch is a second bound, so a
    // copy does not run past the end of a source row. The bytes are taken as they are, without
    // converting the format.
    const size_t bytes = static_cast<size_t>(std::min(width * texel, source.rowPitch));
    for (int32_t y = 0; y < height; ++y) {
        // The two sides advance by their own pitches, because the atlas row is usually longer than
        // the system's row.
        std::memcpy(pixels + static_cast<ptrdiff_t>(cellY + y) * pitch + static_cast<ptrdiff_t>(cellX) * texel,
                    source.pixels + static_cast<ptrdiff_t>(y) * source.rowPitch, bytes);
    }
}

// 0 stands for no texture in the ids given to the renderers.
uint32_t gpuIdOrNull(const FlatTexture* texture) { return texture ? texture->gpuTextureId() : 0; }

}  // namespace

uint8_t* GIManager::acquireOutputTextures(const Hash128& systemHash, GISystemObject* system, int32_t outputIndex) {
    // Values other than 1 are treated as output 0.
    const int32_t index = outputIndex == 1 ? 1 : 0;
    SceneTextureSettings* settings = getSceneTextureSettings();
    if (!settings || !system) return nullptr;
    const SceneGIDescription& description = settings->embeddedRecord();
    const GISystemEntry* entry = systemEntryByHash(description, systemHash);
    const GISystemDataBlock* block = systemDataOf(description, entry);
    if (!entry || !block) return nullptr;
    const int32_t atlasSize = block->value;
    // Systems whose data blocks carry the same hash share one set, each writing to its own cell.
    const Hash128 atlasKey = toHash128(block->entryHash);

    GIOutputTextureSet* set = nullptr;
    auto found = outputSetsByAtlas.find(atlasKey);
    if (found == outputSetsByAtlas.end()) {
        void* memory = memAllocate(sizeof(GIOutputTextureSet), alignof(GIOutputTextureSet), kMemProbeSets, 0,
                                   __FILE__, __LINE__);
        set = new (memory) GIOutputTextureSet();
        // This first count belongs to the calling system, as addReference does in the other
        // branch. destroyOutputTextureSet refuses to act while the count is 1 or more.
        set->referenceCount.store(1);
        set->constructionGuard.store(1);
        outputSetsByAtlas[atlasKey] = set;
        set->constructionGuard.fetch_sub(1);
    } else {
        set = found->second;
        set->addReference();
    }
    // Stored before the textures are made, so the system holds the set even when the method
    // returns null further down.
    system->outputTextures = set;

    FlatTexture* texture = slotTexture(*set, index, atlasSize, GIOutputKind::Output0, kGIOutputTextureName);
    // Output 1 brings the auxiliary texture in slot 2 with it. Its content comes from the system's
    // precomputed data and not from the returned pointer.
    if (index == 1) {
        if (FlatTexture* auxiliary = slotTexture(*set, 2, atlasSize, GIOutputKind::Output1, kGIAuxiliaryTextureName)) {
            GISystemData* data = dataRegistry.findSystemData(dataHashOf(*entry));
            copyPrecomputedImage(*auxiliary, data ? data->libraryObject : nullptr, entry->extra0, entry->extra1);
            // slotTexture raises the flag just for a texture it creates. When another system of
            // the atlas made it earlier, this line gets the newly copied cell uploaded.
            set->refreshFlags[2] = 1;
        }
    }
    if (!texture) return nullptr;
    texture->unshareImageData();
    TextureImageData* image = texture->imageData();
    uint8_t* pixels = image ? image->mipData(0, 0) : nullptr;
    if (!pixels) return nullptr;
    const int32_t format = image->format;
    // The address of the cell's first texel inside the atlas. With rows of 1024 bytes and 4 bytes
    // per texel, cell (32, 16) lies at 16 x 1024 + 32 x 4 = 16512. The caller must step by the
    // atlas row pitch, and the pointer belongs to the texture's CPU image.
    return pixels + static_cast<ptrdiff_t>(entry->extra1) * rowBytes(image->width, format) +
           static_cast<ptrdiff_t>(entry->extra0) * bytesPerPixel(format);
}

// Goes from the data hash to the live system's hash, then to its object, its shared output set and
// the texture id in the slot. A break at any point gives null.
FlatTexture* GIManager::findOutputTexture(const Hash128& dataHash, int32_t slot) {
    if (slot < 0 || slot >= GIOutputTextureSet::kSlotCount) return nullptr;
    const GIPairRecord* record = liveSystems.find(dataHash);
    if (record == liveSystems.end()) return nullptr;
    auto system = systemsById.find(record->second);
    if (system == systemsById.end() || !system->second->outputTextures) return nullptr;
    return liveGITexture(system->second->outputTextures->textureIds[slot]);
}

void GIManager::publishRendererOutputs() {
    SceneTextureSettings* settings = getSceneTextureSettings();
    if (!settings) return;
    const SceneGIDescription& description = settings->embeddedRecord();
    DynamicArray<RealtimeTextureIds> triples(kMemScratch);
    for (const RealtimeTextureEntry& rendererEntry : description.realtimeTextureEntries) {
        RealtimeTextureIds ids;
        const int32_t systemIndex = rendererEntry.systemIndex;
        // An index outside the description skips the lookups, but the triple is still appended
        // below, so the list keeps one triple per renderer entry in the same order.
        if (systemIndex >= 0 && systemIndex < description.systems.size()) {
            const GISystemEntry& system = description.systems[systemIndex];
            const Hash128 dataHash = dataHashOf(system);
            FlatTexture* first = findOutputTexture(dataHash, 0);
            // Just the missing first texture is reported. The other two slots are passed on as 0
            // without a message.
            if (!first) {
                StdString text = formatString("GI: system %s (data %s) has no output textures for its renderers",
                                              hash128ToHexString(systemHashOf(system)).c_str(),
                                              hash128ToHexString(dataHash).c_str());
                reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
            }
            ids.ids[0] = gpuIdOrNull(first);
            ids.ids[1] = gpuIdOrNull(findOutputTexture(dataHash, 1));
            ids.ids[2] = gpuIdOrNull(findOutputTexture(dataHash, 2));
        }
        triples.push_back(ids);
    }
    settings->setRendererGITextures(triples.data(), triples.size());
}

void destroyOutputTextureSet(GIOutputTextureSet& set) {
    // The acquire load makes the writes done before a releasing decrement on another thread
    // visible here before the textures are destroyed.
    if (set.referenceCount.load(std::memory_order_acquire) >= 1) {
        reportError("GI: an output texture set still in use is kept", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    for (int32_t& id : set.textureIds) {
        if (id == 0) continue;
        if (ReflectedObject* object = resolveInstanceId(id, true)) destroyObject(object);
        // Zeroed after destruction, so a second call on the same set finds nothing left to
        // destroy.
        id = 0;
    }
}

// Counterpart of the placement new in acquireOutputTextures, with the same memory label. It does
// not touch the textures, so they have to be destroyed beforehand if they should go too.
void freeOutputTextureSet(GIOutputTextureSet* set) {
    set->~GIOutputTextureSet();
    memFree(set, kMemProbeSets);
}

void GIManager::destroyOutputTextures() {
    for (auto& [atlas, set] : outputSetsByAtlas) {
        destroyOutputTextureSet(*set);
        freeOutputTextureSet(set);
    }
    outputSetsByAtlas.clear();
}

}  // namespace engine::gi
