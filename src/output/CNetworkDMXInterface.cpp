#include "output/CNetworkDMXInterface.h"

#include "platform/UdpTransport.h"

void CNetworkDMXInterface::setEnabled(bool shouldBeEnabled)
{
    CDMXInterface::setEnabled(shouldBeEnabled);
    const juce::ScopedLock sl(lock);
    if (!shouldBeEnabled)
        close();
    else if (!hasSocket() || !ready.load())
        bind(adapter);
}

void CNetworkDMXInterface::setAdapter(const juce::String& adapterAddress)
{
    uint32_t local = 0;
    if (adapterAddress.isNotEmpty() && !UdpTransport::parseIPv4(adapterAddress, local))
    {
        refuseAdapter();
        return;
    }
    const juce::ScopedLock sl(lock);
    if (adapter != adapterAddress)
        markEdited();
    adapter = adapterAddress;
    if (enabled.load())
        bind(adapterAddress);
}

juce::String CNetworkDMXInterface::getAdapter() const
{
    const juce::ScopedLock sl(lock);
    return adapter;
}

void CNetworkDMXInterface::closeUnlessEnabled()
{
    const juce::ScopedLock sl(lock);
    if (!enabled.load())
        close();
}
