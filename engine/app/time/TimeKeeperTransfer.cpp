// TimeKeeper's stored settings in every archive kind: the fixed step, the
// maximum delta, the time scale and the second delta limit, four floats after
// the base class. The reference remap has nothing to visit beyond the base.
// Also the run-time state snapshot, which goes through the streamed archives
// without the base class.

#include "app/time/TimeKeeper.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

// The four names label the stored settings for each transfer kind, so renaming one also changes
// the name that the schema and the converting read are given.
constexpr const char* kFixedStepField = "fixedStep";
constexpr const char* kMaximumDeltaField = "maximumDelta";
constexpr const char* kTimeScaleField = "timeScale";
constexpr const char* kSecondDeltaLimitField = "secondDeltaLimit";

// Has the same call shape as SnapshotReader, so that one member list in visitSnapshot serves both
// directions and the two cannot drift apart.
struct SnapshotWriter {
    ArchiveWriter& writer;
    template <typename T>
    void operator()(T& value) {
        writer.writeValue(value);
    }
};

struct SnapshotReader {
    ArchiveReader& reader;
    template <typename T>
    void operator()(T& value) {
        reader.readValue(&value);
    }
};

// Two doubles and four floats, visited one by one, come to 32 bytes, so padding inside TimeRecord
// would not reach the snapshot.
template <typename Visitor>
void visitRecord(Visitor& visit, TimeRecord& record) {
    visit(record.time);
    visit(record.previousTime);
    visit(record.delta);
    visit(record.smoothedDelta);
    visit(record.smoothingWeight);
    visit(record.inverseDelta);
}

}  // namespace

// One list drives all five transfers; the streamed kinds depend on its order, so reads and writes
// stay matched. The fixed step lives in fixedRecord_.delta, and a load replaces that delta without
// touching inverseDelta, which is why finishSetup has to refresh the record afterwards.
template <typename Kind>
void TimeKeeper::transferSettings(Kind& kind) {
    kind.field(kFixedStepField, fixedRecord_.delta);
    kind.field(kMaximumDeltaField, maximumDelta_);
    kind.field(kTimeScaleField, timeScale_);
    kind.field(kSecondDeltaLimitField, secondDeltaLimit_);
}

void TimeKeeper::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferSettings(kind);
}

void TimeKeeper::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferSettings(kind);
}

void TimeKeeper::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    // The template argument selects byte swapping; the fields and their order are those of
    // transferRead.
    StreamReadKind<true> kind{transfer};
    transferSettings(kind);
}

void TimeKeeper::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferSettings(kind);
}

void TimeKeeper::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferSettings(kind);
}

// The visiting order is the snapshot's layout. Three bytes and four 32-bit words make 19, five
// doubles 59, two bytes 61, three floats 73, frameMark_ 81, and three records of 32 bytes give
// 177, which is kTimeSnapshotSize. A member added here changes that size.
template <typename Visitor>
void TimeKeeper::visitSnapshot(Visitor& visit) {
    visit(skipNextUpdate_);
    visit(nominalNextDelta_);
    visit(forceFixedStep_);
    visit(frameCount_);
    visit(secondFrameCount_);
    visit(snapshotWord_);
    visit(captureFrameRate_);
    visit(clockOffset_);
    visit(startTime_);
    visit(sceneLoadOffset_);
    visit(realTimeSinceStart_);
    visit(realDelta_);
    visit(frozen_);
    visit(inFixedStep_);
    visit(timeScale_);
    visit(maximumDelta_);
    visit(secondDeltaLimit_);
    visit(frameMark_);
    // The records go dynamic, fixed, current, which is not the order in which the class declares
    // them.
    visitRecord(visit, dynamicRecord_);
    visitRecord(visit, fixedRecord_);
    visitRecord(visit, currentRecord_);
}

void TimeKeeper::writeStateSnapshot(ArchiveWriter& transfer) const {
    SnapshotWriter visit{transfer};
    // visitSnapshot is not const because the reader assigns through the same references;
    // SnapshotWriter only passes them to writeValue.
    const_cast<TimeKeeper*>(this)->visitSnapshot(visit);
}

void TimeKeeper::readStateSnapshot(ArchiveReader& transfer) {
    SnapshotReader visit{transfer};
    visitSnapshot(visit);
}

}  // namespace engine
