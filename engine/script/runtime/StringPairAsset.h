#pragma once
// A text asset with two further texts.
//
// Stored form: the text asset's, then the first and the second text, each a
// u32 length and the characters, padded to 4.
// Threads: main thread. Memory: texts longer than 15 characters with kMemString.

#include "script/runtime/PlainTextAsset.h"

namespace engine {

class StringPairAsset : public PlainTextAsset {
public:
    StringPairAsset(MemoryLabel label, int32_t mode);
    ~StringPairAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static ReflectedObject* create(MemoryLabel label, int32_t mode);

    const EngineString& firstValue() const { return firstValue_; }
    virtual const EngineString& getSecondValue() const { return secondValue_; }
    void setValues(const char* first, const char* second) {
        firstValue_ = EngineString(first);
        secondValue_ = EngineString(second);
    }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    EngineString firstValue_;
    EngineString secondValue_;
};

void registerStringPairAsset();
// Adds the registration functions of this library's classes (once).
void addScriptRuntimeClassRegistrations();

}  // namespace engine
