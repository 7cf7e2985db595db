/*
 * Exercises the channel through which a second launch passes its command line to the instance
 * already running, over a Unix socket in XDG_RUNTIME_DIR. The test class points that variable at a
 * temporary folder before each test and restores it afterwards, so the socket path differs from
 * that of a real session. A listener's callback fills an Inbox on the listener's thread, while the
 * test thread sends messages and waits on the Inbox before looking at its content.
 */
#include "platform/InstanceChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
/** Collects what a listener receives, on its thread. */
struct Inbox
{
    void add(const juce::String& s)
    {
        std::lock_guard<std::mutex> g(m);
        received.add(s);
        cv.notify_all();
    }
    // The predicate is checked under the lock before the first wait, so messages that came in
    // earlier count too. Gives false if fewer than count have arrived after 5 seconds.
    bool waitFor(int count)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(5), [&] { return received.size() >= count; });
    }
    juce::StringArray get()
    {
        // Returns a copy made under the lock, so the caller can compare it while the listener's
        // thread goes on adding.
        std::lock_guard<std::mutex> g(m);
        return received;
    }
    std::mutex m;
    std::condition_variable cv;
    juce::StringArray received;
};
}

class InstanceChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An unset variable reads as an empty string here, and TearDown relies on that to choose
        // between unsetting and restoring.
        previous = juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {});
        runtime = juce::File::createTempFile("runtime");
        runtime.createDirectory();
        setenv("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override
    {
        if (previous.isEmpty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", previous.toRawUTF8(), 1);
        runtime.deleteRecursively();
    }

    juce::String previous;
    juce::File runtime;
};

TEST_F(InstanceChannelTest, ASecondLaunchHandsItsCommandLineToTheFirst)
{
    EXPECT_FALSE(InstanceChannel::sendToRunningInstance("/nobody/listens.dmx"));

    // Declared before the channel and therefore destroyed after it, since the callback holds a
    // reference to it.
    Inbox inbox;
    InstanceChannel first;
    ASSERT_TRUE(first.startListening([&](const juce::String& s) { inbox.add(s); }));
    const auto socket = InstanceChannel::getSocketFile();
    EXPECT_EQ(socket.getParentDirectory(), runtime);

    struct stat info {};
    ASSERT_EQ(stat(socket.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Mode 0600: read and write for the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Another listener on the same path is refused while the first answers.
    InstanceChannel second;
    EXPECT_FALSE(second.startListening([](const juce::String&) {}));

    EXPECT_TRUE(InstanceChannel::sendToRunningInstance("\"/shows/Ä show.dmx\""));
    // An empty command line is a message in its own right and must arrive as an empty string.
    EXPECT_TRUE(InstanceChannel::sendToRunningInstance(""));
    ASSERT_TRUE(inbox.waitFor(2));
    EXPECT_EQ(inbox.get(), juce::StringArray({ "\"/shows/Ä show.dmx\"", "" }));
}

TEST_F(InstanceChannelTest, ABareConnectionOrAnOversizedMessageDeliversNothing)
{
    Inbox inbox;
    InstanceChannel channel;
    ASSERT_TRUE(channel.startListening([&](const juce::String& s) { inbox.add(s); }));

    // Speaks to the socket directly to send bytes that sendToRunningInstance would not.
    // MSG_NOSIGNAL turns a connection closed by the listener halfway into an error that ends the
    // loop, where SIGPIPE would kill the test process.
    auto rawSend = [](const std::string& bytes) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, InstanceChannel::getSocketFile().getFullPathName().toRawUTF8());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        size_t off = 0;
        while (off < bytes.size())
        {
            const auto n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            off += (size_t) n;
        }
        close(fd);
    };
    rawSend("");
    rawSend("/etc/passwd");
    // The run of x alone is 10 bytes over the limit, so the message is too long whether or not its
    // first line counts.
    rawSend("KelvaDMX command line\n" + std::string(InstanceChannel::kMaximumMessageBytes + 10, 'x'));
    // Sent last to give the test something to wait for; the inbox must then hold this message
    // alone.
    EXPECT_TRUE(InstanceChannel::sendToRunningInstance("after"));
    ASSERT_TRUE(inbox.waitFor(1));
    EXPECT_EQ(inbox.get(), juce::StringArray("after"));
}

TEST_F(InstanceChannelTest, AStaleSocketIsReplacedAndTheFileGoesWithTheListener)
{
    const auto path = InstanceChannel::getSocketFile();
    {
        // A socket left behind by a launch that crashed: bound, then closed.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path.getFullPathName().toRawUTF8());
        // bind() creates the socket file and close() leaves it there, so the path exists but
        // nothing answers on it.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        close(fd);
    }
    ASSERT_TRUE(path.exists());
    {
        Inbox inbox;
        InstanceChannel channel;
        ASSERT_TRUE(channel.startListening([&](const juce::String& s) { inbox.add(s); }));
        EXPECT_TRUE(InstanceChannel::sendToRunningInstance("x"));
        EXPECT_TRUE(inbox.waitFor(1));
    }
    EXPECT_FALSE(path.exists());
}
