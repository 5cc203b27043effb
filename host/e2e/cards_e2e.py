#!/usr/bin/python3
"""End to end: result cards and the right sidebar, on the harness of chat_e2e.py (virtual X server, the stand-in
backend relaying the model calls to the scripted chat-completions server and serving the detail searches with its
default data, the program's DORVANE_E2E_REPORT file), with the real engine.

Steps, in one conversation:
  1. the model shows a case-search card: the card is in the timeline and the sidebar opens on the catalog; the
     card opens its polled list of cases, a case opens its detail, and a similar case of it opens in turn;
  2. the model shows a written-records card with a path inside the working folder: a click on the card hands the
     resolved path to the desktop's opener (a recording program put first on PATH as xdg-open);
  3. the sidebar's left edge dragged far to the left and far to the right stops at 900 and at 300 pixels.
Screenshots (PNG), the opener's record and the model requests (model-requests.json) are saved in the screenshot
folder.

Usage: cards_e2e.py <dorvane program> <stand-in program> <key file of the build> <fake model server program>
                    [<screenshot folder>]
DORVANE_E2E_KEEP=1 keeps the run's folder (logs, homes)."""
import json
import os
import stat
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from chat_e2e import box, click, count, drive, idle, screenshot, send, text, texts  # noqa: E402
from lifecycle_e2e import Failure, run, wait_for  # noqa: E402
from session_e2e import PHONE  # noqa: E402
import runner  # noqa: E402

CARD_TOOL = "ShowCard"
SEARCH_TITLE = "劳动合同解除类案检索"
RECORDS_TITLE = "起诉状"
RECORDS_PATH = "output/起诉状.docx"
ANSWER_SEARCH = "已为您检索到相关类案。"
ANSWER_RECORDS = "起诉状已写好。"

# The desktop's opener for this run: records each argument it is given, one a line, and succeeds.
OPENER = """#!/bin/sh
printf '%s\\n' "$@" >> "{record}"
exit 0
"""


def make_opener(work):
    folder = os.path.join(work, "opener-bin")
    os.makedirs(folder, exist_ok=True)
    record = os.path.join(work, "opened.txt")
    program = os.path.join(folder, "xdg-open")
    with open(program, "w", encoding="utf-8") as out:
        out.write(OPENER.format(record=record))
    os.chmod(program, stat.S_IRWXU)
    return folder, record


def step_case_search(ctx):
    host, model = ctx["host"], ctx["model"]
    model.tool("call_case_search", CARD_TOOL, {"card_type": "case_search", "title": SEARCH_TITLE,
                                               "summary": "劳动合同解除的类案", "detail": {"fetch_id": "e2e-fetch-1"}})
    model.text(ANSWER_SEARCH)
    send(host, "Find similar labour cases")
    wait_for("the answer", lambda: any(ANSWER_SEARCH in (t or "") for t in texts(host, "replyMarkdown"))
             and idle(host), 120, lambda: host.report_lines()[-6:])
    wait_for("the card in the timeline", lambda: count(host, "resultCardBubble") == 1, 30,
             lambda: host.report_lines()[-6:])
    # A new card with a detail view opens the sidebar on the catalog, without selecting the card.
    wait_for("the sidebar on the catalog", lambda: box(host, "outputResultCatalog"), 30,
             lambda: host.report_lines()[-6:])
    if box(host, "resultCardDetailPanel"):
        raise Failure("the new card was selected by its arrival")
    if texts(host, "catalogRowLabel") != [SEARCH_TITLE]:
        raise Failure("the catalog lists %r" % texts(host, "catalogRowLabel"))
    screenshot(host, ctx["screens"], "1-catalog")
    click(host, "catalogCardRow")
    wait_for("the card's detail", lambda: text(host, "detailPanelTitle") == SEARCH_TITLE, 30,
             lambda: host.report_lines()[-6:])
    wait_for("the polled list of cases", lambda: count(host, "caseCard") > 0, 60,
             lambda: host.report_lines()[-6:])
    screenshot(host, ctx["screens"], "1-case-list")
    click(host, "caseCard")
    wait_for("the case's detail", lambda: box(host, "caseSearchDetailDialog"), 60, lambda: host.report_lines()[-6:])
    wait_for("the similar cases", lambda: count(host, "similarCaseCard") > 0, 60, lambda: host.report_lines()[-6:])
    first = text(host, "caseDetailName")
    screenshot(host, ctx["screens"], "1-case-detail")
    scroll_into_view(host, "similarCaseCard", "caseSearchDetailDialog")
    click(host, "similarCaseCard")
    wait_for("the similar case's detail", lambda: text(host, "caseDetailName") not in (None, first), 60,
             lambda: (first, text(host, "caseDetailName")))
    screenshot(host, ctx["screens"], "1-similar-case")
    # Back to the conversation: the dialogs are pages over it.
    click(host, "detailDialogClose")
    wait_for("the dialog closed", lambda: not box(host, "caseSearchDetailDialog"), 30,
             lambda: host.report_lines()[-6:])


def scroll_into_view(host, key, area_key):
    """Turns the mouse wheel over the area until the part lies wholly inside it (the dialog's body scrolls)."""
    def inside():
        part, area = box(host, key), box(host, area_key)
        if not part or not area:
            return None
        if part[1] + part[3] <= area[1] + area[3]:
            return part
        run("xdotool", "mousemove", "--window", host.window, str(area[0] + area[2] // 2),
            str(area[1] + area[3] // 2), "click", "5")
        return None
    wait_for("%s scrolled into view" % key, inside, 30, lambda: (box(host, key), box(host, area_key)))


def step_written_records(ctx):
    host, model, record = ctx["host"], ctx["model"], ctx["opened"]
    model.tool("call_records", CARD_TOOL, {"card_type": "written_records", "title": RECORDS_TITLE,
                                           "summary": "", "detail": {"path": RECORDS_PATH}})
    model.text(ANSWER_RECORDS)
    send(host, "Draft the complaint")
    wait_for("the answer", lambda: any(ANSWER_RECORDS in (t or "") for t in texts(host, "replyMarkdown"))
             and idle(host), 120, lambda: host.report_lines()[-6:])
    wait_for("the second card", lambda: count(host, "resultCardBubble") == 2, 30, lambda: host.report_lines()[-6:])
    if os.path.exists(record):
        os.remove(record)
    click(host, "resultCardBubble.1")

    def opened():
        if not os.path.exists(record):
            return None
        with open(record, encoding="utf-8") as lines:
            return [line.rstrip("\n") for line in lines if line.strip()] or None
    try:
        arguments = wait_for("the opener's call", opened, 20)
    except Failure:
        # On a loaded machine a click can land while the round still settles: the card is clicked once more.
        click(host, "resultCardBubble.1")
        arguments = wait_for("the opener's call", opened, 30)
    # Absolute paths go to the opener as file URLs.
    target = arguments[-1]
    path = urllib.parse.unquote(target[len("file://"):]) if target.startswith("file://") else target
    if not os.path.isabs(path) or not path.endswith("/" + RECORDS_PATH) or "/../" in path:
        raise Failure("the opener was given %r, not the document inside the working folder" % target)
    ctx["opened_target"] = target
    screenshot(host, ctx["screens"], "2-records-opened")


def drag(host, start, dx):
    x, y = start
    run("xdotool", "mousemove", "--window", host.window, str(x), str(y), "mousedown", "1")
    steps = 12
    for i in range(1, steps + 1):
        # The pointer stays on the window's left edge at most (xdotool reads a negative position as an option).
        run("xdotool", "mousemove", "--window", host.window, str(max(0, x + dx * i // steps)), str(y))
    run("xdotool", "mouseup", "1")


def step_resize(ctx):
    host = ctx["host"]
    sidebar = wait_for("the sidebar", lambda: box(host, "chatRightSidebar"), 30)
    start_width = sidebar[2]

    def handle_centre():
        where = box(host, "sidebarResizeHandle")
        return (where[0] + where[2] // 2, where[1] + where[3] // 2) if where else None
    drag(host, wait_for("the handle", handle_centre, 30), -100)
    wait_for("a sidebar 100 wider", lambda: box(host, "chatRightSidebar")[2] == min(900, start_width + 100), 30,
             lambda: box(host, "chatRightSidebar"))
    drag(host, wait_for("the handle", handle_centre, 30), -1200)
    wait_for("the sidebar at 900", lambda: box(host, "chatRightSidebar")[2] == 900, 30,
             lambda: box(host, "chatRightSidebar"))
    screenshot(host, ctx["screens"], "3-widest")
    drag(host, wait_for("the handle", handle_centre, 30), 1200)
    wait_for("the sidebar at 300", lambda: box(host, "chatRightSidebar")[2] == 300, 30,
             lambda: box(host, "chatRightSidebar"))
    screenshot(host, ctx["screens"], "3-narrowest")


STEPS = [("a case-search card opens its list, a case and a similar case", step_case_search),
         ("a written-records card hands its resolved path to the opener", step_written_records),
         ("the sidebar's resize drag stops at 300 and 900", step_resize)]


def conversation(suite, model, screens, results):
    if suite.standin_port is None:
        return suite.standin_note
    opener_bin, record = make_opener(suite.work)
    host = suite.host("cards", extra_env={"PATH": opener_bin + os.pathsep + os.environ.get("PATH", "")}).start()
    suite.confirm_qr_login(host, PHONE)
    click(host, "navEntry1")
    wait_for("the composer", lambda: box(host, "composerField"), 60)
    ctx = {"host": host, "model": model, "work": suite.work, "screens": screens, "opened": record}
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
        host.terminate_and_wait()
    if any(not result.startswith("ok") for _, result in results):
        raise Failure("a step failed")
    return None


def main():
    return drive("cards e2e", "dorvane-cards-", "result cards and the right sidebar", conversation)


if __name__ == "__main__":
    sys.exit(main())
