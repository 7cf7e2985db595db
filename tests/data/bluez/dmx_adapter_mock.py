'''BlueZ mock for the Bluetooth LE DMX output's tests: python-dbusmock's bluez5 template plus
Bluetooth LE DMX adapters with their GATT service and characteristic.

Mock methods (interface org.kelvadmx.Mock, on /):
  AddDMXAdapter(adapter, address, name, acquire, mtu) -> device path
      An advertising adapter seen by a scan. With acquire, its DMX characteristic hands out a
      socket through AcquireWrite with that MTU; without, AcquireWrite fails and only WriteValue
      works (the characteristic then reports the MTU as a property).
  DropDevice(address)   the adapter goes out of range: disconnected, its socket closed
  GetWritten(address) -> aay   every value written to its DMX characteristic since the last call
  GetConnectCount(address) -> u
'''

import os
import socket

import dbus

from dbusmock import mockobject
from dbusmock.templates import bluez5
from dbusmock.templates.bluez5 import AddAdapter, RemoveAdapter  # noqa: F401 (mock methods)

BUS_NAME = bluez5.BUS_NAME
MAIN_OBJ = bluez5.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MOCK_IFACE = 'org.kelvadmx.Mock'
OBJECT_MANAGER_IFACE = 'org.freedesktop.DBus.ObjectManager'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHARACTERISTIC_IFACE = 'org.bluez.GattCharacteristic1'

ADVERTISED_SERVICE = '33b5376d-0942-1f91-379b-ac5af36b9efa'
DMX_SERVICE = 'bfa00000-247d-6e1c-448c-223dfa0bd00c'
DMX_CHARACTERISTIC = 'bfa00001-247d-6e1c-448c-223dfa0bd00c'

adapters = {}  # address -> state


def load(mock, parameters):
    bluez5.load(mock, parameters)


def _device_path(adapter, address):
    return '/org/bluez/' + adapter + '/dev_' + address.replace(':', '_').upper()


def _state_for_path(path):
    for state in adapters.values():
        if path.startswith(state['path']):
            return state
    raise dbus.exceptions.DBusException('no such adapter', name='org.bluez.Error.DoesNotExist')


def _drain(state):
    sock = state.get('socket')
    if sock is None:
        return
    while True:
        try:
            data = sock.recv(4096)
        except BlockingIOError:
            return
        except OSError:
            return
        if not data:
            return
        state['written'].append(bytes(data))


def _set_connected(state, connected):
    device = mockobject.objects[state['path']]
    device.UpdateProperties(DEVICE_IFACE, {
        'Connected': dbus.Boolean(connected, variant_level=1),
        'ServicesResolved': dbus.Boolean(connected, variant_level=1),
    })


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='')
def Connect(device):
    state = _state_for_path(device.path)
    if device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Already Connected', name='org.bluez.Error.AlreadyConnected')
    if not state['in_range']:
        raise dbus.exceptions.DBusException('Page Timeout', name='org.bluez.Error.Failed')
    state['connects'] += 1
    _set_connected(state, True)


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='')
def Disconnect(device):
    state = _state_for_path(device.path)
    _close_socket(state)
    if device.props[DEVICE_IFACE]['Connected']:
        _set_connected(state, False)


def _close_socket(state):
    _drain(state)
    if state.get('socket') is not None:
        state['socket'].close()
        state['socket'] = None


@dbus.service.method(CHARACTERISTIC_IFACE, in_signature='a{sv}', out_signature='hq')
def AcquireWrite(characteristic, _options):
    state = _state_for_path(characteristic.path)
    if not state['acquire']:
        raise dbus.exceptions.DBusException('Not supported', name='org.bluez.Error.NotSupported')
    _close_socket(state)
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    ours.setblocking(False)
    state['socket'] = ours
    fd = dbus.types.UnixFd(theirs.fileno())
    theirs.close()
    return (fd, dbus.UInt16(state['mtu']))


@dbus.service.method(CHARACTERISTIC_IFACE, in_signature='aya{sv}', out_signature='')
def WriteValue(characteristic, value, options):
    state = _state_for_path(characteristic.path)
    if str(options.get('type', '')) != 'command':
        raise dbus.exceptions.DBusException('Write type not allowed', name='org.bluez.Error.NotPermitted')
    state['written'].append(bytes(value))


@dbus.service.method(MOCK_IFACE, in_signature='sssbq', out_signature='s')
def AddDMXAdapter(self, adapter, address, name, acquire, mtu):
    path = _device_path(adapter, address)
    adapters[address.upper()] = {'path': path, 'acquire': bool(acquire), 'mtu': int(mtu), 'socket': None,
                                 'written': [], 'connects': 0, 'in_range': True}
    self.AddObject(path, DEVICE_IFACE, {
        'Address': dbus.String(address.upper(), variant_level=1),
        'AddressType': dbus.String('random', variant_level=1),
        'Name': dbus.String(name, variant_level=1),
        'Alias': dbus.String(name, variant_level=1),
        'Adapter': dbus.ObjectPath('/org/bluez/' + adapter, variant_level=1),
        'Paired': dbus.Boolean(False, variant_level=1),
        'Connected': dbus.Boolean(False, variant_level=1),
        'ServicesResolved': dbus.Boolean(False, variant_level=1),
        'RSSI': dbus.Int16(-48, variant_level=1),
        'UUIDs': dbus.Array([ADVERTISED_SERVICE], signature='s', variant_level=1),
    }, [])
    device = mockobject.objects[path]
    device.AddMethods(DEVICE_IFACE, [('Connect', '', '', Connect), ('Disconnect', '', '', Disconnect)])

    service_path = path + '/service0010'
    self.AddObject(service_path, SERVICE_IFACE, {
        'UUID': dbus.String(DMX_SERVICE, variant_level=1),
        'Primary': dbus.Boolean(True, variant_level=1),
        'Device': dbus.ObjectPath(path, variant_level=1),
    }, [])
    characteristic_path = service_path + '/char0011'
    self.AddObject(characteristic_path, CHARACTERISTIC_IFACE, {
        'UUID': dbus.String(DMX_CHARACTERISTIC, variant_level=1),
        'Service': dbus.ObjectPath(service_path, variant_level=1),
        'Flags': dbus.Array(['write-without-response'], signature='s', variant_level=1),
        'WriteAcquired': dbus.Boolean(False, variant_level=1),
        'MTU': dbus.UInt16(int(mtu), variant_level=1),
    }, [])
    characteristic = mockobject.objects[characteristic_path]
    characteristic.AddMethods(CHARACTERISTIC_IFACE, [('AcquireWrite', 'a{sv}', 'hq', AcquireWrite),
                                                     ('WriteValue', 'aya{sv}', '', WriteValue)])

    manager = mockobject.objects['/']
    for object_path in (path, service_path, characteristic_path):
        obj = mockobject.objects[object_path]
        manager.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}', [
            dbus.ObjectPath(object_path), {obj.interface: obj.props[obj.interface]}])
    return path


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def DropDevice(_self, address):
    state = adapters[address.upper()]
    _close_socket(state)
    device = mockobject.objects[state['path']]
    if device.props[DEVICE_IFACE]['Connected']:
        _set_connected(state, False)


@dbus.service.method(MOCK_IFACE, in_signature='sb', out_signature='')
def SetInRange(_self, address, in_range):
    adapters[address.upper()]['in_range'] = bool(in_range)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='aay')
def GetWritten(_self, address):
    state = adapters[address.upper()]
    _drain(state)
    written = state['written']
    state['written'] = []
    return dbus.Array([dbus.ByteArray(w) for w in written], signature='ay')


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='u')
def GetConnectCount(_self, address):
    return dbus.UInt32(adapters[address.upper()]['connects'])
