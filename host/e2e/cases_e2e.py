#!/usr/bin/python3
"""End to end: a case and its workspace knowledge, on the harness of chat_e2e.py (virtual X server, the stand-in
backend relaying the model calls to the scripted chat-completions server, the program's DORVANE_E2E_REPORT file),
with the real engine, the local MCP server and the knowledge-index stand-in library beside the program.

Steps:
  1. the case chat with no case shows the guide; the guide's button opens the case dialog; a folder chosen through
     the folder panel, a name typed and "创建" pressed create the case, which is selected, expanded and shows its
     new-conversation draft;
  2. a message in that draft: the model asks the local MCP server's searchWorkspace; its tool result, in the next
     model request, holds the text of a file in the case's folder; the conversation is listed under the case;
  3. the program ends within its bound although the knowledge index's stop hangs (the stand-in library is told
     to take 30 s for each stop).
Screenshots (PNG) and the model requests (model-requests.json) are saved in the screenshot folder.

Usage: cases_e2e.py <dorvane program> <stand-in program> <key file of the build> <fake model server program>
                    [<screenshot folder>]
DORVANE_E2E_KEEP=1 keeps the run's folder (logs, homes)."""
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from chat_e2e import (box, click, count, drive, idle, screenshot, send, text, texts, tool_result,  # noqa: E402
                      type_text)
from lifecycle_e2e import Failure, run, wait_for  # noqa: E402
from session_e2e import PHONE  # noqa: E402
import runner  # noqa: E402

EVIDENCE = "乙方应于二〇二六年三月一日前交付全部货物，逾期按日支付违约金。"
CASE_NAME = "Acme v Beta"  # typed with xdotool, which drops Chinese characters
SEARCH_TOOL = "mcp__vellomir__searchWorkspace"
ANSWER = "工作目录中的合同约定了交付期限。"
SLOW_STOP_MS = 30000
EXIT_BOUND_S = 25


def choose_folder(host, folder):
    """Through the case dialog's "选择文件" and Qt's folder dialog, the path typed into its name field."""
    known = set(run("xdotool", "search", "--onlyvisible", "--pid", str(host.process.pid), check=False).split())
    click(host, "caseDialogPickFolder")

    def dialog():
        shown = set(run("xdotool", "search", "--onlyvisible", "--pid", str(host.process.pid),
                        check=False).split()) - known - {host.window}
        # A short-lived window (a tool tip) may be gone before it is activated: then the next one is taken.
        for candidate in sorted(shown):
            try:
                run("xdotool", "windowactivate", "--sync", candidate, timeout=10)
                return candidate
            except Failure:
                known.add(candidate)
        return None
    window = wait_for("the folder dialog", dialog, 30)
    run("xdotool", "key", "ctrl+a")
    run("xdotool", "type", "--delay", "15", folder)
    run("xdotool", "key", "Return")

    def chosen():
        if (text(host, "caseDialogFolderPath") or "") == folder:
            return True
        # A dialog that went into the typed folder rather than choosing it takes a second Return.
        # (The dialog may close between the search and the activation: then nothing is pressed.)
        if window in run("xdotool", "search", "--onlyvisible", "--pid", str(host.process.pid), check=False).split():
            try:
                run("xdotool", "windowactivate", "--sync", window, timeout=10)
            except Failure:
                return False
            run("xdotool", "key", "Return")
        return False
    wait_for("the chosen folder in the dialog", chosen, 30, lambda: host.report_lines()[-6:])


def step_create_case(ctx):
    host, work = ctx["host"], ctx["work"]
    folder = os.path.join(work, "case-folder")  # typed into the folder dialog: ASCII only
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "合同.txt"), "w", encoding="utf-8") as out:
        out.write("买卖合同\n\n" + EVIDENCE + "\n")
    ctx["folder"] = folder
    click(host, "navEntry0")
    wait_for("the empty-case guide", lambda: box(host, "emptyCaseGuide"), 30)
    screenshot(host, ctx["screens"], "1-guide")
    click(host, "createCaseButton")
    wait_for("the case form", lambda: box(host, "caseDialogPickFolder"), 30)
    choose_folder(host, folder)
    # The folder dialog may still hold the keyboard for a moment after it closed: type again until the name is in.
    for attempt in range(3):
        click(host, "caseDialogName")
        type_text(host, CASE_NAME)
        try:
            wait_for("the case's name in the form", lambda: text(host, "caseDialogName") == CASE_NAME, 5,
                     lambda: text(host, "caseDialogName"))
            break
        except Failure:
            if attempt == 2:
                raise
            run("xdotool", "key", "ctrl+a", "BackSpace")
    screenshot(host, ctx["screens"], "1-dialog")
    click(host, "caseDialogSubmit")
    wait_for("the case's draft", lambda: not box(host, "emptyCaseGuide") and box(host, "composerField"), 30)
    wait_for("the case row", lambda: CASE_NAME in texts(host, "caseName"), 30,
             lambda: host.report_lines()[-6:])
    screenshot(host, ctx["screens"], "1-case")


def step_search_workspace(ctx):
    host, model = ctx["host"], ctx["model"]
    model.tool("call_search", SEARCH_TOOL, {"query": "交付货物"})
    model.text(ANSWER)
    send(host, "What delivery deadline does the contract set?")

    def answered():
        if box(host, "allowButton"):
            click(host, "allowButton")  # the engine asks before a tool of an MCP service runs
        return ANSWER in texts(host, "replyMarkdown") and idle(host)
    wait_for("the answer after the search", answered, 120, lambda: host.report_lines()[-6:])
    requests = model.requests()
    result = None
    for request in requests:
        result = tool_result(request, "call_search") or result
    if result is None:
        raise Failure("no model request carries the search's result")
    if "交付全部货物" not in result or "合同.txt" not in result:
        raise Failure("the search's result does not hold the folder's text: %s" % result[:400])
    wait_for("the conversation under its case", lambda: count(host, "caseSessionRow") == 1, 30,
             lambda: host.report_lines()[-6:])
    # ... and only there: the ordinary history leaves the cases' conversations out.
    wait_for("no history row", lambda: count(host, "historyRow") == 0, 30, lambda: count(host, "historyRow"))
    screenshot(host, ctx["screens"], "2-searched")


def step_exit(ctx):
    host = ctx["host"]
    started = time.monotonic()
    host.process.send_signal(signal.SIGTERM)
    try:
        status = host.process.wait(timeout=runner.scaled(EXIT_BOUND_S))
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end within %.0f s of SIGTERM" % runner.scaled(EXIT_BOUND_S))
    host.check_exit_status(status)
    ctx["exited_in"] = time.monotonic() - started


STEPS = [("a case created from the guide takes its first conversation", step_create_case),
         ("the model's workspace search returns the case folder's text", step_search_workspace),
         ("exit does not wait for a hanging index stop", step_exit)]


def conversation(suite, model, screens, results):
    if suite.standin_port is None:
        return suite.standin_note
    # The stop hangs longer than the exit may take, on this machine as on any other.
    stop_ms = round(runner.scaled(SLOW_STOP_MS / 1000) * 1000)
    host = suite.host("cases", extra_env={"PELLAN_STANDIN_DELAY_pellan_client_stop": str(stop_ms)}).start()
    suite.confirm_qr_login(host, PHONE)
    ctx = {"host": host, "model": model, "work": suite.work, "screens": screens, "folder": None}
    for name, step in STEPS:
        runner.step(name)
        try:
            step(ctx)
            results.append((name, "ok"))
        except Failure as failure:
            results.append((name, "FAILED: %s" % failure))
            if host.alive():
                screenshot(host, screens, "failed")
            break
    for name, _ in STEPS[len(results):]:
        results.append((name, "not reached"))
    if screens:
        with open(os.path.join(screens, "model-requests.json"), "w", encoding="utf-8") as out:
            json.dump(model.requests(), out, ensure_ascii=False, indent=1)
    if host.alive():
        host.kill()
    if any(not result.startswith("ok") for _, result in results):
        raise Failure("a step failed")
    return None


def main():
    return drive("cases e2e", "dorvane-cases-", "a case with its workspace knowledge", conversation)


if __name__ == "__main__":
    sys.exit(main())
