"""The frame every end-to-end driver runs in: its steps printed as they happen, one watchdog, nothing left behind.

A driver calls `enter()` before anything else. Started by CTest, that call becomes the run's supervisor and never
returns: it forks a keeper, which leads a session of its own, adopts every process orphaned below it (so daemons
that detach, such as a keyring daemon or a bus started on demand, stay in reach) and runs the driver again inside
it, with a private keyring when asked. The supervisor relays the run's output as it comes, byte for byte. When the
driver ends, the keeper gives what it left a moment to end by itself, names and ends the rest, and exits with the
driver's status; when the supervisor goes, however it goes (CTest kills it at its limit with SIGKILL), the keeper
ends everything at once. Before CTest's limit the supervisor's watchdog prints the last step and the processes
still running, asks the driver for its threads' stacks and ends the run.

Inside, `enter()` starts the run's own virtual X server when asked and returns the driver's arguments.

Before the run the supervisor measures how slow the machine is at that moment (`slowness()`: a few processes of
fixed work, timed against the machine the drivers' time limits were set on; at least 1) and hands the factor to
everything the run starts; the drivers' time limits are multiplied by it (`scaled()`), so a machine with fewer or
busier cores gets longer limits instead of failures. DORVANE_E2E_SLOWNESS, when set, is taken as the factor.

The run's temporary files (TMPDIR) are in a folder of its own, removed with the run however it ends, unless
DORVANE_E2E_KEEP is set.

DORVANE_E2E_WATCHDOG: seconds the supervisor lets a run take (CTest's limit less a margin; 540 by default)."""
import ctypes
import faulthandler
import os
import select
import shutil
import signal
import sys
import tempfile
import time

import virtual_display

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_KEYRING = os.path.normpath(os.path.join(HERE, "..", "..", "scripts", "with-keyring"))

INSIDE = "DORVANE_E2E_INSIDE"
STARTED = "DORVANE_E2E_STARTED"
WATCHDOG = "DORVANE_E2E_WATCHDOG"
DEFAULT_WATCHDOG_S = 540
SLOWNESS = "DORVANE_E2E_SLOWNESS"

STEP = "-- step "
NOTE = "note: "

# What is left once the driver has ended may still be on its way out (a filter reading the last of a pipe, a keyring
# daemon whose bus just went): it gets this long before it is ended and named.
SETTLE_S = 3.0
# A process asked to end (SIGTERM) gets this long before SIGKILL.
TERM_GRACE_S = 5.0
# After the watchdog has asked for the driver's stacks, at most this long for them to come out.
STACKS_S = 3.0
# How long the supervisor reads on, beyond the keeper's own bounds, before it stops waiting for the run's end.
DRAIN_S = 5.0

_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36


_LOADED = time.monotonic()


def elapsed():
    """Seconds since the supervisor started the run (CLOCK_MONOTONIC is one clock for every process)."""
    started = os.environ.get(STARTED)
    return time.monotonic() - (float(started) if started else _LOADED)


def step(text):
    """Says what the run does next, at once, with the time into the run; the watchdog names the last one."""
    print("%s[%6.1f s] %s" % (STEP, elapsed(), text), flush=True)


def note(text):
    """Something the run could not check or had to mend, which passes but belongs in its summary."""
    print(NOTE + text, flush=True)


# ---- the machine's speed ---------------------------------------------------------------------------------------

# The fixed work: a pure Python loop that took REFERENCE_S of one core on the machine where the drivers' limits were
# set (8 cores, the sanitizers' build). CALIBRATION_JOBS processes run it at once, as the program's threads, the X
# server and the driver run at once: on two cores they take twice as long, on busy cores longer still.
CALIBRATION_ROUNDS = 2000000
CALIBRATION_JOBS = 4
REFERENCE_S = 0.115
CALIBRATION_TRIES = 3


def _calibration_work():
    total = 0
    for i in range(CALIBRATION_ROUNDS):
        total += i * i % 7
    return total


def time_jobs(jobs):
    """Seconds `jobs` processes take to do the fixed work at once (the median of a few tries)."""
    tries = []
    for _ in range(CALIBRATION_TRIES):
        started = time.monotonic()
        children = []
        for _ in range(jobs):
            pid = os.fork()
            if pid == 0:
                try:
                    _calibration_work()
                finally:
                    os._exit(0)
            children.append(pid)
        for pid in children:
            os.waitpid(pid, 0)
        tries.append(time.monotonic() - started)
    return sorted(tries)[len(tries) // 2]


def measure_slowness():
    """(factor, seconds): how many times longer than on the reference machine the fixed work of the jobs took
    here now (at least 1), and how long it took."""
    took = time_jobs(CALIBRATION_JOBS)
    return max(1.0, took / REFERENCE_S), took


def slowness():
    """The run's factor for its time limits: DORVANE_E2E_SLOWNESS (the supervisor measures it once and hands it to
    the run; a value set before is used as it is), else measured now and kept there."""
    given = os.environ.get(SLOWNESS)
    if given:
        try:
            return max(1.0, float(given))
        except ValueError:
            pass
    factor, _ = measure_slowness()
    os.environ[SLOWNESS] = "%.2f" % factor
    return factor


def scaled(seconds):
    """A time limit set on the reference machine, for this one."""
    return seconds * slowness()


# ---- processes ------------------------------------------------------------------------------------------------

def _stat(pid):
    """(parent pid, state) of a process from /proc; None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat:
            fields = stat.read().rsplit(b")", 1)[1].split()
        return int(fields[1]), fields[0].decode()
    except (OSError, IndexError, ValueError):
        return None


def tree(root):
    """(pid, depth) of the living processes below `root`, each followed by its own (zombies are dead: left out)."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = _stat(int(name))
            if stat and stat[1] != "Z":
                children.setdefault(stat[0], []).append(int(name))
    found, stack = [], [(child, 1) for child in sorted(children.get(root, []), reverse=True)]
    while stack:
        pid, depth = stack.pop()
        found.append((pid, depth))
        stack.extend((child, depth + 1) for child in sorted(children.get(pid, []), reverse=True))
    return found


def descendants(root):
    return [pid for pid, _ in tree(root)]


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            return [part.decode(errors="replace") for part in cmdline.read().split(b"\0")[:-1]]
    except OSError:
        return []


def describe(pids, depths=None):
    """One line a process: pid, parent, state, seconds it has run and its command line (shortened), indented by
    its depth in `depths` when given."""
    ticks = os.sysconf("SC_CLK_TCK")
    with open("/proc/uptime") as uptime:
        now = float(uptime.read().split()[0])
    lines = []
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid, "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
            ppid, state, age = int(fields[1]), fields[0].decode(), now - int(fields[19]) / ticks
        except (OSError, IndexError, ValueError):
            continue
        line = "  " * (depths or {}).get(pid, 0) + (" ".join(command_line(pid)) or "?")
        lines.append("%7d %7d %s %7.1f s  %s" % (pid, ppid, state, age, line[:200]))
    return lines


def _reap():
    """Collects the ends of finished children (orphans adopted included) without waiting."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def _wait_gone(root, seconds):
    deadline = time.monotonic() + seconds
    while True:
        _reap()
        left = descendants(root)
        if not left or time.monotonic() >= deadline:
            return left
        time.sleep(0.05)


def end_all(root, settle=0.0, say=None, at_once=False):
    """Ends every process below `root`: after `settle` seconds to end by itself, SIGTERM, then SIGKILL (`at_once`:
    SIGKILL only). `say` is given the lines naming what was still running when the settling was over."""
    left = _wait_gone(root, settle)
    if left and say:
        say(describe(left))
    signals = ((signal.SIGKILL, TERM_GRACE_S),) if at_once else (
        (signal.SIGTERM, TERM_GRACE_S), (signal.SIGKILL, TERM_GRACE_S))
    for sig, grace in signals:
        for pid in left:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        left = _wait_gone(root, grace)
        if not left:
            return
    # Started while the others were being ended: killed until none is left.
    for _ in range(20):
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        left = _wait_gone(root, 0.5)
        if not left:
            return


def _prctl(option, value):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(option, value, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(%d)" % option)


# ---- the keeper -----------------------------------------------------------------------------------------------

class _Ending(Exception):
    pass


def _write(text):
    """To the relay; nothing when the supervisor is gone (the keeper still has to end everything)."""
    try:
        os.write(1, text.encode())
    except OSError:
        pass


def _remove(folder):
    if not os.environ.get("DORVANE_E2E_KEEP"):
        shutil.rmtree(folder, ignore_errors=True)


def keep(command, env, supervisor, folder):
    """The keeper's life in the forked child: never returns."""
    code = 1
    try:
        os.setsid()
        _prctl(_PR_SET_CHILD_SUBREAPER, 1)
        _prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)

        def on_signal(signum, frame):
            raise _Ending()
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(signum, on_signal)
        if os.getppid() != supervisor:  # gone before the parent-death signal was set
            raise _Ending()
        driver = os.fork()
        if driver == 0:
            for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                signal.signal(signum, signal.SIG_DFL)
            try:
                os.execvpe(command[0], command, env)
            except OSError as error:
                _write("e2e runner: cannot start %s: %s\n" % (command[0], error))
            os._exit(127)
        while True:
            pid, status = os.waitpid(-1, 0)
            if pid == driver:
                code = os.waitstatus_to_exitcode(status)
                code = 128 - code if code < 0 else code
                break

        def said(lines):
            _write("%sleft running when the driver ended, ended by the runner:\n%s\n" % (NOTE, "\n".join(lines)))
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(signum, signal.SIG_IGN)
        end_all(os.getpid(), SETTLE_S, said)
    except _Ending:
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(signum, signal.SIG_IGN)
        # With the supervisor gone nobody reads what the run would still say: it ends at once, and nobody else
        # removes its files.
        orphaned = os.getppid() != supervisor
        end_all(os.getpid(), at_once=orphaned)
        if orphaned:
            _remove(folder)
    except BaseException as error:  # the keeper must never leave its session running
        _write("e2e runner: the keeper failed: %r\n" % (error,))
        end_all(os.getpid())
    os._exit(code)


# ---- the supervisor -------------------------------------------------------------------------------------------

class _Relay:
    """Passes the run's output on as it comes and keeps its last step line and its notes."""

    def __init__(self, fd):
        self.fd = fd
        self.partial = b""
        self.last_step = None
        self.step_at = None
        self.notes = []
        self.module_frames = 0  # lines "... in <module>": the bottom of a Python stack printed whole

    def read(self, timeout):
        """False at the end of the output."""
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return True
        chunk = os.read(self.fd, 65536)
        if not chunk:
            return False
        _out(chunk)
        lines = (self.partial + chunk).split(b"\n")
        self.partial = lines.pop()[-65536:]
        for line in lines:
            text = line.decode(errors="replace")
            if text.startswith(STEP):
                # "[  12.3 s] what": the time is the driver's; the watchdog says how long ago it began.
                self.last_step, self.step_at = text[len(STEP):].split("] ", 1)[-1], time.monotonic()
            elif text.startswith(NOTE):
                self.notes.append(text[len(NOTE):])
            elif text.endswith(" in <module>"):
                self.module_frames += 1
        return True


def _out(data):
    view = memoryview(data)
    while view:
        try:
            view = view[os.write(1, view):]
        except BlockingIOError:
            select.select([], [1], [], 1)


def _say(label, text):
    _out(("%s: %s\n" % (label, text)).encode())


def supervise(label, command, env, watchdog):
    """Runs `command` under a keeper; returns the exit status to end with."""
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="dorvane-e2e-run-")
    env = dict(env, TMPDIR=folder, **{STARTED: repr(started)})
    # Should the keeper itself be killed, what it had adopted comes here and is ended below.
    _prctl(_PR_SET_CHILD_SUBREAPER, 1)
    read_end, write_end = os.pipe()
    me = os.getpid()
    keeper = os.fork()
    if keeper == 0:
        os.close(read_end)
        os.dup2(write_end, 1)
        os.dup2(write_end, 2)
        os.close(write_end)
        keep(command, env, me, folder)
    os.close(write_end)
    relay = _Relay(read_end)
    interrupted = []

    def on_signal(signum, frame):
        interrupted.append(signum)
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, on_signal)

    # The run: its output as it comes, until it ends, the watchdog fires or the supervisor is asked to stop.
    deadline = started + watchdog
    timed_out = False
    while not interrupted:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            timed_out = True
            _watchdog(label, relay, keeper, command, watchdog)
            break
        if not relay.read(min(remaining, 1.0)):
            break
    # Its end: the keeper ends what is left (at once when told to), and the last of the output is passed on.
    if timed_out or interrupted:
        _signal(keeper, signal.SIGTERM)
    until = time.monotonic() + SETTLE_S + 2 * TERM_GRACE_S + DRAIN_S
    while time.monotonic() < until and relay.read(until - time.monotonic()):
        pass
    status = _wait(keeper, until)
    end_all(me)
    _remove(folder)
    took = time.monotonic() - started
    if relay.notes:
        _say(label, "%d note%s: %s" % (len(relay.notes), "" if len(relay.notes) == 1 else "s",
                                       "; ".join(relay.notes)))
    if timed_out:
        _say(label, "ended by the watchdog after %.1f s" % took)
        return 1
    if interrupted:
        _say(label, "interrupted by signal %d after %.1f s" % (interrupted[0], took))
        return 128 + interrupted[0]
    _say(label, "ended with status %d after %.1f s" % (status, took))
    return status


def _signal(pid, signum):
    try:
        os.kill(pid, signum)
    except ProcessLookupError:
        pass


def _wait(keeper, until):
    """The keeper's exit status (the driver's); a keeper still there at `until` is killed (status 1)."""
    while True:
        pid, status = os.waitpid(keeper, os.WNOHANG)
        if pid == keeper:
            status = os.waitstatus_to_exitcode(status)
            return 128 - status if status < 0 else status
        if time.monotonic() >= until:
            _signal(keeper, signal.SIGKILL)
            os.waitpid(keeper, 0)
            return 1
        time.sleep(0.05)


def _watchdog(label, relay, keeper, command, watchdog):
    at = ("step %r, begun %.1f s ago" % (relay.last_step, time.monotonic() - relay.step_at) if relay.last_step
          else "no step begun")
    _say(label, "watchdog: still running after %d s; last %s; its processes (the first is the runner's):"
         % (watchdog, at))
    _out(("%7s %7s %s %9s  %s\n" % ("PID", "PARENT", "S", "RUNNING", "COMMAND")).encode())
    below = tree(keeper)
    running = [pid for pid, _ in below]
    _out(("\n".join(describe([keeper] + running, dict(below))) + "\n").encode())
    driver = next((pid for pid in running if command_line(pid) == _driver_part(command)), None)
    if driver:
        _say(label, "watchdog: the driver's threads (pid %d):" % driver)
        frames = relay.module_frames
        _signal(driver, signal.SIGUSR1)
        until = time.monotonic() + STACKS_S
        # The main thread's stack ends in the module: printed whole, there is no more to wait for.
        while relay.module_frames == frames and time.monotonic() < until and relay.read(until - time.monotonic()):
            pass
    _say(label, "watchdog: ending the run")


def _driver_part(command):
    """The driver's own command line at the end of `command` (after the keyring wrapper, when there is one)."""
    return command[1:] if command and command[0] == WITH_KEYRING else command


# ---- the driver's side ----------------------------------------------------------------------------------------

def enter(label, tools=(), keyring=False, screen=None):
    """Run by CTest: supervises a second run of the calling script inside a keeper and exits with its status (a
    missing tool: status 1 at once). Inside that run: returns the script's arguments, with a virtual X server of
    the run's own (`screen`: (width, height)) already in DISPLAY and XAUTHORITY. `keyring`: the run gets a
    temporary home, a private session bus and an unlocked Secret Service (scripts/with-keyring)."""
    if os.environ.get(INSIDE) != "1":
        missing = [tool for tool in tuple(tools) + (("Xvfb",) if screen else ()) + (
            ("dbus-run-session", "gnome-keyring-daemon") if keyring else ()) if not shutil.which(tool)]
        if missing:
            print("%s: missing %s (scripts/setup installs them)" % (label, ", ".join(missing)), flush=True)
            sys.exit(1)
        command = [sys.executable, "-u", os.path.abspath(sys.argv[0])] + sys.argv[1:]
        if keyring:
            command = [WITH_KEYRING] + command
        if os.environ.get(SLOWNESS):
            how = "given in %s" % SLOWNESS
        else:
            factor, took = measure_slowness()
            os.environ[SLOWNESS] = "%.2f" % factor
            how = "%d jobs of work that takes %.3f s alone took %.3f s" % (CALIBRATION_JOBS, REFERENCE_S, took)
        _say(label, "time limits ×%.2f for this machine (%s)" % (slowness(), how))
        env = dict(os.environ, PYTHONUNBUFFERED="1", **{INSIDE: "1"})
        watchdog = float(os.environ.get(WATCHDOG) or DEFAULT_WATCHDOG_S)
        sys.exit(supervise(label, command, env, watchdog))
    # What the driver starts is not a driver.
    del os.environ[INSIDE]
    sys.dont_write_bytecode = True  # nothing written into the source tree
    # The watchdog asks for the threads' stacks with SIGUSR1.
    faulthandler.register(signal.SIGUSR1, all_threads=True)
    if screen:
        step("a virtual X server of %d×%d" % screen)
        display = virtual_display.start(screen)
        os.environ.update(display.environment())
        step("display %s" % display.name)
    return sys.argv[1:]
