// The billboard card calls of scripts: creating a card asset, its size and
// bottom offset, its image rectangles, outline vertices and indices (as new
// arrays, or into and out of script lists), its material, the card's shader
// values for a camera into a property block, and the card asset a card
// renderer draws.

#include <algorithm>
#include <cstring>

#include "gfx/device/properties/PropertyTable.h"
#include "objects/model/ObjectRegistry.h"
#include "render/camera/CameraComponent.h"
#include "renderers/BillboardCardAsset.h"
#include "renderers/BillboardCardRenderer.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptListFields.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

using Card = BillboardCardAsset;

// One of the card's three record arrays: its element class, size and storage.
struct CardArray {
    // Null when the script class cache or the script manager is not there yet. newArrayOf then
    // makes no array, while fillList needs the class just when it has to grow the list.
    ScriptClass* elementClass;
    int32_t elementSize;
    // Borrowed from the card's own storage, not copied: it has to be used up before that record
    // array changes. Null when the count is zero, so readers test the count first.
    const void* records;
    int32_t count;
};

ScriptClass* cachedClass(int32_t index) {
    ScriptClassCache* cache = getScriptClassCache();
    return cache != nullptr ? cache->classAt(index) : nullptr;
}
// The 16-bit class comes from the manager's common classes, not from the class cache that serves
// the two vector kinds.
ScriptClass* uint16Class() {
    ScriptManager* manager = getScriptManager();
    return manager != nullptr ? manager->commonClasses().uint16Class : nullptr;
}

// The element size follows from the record type the card stores. Both copies out of a CardArray
// are raw byte copies, so the element class passed in must describe script elements of that same
// size and layout.
template <typename Record>
CardArray cardArray(const DynamicArray<Record>& records, ScriptClass* elementClass) {
    return CardArray{elementClass, int32_t(sizeof(Record)), records.size() > 0 ? records.data() : nullptr,
                     records.size()};
}
// This function and the two after it share one signature, so that getArray and getIntoList can
// take any of them as a template argument.
CardArray imageRects(Card& c) { return cardArray(c.data()->imageRects, cachedClass(kScriptCacheVector4Class)); }
CardArray outlineVertices(Card& c) {
    return cardArray(c.data()->outlineVertices, cachedClass(kScriptCacheVector2Class));
}
CardArray outlineIndices(Card& c) { return cardArray(c.data()->outlineIndices, uint16Class()); }

// A new array holding a copy of the records.
ScriptArray* newArrayOf(const CardArray& source) {
    // Without an element class the script gets null; a card with no records gives an array of
    // length zero instead.
    if (source.elementClass == nullptr) return nullptr;
    ScriptArray* array = newScriptArray(source.elementClass, source.elementSize, source.count);
    // An empty array has no element 0 to take the address of, hence the count test. Six records of
    // 2 bytes copy 12 bytes.
    if (array != nullptr && source.count > 0) {
        std::memcpy(getScriptArrayElementAddress(array, 0, source.elementSize), source.records,
                    size_t(source.count) * size_t(source.elementSize));
    }
    return array;
}

// The list's fields; false (raised) for null or an object that is not a list.
bool listFieldsOf(ScriptObject* list, ScriptListFields& out) {
    if (list == nullptr) {
        raiseNullReferenceErrorFormatted("The list of card records is null");
        return false;
    }
    out = scriptListFieldsOf(list);
    // The fields are byte offsets into the list object and mean nothing unless found is set, so
    // this test stands before any use of them.
    if (!out.found) {
        raiseScriptInvalidArgumentError("The argument is not a list");
        return false;
    }
    return true;
}

// The offset counts bytes from the start of the list object. Nothing checks that Value is the type
// of the field there, so it has to match what listFieldsOf reported.
template <typename Value>
Value* listField(ScriptObject* list, uint32_t offset) {
    return reinterpret_cast<Value*>(reinterpret_cast<char*>(list) + offset);
}

// Fills the list from index 0, replacing its item array only when it is too
// short; the count becomes the records' and the version moves on.
int32_t fillList(ScriptObject* list, const CardArray& source) {
    ScriptListFields fields;
    if (!listFieldsOf(list, fields)) return 0;
    ScriptArray** items = listField<ScriptArray*>(list, fields.items);
    // Compares against the item array's length, not the list's count. Six records going into an
    // array of 8 reuse it, and elements 6 and 7 keep their old content behind the new count; an
    // array of 4 is replaced by one of exactly 6.
    if (getScriptArrayLengthApi(*items) < source.count) {
        // Returning here, or after a failed allocation, leaves the list's items, count and version
        // as they were.
        if (source.elementClass == nullptr) return 0;
        ScriptArray* replacement = newScriptArray(source.elementClass, source.elementSize, source.count);
        if (replacement == nullptr) return 0;
        // The item array is a reference held inside a script object, so it is stored through the
        // runtime's helper; the count and version below are plain integers and are written
        // directly.
        scriptStoreRef(items, reinterpret_cast<ScriptObject*>(replacement));
    }
    if (source.count > 0) {
        // Reads the item array through the field again, so the copy lands in the replacement if
        // one was just stored.
        std::memcpy(getScriptArrayElementAddress(*items, 0, source.elementSize), source.records,
                    size_t(source.count) * size_t(source.elementSize));
    }
    *listField<int32_t>(list, fields.size) = source.count;
    *listField<int32_t>(list, fields.version) += 1;
    return source.count;
}

// The list's records and how many of them to take: its count, but never more
// than its item array holds. False after raising.
template <typename Record>
bool listRecords(ScriptObject* list, const Record*& records, int32_t& count) {
    // Cleared before anything can fail, so a caller never sees leftovers after a raise.
    records = nullptr;
    count = 0;
    ScriptListFields fields;
    if (!listFieldsOf(list, fields)) return false;
    ScriptArray* items = *listField<ScriptArray*>(list, fields.items);
    // A count of 10 over an item array of 8 gives 8, and a negative count gives 0.
    count = std::max(0, std::min(*listField<int32_t>(list, fields.size), getScriptArrayLengthApi(items)));
    // Points into the script's own item array without copying, so the caller has to use it at
    // once. It stays null for an empty list.
    if (count > 0) records = static_cast<const Record*>(getScriptArrayElementAddress(items, 0, int32_t(sizeof(Record))));
    return true;
}

// ---- The card asset ----

void createCard(ScriptObject* self) {
    callStatic([self] {
        auto* card = static_cast<Card*>(
            createObjectOfClass(Card::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        // If no card could be created, the wrapper stays unbound.
        if (card == nullptr) return;
        card->resetToDefaults();
        card->finishSetup(kSetupEntityByCode);
        // Bound last, after the defaults and the set-up, so the script object is not tied to a
        // half-prepared card.
        if (self != nullptr) bindWrapperToNative(self, card);
    });
}

// The accessor is a template argument, not a run-time value: each instantiation is then a separate
// plain function whose address can stand in the call table.
template <float (Card::*Read)() const>
float getCardFloat(ScriptObject* self) {
    return callOnReceiver<Card>(self, [](Card& c) { return (c.*Read)(); });
}
template <void (Card::*Write)(float)>
void setCardFloat(ScriptObject* self, float value) {
    callOnReceiver<Card>(self, [value](Card& c) { (c.*Write)(value); });
}
template <int32_t (Card::*Read)() const>
int32_t getCardCount(ScriptObject* self) {
    return callOnReceiver<Card>(self, [](Card& c) { return (c.*Read)(); });
}
void setCardMaterial(ScriptObject* self, ScriptObject* material) {
    callOnReceiver<Card>(self, [material](Card& c) {
        const InstanceId id = getInstanceIdFromScriptWrapper(material);
        // Compares instance ids first, so assigning the material the card already has does not
        // reach setMaterial.
        if (c.material().instanceId != id) c.setMaterial(ObjectReference{id});
    });
}
ScriptObject* getCardMaterial(ScriptObject* self) {
    return callOnReceiver<Card>(self, [](Card& c) -> ScriptObject* {
        const InstanceId id = c.material().instanceId;
        // Id 0 stands for no material and becomes null without asking for a wrapper.
        return id != 0 ? getOrCreateScriptWrapperForId(id) : nullptr;
    });
}

template <CardArray (*Records)(Card&)>
ScriptArray* getArray(ScriptObject* self) {
    return callOnReceiver<Card>(self, [](Card& c) { return newArrayOf(Records(c)); });
}
// The result is the number of records written. It is 0 for an empty card as well as after a raise
// or a failed allocation.
template <CardArray (*Records)(Card&)>
int32_t getIntoList(ScriptObject* self, ScriptObject* list) {
    return callOnReceiver<Card>(self, [list](Card& c) { return fillList(list, Records(c)); });
}
// Unshares the card data and replaces one record array with the list's records.
template <typename Record, void (Card::*Set)(const Record*, int32_t)>
void setFromList(ScriptObject* self, ScriptObject* list) {
    callOnReceiver<Card>(self, [list](Card& c) {
        const Record* records = nullptr;
        int32_t count = 0;
        // An empty list still reaches the setter, with a null pointer and a count of 0. Just a
        // raised error skips it and leaves the card's records alone.
        if (listRecords(list, records, count)) (c.*Set)(records, count);
    });
}

// ---- The card renderer ----

// The card's values as its shader reads them for `camera`, into the block's table.
void fillCardProperties(ScriptObject* self, ScriptObject* block, ScriptObject* camera) {
    callOnReceiver<Card>(self, [block, camera](Card& card) {
        CameraComponent* view = scriptReceiver<CameraComponent>(camera);
        // The camera is checked before the block, so when both are null the camera's error is the
        // one raised. The table is not touched until card, camera and block have all been found.
        if (view == nullptr) return raiseNullReferenceError();
        PropertyTable* table = scriptReceiver<PropertyTable>(block);
        if (table == nullptr) {
            return raiseNullReferenceErrorFormatted("The property block to fill with the card's values is null");
        }
        card.fillProperties(*table, view->getWorldToCameraMatrix(), view->getPosition());
    });
}

ScriptObject* getRendererCard(ScriptObject* self) {
    return callOnReceiver<BillboardCardRenderer>(self, [](BillboardCardRenderer& r) -> ScriptObject* {
        const InstanceId id = r.assetReference().instanceId;
        return id != 0 ? getOrCreateScriptWrapperForId(id) : nullptr;
    });
}
void setRendererCard(ScriptObject* self, ScriptObject* card) {
    callOnReceiver<BillboardCardRenderer>(self, [card](BillboardCardRenderer& r) {
        // Stores the id without comparing it to the present one, unlike setCardMaterial.
        r.setAsset(ObjectReference{getInstanceIdFromScriptWrapper(card)});
    });
}

// Adjacent string literals join at compile time: "BillboardCardAsset" and "GetWidth" become
// "Engine.Rendering.BillboardCardAsset::GetWidth". The cast drops the function's signature, so the
// compiler cannot check it against the script's declaration.
#define ENGINE_CARD_CALL(cls, name, function) \
    { "Engine.Rendering." cls "::" name, reinterpret_cast<const void*>(&function) }
#define ENGINE_ASSET_CALL(name, function) ENGINE_CARD_CALL("BillboardCardAsset", name, function)

// Rows whose template arguments contain a comma are wrapped in parentheses, because the
// preprocessor would otherwise split them into two macro arguments.
const BindingCall kCalls[] = {
    ENGINE_ASSET_CALL("Internal_Create", createCard),
    ENGINE_ASSET_CALL("GetWidth", getCardFloat<&Card::getCardWidth>),
    ENGINE_ASSET_CALL("SetWidth", setCardFloat<&Card::setCardWidth>),
    ENGINE_ASSET_CALL("GetHeight", getCardFloat<&Card::getCardHeight>),
    ENGINE_ASSET_CALL("SetHeight", setCardFloat<&Card::setCardHeight>),
    ENGINE_ASSET_CALL("GetBottom", getCardFloat<&Card::getBaseOffset>),
    ENGINE_ASSET_CALL("SetBottom", setCardFloat<&Card::setBaseOffset>),
    ENGINE_ASSET_CALL("GetImageCount", getCardCount<&Card::getImageCount>),
    ENGINE_ASSET_CALL("GetVertexCount", getCardCount<&Card::getVertexCount>),
    ENGINE_ASSET_CALL("GetIndexCount", getCardCount<&Card::getIndexCount>),
    ENGINE_ASSET_CALL("SetMaterial", setCardMaterial),
    ENGINE_ASSET_CALL("GetMaterial", getCardMaterial),
    ENGINE_ASSET_CALL("GetImageRects", getArray<imageRects>),
    ENGINE_ASSET_CALL("GetImageRectsInto", getIntoList<imageRects>),
    ENGINE_ASSET_CALL("SetImageRects", (setFromList<Vector4, &Card::setImageRects>)),
    ENGINE_ASSET_CALL("GetVertices", getArray<outlineVertices>),
    ENGINE_ASSET_CALL("GetVerticesInto", getIntoList<outlineVertices>),
    ENGINE_ASSET_CALL("SetVertices", (setFromList<Vector2, &Card::setOutlineVertices>)),
    ENGINE_ASSET_CALL("GetIndices", getArray<outlineIndices>),
    ENGINE_ASSET_CALL("GetIndicesInto", getIntoList<outlineIndices>),
    ENGINE_ASSET_CALL("SetIndices", (setFromList<uint16_t, &Card::setOutlineIndices>)),
    ENGINE_ASSET_CALL("FillProperties", fillCardProperties),
    ENGINE_CARD_CALL("BillboardCardRenderer", "GetCardAsset", getRendererCard),
    ENGINE_CARD_CALL("BillboardCardRenderer", "SetCardAsset", setRendererCard),
};
#undef ENGINE_ASSET_CALL
#undef ENGINE_CARD_CALL

}  // namespace

void registerBillboardCardBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
