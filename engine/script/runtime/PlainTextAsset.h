#pragma once
// An asset that holds a text file of the game's data and its path.
//
// Stored form after the named-asset part: the text, then the path, each a
// u32 length and the characters, padded to 4.
// Threads: main thread. Memory: texts longer than 15 characters with kMemString.

#include "core/containers/EngineString.h"
#include "objects/entities/NamedAsset.h"

namespace engine {

class PlainTextAsset : public NamedAsset {
public:
    PlainTextAsset(MemoryLabel label, int32_t mode);
    ~PlainTextAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    const EngineString& text() const { return text_; }
    const EngineString& path() const { return path_; }
    // Stores the text. Unless `raw`, and while a script manager exists, the
    // text must become a script string: bytes the runtime refuses as UTF-8 are
    // stored repaired instead (valid sequences kept, U+FFFD for each byte that
    // is not part of one). True.
    virtual bool setText(const EngineString& text, bool raw);
    bool setTextVirtual(const EngineString& text) { return setText(text, false); }
    void setPath(const char* path) { path_ = EngineString(path); }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    EngineString path_;
    EngineString text_;
};

void registerPlainTextAssetClass();

}  // namespace engine
