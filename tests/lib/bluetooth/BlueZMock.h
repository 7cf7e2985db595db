/*
 * Gives tests a BlueZ to talk to without Bluetooth hardware, by redirecting the process's system
 * bus and running two child processes: a bus daemon, and a Python mock that claims org.bluez on
 * it. start() must have succeeded before a control is called, because it creates the proxies and
 * the connection they use. The controls are blocking D-Bus calls over a connection separate from
 * that of the code under test, whose reactions therefore still need the message loop. stop() takes
 * down whatever was started, including after a start that failed halfway.
 */
#pragma once

#include "support/MessageLoopTest.h"

#include <juce_core/juce_core.h>
#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <memory>
#include <vector>

/** Points the process's system bus somewhere else for as long as it lives. */
class ScopedSystemBusAddress
{
public:
    // Affects connections opened from now on and child processes started from now on; a connection
    // already open keeps its socket. The variable belongs to the whole process, so nested
    // instances must end in reverse order.
    explicit ScopedSystemBusAddress(const juce::String& address)
    {
        const char* current = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        // Unset and empty are different states, and the destructor has to restore the right one.
        hadPrevious = current != nullptr;
        // Copied, because the pointer from getenv() may become invalid once setenv() changes the
        // variable.
        previous = current != nullptr ? current : "";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.toRawUTF8(), 1);
    }

    ~ScopedSystemBusAddress()
    {
        if (hadPrevious)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", previous.toRawUTF8(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    /** A bus address where no bus is. */
    static juce::String nowhere() { return "unix:path=" + juce::File::createTempFile("no-bus").getFullPathName(); }

private:
    bool hadPrevious = false;
    juce::String previous;
};

/** A mocked BlueZ on a private D-Bus, started and stopped by the test itself: a dbus-daemon of
    its own in a temporary folder, and python-dbusmock's bluez5 template extended with Bluetooth
    LE DMX adapters (tests/data/bluez/dmx_adapter_mock.py). While it runs, the process's system
    bus address points at it, so the BlueZ central connects there.

    start() says why when it cannot start (no dbus-daemon, no python3-dbusmock); tests then skip. */
class BlueZMock
{
public:
    ~BlueZMock() { stop(); }

    // Returns false with the reason in whyNot. What was started up to then stays until stop() or
    // the destructor removes it. The order matters: daemon, environment, control connection, mock,
    // then the proxy to the mock.
    bool start(juce::String& whyNot)
    {
        const juce::File python("/usr/bin/python3");
        const juce::File daemon("/usr/bin/dbus-daemon");
        // Both programs are looked for before anything is created, so a machine without them is
        // left with no folder or process to remove.
        if (!daemon.existsAsFile())
            return fail(whyNot, "dbus-daemon is not installed");
        if (!python.existsAsFile())
            return fail(whyNot, "/usr/bin/python3 is not installed");

        // createTempFile() only chooses an unused name, so the folder has to be made before the
        // files go in.
        folder = juce::File::createTempFile("kelvadmx-bluez");
        folder.createDirectory();
        const auto socket = folder.getChildFile("bus");
        address = "unix:path=" + socket.getFullPathName();
        const auto config = folder.getChildFile("bus.conf");
        // The policy lets any client own any name, which the mock needs to claim org.bluez as an
        // ordinary user. The socket path is the one waited for below.
        config.replaceWithText(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n  <type>session</type>\n  <listen>" + address + "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");

        // Without --nofork the daemon would detach, and isRunning() and kill() would act on a
        // parent that has already ended. Its output is not captured, so no pipe can fill up.
        if (!busDaemon.start(juce::StringArray { daemon.getFullPathName(), "--nofork", "--nopidfile",
                                                 "--config-file=" + config.getFullPathName() }, 0))
            return fail(whyNot, "dbus-daemon did not start");
        if (!pumpMessagesUntil([&] { return socket.exists(); }, 5000))
            return fail(whyNot, "the private bus did not come up");

        // Must come before the mock starts: the child inherits this environment and, with
        // --system, finds the private bus through it.
        systemBus = std::make_unique<ScopedSystemBusAddress>(address);

        // The daemon makes its socket before it listens on it: until then a connection is refused
        // (the mock's too).
        juce::String refused;
        // The wait also ends when the daemon has died, to avoid sitting out the 5 seconds. The
        // predicate is true in that case too, so busProxy tells success from failure: it is null
        // unless a connection was made.
        if (!pumpMessagesUntil([&] {
                try
                {
                    control = sdbus::createSessionBusConnectionWithAddress(address.toStdString());
                    busProxy = sdbus::createProxy(*control, "org.freedesktop.DBus", "/org/freedesktop/DBus");
                    return true;
                }
                catch (const sdbus::Error& e)
                {
                    refused = e.getMessage();
                    return !busDaemon.isRunning();
                }
            }, 5000) || busProxy == nullptr)
            return fail(whyNot, "cannot reach the private bus: " + refused);

        const auto templateFile = juce::File(KELVADMX_TESTDATA_DIR).getChildFile("bluez/dmx_adapter_mock.py");
        // Standard error is captured so that a Python failure, such as a missing module, can be
        // quoted in whyNot.
        if (!mock.start(juce::StringArray { python.getFullPathName(), "-m", "dbusmock", "--system", "--template",
                                            templateFile.getFullPathName() }, juce::ChildProcess::wantStdErr))
            return fail(whyNot, "python3 -m dbusmock did not start");
        // Waits up to 10 seconds for the mock to own org.bluez. A mock that has exited ends the
        // wait as well, which is why isRunning() is asked again afterwards.
        const bool up = pumpMessagesUntil([&] {
            if (!mock.isRunning())
                return true;
            bool owned = false;
            // An error counts as not owned yet, and the next poll asks again.
            try
            {
                busProxy->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(std::string("org.bluez")).storeResultsTo(owned);
            }
            catch (const sdbus::Error&)
            {
            }
            return owned;
        }, 10000);
        if (!up || !mock.isRunning())
            return fail(whyNot, "python3-dbusmock is not usable: " + mock.readAllProcessOutput().trim());
        root = sdbus::createProxy(*control, "org.bluez", "/");
        return true;
    }

    // The proxies refer to the connection, so they go first, and the connection goes before the
    // daemon it talks to. A second call finds null pointers, no running processes and no folder,
    // and changes nothing.
    void stop()
    {
        root.reset();
        busProxy.reset();
        control.reset();
        if (mock.isRunning())
            mock.kill();
        if (busDaemon.isRunning())
            busDaemon.kill();
        systemBus.reset();
        if (folder.exists())
            folder.deleteRecursively();
    }

    // Mock controls (the calls wait for the mock's answer) --------------------------------------
    void addAdapter(const juce::String& name = "hci0")
    {
        std::string path;
        root->callMethod("AddAdapter").onInterface("org.bluez.Mock").withArguments(name.toStdString(), std::string("kelvadmx-test")).storeResultsTo(path);
    }

    // With acquire false the write socket is refused and the central has to write by command. The
    // mtu includes the 3-byte write header, so 185 allows 182 bytes of data. It is cast because
    // D-Bus arguments are typed and the mock is sent a 16-bit value.
    void addDMXAdapter(const juce::String& address, const juce::String& name, bool acquire, int mtu,
                       const juce::String& adapter = "hci0")
    {
        std::string path;
        root->callMethod("AddDMXAdapter").onInterface("org.kelvadmx.Mock")
            .withArguments(adapter.toStdString(), address.toStdString(), name.toStdString(), acquire, static_cast<uint16_t>(mtu))
            .storeResultsTo(path);
    }

    /** Another program (or an earlier run) connects the adapter through BlueZ. */
    void connectElsewhere(const juce::String& address, const juce::String& adapter = "hci0")
    {
        // Builds BlueZ's object path: C0:FF:EE:00:00:01 on hci0 becomes
        // /org/bluez/hci0/dev_C0_FF_EE_00_00_01. The case is kept, so the address must be written
        // as it was added.
        auto proxy = sdbus::createProxy(*control, "org.bluez",
                                        ("/org/bluez/" + adapter + "/dev_" + address.replace(":", "_")).toStdString());
        proxy->callMethod("Connect").onInterface("org.bluez.Device1");
    }

    void dropDevice(const juce::String& address)
    {
        root->callMethod("DropDevice").onInterface("org.kelvadmx.Mock").withArguments(address.toStdString());
    }

    void setInRange(const juce::String& address, bool inRange)
    {
        root->callMethod("SetInRange").onInterface("org.kelvadmx.Mock").withArguments(address.toStdString(), inRange);
    }

    // One inner vector for each write, so a test can check where a message begins and ends.
    std::vector<std::vector<uint8_t>> takeWritten(const juce::String& address)
    {
        std::vector<std::vector<uint8_t>> written;
        root->callMethod("GetWritten").onInterface("org.kelvadmx.Mock").withArguments(address.toStdString()).storeResultsTo(written);
        return written;
    }

    // Counts connections whoever asked for them, including one made by connectElsewhere().
    int connectCount(const juce::String& address)
    {
        uint32_t count = 0;
        root->callMethod("GetConnectCount").onInterface("org.kelvadmx.Mock").withArguments(address.toStdString()).storeResultsTo(count);
        return static_cast<int>(count);
    }

    /** The adapter's power, as BlueZ reports it through its properties. */
    void setPowered(bool on, const juce::String& adapter = "hci0")
    {
        // The mock changes the property and emits PropertiesChanged, so the central learns of it
        // only when the signal is handled.
        auto proxy = sdbus::createProxy(*control, "org.bluez", ("/org/bluez/" + adapter).toStdString());
        proxy->callMethod("UpdateProperties").onInterface("org.freedesktop.DBus.Mock")
            .withArguments(std::string("org.bluez.Adapter1"), std::map<std::string, sdbus::Variant> { { "Powered", sdbus::Variant(on) } });
    }

    /** Every method call the mock logged on an object, by method name. */
    int callCount(const juce::String& path, const juce::String& method)
    {
        auto proxy = sdbus::createProxy(*control, "org.bluez", path.toStdString());
        // Each entry is a time and the call's arguments; only the number of entries is used. The
        // log adds up, so tests compare with a running total.
        std::vector<sdbus::Struct<uint64_t, std::vector<sdbus::Variant>>> calls;
        proxy->callMethod("GetMethodCalls").onInterface("org.freedesktop.DBus.Mock").withArguments(method.toStdString()).storeResultsTo(calls);
        return static_cast<int>(calls.size());
    }

    juce::String address;

private:
    // Returns false so that start() can set the reason and leave in one statement.
    static bool fail(juce::String& whyNot, const juce::String& text)
    {
        whyNot = text;
        return false;
    }

    juce::File folder;
    juce::ChildProcess busDaemon, mock;
    // Declared before the proxies, so that they are destroyed before the connection they refer to.
    std::unique_ptr<sdbus::IConnection> control;
    std::unique_ptr<sdbus::IProxy> busProxy, root;
    std::unique_ptr<ScopedSystemBusAddress> systemBus;
};
