#pragma once
// Test classes of the object model write one field list, transferFields(kind);
// the macro runs it in every archive kind after the base class. It expands in a
// class body where the archive kinds are declared.

#define ENGINE_TEST_TRANSFERS(Base)                                          \
    void transferSafeRead(ConvertingReader& transfer) override {             \
        Base::transferSafeRead(transfer);                                    \
        ConvertingReadKind kind{transfer};                                   \
        transferFields(kind);                                                \
    }                                                                        \
    void transferSchema(SchemaTreeBuilder& transfer) override {              \
        Base::transferSchema(transfer);                                      \
        SchemaKind kind{transfer};                                           \
        transferFields(kind);                                                \
    }                                                                        \
    void transferRead(ArchiveReader& transfer) override {                    \
        Base::transferRead(transfer);                                        \
        StreamReadKind<false> kind{transfer};                                \
        transferFields(kind);                                                \
    }                                                                        \
    void transferReadSwapped(ArchiveReader& transfer) override {             \
        Base::transferReadSwapped(transfer);                                 \
        StreamReadKind<true> kind{transfer};                                 \
        transferFields(kind);                                                \
    }                                                                        \
    void transferWrite(ArchiveWriter& transfer) override {                   \
        Base::transferWrite(transfer);                                       \
        StreamWriteKind kind{transfer};                                      \
        transferFields(kind);                                                \
    }                                                                        \
    void transferRemap(ReferenceRemapper& transfer) override {               \
        Base::transferRemap(transfer);                                       \
        RemapKind kind{transfer};                                            \
        transferFields(kind);                                                \
    }
