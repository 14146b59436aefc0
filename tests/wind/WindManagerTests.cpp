// The wind manager on hand-made states and sources: which responders step,
// local copies inside spherical sources and their release, calm wind, the
// instance phases, the shader-value layouts and their hashes, stale slots,
// and start-up before the property names exist.

#include <gtest/gtest.h>

#include <cstring>

#include "app/frame/Frame.h"
#include "gfx/device/properties/PropertyTable.h"
#include "support/ReportCapture.h"
#include "wind/WindTestHelpers.h"

namespace engine::test {
namespace {

// Drives a wind manager by hand in a repeating cycle: register a responder state, query it for a
// box, step the manager, then check the state, the instance record or a filled property table. The
// order matters, because a query only marks a responder for the next step and the step does the
// work. The record and the slot are one instance's memory between queries, so a test that needs a
// second instance makes its own pair.
class WindManagerTest : public WindFixture {
protected:
    // Two frames: the manager steps to `time`.
    void stepTo(float time) { manager().update(time); }

    // Repeated calls stand for the same instance, since they share the fixture's record and slot.
    // The result is the shared state itself, the state inside the slot's local copy, or null when
    // there is no wind to draw.
    const WindResponderState* query(const WindResponderState& state, const AABB& box = windBox({0, 0, 0})) {
        return manager().getResponderState(record, slot, box, state);
    }

    // Holds the instance's own phases and the manager time at which they last advanced.
    WindInstanceRecord record;
    // Empty unless a query gave this instance a local copy of the responder's state.
    WindLocalSlot slot;
};

// The index counts floats while the table stores bytes: index 5 reads bytes 20 to 23. It must lie
// inside the layout, as nothing here checks it.
float valueAt(const PropertyTable& table, int32_t index) {
    float value = 0.0f;
    std::memcpy(&value, table.valueData.data() + 4 * index, 4);
    return value;
}

TEST_F(WindManagerTest, WithoutWindARestingResponderGivesNullAndZeroTablesStayUntouched) {
    WindResponderState state;
    manager().registerResponder(state);
    // Values other than zero, so that the clearing done by the query can be seen.
    record.stamp = 3.0f;
    record.phases[4] = 2.0f;
    EXPECT_EQ(query(state), nullptr);
    EXPECT_EQ(record.stamp, 0.0f);
    EXPECT_EQ(record.phases[4], 0.0f) << "the record is cleared";
    EXPECT_TRUE(slot.empty());

    for (bool simple : {false, true}) {
        SCOPED_TRACE(simple);
        PropertyTable table(kMemDefault);
        buildWindPropertyLayout(table, simple);
        ASSERT_EQ(table.entryCount(), simple ? 4 : 16);
        // The fill compares hashes, so the zero table needs its hash before it can be recognised
        // as already zero.
        table.computeHash();
        const uint32_t stamp = table.changeStamp;
        const uint32_t hash = table.valueHash;
        manager().fillWindProperties(table, simple, nullptr, record);
        EXPECT_EQ(table.changeStamp, stamp) << "recognised by its hash and left alone";
        EXPECT_EQ(table.valueHash, hash);
    }
}

TEST_F(WindManagerTest, ANullStateZeroesATableThatHoldsValues) {
    WindResponderState state = snappingState(1.0f);
    manager().registerResponder(state);
    makeSource("sun", kWindSourceDirectional);
    const WindResponderState* drawn = query(state);
    ASSERT_EQ(drawn, &state);
    // The query above comes first because a responder that was not queried would not step here,
    // and the table would have no wind to hold.
    stepTo(1.0f);
    PropertyTable table(kMemDefault);
    buildWindPropertyLayout(table, false);
    manager().fillWindProperties(table, false, drawn, record);
    EXPECT_EQ(valueAt(table, 0), 1.0f);
    manager().fillWindProperties(table, false, nullptr, record);
    for (int32_t i = 0; i < kWindFullLayoutFloats; ++i) EXPECT_EQ(valueAt(table, i), 0.0f) << i;
    // A fresh table of the same layout gives the reference hash. Equality shows that zeroing the
    // values also brought the hash up to date.
    PropertyTable zero(kMemDefault);
    buildWindPropertyLayout(zero, false);
    zero.computeHash();
    EXPECT_EQ(table.valueHash, zero.valueHash);
}

TEST_F(WindManagerTest, AQueriedResponderStepsInTheNextFrameAndAnIdleOneOnlyFollowsTheTime) {
    WindSource* sun = makeSource("sun", kWindSourceDirectional);
    sun->setStrength(0.6f);
    WindResponderState drawn = snappingState();
    // Registered like the other but never queried, so it shows what a step does to a responder
    // nobody draws.
    WindResponderState idle = snappingState();
    manager().registerResponder(drawn);
    manager().registerResponder(idle);
    EXPECT_EQ(query(drawn), &drawn) << "global wind makes it active";
    EXPECT_EQ(drawn.targetStrength, 0.0f) << "nothing steps during the query";
    stepTo(0.5f);
    EXPECT_FLOAT_EQ(drawn.targetStrength, 0.6f);
    EXPECT_FLOAT_EQ(drawn.outputs().v[0].w, 0.6f);
    EXPECT_EQ(drawn.targetDirection, Vector3(0, 0, 1));
    EXPECT_EQ(drawn.lastTime, 0.5);
    EXPECT_EQ(idle.targetStrength, 0.0f);
    EXPECT_EQ(idle.lastTime, 0.5) << "the idle one follows the time";

    // Not queried in this frame: no step, only the time.
    drawn.outputBlock.v[0].w = -1.0f;
    // A query counts for one step only. The marker -1 would be overwritten by a step, so finding
    // it again shows that the outputs were not computed.
    stepTo(1.0f);
    EXPECT_EQ(drawn.outputs().v[0].w, -1.0f);
    EXPECT_EQ(drawn.lastTime, 1.0);
}

TEST_F(WindManagerTest, AnInstanceInsideASphericalSourceGetsALocalCopyUntilTheWindSettles) {
    // One unit below the origin with a radius of 5, so the default box lies inside and the wind
    // there blows straight up.
    WindSource* sphere = makeSource("sphere", kWindSourceSpherical, {0, -1, 0});
    sphere->setRadius(5.0f);
    WindResponderState shared;
    // Blend times above zero make the strength take several steps to arrive, which the gradual
    // release further down depends on.
    shared.settings.parameters.strengthBlendTime = 1.0f;
    shared.settings.parameters.directionBlendTime = 1.0f;
    manager().registerResponder(shared);
    // Moves the manager's time to 2 before the first query, so the copy's start time can be told
    // from a zero default.
    stepTo(2.0f);

    // The responder rests, so the copy takes its settings and starts afresh.
    const WindResponderState* drawn = query(shared);
    ASSERT_FALSE(slot.empty());
    EXPECT_EQ(manager().localCopyCount(), 1);
    ASSERT_EQ(drawn, &slot.copy->state);
    EXPECT_EQ(std::memcmp(&drawn->settings, &shared.settings, sizeof(WindResponderSettings)), 0);
    EXPECT_EQ(drawn->lastTime, 2.0);
    EXPECT_EQ(drawn->targetDirection, Vector3(0, 1, 0)) << "outward from the source, towards the sample point";
    EXPECT_EQ(drawn->targetStrength, 1.0f);
    EXPECT_EQ(query(shared), drawn) << "the second query keeps the copy";
    EXPECT_EQ(manager().localCopyCount(), 1);

    float time = 2.0f;
    // Ten steps of 0.25 take the time from 2 to 4.5, well past the blend time of 1, so the
    // strength arrives at exactly 1.
    for (int frame = 0; frame < 10; ++frame) {
        stepTo(time += 0.25f);
        query(shared);
    }
    EXPECT_EQ(slot.copy->state.strength, 1.0f);

    // The source goes: the copy is stepped down to the (calm) global wind, then released.
    sphere->setEnabled(0);
    int frames = 0;
    // The limit of 100 turns a copy that never settles into a failed check instead of an endless
    // loop.
    while (!slot.empty() && frames < 100) {
        stepTo(time += 0.25f);
        const WindResponderState* now = query(shared);
        // The query itself may release the copy. In that round the slot is already empty when this
        // line runs, and the result must be null, not a pointer into the released copy.
        EXPECT_EQ(now, slot.empty() ? nullptr : &slot.copy->state);
        ++frames;
    }
    EXPECT_TRUE(slot.empty());
    EXPECT_GT(frames, 2) << "the copy blends down before it goes";
    EXPECT_EQ(manager().localCopyCount(), 0);
    EXPECT_EQ(query(shared), nullptr);
}

TEST_F(WindManagerTest, ACopyOfAnActiveResponderTakesItsWholeState) {
    makeSource("sun", kWindSourceDirectional);
    makeSource("sphere", kWindSourceSpherical, {0, -1, 0});
    WindResponderState shared = snappingState(2.0f);
    manager().registerResponder(shared);
    // The box is inside the sphere, so this query fills the slot as well as marking the shared
    // responder active through the global wind.
    query(shared);
    manager().releaseLocalState(slot);
    stepTo(1.0f);
    stepTo(1.5f);  // not queried: only the time
    query(shared);
    stepTo(2.0f);
    // An empty slot forces a new copy at this point. The shared responder is active now, so the
    // copy must continue from its phases and time, unlike the copy of a resting responder, which
    // starts afresh.
    WindLocalSlot other;
    WindInstanceRecord otherRecord;
    ASSERT_NE(manager().getResponderState(otherRecord, other, windBox({0, 0, 0}), shared), nullptr);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other.copy->state.phases[3], shared.phases[3]);
    EXPECT_EQ(other.copy->state.lastTime, shared.lastTime);
    manager().releaseLocalState(other);
    EXPECT_TRUE(other.empty());
}

TEST_F(WindManagerTest, ACalmWindKeepsTheDirectionAndAsksForStrengthZero) {
    WindSource* sun = makeSource("sun", kWindSourceDirectional);
    WindResponderState state = snappingState();
    manager().registerResponder(state);
    query(state);
    stepTo(1.0f);
    ASSERT_EQ(state.targetDirection, Vector3(0, 0, 1));
    // With the source off there is no direction to read. The step to 2 lowers the strength to 0
    // but keeps (0, 0, 1), so a fading responder does not turn.
    sun->setEnabled(0);
    EXPECT_EQ(query(state), &state) << "still active: its target strength is not 0";
    stepTo(2.0f);
    EXPECT_EQ(state.targetDirection, Vector3(0, 0, 1));
    EXPECT_EQ(state.targetStrength, 0.0f);
    EXPECT_EQ(state.strength, 0.0f);
}

TEST_F(WindManagerTest, LayoutsCarryTheInstancePhasesAndTheSimpleOneNoV1X) {
    makeSource("sun", kWindSourceDirectional);
    WindResponderState state = snappingState(1.0f);
    manager().registerResponder(state);
    query(state);
    stepTo(1.0f);
    // The hundreds name the component and the units the vector: v[6].z is 306. A float written to
    // the wrong place shows where it came from.
    for (int32_t i = 0; i < kWindOutputVectorCount; ++i) {
        state.outputBlock.v[i] = Vector4(100.0f + i, 200.0f + i, 300.0f + i, 400.0f + i);
    }
    // Negative, so an instance phase cannot be mistaken for one of the shared outputs: phases[2]
    // is -3.
    for (int32_t k = 0; k < kWindPhaseCount; ++k) record.phases[k] = -1.0f - static_cast<float>(k);

    PropertyTable full(kMemDefault);
    buildWindPropertyLayout(full, false);
    manager().fillWindProperties(full, false, &state, record);
    // Where each phase replaces an output: 1 for the leading wind flag, 4 per vector, then the
    // component. Phase 2 sits at 1 + 4 * 2 + 2 = 11, which is v[2].z.
    const int32_t phaseFloats[kWindPhaseCount] = {1 + 4 * 1 + 0,  1 + 4 * 2 + 0,  1 + 4 * 2 + 2,  1 + 4 * 8 + 0,
                                                  1 + 4 * 9 + 0,  1 + 4 * 10 + 2, 1 + 4 * 11 + 0, 1 + 4 * 12 + 0,
                                                  1 + 4 * 13 + 2, 1 + 4 * 14 + 0};
    EXPECT_EQ(valueAt(full, 0), 1.0f);
    for (int32_t i = 1; i < kWindFullLayoutFloats; ++i) {
        // Reads the vector as four floats in a row from x. For i = 11 this is v[2], component 2,
        // so 302, which the loop below replaces with phases[2] = -3.
        const float* out = &state.outputBlock.v[(i - 1) / 4].x;
        float expected = out[(i - 1) % 4];
        for (int32_t k = 0; k < kWindPhaseCount; ++k) {
            if (phaseFloats[k] == i) expected = record.phases[k];
        }
        EXPECT_EQ(valueAt(full, i), expected) << i;
    }
    // Hashing a copy from scratch checks the hash that the fill left in the table.
    PropertyTable check(kMemDefault, full);
    check.computeHash();
    EXPECT_EQ(full.valueHash, check.valueHash) << "the hash follows the values";

    PropertyTable simple(kMemDefault);
    buildWindPropertyLayout(simple, true);
    manager().fillWindProperties(simple, true, &state, record);
    // The flag, v[0] whole, v[1] with 0 in place of x, and v[6] whole. None of these floats is an
    // instance phase: the full layout's only phase among these vectors is at v[1].x.
    const float expectedSimple[kWindSimpleLayoutFloats] = {1.0f,   100.0f, 200.0f, 300.0f, 400.0f, 0.0f, 201.0f,
                                                           301.0f, 401.0f, 106.0f, 206.0f, 306.0f, 406.0f};
    for (int32_t i = 0; i < kWindSimpleLayoutFloats; ++i) EXPECT_EQ(valueAt(simple, i), expectedSimple[i]) << i;

    // Converting a full table must give the same bytes and hash as filling a simple one directly,
    // so the phase -1 at v[1].x has to become 0.
    PropertyTable converted(kMemDefault);
    convertWindPropertiesToSimple(converted, full);
    ASSERT_EQ(converted.valueData.size(), simple.valueData.size());
    EXPECT_EQ(std::memcmp(converted.valueData.data(), simple.valueData.data(), 4 * kWindSimpleLayoutFloats), 0);
    EXPECT_EQ(converted.valueHash, simple.valueHash);
}

TEST_F(WindManagerTest, ConvertingATableWithoutTheFullLayoutIsReportedAndGivesZeros) {
    // The simple layout serves as the wrong input, since the conversion expects the full one. The
    // destination must still end up with a complete simple layout.
    PropertyTable shortTable(kMemDefault);
    buildWindPropertyLayout(shortTable, true);
    PropertyTable destination(kMemDefault);
    ReportCapture capture;
    convertWindPropertiesToSimple(destination, shortTable);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    ASSERT_EQ(destination.entryCount(), 4);
    for (int32_t i = 0; i < kWindSimpleLayoutFloats; ++i) EXPECT_EQ(valueAt(destination, i), 0.0f) << i;
}

TEST_F(WindManagerTest, ATableOfAnotherLayoutIsRebuiltBeforeItIsWritten) {
    WindResponderState state = snappingState();
    manager().registerResponder(state);
    makeSource("sun", kWindSourceDirectional);
    query(state);
    stepTo(1.0f);
    PropertyTable table(kMemDefault);
    // One foreign entry makes the layout differ. The exact entry count below shows that it was
    // replaced, not kept beside the wind's entries.
    table.setFloat(propertyIdOf("_Other"), 5.0f, 0);
    manager().fillWindProperties(table, false, &state, record);
    EXPECT_EQ(table.entryCount(), kWindPropertyCount);
    EXPECT_EQ(table.valueData.size(), 4 * kWindFullLayoutFloats);
    EXPECT_EQ(valueAt(table, 0), 1.0f);
}

TEST_F(WindManagerTest, TwoQueriesAtOneManagerTimeAdvanceThePhasesOnce) {
    makeSource("sun", kWindSourceDirectional);
    WindResponderState state = snappingState(2.0f);
    manager().registerResponder(state);
    query(state);
    stepTo(1.0f);
    // Queried again so that the step to 1.5 really runs and leaves increments for that step. This
    // query also stamps the record with time 1.
    query(state);
    stepTo(1.5f);
    ASSERT_GT(state.phaseIncrements[0], 0.0f);
    const float before = record.phases[0];
    // The first query finds the stamp at 1 and the manager at 1.5, so it adds the increments and
    // stamps 1.5. The second finds equal times and adds nothing, so the sum below contains one
    // increment.
    query(state);
    query(state);
    EXPECT_EQ(record.phases[0], before + state.phaseIncrements[0]);
    EXPECT_EQ(record.stamp, 1.5f);
}

TEST_F(WindManagerTest, AReleasedOrReusedCopyLeavesOldSlotsEmpty) {
    WindSource* sphere = makeSource("sphere", kWindSourceSpherical, {0, -1, 0});
    WindResponderState shared;
    manager().registerResponder(shared);
    query(shared);
    ASSERT_FALSE(slot.empty());
    // Releasing empties only the slot passed in. This duplicate keeps its pointer, as a slot
    // copied elsewhere would.
    const WindLocalSlot stale = slot;
    manager().releaseLocalState(slot);
    EXPECT_TRUE(slot.empty());

    // The next copy takes the same block from the pool.
    WindLocalSlot fresh;
    WindInstanceRecord freshRecord;
    manager().getResponderState(freshRecord, fresh, windBox({0, 0, 0}), shared);
    ASSERT_EQ(fresh.copy, stale.copy);
    // Both slots now hold the same address, so the pointer alone cannot tell whether a slot still
    // owns its copy.
    EXPECT_EQ(manager().liveCopy(stale), nullptr);
    // The release changes the slot it is given, so it needs a duplicate that is not const.
    WindLocalSlot held = stale;
    manager().releaseLocalState(held);
    EXPECT_EQ(manager().localCopyCount(), 1) << "the stale slot released nothing";
    EXPECT_EQ(manager().liveCopy(fresh), fresh.copy);

    // After the manager goes and a new one comes, the old slot is empty too.
    destroyWindManager();
    createWindManager();
    sphere->addToActiveList();  // the module's shut-down emptied the source list
    // Registrations belong to the manager, so the new one has to be told about the responder
    // again.
    manager().registerResponder(shared);
    EXPECT_EQ(manager().liveCopy(fresh), nullptr);
    const WindResponderState* drawn = manager().getResponderState(freshRecord, fresh, windBox({0, 0, 0}), shared);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(drawn, &fresh.copy->state) << "a new copy, not the freed one";
    EXPECT_EQ(manager().localCopyCount(), 1);
}

TEST_F(WindManagerTest, QueriesSeeASourceChangedWithinTheSameFrame) {
    WindSource* sphere = makeSource("sphere", kWindSourceSpherical, {0, -1, 0});
    WindResponderState shared;
    manager().registerResponder(shared);
    stepTo(1.0f);
    query(shared);
    ASSERT_FALSE(slot.empty());
    sphere->setRadius(0.5f);  // no longer reaches the boxes
    WindLocalSlot other;
    WindInstanceRecord otherRecord;
    // Null because the sphere falls short, there is no global wind and the shared responder is at
    // rest.
    EXPECT_EQ(manager().getResponderState(otherRecord, other, windBox({0, 0, 0}), shared), nullptr);
    EXPECT_TRUE(other.empty());
    sphere->setRadius(5.0f);
    sphere->setStrength(2.0f);
    EXPECT_NE(manager().getResponderState(otherRecord, other, windBox({0, 0, 0}), shared), nullptr);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other.copy->state.targetStrength, 2.0f);
    // The first instance's copy lives on although its source changed: it was not queried again and
    // nothing released it.
    EXPECT_EQ(manager().localCopyCount(), 2);
}

TEST_F(WindManagerTest, ASourceMovedBetweenQueriesOfOneFrameCountsFromTheNextFrame) {
    WindSource* sphere = makeSource("sphere", kWindSourceSpherical, {0, -1, 0});
    WindResponderState shared;
    manager().registerResponder(shared);
    stepTo(1.0f);
    query(shared);
    ASSERT_FALSE(slot.empty());
    // Unlike a new radius or strength, a new position is not noticed until the sources are read
    // again.
    sphere->getEntity()->getTransform()->setLocalPosition({100, 0, 0});
    WindLocalSlot other;
    WindInstanceRecord otherRecord;
    EXPECT_NE(manager().getResponderState(otherRecord, other, windBox({0, 0, 0}), shared), nullptr)
        << "the frame's sources were read at its first query";
    // Without this release the next query would find a copy still blending down and would not
    // return null at once.
    manager().releaseLocalState(other);
    stepTo(1.5f);
    EXPECT_EQ(manager().getResponderState(otherRecord, other, windBox({0, 0, 0}), shared), nullptr);
    EXPECT_TRUE(other.empty());
    // Asking the sources directly confirms that the sphere, now about 100 units away, adds nothing
    // at the origin.
    EXPECT_EQ(sumWindSources(windBox({0, 0, 0}), kWindSourceSpherical), Vector3(0, 0, 0));
}

TEST_F(WindManagerTest, RegistrationsKeepOrderAndUnknownStatesAreIgnored) {
    WindResponderState a;
    WindResponderState b;
    WindResponderState c;
    // The first state is given twice. A second registration adds no entry, so the size is 3 and
    // not 4.
    for (WindResponderState* s : {&a, &b, &c, &a}) manager().registerResponder(*s);
    ASSERT_EQ(manager().registrations().size(), 3);
    manager().unregisterResponder(b);
    WindResponderState stranger;
    // Removing a state that was never registered must leave the list as it was.
    manager().unregisterResponder(stranger);
    ASSERT_EQ(manager().registrations().size(), 2);
    EXPECT_EQ(manager().registrations()[0].state, &a);
    EXPECT_EQ(manager().registrations()[1].state, &c);
}

TEST_F(WindManagerTest, TheFrameHookRunsBetweenTheFixedStepsAndTheUpdateList) {
    // A higher slot number means a later place in the frame, so the wind steps after the last
    // fixed step.
    EXPECT_GT(FrameHookTable::kSlotWind, kLastFixedStepSlot);
    EXPECT_EQ(getFrameHookTable().getSlot(FrameHookTable::kSlotWind), &windFrameHook);
    keeper->update();
    clock.now += 0.25;
    keeper->update();
    windFrameHook();
    // The hook takes its time from the keeper's current record, narrowed to the float the manager
    // works with.
    EXPECT_EQ(manager().time(), static_cast<float>(keeper->currentRecord().time));
    destroyWindManager();
    EXPECT_EQ(getFrameHookTable().getSlot(FrameHookTable::kSlotWind), nullptr);
    EXPECT_EQ(getWindManager(), nullptr);
    windFrameHook();  // nothing to step
    // Puts back a manager in place of the one the fixture supplied, which this test destroyed.
    createWindManager();
}

TEST_F(WindManagerTest, StartUpBeforeThePropertyNamesBuildsTheLayoutsOnFirstUse) {
    // The manager goes before the name registry and is then created without it, so its layouts
    // cannot be built at creation.
    destroyWindManager();
    destroyPropertyNameRegistry();
    createWindManager();
    ASSERT_NE(getWindManager(), nullptr);
    {
        // Lives only inside this block, so the count covers the fill that runs without names and
        // not the later one.
        ReportCapture capture;
        PropertyTable table(kMemDefault);
        manager().fillWindProperties(table, false, nullptr, record);
        EXPECT_EQ(table.entryCount(), 0) << "no names, nothing written";
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    }
    createPropertyNameRegistry();
    // The same manager now succeeds without being created again: the earlier failure was not
    // remembered, and the layouts are built at this fill.
    PropertyTable table(kMemDefault);
    manager().fillWindProperties(table, true, nullptr, record);
    EXPECT_EQ(table.entryCount(), 4);
    PropertyTable zero(kMemDefault);
    buildWindPropertyLayout(zero, true);
    zero.computeHash();
    EXPECT_EQ(table.valueHash, zero.valueHash);
}

}  // namespace
}  // namespace engine::test
