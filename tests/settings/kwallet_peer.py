"""A KWallet 5 daemon stand-in for python-dbusmock: one wallet, open to every
caller, that keeps its entries in memory (folder and key to bytes)."""

import dbus

BUS_NAME = "org.kde.kwalletd5"
MAIN_OBJ = "/modules/kwalletd5"
MAIN_IFACE = "org.kde.KWallet"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.entries = {}
    mock.AddMethods(MAIN_IFACE, [
        ("networkWallet", "", "s", 'ret = "kdewallet"'),
        ("localWallet", "", "s", 'ret = "kdewallet"'),
        ("isEnabled", "", "b", "ret = True"),
        ("open", "sxs", "i", "ret = 7"),
        ("hasFolder", "iss", "b", "ret = any(f == args[1] for f, _ in self.entries)"),
        ("createFolder", "iss", "b", "ret = True"),
        ("hasEntry", "isss", "b", "ret = (args[1], args[2]) in self.entries"),
        ("entryType", "isss", "i", "ret = 2 if (args[1], args[2]) in self.entries else 0"),
        ("readEntry", "isss", "ay", 'ret = dbus.ByteArray(self.entries.get((args[1], args[2]), b""))'),
        ("writeEntry", "issays", "i", "self.entries[(args[1], args[2])] = bytes(args[3]); ret = 0"),
        ("removeEntry", "isss", "i", "self.entries.pop((args[1], args[2]), None); ret = 0"),
    ])
