"""A stand-in for logind on a private system bus: it owns org.freedesktop.login1 and emits PrepareForSleep.
An impostor, a second client of the same bus that does not own the name, emits the same signal."""
import subprocess

import dbus
import dbus.lowlevel

SERVICE = "org.freedesktop.login1"
PATH = "/org/freedesktop/login1"
INTERFACE = "org.freedesktop.login1.Manager"


class PrivateSystemBus:
    """A dbus-daemon of its own (session rules: any client may own any name), ended by close()."""

    def __init__(self):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                        stdout=subprocess.PIPE, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("the private system bus did not start")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def _prepare_for_sleep(connection, sleeping):
    message = dbus.lowlevel.SignalMessage(PATH, INTERFACE, "PrepareForSleep")
    message.append(dbus.Boolean(sleeping), signature="b")
    connection.send_message(message)
    connection.flush()


class FakeLogind:
    def __init__(self, address):
        self.connection = dbus.bus.BusConnection(address)
        reply = self.connection.request_name(SERVICE, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        if reply != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
            raise RuntimeError("cannot own " + SERVICE)
        self.impostor = dbus.bus.BusConnection(address)

    def sleep(self):
        _prepare_for_sleep(self.connection, True)

    def wake(self):
        _prepare_for_sleep(self.connection, False)

    def impostor_sleep(self):
        _prepare_for_sleep(self.impostor, True)

    def close(self):
        self.impostor.close()
        self.connection.close()
