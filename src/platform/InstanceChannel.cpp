/*
 * Passes a command line from a new launch to the instance already running, over a Unix stream
 * socket at a per-user path. The sender writes a prefix line and the text, closes its writing side
 * and waits for a reply. The listener thread checks the peer's user, reads up to that end, checks
 * the prefix, answers "ok" and calls the receiver. startListening claims the path, and tells a
 * live listener from a stale socket by connecting to it.
 */
#include "platform/InstanceChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
/** Every hand-over starts with this line, so a bare connection (a probe) delivers nothing. */
constexpr const char* kPrefix = "KelvaDMX command line\n";

// Fails on the empty file that getSocketFile returns when it refuses its folder, so callers need
// no check of their own.
bool fillAddress(sockaddr_un& address, const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();
    // A path of exactly sizeof(sun_path) is refused too: one byte stays for the terminating zero
    // that memset left.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

/** A connected socket to the listener, or -1. */
int connectTo(const juce::File& file)
{
    sockaddr_un address;
    if (!fillAddress(address, file))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because a stream socket may take only part of the data at once. MSG_NOSIGNAL makes a
// vanished peer an error return instead of a SIGPIPE that would end the process.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}
}

// Owns the listening socket and its file, and removes both when destroyed. Clients are served one
// after another on this thread.
class InstanceChannel::Listener : public juce::Thread
{
public:
    Listener(int socketFd, juce::File f, std::function<void(const juce::String&)> r)
        : juce::Thread("InstanceChannel"), fd(socketFd), file(std::move(f)), receiver(std::move(r))
    {
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            wake[0] = wake[1] = -1;
    }

    ~Listener() override
    {
        signalThreadShouldExit();
        // Written after the exit flag is raised, so the loop in run already sees the flag when
        // this byte ends its poll.
        if (wake[1] >= 0)
            (void) ::write(wake[1], "x", 1);
        stopThread(2000);
        for (int end : wake)
            if (end >= 0)
                ::close(end);
        ::close(fd);
        ::unlink(file.getFullPathName().toRawUTF8());
    }

    void run() override
    {
        // Sleeps until a launch connects or the listener is stopped: an idle console never wakes here.
        while (!threadShouldExit())
        {
            pollfd p[2] = { { fd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
            // With the wake pipe the wait is unlimited; if the pipe could not be made, poll
            // returns every 100 ms so that the exit flag is still noticed.
            const int ready = ::poll(p, wake[0] >= 0 ? 2 : 1, wake[0] >= 0 ? -1 : 100);
            if (ready <= 0 || (p[0].revents & POLLIN) == 0)
                continue;
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            handle(client);
            ::close(client);
        }
    }

private:
    void handle(int client)
    {
        // Only this user's own launches may hand a command line over.
        ucred credentials {};
        socklen_t length = sizeof(credentials);
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::getuid())
            return;

        juce::MemoryBlock message;
        char buffer[4096];
        // Limits how long a silent client can hold up those queued behind it.
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        while (!threadShouldExit() && juce::Time::getMillisecondCounter() < deadline)
        {
            pollfd p { client, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const auto n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n < 0 && errno == EINTR)
                continue;
            // 0 is the normal end of a message: the sender has shut down its writing side.
            if (n <= 0)
                break;
            if (message.getSize() + (size_t) n > (size_t) kMaximumMessageBytes)
                return; // too long to be a command line: dropped whole
            message.append(buffer, (size_t) n);
        }
        const auto prefixLength = std::strlen(kPrefix);
        // The size is tested first, so memcmp never reads past a short message.
        if (message.getSize() < prefixLength || std::memcmp(message.getData(), kPrefix, prefixLength) != 0)
            return;
        ::send(client, "ok", 2, MSG_NOSIGNAL);
        // Runs on the listener thread and after the reply, so the sending launch does not wait for
        // the receiver's work.
        if (receiver)
            receiver(juce::String::fromUTF8(static_cast<const char*>(message.getData()) + prefixLength,
                                            (int) (message.getSize() - prefixLength)));
    }

    int fd;
    int wake[2] = { -1, -1 };
    juce::File file;
    std::function<void(const juce::String&)> receiver;
};

InstanceChannel::InstanceChannel() = default;
InstanceChannel::~InstanceChannel() = default;

// Both sides must arrive at the same path. Without a usable XDG_RUNTIME_DIR, user 1000 gets
// /tmp/KelvaDMX-1000/KelvaDMX.socket, or an empty file if that folder fails the checks.
juce::File InstanceChannel::getSocketFile()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {});
    if (runtime.isNotEmpty() && juce::File::isAbsolutePath(runtime) && juce::File(runtime).isDirectory())
        return juce::File(runtime).getChildFile("KelvaDMX.socket");

    auto folder = juce::File("/tmp").getChildFile("KelvaDMX-" + juce::String((int) ::getuid()));
    ::mkdir(folder.getFullPathName().toRawUTF8(), 0700);
    // A folder someone else made, or one others may enter, is not ours to talk through.
    struct stat info {};
    // lstat does not follow links, so a symbolic link under this name fails S_ISDIR. The mkdir
    // result can be ignored because this test judges whatever is there, new or old.
    if (::lstat(folder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
        return {};
    return folder.getChildFile("KelvaDMX.socket");
}

bool InstanceChannel::sendToRunningInstance(const juce::String& commandLine)
{
    const int fd = connectTo(getSocketFile());
    if (fd < 0)
        return false;
    const auto utf8 = kPrefix + commandLine.toStdString();
    // SHUT_WR marks the end of the text but leaves the reading side open for the reply; without it
    // the listener would keep reading until its deadline.
    bool delivered = writeAll(fd, utf8.data(), utf8.size()) && ::shutdown(fd, SHUT_WR) == 0;
    if (delivered)
    {
        // Wait for the listener's acknowledgement, so the text is taken before this launch exits.
        char reply[2];
        pollfd p { fd, POLLIN, 0 };
        // A connection closed without a reply also wakes poll, but recv then returns 0, so a
        // refused message counts as not delivered.
        delivered = ::poll(&p, 1, 5000) > 0 && ::recv(fd, reply, sizeof(reply), 0) > 0;
    }
    ::close(fd);
    return delivered;
}

bool InstanceChannel::startListening(std::function<void(const juce::String&)> receiver)
{
    // A second call keeps the first receiver and drops the new one.
    if (listener != nullptr)
        return true;

    const auto file = getSocketFile();
    sockaddr_un address;
    if (!fillAddress(address, file))
        return false;

    // The first round may clear away a stale socket, and the second then binds in its place; if
    // the path is taken again by then, the call gives up.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;

        // The socket is made with no access for others before it is visible at its path.
        const auto previousMask = ::umask(0177);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::umask(previousMask);

        if (bound)
        {
            ::chmod(address.sun_path, 0600);
            if (::listen(fd, 8) != 0)
            {
                ::close(fd);
                return false;
            }
            // From here the Listener owns fd and the socket file; its destructor closes the one
            // and unlinks the other.
            listener = std::make_unique<Listener>(fd, file, std::move(receiver));
            listener->startThread();
            return true;
        }
        ::close(fd);
        if (errno != EADDRINUSE)
            return false;

        // Something is at the path: a running instance answers; a stale socket is replaced.
        const int probe = connectTo(file);
        if (probe >= 0)
        {
            ::close(probe);
            return false;
        }
        struct stat info {};
        // Only a socket belonging to this user is removed; an ordinary file or another user's
        // socket stays, and listening fails.
        if (::lstat(address.sun_path, &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
            return false;
        ::unlink(address.sun_path);
    }
    return false;
}

bool InstanceChannel::isListening() const
{
    return listener != nullptr;
}
