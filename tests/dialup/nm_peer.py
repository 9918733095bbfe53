#!/usr/bin/python3
"""Shapes the NetworkManager test peer (python-dbusmock's networkmanager
template) on a private bus, over D-Bus only.

  nm_peer.py ADDRESS wait               until the peer answers
  nm_peer.py ADDRESS add KIND...        one device, profile and active connection
                                        per KIND; prints the active paths in order
  nm_peer.py ADDRESS many N KIND        N active connections of KIND on one device
  nm_peer.py ADDRESS behave MODE        how DeactivateConnection answers:
                                        strict  like NetworkManager (object path only,
                                                ConnectionNotActive for unknown paths)
                                        deny    PermissionDenied for every call
                                        stall   never answers
                                        slow MS like strict, each answer MS late
  nm_peer.py ADDRESS calls              DeactivateConnection calls received, one
                                        "SIGNATURE PATH" line each, in order
  nm_peer.py ADDRESS active             the active connection paths
  nm_peer.py ADDRESS send-string PATH   DeactivateConnection with a string argument

KIND: pppoe gsm cdma adsl bluetooth-dun bluetooth-pan wifi ethernet vpn.
"""
import sys
import time
import uuid

import dbus

NM = 'org.freedesktop.NetworkManager'
MANAGER = '/org/freedesktop/NetworkManager'
SETTINGS = '/org/freedesktop/NetworkManager/Settings'
DEVICE = 'org.freedesktop.NetworkManager.Device'
MOCK = 'org.freedesktop.DBus.Mock'
PROPS = 'org.freedesktop.DBus.Properties'
TEST = 'org.pemtak.Test'

# kind: (connection.type, NMDeviceType, extra profile settings)
KINDS = {
    'pppoe': ('pppoe', 1, {'pppoe': {'username': 'dsl@isp.example'}, 'ppp': {}}),
    'gsm': ('gsm', 8, {'gsm': {'apn': 'internet'}}),
    'cdma': ('cdma', 8, {'cdma': {'number': '#777'}}),
    'adsl': ('adsl', 12, {'adsl': {'username': 'adsl@isp.example', 'protocol': 'pppoa'}}),
    'bluetooth-dun': ('bluetooth', 5, {'bluetooth': {'type': 'dun',
                                                     'bdaddr': dbus.ByteArray(b'\x00\x1a\x7d\x01\x02\x03')},
                                       'gsm': {'apn': 'internet'}}),
    'bluetooth-pan': ('bluetooth', 5, {'bluetooth': {'type': 'panu',
                                                     'bdaddr': dbus.ByteArray(b'\x00\x1a\x7d\x04\x05\x06')}}),
    'wifi': ('802-11-wireless', 2, {'802-11-wireless': {'ssid': dbus.ByteArray(b'home'),
                                                        'mode': 'infrastructure'}}),
    'ethernet': ('802-3-ethernet', 1, {'802-3-ethernet': {}}),
    'vpn': ('vpn', 1, {'vpn': {'service-type': 'org.freedesktop.NetworkManager.openvpn'}}),
}

# Runs inside the peer for every DeactivateConnection: note the argument's
# wire type (dbusmock converts it to the declared type before logging), then
# answer as the mode says.
RECORD = '''
raw = m_args[0] if m_args else ''
if not hasattr(self, 'pemtak_calls'):
    self.pemtak_calls = []
self.pemtak_calls.append(('o' if isinstance(raw, dbus.ObjectPath) else 's', str(raw)))
'''
ANSWERS = {
    'strict': RECORD + '''
if not isinstance(raw, dbus.ObjectPath):
    raise dbus.exceptions.DBusException('Type of message, "(s)", does not match expected type "(o)"',
                                        name='org.freedesktop.DBus.Error.InvalidArgs')
if args[0] not in self.Get('org.freedesktop.NetworkManager', 'ActiveConnections'):
    raise dbus.exceptions.DBusException('Not active', name='org.freedesktop.NetworkManager.ConnectionNotActive')
self.deactivate_connection(self, args[0])
''',
    'deny': RECORD + '''
raise dbus.exceptions.DBusException('Not authorized to deactivate connections',
                                    name='org.freedesktop.NetworkManager.PermissionDenied')
''',
    'stall': RECORD + '''
time.sleep(60)
''',
}
ANSWERS['slow'] = 'time.sleep(%f)\n' + ANSWERS['strict']


def sv(d):
    return dbus.Dictionary(d, signature='sv')


def mock(bus, path):
    return dbus.Interface(bus.get_object(NM, path), MOCK)


def add_device(bus, device_type):
    path = '/org/freedesktop/NetworkManager/Devices/pemtak' + uuid.uuid4().hex[:8]
    mock(bus, '/org/freedesktop').AddObject(path, DEVICE, sv({
        'DeviceType': dbus.UInt32(device_type),
        'State': dbus.UInt32(30),
        'StateReason': dbus.Struct((dbus.UInt32(30), dbus.UInt32(0)), signature='uu'),
        'Interface': path.rsplit('/', 1)[1],
        'IpInterface': '',
        'ActiveConnection': dbus.ObjectPath('/'),
        'AvailableConnections': dbus.Array([], signature='o'),
        'Managed': True,
    }), dbus.Array([], signature='(ssss)'))
    manager = bus.get_object(NM, MANAGER)
    devices = list(manager.Get(NM, 'Devices', dbus_interface=PROPS)) + [dbus.ObjectPath(path)]
    manager.Set(NM, 'Devices', dbus.Array(devices, signature='o'), dbus_interface=PROPS)
    return path


def add_active(bus, kind, device, n):
    ctype, _, extra = KINDS[kind]
    settings = {'connection': sv({'id': '%s %d' % (kind, n), 'uuid': str(uuid.uuid4()), 'type': ctype,
                                  'autoconnect': False})}
    settings.update({k: sv(v) for k, v in extra.items()})
    profile = dbus.Interface(bus.get_object(NM, SETTINGS), 'org.freedesktop.NetworkManager.Settings').AddConnection(
        dbus.Dictionary(settings, signature='sa{sv}'))
    return mock(bus, '/org/freedesktop').AddActiveConnection(
        [device], profile, '/', 'pemtak' + uuid.uuid4().hex[:8], dbus.UInt32(2))


def active(bus):
    return [str(p) for p in bus.get_object(NM, MANAGER).Get(NM, 'ActiveConnections', dbus_interface=PROPS)]


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    bus = dbus.bus.BusConnection(argv[1])
    command, rest = argv[2], argv[3:]
    if command == 'wait':
        deadline = time.monotonic() + 10
        while True:
            try:
                bus.get_object(NM, MANAGER).Get(NM, 'Version', dbus_interface=PROPS)
                break
            except dbus.exceptions.DBusException:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        mock(bus, MANAGER).AddMethod(TEST, 'Calls', '', 'a(ss)', "ret = getattr(self, 'pemtak_calls', [])")
    elif command == 'add':
        for n, kind in enumerate(rest):
            print(add_active(bus, kind, add_device(bus, KINDS[kind][1]), n))
    elif command == 'many':
        count, kind = int(rest[0]), rest[1]
        device = add_device(bus, KINDS[kind][1])
        for n in range(count):
            add_active(bus, kind, device, n)
    elif command == 'behave':
        code = ANSWERS[rest[0]]
        if rest[0] == 'slow':
            code = code % (int(rest[1]) / 1000)
        mock(bus, MANAGER).AddMethod(NM, 'DeactivateConnection', 'o', '', code)
    elif command == 'calls':
        for signature, path in bus.get_object(NM, MANAGER).Calls(dbus_interface=TEST):
            print(signature, path)
    elif command == 'active':
        for path in active(bus):
            print(path)
    elif command == 'send-string':
        try:
            bus.get_object(NM, MANAGER).DeactivateConnection(dbus.String(rest[0]), signature='s',
                                                             dbus_interface=NM)
        except dbus.exceptions.DBusException as e:
            print(e.get_dbus_name())
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
