"""A virtual X server of a run's own, started so that runs in parallel never meet.

The server chooses its display number itself (-displayfd: it binds the first free one and writes the number once it
accepts connections), so two runs starting at once cannot pick the same number, nor be handed a number no server
took; nothing is waited for but the server's own word. Its cookie lives in a private file written before the server
starts, as an entry for any display, so neither side needs the number in advance."""
import atexit
import os
import select
import shutil
import struct
import subprocess
import tempfile
import time

START_TIMEOUT_S = 60  # a loaded machine may take a while to start a server
_FAMILY_WILD = 0xFFFF
_COOKIE = b"MIT-MAGIC-COOKIE-1"


def authority_entry(cookie, display=b""):
    """One entry of an X authority file: any address; `display` empty matches every display number."""
    entry = struct.pack(">H", _FAMILY_WILD)
    for field in (b"", display, _COOKIE, cookie):
        entry += struct.pack(">H", len(field)) + field
    return entry


class Display:
    def __init__(self, process, number, folder):
        self.process = process
        self.number = number
        self.folder = folder
        self.name = ":%d" % number
        self.authority = os.path.join(folder, "authority")

    def environment(self):
        return {"DISPLAY": self.name, "XAUTHORITY": self.authority}

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def start(screen, depth=24, timeout=START_TIMEOUT_S):
    """Starts Xvfb with one screen of `screen` (width, height) and returns it once it accepts connections; it is
    stopped when this process exits. Raises RuntimeError with the server's words when it does not come up."""
    folder = tempfile.mkdtemp(prefix="dorvane-display-")
    authority = os.path.join(folder, "authority")
    descriptor = os.open(authority, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "wb") as out:
        out.write(authority_entry(os.urandom(16)))
    log_path = os.path.join(folder, "xvfb.log")
    read_end, write_end = os.pipe()
    try:
        with open(log_path, "wb") as log:
            process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-auth", authority, "-nolisten", "tcp",
                                        "-screen", "0", "%dx%dx%d" % (screen[0], screen[1], depth)],
                                       pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    finally:
        os.close(write_end)
    try:
        number = _read_number(read_end, timeout)
    finally:
        os.close(read_end)
    if number is None:
        if process.poll() is None:
            process.kill()
        process.wait()
        with open(log_path, encoding="utf-8", errors="replace") as log:
            said = log.read()[-2000:].strip()
        shutil.rmtree(folder, ignore_errors=True)
        raise RuntimeError("Xvfb gave no display within %d s (status %s)%s" % (
            timeout, process.returncode, ", it said: " + said if said else ""))
    display = Display(process, number, folder)
    atexit.register(display.stop)
    return display


def _read_number(fd, timeout):
    """The display number the server writes when it is ready; None when it ends or stays silent."""
    deadline = time.monotonic() + timeout
    text = b""
    while not text.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            return None
        chunk = os.read(fd, 32)
        if not chunk:
            return None
        text += chunk
    return int(text) if text.strip().isdigit() else None
