/*
 * Keeps one packet buffer for the life of the output and patches its variable bytes before each
 * send. bind opens the socket and raises ready, sendDMXData fills the packet through preparePacket
 * and writes it, and close takes the socket away. The render tick and the threads that change
 * settings share the socket, packet and destination, so the methods here take lock around them, at
 * times nested. Outcomes end in setStatus, from which getStatusText builds its text.
 */
#include "output/CArtNetInterface.h"

#include "core/CEngine.h"
#include "core/CSettings.h"
#include "platform/UdpTransport.h"

#include <cerrno>
#include <cstring>

CArtNetInterface::CArtNetInterface()
{
    keepAlive = true;

    static constexpr uint8_t kHeader[] = { 'A', 'r', 't', '-', 'N', 'e', 't', 0,
                                           0x00, 0x50,  // OpDmx, little-endian
                                           0, 14,       // protocol version
                                           0, 1,        // sequence, physical
                                           0, 0,        // SubUni, Net
                                           0x02, 0x00 };  // length 512, big-endian
    // The 18 header bytes end exactly at kOffsetData; with the 512 channel values behind them they
    // make up kPacketSize, 530.
    std::memcpy(packet.data(), kHeader, sizeof(kHeader));

    storeAddress(CSettings::sharedInstance()->getValue("artnetOutput"));
}

CArtNetInterface::~CArtNetInterface()
{
    close();
}

void CArtNetInterface::setStatus(eStatus newStatus, int errorNumber)
{
    // Stored before the status, so a thread that sees the new status cannot read the number that
    // belonged to the previous one.
    statusError = errorNumber;
    status = newStatus;
}

void CArtNetInterface::bind(const juce::String& adapterAddress)
{
    const juce::ScopedLock sl(lock);
    // Closing comes first, so a refused adapter leaves no socket behind and sendDMXData returns
    // false.
    closeLocked();

    uint32_t local = 0;
    if (adapterAddress.isNotEmpty() && !UdpTransport::parseIPv4(adapterAddress, local))
    {
        setStatus(eStatusInvalidAdapter);
        return;
    }

    socket = std::make_unique<juce::DatagramSocket>(true);
    // Port reuse has to be set before bindToPort, as it has no effect on a socket that is already
    // bound.
    UdpTransport::enablePortReuse(socket->getRawSocketHandle());

    if (!socket->bindToPort(kPort, adapterAddress.trim()))
    {
        setStatus(eStatusBindError);  // the unbound socket stays, as the discovery may still use it
        return;
    }

    adapter = adapterAddress;
    setStatus(address.isEmpty() || destinationValid ? eStatusOK : eStatusInvalidDestination);
    frameDue = true;
    // exchange tells whether ready was false before, so the engine is marked dirty on the change
    // to ready and not again.
    if (!ready.exchange(true))
        CEngine::sharedInstance()->dmxDirty = true;
}

void CArtNetInterface::close()
{
    const juce::ScopedLock sl(lock);
    closeLocked();
}

void CArtNetInterface::closeLocked()
{
    // Without a socket the status is left alone, so a text such as "invalid adapter address"
    // survives a further close.
    if (socket == nullptr)
        return;
    ready = false;
    socket->shutdown();
    socket.reset();
    setStatus(eStatusClosed);
}

void CArtNetInterface::setAddress(const juce::String& destinationAddress)
{
    const juce::ScopedLock sl(lock);
    if (address != destinationAddress)
        markEdited();
    storeAddress(destinationAddress);
}

void CArtNetInterface::storeAddress(const juce::String& destinationAddress)
{
    const juce::ScopedLock sl(lock);
    address = destinationAddress;
    destinationValid = UdpTransport::parseIPv4(destinationAddress, destination);
    // An empty address counts as not set yet rather than wrong: it shows no error until a send is
    // refused for it.
    setStatus(address.isEmpty() || destinationValid ? eStatusOK : eStatusInvalidDestination);
}

juce::String CArtNetInterface::getAddress() const
{
    const juce::ScopedLock sl(lock);
    return address;
}

bool CArtNetInterface::preparePacket(const juce::MemoryBlock& data, int universe)
{
    // The index selects an entry of sequenceNumbers below, so it must be checked before anything
    // is written.
    if (!isValidUniverse(universe))
        return false;

    const juce::ScopedLock sl(lock);
    // Universe 5 gives SubUni 5 with Net 0; indexes up to 15 stay within the low four bits, which
    // leaves the sub-net at 0.
    packet[kOffsetSubUni] = static_cast<uint8_t>(universe);
    packet[kOffsetNet] = 0;
    packet[kOffsetLengthHi] = static_cast<uint8_t>(kUniverseSize >> 8);
    packet[kOffsetLengthLo] = static_cast<uint8_t>(kUniverseSize & 0xff);
    copyUniverse(data, packet.data() + kOffsetData);

    // 0 for a universe's first packet, then 1..254 round again; 255 is never sent.
    auto& next = sequenceNumbers[static_cast<size_t>(universe)];
    packet[kOffsetSequence] = next;
    next = next + 1 == 255 ? 1 : static_cast<uint8_t>(next + 1);
    return true;
}

bool CArtNetInterface::sendDMXData(juce::MemoryBlock& data, int universe)
{
    const juce::ScopedLock sl(lock);
    // The universe is checked here too, so preparePacket cannot refuse it and its result needs no
    // test.
    if (socket == nullptr || !isValidUniverse(universe))
        return false;

    preparePacket(data, universe);  // the sequence advances whether or not the write succeeds

    // Refused before the write, as nothing must be looked up on the tick; reported as the failed
    // write it would have been.
    if (!destinationValid)
    {
        setStatus(eStatusWriteError, address.isEmpty() ? EDESTADDRREQ : EINVAL);
        return false;
    }

    if (const int error = UdpTransport::sendTo(socket->getRawSocketHandle(), destination, kPort,
                                               packet.data(), packet.size());
        error != 0)
    {
        setStatus(eStatusWriteError, error);
        return false;
    }

    // Clears an earlier write error, so the status text recovers with the first send that works.
    setStatus(eStatusOK);
    recordSent(universe);
    return true;
}

bool CArtNetInterface::load(juce::var settings)
{
    const auto member = settings.getProperty("artnet", juce::var());
    // Settings without an "artnet" object are no failure: the output keeps its present state.
    if (!member.isObject())
        return true;

    enabled = static_cast<bool>(member.getProperty("enabled", false));
    const auto adapterAddress = member.getProperty("adapter", juce::String()).toString();
    {
        const juce::ScopedLock sl(lock);
        // Kept even if bind refuses the address or the output is disabled, since bind stores the
        // adapter only on success; save then still writes the project's choice.
        adapter = adapterAddress;
    }
    // Must precede bind, which derives its final status from destinationValid.
    storeAddress(member.getProperty("address", juce::String()).toString());
    // A disabled output holds no socket: it would take packets meant for other programs here.
    if (enabled.load())
        bind(adapterAddress);
    else
        close();
    return true;
}

void CArtNetInterface::save(juce::DynamicObject* settings)
{
    if (settings == nullptr)
        return;

    auto* member = new juce::DynamicObject();
    member->setProperty("enabled", enabled.load());
    member->setProperty("adapter", getAdapter());
    member->setProperty("address", getAddress());
    settings->setProperty("artnet", juce::var(member));
}

juce::String CArtNetInterface::getStatusText() const
{
    switch (status.load())
    {
        case eStatusClosed: return "artnet closed";
        case eStatusBindError: return "bind error";
        case eStatusWriteError: return "ArtNet write error: " + juce::String(statusError.load());
        case eStatusInvalidAdapter: return "invalid adapter address";
        case eStatusInvalidDestination: return "invalid destination address";
        default: return {};
    }
}
