#pragma once
// What the script runtime's stored-form fuzz targets share: the object model
// with the script runtime's classes, set up once, a fresh object of a class,
// and one read of the input by its selector byte (objects/StreamedReadFuzzing.h).

#include <cstddef>
#include <cstdint>

#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "script/runtime/StringPairAsset.h"

namespace engine::fuzz {

inline void prepareScriptObjects() {
    static const bool ready = [] {
        addScriptRuntimeClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        return true;
    }();
    (void)ready;
}

template <typename T>
T* newFuzzObject() {
    prepareScriptObjects();
    return static_cast<T*>(createObjectOfClass(T::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

template <typename T>
int readScriptObjectBySelector(const uint8_t* data, size_t size) {
    T* object = newFuzzObject<T>();
    readBySelector(object, data, size);
    destroyObjectIgnoringFiles(object);
    return 0;
}

}  // namespace engine::fuzz
