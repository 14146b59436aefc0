#pragma once
// The base of assets: a content object with a name. Abstract.

#include "core/text/InternedString.h"
#include "objects/entities/ContentObject.h"

namespace engine {

class NamedAsset : public ContentObject {
public:
    // The name starts as the empty text.
    NamedAsset(MemoryLabel label, int32_t mode);
    ~NamedAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // The name; the empty text when none was given.
    const char* getName() const override;
    // Assigns the text (with the object's memory label) only when it differs
    // from the current name, so an unchanged name keeps its interned string.
    // A null text is reported and changes nothing.
    void setName(const char* text) override;

    const InternedString& name() const { return name_; }

    // The name as a string, aligned after it (serialize/NamedAssetTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    InternedString name_;
};

void registerNamedAssetClass();

}  // namespace engine
