// The Bluetooth page on a real CBluetoothInterface whose central is the library's simulated one:
// power, adapters advertising, connections completing, all driven by hand; the page follows
// through the output's change messages on the real message loop.
#include "settings/CBluetoothSettings.h"

#include "lib/bluetooth/BlueZMock.h"
#include "lib/bluetooth/SimulatedCentral.h"
#include "output/CBluetoothInterface.h"
#include "settings/SettingsTestShow.h"

#include <cstring>
#include <new>

namespace
{
const juce::String kBridge = "C0:FF:EE:00:00:01";
const juce::String kFar = "C0:FF:EE:00:00:02";
// The text holds non-ASCII bytes, which a juce::String must be told to read as UTF-8.
const juce::String kConnected = juce::CharPointer_UTF8("\xe2\x9c\x94 Connected");

/** A simulated central that can also be put into any state the platform may report. */
class StateCentral : public SimulatedCentral
{
public:
    using SimulatedCentral::SimulatedCentral;
    // Passes a state and its optional cause on as the central's own report, which reaches states
    // that setPowered() alone may not.
    void setState(BluetoothManager::eState s, const juce::String& cause = {}) { stateChanged(s, cause); }
};

// Describes a device for the simulated central. It offers the service id that CBluetoothInterface
// names as its advertised one.
SimulatedCentral::Peripheral adapter(const juce::String& id, const juce::String& name)
{
    SimulatedCentral::Peripheral p;
    p.info.identifier = id;
    p.info.name = name;
    p.advertisedServices.add(CBluetoothInterface::kAdvertisedService);
    return p;
}
}

// Gives each test its own CBluetoothInterface in place of the engine's, with a central the test
// steers by hand. Page clicks go to the output, the test then lets the central report something,
// and pump() delivers the change messages before the page is checked.
class CBluetoothSettingsTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // After a skip in the base class nothing is set up here; output stays null, and TearDown()
        // relies on that.
        if (IsSkipped())
            return;
        // Called when a manager needs its central. The manager owns the result, and the fixture
        // keeps a plain pointer to steer it.
        BluetoothManager::setDefaultCentralFactory([this](BluetoothManager& owner) {
            auto c = std::make_unique<StateCentral>(owner);
            central = c.get();
            return std::unique_ptr<BluetoothCentral>(std::move(c));
        });
        // A fresh output per test, so each starts as in a new run: no central until switched on.
        output = std::make_unique<CBluetoothInterface>();
        engineOutput = engine.bluetoothInterface;
        engine.bluetoothInterface = output.get();
    }

    void TearDown() override
    {
        // Null after a skipped setup or when a test has already released the output itself.
        // Otherwise the engine gets its own output back before the test's one is destroyed, and
        // the factory is removed because it captures this fixture.
        if (output != nullptr)
        {
            engine.bluetoothInterface = engineOutput;
            output.reset();
            BluetoothManager::setDefaultCentralFactory(nullptr);
        }
        SettingsTest::TearDown();
    }

    /** Switched on through the page, Bluetooth powered. */
    void switchOn(CBluetoothSettings& page)
    {
        uievents::click(page.getEnableToggle());
        // In a helper this assertion ends only the helper, not the calling test, but the failure
        // is recorded.
        ASSERT_NE(central, nullptr);
        central->setPowered(true);
        pump();
    }

    std::unique_ptr<CBluetoothInterface> output;
    // The engine's own output, set aside during the test and not owned here.
    CBluetoothInterface* engineOutput = nullptr;
    // Belongs to the output's manager; null until the output is switched on, and dangling once
    // that output is gone.
    StateCentral* central = nullptr;
};

TEST_F(CBluetoothSettingsTest, StatusLineNamesTheCentralsState)
{
    CBluetoothSettings page;
    EXPECT_EQ(page.getStatusLabel().getText(), "Status:") << "nothing until the page is shown";
    CTestWindow w(600, 400);
    w.show(page, { 0, 0, 560, 380 });
    EXPECT_EQ(page.getStatusLabel().getText(), "Enable bluetooth output first");
    EXPECT_FALSE(page.getDisconnectButton().isEnabled());
    uievents::click(page.getScanButton());
    pump();
    EXPECT_EQ(page.getScanButton().getButtonText(), "Scan") << "no central: nothing scans";
    writeSnapshotOnWindow(page, "BluetoothSettingsOff");

    clearFlags();
    uievents::click(page.getEnableToggle());
    EXPECT_TRUE(output->enabled.load());
    EXPECT_TRUE(engine.dmxDirty.load());
    EXPECT_TRUE(engine.projectModified.load());
    ASSERT_NE(central, nullptr);

    struct Case
    {
        BluetoothManager::eState state;
        const char* cause;
        const char* text;
    } cases[] = {
        { BluetoothManager::eStateUnknown, "", "Choose a device to connect" },
        { BluetoothManager::eStateUnsupported, "", "This device does not support bluetooth" },
        { BluetoothManager::eStateUnsupported, "no Bluetooth adapter", "Bluetooth is not available: no Bluetooth adapter" },
        { BluetoothManager::eStateUnauthorized, "",
          "No permission to use bluetooth, please give the permission in system settings" },
        { BluetoothManager::eStatePoweredOff, "", "Turn on bluetooth in system settings" },
        { BluetoothManager::eStatePoweredOn, "", "Choose a device to connect" },
    };
    // The states are applied in turn to the same page, so each text must replace the one before.
    // An unsupported adapter has two texts: the general one, and one that quotes the cause when
    // there is one.
    for (auto& c : cases)
    {
        central->setState(c.state, c.cause);
        pump();
        EXPECT_EQ(page.getStatusLabel().getText(), c.text) << c.state << " " << c.cause;
    }
}

TEST_F(CBluetoothSettingsTest, ScanPickConnectAndDisconnectAnAdapter)
{
    CBluetoothSettings page;
    CTestWindow w(600, 400);
    w.show(page, { 0, 0, 560, 380 });
    switchOn(page);
    central->addPeripheral(adapter(kBridge, "DMX Bridge"));
    central->addPeripheral(adapter(kFar, "Far Bridge"));

    uievents::click(page.getScanButton());
    pump();
    EXPECT_EQ(page.getScanButton().getButtonText(), "Stop");
    // These two levels lie at the ends of the signal scale: -60 still gives four bars, -91 gives
    // none. Both devices must be listed, however weak.
    central->advertise(kBridge, -60);
    central->advertise(kFar, -91);
    pump();
    EXPECT_EQ(page.getDeviceList().getModel()->getNumRows(), 2);

    uievents::click(page.getConnectButton());
    pump();
    EXPECT_FALSE(output->hasDevice()) << "no row selected";

    clearFlags();
    page.getDeviceList().selectRow(0);
    uievents::click(page.getConnectButton());
    // Checked before pump(): the click itself updates the status line, without waiting for a
    // change message.
    EXPECT_EQ(page.getStatusLabel().getText(), "Connecting to DMX Bridge");
    EXPECT_TRUE(engine.projectModified.load());
    pump();
    EXPECT_EQ(page.getScanButton().getButtonText(), "Scan") << "connecting stops the scan";
    EXPECT_FALSE(output->getManager().isScanning());

    central->completeConnection(kBridge);
    pump();
    EXPECT_EQ(page.getStatusLabel().getText(), kConnected + " DMX Bridge");
    EXPECT_TRUE(page.getDisconnectButton().isEnabled());
    writeSnapshotOnWindow(page, "BluetoothSettingsConnected");

    // A lost connection is not a disconnect by the user. The output keeps the device and asks
    // again at once; if that attempt fails, the page shows the device as disconnected until a
    // later retry.
    central->drop(kBridge);
    pump();
    EXPECT_EQ(page.getStatusLabel().getText(), "Connecting to DMX Bridge") << "the output asks again at once";
    central->failConnection(kBridge);
    pump();
    EXPECT_TRUE(page.getStatusLabel().getText().endsWith("Disconnected DMX Bridge"));
    EXPECT_FALSE(page.getDisconnectButton().isEnabled());
    writeSnapshotOnWindow(page, "BluetoothSettingsDisconnected");
    // Completing a connection needs a pending request, so the test waits for the retry to begin.
    pumpUntil([&] { return output->getDevice()->connecting.load(); }); // and again a little later
    central->completeConnection(kBridge);
    pump();
    EXPECT_EQ(page.getStatusLabel().getText(), kConnected + " DMX Bridge");

    uievents::click(page.getDisconnectButton());
    pump();
    // Disconnecting by hand drops the device altogether, so nothing is left to reconnect to.
    EXPECT_FALSE(output->hasDevice());
    EXPECT_EQ(page.getStatusLabel().getText(), "Choose a device to connect");
    EXPECT_FALSE(page.getDisconnectButton().isEnabled());

    // A second press of a running scan stops it.
    uievents::click(page.getScanButton());
    pump();
    EXPECT_EQ(page.getScanButton().getButtonText(), "Stop");
    uievents::click(page.getScanButton());
    pump();
    EXPECT_EQ(page.getScanButton().getButtonText(), "Scan");
}

TEST_F(CBluetoothSettingsTest, UniverseSliderIsAnEditThatTheLightsFollow)
{
    // The output counts universes from 0 and the slider from 1: 3 shows as 4, and slider values 1
    // and 16 become 0 and 15.
    output->setUniverse(3);
    CBluetoothSettings page;
    CTestWindow w(600, 400);
    w.show(page, { 0, 0, 560, 380 });
    EXPECT_EQ(page.getUniverseSlider().getValue(), 4.0);
    clearFlags();
    page.getUniverseSlider().setValue(1.0, juce::sendNotificationSync);
    EXPECT_EQ(output->getUniverse(), 0);
    EXPECT_TRUE(engine.projectModified.load());
    EXPECT_TRUE(engine.dmxDirty.load());
    page.getUniverseSlider().setValue(16.0, juce::sendNotificationSync);
    EXPECT_EQ(output->getUniverse(), 15);
}

TEST_F(CBluetoothSettingsTest, RowsShowSignalAndSurviveAShrunkenList)
{
    // Signal strength in, lit bars out, with the values placed on the edges: -60 is the last with
    // four bars and -61 has three; -90 still has one and -91 none.
    struct Case
    {
        int rssi, level;
    } cases[] = { { -40, 4 }, { -60, 4 }, { -61, 3 }, { -71, 2 }, { -81, 1 }, { -90, 1 }, { -91, 0 } };
    for (auto& c : cases)
        EXPECT_EQ(CBluetoothSettings::signalLevel(c.rssi), c.level) << c.rssi;

    CBluetoothSettings page;
    CTestWindow w(600, 400);
    w.show(page, { 0, 0, 560, 380 });
    switchOn(page);
    central->addPeripheral(adapter(kBridge, "DMX Bridge"));
    uievents::click(page.getScanButton());
    pump();
    central->advertise(kBridge, -65);
    pump();

    const juce::Colour background(0xff1c252c);
    // Two images, so that the row past the end cannot paint over the pixels checked below.
    juce::Image row(juce::Image::RGB, 340, 25, false), gone(juce::Image::RGB, 340, 25, false);
    {
        juce::Graphics g(row);
        g.fillAll(background);
        page.paintListBoxItem(0, g, 340, 25, false);
        juce::Graphics h(gone);
        page.paintListBoxItem(5, h, 340, 25, true); // past the end of the list: drawn without one
    }
    // Three of four bars lit: bar k at x 4 + 5(k - 1), height 5k, standing on y 23.
    const auto lit = row.getPixelAt(4 + 5 * 2, 22), expected = background.overlaidWith(juce::Colour(0xcc0161dc));
    EXPECT_NEAR(lit.getRed(), expected.getRed(), 1);
    EXPECT_NEAR(lit.getGreen(), expected.getGreen(), 1);
    EXPECT_NEAR(lit.getBlue(), expected.getBlue(), 1);
    // Bar 4, at x 19, is not lit at -65 and is drawn grey. It is 20 high and stands on y 23, so y
    // 2 lies just above it and shows plain background.
    EXPECT_EQ(row.getPixelAt(4 + 5 * 3, 22), juce::Colour(0xffa9aaac));
    EXPECT_EQ(row.getPixelAt(4 + 5 * 3, 2), background);
}

TEST_F(CBluetoothSettingsTest, OnBlueZThePageSaysWhetherThereIsAnAdapter)
{
    // Removes the factory from SetUp(), so the output creates the platform's central and talks to
    // the mock; the fixture's central pointer stays null in this test.
    BluetoothManager::setDefaultCentralFactory(nullptr);
    BlueZMock bluez;
    juce::String whyNot;
    // When the mock cannot start, the test is skipped with the reason it gives, not failed.
    if (!bluez.start(whyNot))
        GTEST_SKIP() << whyNot;

    {
        CBluetoothSettings page;
        CTestWindow w(600, 400);
        w.show(page, { 0, 0, 560, 380 });
        uievents::click(page.getEnableToggle());
        EXPECT_TRUE(pumpUntil([&] {
            return page.getStatusLabel().getText() == "Bluetooth is not available: no Bluetooth adapter";
        }, 5000)) << page.getStatusLabel().getText();
        writeSnapshotOnWindow(page, "BluetoothSettingsNoAdapter");

        // The adapter appears while the page is open; the status must follow without another
        // click.
        bluez.addAdapter();
        EXPECT_TRUE(pumpUntil([&] { return page.getStatusLabel().getText() == "Choose a device to connect"; }))
            << page.getStatusLabel().getText();
    }
    // The output lets go of the bus before the mock stops, once the page that follows it is gone.
    engine.bluetoothInterface = engineOutput;
    // TearDown() does nothing for a null output, which is why the engine's pointer is put back by
    // hand just before.
    output.reset();
}

TEST_F(CBluetoothSettingsTest, ThePageOutlivesItsOutput)
{
    // The output goes while the page is open (the engine is torn down before the settings window),
    // and its memory is then reused, as freed memory is: the page touches it no more, not even to
    // stop listening when it closes.
    alignas(CBluetoothInterface) static unsigned char storage[sizeof(CBluetoothInterface)];
    // Built in static storage, so the destructor can run while the memory stays valid to
    // overwrite. Heap memory could not be filled after a delete.
    auto* doomed = new (storage) CBluetoothInterface();
    engine.bluetoothInterface = doomed;
    CBluetoothSettings page;
    CTestWindow w(600, 400);
    w.show(page, { 0, 0, 560, 380 });
    uievents::click(page.getEnableToggle());
    pump();
    EXPECT_TRUE(doomed->enabled.load());

    // The engine is given a live output before the old one is destroyed. TearDown() later swaps in
    // the engine's own.
    engine.bluetoothInterface = output.get();
    doomed->~CBluetoothInterface();
    // The pattern replaces every member, so a read or call through a kept pointer is likely to
    // crash or misbehave instead of finding old values that still look right.
    std::memset(storage, 0xdd, sizeof storage);
    // From here on each control that would reach the output is used once: refresh, scan, switch
    // and universe. The page's destructor, at the end of the test, is the last such step.
    page.update();
    uievents::click(page.getScanButton());
    uievents::click(page.getEnableToggle());
    page.getUniverseSlider().setValue(3.0, juce::sendNotificationSync);
    // The device list must be empty, not read from the overwritten memory.
    EXPECT_EQ(page.getDeviceList().getModel()->getNumRows(), 0);
    pump();
}
