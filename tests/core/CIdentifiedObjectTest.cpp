/*
 * Checks an object's ID text, its do-nothing base load and save, and a map that owns its objects
 * and keeps them sorted by ID. TestObject adds one to a caller's counter from its destructor, so a
 * test can tell when the map deletes something. Weak references show the same from the outside:
 * they turn null once their object is gone. The swap test runs in order on one map, each step
 * starting from the IDs the step before left.
 */
#include "core/COwnedMap.h"

#include <gtest/gtest.h>

namespace
{
struct TestObject : CIdentifiedObject
{
    explicit TestObject(int id, int* deletions = nullptr) : CIdentifiedObject(id), deleted(deletions) {}
    ~TestObject() override
    {
        // Cleared first, so a weak reference already reads null while the rest of the destructor
        // runs.
        masterReference.clear();
        if (deleted != nullptr)
            ++*deleted;
    }
    // Borrowed counter, null when a test does not count; it has to outlive the object.
    int* deleted;
    JUCE_DECLARE_WEAK_REFERENCEABLE(TestObject)
};
}

TEST(CIdentifiedObject, IdStringShowsSignedHighAndUnsignedLowHalf)
{
    // The ID splits into two 16-bit halves: (20 << 16) + 10 gives "20.10". The high half is signed
    // and the low half is not, so 0xffff stays 65535 instead of becoming -1.
    struct Case { int id; const char* text; };
    const Case cases[] = {
        { 1, "0.1" },                 // main executer
        { 65537, "1.1" },             // page 1, index 1
        { (20 << 16) + 10, "20.10" }, // last executer
        { 12, "0.12" },
        { -65534, "-1.2" },           // high half all ones
        { 196612, "3.4" },            // colour preset in slot 4
        { 0xffff, "0.65535" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        CIdentifiedObject o(c.id);
        EXPECT_EQ(o.getIDString(), juce::String(c.text));
    }
}

TEST(CIdentifiedObject, BaseLoadAndSaveDoNothingAndWeakReferencesClear)
{
    auto* o = new TestObject(4);
    EXPECT_FALSE(o->load(juce::var(1)));
    EXPECT_TRUE(o->save().isVoid());
    // TestObject declares its own weak reference master beside the one of its base, so both kinds
    // of reference are taken and both must clear.
    juce::WeakReference<TestObject> asOwn(o);
    juce::WeakReference<CIdentifiedObject> asBase(o);
    delete o;
    EXPECT_EQ(asOwn.get(), nullptr);
    EXPECT_EQ(asBase.get(), nullptr);
}

TEST(COwnedMap, KeepsObjectsSortedAndRefusesDuplicates)
{
    // Declared before the map so that it outlives it: an object deleted as the map goes away would
    // still count here.
    int deletions = 0;
    COwnedMap<TestObject> map;
    EXPECT_TRUE(map.add(new TestObject(5, &deletions)));
    EXPECT_TRUE(map.add(new TestObject(2, &deletions)));
    EXPECT_TRUE(map.add(new TestObject(9, &deletions)));
    EXPECT_EQ(map.getIDs(), juce::Array<int>({ 2, 5, 9 }));

    auto* first5 = map.get(5).get();
    // The name marks the first object, so the checks after the refused add can tell it from the
    // newcomer with the same ID.
    first5->setName("first");
    auto* second5 = new TestObject(5, &deletions);
    EXPECT_FALSE(map.add(second5)); // the newcomer is deleted at once
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(map.get(5).get(), first5);
    EXPECT_EQ(map.get(5)->getName(), juce::String("first"));
    EXPECT_FALSE(map.add(nullptr));
    EXPECT_EQ(map.size(), 3);

    EXPECT_EQ(map.getObjectAtIndex(-1).get(), nullptr);
    EXPECT_EQ(map.getObjectAtIndex(3).get(), nullptr);
    EXPECT_EQ(map.getObjectAtIndex(0)->getID(), 2);
    EXPECT_EQ(map.get(7).get(), nullptr);
}

TEST(COwnedMap, RemovalAndClearingDeleteAndClearWeakReferences)
{
    COwnedMap<TestObject> map;
    map.add(new TestObject(1));
    map.add(new TestObject(2));
    auto weak = map.get(1);
    map.remove(1);
    // Removing an ID that is absent changes nothing: one of the two objects is left afterwards.
    map.remove(42);
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(map.get(1).get(), nullptr);
    EXPECT_EQ(map.size(), 1);

    auto weak2 = map.get(2);
    map.clear();
    EXPECT_EQ(weak2.get(), nullptr);
    EXPECT_EQ(map.size(), 0);
}

TEST(COwnedMap, SwapMovesOrExchangesIds)
{
    COwnedMap<TestObject> map;
    map.add(new TestObject(3));
    map.add(new TestObject(7));
    map.add(new TestObject(5));
    auto* old3 = map.get(3).get();
    auto* old7 = map.get(7).get();

    map.swap(3, 7);
    EXPECT_EQ(map.get(7).get(), old3);
    EXPECT_EQ(map.get(3).get(), old7);
    EXPECT_EQ(old3->getID(), 7);
    EXPECT_EQ(map.getIDs(), juce::Array<int>({ 3, 5, 7 }));
    // The list is sorted again after the exchange: old3 now has ID 7 and so stands last, behind 3
    // and 5.
    EXPECT_EQ(map.getObjectAtIndex(2).get(), old3);

    // The object at 7 is old3 since the swap above, so it is old3 that ends up at 9.
    map.swap(7, 9); // only one exists: it moves
    EXPECT_EQ(map.get(7).get(), nullptr);
    EXPECT_EQ(map.get(9).get(), old3);
    EXPECT_EQ(map.getIDs(), juce::Array<int>({ 3, 5, 9 }));

    map.swap(4, 6); // absent: nothing
    EXPECT_EQ(map.getIDs(), juce::Array<int>({ 3, 5, 9 }));
}
