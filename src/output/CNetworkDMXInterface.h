#pragma once

#include "output/CDMXInterface.h"

/** Base of the outputs that send over UDP from a socket bound on a chosen local adapter (Art-Net,
    sACN). Such an output holds its socket only while it is switched on, or while the settings
    page's discovery uses it: a bound port takes packets meant for the other programs on the
    machine (a visualiser, a DMX daemon). Threads as for CDMXInterface; the adapter is guarded by
    the output's lock. */
class CNetworkDMXInterface : public CDMXInterface
{
public:
    /** (Re)opens the socket on a local IPv4 address (empty: all local addresses), whether the
        output is on or not. */
    virtual void bind(const juce::String& adapterAddress) = 0;
    /** Shuts the socket down and deletes it; not ready afterwards. */
    virtual void close() = 0;

    /** Switched on: binds to the adapter unless bound. Switched off: closes the socket. */
    void setEnabled(bool shouldBeEnabled) override;
    /** The operator's choice of local adapter: kept (and saved) even while the output is off;
        rebinds at once while it is on. An edit of the project when it changes; a text that is no
        IPv4 address is refused. */
    void setAdapter(const juce::String& adapterAddress);
    juce::String getAdapter() const;
    /** Closes the socket when the output is switched off (the end of a discovery). */
    void closeUnlessEnabled();

protected:
    /** Lock held. */
    virtual bool hasSocket() const = 0;
    /** Shows that an adapter text was refused. */
    virtual void refuseAdapter() = 0;

    juce::String adapter;
};
