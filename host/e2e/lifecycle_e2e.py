#!/usr/bin/python3
"""End to end: the host program's life with the desktop, under a virtual X server with openbox, a private session
bus with an unlocked keyring (scripts/with-keyring) and a private system bus with a fake logind, driven with xdotool, read from the channel lines the program
prints ("[Lifecycle] host -> app: <method>") and from its DORVANE_E2E_REPORT file. It runs on runner.py: steps
printed as they happen, a watchdog inside CTest's limit, nothing left running.

Usage: lifecycle_e2e.py <dorvane program> <stand-in program> <key file of the build>

Without the build's stand-in keys the check that the exit was tracked is skipped; checks that need parts not yet
in this program (its tray icon) are reported as skipped with the reason. Exit status 77 when nothing could run.
While working on it: DORVANE_E2E_ONLY=<text> runs only the checks whose name holds the text, DORVANE_E2E_KEEP=1
keeps the run's folder (logs, homes)."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

import program_exit  # noqa: E402
import runner  # noqa: E402

SCREEN = (1920, 1080)
# Every time limit of the drivers is in seconds on the machine where it was set (runner.py's reference, the
# sanitizers' build) and is scaled by the run's slowness where it is used.
TIMEOUT = 60  # seconds for the program to show a window under the sanitizers; conditions are polled


class Failure(Exception):
    pass


def within(timeout):
    """How a limit reads in a failure: its seconds here, and what they were scaled from."""
    limit = runner.scaled(timeout)
    return "%g s" % timeout if limit == timeout else "%.1f s (%g s ×%.2f for this machine)" % (
        limit, timeout, runner.slowness())


# How many times openbox is started before the run gives up on a window manager.
OPENBOX_STARTS = 3


def wait_for(what, condition, timeout=TIMEOUT, seen=None):
    """Polls `condition` until it holds; `seen` says what was found instead when it never does. `timeout` is scaled
    by the run's slowness."""
    deadline = time.monotonic() + runner.scaled(timeout)
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("no %s within %s%s" % (what, within(timeout), " (seen: %s)" % (seen(),) if seen else ""))
        time.sleep(0.05)


def run(*command, check=True, timeout=60):
    """Runs an X tool; one that never returns (xdotool's --sync waits for a window that may never become active)
    fails the step instead of holding the test until CTest kills it."""
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=runner.scaled(timeout))
    except subprocess.TimeoutExpired:
        raise Failure("%s did not finish within %s" % (" ".join(command), within(timeout)))
    if check and result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(command), result.stderr.strip()))
    return result.stdout


def window_geometry(window):
    out = run("xdotool", "getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def map_state(window):
    out = run("xwininfo", "-id", window, check=False)
    match = re.search(r"Map State: (\w+)", out)
    return match.group(1) if match else "Gone"


def wm_state(window):
    out = run("xprop", "-id", window, "WM_STATE", check=False)
    match = re.search(r"window state: (\w+)", out)
    return match.group(1) if match else "Withdrawn"


# ---- what the program reports (its DORVANE_E2E_REPORT file) -------------------------------------------------------

def last_fact(host, kind, key):
    """The newest value of `kind key ...` unless `gone key` came after it."""
    for line in reversed(host.report_lines()):
        if line == "gone " + key:
            return None
        prefix = "%s %s " % (kind, key)
        if line.startswith(prefix):
            return line[len(prefix):]
        if line == "%s %s" % (kind, key):
            return ""
    return None


def box(host, key):
    """The shown part's box: x, y, width, height in window coordinates; None while it is not shown."""
    value = last_fact(host, "item", key)
    return tuple(int(part) for part in value.split()) if value else None


def click_at(host, x, y):
    run("xdotool", "mousemove", "--window", host.window, str(x), str(y), "click", "1")


def click(host, key, timeout=30):
    """Clicks the part's centre once it has stopped moving (parts slide in, the timeline scrolls)."""
    seen = []

    def still():
        seen.append(box(host, key))
        return seen[-1] if len(seen) >= 6 and seen[-6] == seen[-1] else None
    where = wait_for("%s shown and still" % key, still, timeout, lambda: host.report_lines()[-6:])
    host.activate()
    click_at(host, where[0] + where[2] // 2, where[1] + where[3] // 2)


# What the program prints when its engine has started, and when it has not.
ENGINE_STARTED = "Borvik SDK 初始化成功"
ENGINE_FAILED = ("Borvik SDK 初始化失败", "Borvik SDK 初始化异常")


class Host:
    """One run of the program with a home of its own (kept between runs of the same name)."""

    def __init__(self, suite, name, extra_env=None, runtimes=True):
        self.suite = suite
        self.home = os.path.join(suite.work, "home-" + name)
        self.runtime = os.path.join(self.home, "run")
        os.makedirs(self.runtime, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        # Managed runtimes already installed (scripts printing their versions), so the start-up goes on to the
        # login check rather than the runtime bootstrap view; without them it downloads them first.
        if runtimes:
            subprocess.run([os.path.join(HERE, "install-test-runtimes"), self.home], check=True)
        self.log_path = os.path.join(suite.work, "host-%s-%d.log" % (name, suite.next_id()))
        self.report = os.path.join(suite.work, "report-%s-%d" % (name, suite.next_id()))
        self.env = dict(os.environ,
                        HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        XDG_RUNTIME_DIR=self.runtime,
                        TMPDIR=self.home,
                        DBUS_SYSTEM_BUS_ADDRESS=suite.system_bus.address,
                        DORVANE_E2E_REPORT=self.report,
                        # No OpenGL under the virtual X server: the context WebEngine shares would load Mesa's
                        # driver, whose leaks are reported at exit from an unloaded library that no suppression can
                        # name (the window draws in software anyway).
                        QT_XCB_GL_INTEGRATION="none",
                        QT_QPA_PLATFORM="xcb",
                        QT_QUICK_BACKEND="software")
        if os.geteuid() == 0:
            # As the superuser the web engine's sandbox ends the whole program once a web page opens.
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        # The web engine's own code frees some objects through a base of another size when a page goes, which
        # AddressSanitizer reports as a type mismatch; nothing of ours is involved (as in the web screen's tests).
        asan = self.env.get("ASAN_OPTIONS", "")
        self.env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "new_delete_type_mismatch=0"
        if suite.standin_port:
            self.env["DORVANE_STANDIN_PORT"] = str(suite.standin_port)
        self.env.update(extra_env or {})
        self.process = None
        self.window = None

    def start(self, until=("home Login", "home Main")):
        runner.step("start the program (%s)" % os.path.basename(self.log_path))
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([self.suite.program], env=self.env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.window = wait_for("visible window named Dorvane", self.find_window)
        # The start-up has ended (the tray is set up by then) once the login check shows a face.
        wait_for(" or ".join(until), lambda: any(line in until for line in self.report_lines()))
        self.await_engine()
        return self

    def await_engine(self):
        """Waits for the program's word on its engine's start: a start that failed fails the step at once, with
        the program's own lines about it."""
        def said():
            lines = self.text().splitlines()
            failed = [line for line in lines if any(word in line for word in ENGINE_FAILED)]
            if failed:
                raise Failure("the engine did not start: %s" % " | ".join(failed[:3]))
            return any(ENGINE_STARTED in line for line in lines)
        wait_for("the engine started", said)

    def activate(self):
        """Makes the window the active one for the keys and clicks that follow. Under load the window manager may
        answer a query about it with an X error for a moment (BadWindow while it restacks): tried again."""
        for attempt in range(3):
            try:
                run("xdotool", "windowactivate", "--sync", self.window)
                return
            except Failure:
                if attempt == 2 or not self.alive():
                    raise
                time.sleep(0.5)

    def find_window(self):
        if self.process.poll() is not None:
            raise Failure("the program ended with status %d before showing its window" % self.process.returncode)
        out = run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name", "^Dorvane$",
                  check=False).split()
        return out[0] if out else None

    def launch_again(self):
        """A second launch with the same user folders, which hands over to the first and must end cleanly (by the
        rule of program_exit, else Failure); returns 0, the status it counts as."""
        runner.step("launch the program a second time")
        second = subprocess.run([self.suite.program], env=self.env, capture_output=True, text=True,
                                timeout=runner.scaled(TIMEOUT))
        passed, words = program_exit.judge(second.returncode, second.stdout + second.stderr, "the second launch")
        if not passed:
            raise Failure("the second launch: %s\n%s" % (words, second.stderr[-4000:]))
        if words:
            runner.note(words)
        return 0

    def text(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def sent(self, method):
        return self.text().count("[Lifecycle] host -> app: " + method + "\n")

    def channel_lines(self):
        return re.findall(r"\[Lifecycle\] (host -> app|app -> host): (\w+)", self.text())

    def close_window(self):
        """Alt+F4 through the window manager, as a user's close, until the program reports one more close (a key
        pressed while the window manager is still taking the window in is lost)."""
        closes = self.sent("requestClose") + 1

        def closed():
            self.activate()
            run("xdotool", "key", "alt+F4")
            deadline = time.monotonic() + runner.scaled(3)
            while time.monotonic() < deadline:
                if self.sent("requestClose") >= closes:
                    return True
                time.sleep(0.05)
            return False
        wait_for("'requestClose' ×%d on the channel" % closes, closed, 20)

    def await_sent(self, method, count=1):
        wait_for("'%s' ×%d on the channel" % (method, count), lambda: self.sent(method) >= count)

    def report_lines(self):
        try:
            with open(self.report, encoding="utf-8") as report:
                return report.read().splitlines()
        except FileNotFoundError:
            return []

    def stored_preferences(self):
        try:
            with open(os.path.join(self.home, ".config", "dorvane", "preferences.json"), encoding="utf-8") as file:
                return json.load(file)
        except (OSError, ValueError):
            return {}

    def stored_preference(self, key):
        return self.stored_preferences().get(key)

    def stored_window(self):
        """x, y, width and height in the program's preferences file; None where missing."""
        stored = self.stored_preferences()
        values = tuple(stored.get(key) for key in ("window_x", "window_y", "window_width", "window_height"))
        return None if None in values else tuple(int(value) for value in values)

    def dismiss_guide(self, on_guide=None):
        """A home that has not seen this version's onboarding guide shows it over the main screen once; "稍后再说"
        closes it and stores the version, so later starts of the same home go straight to the main screen."""
        if self.stored_preference("newbie_guide_seen_version"):
            return
        wait_for("the onboarding guide", lambda: box(self, "guideLater"), TIMEOUT, lambda: self.report_lines()[-6:])
        if on_guide:
            on_guide()
        click(self, "guideLater")
        wait_for("the onboarding guide closed", lambda: not box(self, "newbieGuideCard"), 30,
                 lambda: self.report_lines()[-6:])

    def alive(self):
        return self.process.poll() is None

    def terminate_and_wait(self):
        """Ends the program as the system would; it must end with 0 (a sanitizer report makes it non-zero)."""
        runner.step("end the program (%s) with SIGTERM" % os.path.basename(self.log_path))
        self.process.send_signal(signal.SIGTERM)
        self.check_exit_status(self.process.wait(timeout=runner.scaled(TIMEOUT)))

    def check_exit_status(self, status):
        """Fails unless the program ended cleanly by the rule of program_exit (the sanitizers' own crash at the
        exit passes with a note)."""
        passed, words = program_exit.judge(status, self.text(), os.path.basename(self.log_path))
        if not passed:
            raise Failure("%s after SIGTERM" % words)
        if words:
            runner.note(words)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Standin:
    """One stand-in backend on a free port, with the build's keys; its log (stderr) is kept for reading."""

    def __init__(self, program, values, work, name, args=()):
        self.log_path = os.path.join(work, name + ".log")
        out_path = os.path.join(work, name + ".out")
        env = dict(os.environ, **{k: v for k, v in values.items() if k.startswith("DORVANE_STANDIN_")})
        with open(out_path, "w") as out, open(self.log_path, "w") as err:
            self.process = subprocess.Popen([program, "--port", "0", "--no-console"] + list(args), env=env,
                                            stdout=out, stderr=err)
        self.port = int(wait_for("stand-in port", lambda: open(out_path).readline().strip() or None, 30))

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()


def standin_keys(keys):
    """The stand-in's settings from the build's key file; empty when the build has none."""
    values = {}
    if os.access(keys, os.R_OK):
        for line in open(keys):
            name, _, value = line.strip().partition("=")
            values[name] = value
    return values if values.get("DORVANE_STANDIN_SMS_KEY") else {}


class Suite:
    """The desktop of a run: a private system bus with a fake logind, the stand-in and openbox. `standin_args`
    gives the stand-in's further arguments once the suite's folder exists (it may start other stand-ins first)."""

    def __init__(self, program, standin, keys, prefix="dorvane-lifecycle-", standin_args=lambda suite: ()):
        self.program = program
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.ids = 0
        self.results = []
        self.hosts = []
        self.helpers = []
        self.logind = None
        self.system_bus = None
        try:
            import fake_logind
            runner.step("a private system bus with a fake logind")
            self.system_bus = fake_logind.PrivateSystemBus()
            self.logind = fake_logind.FakeLogind(self.system_bus.address)
            self.standin_port = None
            self.standin = None
            self.keys = standin_keys(keys)
            self.start_standin(standin, standin_args(self))
            runner.step("the window manager")
            openbox_log = os.path.join(self.work, "openbox.log")
            starts = []

            def start_openbox():
                with open(openbox_log, "ab") as log:
                    starts.append(subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=subprocess.STDOUT))
                self.helpers.append(starts[-1])

            def window_manager_up():
                # An openbox that ended (seen once on a loaded machine: "Failed to open the display" from a server
                # that had just said it was ready) is started again, a few times.
                if starts[-1].poll() is not None and len(starts) < OPENBOX_STARTS:
                    start_openbox()
                return "window id #" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)

            def window_manager_seen():
                with open(openbox_log, encoding="utf-8", errors="replace") as log:
                    said = log.read()[-2000:]
                ended = starts[-1].poll() is not None
                return ("openbox started %d times, ended with status %s" % (len(starts), starts[-1].returncode)
                        if ended else "openbox running") + (", it said: " + said if said else "")
            start_openbox()
            wait_for("window manager", window_manager_up, seen=window_manager_seen)
        except BaseException:
            # What did start is ended: a bus left running holds CTest's output open until its time limit.
            self.close()
            raise

    def next_id(self):
        self.ids += 1
        return self.ids

    def start_standin(self, standin, args=()):
        if not self.keys:
            self.standin_note = "the build has no stand-in keys"
            return
        self.standin_note = None
        runner.step("the stand-in backend")
        self.standin = self.extra_standin(standin, "standin", args)
        self.standin_port = self.standin.port

    def extra_standin(self, standin, name, args=()):
        """Another stand-in with the build's keys, ended with the suite."""
        started = Standin(standin, self.keys, self.work, name, args)
        self.helpers.append(started.process)
        return started

    def confirm_qr(self, phone):
        """Plays the phone's part in a QR login once the login screen shows a code."""
        def confirmed():
            request = urllib.request.Request("http://127.0.0.1:%d/standin/qr/confirm" % self.standin_port,
                                             data=('{"userPhone":"%s"}' % phone).encode(), method="POST")
            try:
                with urllib.request.urlopen(request, timeout=runner.scaled(10)) as answer:
                    return answer.status == 200
            except OSError:
                return False
        runner.step("a QR login confirmed as the phone %s" % phone)
        wait_for("QR code to confirm", confirmed)

    def confirm_qr_login(self, host, phone, on_guide=None):
        """A QR login through the phone's part; waits for the main screen and closes the onboarding guide if it
        shows (`on_guide` runs while it is up)."""
        self.confirm_qr(phone)
        wait_for("main screen", lambda: "home Main" in host.report_lines())
        host.dismiss_guide(on_guide)

    def standin_requests(self, path):
        url = "http://127.0.0.1:%d/standin/requests?path=%s" % (self.standin_port, path)
        with urllib.request.urlopen(url, timeout=runner.scaled(10)) as answer:
            return answer.read().decode("utf-8")

    def host(self, name, **kwargs):
        host = Host(self, name, **kwargs)
        self.hosts.append(host)
        return host

    def check(self, name, test):
        only = os.environ.get("DORVANE_E2E_ONLY")
        if only and only not in name:
            return
        runner.step("check: " + name)
        try:
            skipped = test()
            self.results.append((name, "SKIP: " + skipped if skipped else "ok"))
        except Failure as failure:
            self.results.append((name, "FAILED: %s" % failure))
            for host in self.hosts:
                if os.path.exists(host.log_path):
                    print("--- %s (channel lines)" % os.path.basename(host.log_path))
                    print("\n".join("%s: %s" % line for line in host.channel_lines()))
                    print("\n".join(line for line in host.text().splitlines() if "[WindowMode]" in line))
                    lines = host.text().splitlines()
                    print("--- tail\n" + "\n".join(lines[-15:]))
                    # A sanitizer's report is longer than the tail: shown whole, it names the frames.
                    report = next((i for i, line in enumerate(lines)
                                   if "ERROR: AddressSanitizer" in line or "ERROR: LeakSanitizer" in line
                                   or "runtime error:" in line), None)
                    if report is not None:
                        print("--- sanitizer report\n" + "\n".join(lines[report:report + 120]))
        finally:
            for host in self.hosts:
                host.kill()
            self.hosts = []

    def close(self):
        runner.step("end the desktop")
        for helper in self.helpers:
            helper.terminate()
            try:
                helper.wait(timeout=runner.scaled(10))
            except subprocess.TimeoutExpired:
                helper.kill()
        if self.logind:
            self.logind.close()
        if self.system_bus:
            self.system_bus.close()
        if os.environ.get("DORVANE_E2E_KEEP"):
            print("e2e: the run's folder (logs, homes) is kept: %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def summary(label, results):
    """Prints each check's result under `label`; the exit status: 1 unless every check passed or was skipped."""
    failed = 0
    for name, result in results:
        print("%s: %s: %s" % (label, name, result))
        failed += not (result == "ok" or result.startswith("SKIP"))
    return 1 if failed else 0


# ---- the checks -----------------------------------------------------------------------------------------------

def first_start_geometry_and_relaunch(suite):
    host = suite.host("geometry").start()
    if suite.standin_port is None:
        return "window geometry: " + suite.standin_note
    width, height = 1440, 800

    def centred():
        x, y, w, h = window_geometry(host.window)
        # Centred on the display: the middle pixel of an even span rounds either way.
        return (w, h) == (width, height) and abs(x - (SCREEN[0] - w) / 2) <= 1 and abs(y - (SCREEN[1] - h) / 2) <= 1
    wait_for("first start at 1440×800, centred", centred, 10, lambda: window_geometry(host.window))
    # Stored data of a user who never logged in is cleared at the next start (storage version): log in first.
    suite.confirm_qr_login(host, "13800138000")
    # Moved and resized by the user, then quit.
    run("xdotool", "windowmove", host.window, "100", "120")
    run("xdotool", "windowsize", host.window, "1000", "700")
    wait_for("moved and resized window", lambda: window_geometry(host.window) == (100, 120, 1000, 700), 10,
             lambda: window_geometry(host.window))
    # The program has seen the change when its debounced save holds it (the window system tells it later than
    # it tells xdotool; a quit before that would rightly save what the program knew).
    wait_for("saved window state", lambda: host.stored_window() == (100, 120, 1000, 700), 10, host.stored_window)
    host.terminate_and_wait()
    again = suite.host("geometry").start()
    wait_for("restored geometry (100, 120, 1000, 700)",
             lambda: window_geometry(again.window) == (100, 120, 1000, 700), 10, lambda: window_geometry(again.window))
    # Never smaller than 712×460, whatever the window system is asked.
    run("xdotool", "windowsize", again.window, "300", "200")
    wait_for("size clamped to 712×460", lambda: window_geometry(again.window)[2:] == (712, 460), 10,
             lambda: window_geometry(again.window))
    again.terminate_and_wait()


def close_without_tray_minimises(suite):
    host = suite.host("notray").start()
    host.close_window()
    wait_for("minimised window", lambda: wm_state(host.window) == "Iconic", 10,
             lambda: (wm_state(host.window), map_state(host.window), host.channel_lines()[-4:]))
    if not host.alive():
        raise Failure("the program ended on close")
    # A second launch while minimised: restored and shown, the second process ends with 0.
    host.launch_again()
    host.await_sent("requestShowWindow")
    wait_for("window shown again", lambda: wm_state(host.window) == "Normal" and map_state(host.window) == "IsViewable",
             10)
    host.terminate_and_wait()


def sigterm_twice(suite):
    host = suite.host("sigterm").start()
    wait_for("login screen", lambda: any(line.startswith("home ") for line in host.report_lines()))
    host.process.send_signal(signal.SIGTERM)
    host.process.send_signal(signal.SIGTERM)
    host.check_exit_status(host.process.wait(timeout=runner.scaled(TIMEOUT)))
    if host.sent("requestTerminate") != 1:
        raise Failure("'requestTerminate' sent %d times" % host.sent("requestTerminate"))
    lines = host.channel_lines()
    if not lines or lines[-1] != ("app -> host", "exitApp"):
        raise Failure("the last channel line is %s, not exitApp" % (lines[-1:],))
    if suite.standin_port is None:
        return "exit tracking not checked: " + suite.standin_note
    wait_for("tracked vellomir_app_exit",
             lambda: "vellomir_app_exit" in suite.standin_requests("/lawyer/vellomir/tracking/report"), 10)


def tray_close_hides_and_second_launch_shows(suite):
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                               "32", "--SetDockType", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    suite.helpers.append(trayer)
    wait_for("tray", lambda: "window id #" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
             and run("xdotool", "search", "--classname", "trayer", check=False).strip())
    host = suite.host("tray").start()
    host.close_window()
    # Hidden, not minimised: the window manager no longer manages it.
    wait_for("hidden window", lambda: map_state(host.window) != "IsViewable" and wm_state(host.window) != "Iconic",
             10, lambda: (map_state(host.window), wm_state(host.window)))
    if not host.alive():
        raise Failure("the program ended on close")
    host.launch_again()
    host.await_sent("requestShowWindow")
    wait_for("window mapped", lambda: map_state(host.window) == "IsViewable", 10)
    # The icon (the program's other viewable window, embedded in the tray) brings the window back after a close.
    icons = [w for w in run("xdotool", "search", "--pid", str(host.process.pid), check=False).split()
             if w != host.window and map_state(w) == "IsViewable"]
    skipped = None
    if icons:
        host.close_window()
        wait_for("hidden window", lambda: map_state(host.window) != "IsViewable", 10)
        run("xdotool", "mousemove", "--window", icons[0], "4", "4", "click", "1")
        wait_for("window shown by the tray icon", lambda: map_state(host.window) == "IsViewable", 10)
    else:
        skipped = "click on the tray icon: no icon of the program is shown in the tray"
    host.terminate_and_wait()
    trayer.terminate()
    return skipped


# The program sends one recovery notice ("onSystemWake", "onAppBecomeActive") a second at most.
RECOVERY_INTERVAL_S = 1.0


def sleep_wake_from_logind_only(suite):
    host = suite.host("logind").start()
    wait_for("first activation", lambda: host.sent("onAppBecomeActive") >= 1)
    # The program sent its last notice before this moment.
    notices = host.sent("onAppBecomeActive")
    notice_seen = time.monotonic()
    suite.logind.sleep()
    suite.logind.sleep()
    host.await_sent("onSystemSleep", 2)
    # Another client of the bus cannot put the program to sleep: its signal is logged as ignored, nothing is sent.
    suite.logind.impostor_sleep()
    wait_for("ignored impostor", lambda: "ignored a sleep signal not sent by logind" in host.text(), 10)
    suite.logind.sleep()
    host.await_sent("onSystemSleep", 3)
    if host.sent("onSystemSleep") != 3:
        raise Failure("'onSystemSleep' sent %d times for three sleeps" % host.sent("onSystemSleep"))
    # Another window takes the focus first (long enough for the program to report itself inactive).
    reported = len(host.report_lines())
    other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "focus elsewhere"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    suite.helpers.append(other)
    wait_for("deactivation", lambda: "app-state Inactive" in host.report_lines()[reported:], 10,
             lambda: host.report_lines()[reported:])
    # One wake once the last notice is over a second old, so that it is not held back: one "onSystemWake". Then an
    # activation at once, which the wake's second holds back: no "onAppBecomeActive". (Waking again until the notice
    # shows would send wakes that the program takes in after its notice: a second notice on a slow machine.)
    if host.sent("onAppBecomeActive") != notices:
        notice_seen = time.monotonic()
    time.sleep(max(0.0, notice_seen + RECOVERY_INTERVAL_S - time.monotonic()))
    woke_at = len(host.channel_lines())
    reported = len(host.report_lines())
    waking = time.monotonic()
    suite.logind.wake()
    host.await_sent("onSystemWake")
    host.activate()
    wait_for("activation", lambda: "app-state Active" in host.report_lines()[reported:], 10,
             lambda: host.report_lines()[reported:])
    # The program took in the activation before this, and sent its wake notice after `waking`.
    activation_within = time.monotonic() - waking
    other.terminate()
    # A sleep afterwards marks the end: whatever the activation sent comes before it on the channel.
    suite.logind.sleep()
    host.await_sent("onSystemSleep", 4)
    after = [method for _, method in host.channel_lines()[woke_at:]]
    if host.sent("onSystemWake") != 1:
        raise Failure("after the wake: %s" % after)
    if "onAppBecomeActive" in after:
        if activation_within < RECOVERY_INTERVAL_S:
            raise Failure("after the wake: %s (the activation came within %.2f s of it)" % (after, activation_within))
        # Too slow a machine to activate the window within the wake's second: nothing to tell from it.
        runner.note("the activation came %.2f s after the wake, not within its second: its notice was not checked"
                    % activation_within)
    host.terminate_and_wait()


DESKTOP_TOOLS = ("xdotool", "openbox", "dbus-daemon", "xprop", "xwininfo")


def main():
    # A private session bus with an unlocked Secret Service of its own (the login token goes there).
    program, standin, keys = runner.enter("lifecycle e2e", DESKTOP_TOOLS + ("trayer", "xmessage"), keyring=True,
                                          screen=SCREEN)[:3]
    suite = Suite(program, standin, keys)
    try:
        suite.check("first start 1440×800 centred; geometry kept; never below 712×460",
                    lambda: first_start_geometry_and_relaunch(suite))
        suite.check("without a tray: close minimises; second launch restores", lambda: close_without_tray_minimises(suite))
        suite.check("SIGTERM twice: one requestTerminate, exitApp last, status 0", lambda: sigterm_twice(suite))
        suite.check("logind: sleeps, impostor ignored, wake debounces activation",
                    lambda: sleep_wake_from_logind_only(suite))
        suite.check("with a tray: close hides; second launch shows; a click on the icon shows",
                    lambda: tray_close_hides_and_second_launch_shows(suite))
    finally:
        suite.close()
    return summary("lifecycle e2e", suite.results)


if __name__ == "__main__":
    sys.exit(main())
