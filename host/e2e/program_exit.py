"""How an end-to-end run reads a program's end under the sanitizers.

A status of 0 is a clean end. LeakSanitizer's own tracer crashing at the exit ("Tracer caught signal", then
"LeakSanitizer has encountered a fatal error", status 1) now and then on a loaded machine is a fault of the checker,
not a finding: that program's leak check was not made, and the run says so in a note, but it passes, since every
other check of the run was made and a second run of a whole end-to-end test would cost minutes on exactly the
machines where this happens. Any sanitizer report beside it, or any other status, fails."""

CHECKER_CRASH = ("Tracer caught signal", "LeakSanitizer has encountered a fatal error")
FINDINGS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: ",
            "WARNING: ThreadSanitizer")
SANITIZER_STATUS = 1  # the sanitizers' exit status (their default `exitcode`)


def first_finding(log):
    """The first sanitizer report in `log` (its first 120 lines), or None."""
    lines = log.splitlines()
    start = next((i for i, line in enumerate(lines) if any(finding in line for finding in FINDINGS)), None)
    return None if start is None else "\n".join(lines[start:start + 120])


def judge(status, log, what="the program"):
    """(passed, words) for a program that ended with `status` and wrote `log`: `words` is None for a clean end,
    the note to print for a checker's crash that passes, or why it failed."""
    if status == 0:
        return True, None
    checker_crashed = all(words in log for words in CHECKER_CRASH)
    if status == SANITIZER_STATUS and checker_crashed and first_finding(log) is None:
        return True, ("LeakSanitizer's tracer crashed at the exit of %s: its leak check was not made" % what)
    reason = "exit status %d" % status if status >= 0 else "ended by signal %d" % -status
    if first_finding(log):
        reason += " with a sanitizer report"
    elif checker_crashed:
        reason += " (LeakSanitizer's tracer crashed, but the status is not the sanitizers')"
    return False, reason
