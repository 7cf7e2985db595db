/*
 * Drives a CProgrammer against small patched shows and checks what it does to selection, fan,
 * values, effects and DMX output. The tests observe results in three places: the programmer's own
 * lists, the change stacks of the fixtures' parameter values, and the engine's render block after
 * renderTick. Messages are checked separately through a listener that collects reasons until the
 * test asks for them. The programmer reaches fixtures through the shared engine, so the show is
 * cleared around each test and fixtures must be patched before they are selected.
 */
#include "playback/CProgrammer.h"

#include "CProgrammerTestShow.h"
#include "core/CEngine.h"
#include "fixtures/CParameterValue.h"
#include "support/CManualClock.h"

#include <gtest/gtest.h>

#include <map>

using namespace programmertest;

namespace
{
/** Records the reasons a broadcaster sends to it, in order. */
class Reasons : public CChangeListener
{
public:
    // Registration lasts as long as this object. Declare it after the programmer it listens to, so
    // that it is destroyed first and can still unregister.
    explicit Reasons(CChangeBroadcaster& b) : broadcaster(b) { broadcaster.addChangeListener(this); }
    ~Reasons() override { broadcaster.removeChangeListener(this); }
    void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override { received.add(reason); }

    /** Everything delivered since the last call, joined with ",". */
    juce::String take()
    {
        // Messages wait until they are delivered here, so several calls before one take() can show
        // up as a single reason. A test that wants to ignore setup messages calls take() and drops
        // the result.
        EXPECT_TRUE(deliverPending());
        const auto result = received.joinIntoString(",");
        received.clear();
        return result;
    }

private:
    CChangeBroadcaster& broadcaster;
    juce::StringArray received;
};

// Keeps the list order, so comparisons check the order of IDs as well as their presence. An empty
// list gives an empty string.
juce::String idsOf(const juce::Array<int, juce::CriticalSection>& ids)
{
    juce::StringArray s;
    for (int id : ids)
        s.add(juce::String(id));
    return s.joinIntoString(",");
}

// Tests read this straight after a set, without a render tick. The -1 for a missing parameter lies
// outside the expected values, so the comparison fails instead of dereferencing null.
float nominal(int fixtureID, const juce::String& type)
{
    auto* v = valueOf(fixtureID, type);
    return v != nullptr ? v->getNominalValue() : -1.0f;
}

// Null means either that the fixture lacks the parameter or that its stack is empty. The pointer
// is raw, so use it before another call can alter the stack.
CParameterValueChange* topOf(int fixtureID, const juce::String& type)
{
    auto* v = valueOf(fixtureID, type);
    return v != nullptr ? v->changes.getLast() : nullptr;
}

// The engine is a singleton, so fixtures and values would leak from one test into the next without
// the clearing before and after.
class CProgrammerTest : public MessageLoopTest
{
protected:
    void SetUp() override { clearShow(); }
    void TearDown() override { clearShow(); }

    /** Moving heads 1..n at addresses 1, 11, 21, ... */
    void patchMovingHeads(int n)
    {
        // The profile uses five channels and addresses are ten apart, so heads never overlap:
        // fixture 3 occupies 21 to 25 and its dimmer is render block index 20.
        addProfile(1, 5, kMovingHead);
        for (int i = 1; i <= n; ++i)
            patch(i, 1, 1 + 10 * (i - 1));
    }

    // Selects in the listed order, which stepping, fanning and the modified list all depend on.
    // Messages are sent, so callers usually drop them with take() before checking later ones.
    void select(CProgrammer& p, std::initializer_list<int> ids)
    {
        for (int id : ids)
            p.addSelection(id, true, nullptr);
    }
};
}

TEST_F(CProgrammerTest, SelectsOnlyExistingFixturesOnceAndEndsTheFan)
{
    patchMovingHeads(3);
    CProgrammer programmer;
    Reasons reasons(programmer);

    struct Case { const char* name; int id; const char* selection; const char* messages; };
    // The rows share one programmer, so each starts from the selection the previous row left.
    // Reordering them changes the expected strings.
    const Case cases[] = {
        { "first", 2, "2", "selection" },
        { "second", 1, "2,1", "selection" },
        { "again: nothing, fan stays on", 2, "2,1", "" },
        { "zero", 0, "2,1", "" },
        { "negative", -3, "2,1", "" },
        { "not patched", 42, "2,1", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        programmer.addSelection(c.id, true, nullptr);
        EXPECT_EQ(idsOf(programmer.selection), c.selection);
        EXPECT_EQ(reasons.take(), c.messages);
    }
    EXPECT_TRUE(programmer.containSelection(1));
    EXPECT_FALSE(programmer.containSelection(3));

    // Any selection change ends a fan, "fan" before "selection".
    programmer.cycleFanMode();
    // Fixture 2 is already selected, so nothing changes and the fan survives. The single "fan"
    // below comes from cycleFanMode.
    programmer.addSelection(2, true, nullptr);
    EXPECT_EQ(reasons.take(), "fan");
    EXPECT_EQ(programmer.fanMode, 1);
    programmer.addSelection(3, true, nullptr);
    EXPECT_EQ(programmer.fanMode, 0);
    EXPECT_EQ(reasons.take(), "fan,selection");
    programmer.cycleFanMode();
    programmer.removeSelection(3, true, nullptr);
    EXPECT_EQ(programmer.fanMode, 0);
    EXPECT_EQ(reasons.take(), "fan,selection");
    programmer.removeSelection(3, true, nullptr);
    EXPECT_EQ(reasons.take(), "");

    // The excluded listener is not told about its own click; quiet calls send nothing.
    Reasons other(programmer);
    // The third argument names the listener to leave out. Either take() delivers for both
    // listeners but empties only its own list, so the message for the other one is still there
    // afterwards.
    programmer.addSelection(3, true, &reasons);
    EXPECT_EQ(reasons.take(), "");
    EXPECT_EQ(other.take(), "selection");
    // False as the second argument changes the selection without a message.
    programmer.removeSelection(3, false, nullptr);
    EXPECT_EQ(other.take(), "");

    // A fixture deleted after selection shows as a null entry.
    CEngine::sharedInstance()->fixtures.remove(2);
    // The selection is 2,1 here, and the entries keep those positions: index 0 is null for the
    // removed fixture and index 1 is fixture 1. Code using this list must check for null.
    const auto selected = programmer.getSelectedFixtures();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0].get(), nullptr);
    EXPECT_EQ(selected[1]->getID(), 1);

    programmer.clearSelection(nullptr);
    EXPECT_TRUE(programmer.selection.isEmpty());
    EXPECT_EQ(other.take(), "selection");
}

TEST_F(CProgrammerTest, HighlightMarksOnlyParametersWithTheirOwnHighlightValue)
{
    patchMovingHeads(3);
    CManualClock clock;
    auto* engine = CEngine::sharedInstance();
    CProgrammer programmer;
    Reasons reasons(programmer);

    // Highlight is a mode that stays on without a selection, so the fixtures selected next are
    // marked as soon as they are added.
    programmer.toggleHighlight();
    EXPECT_EQ(reasons.take(), "highlight") << "announced even with nothing selected";
    EXPECT_TRUE(engine->dmxDirty);

    select(programmer, { 1, 2 });
    struct Case { const char* type; bool marked; };
    const Case cases[] = {
        { "dimmer.dimmer", true },  // highlight 1, default 0
        { "pos.pan", false },       // highlight equals the default
        { "pos.tilt", false },      // highlight equals the default
        { "focus.zoom", false },    // no highlight value
    };
    // Fixture 3 is patched but not selected, and serves as the control in every row.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(valueOf(1, c.type)->highlighted.load(), c.marked);
        EXPECT_EQ(valueOf(2, c.type)->highlighted.load(), c.marked);
        EXPECT_FALSE(valueOf(3, c.type)->highlighted.load());
    }
    // No programmer value has been set, so the 255 comes from the highlight value 1 alone. Address
    // 11 is index 10, as the block counts from zero.
    engine->renderTick(clock.nowMs());
    EXPECT_EQ(engine->getRenderBlock()[0], 255);  // fixture 1 dimmer
    EXPECT_EQ(engine->getRenderBlock()[10], 255); // fixture 2 dimmer
    EXPECT_EQ(engine->getRenderBlock()[20], 0);   // fixture 3 dimmer

    // The mark has to follow both the selection and the mode: removing a fixture, switching off,
    // switching on again and clearing the selection must each update it.
    programmer.removeSelection(2, true, nullptr);
    EXPECT_FALSE(valueOf(2, "dimmer.dimmer")->highlighted.load());
    programmer.toggleHighlight();
    EXPECT_FALSE(valueOf(1, "dimmer.dimmer")->highlighted.load());
    programmer.toggleHighlight();
    EXPECT_TRUE(valueOf(1, "dimmer.dimmer")->highlighted.load());
    programmer.clearSelection(nullptr);
    EXPECT_FALSE(valueOf(1, "dimmer.dimmer")->highlighted.load());
    // The clock has not moved since the last tick, so the drop from 255 to 0 happens at once and
    // not as a fade.
    engine->renderTick(clock.nowMs());
    EXPECT_EQ(engine->getRenderBlock()[0], 0);
}

TEST_F(CProgrammerTest, StepsThroughTheSelectionAndClearsInThreeLevels)
{
    patchMovingHeads(9);
    CProgrammer programmer;
    Reasons reasons(programmer);

    // One selected fixture: nothing to step through.
    select(programmer, { 5 });
    reasons.take();
    programmer.selectNextInSelection();
    EXPECT_EQ(idsOf(programmer.selection), "5");
    EXPECT_EQ(reasons.take(), "");
    programmer.clearSelection(nullptr);

    struct Step { const char* name; bool next; const char* selection; };
    {
        CProgrammer fresh;
        select(fresh, { 4, 7, 9 });
        // A separate programmer is needed because the step position outlives a selection. Over
        // 4,7,9 the index goes 2, 1, 2, then wraps to 0 and back to 2.
        const Step steps[] = { { "previous from fresh", false, "9" }, { "previous", false, "7" },
                               { "next", true, "9" }, { "next wraps", true, "4" }, { "previous wraps", false, "9" } };
        for (const auto& s : steps)
        {
            SCOPED_TRACE(s.name);
            s.next ? fresh.selectNextInSelection() : fresh.selectPreviousInSelection();
            EXPECT_EQ(idsOf(fresh.selection), s.selection);
        }
    }

    select(programmer, { 4, 7, 9 });
    reasons.take();
    // Landing on 4 first also shows that the earlier call with a single selected fixture did not
    // move the position.
    const Step steps[] = { { "next from fresh", true, "4" }, { "next", true, "7" }, { "next", true, "9" },
                           { "next wraps", true, "4" }, { "next", true, "7" } };
    // While stepping, selection holds one fixture and storedSelection the whole group, which is
    // why both reasons are sent on every step.
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        programmer.selectNextInSelection();
        EXPECT_EQ(idsOf(programmer.selection), s.selection);
        EXPECT_EQ(idsOf(programmer.storedSelection), "4,7,9");
        EXPECT_EQ(reasons.take(), "selection,subselection");
    }

    // Programmer values, then the three levels, then nothing left.
    programmer.setValue(1.0f, "dimmer.dimmer");
    EXPECT_EQ(idsOf(programmer.modified), "7");
    reasons.take();

    // The first level ends stepping and restores the group with the current fixture in front, so
    // 4,7,9 at fixture 7 becomes 7,4,9. The next level deselects and the last one releases the
    // values.
    EXPECT_TRUE(programmer.clear());
    EXPECT_EQ(idsOf(programmer.selection), "7,4,9") << "the stepped fixture first";
    EXPECT_TRUE(programmer.storedSelection.isEmpty());
    EXPECT_EQ(reasons.take(), "selection,subselection");

    EXPECT_TRUE(programmer.clear());
    EXPECT_TRUE(programmer.selection.isEmpty());
    EXPECT_EQ(idsOf(programmer.modified), "7");
    EXPECT_EQ(reasons.take(), "selection");

    EXPECT_TRUE(programmer.clear());
    EXPECT_TRUE(programmer.modified.isEmpty());
    // A released change stays on the stack, flagged, so that it can fade out instead of vanishing.
    EXPECT_TRUE(topOf(7, "dimmer.dimmer")->releasing);
    EXPECT_EQ(reasons.take(), "modified");

    // False reports that no level was left to clear, so a caller can loop until everything is
    // gone.
    EXPECT_FALSE(programmer.clear());
    EXPECT_EQ(reasons.take(), "");

    // The position is kept: a new stepping continues from where the last one stopped (index 1).
    select(programmer, { 1, 2, 3 });
    // From index 1 the next step is index 2, fixture 3. A fresh programmer would have given
    // fixture 1.
    programmer.selectNextInSelection();
    EXPECT_EQ(idsOf(programmer.selection), "3");
}

TEST_F(CProgrammerTest, PushesProgrammerChangesOnTheSelection)
{
    addProfile(1, 5, kMovingHead);
    addProfile(2, 3, "{\"type\": \"pos.pan\", \"channel\": 1}");
    patch(1, 1, 1);
    patch(2, 2, 11); // no dimmer
    patch(3, 1, 21);
    CProgrammer programmer;
    // One time serves as both fade in and fade out of the changes pushed below.
    programmer.programmerTime = 2.5f;
    Reasons reasons(programmer);

    programmer.setValue(0.5f, "dimmer.dimmer");
    EXPECT_EQ(reasons.take(), "modified") << "announced also with nothing selected";
    EXPECT_TRUE(programmer.modified.isEmpty());

    select(programmer, { 3, 2, 1 });
    reasons.take();
    programmer.setValue(0.5f, "dimmer.dimmer");
    EXPECT_EQ(reasons.take(), "modified");
    EXPECT_EQ(idsOf(programmer.modified), "3,1") << "a fixture without the type gets nothing";
    for (int id : { 1, 3 })
    {
        SCOPED_TRACE(id);
        auto* dimmer = valueOf(id, "dimmer.dimmer");
        // Asserted, not merely expected, because the code below dereferences the first change.
        ASSERT_EQ(dimmer->changes.size(), 1);
        auto* c = dimmer->changes.getFirst();
        EXPECT_FLOAT_EQ(c->endValue, 0.5f);
        EXPECT_EQ(c->sourceType, kParameterValueChangeSource_Programmer);
        EXPECT_EQ(c->sourceSubType, "");
        EXPECT_EQ(c->priority, 99);
        EXPECT_FLOAT_EQ(c->fadeInTime, 2.5f);
        EXPECT_FLOAT_EQ(c->fadeOutTime, 2.5f);
        EXPECT_FLOAT_EQ(c->delayInTime, 0.0f);
        EXPECT_EQ(c->curve, 0);
    }
    EXPECT_TRUE(CEngine::sharedInstance()->dmxDirty);
    EXPECT_TRUE(CEngine::sharedInstance()->projectModified);

    // Fixtures 3 and 1 are already listed and keep their places. Fixture 2 has pan but no dimmer,
    // so this is its first change and it goes to the end.
    programmer.setValue(0.3f, "pos.pan");
    EXPECT_EQ(idsOf(programmer.modified), "3,1,2") << "in order of first change";
}

TEST_F(CProgrammerTest, FanSpreadsAValueAcrossTheSelection)
{
    struct Case { const char* name; int fixtures; int mode; float base, value; std::vector<float> expected; };
    // The expected values follow base + weight * (value - base), clamped to 0..1. Mode 1 weights
    // run from -1 to 1, so base 0.5 and value 0.8 give 0.2, 0.5, 0.8, and base 0.2 with 0.9 would
    // start at -0.5 and becomes 0. In mode 4 with four fixtures the inner two sit a third of the
    // way in from the ends, weight 2/3, and 0.9 gives 0.6.
    const Case cases[] = {
        { "mode 1 mirrors about the middle", 5, 1, 0.0f, 1.0f, { 0, 0, 0, 0.5f, 1 } },
        { "mode 2 rises", 5, 2, 0.0f, 1.0f, { 0, 0.25f, 0.5f, 0.75f, 1 } },
        { "mode 3 falls", 5, 3, 0.0f, 1.0f, { 1, 0.75f, 0.5f, 0.25f, 0 } },
        { "mode 4 peaks in the middle", 5, 4, 0.0f, 1.0f, { 0, 0.5f, 1, 0.5f, 0 } },
        { "mode 1 from bases", 3, 1, 0.5f, 0.8f, { 0.2f, 0.5f, 0.8f } },
        { "mode 1 from bases, clamped", 3, 1, 0.2f, 0.9f, { 0, 0.2f, 0.9f } },
        { "mode 3 from bases", 3, 3, 0.6f, 0.0f, { 0, 0.3f, 0.6f } },
        { "mode 4, even count", 4, 4, 0.0f, 0.9f, { 0, 0.6f, 0.6f, 0 } },
        { "one fixture: unfanned", 1, 3, 0.0f, 0.7f, { 0.7f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cases use different fixture counts and bases, so each needs an empty show and a new
        // programmer.
        clearShow();
        patchMovingHeads(c.fixtures);
        CProgrammer programmer;
        for (int i = 1; i <= c.fixtures; ++i)
            programmer.addSelection(i, false, nullptr);
        // This must come before the fan is switched on, otherwise the base itself would be spread.
        programmer.setValue(c.base, "dimmer.dimmer"); // unfanned: the bases
        // Each call moves one mode on from off, so the number of calls equals the mode.
        for (int m = 0; m < c.mode; ++m)
            programmer.cycleFanMode();
        programmer.setValue(c.value, "dimmer.dimmer");
        for (int i = 1; i <= c.fixtures; ++i)
            EXPECT_NEAR(nominal(i, "dimmer.dimmer"), c.expected[(size_t) i - 1], 1e-6) << "fixture " << i;
    }
}

TEST_F(CProgrammerTest, FanKeepsItsBasesUntilAnotherParameterEndsIt)
{
    patchMovingHeads(5);
    CProgrammer programmer;
    Reasons reasons(programmer);
    for (int i = 1; i <= 5; ++i)
        programmer.addSelection(i, false, nullptr);
    programmer.cycleFanMode();
    programmer.cycleFanMode(); // mode 2
    reasons.take();

    programmer.setValue(1.0f, "dimmer.dimmer");
    EXPECT_EQ(programmer.fanType, "dimmer.dimmer");
    // Fixture 2 has weight 0.25, so from base 0 it gets 0.125. Had the first fan's 0.25 become its
    // base, the result would be 0.3125.
    programmer.setValue(0.5f, "dimmer.dimmer"); // bases still 0, not the first fan's values
    const float rising[] = { 0, 0.125f, 0.25f, 0.375f, 0.5f };
    for (int i = 1; i <= 5; ++i)
        EXPECT_NEAR(nominal(i, "dimmer.dimmer"), rising[i - 1], 1e-6) << "fixture " << i;
    // There is no "fan" here: setting the fanned type again keeps the fan running. The two value
    // changes share one waiting message.
    EXPECT_EQ(reasons.take(), "modified");

    // Round through off back to mode 1: the fanned type stays, so pan ends the fan.
    for (int m = 0; m < 4; ++m)
        programmer.cycleFanMode();
    EXPECT_EQ(programmer.fanMode, 1);
    EXPECT_EQ(programmer.fanType, "dimmer.dimmer");
    reasons.take();
    // The call that ends the fan still sets its value, unfanned, so all five fixtures get the same
    // 0.3.
    programmer.setValue(0.3f, "pos.pan");
    EXPECT_EQ(programmer.fanMode, 0);
    EXPECT_EQ(programmer.fanType, "");
    EXPECT_EQ(reasons.take(), "fan,modified");
    for (int i = 1; i <= 5; ++i)
        EXPECT_FLOAT_EQ(nominal(i, "pos.pan"), 0.3f);

    for (int m = 0; m < 4; ++m)
        programmer.cycleFanMode();
    programmer.cycleFanMode();
    EXPECT_EQ(programmer.fanMode, 0) << "mode 4 cycles back to off";
}

TEST_F(CProgrammerTest, IncrementsWithinTheRange)
{
    patchMovingHeads(1);
    CProgrammer programmer;
    Reasons reasons(programmer);
    programmer.addSelection(1, true, nullptr);
    programmer.cycleFanMode();
    reasons.take();

    struct Case { const char* name; float start; bool up; float step; float expected; };
    const Case cases[] = {
        { "up to the top", 0.98f, true, 0.05f, 1.0f },
        { "down to the bottom", 0.02f, false, 0.05f, 0.0f },
        { "pan step", 0.5f, true, 0.01f, 0.51f },
        { "down", 0.5f, false, 0.05f, 0.45f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With one fixture selected the fan has nothing to spread, so the start value arrives
        // unchanged.
        programmer.setValue(c.start, "focus.zoom");
        // Results are clamped to 0..1: 0.98 + 0.05 gives 1 and 0.02 - 0.05 gives 0.
        programmer.incrementValue(c.up, "focus.zoom", c.step);
        EXPECT_NEAR(nominal(1, "focus.zoom"), c.expected, 1e-6);
    }
    EXPECT_EQ(programmer.fanMode, 1) << "increments neither use nor end the fan";

    // From the base value when the stack is empty (tilt rests at 0.5).
    programmer.incrementValue(false, "pos.tilt", 0.05f);
    EXPECT_NEAR(nominal(1, "pos.tilt"), 0.45f, 1e-6);
    programmer.incrementValue(true, "color.red", 0.05f); // no such parameter
    // No "fan" is among the reasons, so stepping tilt, a different parameter from zoom, did not
    // end the fan either.
    EXPECT_EQ(reasons.take(), "modified"); // one waiting message per reason
}

TEST_F(CProgrammerTest, ColourFromHueAndSaturationFollowsEachFixturesMixing)
{
    addProfile(1, 3, kRGB);
    addProfile(2, 5, kRGBW);
    addProfile(3, 4, kCMY);
    addProfile(4, 6, kHueSat);
    addProfile(5, 5, kMovingHead);
    patch(1, 1, 1);
    patch(2, 2, 11);
    patch(3, 3, 21);
    patch(4, 4, 31);
    patch(5, 5, 41);

    using Values = std::map<juce::String, float>;
    struct Case { const char* name; int fixture; float hue, saturation; Values expected; };
    const float third = 1.0f / 3.0f;
    // Hue is a fraction of the colour circle at full brightness: 0 red, 1/6 yellow, 1/3 green, 2/3
    // blue. RGB fades to white by raising the other colours, so saturation 0.2 puts blue at 0.8.
    // RGBW keeps the pure hue and sets white to 1 - saturation, so 0.25 gives white 0.75. CMY is
    // the complement of RGB.
    const Case cases[] = {
        { "RGB red", 1, 0, 1, { { "color.red", 1 }, { "color.green", 0 }, { "color.blue", 0 } } },
        { "RGB green", 1, third, 1, { { "color.red", 0 }, { "color.green", 1 }, { "color.blue", 0 } } },
        { "RGB pale yellow", 1, 1.0f / 6.0f, 0.2f, { { "color.red", 1 }, { "color.green", 1 }, { "color.blue", 204 / 255.0f } } },
        { "RGB white", 1, 0.7f, 0, { { "color.red", 1 }, { "color.green", 1 }, { "color.blue", 1 } } },
        { "RGBW pale red", 2, 0, 0.25f, { { "color.red", 1 }, { "color.green", 0 }, { "color.blue", 0 }, { "color.white", 0.75f } } },
        { "RGBW blue", 2, 2 * third, 1, { { "color.red", 0 }, { "color.green", 0 }, { "color.blue", 1 }, { "color.white", 0 } } },
        { "CMY red", 3, 0, 1, { { "color.cyan", 0 }, { "color.magenta", 1 }, { "color.yellow", 1 } } },
        { "CMY yellow", 3, 1.0f / 6.0f, 1, { { "color.cyan", 0 }, { "color.magenta", 0 }, { "color.yellow", 1 } } },
        { "hue and saturation win over RGB", 4, 0.3f, 0.6f, { { "color.hue", 0.3f }, { "color.saturation", 0.6f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CProgrammer programmer;
        programmer.addSelection(c.fixture, false, nullptr);
        programmer.setColor(c.hue, c.saturation);
        EXPECT_EQ(idsOf(programmer.modified), juce::String(c.fixture));
        for (const auto& [type, expected] : c.expected)
            EXPECT_NEAR(nominal(c.fixture, type), expected, 1e-6) << type;
        // Fixture 4 also has a red parameter, and its stack must stay empty when hue and
        // saturation are used.
        if (c.fixture == 4)
        {
            EXPECT_EQ(valueOf(4, "color.red")->changes.size(), 0);
        }
        // Runs through the clear levels until nothing is left. Released changes may still be on
        // the stacks, hence the new values created below.
        while (programmer.clear()) {}
        auto* engine = CEngine::sharedInstance();
        engine->fixtures.get(c.fixture)->createValues(); // fresh stacks for the next case
    }

    CProgrammer programmer;
    programmer.addSelection(2, false, nullptr);
    programmer.addSelection(5, false, nullptr); // no colour mixing: nothing, not modified
    Reasons reasons(programmer);
    programmer.setColor(0.5f, 0.5f);
    EXPECT_EQ(idsOf(programmer.modified), "2");
    EXPECT_EQ(reasons.take(), "modified");

    // As with setValue, an empty selection still announces "modified".
    CProgrammer empty;
    Reasons emptyReasons(empty);
    empty.setColor(0, 1);
    EXPECT_EQ(emptyReasons.take(), "modified");
}

TEST_F(CProgrammerTest, EffectRunsOnTheSelectionOrOnItsOwnTargets)
{
    patchMovingHeads(4);
    // The effect's ID 12 and the unit's ID 3 are expected back as sourceID and sourceID2 while the
    // unit itself is used.
    CIdentifiedObject effect(12);
    CEffectUnit::Ptr unit(new CEffectUnit());
    unit->unitID = 3;
    unit->targetType = "pos.pan";
    unit->sourceHighValue = 0.8f;
    unit->targetFixtures.addArray(juce::Array<int> { 2, 3 });
    unit->ownerEffect = &effect;
    // Puts the unit in the state of a one-shot that has already finished. Unless setEffect resets
    // both flags, it would not start again.
    unit->oneShot = true;
    unit->effectRunning = true;
    unit->effectDone = true;

    CProgrammer programmer;
    Reasons reasons(programmer);

    programmer.setEffect(nullptr);
    EXPECT_EQ(reasons.take(), "");

    // Nothing selected: the unit runs on its own targets.
    programmer.setEffect(unit);
    EXPECT_EQ(reasons.take(), "modified");
    EXPECT_EQ(idsOf(programmer.modified), "2,3");
    EXPECT_FALSE(unit->effectRunning.load()) << "a one-shot starts again";
    EXPECT_FALSE(unit->effectDone.load());
    for (int id : { 2, 3 })
    {
        SCOPED_TRACE(id);
        auto* c = topOf(id, "pos.pan");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->effectUnit.get(), unit.get());
        EXPECT_FLOAT_EQ(c->endValue, 0.8f);
        EXPECT_EQ(c->sourceType, kParameterValueChangeSource_Programmer);
        EXPECT_EQ(c->sourceSubType, kParameterValueChangeSource_Effect);
        EXPECT_EQ(c->sourceID, 12);
        EXPECT_EQ(c->sourceID2, 3);
        EXPECT_EQ(c->priority, 99);
    }
    EXPECT_EQ(topOf(1, "pos.pan"), nullptr);
    EXPECT_EQ(topOf(2, "dimmer.dimmer"), nullptr) << "only the target type";

    // Selection equal to the targets: the same unit.
    programmer.addSelection(2, false, nullptr);
    programmer.addSelection(3, false, nullptr);
    programmer.setEffect(unit);
    EXPECT_EQ(topOf(3, "pos.pan")->effectUnit.get(), unit.get());

    // Another selection: a copy aimed at it, without the effect's IDs; the unit is untouched.
    programmer.addSelection(4, false, nullptr);
    // The selection is now 2,3,4 against targets 2,3. Retargeting the unit itself would change the
    // stored effect, so a copy carries the new targets and zero IDs mark it as belonging to no
    // effect.
    programmer.setEffect(unit);
    auto* c = topOf(4, "pos.pan");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->effectUnit.get(), nullptr);
    EXPECT_NE(c->effectUnit.get(), unit.get());
    EXPECT_EQ(topOf(2, "pos.pan")->effectUnit.get(), c->effectUnit.get()) << "one copy shared by the selection";
    EXPECT_EQ(c->effectUnit->targetFixtures, (juce::Array<int> { 2, 3, 4 }));
    EXPECT_EQ(c->effectUnit->targetType, "pos.pan");
    EXPECT_FLOAT_EQ(c->effectUnit->sourceHighValue.load(), 0.8f);
    EXPECT_EQ(c->sourceID, 0);
    EXPECT_EQ(c->sourceID2, 0);
    EXPECT_EQ(unit->targetFixtures, (juce::Array<int> { 2, 3 }));
    EXPECT_EQ(idsOf(programmer.modified), "2,3,4");

    // Nothing selected and no targets: nothing at all.
    programmer.clearSelection(nullptr);
    reasons.take();
    CEffectUnit::Ptr untargeted(new CEffectUnit());
    // Unlike setValue and setColor with an empty selection, this does not even send "modified".
    programmer.setEffect(untargeted);
    EXPECT_EQ(reasons.take(), "");
}

TEST_F(CProgrammerTest, ValuesFadeOntoTheUniverseAndReleaseOnClear)
{
    addProfile(1, 5, kMovingHead);
    addProfile(2, 5, kRGBW);
    patch(1, 1, 1);   // dimmer 1, pan 2, tilt 3+4, zoom 5
    patch(2, 2, 101); // dimmer 101, red 102, green 103, blue 104, white 105
    auto* engine = CEngine::sharedInstance();
    // Fetched once and read after every tick, so the test relies on the engine rendering into the
    // same buffer.
    const uint8_t* block = engine->getRenderBlock();
    CManualClock clock;

    CProgrammer programmer;
    programmer.programmerTime = 1.0f;
    programmer.addSelection(1, false, nullptr);
    programmer.addSelection(2, false, nullptr);
    programmer.setValue(1.0f, "dimmer.dimmer");
    programmer.setValue(0.75f, "pos.tilt");
    // Only fixture 2 mixes colour: red 1, green and blue 0, white 1 - 0.5 = 0.5, which is 127.5
    // and rounds to 128 on channel 105.
    programmer.setColor(0.0f, 0.5f);

    struct Expect { const char* name; int channel; uint8_t start, half, end; };
    // Single channels round, so pan at 0.5 is 128. Tilt uses two: the coarse one drops the
    // fraction and the fine one carries it. 0.5 * 255 = 127.5 gives 127 and 128, 0.75 gives 191
    // and 64, and half way 0.625 gives 159.375, so 159 and 96.
    const Expect expects[] = {
        { "dimmer", 1, 0, 128, 255 },
        { "tilt coarse from 0.5", 3, 127, 159, 191 }, // 0.75 * 255 = 191.25
        { "tilt fine", 4, 128, 96, 64 },
        { "pan untouched", 2, 128, 128, 128 },
        { "second dimmer", 101, 0, 128, 255 },
        { "red", 102, 0, 128, 255 },
        { "green", 103, 0, 0, 0 },
        { "white", 105, 0, 64, 128 },
    };
    // Rendered before the clock moves, so the start column is read with no fade time elapsed.
    engine->renderTick(clock.nowMs());
    for (const auto& e : expects)
        EXPECT_EQ(block[e.channel - 1], e.start) << e.name << " at the start";
    clock.advance(500);
    engine->renderTick(clock.nowMs());
    // Half way a dimmer is at 127.5, so a difference of 1 is allowed. The start and end values
    // must match exactly.
    for (const auto& e : expects)
        EXPECT_NEAR(block[e.channel - 1], e.half, 1) << e.name << " half way";
    clock.advance(500);
    engine->renderTick(clock.nowMs());
    for (const auto& e : expects)
        EXPECT_EQ(block[e.channel - 1], e.end) << e.name << " at the end";

    // Deselect, then release: back to the base values over the programmer fade.
    EXPECT_TRUE(programmer.clear());
    // No stepping is active, so two calls are enough: the first deselects and this one releases
    // the values.
    EXPECT_TRUE(programmer.clear());
    engine->renderTick(clock.nowMs());
    clock.advance(500);
    engine->renderTick(clock.nowMs());
    // The dimmer fades from 1 to 0 over the same one second, so half way it is again near 127.5.
    EXPECT_NEAR(block[0], 128, 1);
    clock.advance(500);
    engine->renderTick(clock.nowMs());
    // The start column doubles as the base values, which every listed channel must reach once the
    // release has finished.
    for (const auto& e : expects)
        EXPECT_EQ(block[e.channel - 1], e.start) << e.name << " released";
}
