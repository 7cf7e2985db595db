/*
 * Takes each connection through the same steps on one background thread: read until the headers
 * and body are in, log the text, ask the responder for a reply, write it, then count it. The
 * constructor binds the port and starts the thread, so the address is known once the object
 * exists; the destructor ends both. The log is shared with the test's thread under a lock, and the
 * counter is atomic.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** A one-request-at-a-time HTTP server on 127.0.0.1 for the cloud service's tests. By default it
    answers every request "200 OK" with one JSON body; a responder can give the whole raw response
    instead (redirects, oversized bodies). Keeps the requests it read. */
class LoopbackHTTPServer : public juce::Thread
{
public:
    /** Gets the request line's path and returns the whole response (status line, headers, body). */
    using Responder = std::function<juce::String(const juce::String& path)>;

    explicit LoopbackHTTPServer(juce::String replyBody)
        : LoopbackHTTPServer(Responder([replyBody](const juce::String&) { return okResponse(replyBody); }))
    {
    }
    explicit LoopbackHTTPServer(Responder r) : juce::Thread("LoopbackHTTPServer"), responder(std::move(r))
    {
        /* Port 0 lets the system choose a free one, so tests running side by side do not collide;
           origin() reads the choice back. The listener must exist before the thread starts waiting
           on it. */
        socket.createListener(0, "127.0.0.1");
        startThread();
    }
    ~LoopbackHTTPServer() override
    {
        signalThreadShouldExit();
        /* run() looks at the exit flag only between connections. Closing the listener makes a
           blocked waitForNextConnection() return null, on which run() returns; stopThread() then
           has little to wait for. */
        socket.close();
        stopThread(2000);
    }

    juce::String origin() const { return "http://127.0.0.1:" + juce::String(socket.getBoundPort()); }
    juce::String address() const { return origin() + "/version"; }

    static juce::String okResponse(const juce::String& replyBody)
    {
        /* The length is in UTF-8 bytes, not characters: a body of one "é" counts 2. */
        return "HTTP/1.1 200 OK\r\nServer: loopback\r\nContent-Type: application/json\r\nContent-Length: "
               + juce::String((int) replyBody.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n" + replyBody;
    }
    static juce::String redirectResponse(const juce::String& location)
    {
        return "HTTP/1.1 307 Temporary Redirect\r\nServer: loopback\r\nLocation: " + location
               + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client(socket.waitForNextConnection());
            if (client == nullptr)
                return;
            juce::MemoryOutputStream in;
            char buffer[4096];
            /* Two seconds without data, or a closed connection, end the reading; what came so far
               is still logged and answered. */
            while (client->waitUntilReady(true, 2000) == 1)
            {
                const int n = client->read(buffer, sizeof(buffer), false);
                if (n <= 0)
                    break;
                in.write(buffer, (size_t) n);
                const auto text = in.toString();
                const int headerEnd = text.indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    continue;
                const auto lower = text.substring(0, headerEnd).toLowerCase();
                const int at = lower.indexOf("content-length:");
                /* 15 is the length of "content-length:". A request without that header has no body
                   to wait for; with 100 characters of headers and a length of 20, it is complete
                   at 124 bytes. */
                const int contentLength = at < 0 ? 0 : lower.substring(at + 15).getIntValue();
                if (text.getNumBytesAsUTF8() >= (size_t) (headerEnd + 4 + contentLength))
                    break;
            }
            const auto request = in.toString();
            {
                /* Logged before the reply is sent, so a client that has its answer finds its
                   request here. */
                const juce::ScopedLock sl(lock);
                requestLog.add(request);
            }
            const auto path = request.fromFirstOccurrenceOf(" ", false, false).upToFirstOccurrenceOf(" ", false, false);
            const auto reply = responder(path);
            const char* data = reply.toRawUTF8();
            const int size = (int) reply.getNumBytesAsUTF8();
            for (int sent = 0; sent < size;)
            {
                if (client->waitUntilReady(false, 2000) != 1)
                    break;
                const int n = client->write(data + sent, size - sent);
                if (n <= 0)
                    break;
                sent += n;
            }
            /* Raised after the writing ends, even when it broke off: a test that waits for this
               count can then read the log. */
            ++requests;
        }
    }

    /** The last request read, whole. */
    juce::String request() const
    {
        const juce::ScopedLock sl(lock);
        return requestLog.isEmpty() ? juce::String() : requestLog[requestLog.size() - 1];
    }
    juce::StringArray allRequests() const
    {
        const juce::ScopedLock sl(lock);
        return requestLog;
    }
    /** The JSON body of the last request. */
    juce::var requestBody() const { return juce::JSON::parse(request().fromFirstOccurrenceOf("\r\n\r\n", false, false)); }

    std::atomic<int> requests { 0 };

private:
    juce::StreamingSocket socket;
    Responder responder;
    juce::CriticalSection lock;
    juce::StringArray requestLog;
};
