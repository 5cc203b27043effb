#!/usr/bin/python3
"""End to end: logins against the stand-in backend, on the desktop of lifecycle_e2e.py, driven as a user would with
xdotool and read from the program's DORVANE_E2E_REPORT file. An SMS login and a QR login each reach the main view;
with a minimum client version above the running one the blocking update dialog comes up.

Usage: login_e2e.py <dorvane program> <stand-in program> <key file of the build>
Exit status 77 (skipped) when the build has no SMS signing key for the stand-in (see README)."""
import json
import os
import sys
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from chat_e2e import type_text  # noqa: E402
from lifecycle_e2e import DESKTOP_TOOLS, Suite, box, click, standin_keys, summary, wait_for  # noqa: E402
import runner  # noqa: E402


def standin(suite, path, body=None):
    """A call of the stand-in's test API; its JSON answer."""
    request = urllib.request.Request("http://127.0.0.1:%d/standin/%s" % (suite.standin_port, path),
                                     data=json.dumps(body).encode() if body is not None else None,
                                     method="POST" if body is not None else "GET")
    with urllib.request.urlopen(request, timeout=runner.scaled(10)) as answer:
        return json.loads(answer.read().decode("utf-8") or "null")


def sms_code(suite, phone):
    """The newest SMS code the stand-in sent to `phone`; None before it sent one."""
    codes = [entry.get("code") for entry in standin(suite, "sms?phone=" + urllib.parse.quote(phone)).get("codes", [])
             if entry.get("code")]
    return codes[-1] if codes else None


def main_view(host):
    wait_for("the main view", lambda: "home Main" in host.report_lines(), 60, lambda: host.report_lines()[-6:])


def sms_login(suite):
    phone = "13800138000"
    host = suite.host("sms").start()
    wait_for("the login button", lambda: box(host, "loginButton"), 30, lambda: host.report_lines()[-6:])
    click(host, "phoneInput")
    type_text(host, phone)
    click(host, "sendCodeButton")
    code = wait_for("the SMS code", lambda: sms_code(suite, phone), 20)
    click(host, "codeInput")
    type_text(host, code)
    click(host, "agreementCheck")
    click(host, "loginButton")
    main_view(host)
    host.terminate_and_wait()


def qr_login(suite):
    host = suite.host("qr").start()
    suite.confirm_qr("13900139000")
    main_view(host)
    host.terminate_and_wait()


def forced_update(suite):
    standin(suite, "config", {"minClientVersion": "99.0.0", "latestVersion": "99.0.0"})
    host = suite.host("force").start()
    suite.confirm_qr("13700137000")
    main_view(host)
    wait_for("the blocking update dialog",
             lambda: any(line.startswith("force-update-dialog shown") for line in host.report_lines()), 60,
             lambda: host.report_lines()[-6:])
    host.terminate_and_wait()


def main():
    program, standin_program, keys = runner.enter("login e2e", DESKTOP_TOOLS, keyring=True, screen=(1920, 1080))[:3]
    if not standin_keys(keys):
        print("login e2e: the build has no SMS signing key for the stand-in (%s)" % keys)
        return 77
    suite = Suite(program, standin_program, keys, prefix="dorvane-login-")
    try:
        suite.check("an SMS login reaches the main view", lambda: sms_login(suite))
        suite.check("a QR login reaches the main view", lambda: qr_login(suite))
        suite.check("a minimum version above this one brings up the blocking update dialog",
                    lambda: forced_update(suite))
    finally:
        suite.close()
    return summary("login e2e", suite.results)


if __name__ == "__main__":
    sys.exit(main())
