#pragma once
// One live entity for the component fuzz targets: the classes of the
// target's library added, the object registry and the type registry set up
// once, and an entity made with the given name, so that stored owner
// references can name a live object. Made on first use and kept.

#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

// addClassRegistrations: the target library's (for example addRenderClassRegistrations).
template <void (*addClassRegistrations)()>
GameEntity* fuzzOwnerEntity(const char* name) {
    static GameEntity* made = [name] {
        addClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        auto* entity = static_cast<GameEntity*>(
            createObjectOfClass(GameEntity::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        entity->setName(name);
        return entity;
    }();
    return made;
}

}  // namespace engine
