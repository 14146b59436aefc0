#include "objects/serialize/ObjectStateCopy.h"

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/ReflectedObject.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine {

void writeObjectToBuffer(ReflectedObject* object, DynamicArray<uint8_t>* bytes, uint32_t flags) {
    DynamicArray<uint8_t> empty(bytes->label());
    bytes->swap(empty);
    ByteArrayPageSink sink(bytes);
    ArchiveWriter writer(flags);
    writer.stream.attach(&sink);
    object->transferWrite(writer);
    const uint32_t end = writer.stream.position();
    if (!writer.stream.finish() || static_cast<uint32_t>(bytes->size()) != end) {
        StdString text = formatString("Writing the state of '%s' (%s) gave %d bytes where %u were written",
                                      object->getName(), object->getClassName(), bytes->size(), end);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, object->getInstanceId());
    }
}

void readObjectFromBuffer(ReflectedObject* object, const DynamicArray<uint8_t>& bytes, uint32_t flags) {
    ByteArrayPageSource source(&bytes);
    ArchiveReader reader(flags, object->getMemoryLabel());
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    object->transferRead(reader);
    const uint32_t end = reader.stream.detach();
    if (end > static_cast<uint32_t>(bytes.size())) {
        StdString text = formatString("Reading the state of '%s' (%s) went to %u of %d bytes", object->getName(),
                                      object->getClassName(), end, bytes.size());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, object->getInstanceId());
    }
}

namespace {

void reportLayoutMismatch(ReflectedObject* source, ReflectedObject* target) {
    StdString text = formatString("The state of '%s' (%s) cannot be copied onto '%s' (%s): the layouts differ",
                                  source->getName(), source->getClassName(), target->getName(),
                                  target->getClassName());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, target->getInstanceId());
}

// Objects whose layout varies between instances copy only onto an equal layout.
bool haveEqualLayouts(ReflectedObject* source, ReflectedObject* target) {
    SchemaTree sourceTree(kMemSchema);
    SchemaTree targetTree(kMemSchema);
    generateSchemaForObject(source, &sourceTree, kArchiveMemoryCopy);
    generateSchemaForObject(target, &targetTree, kArchiveMemoryCopy);
    return typeTreesEqual(sourceTree.root(), targetTree.root());
}

}  // namespace

void copySerializedState(ReflectedObject* source, ReflectedObject* target) {
    if (source->getClassIndex() != target->getClassIndex() ||
        (source->hasInstanceLayout() && !haveEqualLayouts(source, target))) {
        reportLayoutMismatch(source, target);
        return;
    }
    DynamicArray<uint8_t> bytes(kMemSerialization);
    writeObjectToBuffer(source, &bytes, kArchiveMemoryCopy);
    readObjectFromBuffer(target, bytes, kArchiveMemoryCopy);
    target->preparePass();
    target->finishSetup(kSetupAfterCreation);
}

}  // namespace engine
