#include "core/CChangeBroadcaster.h"
#include "support/MessageLoopTest.h"

namespace
{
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
    broadcaster.addChangeListener(&a);
    broadcaster.addChangeListener(&b);
    broadcaster.addChangeListener(nullptr);

    broadcaster.sendChangeMessage("A");
    broadcaster.sendChangeMessage("B");
    EXPECT_TRUE(a.reasons.isEmpty()); // never synchronous
    ASSERT_TRUE(pumpUntil([&] { return a.reasons.size() == 2 && b.reasons.size() == 2; }));
    pump(20);
    EXPECT_EQ(a.reasons, juce::StringArray({ "A", "B" }));
    EXPECT_EQ(b.reasons, juce::StringArray({ "A", "B" }));
    EXPECT_EQ(a.sources[0], &broadcaster);
}

TEST_F(CChangeBroadcasterTest, WaitingEmptyReasonMessagesAreNotRepeated)
{
    CChangeBroadcaster broadcaster;
    RecordingListener a, b;
    broadcaster.addChangeListener(&a);
    broadcaster.addChangeListener(&b);

    // A burst of refreshes while the loop is busy: one each, the named reasons all, in order.
    for (int i = 0; i < 100; ++i)
        broadcaster.sendChangeMessage("");
    broadcaster.sendChangeMessage("A", &b);
    broadcaster.sendChangeMessage("");
    broadcaster.sendChangeMessage("A");
    ASSERT_TRUE(pumpUntil([&] { return a.reasons.size() == 3 && b.reasons.size() == 2; }));
    pump(20);
    EXPECT_EQ(a.reasons, juce::StringArray({ "", "A", "A" }));
    EXPECT_EQ(b.reasons, juce::StringArray({ "", "A" }));

    // Once delivered, the next refresh is posted again, also for a listener removed and added
    // back while its refresh waited.
    broadcaster.sendChangeMessage("");
    broadcaster.removeChangeListener(&b);
    pump(20);
    broadcaster.addChangeListener(&b);
    broadcaster.sendChangeMessage("");
    ASSERT_TRUE(pumpUntil([&] { return a.reasons.size() == 5 && b.reasons.size() == 3; }));
    EXPECT_EQ(b.reasons[2], "");
}

TEST_F(CChangeBroadcasterTest, ExceptLeavesOneListenerOut)
{
    CChangeBroadcaster broadcaster;
    RecordingListener a, b, stranger;
    broadcaster.addChangeListener(&a);
    broadcaster.addChangeListener(&b);
    broadcaster.sendChangeMessage("master", &a);
    broadcaster.sendChangeMessage("speed", &stranger);
    ASSERT_TRUE(pumpUntil([&] { return b.reasons.size() == 2; }));
    pump(20);
    EXPECT_EQ(a.reasons, juce::StringArray({ "speed" }));
    EXPECT_EQ(b.reasons, juce::StringArray({ "master", "speed" }));
}

TEST_F(CChangeBroadcasterTest, QueuedMessagesForRemovedListenerOrDeletedBroadcasterAreDropped)
{
    RecordingListener removed, kept, orphan;
    CChangeBroadcaster broadcaster;
    broadcaster.addChangeListener(&removed);
    broadcaster.addChangeListener(&kept);
    broadcaster.sendChangeMessage("x");
    broadcaster.removeChangeListener(&removed);

    {
        auto doomed = std::make_unique<CChangeBroadcaster>();
        doomed->addChangeListener(&orphan);
        doomed->sendChangeMessage("gone");
    }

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

TEST_F(CChangeBroadcasterTest, SendsFromOtherThreadsArriveOnTheMessageThread)
{
    struct ThreadCheck : CChangeListener
    {
        std::atomic<int> onMessageThread { 0 }, total { 0 };
        void changeListenerCallback(CChangeBroadcaster*, const juce::String&) override
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++onMessageThread;
            ++total;
        }
    } listener;
    CChangeBroadcaster broadcaster;
    broadcaster.addChangeListener(&listener);
    std::thread sender([&] { for (int i = 0; i < 100; ++i) broadcaster.sendChangeMessage("dmxOutput"); });
    sender.join();
    ASSERT_TRUE(pumpUntil([&] { return listener.total == 100; }));
    EXPECT_EQ(listener.onMessageThread.load(), 100);
}
