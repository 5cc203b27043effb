#!/usr/bin/python3
"""The end-to-end runner's own rules, without a display: a hang ends at the watchdog with its step, processes and
stacks named; what a driver leaves running is named and ended, detached daemons included; nothing outlives a
supervisor killed as CTest kills at its limit; the output comes as it is written; the sanitizers' own crash at a
program's exit is told from a finding; virtual X servers started at once never share a display; the keyring
wrapper passes the standard error on as it comes and leaves nothing running; the time limits follow the machine's
speed; a host hears its engine's start, and a failed start fails at once."""
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

import lifecycle_e2e  # noqa: E402
import program_exit  # noqa: E402
import runner  # noqa: E402
import virtual_display  # noqa: E402

# A driver on the runner that hangs, or leaves processes running and ends with status 3. Each process it starts
# sleeps for a duration no other process on the machine has, so the test can find it.
FAKE_DRIVER = """
import signal, subprocess, sys, tempfile
sys.path.insert(0, %(here)r)
import runner
mode, marker = runner.enter("fake e2e")
runner.step("begin " + mode)
runner.step("time limits ×%%.2f" %% runner.slowness())
runner.step("files in " + tempfile.mkdtemp())
if mode == "hang":
    subprocess.Popen(["sleep", marker])
    runner.step("waiting for what never comes")
    while True:
        signal.pause()
# A child it never ends, and a daemon that detaches from its session and is orphaned at once.
subprocess.Popen(["sleep", marker])
subprocess.run(["sh", "-c", "setsid sleep %%s >/dev/null 2>&1 &" %% marker], check=True)
runner.step("left them running")
sys.exit(3)
"""

# What LeakSanitizer writes when its own tracer crashes at the exit, as seen in a loaded run.
TRACER_CRASH = """[Lifecycle] app -> host: exitApp
Tracer caught signal 11: addr=0x0 pc=0x7f3c2a1b4e10 sp=0x7f3c1c9ffd10
==41877==LeakSanitizer has encountered a fatal error.
==41877==HINT: For debugging purposes you can try to set the 'detect_leaks=0' environment variable.
==41877==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)
"""
LEAK = """
=================================================================
==41877==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 64 byte(s) in 1 object(s) allocated from:
    #0 0x4a1b2c in operator new(unsigned long)
SUMMARY: AddressSanitizer: 64 byte(s) leaked in 1 allocation(s).
"""
UNDEFINED = "app/chat/chat_state.cpp:88:13: runtime error: signed integer overflow\n"


def marker():
    return "%d.%06d" % (random.randint(5000, 9000), random.randint(0, 999999))


def running(text):
    """Processes whose command line holds `text` (zombies are dead: left out)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as stat:
                if stat.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                    continue
            with open("/proc/%s/cmdline" % name, "rb") as cmdline:
                if text.encode() in cmdline.read():
                    found.append(int(name))
        except (OSError, IndexError):
            pass
    return found


def temporary_folder(out):
    """The run's folder of temporary files, from the fake driver's step line."""
    line = next(line for line in out.splitlines() if "] files in " in line)
    return os.path.dirname(line.split("] files in ", 1)[1])


def until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("no %s within %d s" % (what, timeout))
        time.sleep(0.05)


class RunnerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dorvane-runner-test-")
        self.driver = os.path.join(self.folder, "fake_e2e.py")
        with open(self.driver, "w") as out:
            out.write(FAKE_DRIVER % {"here": HERE})
        self.marker = marker()
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("DORVANE_E2E_")}

    def tearDown(self):
        for pid in running(self.marker) + running(self.driver):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, mode, watchdog):
        return subprocess.Popen([sys.executable, self.driver, mode, self.marker], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, env=dict(self.env, DORVANE_E2E_WATCHDOG=str(watchdog)))

    def test_a_hang_ends_at_the_watchdog_with_its_step_processes_and_stacks(self):
        started = time.monotonic()
        run = self.start("hang", 3)
        out, _ = run.communicate(timeout=60)
        took = time.monotonic() - started
        out = out.decode(errors="replace")
        self.assertEqual(run.returncode, 1, out)
        # Ended soon after the watchdog: the stacks' wait and the ending, well inside a CTest margin.
        self.assertLess(took, 3 + runner.STACKS_S + runner.TERM_GRACE_S + 10, out)
        self.assertIn("fake e2e: watchdog: still running after 3 s; last step 'waiting for what never comes'", out)
        self.assertIn("sleep " + self.marker, out)  # the processes, named
        self.assertIn("the driver's threads", out)
        # The driver's stack: where it hangs.
        with open(self.driver) as driver:
            pause = next(number for number, line in enumerate(driver, 1) if "signal.pause()" in line)
        self.assertIn('fake_e2e.py", line %d in <module>' % pause, out)
        self.assertIn("fake e2e: ended by the watchdog after", out)
        self.assertEqual(running(self.marker), [])
        self.assertFalse(os.path.exists(temporary_folder(out)))

    def test_what_a_driver_leaves_running_is_named_and_ended(self):
        run = self.start("leave", 60)
        out, _ = run.communicate(timeout=60)
        out = out.decode(errors="replace")
        # The driver's own status, passed on.
        self.assertEqual(run.returncode, 3, out)
        self.assertIn("note: left running when the driver ended, ended by the runner:", out)
        named = [line for line in out.splitlines() if line.endswith("sleep " + self.marker)]
        # The child, and the detached daemon the keeper adopted.
        self.assertEqual(len(named), 2, out)
        self.assertIn("fake e2e: 1 note: left running when the driver ended", out)
        self.assertEqual(running(self.marker), [])
        self.assertFalse(os.path.exists(temporary_folder(out)))

    def test_nothing_outlives_a_supervisor_killed_as_ctest_kills_at_its_limit(self):
        run = self.start("hang", 600)
        seen = b""
        deadline = time.monotonic() + 60
        # The step lines come while the driver runs: nothing holds them back.
        while b"waiting for what never comes" not in seen:
            self.assertLess(time.monotonic(), deadline, seen)
            if select.select([run.stdout], [], [], 1)[0]:
                seen += os.read(run.stdout.fileno(), 4096)
        self.assertTrue(running(self.marker))
        folder = temporary_folder(seen.decode(errors="replace"))
        self.assertTrue(os.path.isdir(folder))
        run.kill()
        run.communicate(timeout=60)
        until(lambda: not running(self.marker) and not running(self.driver), 30, "end of the run's processes")
        until(lambda: not os.path.exists(folder), 30, "removal of the run's temporary files")


class SlownessTest(unittest.TestCase):
    """The run's time limits follow the machine it runs on."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dorvane-runner-test-")
        self.driver = os.path.join(self.folder, "fake_e2e.py")
        with open(self.driver, "w") as out:
            out.write(FAKE_DRIVER % {"here": HERE})
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("DORVANE_E2E_")}

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_driver(self, **env):
        run = subprocess.run([sys.executable, self.driver, "leave", marker()], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=dict(self.env, **env), timeout=120)
        return run.stdout.decode(errors="replace")

    def test_fewer_cores_give_a_larger_factor(self):
        # On one core the jobs take turns: about their number of times what one of them takes alone there.
        read, write = os.pipe()
        child = os.fork()
        if child == 0:
            os.close(read)
            os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
            ratio = runner.time_jobs(runner.CALIBRATION_JOBS) / runner.time_jobs(1)
            os.write(write, repr(ratio).encode())
            os._exit(0)
        os.close(write)
        with os.fdopen(read) as answer:
            ratio = float(answer.read())
        os.waitpid(child, 0)
        self.assertGreater(ratio, 0.6 * runner.CALIBRATION_JOBS)

    def test_the_supervisor_measures_once_and_the_run_uses_its_factor(self):
        out = self.run_driver()
        said = [line for line in out.splitlines() if line.startswith("fake e2e: time limits ×")]
        self.assertEqual(len(said), 1, out)
        factor = said[0].split("×", 1)[1].split()[0]
        self.assertGreaterEqual(float(factor), 1.0, out)
        self.assertIn("jobs of work that takes", said[0])
        self.assertIn("] time limits ×%s" % factor, out)

    def test_a_factor_given_is_used_as_it_is(self):
        out = self.run_driver(DORVANE_E2E_SLOWNESS="2.5")
        self.assertIn("fake e2e: time limits ×2.50 for this machine (given in DORVANE_E2E_SLOWNESS)", out)
        self.assertIn("] time limits ×2.50", out)

    def test_a_wait_lasts_its_limit_times_the_factor_and_says_so(self):
        saved = os.environ.get(runner.SLOWNESS)
        os.environ[runner.SLOWNESS] = "3"
        try:
            started = time.monotonic()
            with self.assertRaises(lifecycle_e2e.Failure) as failed:
                lifecycle_e2e.wait_for("the impossible", lambda: False, 0.2)
            took = time.monotonic() - started
        finally:
            if saved is None:
                del os.environ[runner.SLOWNESS]
            else:
                os.environ[runner.SLOWNESS] = saved
        self.assertGreaterEqual(took, 0.6)
        self.assertEqual(str(failed.exception), "no the impossible within 0.6 s (0.2 s ×3.00 for this machine)")


class ProgramExitTest(unittest.TestCase):
    def test_the_sanitizers_own_crash_is_told_from_a_finding(self):
        cases = [
            # status, log, passes, words in what is said
            (0, "", True, None),
            (0, TRACER_CRASH, True, None),
            (1, TRACER_CRASH, True, "its leak check was not made"),
            (1, TRACER_CRASH + LEAK, False, "exit status 1 with a sanitizer report"),
            (1, UNDEFINED + TRACER_CRASH, False, "with a sanitizer report"),
            (1, LEAK, False, "exit status 1 with a sanitizer report"),
            (2, TRACER_CRASH, False, "not the sanitizers'"),
            (1, "Tracer caught signal 11: addr=0x0\n", False, "exit status 1"),
            (1, "", False, "exit status 1"),
            (-9, "", False, "ended by signal 9"),
        ]
        for status, log, passes, words in cases:
            with self.subTest(status=status, log=log[:60]):
                passed, said = program_exit.judge(status, log)
                self.assertEqual(passed, passes, said)
                if words is None:
                    self.assertIsNone(said)
                else:
                    self.assertIn(words, said)

    def fake_host(self, name):
        """A host of a suite with no desktop, whose program is the file `program` of the suite's folder."""
        folder = tempfile.mkdtemp(prefix="dorvane-runner-test-")
        self.addCleanup(shutil.rmtree, folder, True)
        program = os.path.join(folder, "fake-program")

        class Bus:
            address = "unix:path=/nonexistent"

        class Suite:
            work = folder
            system_bus = Bus()
            standin_port = None

            def __init__(self):
                self.program = program

            def next_id(self):
                return 1
        return lifecycle_e2e.Host(Suite(), name), program

    def test_a_host_ends_by_that_rule(self):
        """The host's own end and a second launch's, the latter through a fake program that ends as given."""
        host, program = self.fake_host("exit")
        for log, status, fails in ((TRACER_CRASH, 1, False), (TRACER_CRASH + LEAK, 1, True), ("", 0, False),
                                   (UNDEFINED, 1, True), ("", 2, True)):
            with self.subTest(log=log[:60], status=status):
                with open(host.log_path, "w") as out:
                    out.write(log)
                with open(program, "w") as out:
                    out.write("#!/bin/sh\ncat >&2 <<'EOF'\n%sEOF\nexit %d\n" % (log, status))
                os.chmod(program, 0o700)
                for end in (host.check_exit_status, lambda status: host.launch_again()):
                    if fails:
                        with self.assertRaises(lifecycle_e2e.Failure):
                            end(status)
                    else:
                        end(status)


    def test_a_host_waits_for_its_engine_and_a_failed_start_fails_at_once(self):
        host, _ = self.fake_host("engine")
        said = "[2026-01-01 10:00:00] [INFO] 初始化 Borvik SDK...\n"
        cases = (("[2026-01-01 10:00:01] [INFO] Borvik SDK 初始化成功\n", None),
                 ("[2026-01-01 10:00:06] [ERROR] Borvik SDK 初始化失败\n", "the engine did not start: "
                  "[2026-01-01 10:00:06] [ERROR] Borvik SDK 初始化失败"))
        for line, failure in cases:
            with self.subTest(line=line):
                with open(host.log_path, "w") as out:
                    out.write(said + line)
                started = time.monotonic()
                if failure is None:
                    host.await_engine()
                else:
                    with self.assertRaises(lifecycle_e2e.Failure) as failed:
                        host.await_engine()
                    self.assertEqual(str(failed.exception), failure)
                self.assertLess(time.monotonic() - started, 5)


class VirtualDisplayTest(unittest.TestCase):
    def test_servers_started_at_once_each_get_a_display_of_their_own(self):
        displays, errors = [], []

        def start():
            try:
                displays.append(virtual_display.start((320, 240)))
            except Exception as error:  # noqa: BLE001 - reported below
                errors.append(error)
        threads = [threading.Thread(target=start) for _ in range(12)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        try:
            self.assertEqual(errors, [])
            self.assertEqual(len({display.name for display in displays}), 12)
            for display in displays:
                env = dict(os.environ, **display.environment())
                self.assertEqual(subprocess.run(["xprop", "-root"], env=env, capture_output=True).returncode, 0)
                # Only with its cookie.
                env["XAUTHORITY"] = os.devnull
                self.assertNotEqual(subprocess.run(["xprop", "-root"], env=env, capture_output=True).returncode, 0)
        finally:
            for display in displays:
                display.stop()
        for display in displays:
            self.assertIsNotNone(display.process.poll())
            self.assertFalse(os.path.exists(display.folder))

    def test_a_server_that_does_not_come_up_says_why(self):
        with self.assertRaises(RuntimeError) as raised:
            virtual_display.start((100, 100), depth=7)
        self.assertIn("Couldn't add screen", str(raised.exception))


class WithKeyringTest(unittest.TestCase):
    def test_the_standard_error_comes_through_while_the_command_runs(self):
        keyring = subprocess.Popen([runner.WITH_KEYRING, "sh", "-c", "echo 'early words' >&2; read line"],
                                   stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            said = b""
            deadline = time.monotonic() + 30
            while b"early words" not in said:
                self.assertLess(time.monotonic(), deadline, "nothing came through while the command ran")
                if select.select([keyring.stderr], [], [], 1)[0]:
                    said += os.read(keyring.stderr.fileno(), 4096)
            self.assertIsNone(keyring.poll())
        finally:
            keyring.stdin.write(b"go\n")
            keyring.stdin.close()
            keyring.wait(timeout=30)
            keyring.stderr.close()
        self.assertEqual(keyring.returncode, 0)

    def test_nothing_it_started_outlives_the_command_whose_status_it_passes_on(self):
        for status in (0, 5):
            with self.subTest(status=status):
                run = subprocess.run([runner.WITH_KEYRING, "sh", "-c", 'echo "$HOME"; exit %d' % status],
                                     capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, status, run.stderr)
                home = run.stdout.strip()
                self.assertTrue(home.startswith("/"), run.stdout)
                until(lambda: not with_home(home), 10, "end of the processes given the home %s" % home)


def with_home(home):
    """The living processes started with `home` as their HOME."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as stat:
                if stat.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                    continue
            with open("/proc/%s/environ" % name, "rb") as environ:
                if ("HOME=" + home).encode() in environ.read().split(b"\0"):
                    found.append(int(name))
        except (OSError, IndexError):
            pass
    return found


if __name__ == "__main__":
    unittest.main()
