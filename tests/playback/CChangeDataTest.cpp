/*
 * Tests CChangeData, a set of parameter changes grouped into one item per fixture and, within it,
 * by parameter type. Changes are either copied into the set or linked to changes running
 * elsewhere, and getChange finds both. The tests follow the set through adding, removing,
 * category-wide reports of times and curves, matching for other fixtures, and saving and loading
 * as JSON. Change messages arrive asynchronously, so the Announcements helper delivers pending
 * ones before it answers. Tests that need real fixtures patch them into a show that the test class
 * clears before and after.
 */
#include "playback/CChangeData.h"

#include "CProgrammerTestShow.h"
#include "core/CEngine.h"
#include "core/CJSONWriter.h"
#include "fixtures/CParameterValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace programmertest;

namespace
{
/** Whether the set announced anything since the last look (the base class folds messages). */
class Announcements : public juce::ChangeListener
{
public:
    // Registers for its whole lifetime and unregisters in the destructor, so it must be declared
    // after the set it watches.
    explicit Announcements(CChangeData& d) : data(d) { data.addChangeListener(this); }
    ~Announcements() override { data.removeChangeListener(this); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }

    // Delivers what is pending, then answers and resets the count, so each call covers the time
    // since the previous one. Tests also call it just for the reset, ignoring the result, before
    // the step they want to observe.
    bool any()
    {
        EXPECT_TRUE(deliverPending());
        const bool result = count > 0;
        count = 0;
        return result;
    }

private:
    CChangeData& data;
    int count = 0;
};

// Builds a change from the values a test cares about; the source, priority and other members keep
// the defaults of CParameterValueChange. The order is fade in, fade out, delay in, delay out,
// which matters when reading the calls with bare numbers below.
CParameterValueChange change(float endValue, float fadeIn = 0, float fadeOut = 0, float delayIn = 0,
                             float delayOut = 0, int curve = 0)
{
    CParameterValueChange c;
    c.endValue = endValue;
    c.fadeInTime = fadeIn;
    c.fadeOutTime = fadeOut;
    c.delayInTime = delayIn;
    c.delayOutTime = delayOut;
    c.curve = curve;
    return c;
}

// An absent change reads as NaN. NaN equals nothing, itself included, so a comparison with an
// expected value fails cleanly instead of dereferencing null.
float endValueOf(const juce::WeakReference<CParameterValueChange>& c)
{
    return c != nullptr ? c->endValue : std::numeric_limits<float>::quiet_NaN();
}

class CChangeDataTest : public MessageLoopTest
{
protected:
    void SetUp() override { clearShow(); }
    void TearDown() override { clearShow(); }
};
}

TEST_F(CChangeDataTest, KeepsOneChangePerFixtureAndType)
{
    CChangeData data;
    Announcements announced(data);

    data.addChange(0, "dimmer.dimmer", change(1));
    EXPECT_EQ(data.items.size(), 0);
    EXPECT_FALSE(announced.any()) << "fixture 0 without an item stores nothing and stays silent";

    data.addChange(7, "dimmer.dimmer", change(0.3f));
    data.addChange(7, "dimmer.dimmer", change(0.6f));
    data.addChange(7, "pos.pan", change(0.1f));
    data.addChange(9, "dimmer.dimmer", change(0.9f));
    EXPECT_TRUE(announced.any());
    // Four calls leave two items: the second dimmer change for fixture 7 replaced the first, so
    // 0.6 is found and not 0.3, and its pan change joined the same item. Items stand in the order
    // in which their fixtures were first added.
    ASSERT_EQ(data.items.size(), 2);
    EXPECT_EQ(data.items[0]->fixtureID, 7);
    EXPECT_EQ(data.items[0]->changes.size(), 2u);
    EXPECT_FLOAT_EQ(endValueOf(data.getChange(7, "dimmer.dimmer")), 0.6f);
    EXPECT_FLOAT_EQ(endValueOf(data.getChange(9, "dimmer.dimmer")), 0.9f);
    // A missing type of a known fixture and a fixture without an item both give a null reference.
    EXPECT_EQ(data.getChange(9, "pos.pan").get(), nullptr);
    EXPECT_EQ(data.getChange(8, "dimmer.dimmer").get(), nullptr);

    // The set keeps a copy: the caller's change is not the stored one.
    auto original = change(0.4f);
    data.addChange(9, "pos.tilt", original);
    original.endValue = 0.8f;
    EXPECT_FLOAT_EQ(endValueOf(data.getChange(9, "pos.tilt")), 0.4f);

    // A loaded item for fixture 0 takes further changes for 0.
    CChangeData loaded;
    // The name "abc" has no digits and is read as ID 0. Loading can thus create the item for
    // fixture 0 that addChange refuses to create, and once it exists addChange fills it.
    loaded.load(parse(R"({"abc": {}})"));
    loaded.addChange(0, "dimmer.dimmer", change(0.5f));
    ASSERT_EQ(loaded.items.size(), 1);
    EXPECT_FLOAT_EQ(endValueOf(loaded.getChange(0, "dimmer.dimmer")), 0.5f);

    // Called to discard the announcement of the tilt change added above; otherwise the next check
    // would report that one.
    announced.any();
    data.removeChange(8);
    EXPECT_FALSE(announced.any()) << "removing an absent fixture changes nothing";
    data.removeChange(7);
    EXPECT_TRUE(announced.any());
    ASSERT_EQ(data.items.size(), 1);
    EXPECT_EQ(data.items[0]->fixtureID, 9);

    data.clear();
    EXPECT_EQ(data.items.size(), 0);
    EXPECT_TRUE(announced.any());
    data.clear();
    EXPECT_TRUE(announced.any()) << "clearing an empty set still announces";
}

TEST_F(CChangeDataTest, ReportsTimesAndCurvesPerCategory)
{
    struct Case
    {
        const char* name;
        eParameterCategory category;
        float fade, delay;
        eParameterValueChangeCurve curve;
    };

    CChangeData empty;
    // -1 stands for no change in the category, which callers must tell apart from a time of 0. The
    // curve has no such mark and falls back to linear.
    const Case emptyCases[] = {
        { "empty: dimmer", eParameterCategoryDimmer, -1, -1, eParameterValueChangeCurve_Linear },
        { "empty: all", eParameterCategoryAll, -1, -1, eParameterValueChangeCurve_Linear },
    };
    for (const auto& c : emptyCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(empty.getFadeTime(c.category), c.fade);
        EXPECT_FLOAT_EQ(empty.getDelayTime(c.category), c.delay);
        EXPECT_EQ(empty.getCurve(c.category), c.curve);
    }

    CChangeData data;
    // Fixture 4 contributes a fade of 5, the larger of 2 and 5, and a delay of 1, the larger of 1
    // and 0.5.
    data.addChange(4, "dimmer.dimmer", change(1, 2, 5, 1, 0.5f, eParameterValueChangeCurve_EaseOut));
    data.addChange(5, "dimmer.dimmer", change(1, 1, 1, 3, 0, eParameterValueChangeCurve_EaseIn));
    data.addChange(5, "dimmer.shutter", change(1, 7, 0, 0, 0, eParameterValueChangeCurve_EaseInOut));
    data.addChange(5, "pos.pan", change(1, 0, 0, 0, 0, eParameterValueChangeCurve_EaseIn));
    // For the dimmer category the fades are 5, 1 and 7, giving 7, and the delays 1, 3 and 0,
    // giving 3. The two maxima come from different changes. The curve is not a maximum: it is that
    // of the first change in the category, EaseOut from fixture 4, although the longest fade has
    // EaseInOut. Position reports 0 because it holds a change without times, where colour reports
    // -1.
    const Case cases[] = {
        // the larger of in and out, the maximum over the category's changes
        { "dimmer", eParameterCategoryDimmer, 7, 3, eParameterValueChangeCurve_EaseOut },
        { "position", eParameterCategoryPosition, 0, 0, eParameterValueChangeCurve_EaseIn },
        { "colour has none", eParameterCategoryColor, -1, -1, eParameterValueChangeCurve_Linear },
        { "all", eParameterCategoryAll, 7, 3, eParameterValueChangeCurve_EaseOut },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(data.getFadeTime(c.category), c.fade);
        EXPECT_FLOAT_EQ(data.getDelayTime(c.category), c.delay);
        EXPECT_EQ(data.getCurve(c.category), c.curve);
    }
}

TEST_F(CChangeDataTest, SetsFadeTimesWithinTenMinutesOnly)
{
    struct Case { const char* name; float seconds; float expected; bool announced; };
    // Both limits belong to the range. A refused value leaves the 4 seconds in place and announces
    // nothing. NaN needs its own case because its comparisons are all false: a test for below 0 or
    // above 600 would let it through.
    const Case cases[] = {
        { "zero", 0.0f, 0.0f, true },
        { "ten minutes", 600.0f, 600.0f, true },
        { "past ten minutes", 600.5f, 4.0f, false },
        { "negative", -0.1f, 4.0f, false },
        { "not a number", std::numeric_limits<float>::quiet_NaN(), 4.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CChangeData data;
        data.addChange(4, "dimmer.dimmer", change(1, 4, 4));
        data.addChange(4, "pos.pan", change(1, 4, 4));
        Announcements announced(data);
        // Clears whatever is pending from the setup, so that the last check of the loop sees the
        // effect of setFadeTime alone.
        announced.any();

        data.setFadeTime(eParameterCategoryDimmer, c.seconds);
        EXPECT_FLOAT_EQ(data.getChange(4, "dimmer.dimmer")->fadeInTime, c.expected);
        // One call sets fade in and fade out together.
        EXPECT_FLOAT_EQ(data.getChange(4, "dimmer.dimmer")->fadeOutTime, c.expected);
        EXPECT_FLOAT_EQ(data.getChange(4, "pos.pan")->fadeInTime, 4.0f) << "other categories keep theirs";
        EXPECT_FLOAT_EQ(data.getFadeTime(eParameterCategoryDimmer), c.expected);
        EXPECT_EQ(announced.any(), c.announced);
    }
}

TEST_F(CChangeDataTest, ReportsAreCachedUntilTheSetChanges)
{
    CChangeData data;
    data.addChange(4, "dimmer.dimmer", change(1, 2, 2, 1, 1));
    // These three reads fill the caches. Without them the later reads would compute fresh values
    // and the test would show nothing.
    EXPECT_FLOAT_EQ(data.getFadeTime(eParameterCategoryDimmer), 2.0f);
    EXPECT_FLOAT_EQ(data.getDelayTime(eParameterCategoryDimmer), 1.0f);
    EXPECT_EQ(data.getCurve(eParameterCategoryDimmer), eParameterValueChangeCurve_Linear);

    // Editing a change in place does not empty the caches...
    auto c = data.getChange(4, "dimmer.dimmer");
    c->fadeInTime = 9;
    c->delayInTime = 8;
    c->curve = eParameterValueChangeCurve_EaseIn;
    EXPECT_FLOAT_EQ(data.getFadeTime(eParameterCategoryDimmer), 2.0f);
    EXPECT_FLOAT_EQ(data.getDelayTime(eParameterCategoryDimmer), 1.0f);
    EXPECT_EQ(data.getCurve(eParameterCategoryDimmer), eParameterValueChangeCurve_Linear);

    // ...any change of the set does.
    data.addChange(5, "pos.pan", change(1));
    EXPECT_FLOAT_EQ(data.getFadeTime(eParameterCategoryDimmer), 9.0f);
    EXPECT_FLOAT_EQ(data.getDelayTime(eParameterCategoryDimmer), 8.0f);
    EXPECT_EQ(data.getCurve(eParameterCategoryDimmer), eParameterValueChangeCurve_EaseIn);

    // Must drop the cached 9 as well, or the report would contradict the value just set.
    data.setFadeTime(eParameterCategoryDimmer, 3);
    EXPECT_FLOAT_EQ(data.getFadeTime(eParameterCategoryDimmer), 3.0f);
}

TEST_F(CChangeDataTest, BestMatchFallsBackToSameProfileThenFirstExistingFixture)
{
    // Fixtures 7, 9 and 11 share profile 1, fixtures 3 and 13 share profile 2, and 12 is alone on
    // profile 3. Profiles 2 and 3 are built from the same definition, yet count as different
    // because matching goes by profile ID.
    addProfile(1, 5, kMovingHead);
    addProfile(2, 3, kRGB);
    addProfile(3, 3, kRGB);
    patch(7, 1, 1);
    patch(9, 1, 10);
    patch(11, 1, 20);
    patch(3, 2, 30);
    patch(13, 2, 40);
    patch(12, 3, 50);

    CChangeData data;
    // The order of these calls decides the outcome, since the fallbacks take the first suitable
    // item: 20, 7, 11, 3. Fixture 20 comes first on purpose to show that an unpatched fixture is
    // passed over.
    data.addChange(20, "dimmer.dimmer", change(0.2f)); // fixture 20 is not patched
    data.addChange(7, "dimmer.dimmer", change(0.7f));
    data.addChange(7, "pos.pan", change(0.17f));
    data.addChange(11, "dimmer.dimmer", change(0.11f));
    data.addChange(11, "pos.tilt", change(0.111f));
    data.addChange(3, "color.red", change(0.3f));

    struct Case { const char* name; int fixtureID, profileID; const char* type; float expected; };
    // Marks cases that expect no match; the end values used here are all positive.
    const float none = -1;
    // The search settles on one fixture before it looks at the type. For fixture 9 that is 7, the
    // first with profile 1; 7 has no tilt, so the result is empty although 11 holds 0.111. For
    // fixture 12 no item has profile 3, so the first patched fixture is taken: 20 is skipped and 7
    // gives 0.7. Red is then missing too, although fixture 3 holds it.
    const Case cases[] = {
        { "own value", 7, 1, "dimmer.dimmer", 0.7f },
        { "own value of an unpatched fixture", 20, 1, "dimmer.dimmer", 0.2f },
        { "first fixture of the same profile", 9, 1, "dimmer.dimmer", 0.7f },
        { "same profile, its first fixture lacks the type", 9, 1, "pos.tilt", none },
        { "same profile, other type", 13, 2, "color.red", 0.3f },
        { "other profile: first existing fixture", 12, 3, "dimmer.dimmer", 0.7f },
        { "first existing fixture lacks the type, a later one has it", 12, 3, "color.red", none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto match = data.getBestMatchedChange(c.fixtureID, c.profileID, c.type);
        if (c.expected < 0)
            EXPECT_EQ(match.get(), nullptr);
        else
            EXPECT_FLOAT_EQ(endValueOf(match), c.expected);
    }

    // One entry per item in item order. The unpatched fixture 20 keeps its place as a null
    // reference, so callers must check each entry before using it.
    const auto fixtures = data.getFixtures();
    ASSERT_EQ(fixtures.size(), 4);
    EXPECT_EQ(fixtures[0].get(), nullptr);
    EXPECT_EQ(fixtures[1]->getID(), 7);
    EXPECT_EQ(fixtures[2]->getID(), 11);
    EXPECT_EQ(fixtures[3]->getID(), 3);
}

TEST_F(CChangeDataTest, LinksReachRunningChangesAndVanishWithThem)
{
    addProfile(1, 5, kMovingHead);
    patch(7, 1, 1);
    auto* dimmer = valueOf(7, "dimmer.dimmer");
    ASSERT_NE(dimmer, nullptr);

    auto* running = new CParameterValueChange(change(1, 1, 1));
    running->sourceType = kParameterValueChangeSource_Programmer;
    running->priority = 99;
    // Only the pointer returned by addChange is used from here on, because that is the change the
    // fixture's value really runs.
    running = dimmer->addChange(running, false); // now the change on the stack

    CChangeData data;
    // Links follow the rule of addChange: fixture 0 without an item is ignored.
    data.addLink(0, "dimmer.dimmer", running);
    EXPECT_EQ(data.items.size(), 0);
    data.addLink(7, "dimmer.dimmer", running);
    ASSERT_EQ(data.items.size(), 1);
    // The link creates the fixture's item but is kept apart from the owned changes. getChange
    // returns the running change itself, which is why pointers are compared here and not values.
    EXPECT_TRUE(data.items[0]->changes.empty());
    EXPECT_EQ(data.getChange(7, "dimmer.dimmer").get(), running);

    // An owned change of the type is preferred to the link.
    CChangeData both;
    both.addLink(7, "dimmer.dimmer", running);
    // Added after the link, the copy does not remove it; the lookup just finds the owned change
    // first, hence 0.25 and not the running 1.
    both.addChange(7, "dimmer.dimmer", change(0.25f));
    EXPECT_FLOAT_EQ(endValueOf(both.getChange(7, "dimmer.dimmer")), 0.25f);

    // Writes through the link into the running change, so setting a time on the set alters what
    // the fixture is doing now.
    data.setFadeTime(eParameterCategoryDimmer, 6);
    EXPECT_FLOAT_EQ(running->fadeInTime, 6.0f);
    EXPECT_FLOAT_EQ(running->fadeOutTime, 6.0f);
    EXPECT_FLOAT_EQ(data.getFadeTime(eParameterCategoryAll), 6.0f);

    // Links are never written: the fixture's member is an empty object.
    EXPECT_EQ(CJSONWriter::toString(data.save(), true, 5), R"({"7": {}})");

    // The stack deletes the change: the link reads as absent.
    dimmer->removeChangesFromSource(kParameterValueChangeSource_Programmer, 0, 0, 0.0f, 0.0f);
    EXPECT_EQ(data.getChange(7, "dimmer.dimmer").get(), nullptr);
    data.addChange(8, "pos.pan", change(1)); // empties the caches
    // The item for fixture 7 still exists, but its dead link counts as no change, so the dimmer
    // category reports -1 again.
    EXPECT_FLOAT_EQ(data.getFadeTime(eParameterCategoryDimmer), -1.0f);
    data.setFadeTime(eParameterCategoryDimmer, 2); // nothing live to reach, nothing breaks
    EXPECT_EQ(data.getBestMatchedChange(7, 1, "dimmer.dimmer").get(), nullptr);
}

TEST_F(CChangeDataTest, RecordRoundTrips)
{
    CChangeData data;
    auto dim = change(0.5f, 2, 3, 1, 0, eParameterValueChangeCurve_EaseIn);
    dim.sourceType = kParameterValueChangeSource_Cue;
    dim.priority = 50;
    data.addChange(7, "dimmer.dimmer", dim);
    // Negative IDs are stored like positive ones, in contrast to 0, and must survive as JSON
    // member names.
    data.addChange(-3, "pos.pan", change(0.25f));
    data.addChange(2, "color.red", change(1));

    const auto record = data.save();
    // Members follow the order of the items, 7, -3, 2, and are not sorted by ID. Times of 0 are
    // left out, as the missing delayOutTime shows, and so are a linear curve and an empty source.
    // Priority and end value are written in all three records, even the priority of 1 that these
    // tests did not set.
    EXPECT_EQ(CJSONWriter::toString(record, true, 5),
              R"({"7": {"dimmer.dimmer": {"sourceType": "cue", "priority": 50, "endValue": 0.5, "fadeInTime": 2.0, )"
              R"("fadeOutTime": 3.0, "delayInTime": 1.0, "curve": 1}}, "-3": {"pos.pan": {"priority": 1, "endValue": 0.25}}, )"
              R"("2": {"color.red": {"priority": 1, "endValue": 1.0}}})");

    CChangeData copy;
    copy.addChange(99, "pos.tilt", change(1)); // replaced by the record's content
    // Goes through text and the parser instead of handing the record over directly, so number
    // formatting and names are tested too.
    copy.load(parse(CJSONWriter::toString(record, false, 5)));
    ASSERT_EQ(copy.items.size(), 3);
    EXPECT_EQ(copy.items[0]->fixtureID, 7);
    EXPECT_EQ(copy.items[1]->fixtureID, -3);
    EXPECT_EQ(copy.items[2]->fixtureID, 2);
    auto loaded = copy.getChange(7, "dimmer.dimmer");
    ASSERT_NE(loaded.get(), nullptr);
    EXPECT_EQ(loaded->sourceType, "cue");
    EXPECT_EQ(loaded->priority, 50);
    EXPECT_FLOAT_EQ(loaded->endValue, 0.5f);
    EXPECT_FLOAT_EQ(loaded->fadeInTime, 2.0f);
    EXPECT_FLOAT_EQ(loaded->fadeOutTime, 3.0f);
    EXPECT_FLOAT_EQ(loaded->delayInTime, 1.0f);
    EXPECT_EQ(loaded->curve, (int) eParameterValueChangeCurve_EaseIn);
    EXPECT_FLOAT_EQ(endValueOf(copy.getChange(-3, "pos.pan")), 0.25f);
    // Saving the copy again must give the same text, which also covers members that the checks
    // above do not compare one by one.
    EXPECT_EQ(CJSONWriter::toString(copy.save(), true, 5), CJSONWriter::toString(record, true, 5));
}

TEST_F(CChangeDataTest, LoadSkipsWhatIsNoObjectAndReadsKeysLikeAtoi)
{
    struct Case { const char* name; const char* record; const char* ids; };
    // IDs are read like atoi does: leading blanks are skipped and reading stops at the first
    // character that is no digit, so "12x" is 12, " 8" is 8 and "abc" is 0. "5" and "05" are
    // different member names with the same ID and give two items.
    const Case cases[] = {
        { "not an object", "[1, 2]", "" },
        { "member holding a number", R"({"5": 3, "6": {}})", "6" },
        { "name without digits", R"({"abc": {"dimmer.dimmer": {"endValue": 1}}})", "0" },
        { "leading digits", R"({"12x": {}, " 8": {}, "-4": {}})", "12,8,-4" },
        { "equal IDs kept apart", R"({"5": {}, "05": {}})", "5,5" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CChangeData data;
        // Fixture 1 is in none of the expected lists: load() empties the set first, even when the
        // record turns out to be no object and nothing replaces the old content.
        data.addChange(1, "dimmer.dimmer", change(1));
        data.load(parse(c.record));
        juce::StringArray ids;
        for (auto* item : data.items)
            ids.add(juce::String(item->fixtureID));
        EXPECT_EQ(ids.joinIntoString(","), c.ids);
    }

    // An inner member that is no change record still becomes a change, read from nothing.
    CChangeData data;
    // The 7 is not an object, so no member can be read from it and the change keeps an end value
    // of 0. This differs from the outer level, where a member holding a number is skipped.
    data.load(parse(R"({"5": {"dimmer.dimmer": 7}})"));
    auto c = data.getChange(5, "dimmer.dimmer");
    ASSERT_NE(c.get(), nullptr);
    EXPECT_FLOAT_EQ(c->endValue, 0.0f);
}

TEST_F(CChangeDataTest, EqualFixtureKeysSaveWhatTheLookupsFind)
{
    // Two members naming fixture 5: lookups find the first item holding a type. Writing both under
    // one key must not let the second overwrite the first.
    CChangeData data;
    data.load(parse(R"({"5": {"dimmer.dimmer": {"endValue": 0.1}},
                        "05": {"dimmer.dimmer": {"endValue": 0.9}, "pos.pan": {"endValue": 0.4}}})"));
    // Both items hold a dimmer change, and the first one's 0.1 wins. Pan is missing from the first
    // item, so the lookup goes on to the second and finds 0.4.
    EXPECT_FLOAT_EQ(endValueOf(data.getChange(5, "dimmer.dimmer")), 0.1f);
    EXPECT_FLOAT_EQ(endValueOf(data.getChange(5, "pos.pan")), 0.4f);

    CChangeData copy;
    // JSON member names must be unique, so both items end up under one "5". The copy has to answer
    // as the original did: 0.1 kept from the first item, and the pan change of the second merged
    // in rather than lost.
    copy.load(data.save());
    EXPECT_FLOAT_EQ(endValueOf(copy.getChange(5, "dimmer.dimmer")), 0.1f);
    EXPECT_FLOAT_EQ(endValueOf(copy.getChange(5, "pos.pan")), 0.4f);
}
