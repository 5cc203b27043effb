#!/usr/bin/python3
"""End to end, the shortest run: on the desktop of lifecycle_e2e.py without a stand-in backend, the real program
shows its window at 1440×800 and ends with status 0 on SIGTERM (a sanitizer report, such as leaks found at the exit,
makes the status non-zero).

Usage: smoke_e2e.py <dorvane program>"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from lifecycle_e2e import DESKTOP_TOOLS, Failure, Suite, summary, window_geometry  # noqa: E402
import runner  # noqa: E402


def shown_then_ended(suite):
    host = suite.host("smoke").start()
    size = window_geometry(host.window)[2:]
    if size != (1440, 800):
        raise Failure("the window is %d×%d, not 1440×800" % size)
    host.terminate_and_wait()


def main():
    program = runner.enter("smoke e2e", DESKTOP_TOOLS, keyring=True, screen=(1920, 1080))[0]
    suite = Suite(program, None, "", prefix="dorvane-smoke-")
    try:
        suite.check("the window shown at 1440×800; a clean exit on SIGTERM", lambda: shown_then_ended(suite))
    finally:
        suite.close()
    return summary("smoke e2e", suite.results)


if __name__ == "__main__":
    sys.exit(main())
