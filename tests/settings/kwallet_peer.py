"""A KWallet 5 daemon stand-in for python-dbusmock: one wallet, open to every
caller, that keeps its entries in memory (folder and key to bytes).

With the parameter {"gone": true} it answers a ping but fails to open the
wallet as if it had left the bus in between (ServiceUnknown)."""

import dbus

BUS_NAME = "org.kde.kwalletd5"
MAIN_OBJ = "/modules/kwalletd5"
MAIN_IFACE = "org.kde.KWallet"
SYSTEM_BUS = False


GONE = ('raise dbus.exceptions.DBusException("kwalletd5 left the bus", '
        'name="org.freedesktop.DBus.Error.ServiceUnknown")')


def load(mock, parameters):
    mock.entries = {}
    opening = GONE if parameters.get("gone") else "ret = 7"
    mock.AddMethods(MAIN_IFACE, [
        ("networkWallet", "", "s", 'ret = "kdewallet"'),
        ("localWallet", "", "s", 'ret = "kdewallet"'),
        ("isEnabled", "", "b", "ret = True"),
        ("open", "sxs", "i", opening),
        ("hasFolder", "iss", "b", "ret = any(f == args[1] for f, _ in self.entries)"),
        ("createFolder", "iss", "b", "ret = True"),
        ("hasEntry", "isss", "b", "ret = (args[1], args[2]) in self.entries"),
        ("entryType", "isss", "i", "ret = 2 if (args[1], args[2]) in self.entries else 0"),
        ("readEntry", "isss", "ay", 'ret = dbus.ByteArray(self.entries.get((args[1], args[2]), b""))'),
        ("writeEntry", "issays", "i", "self.entries[(args[1], args[2])] = bytes(args[3]); ret = 0"),
        ("removeEntry", "isss", "i", "self.entries.pop((args[1], args[2]), None); ret = 0"),
    ])
