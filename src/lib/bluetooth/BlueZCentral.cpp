/*
 * Drives Bluetooth LE peripherals on Linux through BlueZ's D-Bus interface. A dedicated bus thread
 * receives signals and call replies, converts them to JUCE values and posts them to the message
 * thread, where the central keeps a copy of BlueZ's object tree and derives adapter state,
 * discovery, connections and services from it. Requests go out as asynchronous calls, and a
 * successful connect or disconnect shows up later as a property change, not as a reply. Writes
 * without response take a shorter path, guarded by channelLock: a socket acquired for the
 * characteristic, or WriteValue where none could be acquired.
 */
#include "lib/bluetooth/BlueZCentral.h"

#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace
{
const char* const kBlueZ = "org.bluez";
const char* const kObjectManager = "org.freedesktop.DBus.ObjectManager";
const juce::String kAdapter = "org.bluez.Adapter1";
const juce::String kDevice = "org.bluez.Device1";
const juce::String kService = "org.bluez.GattService1";
const juce::String kCharacteristic = "org.bluez.GattCharacteristic1";

/** The longest attribute value Bluetooth LE carries; ATT_MTU minus the 3-byte write header. */
constexpr size_t kMaximumValueLength = 512;
constexpr size_t kDefaultWriteLimit = 20;  // the default ATT_MTU of 23
// One opcode byte and a two-byte attribute handle precede the value in a write, so the default MTU
// leaves 23 - 3 = 20 bytes.
constexpr int kAttHeaderSize = 3;

using Properties = BlueZCentral::Properties;
using Interfaces = BlueZCentral::Interfaces;
using RawProperties = std::map<std::string, sdbus::Variant>;
using RawInterfaces = std::map<std::string, RawProperties>;

// Picks the conversion by the D-Bus type signature. A type not listed here, or a value that fails
// to extract, becomes a void var, which callers see just like a missing property.
juce::var toVar(const sdbus::Variant& value)
{
    try
    {
        const auto type = value.peekValueType();
        if (type == "b") return value.get<bool>();
        if (type == "s") return juce::String(value.get<std::string>());
        if (type == "o") return juce::String(std::string(value.get<sdbus::ObjectPath>()));
        if (type == "n") return static_cast<int>(value.get<int16_t>());
        if (type == "q") return static_cast<int>(value.get<uint16_t>());
        if (type == "i") return value.get<int32_t>();
        // Widened to 64 bits because the upper half of the uint32 range does not fit an int:
        // 3000000000 would turn negative.
        if (type == "u") return static_cast<juce::int64>(value.get<uint32_t>());
        if (type == "y") return static_cast<int>(value.get<uint8_t>());
        if (type == "as")
        {
            juce::Array<juce::var> list;
            for (auto& s : value.get<std::vector<std::string>>())
                list.add(juce::String(s));
            return list;
        }
        if (type == "ay")
        {
            const auto bytes = value.get<std::vector<uint8_t>>();
            return juce::MemoryBlock(bytes.data(), bytes.size());
        }
    }
    catch (const sdbus::Error&)
    {
    }
    return {};
}

Properties toProperties(const RawProperties& raw)
{
    Properties result;
    for (auto& [name, value] : raw)
        result[juce::String(name)] = toVar(value);
    return result;
}

Interfaces toInterfaces(const RawInterfaces& raw)
{
    Interfaces result;
    for (auto& [name, properties] : raw)
        result[juce::String(name)] = toProperties(properties);
    return result;
}

// Accepts null so that it can wrap findInterface() directly: a missing object, interface or
// property all give a void var, which converts to false, 0 or an empty string.
juce::var property(const Properties* properties, const char* name)
{
    if (properties == nullptr)
        return {};
    const auto it = properties->find(name);
    return it == properties->end() ? juce::var() : it->second;
}

// Ignores case, since UUIDs reach this code in both upper and lower case. A var that is not an
// array, such as a missing property, contains nothing.
bool listContains(const juce::var& list, const juce::String& text)
{
    if (auto* array = list.getArray())
        for (auto& item : *array)
            if (item.toString().equalsIgnoreCase(text))
                return true;
    return false;
}

// Compares the end of the D-Bus error name, so "org.freedesktop.DBus.Error.AccessDenied" matches
// ".AccessDenied". Refused access is the one case reported as unauthorized; the rest count as
// unsupported and differ in the cause text.
BluetoothManager::eState stateForError(const sdbus::Error& error, juce::String& cause)
{
    const auto name = juce::String(error.getName());
    if (name.endsWith(".AccessDenied"))
    {
        cause = "the system bus refused access to BlueZ";
        return BluetoothManager::eStateUnauthorized;
    }
    if (name.endsWith(".ServiceUnknown") || name.endsWith(".NameHasNoOwner"))
        cause = "the Bluetooth service (BlueZ) is not running";
    else
        cause = "BlueZ did not answer (" + name + ")";
    return BluetoothManager::eStateUnsupported;
}
}

// ------------------------------------------------------------------------------------------------
/** One characteristic this side writes without response: an acquired socket, or (fd -1) the
    D-Bus WriteValue fallback. */
struct BlueZCentral::WriteChannel
{
    juce::String serviceUuid, characteristicUuid, characteristicPath;
    // Owned by the channel and closed by its destructor, so removing a channel from the list is
    // enough to give the socket back.
    int fd = -1;
    // Set when the socket had no room for a write. timerCallback() polls just the channels marked
    // this way and clears the mark once there is room again.
    bool blocked = false;

    ~WriteChannel()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

/** The D-Bus side: the connection, its event-loop thread and the proxies calls go through. */
struct BlueZCentral::Bus
{
    // Expires when the central's destructor resets `self`; functions still queued by post() then
    // do nothing.
    std::weak_ptr<BlueZCentral*> owner;
    std::unique_ptr<sdbus::IConnection> connection;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies;
    std::mutex mutex;  // guards connection, proxies and stopping
    // Once set, proxyFor() hands out no more proxies and run() discards a connection it has just
    // opened.
    bool stopping = false;
    std::thread thread;

    /** Runs f with the central on the message thread, unless the central is gone by then. */
    void post(std::function<void(BlueZCentral&)> f)
    {
        auto weak = owner;
        juce::MessageManager::callAsync([weak, f = std::move(f)] {
            if (auto central = weak.lock())
                f(**central);
        });
    }

    /** The proxy for an object path, or null when there is no bus. Proxies live until stop(),
        so the pointer may be used after the lock is released: calls into sd-bus are never made
        under this lock (the bus thread holds sd-bus's own lock while it runs our handlers). */
    sdbus::IProxy* proxyFor(const juce::String& path)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (connection == nullptr || stopping)
            return nullptr;
        // Creates an empty entry on first use. If creating the proxy fails, the entry stays null
        // and the next call for this path tries again.
        auto& proxy = proxies[path.toStdString()];
        if (proxy == nullptr)
        {
            try
            {
                proxy = sdbus::createProxy(*connection, kBlueZ, path.toStdString());
            }
            catch (const sdbus::Error&)
            {
                return nullptr;
            }
        }
        return proxy.get();
    }

    using Filler = std::function<void(sdbus::MethodCall&)>;
    using Reply = std::function<void(sdbus::MethodReply&, const sdbus::Error*)>;

    /** An asynchronous call; the reply handler runs on the bus thread. False when there is no bus. */
    bool call(const juce::String& path, const juce::String& interface, const char* method, const Filler& fill,
              Reply reply)
    {
        // An empty path is what devicePathFor() returns for an unknown device, so such a call ends
        // here as "not sent".
        auto* proxy = path.isEmpty() ? nullptr : proxyFor(path);
        if (proxy == nullptr)
            return false;
        try
        {
            auto message = proxy->createMethodCall(interface.toStdString(), method);
            if (fill)
                fill(message);
            // Invoked on the bus thread, so a reply handler must use post() for whatever touches
            // the central's state.
            proxy->callMethod(message, [reply](sdbus::MethodReply& r, const sdbus::Error* e) {
                if (reply)
                    reply(r, e);
            });
            return true;
        }
        catch (const sdbus::Error&)
        {
            return false;
        }
    }

    /** A write without response through WriteValue: sent, never waited for. Any thread. */
    bool writeCommand(const juce::String& path, const juce::MemoryBlock& value)
    {
        auto* proxy = proxyFor(path);
        if (proxy == nullptr)
            return false;
        try
        {
            auto message = proxy->createMethodCall(kCharacteristic.toStdString(), "WriteValue");
            const auto* bytes = static_cast<const uint8_t*>(value.getData());
            // WriteValue takes the bytes first and the options second, and the message must be
            // filled in that order. The "command" type asks for a write without response.
            message << std::vector<uint8_t>(bytes, bytes + value.getSize());
            message << RawProperties { { "type", sdbus::Variant(std::string("command")) } };
            // Makes callMethod() return once the message is handed to the bus. True therefore
            // means sent, not that the peripheral received it.
            message.dontExpectReply();
            proxy->callMethod(message);
            return true;
        }
        catch (const sdbus::Error&)
        {
            return false;
        }
    }

    // Asks BlueZ for its complete object tree in one reply, converts it on the bus thread and
    // posts it as a replacement for the central's copy. Runs once at start and again whenever
    // BlueZ gets a new owner on the bus.
    void loadObjects()
    {
        call("/", kObjectManager, "GetManagedObjects", {}, [this](sdbus::MethodReply& reply, const sdbus::Error* error) {
            if (error != nullptr)
            {
                juce::String cause;
                const auto state = stateForError(*error, cause);
                post([state, cause](BlueZCentral& c) { c.busFailed(state, cause); });
                return;
            }
            std::map<sdbus::ObjectPath, RawInterfaces> raw;
            try
            {
                reply >> raw;
            }
            catch (const sdbus::Error&)
            {
                return;
            }
            std::map<juce::String, Interfaces> loaded;
            for (auto& [path, interfaces] : raw)
                loaded[juce::String(std::string(path))] = toInterfaces(interfaces);
            post([loaded](BlueZCentral& c) { c.objectsLoaded(loaded); });
        });
    }

    // Body of the bus thread: open the system bus, subscribe to BlueZ's signals, publish the
    // connection, request the object tree, then serve events until stop() or until the bus is
    // lost. A failure before the event loop is reported through busFailed() and ends the thread.
    void run()
    {
        // Kept local until it is fully set up, so that no other thread can get a proxy on a
        // half-configured connection.
        std::unique_ptr<sdbus::IConnection> opened;
        try
        {
            opened = sdbus::createSystemBusConnection();
        }
        catch (const sdbus::Error& e)
        {
            const auto cause = "no system D-Bus (" + juce::String(e.getMessage()) + ")";
            post([cause](BlueZCentral& c) { c.busFailed(BluetoothManager::eStateUnsupported, cause); });
            return;
        }

        try
        {
            // Subscribed before loadObjects() asks for the tree. A change made while that request
            // is under way then still arrives as a signal instead of falling between the snapshot
            // and the subscription.
            opened->addMatch("type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager'",
                             [this](sdbus::Message& m) { objectManagerSignal(m); }, sdbus::floating_slot);
            opened->addMatch("type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',"
                             "member='PropertiesChanged'",
                             [this](sdbus::Message& m) { propertiesSignal(m); }, sdbus::floating_slot);
            opened->addMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged',arg0='org.bluez'",
                             [this](sdbus::Message& m) { ownerSignal(m); }, sdbus::floating_slot);
        }
        catch (const sdbus::Error& e)
        {
            const auto cause = "cannot follow BlueZ (" + juce::String(e.getMessage()) + ")";
            post([cause](BlueZCentral& c) { c.busFailed(BluetoothManager::eStateUnsupported, cause); });
            return;
        }

        {
            const std::lock_guard<std::mutex> lock(mutex);
            // stop() may have run while the bus was being opened. It found no connection to
            // interrupt, so the thread has to end by itself here for the join to return.
            if (stopping)
                return;
            connection = std::move(opened);
        }
        // Just queues the request; its reply is handled by the event loop entered below.
        loadObjects();
        try
        {
            connection->enterEventLoop();
        }
        catch (const sdbus::Error& e)
        {
            // The bus went away (dbus-daemon stopped): nothing more will come from BlueZ.
            const auto cause = "the system D-Bus connection was lost (" + juce::String(e.getMessage()) + ")";
            post([cause](BlueZCentral& c) { c.busLost(cause); });
        }
    }

    // Ends the event loop, waits for the thread, then frees the proxies and the connection. Also
    // works when the thread never got as far as publishing a connection.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            try
            {
                if (connection != nullptr)
                    connection->leaveEventLoop();
            }
            catch (const sdbus::Error&)
            {
            }
        }
        // Joined outside the lock: a handler still running on the bus thread can need the mutex,
        // for example ownerSignal() through loadObjects() and proxyFor(), and would otherwise
        // deadlock with this wait.
        if (thread.joinable())
            thread.join();
        proxies.clear();  // before the connection they use
        connection.reset();
    }

    // Handles both ObjectManager signals. Their bodies start with the object path, followed by a
    // map of interfaces when added or a list of names when removed, and must be read in that
    // order. A body that does not parse is dropped.
    void objectManagerSignal(sdbus::Message& message)
    {
        try
        {
            sdbus::ObjectPath path;
            message >> path;
            const juce::String objectPath(std::string { path });
            if (message.getMemberName() == "InterfacesAdded")
            {
                RawInterfaces raw;
                message >> raw;
                auto interfaces = toInterfaces(raw);
                post([objectPath, interfaces](BlueZCentral& c) { c.interfacesAdded(objectPath, interfaces); });
            }
            else if (message.getMemberName() == "InterfacesRemoved")
            {
                std::vector<std::string> raw;
                message >> raw;
                juce::StringArray names;
                for (auto& n : raw)
                    names.add(n);
                post([objectPath, names](BlueZCentral& c) { c.interfacesRemoved(objectPath, names); });
            }
        }
        catch (const sdbus::Error&)
        {
        }
    }

    void propertiesSignal(sdbus::Message& message)
    {
        try
        {
            // The changed object is named by the message's path; the body holds just the
            // interface, the new values and the names of properties whose value is no longer
            // valid.
            const juce::String path(message.getPath());
            std::string interface;
            RawProperties changed;
            std::vector<std::string> invalidatedRaw;
            message >> interface >> changed >> invalidatedRaw;
            auto properties = toProperties(changed);
            juce::StringArray invalidated;
            for (auto& n : invalidatedRaw)
                invalidated.add(n);
            const juce::String name(interface);
            post([path, name, properties, invalidated](BlueZCentral& c) {
                c.propertiesChanged(path, name, properties, invalidated);
            });
        }
        catch (const sdbus::Error&)
        {
        }
    }

    void ownerSignal(sdbus::Message& message)
    {
        try
        {
            std::string name, oldOwner, newOwner;
            message >> name >> oldOwner >> newOwner;
            // An empty new owner means that BlueZ left the bus. Otherwise a new process owns the
            // name, and the whole tree is read again.
            if (newOwner.empty())
                post([](BlueZCentral& c) { c.bluezLost(); });
            else
                loadObjects();  // BlueZ (re)started
        }
        catch (const sdbus::Error&)
        {
        }
    }
};

// ------------------------------------------------------------------------------------------------
BlueZCentral::BlueZCentral(BluetoothManager& manager)
    : BluetoothCentral(manager), bus(std::make_unique<Bus>()), self(std::make_shared<BlueZCentral*>(this))
{
    // Set before the thread starts, because run() can call post() right away when the bus cannot
    // be opened.
    bus->owner = self;
    // The thread keeps a plain pointer to the Bus. That holds because the destructor joins the
    // thread in stop() before the Bus is destroyed.
    bus->thread = std::thread([b = bus.get()] {
        juce::Thread::setCurrentThreadName("BlueZ");
        b->run();
    });
}

BlueZCentral::~BlueZCentral()
{
    stopTimer();
    self.reset();  // nothing posted from now on reaches this object
    // Joins the bus thread, so no handler is running when the channels are cleared below.
    bus->stop();
    const juce::ScopedLock sl(channelLock);
    channels.clear();
}

// ------------------------------------------------------------------------------------------------
const Interfaces* BlueZCentral::find(const juce::String& path) const
{
    const auto it = objects.find(path);
    return it == objects.end() ? nullptr : &it->second;
}

// The returned pointer leads into `objects` and is valid until that interface is erased or the
// tree is replaced, so it should not be kept across a message.
const Properties* BlueZCentral::findInterface(const juce::String& path, const juce::String& interface) const
{
    const auto* interfaces = find(path);
    if (interfaces == nullptr)
        return nullptr;
    const auto it = interfaces->find(interface);
    return it == interfaces->end() ? nullptr : &it->second;
}

// Finds a device by its address, ignoring case, among the devices of the current adapter. Gives an
// empty path when there is no adapter or no match.
juce::String BlueZCentral::devicePathFor(const juce::String& identifier) const
{
    if (adapterPath.isEmpty() || identifier.isEmpty())
        return {};
    for (auto& [path, interfaces] : objects)
    {
        const auto it = interfaces.find(kDevice);
        // The added slash keeps adapters with a common prefix apart: "/org/bluez/hci1" would
        // otherwise also match the devices below "/org/bluez/hci10".
        if (it != interfaces.end() && path.startsWith(adapterPath + "/")
            && property(&it->second, "Address").toString().equalsIgnoreCase(identifier))
            return path;
    }
    return {};
}

// The upper-case address serves as the peripheral's identifier towards the base class. It is read
// from the stored properties, so it has to be fetched before the device is erased from `objects`.
juce::String BlueZCentral::identifierFor(const juce::String& devicePath) const
{
    return property(findInterface(devicePath, kDevice), "Address").toString().toUpperCase();
}

bool BlueZCentral::matchesScanFilter(const Properties& device) const
{
    return scanService.isEmpty() || listContains(property(&device, "UUIDs"), scanService);
}

BluetoothCentral::PeripheralInfo BlueZCentral::describe(const juce::String& devicePath) const
{
    const auto* device = findInterface(devicePath, kDevice);
    PeripheralInfo info;
    info.identifier = identifierFor(devicePath);
    info.name = property(device, "Name").toString();
    info.connected = static_cast<bool>(property(device, "Connected"));
    // A finished connection takes precedence over a leftover mark, so a peripheral is never shown
    // as connected and connecting together.
    info.connecting = !info.connected && connecting.count(info.identifier) > 0;
    const auto limit = writeLimits.find(info.identifier);
    // Stays 0 after connecting until addChannel() has recorded a limit, which happens once the
    // first write channel is set up.
    info.maxWriteWithoutResponse = info.connected && limit != writeLimits.end() ? limit->second : 0;
    info.maxWriteWithResponse = info.connected ? kMaximumValueLength : 0;  // BlueZ uses long writes
    return info;
}

bool BlueZCentral::isAddress(const juce::String& identifier)
{
    // "AA:BB:CC:DD:EE:FF": what BlueZ calls a device by. Identifiers saved on other systems are not.
    if (identifier.length() != 17)
        return false;
    // Positions 2, 5, 8, 11 and 14 (i % 3 == 2) must be colons and the other twelve hex digits of
    // either case.
    for (int i = 0; i < 17; ++i)
    {
        const auto c = identifier[i];
        if (i % 3 == 2 ? c != ':' : juce::CharacterFunctions::getHexDigitValue(c) < 0)
            return false;
    }
    return true;
}

// Unlike platformRetrieve(), an address unknown to BlueZ counts here only if the model has a
// device for it, and it is shown as connecting while discovery is looking for it.
std::optional<BluetoothCentral::PeripheralInfo> BlueZCentral::getPeripheral(const juce::String& identifier) const
{
    const auto path = devicePathFor(identifier);
    if (path.isNotEmpty())
        return describe(path);
    // A device of the model that BlueZ forgot (it drops unpaired devices a while after they
    // disconnect): still connectable, by finding it again first.
    if (adapterPath.isEmpty() || !isAddress(identifier) || owner.getDevice(identifier) == nullptr)
        return std::nullopt;
    PeripheralInfo info;
    info.identifier = identifier.toUpperCase();
    info.connecting = awaited.count(info.identifier) > 0;
    return info;
}

std::optional<BluetoothCentral::PeripheralInfo> BlueZCentral::platformRetrieve(const juce::String& identifier)
{
    const auto path = devicePathFor(identifier);
    if (path.isNotEmpty())
        return describe(path);
    // BlueZ does not know the address (any more): the device is restored by its address, and a
    // connection to it looks for it first. Anything else, such as another system's identifier,
    // finds nothing.
    if (adapterPath.isEmpty() || !isAddress(identifier))
        return std::nullopt;
    PeripheralInfo info;
    info.identifier = identifier.toUpperCase();
    return info;
}

// Brings BlueZ's discovery in line with what is needed: it runs for a scan, for awaited devices or
// for both. Call it after changing `scanning` or `awaited`; it does nothing when the request
// already matches.
void BlueZCentral::updateDiscovery()
{
    const bool wanted = scanning || !awaited.empty();
    // Without a powered adapter the request is not lost: refreshState() calls this again when the
    // adapter's state changes.
    if (wanted == discovering || adapterPath.isEmpty() || getState() != BluetoothManager::eStatePoweredOn)
        return;
    discovering = wanted;
    if (!wanted)
    {
        bus->call(adapterPath, kAdapter, "StopDiscovery", {}, {});
        return;
    }
    // Discovery that runs just to find awaited devices again is not narrowed to a service.
    const auto service = scanning ? scanService : juce::String();
    // Sent ahead of StartDiscovery on the same connection, so the filter is in place when
    // discovery begins.
    bus->call(adapterPath, kAdapter, "SetDiscoveryFilter",
              [service](sdbus::MethodCall& m) {
                  RawProperties filter { { "Transport", sdbus::Variant(std::string("le")) } };
                  if (service.isNotEmpty())
                      filter["UUIDs"] = sdbus::Variant(std::vector<std::string> { service.toLowerCase().toStdString() });
                  m << filter;
              },
              {});
    bus->call(adapterPath, kAdapter, "StartDiscovery", {}, [](sdbus::MethodReply&, const sdbus::Error* error) {
        if (error != nullptr)
            trace("StartDiscovery failed: " + juce::String(error->getName()));
    });
}

// Called when a device appears or its signal strength changes, the two signs that it is in range.
void BlueZCentral::deviceSeen(const juce::String& path)
{
    const auto identifier = identifierFor(path);
    // Erasing doubles as the test: zero means that nobody waits for this device. Taking it out
    // first also lets updateDiscovery() below see that the search is over.
    if (awaited.erase(identifier) == 0)
        return;
    // Found again: connect it now, and stop looking when nothing else needs the discovery.
    platformConnect(identifier);
    updateDiscovery();
    peripheralUpdated(identifier);
}

void BlueZCentral::deviceAdded(const juce::String& identifier)
{
    // BlueZ keeps a connection when the program that asked for it ends: a device that is still
    // connected (say, from the last run) is taken over as it is.
    const auto path = devicePathFor(identifier);
    const auto* device = findInterface(path, kDevice);
    // Both are needed because resolveServices() reads the service objects, which are complete once
    // BlueZ has set ServicesResolved. The connection is announced before its services, as in
    // deviceChanged().
    if (static_cast<bool>(property(device, "Connected")) && static_cast<bool>(property(device, "ServicesResolved")))
    {
        peripheralConnected(identifier);
        resolveServices(path);
    }
}

bool BlueZCentral::isScanning() const
{
    return scanning;
}

void BlueZCentral::platformStartScan(const juce::String& serviceUuid)
{
    scanService = serviceUuid;
    scanning = true;
    // Discovery may already be running for an awaited device, without a service filter. Clearing
    // the flag makes updateDiscovery() send the new filter and start command instead of returning
    // early.
    discovering = false;  // (re)start it with this filter
    updateDiscovery();

    // Peripherals BlueZ saw lately (they still carry a signal strength) are found again at once.
    for (auto& [path, interfaces] : objects)
    {
        const auto it = interfaces.find(kDevice);
        if (it == interfaces.end() || !path.startsWith(adapterPath + "/") || !matchesScanFilter(it->second))
            continue;
        const auto rssi = property(&it->second, "RSSI");
        if (!rssi.isVoid())
            peripheralDiscovered(describe(path), true, static_cast<int>(rssi));
    }
}

void BlueZCentral::platformStopScan()
{
    scanning = false;
    updateDiscovery();  // goes on while a device is awaited
}

// Asks BlueZ to connect, or first looks for the device when BlueZ has no object for it;
// deviceSeen() then comes back here. The reply matters just for errors: success is announced by
// deviceChanged() when the Connected property turns true.
void BlueZCentral::platformConnect(const juce::String& identifier)
{
    const auto path = devicePathFor(identifier);
    if (path.isEmpty())
    {
        awaited.insert(identifier.toUpperCase());
        updateDiscovery();
        return;
    }
    connecting.insert(identifier);
    const bool sent = bus->call(path, kDevice, "Connect", {}, [b = bus.get(), identifier](sdbus::MethodReply&, const sdbus::Error* error) {
        if (error == nullptr)
            return;
        const auto text = juce::String(error->getName()) + " " + juce::String(error->getMessage());
        b->post([identifier, text](BlueZCentral& c) { c.connectFailed(identifier, text); });
    });
    // No reply will arrive for a call that was not sent, so the mark is taken back here.
    if (!sent)
        connecting.erase(identifier);
}

// Also cancels an attempt that is still pending or a search for the device. The model hears of the
// disconnection from deviceChanged(), when BlueZ reports Connected as false.
void BlueZCentral::platformDisconnect(const juce::String& identifier)
{
    connecting.erase(identifier);
    if (awaited.erase(identifier.toUpperCase()) > 0)
        updateDiscovery();
    // Closed ahead of the request, so further writes are refused while BlueZ is still
    // disconnecting.
    closeChannels(identifier);
    bus->call(devicePathFor(identifier), kDevice, "Disconnect", {}, {});
}

// ------------------------------------------------------------------------------------------------
void BlueZCentral::busFailed(eState newState, const juce::String& cause)
{
    // Keeps refreshState() from replacing this failure with a state worked out from an old tree.
    objectsKnown = false;
    stateChanged(newState, cause);
}

void BlueZCentral::objectsLoaded(const std::map<juce::String, Interfaces>& loaded)
{
    objects = loaded;
    objectsKnown = true;
    refreshState();
}

// Works out the adapter and the Bluetooth state from the object tree. Runs after the tree is
// loaded and whenever an adapter appears, disappears or changes.
void BlueZCentral::refreshState()
{
    if (!objectsKnown)
        return;
    adapterPath.clear();
    for (auto& [path, interfaces] : objects)
        if (interfaces.count(kAdapter) > 0)
        {
            // The map is sorted by path, so with several adapters the first one is used, for
            // instance hci0 before hci1.
            adapterPath = path;
            break;
        }

    eState newState = BluetoothManager::eStateUnsupported;
    juce::String cause;
    if (adapterPath.isEmpty())
        cause = "no Bluetooth adapter";
    else if (static_cast<bool>(property(findInterface(adapterPath, kAdapter), "Powered")))
        newState = BluetoothManager::eStatePoweredOn;
    else
        newState = BluetoothManager::eStatePoweredOff;

    if (newState != BluetoothManager::eStatePoweredOn)
        discovering = false;  // BlueZ ends a discovery with the adapter
    // The cause is compared too, since one state can have different reasons: "no Bluetooth
    // adapter" and a stopped BlueZ service are both reported as unsupported.
    if (newState != getState() || cause != getStateCause())
        stateChanged(newState, cause);
    // Comes last because it checks getState(): a scan or search requested while the adapter was
    // off starts here.
    updateDiscovery();
}

void BlueZCentral::interfacesAdded(const juce::String& path, const Interfaces& added)
{
    // Creates the object if it is new. BlueZ can also add interfaces to an existing object, so
    // they are merged in and the others are kept.
    auto& interfaces = objects[path];
    for (auto& [name, properties] : added)
        interfaces[name] = properties;

    // Done before the device test below, which depends on adapterPath.
    if (added.count(kAdapter) > 0)
        refreshState();
    const auto device = added.find(kDevice);
    // Service and characteristic objects end here: they are just stored, for resolveServices() to
    // read later.
    if (device == added.end() || adapterPath.isEmpty() || !path.startsWith(adapterPath + "/"))
        return;
    if (scanning && matchesScanFilter(device->second))
        peripheralDiscovered(describe(path), true, static_cast<int>(property(&device->second, "RSSI")));
    // Runs whether or not a scan is active, since an awaited device may turn up without one.
    deviceSeen(path);
}

void BlueZCentral::interfacesRemoved(const juce::String& path, const juce::StringArray& names)
{
    auto it = objects.find(path);
    if (it == objects.end())
        return;
    if (names.contains(kDevice))
    {
        // Taken before the interfaces are erased below, because the address is one of the device's
        // own properties.
        const auto identifier = identifierFor(path);
        if (static_cast<bool>(property(findInterface(path, kDevice), "Connected")))
        {
            // Marked first, so that describe() already reports the device as disconnected while
            // the model handles the event.
            it->second[kDevice]["Connected"] = false;
            closeChannels(identifier);
            peripheralDisconnected(identifier, "removed");
        }
    }
    for (auto& name : names)
        it->second.erase(name);
    if (it->second.empty())
        objects.erase(it);
    // Checked after the erasure, so that refreshState() no longer finds the removed adapter and
    // moves on to another one or to none.
    if (names.contains(kAdapter))
        refreshState();
}

void BlueZCentral::propertiesChanged(const juce::String& path, const juce::String& interface, const Properties& changed,
                                     const juce::StringArray& invalidated)
{
    auto it = objects.find(path);
    // Changes to objects not in the tree are ignored; their values come with the snapshot or with
    // interfacesAdded().
    if (it == objects.end())
        return;
    // The tree is updated before the handlers below run, because they read the current values from
    // it and use `changed` just to see what is new.
    auto& properties = it->second[interface];
    for (auto& [name, value] : changed)
        properties[name] = value;
    for (auto& name : invalidated)
        properties.erase(name);

    if (interface == kAdapter && path == adapterPath)
        refreshState();
    else if (interface == kDevice && adapterPath.isNotEmpty() && path.startsWith(adapterPath + "/"))
        deviceChanged(path, changed);
}

// One signal may carry several properties. They are handled in a fixed order, so that a connection
// is announced before its services.
void BlueZCentral::deviceChanged(const juce::String& path, const Properties& changed)
{
    const auto identifier = identifierFor(path);
    const auto* device = findInterface(path, kDevice);
    if (changed.count("Connected") > 0)
    {
        // The attempt is over whichever way the property went.
        connecting.erase(identifier);
        if (static_cast<bool>(changed.at("Connected")))
            peripheralConnected(identifier);
        else
        {
            closeChannels(identifier);
            peripheralDisconnected(identifier, {});
        }
    }
    // Needs the stored Connected value as well, as this signal may contain ServicesResolved alone.
    if (changed.count("ServicesResolved") > 0 && static_cast<bool>(changed.at("ServicesResolved"))
        && static_cast<bool>(property(device, "Connected")))
        resolveServices(path);
    if (changed.count("Name") > 0)
        peripheralUpdated(identifier);
    if (changed.count("RSSI") > 0)
    {
        deviceSeen(path);
        const int rssi = static_cast<int>(changed.at("RSSI"));
        // During a scan a new signal strength counts as another sighting, provided the device
        // passes the filter; otherwise it is passed on as a reading for a known peripheral.
        if (scanning && device != nullptr && matchesScanFilter(*device))
            peripheralDiscovered(describe(path), true, rssi);
        else
            peripheralReadRSSI(identifier, rssi);
    }
}

// Reports the services and characteristics of a connected device from the object tree, then asks
// for a write channel for each characteristic that takes writes without response. The channels
// arrive later, through writeAcquired() or acquireFailed().
void BlueZCentral::resolveServices(const juce::String& devicePath)
{
    const auto identifier = identifierFor(devicePath);
    closeChannels(identifier);  // acquired anew below
    juce::Array<ServiceInfo> services;
    // Runs parallel to `services`: entry s is the object path of service s, by which its
    // characteristics are found below.
    juce::StringArray servicePaths;
    for (auto& [path, interfaces] : objects)
    {
        const auto it = interfaces.find(kService);
        if (it != interfaces.end() && property(&it->second, "Device").toString() == devicePath)
        {
            services.add({ property(&it->second, "UUID").toString().toUpperCase(),
                           static_cast<bool>(property(&it->second, "Primary")) });
            servicePaths.add(path);
        }
    }
    servicesDiscovered(identifier, services);

    for (int s = 0; s < services.size(); ++s)
    {
        juce::Array<CharacteristicInfo> characteristics;
        juce::StringArray writable;
        for (auto& [path, interfaces] : objects)
        {
            const auto it = interfaces.find(kCharacteristic);
            // Characteristics belong to a service by their Service property, which holds the
            // service's object path.
            if (it == interfaces.end() || property(&it->second, "Service").toString() != servicePaths[s])
                continue;
            const auto flags = property(&it->second, "Flags");
            CharacteristicInfo info;
            info.uuid = property(&it->second, "UUID").toString().toUpperCase();
            info.canRead = listContains(flags, "read");
            info.canWrite = listContains(flags, "write");
            info.canWriteWithoutResponse = listContains(flags, "write-without-response");
            // Indications are offered as notifications; the model does not distinguish the two.
            info.canNotify = listContains(flags, "notify") || listContains(flags, "indicate");
            characteristics.add(info);
            if (info.canWriteWithoutResponse)
                writable.add(path);
        }
        characteristicsDiscovered(identifier, services[s].uuid, characteristics);

        for (auto& characteristicPath : writable)
        {
            // AcquireWrite returns a socket and the MTU, which spares a D-Bus message for each
            // later write. It takes an options map, left empty here.
            const bool sent = bus->call(characteristicPath, kCharacteristic, "AcquireWrite",
                                        [](sdbus::MethodCall& m) { m << RawProperties {}; },
                                        [b = bus.get(), identifier, characteristicPath](sdbus::MethodReply& reply, const sdbus::Error* error) {
                                            if (error != nullptr)
                                            {
                                                b->post([identifier, characteristicPath](BlueZCentral& c) {
                                                    c.acquireFailed(identifier, characteristicPath);
                                                });
                                                return;
                                            }
                                            sdbus::UnixFd fd;
                                            uint16_t mtu = 0;
                                            try
                                            {
                                                reply >> fd >> mtu;
                                            }
                                            catch (const sdbus::Error&)
                                            {
                                                return;
                                            }
                                            // Takes the descriptor away from the UnixFd, which
                                            // would close it at the end of this handler. From here
                                            // on the posted function is responsible for it:
                                            // writeAcquired() closes it or gives it to a channel.
                                            const int owned = fd.release();
                                            b->post([identifier, characteristicPath, owned, mtu](BlueZCentral& c) {
                                                c.writeAcquired(identifier, characteristicPath, owned, mtu);
                                            });
                                        });
            // Without a request there is no reply, so the WriteValue fallback is set up directly.
            if (!sent)
                acquireFailed(identifier, characteristicPath);
        }
    }
}

void BlueZCentral::writeAcquired(const juce::String& identifier, const juce::String& characteristicPath, int fd, int mtu)
{
    const auto devicePath = devicePathFor(identifier);
    // The answer comes some time after the request, and the device may have disconnected
    // meanwhile. An MTU of 3 or less leaves no room for a value, so the socket is given up for the
    // fallback.
    if (!static_cast<bool>(property(findInterface(devicePath, kDevice), "Connected")) || mtu <= kAttHeaderSize)
    {
        ::close(fd);
        if (mtu <= kAttHeaderSize)
            acquireFailed(identifier, characteristicPath);
        return;
    }
    // An MTU of 247 gives 244 bytes per write; 517 would give 514 and is cut to 512.
    addChannel(identifier, characteristicPath, fd, juce::jmin(static_cast<size_t>(mtu - kAttHeaderSize), kMaximumValueLength));
    // Every 20 ms timerCallback() looks for blocked sockets that have room again. closeChannels()
    // stops it with the last channel.
    startTimer(20);
}

void BlueZCentral::acquireFailed(const juce::String& identifier, const juce::String& characteristicPath)
{
    const auto devicePath = devicePathFor(identifier);
    if (!static_cast<bool>(property(findInterface(devicePath, kDevice), "Connected")))
        return;
    // The characteristic cannot be acquired: write through WriteValue ("command"), within the MTU
    // BlueZ reports for it, else the default one.
    const int mtu = static_cast<int>(property(findInterface(characteristicPath, kCharacteristic), "MTU"));
    // A reported MTU of 185 gives 182 bytes, while a missing one converts to 0 and selects the
    // 20-byte default. No timer is started, since a channel without a socket is never marked as
    // blocked.
    addChannel(identifier, characteristicPath, -1,
               mtu > kAttHeaderSize ? juce::jmin(static_cast<size_t>(mtu - kAttHeaderSize), kMaximumValueLength)
                                    : kDefaultWriteLimit);
}

// Registers a way to write to one characteristic; fd -1 stands for WriteValue. The channel takes
// ownership of the descriptor.
void BlueZCentral::addChannel(const juce::String& identifier, const juce::String& characteristicPath, int fd, size_t limit)
{
    const auto* characteristic = findInterface(characteristicPath, kCharacteristic);
    auto channel = std::make_unique<WriteChannel>();
    channel->characteristicPath = characteristicPath;
    // The UUIDs are copied into the channel, so writeWithoutResponse() can find it under
    // channelLock alone, without reading the object tree.
    channel->characteristicUuid = property(characteristic, "UUID").toString().toUpperCase();
    channel->serviceUuid =
        property(findInterface(property(characteristic, "Service").toString(), kService), "UUID").toString().toUpperCase();
    channel->fd = fd;
    {
        const juce::ScopedLock sl(channelLock);
        channels[identifier].push_back(std::move(channel));
    }
    // The device's limit is the smallest of its characteristics'.
    auto& current = writeLimits[identifier];
    // A new entry starts at 0, meaning no limit yet. Channels of 244 and then 20 bytes leave the
    // device at 20, a size that each of them accepts.
    current = current == 0 ? limit : juce::jmin(current, limit);
    peripheralUpdated(identifier);
}

void BlueZCentral::connectFailed(const juce::String& identifier, const juce::String& error)
{
    connecting.erase(identifier);
    peripheralFailedToConnect(identifier, error);
}

void BlueZCentral::busLost(const juce::String& cause)
{
    // Announces the lost connections and clears the tree; the state is then set again with the
    // more precise cause.
    bluezLost();
    stateChanged(BluetoothManager::eStateUnsupported, cause);
}

// Used when BlueZ leaves the bus or the bus itself is lost. If BlueZ returns, ownerSignal() loads
// a fresh tree and the state is worked out anew.
void BlueZCentral::bluezLost()
{
    // Every connection is gone with BlueZ: tell the model before forgetting the objects.
    for (auto& [path, interfaces] : objects)
    {
        auto it = interfaces.find(kDevice);
        if (it != interfaces.end() && static_cast<bool>(property(&it->second, "Connected")))
        {
            it->second["Connected"] = false;
            const auto identifier = identifierFor(path);
            closeChannels(identifier);
            peripheralDisconnected(identifier, "BlueZ stopped");
        }
    }
    objects.clear();
    // Makes refreshState() do nothing until a new tree has been loaded.
    objectsKnown = false;
    connecting.clear();
    scanning = discovering = false;
    stateChanged(BluetoothManager::eStateUnsupported, "the Bluetooth service (BlueZ) is not running");
}

// Destroying the channels closes their sockets. With the limit gone, describe() reports 0 bytes
// until new channels are added. Harmless for a device that has none.
void BlueZCentral::closeChannels(const juce::String& identifier)
{
    writeLimits.erase(identifier);
    const juce::ScopedLock sl(channelLock);
    channels.erase(identifier);
    if (channels.empty())
        stopTimer();
}

// ------------------------------------------------------------------------------------------------
bool BlueZCentral::canSendWriteWithoutResponse(const juce::String& identifier)
{
    // Held while the descriptors are used, so that closeChannels() cannot close one in the middle
    // of a poll or a write.
    const juce::ScopedLock sl(channelLock);
    const auto it = channels.find(identifier);
    if (it == channels.end())
        return false;
    // One usable channel is enough for true, so a single write can still be refused when its own
    // characteristic's socket is full.
    for (auto& channel : it->second)
    {
        if (channel->fd < 0)
            return true;
        // A timeout of 0 makes this a plain query that does not wait.
        pollfd p { channel->fd, POLLOUT, 0 };
        if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0)
            return true;
        // Lets timerCallback() watch this socket and announce the device when it can take data
        // again.
        channel->blocked = true;
    }
    return false;
}

bool BlueZCentral::writeWithoutResponse(const juce::String& identifier, const juce::String& serviceUuid,
                                        const juce::String& characteristicUuid, const juce::MemoryBlock& value)
{
    const juce::ScopedLock sl(channelLock);
    const auto it = channels.find(identifier);
    if (it == channels.end())
        return false;
    for (auto& channel : it->second)
    {
        // Both UUIDs must match, because the same characteristic UUID can occur in more than one
        // service.
        if (!channel->serviceUuid.equalsIgnoreCase(serviceUuid) || !channel->characteristicUuid.equalsIgnoreCase(characteristicUuid))
            continue;
        if (channel->fd < 0)
            return bus->writeCommand(channel->characteristicPath, value);
        // Returns at once when the socket is full, and reports a closed peer as an error instead
        // of raising SIGPIPE.
        const auto sent = ::send(channel->fd, value.getData(), value.getSize(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // Just a write that took the whole value counts as sent.
        if (sent == static_cast<ssize_t>(value.getSize()))
            return true;
        // A full socket is the one failure that passes, so it is marked for the timer. Other
        // errors return false without a later ready notice.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            channel->blocked = true;
        return false;
    }
    return false;
}

void BlueZCentral::timerCallback()
{
    // Collected under the lock and announced after it: a handler may write again or close
    // channels, which must not happen while the lists are being walked.
    juce::StringArray ready;
    {
        const juce::ScopedLock sl(channelLock);
        for (auto& [identifier, list] : channels)
            for (auto& channel : list)
            {
                if (!channel->blocked || channel->fd < 0)
                    continue;
                pollfd p { channel->fd, POLLOUT, 0 };
                if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0)
                {
                    channel->blocked = false;
                    // A device with several unblocked channels gets one notice per tick.
                    ready.addIfNotAlreadyThere(identifier);
                }
            }
    }
    for (auto& identifier : ready)
        readyToSendWriteWithoutResponse(identifier);
}
