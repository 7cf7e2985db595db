/*
 * Checks how change messages travel from a broadcaster to its listeners through the real message
 * loop. A send only queues, and callbacks run while a test pumps, so each test sends first, then
 * pumps until the expected counts are there and compares what its recording listeners wrote down.
 * Together the tests pin the order of delivery, the merging of repeated sends, leaving one
 * listener out, and what becomes of waiting messages when a listener or the broadcaster goes away.
 */
#include "core/CChangeBroadcaster.h"
#include "support/MessageLoopTest.h"

#include <atomic>
#include <thread>

namespace
{
// Both arrays grow together, so the same index in each describes one delivery.
struct RecordingListener : CChangeListener
{
    void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override
    {
        sources.add(source);
        reasons.add(reason);
    }
    juce::Array<CChangeBroadcaster*> sources;
    juce::StringArray reasons;
};
}

class CChangeBroadcasterTest : public MessageLoopTest {};

TEST_F(CChangeBroadcasterTest, DeliversOncePerListenerInPostingOrder)
{
    CChangeBroadcaster broadcaster;
    RecordingListener a, b;
    broadcaster.addChangeListener(&a);
    // A second registration of the same listener must not double its messages: two sends give a
    // two entries, not four.
    broadcaster.addChangeListener(&a);
    broadcaster.addChangeListener(&b);
    broadcaster.addChangeListener(nullptr);

    broadcaster.sendChangeMessage("A");
    broadcaster.sendChangeMessage("B");
    EXPECT_TRUE(a.reasons.isEmpty()); // never synchronous
    ASSERT_TRUE(pumpUntil([&] { return a.reasons.size() == 2 && b.reasons.size() == 2; }));
    // pumpUntil stops as soon as the counts match. Pumping on gives a surplus message time to
    // arrive before the exact comparison.
    pump(20);
    EXPECT_EQ(a.reasons, juce::StringArray({ "A", "B" }));
    EXPECT_EQ(b.reasons, juce::StringArray({ "A", "B" }));
    EXPECT_EQ(a.sources[0], &broadcaster);
}

TEST_F(CChangeBroadcasterTest, AWaitingMessageOfAReasonTakesTheLaterSendsOfIt)
{
    // A fader box on another thread while the message thread is busy: every listener gets one
    // message per broadcaster and reason, in the place of the first send, and reads the last state.
    struct StateReader : CChangeListener
    {
        const std::atomic<int>& state;
        explicit StateReader(const std::atomic<int>& s) : state(s) {}
        void changeListenerCallback(CChangeBroadcaster* source, const juce::String& reason) override
        {
            // Once false it stays false, so a single callback on another thread fails the check at
            // the end.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            // The state is read at delivery and not at the send, which shows what a view would
            // find when its message comes.
            got.add((source == first ? "first " : "second ") + reason + "=" + juce::String(state.load()));
        }
        CChangeBroadcaster* first = nullptr;
        juce::StringArray got;
        bool onMessageThread = true;
    };
    std::atomic<int> state { 0 };
    CChangeBroadcaster first, second;
    StateReader a(state), b(state);
    a.first = b.first = &first;
    first.addChangeListener(&a);
    first.addChangeListener(&b);
    second.addChangeListener(&a);

    constexpr int kMoves = 100000;
    std::thread sender([&] {
        for (int i = 1; i <= kMoves; ++i)
        {
            // Stored before the sends, so the callback for a send can't read a state older than
            // that send.
            state = i;
            first.sendChangeMessage("master");
            second.sendChangeMessage("master");
            if (i % 1000 == 0)
            {
                // b is left out here, so this reason reaches a alone: a ends with four messages
                // and b with two. The first such send comes at move 1000, behind both "master"
                // messages queued at move 1, hence its third place.
                first.sendChangeMessage("", &b);
                first.sendChangeMessage("speed");
            }
        }
    });
    // Every send is over before the first callback, which is why each recorded value is exactly
    // 100000.
    sender.join(); // the message thread delivers nothing meanwhile
    ASSERT_TRUE(pumpUntil([&] { return a.got.size() >= 4 && b.got.size() >= 2; }));
    pump(50);
    ASSERT_EQ(a.got.size(), 4);
    ASSERT_EQ(b.got.size(), 2);
    EXPECT_EQ(a.got.joinIntoString(","), "first master=100000,second master=100000,first =100000,first speed=100000");
    EXPECT_EQ(b.got.joinIntoString(","), "first master=100000,first speed=100000");
    EXPECT_TRUE(a.onMessageThread && b.onMessageThread);

    // Once delivered, the next send posts again, also for a listener removed and added back while
    // its message waited.
    state = kMoves + 1;
    first.sendChangeMessage("master");
    // b's message is queued but not delivered when b is removed. It must be dropped, so only a
    // grows, to five.
    first.removeChangeListener(&b);
    ASSERT_TRUE(pumpUntil([&] { return a.got.size() == 5; }));
    first.addChangeListener(&b);
    state = kMoves + 2;
    // b must get this one although its earlier "master" never arrived. If that message still
    // counted as waiting, this send would be merged into it and lost.
    first.sendChangeMessage("master");
    ASSERT_TRUE(pumpUntil([&] { return a.got.size() == 6 && b.got.size() == 3; }));
    pump(20);
    EXPECT_EQ(a.got[4], "first master=" + juce::String(kMoves + 1));
    EXPECT_EQ(a.got[5], "first master=" + juce::String(kMoves + 2));
    EXPECT_EQ(b.got[2], "first master=" + juce::String(kMoves + 2));
}

TEST_F(CChangeBroadcasterTest, ExceptLeavesOneListenerOut)
{
    CChangeBroadcaster broadcaster;
    RecordingListener a, b, stranger;
    broadcaster.addChangeListener(&a);
    broadcaster.addChangeListener(&b);
    broadcaster.sendChangeMessage("master", &a);
    broadcaster.sendChangeMessage("master", &a);
    // Leaving out a listener that was never added leaves nobody out: "speed" goes to both a and b.
    broadcaster.sendChangeMessage("speed", &stranger);
    // a has no "master" waiting, so this one is posted to a; b's waiting one takes it
    broadcaster.sendChangeMessage("master");
    ASSERT_TRUE(pumpUntil([&] { return a.reasons.size() == 2 && b.reasons.size() == 2; }));
    pump(20);
    EXPECT_EQ(a.reasons, juce::StringArray({ "speed", "master" }));
    EXPECT_EQ(b.reasons, juce::StringArray({ "master", "speed" }));
}

TEST_F(CChangeBroadcasterTest, QueuedMessagesForRemovedListenerOrDeletedBroadcasterAreDropped)
{
    RecordingListener removed, kept, orphan;
    CChangeBroadcaster broadcaster;
    broadcaster.addChangeListener(&removed);
    broadcaster.addChangeListener(&kept);
    broadcaster.sendChangeMessage("x");
    // The message is already queued for this listener, so the removal has to be noticed at
    // delivery.
    broadcaster.removeChangeListener(&removed);

    {
        auto doomed = std::make_unique<CChangeBroadcaster>();
        doomed->addChangeListener(&orphan);
        // The broadcaster is destroyed at the end of this block with its message still queued.
        doomed->sendChangeMessage("gone");
    }

    // The arrival at kept shows that the queue has run, so the empty arrays below are not just
    // messages still on their way.
    ASSERT_TRUE(pumpUntil([&] { return kept.reasons.size() == 1; }));
    pump(50);
    EXPECT_TRUE(removed.reasons.isEmpty());
    EXPECT_TRUE(orphan.reasons.isEmpty());
}

TEST_F(CChangeBroadcasterTest, CallbackMaySendAndRemoveListeners)
{
    struct Chained : CChangeListener
    {
        CChangeBroadcaster* b = nullptr;
        juce::StringArray reasons;
        void changeListenerCallback(CChangeBroadcaster*, const juce::String& reason) override
        {
            reasons.add(reason);
            // Sends from inside a callback, then takes itself off the list from inside the next
            // one, while the broadcaster is delivering to it.
            if (reason == "first")
                b->sendChangeMessage("second");
            else
                b->removeChangeListener(this);
        }
    } listener;
    CChangeBroadcaster broadcaster;
    listener.b = &broadcaster;
    broadcaster.addChangeListener(&listener);
    broadcaster.sendChangeMessage("first");
    ASSERT_TRUE(pumpUntil([&] { return listener.reasons.size() == 2; }));
    EXPECT_FALSE(broadcaster.isChangeListener(&listener));
}
