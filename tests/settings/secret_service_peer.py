"""A Secret Service stand-in on the session bus, for keyring tests that need a
keyring to misbehave in ways gnome-keyring does not: a search that hides the
items of a locked collection (as keyrings that cannot see into a locked
database do), and reads that fail or come back empty.

Two collections, "login" (where the default alias points at first) and
"session", keep their items in memory. Sessions are "plain" only. Unlock never
unlocks anything, as when the user dismisses the prompt; the test's own
interface (test.SecretService) changes what the service does:

  HideLocked(b)      searches leave out the items of locked collections
  FailReads(s)       "" reads work; "empty" reads answer no secret; any
                     other text is the D-Bus error that reads fail with
  Reopen()           every collection unlocked, no fault, default -> login
  Secrets() -> aay   every item's secret, locked or not

Run: python3 secret_service_peer.py  (DBUS_SESSION_BUS_ADDRESS names the bus)
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"
SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
ITEM = "org.freedesktop.Secret.Item"
SESSION = "org.freedesktop.Secret.Session"
CONTROL = "test.SecretService"
NO_OBJECT = "org.freedesktop.Secret.Error.NoSuchObject"
LOCKED = "org.freedesktop.Secret.Error.IsLocked"


def error(name, text=""):
    return dbus.exceptions.DBusException(text or name, name=name)


class Properties(dbus.service.Object):
    """An object with read-only properties of one interface."""

    interface = ""

    def properties(self):
        return {}

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        values = self.properties() if interface == self.interface else {}
        if name not in values:
            raise error("org.freedesktop.DBus.Error.UnknownProperty", name)
        return values[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.properties() if interface in ("", self.interface) else {}, signature="sv")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ssv")
    def Set(self, interface, name, value):
        raise error("org.freedesktop.DBus.Error.PropertyReadOnly", name)


class Item(Properties):
    interface = ITEM

    def __init__(self, service, collection, number, attributes, label, secret):
        self.path = "%s/%d" % (collection.path, number)
        super().__init__(service.bus, self.path)
        self.service = service
        self.collection = collection
        self.attributes = dict(attributes)
        self.label = label
        self.secret = bytes(secret)

    def properties(self):
        return {
            "Locked": dbus.Boolean(self.collection.locked),
            "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
            "Label": dbus.String(self.label),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    def secret_struct(self, session):
        return dbus.Struct(
            (dbus.ObjectPath(session), dbus.ByteArray(b""), dbus.ByteArray(self.secret), dbus.String("text/plain")),
            signature="oayays")

    @dbus.service.method(ITEM, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        self.service.check_read(self)
        return self.secret_struct(session)

    @dbus.service.method(ITEM, in_signature="(oayays)")
    def SetSecret(self, secret):
        if self.collection.locked:
            raise error(LOCKED)
        self.secret = bytes(secret[2])

    @dbus.service.method(ITEM, in_signature="", out_signature="o")
    def Delete(self):
        if self.collection.locked:
            raise error(LOCKED)
        self.collection.items.remove(self)
        self.remove_from_connection()
        return dbus.ObjectPath("/")


class Collection(Properties):
    interface = COLLECTION
    SUPPORTS_MULTIPLE_OBJECT_PATHS = True

    def __init__(self, service, name):
        self.path = "%s/collection/%s" % (ROOT, name)
        super().__init__(service.bus, self.path)
        self.service = service
        self.name = name
        self.locked = False
        self.items = []
        self.numbers = 0

    def properties(self):
        return {
            "Items": dbus.Array([dbus.ObjectPath(i.path) for i in self.items], signature="o"),
            "Label": dbus.String(self.name),
            "Locked": dbus.Boolean(self.locked),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    def matching(self, attributes):
        return [i for i in self.items if all(i.attributes.get(k) == v for k, v in attributes.items())]

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributes):
        if self.locked and self.service.hide_locked:
            return dbus.Array([], signature="o")
        return dbus.Array([dbus.ObjectPath(i.path) for i in self.matching(attributes)], signature="o")

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        if self.locked:
            raise error(LOCKED)
        attributes = dict(properties.get(ITEM + ".Attributes", {}))
        label = str(properties.get(ITEM + ".Label", ""))
        existing = self.matching(attributes) if replace else []
        if existing:
            existing[0].secret = bytes(secret[2])
            existing[0].label = label
            return dbus.ObjectPath(existing[0].path), dbus.ObjectPath("/")
        self.numbers += 1
        item = Item(self.service, self, self.numbers, attributes, label, secret[2])
        self.items.append(item)
        return dbus.ObjectPath(item.path), dbus.ObjectPath("/")

    @dbus.service.method(COLLECTION, in_signature="", out_signature="o")
    def Delete(self):
        raise error("org.freedesktop.DBus.Error.NotSupported")


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Service(Properties):
    interface = SERVICE

    def __init__(self, bus):
        self.bus = bus
        super().__init__(bus, ROOT)
        self.collections = {name: Collection(self, name) for name in ("login", "session")}
        self.aliases = {}
        self.sessions = 0
        self.hide_locked = False
        self.read_failure = ""
        self.set_alias("default", self.collections["login"])

    def properties(self):
        return {
            "Collections": dbus.Array([dbus.ObjectPath(c.path) for c in self.collections.values()], signature="o"),
        }

    def set_alias(self, name, collection):
        path = "%s/aliases/%s" % (ROOT, name)
        old = self.aliases.get(name)
        if old is not None:
            old.remove_from_connection(path=path)
        self.aliases[name] = collection
        collection.add_to_connection(self.bus, path)

    def object_at(self, path):
        for collection in self.collections.values():
            if path == collection.path:
                return collection
            for item in collection.items:
                if path == item.path:
                    return item
        for name, collection in self.aliases.items():
            if path == "%s/aliases/%s" % (ROOT, name):
                return collection
        return None

    def check_read(self, item):
        if item.collection.locked:
            raise error(LOCKED)
        if self.read_failure and self.read_failure != "empty":
            raise error(self.read_failure)

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, value):
        if algorithm != "plain":
            raise error("org.freedesktop.DBus.Error.NotSupported", algorithm)
        self.sessions += 1
        path = "%s/session/s%d" % (ROOT, self.sessions)
        Session(self.bus, path)
        return dbus.String("", variant_level=1), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        unlocked, locked = [], []
        for collection in self.collections.values():
            if collection.locked and self.hide_locked:
                continue
            found = [dbus.ObjectPath(i.path) for i in collection.matching(attributes)]
            (locked if collection.locked else unlocked).extend(found)
        return dbus.Array(unlocked, signature="o"), dbus.Array(locked, signature="o")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        # Like a prompt the user dismissed: what was locked stays locked.
        done = []
        for path in objects:
            thing = self.object_at(path)
            collection = thing if isinstance(thing, Collection) else getattr(thing, "collection", None)
            if collection is not None and not collection.locked:
                done.append(dbus.ObjectPath(path))
        return dbus.Array(done, signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Lock(self, objects):
        done = []
        for path in objects:
            thing = self.object_at(path)
            collection = thing if isinstance(thing, Collection) else getattr(thing, "collection", None)
            if collection is not None:
                collection.locked = True
                done.append(dbus.ObjectPath(path))
        return dbus.Array(done, signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        secrets = {}
        for path in items:
            item = self.object_at(path)
            if not isinstance(item, Item) or item.collection.locked:
                continue
            self.check_read(item)
            if self.read_failure != "empty":
                secrets[dbus.ObjectPath(path)] = item.secret_struct(session)
        return dbus.Dictionary(secrets, signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        collection = self.aliases.get(name)
        return dbus.ObjectPath(collection.path if collection else "/")

    @dbus.service.method(SERVICE, in_signature="so")
    def SetAlias(self, name, path):
        collection = self.object_at(path)
        if not isinstance(collection, Collection):
            raise error(NO_OBJECT, path)
        self.set_alias(name, collection)

    @dbus.service.method(SERVICE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, properties, alias):
        raise error("org.freedesktop.DBus.Error.NotSupported")

    @dbus.service.method(CONTROL, in_signature="b")
    def HideLocked(self, hide):
        self.hide_locked = bool(hide)

    @dbus.service.method(CONTROL, in_signature="s")
    def FailReads(self, failure):
        self.read_failure = str(failure)

    @dbus.service.method(CONTROL)
    def Reopen(self):
        for collection in self.collections.values():
            collection.locked = False
        self.hide_locked = False
        self.read_failure = ""
        self.set_alias("default", self.collections["login"])

    @dbus.service.method(CONTROL, out_signature="aay")
    def Secrets(self):
        return dbus.Array([dbus.ByteArray(i.secret) for c in self.collections.values() for i in c.items],
                          signature="ay")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Service(bus)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    sys.exit(main())
