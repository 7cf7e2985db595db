/*
 * Checks the Art-Net settings page and the discovery packets behind it. The packet test compares
 * the poll byte for byte and sorts usable replies from unusable ones without a network. The page
 * tests work on the engine's own output object, so they put back settings they change, and the
 * fixture leaves the output disabled and closed. The discovery test runs a small node on a second
 * thread and follows one poll through its replies and the menu to the chosen address.
 */
#include "settings/CArtnetSettings.h"

#include "core/CSettings.h"
#include "output/CArtNetInterface.h"
#include "output/NetworkNamespace.h"
#include "settings/CArtPollDiscovery.h"
#include "settings/SettingsTestShow.h"

#include <thread>

class CArtnetSettingsTest : public SettingsTest
{
protected:
    // The output is switched off and closed before the base class tears down, so an open socket
    // does not carry over into the next test.
    void TearDown() override
    {
        if (engine.artNetInterface != nullptr)
        {
            engine.artNetInterface->setEnabled(false);
            engine.artNetInterface->close();
        }
        SettingsTest::TearDown();
    }
};

TEST(CArtPollDiscovery, ThePollAndTheRepliesAreReadByteForByte)
{
    const auto poll = CArtPollDiscovery::pollPacket();
    // The op code 0x2000 goes out low byte first, whereas the 14 after it has its high byte first.
    const uint8_t expected[14] = { 'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0, 0 };
    EXPECT_EQ(std::memcmp(poll.data(), expected, 14), 0);

    // Builds a 239-byte packet, zero apart from the identifier, the op code (0x2100 becomes 0x00,
    // 0x21) and the node's IP from byte 10 on.
    auto reply = [](uint16_t op, std::array<uint8_t, 4> ip) {
        std::vector<uint8_t> d(239, 0);
        std::memcpy(d.data(), "Art-Net", 8);
        d[8] = (uint8_t) (op & 0xff);
        d[9] = (uint8_t) (op >> 8);
        std::copy(ip.begin(), ip.end(), d.begin() + 10);
        return d;
    };
    // An empty node means the packet is refused. Besides foreign op codes that covers addresses no
    // single node can have: all zero, multicast and broadcast. The last entry is too short to hold
    // an IP at all.
    struct Case { std::vector<uint8_t> data; const char* node; };
    const Case cases[] = {
        { reply(0x2100, { 10, 0, 0, 7 }), "10.0.0.7" },
        { reply(0x2000, { 10, 0, 0, 7 }), "" },       // our own poll coming back
        { reply(0x5000, { 10, 0, 0, 7 }), "" },       // someone's ArtDmx
        { reply(0x2100, { 0, 0, 0, 0 }), "" },
        { reply(0x2100, { 239, 1, 2, 3 }), "" },
        { reply(0x2100, { 255, 255, 255, 255 }), "" },
        { std::vector<uint8_t>(13, 0), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CArtPollDiscovery::replyAddress(c.data.data(), (int) c.data.size()), c.node);
}

TEST_F(CArtnetSettingsTest, ADestinationIsTakenOnReturnOnlyWhenItIsAnAddress)
{
    auto& artnet = *engine.artNetInterface;
    artnet.setAddress("10.0.0.1");
    CArtnetSettings page;
    CTestWindow w(600, 300);
    w.show(page, { 0, 0, 560, 260 });
    clearFlags();

    auto& editor = page.getAddressEditor();
    editor.grabKeyboardFocus();
    editor.setText("10.0.0.", true);  // half typed: nothing changes yet
    EXPECT_EQ(artnet.getAddress(), "10.0.0.1");
    EXPECT_FALSE(engine.projectModified.load());

    editor.setText("10.0.0.42", true);
    editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pump(10); // the editor tells its listeners from the message loop
    EXPECT_EQ(artnet.getAddress(), "10.0.0.42");
    EXPECT_EQ(CSettings::sharedInstance()->getValue("artnetOutput"), "10.0.0.42");
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_TRUE(engine.dmxDirty.load());
    writeSnapshotOnWindow(page, "ArtnetSettings");

    editor.setText("10.0.0.300", true);
    editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pump(10); // the editor tells its listeners from the message loop
    EXPECT_EQ(CSettings::sharedInstance()->getValue("artnetOutput"), "10.0.0.42");
    EXPECT_TRUE(page.getStatusLabel().getText().contains("invalid destination address"));
    // The settings object is shared by the whole process, so the key is removed again for later
    // tests.
    CSettings::sharedInstance()->removeValue("artnetOutput");
    artnet.setAddress("10.0.0.1");
}

TEST_F(CArtnetSettingsTest, AnAdapterChosenWhileOffIsKeptAndTheSwitchIsAProjectEdit)
{
    auto& artnet = *engine.artNetInterface;
    CArtnetSettings page;
    CTestWindow w(600, 300);
    w.show(page, { 0, 0, 560, 260 });
    clearFlags();

    auto& box = page.getAdapterBox();
    const int loopback = CArtnetSettings::localAddresses().indexOf("127.0.0.1");
    ASSERT_GE(loopback, 0);
    box.setSelectedId(loopback + 1, juce::sendNotificationSync);
    EXPECT_EQ(artnet.getAdapter(), "127.0.0.1");
    // The adapter is remembered, but choosing it opens no socket while the output is off.
    EXPECT_FALSE(artnet.ready.load());
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_EQ(page.getStatusLabel().getText(), "Status: Stopped");

    // Choosing the adapter already set this flag; cleared here, it can prove that the switch sets
    // it too.
    engine.projectModified = false;
    uievents::click(page.getEnableToggle());
    EXPECT_TRUE(artnet.enabled.load());
    EXPECT_TRUE(engine.projectModified.load());
    uievents::click(page.getEnableToggle());
    EXPECT_FALSE(artnet.enabled.load());
}

// Discovery sends a broadcast-style poll and holds port 6454: only inside an isolated namespace.
TEST_F(CArtnetSettingsTest, DiscoveryListsTheNodesThatRepliedAndTheOperatorPicksOne)
{
    KELVADMX_RUN_IN_LOOPBACK_NAMESPACE("CArtnetSettingsTest.DiscoveryListsTheNodesThatRepliedAndTheOperatorPicksOne");

    auto& artnet = *engine.artNetInterface;
    artnet.setAdapter("127.0.0.1");
    // No node reports this address, so any change away from it shows that the operator's pick
    // arrived.
    artnet.setAddress("10.9.9.9");

    // A node on 127.0.0.2 answers the poll with a non-reply, two unusable replies and two nodes.
    juce::DatagramSocket responder;
    ASSERT_TRUE(responder.bindToPort(CArtNetInterface::kPort, "127.0.0.2"));
    std::atomic<bool> polled { false };
    // The thread uses responder and polled by reference, so it must be joined before they go out
    // of scope. Without a 14-byte poll within 3 s it ends and sends nothing, which bounds that
    // join.
    std::thread node([&] {
        uint8_t buffer[64] = {};
        juce::String from;
        int port = 0;
        if (responder.waitUntilReady(true, 3000) != 1 || responder.read(buffer, sizeof(buffer), false, from, port) != 14)
            return;
        polled = std::memcmp(buffer, CArtPollDiscovery::pollPacket().data(), 14) == 0;
        auto send = [&](uint16_t op, std::array<uint8_t, 4> ip) {
            uint8_t d[239] = {};
            std::memcpy(d, "Art-Net", 8);
            d[8] = (uint8_t) (op & 0xff);
            d[9] = (uint8_t) (op >> 8);
            std::copy(ip.begin(), ip.end(), d + 10);
            responder.write(from, port, d, sizeof(d));
        };
        send(0x5000, { 10, 0, 0, 1 });
        send(0x2100, { 0, 0, 0, 0 });
        send(0x2100, { 224, 0, 0, 1 });
        send(0x2100, { 10, 0, 0, 7 });
        // A repeated reply: the menu must list this node once.
        send(0x2100, { 10, 0, 0, 7 });
        send(0x2100, { 10, 0, 0, 8 });
    });

    // The poll target and the deadline are process-wide values. They are replaced before the page
    // starts a discovery and restored at the end of the test.
    CArtnetSettings::pollTarget() = "127.0.0.2";
    CArtnetSettings::discoveryDeadlineMs() = 400;
    {
        CArtnetSettings page;
        CTestWindow w(600, 300);
        w.show(page, { 0, 0, 560, 260 });
        // The answer is set before the click because the menu opens later, while messages are
        // being pumped. Item 2 is 10.0.0.8.
        dialogs.answerMenu(2);
        uievents::click(page.getDiscoverButton());
        EXPECT_TRUE(page.isDiscovering()); // the message thread is free meanwhile
        EXPECT_EQ(artnet.getAddress(), "10.9.9.9");
        pumpUntil([&] { return artnet.getAddress() != "10.9.9.9"; }, 3000);
        EXPECT_EQ(dialogs.asked.back().menu.joinIntoString("|"), "# Art-Net nodes|1 10.0.0.7|2 10.0.0.8");
        EXPECT_EQ(artnet.getAddress(), "10.0.0.8");
        EXPECT_FALSE(artnet.ready.load()); // the output is off: the discovery let its socket go
    }
    node.join();
    EXPECT_TRUE(polled.load());
    CArtnetSettings::pollTarget() = "255.255.255.255";
    CArtnetSettings::discoveryDeadlineMs() = CArtPollDiscovery::kDeadlineMs;
}
