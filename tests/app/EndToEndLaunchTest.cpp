// The real KelvaDMX binary on an X server of the test's own: opened with a project that sends Art-Net
// to 127.0.0.2, driven by key presses (xdotool) and a second launch, observed through the ArtDmx
// packets a receiver on 127.0.0.2:6454 gets, the saved file and standard error.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <tuple>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

#ifdef KELVADMX_APP_PATH

namespace
{
juce::String showText(int dimmerChannel, const juce::String& workspace)
{
    return R"({"cookie": "kelvadmx", "version": 198145, "window": "40 40 1160 810",
  "settings": {"artnet": {"enabled": true, "adapter": "127.0.0.3", "address": "127.0.0.2"}},
  "profiles": {"1": {"cookie": "kelvadmx-profile", "version": 3, "brand": "Test", "model": "Dimmer", "footprint": 1,
                     "parameters": [{"type": "dimmer.dimmer", "channel": 1}]}},
  "fixtures": {"1": {"name": "Dim", "profile": 1, "universe": 1, "address": )" + juce::String(dimmerChannel) + R"(}},
  "cuelists": {"1": {"name": "Main", "priority": 50, "dimmer": 1, "cues": {"65536": {"data": {"1": {"dimmer.dimmer": {"endValue": 1}}}}}}},
  "executers": {"1": {"cuelistID": 1, "controlMode": 1}},
  "workspace": [{"name": ")" + workspace + R"("}]})";
}

/** A program started with extra environment variables, its standard error in a file. */
class Process
{
public:
    /** `readyFd`, when not -1, becomes the program's descriptor 3. */
    Process(const juce::StringArray& args, const juce::StringPairArray& env, const juce::File& stderrFile,
            int readyFd = -1)
    {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const juce::String entry(*e);
            if (!env.containsKey(entry.upToFirstOccurrenceOf("=", false, false)))
                envStrings.push_back(entry.toStdString());
        }
        for (auto& key : env.getAllKeys())
            envStrings.push_back((key + "=" + env[key]).toStdString());
        std::vector<char*> envp;
        for (auto& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        std::vector<std::string> argStrings;
        for (auto& a : args)
            argStrings.push_back(a.toStdString());
        std::vector<char*> argv;
        for (auto& s : argStrings)
            argv.push_back(s.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.getFullPathName().toRawUTF8(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (readyFd != -1)
            posix_spawn_file_actions_adddup2(&actions, readyFd, 3);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Process()
    {
        if (pid > 0 && !exited)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    /** The exit status once the program ended within the time, else -1. */
    int waitForExit(int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            juce::Thread::sleep(20);
        }
        return -1;
    }

    pid_t pid = -1;
    bool exited = false;
};

/** Runs a shell command with the test's display; its standard output. */
juce::String run(const juce::String& command)
{
    juce::ChildProcess child;
    if (!child.start(juce::StringArray { "/bin/sh", "-c", command }, juce::ChildProcess::wantStdOut))
        return {};
    const auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish(30000);
    return out.trim();
}

/** Receives ArtDmx on 127.0.0.2:6454. */
class ArtNetReceiver
{
public:
    ArtNetReceiver() { bound = socket.bindToPort(6454, "127.0.0.2"); }

    /** Waits for a packet of universe 0 whose channel (1-based) has the value; false on time-out. */
    bool waitForChannel(int channel, int value, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        uint8_t packet[600];
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            if (socket.waitUntilReady(true, 100) != 1)
                continue;
            const int n = socket.read(packet, sizeof(packet), false);
            if (n != 530 || std::memcmp(packet, "Art-Net\0", 8) != 0 || packet[8] != 0x00 || packet[9] != 0x50)
                continue;
            ++packets;
            EXPECT_EQ(packet[14], 0); // universe index 0
            EXPECT_EQ((packet[16] << 8) | packet[17], 512);
            if (packet[18 + channel - 1] == value)
                return true;
        }
        return false;
    }

    juce::DatagramSocket socket { false };
    bool bound = false;
    int packets = 0;
};

/** An Xvfb of the test's own. A display shared with other programs is a hazard for a test that
    types: another program's window can take the focus, and a key whose release went elsewhere stays
    held in the server for every later test on it. */
class PrivateDisplay
{
public:
    explicit PrivateDisplay(const juce::File& logFile)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        server = std::make_unique<Process>(
            juce::StringArray { "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp" },
            juce::StringPairArray(), logFile, fds[1]);
        close(fds[1]);
        // Xvfb writes its display number once it takes connections.
        juce::String number;
        char c = 0;
        while (server->pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number << c;
        close(fds[0]);
        if (number.containsOnly("0123456789") && number.isNotEmpty())
            name = ":" + number;
    }

    ~PrivateDisplay()
    {
        if (server != nullptr && server->pid > 0 && !server->exited)
        {
            kill(server->pid, SIGTERM);
            server->waitForExit(5000);
        }
    }

    juce::String name;

private:
    std::unique_ptr<Process> server;
};

/** Watches the test's display from before the console starts for the first window it maps, and
    tells that window's size and title as they were when it appeared. The X server reports a
    window's creation, sizes and mapping in the order they happened, so the size at mapping needs
    no timing. The title is read once the window is mapped; it is the title it was mapped with
    unless a change of it was reported after the mapping (changes are watched from the window's
    creation on). */
class FirstMappedWindow
{
public:
    struct Seen
    {
        Window window = 0;
        int width = 0, height = 0;
        juce::String title;
        bool retitledAfterMapping = false;
    };

    explicit FirstMappedWindow(const juce::String& displayName)
    {
        display = XOpenDisplay(displayName.toRawUTF8());
        if (display == nullptr)
            return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // windows may go while asked about
        root = DefaultRootWindow(display);
        XSelectInput(display, root, SubstructureNotifyMask);
        XSync(display, False);
    }

    ~FirstMappedWindow()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    /** The first window mapped that is no pop-up (override-redirect); nothing (window 0) when none
        was mapped within the time. */
    Seen wait(int timeoutMs)
    {
        Seen seen;
        if (display == nullptr)
            return seen;
        std::map<Window, std::pair<int, int>> sizes;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (seen.window == 0 && juce::Time::getMillisecondCounter() < deadline)
        {
            if (XPending(display) == 0)
            {
                juce::Thread::sleep(5);
                continue;
            }
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == CreateNotify && !e.xcreatewindow.override_redirect)
            {
                sizes[e.xcreatewindow.window] = { e.xcreatewindow.width, e.xcreatewindow.height };
                XSelectInput(display, e.xcreatewindow.window, PropertyChangeMask);
            }
            else if (e.type == ConfigureNotify && e.xconfigure.event == root)
                sizes[e.xconfigure.window] = { e.xconfigure.width, e.xconfigure.height };
            else if (e.type == MapNotify && e.xmap.event == root && !e.xmap.override_redirect)
            {
                seen.window = e.xmap.window;
                std::tie(seen.width, seen.height) = sizes[seen.window];
            }
        }
        if (seen.window == 0)
            return seen;
        seen.title = titleOf(seen.window);
        // Whatever changed the title before it was read has been reported by now.
        const Atom names[] = { XA_WM_NAME, XInternAtom(display, "_NET_WM_NAME", False) };
        XEvent e;
        while (XCheckTypedWindowEvent(display, seen.window, PropertyNotify, &e))
            if (e.xproperty.atom == names[0] || e.xproperty.atom == names[1])
                seen.retitledAfterMapping = true;
        return seen;
    }

private:
    juce::String titleOf(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        juce::String title;
        // The console writes its title as WM_NAME in UTF-8.
        if (XGetWindowProperty(display, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &after, &data)
                == Success
            && data != nullptr && format == 8)
            title = juce::String::fromUTF8((const char*) data, (int) count);
        if (data != nullptr)
            XFree(data);
        return title;
    }

    Display* display = nullptr;
    Window root = 0;
};
}

/** The top-level window in front of all others that are shown (pop-ups aside): the one the
    operator sees on top. 0 when none is shown or the display cannot be opened. */
Window windowInFront(const juce::String& displayName)
{
    auto* display = XOpenDisplay(displayName.toRawUTF8());
    if (display == nullptr)
        return 0;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // windows may go while asked about
    Window root = 0, parent = 0, *children = nullptr, front = 0;
    unsigned int count = 0;
    // Children come from the bottom of the stack to its top.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0)
        for (unsigned int i = count; i-- > 0 && front == 0;)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && !attributes.override_redirect)
                front = children[i];
        }
    if (children != nullptr)
        XFree(children);
    XCloseDisplay(display);
    return front;
}

class EndToEndLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (run("command -v Xvfb").isEmpty() || run("command -v xdotool").isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        root = juce::File::createTempFile("e2e");
        root.getChildFile("config").createDirectory();
        root.getChildFile("run").createDirectory();
        chmod(root.getChildFile("run").getFullPathName().toRawUTF8(), 0700);
        display = std::make_unique<PrivateDisplay>(root.getChildFile("xvfb.txt"));
        ASSERT_TRUE(display->name.isNotEmpty()) << root.getChildFile("xvfb.txt").loadFileAsString();
        // xdotool and the console both find the display here.
        previousDisplay = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
        setenv("DISPLAY", display->name.toRawUTF8(), 1);
        env.set("XDG_CONFIG_HOME", root.getChildFile("config").getFullPathName());
        env.set("XDG_RUNTIME_DIR", root.getChildFile("run").getFullPathName());
        env.set("KELVADMX_TEST", "");
        stderrFile = root.getChildFile("stderr.txt");
    }

    void TearDown() override
    {
        app.reset(); // before its X server
        display.reset();
        if (previousDisplay.isNotEmpty())
            setenv("DISPLAY", previousDisplay.toRawUTF8(), 1);
        else
            unsetenv("DISPLAY");
        if (root.exists())
            root.deleteRecursively();
    }

    /** The shown X window whose title is exactly `title`, waiting up to `seconds`; empty when none came. */
    juce::String waitForWindow(const juce::String& title, int seconds = 20)
    {
        return run("timeout " + juce::String(seconds) + " xdotool search --sync --onlyvisible --name '^" + title
                   + "$' | head -n 1");
    }

    /** Waits up to 10 s until no window has the title; false if one still has. */
    bool waitForNoWindow(const juce::String& title)
    {
        for (int i = 0; i < 200; ++i, juce::Thread::sleep(50))
            if (run("xdotool search --onlyvisible --name '^" + title + "$'").isEmpty())
                return true;
        return false;
    }

    /** Waits up to 10 s until the window has the keyboard focus; false if it did not get it. */
    bool waitForFocus(const juce::String& window)
    {
        for (int i = 0; i < 200; ++i, juce::Thread::sleep(50))
            if (run("xdotool getwindowfocus") == window)
                return true;
        return false;
    }

    /** Gives the window the focus, then types as a keyboard does (XTEST). Keys sent to a window by
        `key --window` go by XTEST only while that window has the focus and as sent events once it
        lost it: when a key opens a dialog that takes the focus, the key's release goes astray and
        the server holds the key down, so its next press never arrives. */
    void key(const juce::String& window, const juce::String& keys)
    {
        run("xdotool windowfocus --sync " + window + " && xdotool key --clearmodifiers " + keys);
    }

    /** Launches the console on a show of three dimmers, opens the settings page "Fixtures" and
        selects the first fixture with a click. The console's window, empty when none came. */
    juce::String openPatchTable()
    {
        patchShow = root.getChildFile("patch.dmx");
        patchShow.replaceWithText(R"({"cookie": "kelvadmx", "version": 198145, "window": "40 40 1160 760", "currentWorkspace": 1,
  "profiles": {"1": {"cookie": "kelvadmx-profile", "version": 3, "brand": "Test", "model": "Dimmer", "footprint": 1,
                     "parameters": [{"type": "dimmer.dimmer", "channel": 1}]}},
  "fixtures": {"1": {"name": "Dim 1", "profile": 1, "universe": 1, "address": 1},
               "2": {"name": "Dim 2", "profile": 1, "universe": 1, "address": 2},
               "3": {"name": "Dim 3", "profile": 1, "universe": 1, "address": 3}},
  "workspace": [{"name": "stage"}]})");
        app = std::make_unique<Process>(juce::StringArray { KELVADMX_APP_PATH, patchShow.getFullPathName() }, env,
                                        stderrFile);
        if (app->pid <= 0)
            return {};
        const auto window = waitForWindow("patch - KelvaDMX");
        if (window.isEmpty())
            return {};
        // The settings tab is open: the page list's second row, then the table's first row.
        clickAt(window, 44, 116);
        clickAt(window, 300, 161);
        return window;
    }

    static void clickAt(const juce::String& window, int x, int y)
    {
        run("xdotool mousemove --window " + window + " " + juce::String(x) + " " + juce::String(y) + " click 1");
    }

    /** Types into whichever window has the focus, without giving it to any. */
    static void type(const juce::String& keys) { run("xdotool key --clearmodifiers " + keys); }

    /** Waits for the box titled `title` to show and take the focus (the operator reads it), then
        answers it with `keys` and waits for it to go. Empty when it went so, else what did not. */
    juce::String answer(const juce::String& title, const juce::String& keys)
    {
        const auto box = waitForWindow(title, 10);
        if (box.isEmpty())
            return "no box came";
        if (!waitForFocus(box))
            return "the box did not take the focus";
        type(keys);
        return waitForNoWindow(title) ? juce::String() : "the box did not close";
    }

    /** Keys typed into whichever window has the focus, and the keys that answer the removal's
        box they open. */
    struct Removal
    {
        const char* keys;
        const char* answer;
        const char* what;
    };

    /** Types the removals one after another, without giving any window the focus between them;
        each box must come, take the focus and go. */
    void typeRemovals(std::initializer_list<Removal> removals)
    {
        for (const auto& r : removals)
        {
            type(r.keys);
            ASSERT_EQ(answer("Confirm", r.answer), "") << r.what;
        }
    }

    /** Saves with Ctrl+S and checks which fixtures the show's file holds (the console writes
        "fullscreen", which the file lacks until then). */
    void expectSavedFixtures(std::initializer_list<const char*> kept, std::initializer_list<const char*> removed)
    {
        type("ctrl+s");
        juce::var saved;
        for (int i = 0; i < 200 && !saved.hasProperty("fullscreen"); ++i, juce::Thread::sleep(50))
            saved = juce::JSON::parse(patchShow);
        const auto fixtures = saved["fixtures"];
        ASSERT_TRUE(fixtures.isObject()) << "no Save";
        for (const auto* id : kept)
            EXPECT_TRUE(fixtures.hasProperty(id)) << id;
        for (const auto* id : removed)
            EXPECT_FALSE(fixtures.hasProperty(id)) << id;
    }

    /** Removes fixtures by keys as an operator does: Backspace asks, Escape refuses, Backspace must
        ask again (the table has the keys back), Return removes it; Ctrl+Backspace then asks for the
        next. */
    void removeFixturesByKeys()
    {
        ASSERT_TRUE(openPatchTable().isNotEmpty()) << stderrFile.loadFileAsString();
        typeRemovals({ { "BackSpace", "Escape", "Backspace" },
                       { "BackSpace", "Return", "Backspace after a refused removal" },
                       { "ctrl+BackSpace", "Escape", "Ctrl+Backspace after a removal" } });
        expectSavedFixtures({ "2", "3" }, { "1" });
    }

    juce::File root, stderrFile, patchShow;
    juce::StringPairArray env;
    std::unique_ptr<Process> app;
    std::unique_ptr<PrivateDisplay> display;
    juce::String previousDisplay;
};

TEST_F(EndToEndLaunchTest, GoBlackOutSaveSecondLaunchAndQuit)
{
    ArtNetReceiver receiver;
    ASSERT_TRUE(receiver.bound);

    const auto show = root.getChildFile("e2e-show.dmx");
    show.replaceWithText(showText(1, "stage"));
    const auto other = root.getChildFile("e2e-other.dmx");
    other.replaceWithText(showText(5, "other"));

    FirstMappedWindow firstMapped(display->name);
    Process app({ KELVADMX_APP_PATH, show.getFullPathName() }, env, stderrFile);
    ASSERT_GT(app.pid, 0);
    // The show is loaded before the window appears: the first window on the display is already
    // the show's, with its title and size.
    const auto first = firstMapped.wait(20000);
    const auto window = waitForWindow("e2e-show - KelvaDMX");
    ASSERT_TRUE(window.isNotEmpty()) << stderrFile.loadFileAsString();
    EXPECT_EQ(juce::String((juce::int64) first.window), window);
    EXPECT_EQ(first.title, "e2e-show - KelvaDMX");
    EXPECT_FALSE(first.retitledAfterMapping) << "mapped as \"" << first.title << "\" before the show was loaded";
    const auto geometry = run("xdotool getwindowgeometry " + window);
    EXPECT_TRUE(geometry.contains("Geometry: " + juce::String(first.width) + "x" + juce::String(first.height)))
        << "mapped at " << first.width << "x" << first.height << ", now " << geometry;

    // The loaded show goes out dark, then Go brings the dimmer up.
    ASSERT_TRUE(receiver.waitForChannel(1, 0, 5000));
    key(window, "space");
    ASSERT_TRUE(receiver.waitForChannel(1, 255, 5000)) << "no Go";

    key(window, "ctrl+b");
    ASSERT_TRUE(receiver.waitForChannel(1, 0, 5000)) << "no Black Out";
    key(window, "ctrl+b");
    ASSERT_TRUE(receiver.waitForChannel(1, 255, 5000)) << "Black Out does not toggle back";

    // Save writes the whole project, window and workspaces included, over the file.
    key(window, "ctrl+s");
    bool saved = false;
    for (int i = 0; i < 100 && !saved; ++i, juce::Thread::sleep(50))
        saved = juce::JSON::parse(show).hasProperty("currentWorkspace");
    ASSERT_TRUE(saved) << "no Save";
    const auto written = juce::JSON::parse(show);
    EXPECT_EQ(written["workspace"][0]["name"].toString(), "stage");
    EXPECT_EQ(written["cuelists"]["1"]["name"].toString(), "Main");
    EXPECT_EQ(written["version"].toString(), "198145");

    // A second launch naming a folder: a message names it, and the show goes on.
    Process folderLaunch({ KELVADMX_APP_PATH, root.getFullPathName() }, env, root.getChildFile("folder.txt"));
    EXPECT_EQ(folderLaunch.waitForExit(10000), 0);
    bool logged = false;
    for (int i = 0; i < 100 && !logged; ++i, juce::Thread::sleep(50))
        logged = stderrFile.loadFileAsString().contains(root.getFullPathName() + "\n");
    EXPECT_TRUE(logged);
    const auto folderMessage = waitForWindow("KelvaDMX");
    ASSERT_TRUE(folderMessage.isNotEmpty()) << "no message; " << stderrFile.loadFileAsString();
    key(folderMessage, "Return");
    ASSERT_TRUE(waitForNoWindow("KelvaDMX")) << "the message does not close";
    EXPECT_EQ(run("xdotool getwindowname " + window), "e2e-show - KelvaDMX");

    // A second launch with a file nested too deeply for any reader: refused with a message, the
    // console and its show go on.
    const auto deep = root.getChildFile("deep.dmx");
    ASSERT_TRUE(deep.replaceWithText("{\"cookie\": \"kelvadmx\", \"other\": " + juce::String::repeatedString("[", 100000)
                                     + juce::String::repeatedString("]", 100000) + "}"));
    Process deepLaunch({ KELVADMX_APP_PATH, deep.getFullPathName() }, env, root.getChildFile("deep.txt"));
    EXPECT_EQ(deepLaunch.waitForExit(10000), 0);
    const auto refusal = waitForWindow("KelvaDMX");
    ASSERT_TRUE(refusal.isNotEmpty()) << "no message; " << stderrFile.loadFileAsString();
    key(refusal, "Return");
    ASSERT_TRUE(waitForNoWindow("KelvaDMX")) << "the message does not close";
    EXPECT_EQ(app.waitForExit(100), -1) << "the console went: " << stderrFile.loadFileAsString();
    EXPECT_EQ(run("xdotool getwindowname " + window), "e2e-show - KelvaDMX");
    ASSERT_TRUE(receiver.waitForChannel(1, 255, 5000)) << "the show stopped";

    // A second launch with a file hands it to the running console and exits; a relative path is
    // taken from that launch's working directory, not the console's.
    ASSERT_TRUE(root.getChildFile("elsewhere").createDirectory());
    Process second({ "/bin/sh", "-c",
                     "cd '" + root.getChildFile("elsewhere").getFullPathName() + "' && exec '" + KELVADMX_APP_PATH
                         + "' ../" + other.getFileName() },
                   env, root.getChildFile("second.txt"));
    EXPECT_EQ(second.waitForExit(10000), 0);
    const auto reopened = waitForWindow("e2e-other - KelvaDMX");
    ASSERT_TRUE(reopened.isNotEmpty()) << stderrFile.loadFileAsString();
    EXPECT_TRUE(stderrFile.loadFileAsString().contains(other.getFullPathName()));
    key(reopened, "space");
    EXPECT_TRUE(receiver.waitForChannel(5, 255, 5000)) << "the second show does not play";

    // Quitting with unsaved changes asks first; Cancel (Escape) keeps the console running.
    key(reopened, "ctrl+b ctrl+b");
    ASSERT_TRUE(receiver.waitForChannel(5, 255, 5000));
    key(reopened, "ctrl+q");
    const auto prompt = waitForWindow("Kelva DMX", 10);
    ASSERT_TRUE(prompt.isNotEmpty()) << "no save prompt";
    key(prompt, "Escape");
    ASSERT_TRUE(waitForNoWindow("Kelva DMX")) << "Escape does not cancel the save prompt";
    EXPECT_EQ(app.waitForExit(1500), -1) << "Cancel quit anyway";

    // Saved again, Ctrl+Q quits without a question.
    key(reopened, "ctrl+s");
    saved = false;
    for (int i = 0; i < 100 && !saved; ++i, juce::Thread::sleep(50))
        saved = juce::JSON::parse(other).hasProperty("currentWorkspace");
    ASSERT_TRUE(saved);
    key(reopened, "ctrl+q");
    EXPECT_EQ(app.waitForExit(15000), 0) << stderrFile.loadFileAsString();
    EXPECT_FALSE(root.getChildFile("run").getChildFile("KelvaDMX.socket").exists());
}

TEST_F(EndToEndLaunchTest, AStartProjectOnADriveNotMountedIsReportedAndStaysTheSetting)
{
    const auto show = root.getChildFile("drive").getChildFile("show.dmx");
    const auto settingsFile = root.getChildFile("config").getChildFile("KelvaDMX").getChildFile("settings.xml");
    ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE(settingsFile.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"project\" val=\""
                                             + show.getFullPathName() + "\"/>\n</PROPERTIES>\n"));

    Process app({ KELVADMX_APP_PATH }, env, stderrFile);
    ASSERT_GT(app.pid, 0);
    // The default project stands in, and a message says so.
    const auto window = waitForWindow("default - KelvaDMX");
    ASSERT_TRUE(window.isNotEmpty()) << stderrFile.loadFileAsString();
    const auto message = waitForWindow("KelvaDMX");
    ASSERT_TRUE(message.isNotEmpty()) << "no message; " << stderrFile.loadFileAsString();
    key(message, "Return");
    ASSERT_TRUE(waitForNoWindow("KelvaDMX"));
    key(window, "ctrl+q");
    ASSERT_EQ(app.waitForExit(15000), 0) << stderrFile.loadFileAsString();

    // The next start still knows the show.
    EXPECT_TRUE(settingsFile.loadFileAsString().contains("name=\"project\" val=\"" + show.getFullPathName() + "\""))
        << settingsFile.loadFileAsString();
}

TEST_F(EndToEndLaunchTest, TheFixtureTableTakesTheNextKeyAfterARemovalBox)
{
    // A bare X server (no window manager): when the box's window goes, the server gives the focus
    // to no window of the console's, and only the console can take it back.
    removeFixturesByKeys();
}

TEST_F(EndToEndLaunchTest, TheFixtureTableTakesTheNextKeyAfterThePatchDialog)
{
    // A bare X server again: when the Patch window goes, the server gives the focus to no window
    // of the console's.
    const auto window = openPatchTable();
    ASSERT_TRUE(window.isNotEmpty()) << stderrFile.loadFileAsString();
    clickAt(window, 1075, 89); // "Patch new fixture", at the page's top right
    const auto patchWindow = waitForWindow("Patch", 10);
    ASSERT_TRUE(patchWindow.isNotEmpty()) << "no Patch dialog";
    ASSERT_TRUE(waitForFocus(patchWindow)) << "the Patch dialog did not take the focus";
    // Return in its Name field patches fixture 4, the next free ID, with the form as it opened.
    clickAt(patchWindow, 171, 110);
    type("Return");
    ASSERT_TRUE(waitForNoWindow("Patch")) << "Return did not patch";

    // Right away, without a click: Backspace asks to remove the selection (fixtures 1 and 4) and
    // Escape refuses; Up leaves only fixture 3 selected, whose removal Return confirms.
    typeRemovals({ { "BackSpace", "Escape", "Backspace right after the Patch dialog" },
                   { "Up BackSpace", "Return", "Up and Backspace" } });
    expectSavedFixtures({ "1", "2", "4" }, { "3" });
}

TEST_F(EndToEndLaunchTest, BoxesThatComeTogetherOpenOneAtATimeInFrontAndTakeTheKeys)
{
    ArtNetReceiver receiver;
    ASSERT_TRUE(receiver.bound);
    // A start project that is not there, and the default project in its place naming audio files
    // that are not there either: the start's message and the load's box come together.
    const auto defaultShow = root.getChildFile("config").getChildFile("KelvaDMX").getChildFile("default.dmx");
    ASSERT_TRUE(defaultShow.getParentDirectory().createDirectory());
    ASSERT_TRUE(defaultShow.replaceWithText(showText(1, "stage").dropLastCharacters(1)
                                            + R"(, "sequences": {"1": {"name": "A", "audioFile": "gone/1.wav"},
                                                                 "2": {"name": "B", "audioFile": "gone/2.wav"}}})"));
    Process app({ KELVADMX_APP_PATH, root.getChildFile("missing.dmx").getFullPathName() }, env, stderrFile);
    ASSERT_GT(app.pid, 0);
    const auto window = waitForWindow("default - KelvaDMX");
    ASSERT_TRUE(window.isNotEmpty()) << stderrFile.loadFileAsString();

    // Each box is the only one, in front, and takes the keys: Return closes it.
    for (int n = 1; n <= 2; ++n)
    {
        SCOPED_TRACE("box " + juce::String(n));
        const auto box = waitForWindow("KelvaDMX", 10);
        ASSERT_TRUE(box.isNotEmpty()) << "no box came";
        ASSERT_TRUE(waitForFocus(box)) << "the box does not take the keys";
        EXPECT_EQ(run("xdotool search --onlyvisible --name '^KelvaDMX$'"), box) << "more than one box is open";
        EXPECT_EQ(juce::String((juce::int64) windowInFront(display->name)), box) << "the box is not in front";
        type("Return");
        bool gone = false;
        for (int i = 0; i < 200 && !gone; ++i, juce::Thread::sleep(50))
            gone = !run("xdotool search --onlyvisible --name '^KelvaDMX$'").contains(box);
        ASSERT_TRUE(gone) << "Return does not close the box";
    }
    ASSERT_TRUE(waitForNoWindow("KelvaDMX")) << "a third box came";

    // The console plays again: Go.
    ASSERT_TRUE(receiver.waitForChannel(1, 0, 5000));
    key(window, "space");
    EXPECT_TRUE(receiver.waitForChannel(1, 255, 5000)) << "no Go";
}

#else
TEST(EndToEndLaunchTest, NeedsTheApplication)
{
    GTEST_SKIP() << "the KelvaDMX executable is not part of this build";
}
#endif
