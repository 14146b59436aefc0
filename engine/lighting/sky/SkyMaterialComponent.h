#pragma once
// The component that gives one camera's entity its own sky (class 45): while
// it runs with a material, that camera draws this sky instead of the scene's.
// Created enabled with no material; stored as the toggleable component's
// fields, then the material reference.
//
// Main thread only.

#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class MaterialAsset;

constexpr const char* kSkyMaterialField = "material";

class SkyMaterialComponent final : public ToggleableComponent {
public:
    SkyMaterialComponent(MemoryLabel label, int32_t mode);
    ~SkyMaterialComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // The material when it is still alive, else null.
    MaterialAsset* getMaterial() const;
    // Keeps the material's instance id (0 for null).
    void setMaterial(MaterialAsset* material);
    InstanceId materialId() const { return material_.instanceId; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);

    ObjectReference material_;
};

void registerSkyMaterialComponentClass();

}  // namespace engine
