#!/usr/bin/python3
"""End to end: a user's first start and the web pages of the main screen, on the desktop of lifecycle_e2e.py
(virtual X server, openbox, private buses, the stand-in backend), driven with xdotool and read from the
program's DORVANE_E2E_REPORT file and the stand-ins' logs.

- No runtimes installed: the runtime bootstrap view downloads them from archives this driver serves, then the
  login screen, a login through the stand-in, and the main navigation screen.
- The web pages: the own site's "/ai-law" finds the seeded values; a page of another site (a second stand-in on
  another port, linked from the first's pages) finds no login value and its expired-login call does nothing; the
  own site's call logs out with "登录已过期，请重新登录".

Usage: session_e2e.py <dorvane program> <stand-in program> <key file of the build> <runtime archive address>
The runtime archive address is the build's DORVANE_RUNTIME_ARCHIVE_BASE_URL (an http address on loopback, the
build configured with the digests of scripts/runtime-archives); without it the first-start case is skipped."""
import http.server
import json
import os
import re
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from lifecycle_e2e import DESKTOP_TOOLS, Failure, Suite, box, click_at, run, summary, wait_for  # noqa: E402
import runner  # noqa: E402

PHONE = "13800138000"
EXPIRED = "登录已过期，请重新登录"


def click_item(host, name):
    where = wait_for("position of %s" % name, lambda: box(host, name), 30)
    click_at(host, where[0] + where[2] // 2, where[1] + where[3] // 2)


def click_in_page(host, x, y):
    """A click on the web page at page coordinates (the page fills the destination area, at zoom 1)."""
    area = wait_for("position of the destination area", lambda: box(host, "destinationArea"), 30)
    click_at(host, area[0] + x, area[1] + y)


# The stand-in's pages: the expired-login button's box at (24, 24), the other-site link's at (24, 84), 240×48.
def click_auth_expired(host):
    click_in_page(host, 24 + 120, 24 + 24)


def click_other_site(host):
    click_in_page(host, 24 + 120, 84 + 24)


def click_until(what, click, condition, timeout=60):
    """Clicks until `condition` holds: a page takes no input while its loading veil is up, which the driver does
    not see (the page's own report comes before its load has finished)."""
    def clicked():
        click()
        deadline = time.monotonic() + runner.scaled(3)
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.05)
        return None
    return wait_for(what, clicked, timeout)


def storage_reports(standin, path):
    """What each load of `path` found in its local storage, in order: (origin, {key: value})."""
    found = []
    for match in re.finditer(r"web page (\S+) at (\S+) local storage: (\{.*\})$", standin.log(), re.MULTILINE):
        if match.group(1) == path:
            found.append((match.group(2), json.loads(match.group(3))))
    return found


def events(standin, name):
    return re.findall(r"web page \S+ at \S+ sent %s \(bridge: (\w+)\)" % name, standin.log())


class ArchiveServer:
    """Serves the managed runtime archives of scripts/runtime-archives at the build's archive address."""

    @staticmethod
    def servable(address):
        parsed = urllib.parse.urlparse(address)
        return parsed.scheme == "http" and parsed.hostname in ("127.0.0.1", "localhost") and parsed.port

    def __init__(self, work, address, hold=False):
        """With `hold`, every request waits, unanswered, until the server closes."""
        parsed = urllib.parse.urlparse(address)
        root = os.path.join(work, "archive-root")
        folder = os.path.join(root, parsed.path.strip("/"))
        os.makedirs(folder, exist_ok=True)
        subprocess.run([os.path.join(HERE, "..", "..", "scripts", "runtime-archives"), folder], check=True,
                       stdout=subprocess.DEVNULL)
        self.requests = []
        self.released = threading.Event()
        requests = self.requests
        released = self.released

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=root, **kwargs)

            def do_GET(self):
                requests.append(self.path)
                if hold:
                    released.wait()
                    return
                super().do_GET()

            def log_message(self, *args):
                pass

        def bound():
            # The port is the build's: another run of this test (another tree) may hold it for a while.
            try:
                return http.server.ThreadingHTTPServer(("127.0.0.1", parsed.port), Handler)
            except OSError:
                return None
        self.server = wait_for("archive port %d free" % parsed.port, bound, 120)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


def first_start_bootstraps_then_logs_in(suite, address):
    if suite.standin_port is None:
        return suite.standin_note
    if not ArchiveServer.servable(address):
        return "the build's runtime archive address is not on loopback (DORVANE_RUNTIME_ARCHIVE_BASE_URL: %r)" % address
    archives = ArchiveServer(suite.work, address)
    try:
        host = suite.host("first-start", runtimes=False)
        host.start()  # up to the login screen, which follows the runtimes' install
        homes = [line for line in host.report_lines() if line.startswith("home ")]
        if "home Bootstrap" not in homes or homes.index("home Bootstrap") > homes.index("home Login"):
            raise Failure("no runtime bootstrap view before the login screen: %s" % homes)
        fetched = sorted(path.rsplit("/", 3)[-3] for path in archives.requests if ".zip" in path)
        if fetched != ["node", "python"]:
            raise Failure("archives fetched: %s" % archives.requests)
        for executable in ("python/versions/3.13.12/bin/python3", "node/versions/22.22.2/bin/node"):
            if not os.access(os.path.join(host.home, ".vellomir", "binaries", executable), os.X_OK):
                raise Failure("%s was not installed" % executable)
        suite.confirm_qr_login(host, PHONE)
        wait_for("main navigation screen", lambda: box(host, "navEntry2"), 30)
        host.terminate_and_wait()
    finally:
        archives.close()


def exit_during_the_runtime_download(suite, address):
    if not ArchiveServer.servable(address):
        return "the build's runtime archive address is not on loopback (DORVANE_RUNTIME_ARCHIVE_BASE_URL: %r)" % address
    archives = ArchiveServer(suite.work, address, hold=True)
    try:
        host = suite.host("download-exit", runtimes=False).start(until=("home Bootstrap",))
        wait_for("both archives requested", lambda: len(archives.requests) >= 2)
        # Ended while both downloads wait: the exit sequence runs, nothing is left behind (LeakSanitizer would make
        # the status non-zero), the view goes without a script error.
        host.terminate_and_wait()
        errors = [line for line in host.text().splitlines() if "TypeError" in line or "ReferenceError" in line]
        if errors:
            raise Failure("script errors: %s" % errors)
        leftovers = [name for name in os.listdir(host.home) if name.startswith("vellomir-")]
        if leftovers:
            raise Failure("download folders left behind: %s" % leftovers)
    finally:
        archives.close()


def web_pages_and_other_site(suite, other):
    if suite.standin_port is None:
        return suite.standin_note
    host = suite.host("web").start()
    suite.confirm_qr_login(host, PHONE)
    own = suite.standin

    # The own site's "/ai-law" with the login values and the platform seeded.
    click_item(host, "navEntry2")
    origin, storage = wait_for("the own /ai-law's report", lambda: storage_reports(own, "/ai-law")[-1:], 60)[0]
    if storage.get("vellomir_os") != "linux" or "token" not in storage:
        raise Failure("the own page at %s found %s" % (origin, storage))

    # The other site's page, through the link: nothing of the login, and its expired-login call does nothing.
    logged_in = len(host.report_lines())
    other_origin, other_storage = click_until("the other site's report", lambda: click_other_site(host),
                                              lambda: storage_reports(other, "/ai-law"))[0]
    if other_origin == origin or "token" in other_storage or "user" in other_storage:
        raise Failure("the page at %s (own %s) found %s" % (other_origin, origin, other_storage))
    click_until("the other site's expired-login call", lambda: click_auth_expired(host),
                lambda: events(other, "vellomirAuthExpired"))
    # The program has handled that call by the time it has loaded and reported another page of its own.
    click_item(host, "navEntry3")
    wait_for("the own /ai-case's report", lambda: storage_reports(own, "/ai-case"), 60)
    since = host.report_lines()[logged_in:]
    if "home Login" in since or "message " + EXPIRED in since:
        raise Failure("the other site's call logged out: %s" % since)

    # The own site's call logs out.
    click_until("the own site's expired-login call", lambda: click_auth_expired(host),
                lambda: events(own, "vellomirAuthExpired"))
    if events(own, "vellomirAuthExpired") != ["yes"]:
        raise Failure("the own site's calls: %s" % events(own, "vellomirAuthExpired"))

    def logged_out():
        since = host.report_lines()[logged_in:]
        return "message " + EXPIRED in since and "home Login" in since
    wait_for("the expired-login message and the login screen", logged_out, 30, lambda: host.report_lines()[-4:])
    host.terminate_and_wait()


def main():
    args = runner.enter("session e2e", DESKTOP_TOOLS, keyring=True, screen=(1920, 1080))
    program, standin, keys = args[:3]
    address = args[3] if len(args) > 3 else ""
    other = []

    def standin_args(suite):
        if not suite.keys:
            return ()
        other.append(suite.extra_standin(standin, "other-site"))
        return ("--web-link", "http://127.0.0.1:%d/ai-law" % other[0].port)

    suite = Suite(program, standin, keys, prefix="dorvane-session-", standin_args=standin_args)
    try:
        suite.check("no runtimes: bootstrap view, login, main navigation",
                    lambda: first_start_bootstraps_then_logs_in(suite, address))
        suite.check("exit during the runtime download: status 0, nothing left",
                    lambda: exit_during_the_runtime_download(suite, address))
        suite.check("web pages: seeded values on the own site, none and no logout from another",
                    lambda: web_pages_and_other_site(suite, other[0] if other else None))
    finally:
        suite.close()
    return summary("session e2e", suite.results)


if __name__ == "__main__":
    sys.exit(main())
