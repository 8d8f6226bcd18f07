#!/usr/bin/python3
"""Stand-in status-notifier watcher for a headless session bus.

Indicators register with it as they would with a desktop's tray host; tests read
`RegisteredStatusNotifierItems` ("<bus name><object path>" each) to find an item and
then talk to the item itself. Prints "ready" on standard output once the name is owned.
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_IFACE = "org.kde.StatusNotifierWatcher"
DEFAULT_ITEM_PATH = "/StatusNotifierItem"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self._bus = bus
        self._items = []
        self._hosts = []
        super().__init__(dbus.service.BusName(WATCHER_NAME, bus), WATCHER_PATH)
        bus.add_signal_receiver(self._on_owner_changed, "NameOwnerChanged",
                                "org.freedesktop.DBus", "org.freedesktop.DBus",
                                "/org/freedesktop/DBus")

    @dbus.service.method(WATCHER_IFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names either its object path (bus name = caller) or a bus name.
        if service.startswith("/"):
            item = f"{sender}{service}"
        else:
            item = f"{service}{DEFAULT_ITEM_PATH}"
        if item not in self._items:
            self._items.append(item)
            self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER_IFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierHost(self, service, sender=None):
        if sender not in self._hosts:
            self._hosts.append(sender)
            self.StatusNotifierHostRegistered()

    @dbus.service.signal(WATCHER_IFACE, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _on_owner_changed(self, name, _old_owner, new_owner):
        if new_owner or not name.startswith(":"):
            return
        for item in [item for item in self._items if item.startswith(name + "/")]:
            self._items.remove(item)
            self.StatusNotifierItemUnregistered(item)

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self._items, signature="s"),
            # A host is always claimed present: indicators fall back to nothing without one.
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != WATCHER_IFACE or name not in self._properties():
            raise dbus.exceptions.DBusException(
                f"no property {interface}.{name}",
                name="org.freedesktop.DBus.Error.UnknownProperty")
        return self._properties()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties() if interface == WATCHER_IFACE else {}


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    watcher = Watcher(dbus.SessionBus())
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del watcher
    return 0


if __name__ == "__main__":
    sys.exit(main())
