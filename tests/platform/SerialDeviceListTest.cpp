/*
 * Runs SerialDeviceList against a temporary folder tree instead of the real /dev and /sys. Each
 * test fills a FakeDeviceTree with device nodes, sysfs entries and by-id links, passes its roots
 * to list() and compares the names and paths in the order returned. Extra devices are registered
 * through static functions, outside any tree, so a test that adds some has to remove them again.
 */
#include "platform/SerialDeviceList.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <unistd.h>

namespace
{
/** A folder tree shaped like /dev/serial/by-id, /sys/class/tty and /dev. */
class FakeDeviceTree
{
public:
    FakeDeviceTree()
    {
        // createTempFile picks a name without creating anything; the createDirectory calls below
        // make this root along with their own folders.
        root = juce::File::createTempFile("kelvadmx-serial-tree");
        roots.byId = root.getChildFile("dev/serial/by-id");
        roots.sysClassTty = root.getChildFile("sys/class/tty");
        roots.dev = root.getChildFile("dev");
        roots.byId.createDirectory();
        roots.sysClassTty.createDirectory();
    }
    ~FakeDeviceTree() { root.deleteRecursively(); }

    /** A device node in /dev and its sysfs entry (with a "device" link when it sits on a bus). */
    void addTty(const juce::String& name, bool onBus = true)
    {
        roots.dev.getChildFile(name).create();
        auto entry = roots.sysClassTty.getChildFile(name);
        entry.createDirectory();
        if (onBus)
            entry.getChildFile("device").createDirectory();
    }

    // A relative target is resolved from the link's own folder: ../../ttyUSB0 in dev/serial/by-id
    // leads to dev/ttyUSB0. symlink() does not look at the target, so a dangling link can be made
    // the same way.
    void addById(const juce::String& linkName, const juce::String& target)
    {
        const auto link = roots.byId.getChildFile(linkName);
        ASSERT_EQ(::symlink(target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    }

    juce::File root;
    SerialDeviceList::Roots roots;
};
}

TEST(SerialDeviceList, ListsByIdLinksThenUnnamedUsbAndAcmDevices)
{
    FakeDeviceTree tree;
    tree.addTty("ttyUSB0");
    tree.addTty("ttyACM1");
    tree.addTty("ttyUSB3");
    tree.addTty("ttyS0");                      // a built-in UART: not a widget
    tree.addTty("ttyUSB9", false);             // no bus device behind it
    tree.addById("usb-Widget_Pro_A1B2-if00-port0", "../../ttyUSB0");
    tree.addById("usb-Gone_Device-if00", "../../ttyUSB7");  // dangling: unplugged

    const auto devices = SerialDeviceList::list(tree.roots);

    // ttyUSB0 appears once, under its link name, while ttyACM1 and ttyUSB3 have no link and go by
    // their node names. The dangling link, ttyS0 and ttyUSB9 are left out.
    EXPECT_EQ(devices.getAllKeys().joinIntoString(" | "), "usb-Widget_Pro_A1B2-if00-port0 | ttyACM1 | ttyUSB3");
    // The value is the path of the link itself, not of the ttyUSB0 it resolves to.
    EXPECT_EQ(devices["usb-Widget_Pro_A1B2-if00-port0"],
              tree.roots.byId.getChildFile("usb-Widget_Pro_A1B2-if00-port0").getFullPathName());
    EXPECT_EQ(devices["ttyACM1"], tree.roots.dev.getChildFile("ttyACM1").getFullPathName());
}

TEST(SerialDeviceList, EmptyWithoutSerialDevices)
{
    SerialDeviceList::Roots nowhere;
    // Folders that do not exist must give an empty list, as on a machine without such hardware.
    nowhere.byId = juce::File("/nonexistent/by-id");
    nowhere.sysClassTty = juce::File("/nonexistent/tty");
    nowhere.dev = juce::File("/nonexistent/dev");
    EXPECT_EQ(SerialDeviceList::list(nowhere).size(), 0);
}

TEST(SerialDeviceList, ExtraDevicesComeLastUntilRemoved)
{
    FakeDeviceTree tree;
    tree.addTty("ttyUSB0");

    SerialDeviceList::addExtraDevice("test widget", "/dev/pts/99");
    SerialDeviceList::addExtraDevice("ttyUSB0", "/elsewhere");  // a listed name is not replaced
    auto devices = SerialDeviceList::list(tree.roots);
    EXPECT_EQ(devices.getAllKeys().joinIntoString(" | "), "ttyUSB0 | test widget");
    EXPECT_EQ(devices["test widget"], "/dev/pts/99");
    EXPECT_EQ(devices["ttyUSB0"], tree.roots.dev.getChildFile("ttyUSB0").getFullPathName());

    SerialDeviceList::removeExtraDevice("test widget");
    // Drops the extra entry registered under this name; the device of the same name in the tree
    // stays listed, as the last check shows.
    SerialDeviceList::removeExtraDevice("ttyUSB0");
    devices = SerialDeviceList::list(tree.roots);
    EXPECT_EQ(devices.getAllKeys().joinIntoString(" | "), "ttyUSB0");
}
