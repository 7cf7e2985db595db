#pragma once

// Multicast must never leave by the machine's real interfaces. A test that sends multicast runs
// its own test binary again inside a fresh network namespace whose only interface is loopback,
// with 239.0.0.0/8 routed to it, and removes the namespace afterwards. Creating one needs root
// and the `ip` tool; without them the caller skips with the reason.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <net/if.h>
#include <unistd.h>

class NetworkNamespace
{
public:
    /** True in the re-executed test binary inside the namespace. */
    static bool isInside() { return std::getenv("KELVADMX_IN_TEST_NETNS") != nullptr; }

    /** True when loopback is the only interface: nothing sent can leave the machine. */
    static bool hasOnlyLoopback()
    {
        auto* interfaces = ::if_nameindex();
        if (interfaces == nullptr)
            return false;
        bool onlyLoopback = true;
        for (auto* i = interfaces; i->if_index != 0; ++i)
            onlyLoopback = onlyLoopback && juce::String(i->if_name) == "lo";
        ::if_freenameindex(interfaces);
        return onlyLoopback;
    }

    NetworkNamespace() : name("kelvadmx-test-" + juce::String(::getpid()))
    {
        if (::geteuid() != 0)
        {
            reason = "creating a network namespace needs root";
            return;
        }
        for (const char* candidate : { "/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip" })
            if (juce::File(candidate).existsAsFile())
                ip = candidate;
        if (ip.isEmpty())
        {
            reason = "the ip tool is missing";
            return;
        }
        if (!run({ ip, "netns", "add", name }))
        {
            reason = "ip netns add failed: " + lastOutput.trim();
            return;
        }
        created = true;
        if (!run({ ip, "netns", "exec", name, ip, "link", "set", "lo", "up", "multicast", "on" })
            || !run({ ip, "netns", "exec", name, ip, "route", "add", "239.0.0.0/8", "dev", "lo" }))
            reason = "setting up loopback in the namespace failed: " + lastOutput.trim();
    }

    ~NetworkNamespace()
    {
        if (created)
            run({ ip, "netns", "del", name });
    }

    bool isReady() const { return created && reason.isEmpty(); }

    /** Runs the tests matching the filter from this binary inside the namespace; true when they
        passed. Their output lands in `output`. */
    bool runTests(const juce::String& gtestFilter, juce::String& output)
    {
        const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
        const bool passed = run({ ip, "netns", "exec", name, "env", "KELVADMX_IN_TEST_NETNS=1", self,
                                  "--gtest_filter=" + gtestFilter });
        output = lastOutput;
        return passed;
    }

    juce::String reason;

private:
    bool run(const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (!process.start(command))
        {
            lastOutput = "cannot start " + command[0];
            return false;
        }
        lastOutput = process.readAllProcessOutput();
        return process.waitForProcessToFinish(60000) && process.getExitCode() == 0;
    }

    juce::String name;
    juce::String ip;
    bool created = false;
    juce::String lastOutput;
};

/** Starts a test that must run isolated (multicast, or ports no other process on the machine may
    hold): outside a namespace it runs the tests matching `filter` again inside a fresh one, checks
    that exactly one passed and returns (skipping when no namespace can be made); inside, it goes
    on once loopback is known to be the only interface. */
#define KELVADMX_RUN_IN_LOOPBACK_NAMESPACE(filter)                                                     \
    if (!NetworkNamespace::isInside())                                                                 \
    {                                                                                                  \
        NetworkNamespace netns;                                                                        \
        if (!netns.isReady())                                                                          \
            GTEST_SKIP() << "not tested outside an isolated namespace: " << netns.reason;              \
        juce::String output;                                                                           \
        EXPECT_TRUE(netns.runTests(filter, output)) << output;                                         \
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output;                                 \
        return;                                                                                        \
    }                                                                                                  \
    ASSERT_TRUE(NetworkNamespace::hasOnlyLoopback()) << "refusing to run outside an isolated namespace"
