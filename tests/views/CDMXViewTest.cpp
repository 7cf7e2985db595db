#include "app/CPanelFactory.h"
#include "app/CPanelView.h"
#include "views/CDMXView.h"
#include "views/PatchedShowTest.h"

namespace
{
class DMXViewTest : public PatchedShowTest
{
protected:
    void SetUp() override
    {
        PatchedShowTest::SetUp();
        if (IsSkipped())
            return;
        patchRGB(1, 2);
    }

    /** Puts a dimmer value on fixture 1 (channel 1) and renders it out. */
    void sendDimmer(float value)
    {
        engine.programmer.addSelection(1);
        engine.programmer.setValue(value, "dimmer.dimmer");
        engine.dmxDirty = true;
        engine.renderTick(juce::Time::getMillisecondCounter());
    }
};
}

TEST_F(DMXViewTest, ShowsTheLastSentFrameWithTooltipFigures)
{
    CDMXView view;
    view.setSize(500, 400);
    EXPECT_EQ(view.getName(), "DMX Output");
    EXPECT_EQ(view.getCurrentOptionIndex(), 0);
    EXPECT_EQ(view.getOptions()[15], "Universe 16");
    ASSERT_EQ(view.getChannelCells().size(), 512);
    EXPECT_EQ(view.getChannelCells()[0]->getTooltip(), "1: 0(0%)") << "nothing sent yet reads zero";

    struct Case { float value; uint8_t level; const char* tooltip; };
    const Case cases[] = { { 1.0f, 255, "1: 255(100%)" }, { 128 / 255.0f, 128, "1: 128(50%)" },
                           { 1 / 255.0f, 1, "1: 1(0%)" }, { 254 / 255.0f, 254, "1: 254(100%)" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tooltip);
        sendDimmer(c.value);
        view.update();
        EXPECT_EQ(view.getChannelCells()[0]->getLevel(), c.level);
        EXPECT_EQ(view.getChannelCells()[0]->getTooltip(), c.tooltip);
    }

    // Universe 16 holds nothing: choosing it shows its zeros at once.
    view.optionIndexChanged(15);
    EXPECT_EQ(view.getChannelCells()[0]->getLevel(), 0);
    view.optionIndexChanged(0);
    EXPECT_EQ(view.getChannelCells()[0]->getLevel(), 254);

    // 15 cells of 32 pixels per row at 500 pixels; rows below the bottom are cut off.
    EXPECT_EQ(view.getChannelCells()[14]->getY(), view.getChannelCells()[0]->getY());
    EXPECT_GT(view.getChannelCells()[15]->getY(), view.getChannelCells()[0]->getY());
    EXPECT_EQ(view.getChannelCells()[15]->getX(), 1);
    EXPECT_EQ(view.getChannelCells()[0]->getWidth(), 30);
    EXPECT_GE(view.getChannelCells()[0]->getHeight(), 20);

    // A full cell is yellow to the top, an empty one dark grey.
    sendDimmer(1.0f);
    view.update();
    auto full = paintToImage(*view.getChannelCells()[0]);
    auto empty = paintToImage(*view.getChannelCells()[5]);
    EXPECT_EQ(full.getPixelAt(1, 1).getARGB(), CDMXChannelView::kLevelBar);
    EXPECT_EQ(empty.getPixelAt(1, 1).getARGB(), CDMXChannelView::kBackground);

    CPanelView frame;
    auto* content = CPanelFactory::createForType("dmx").release();
    frame.commonInit(content);
    frame.setSize(560, 420);
    static_cast<CDMXView*>(content)->update();
    writeSnapshot(frame, "DMXMonitor");
}

TEST_F(DMXViewTest, ABurstOfAnnouncementsRefreshesOnceAfterTheThrottle)
{
    CDMXView view;
    view.setSize(500, 400);
    pump(10);
    // An announcement left from the set-up may have started a refresh: let it pass first.
    ASSERT_TRUE(pumpUntil([&] { return !view.isRefreshPending(); }));
    const auto before = view.getChannelCells()[0]->getLevel(); // whatever was last sent
    // Taken before the announcement: the throttle cannot start earlier, however late the pump
    // sees it pending on a loaded machine.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    sendDimmer(0.2f); // announces "dmxOutput"
    EXPECT_TRUE(pumpUntil([&] { return view.isRefreshPending(); }));
    sendDimmer(0.6f); // a second announcement inside the throttle
    EXPECT_EQ(view.getChannelCells()[0]->getLevel(), before) << "nothing shown before the throttle ends";
    EXPECT_TRUE(pumpUntil([&] { return !view.isRefreshPending(); }));
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - started, CDMXView::kRefreshIntervalMs - 20);
    EXPECT_EQ(view.getChannelCells()[0]->getLevel(), 153) << "one refresh shows the latest frame";
    pump(300);
    EXPECT_FALSE(view.isRefreshPending()) << "the burst caused one refresh, not two";
}

TEST_F(DMXViewTest, AStreamOfAnnouncementsRefreshesAtMostOncePerInterval)
{
    /** Counts the refreshes the throttle lets through. */
    struct CountingView : CDMXView
    {
        void update() override
        {
            ++refreshes;
            CDMXView::update();
        }
        int refreshes = 0;
    };
    CountingView view;
    view.setSize(500, 400);
    ASSERT_TRUE(pumpUntil([&] { return !view.isRefreshPending(); }));
    view.refreshes = 0;

    // A frame goes out every few milliseconds for a stretch of a few intervals. A loaded machine
    // delivers fewer refreshes, never more, so only the upper side is bounded here.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (int n = 0; juce::Time::getMillisecondCounterHiRes() - started < 5 * CDMXView::kRefreshIntervalMs; ++n)
    {
        sendDimmer(n % 2 == 0 ? 0.2f : 0.6f);
        pump(5);
    }
    const auto stretchMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LE(view.refreshes, int(stretchMs / CDMXView::kRefreshIntervalMs) + 1) << "refreshes in " << stretchMs << " ms";
    // The lower side, patiently: a refresh still comes.
    EXPECT_TRUE(pumpUntil([&] { return view.refreshes > 0 && !view.isRefreshPending(); }));
}

TEST_F(DMXViewTest, RefreshesNeverShowAFrameTheTickIsStillWriting)
{
    // Twenty dimmers at full; another thread ticks with the master alternately at 0 and 1, so every
    // frame holds channels 101 to 120 all at 0 or all at 255. A refresh that read a universe while
    // the tick rewrote it would show both.
    programmertest::addProfile(2, 1, R"({"type": "dimmer.dimmer", "channel": 1})");
    for (int id = 11; id <= 30; ++id)
    {
        programmertest::patch(id, 2, 90 + id);
        engine.programmer.addSelection(id);
    }
    engine.programmer.setValue(1.0f, "dimmer.dimmer");

    CDMXView view;
    std::atomic<bool> done { false };
    std::thread ticker([&] {
        int64_t now = 0;
        for (int n = 0; !done.load(); ++n)
        {
            engine.masterDimmer = (float) (n % 2);
            engine.dmxDirty = true;
            engine.renderTick(now += 25);
        }
    });
    // At least 2000 refreshes, and on until both kinds of frame were seen: a refresh of unchanged
    // cells is quick, and on a loaded machine the ticker may start late.
    int seenFull = 0, seenDark = 0;
    for (int i = 0; i < 2000 || ((seenFull == 0 || seenDark == 0) && i < 2000000); ++i)
    {
        view.update();
        const auto first = view.getChannelCells()[100]->getLevel();
        seenFull += first == 255 ? 1 : 0;
        seenDark += first == 0 ? 1 : 0;
        for (int c = 101; c < 120; ++c)
            ASSERT_EQ(view.getChannelCells()[c]->getLevel(), first) << "refresh " << i << ", channel " << c + 1;
    }
    done = true;
    ticker.join();
    engine.masterDimmer = 1.0f;
    EXPECT_GT(seenFull, 0);
    EXPECT_GT(seenDark, 0);
}
