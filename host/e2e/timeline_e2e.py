#!/usr/bin/python3
"""End to end: the chat timeline's tool views and the history replay, on the harness of chat_e2e.py (virtual X
server, the stand-in relaying the model calls to the scripted chat-completions server, the program's
DORVANE_E2E_REPORT file).

Steps, in one conversation:
  1. a greeting answered, which names the session's working folder; two files are then put there;
     a drag with the mouse from the greeting into its reply, then Ctrl+C: the clipboard holds both texts;
  2. one round in which the scripted model asks for the engine's real Read of a file in the working folder, a
     real Bash command listing the folder and an AskUserQuestion answered in the overlay, then ends with a text:
     each call shows in the timeline under its view's title, and opened, its panels show the engine's own
     outputs (the ones the model was sent);
  3. the conversation replayed from the title bar's button: the shown entries grow report after report until they
     are the whole conversation again, and the replay ends by itself.
Screenshots (PNG) and the model requests (model-requests.json) are saved in the screenshot folder.

Usage: timeline_e2e.py <dorvane program> <stand-in program> <key file of the build> <fake model server program>
                       [<screenshot folder>]
DORVANE_E2E_KEEP=1 keeps the run's folder (logs, homes)."""
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from chat_e2e import (box, click, count, drive, idle, last_fact, run_steps, screenshot, send,  # noqa: E402
                      text, texts, tool_result)
from lifecycle_e2e import Failure, run, wait_for  # noqa: E402

CONTRACT = "合同.txt"
CONTRACT_TEXT = "第一条 甲方应于收货后三十日内付款。\n第二条 逾期付款的，按日万分之五支付违约金。\n"
NOTES = "备忘录.md"
LISTING = "ls -1"
QUESTION = {"questions": [{"question": "违约金按哪一条计算？", "header": "条款",
                           "options": [{"label": "第一条", "description": "付款期限"},
                                       {"label": "第二条", "description": "逾期违约金"}]}]}
CLOSING = "已核对：违约金按第二条计算。"


def plain(styled):
    """A styled header title's text without its tags and entities."""
    value = re.sub(r"<[^>]*>", "", styled or "").replace("&nbsp;", " ")
    return value.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")


def result_text(request, call_id):
    """A tool result's text as the model got it, its text blocks joined."""
    content = tool_result(request, call_id) or ""
    try:
        blocks = json.loads(content)
    except ValueError:
        return content
    if not isinstance(blocks, list):
        return content
    return "".join(block.get("text", "") for block in blocks if isinstance(block, dict))


def answer_question(host, option):
    """Picks the option in the overlay; a lone question may go at once, otherwise its primary button sends it."""
    wait_for("the question overlay's options", lambda: box(host, "questionOption.1"), 60,
             lambda: host.report_lines()[-6:])
    click(host, option)
    wait_for("the answer chosen", lambda: box(host, "questionPrimary") or not box(host, "questionOverlay"), 20)
    if box(host, "questionOverlay") and box(host, "questionPrimary"):
        click(host, "questionPrimary")


def step_greeting(ctx):
    host, model = ctx["host"], ctx["model"]
    model.text("您好，", "请问需要核对什么？")
    send(host, "Hello")
    wait_for("the greeting's reply", lambda: "您好，请问需要核对什么？" in texts(host, "replyMarkdown") and idle(host), 60,
             lambda: (texts(host, "replyMarkdown"), host.report_lines()[-4:]))
    said = json.dumps(model.requests()[0]["body"].get("messages", []), ensure_ascii=False)
    folder = re.search(r"Workspace Folder: ([^\"\\]+)", said)
    if not folder or not os.path.isdir(folder.group(1).strip()):
        raise Failure("the model request names no existing working folder")
    ctx["folder"] = folder.group(1).strip()
    with open(os.path.join(ctx["folder"], CONTRACT), "w", encoding="utf-8") as out:
        out.write(CONTRACT_TEXT)
    with open(os.path.join(ctx["folder"], NOTES), "w", encoding="utf-8") as out:
        out.write("# 备忘录\n")


def clipboard(host):
    """The newest text the program put on the clipboard, or None."""
    for line in reversed(host.report_lines()):
        if line.startswith("clipboard "):
            return line[len("clipboard "):].replace("\\n", "\n")
    return None


def step_select_and_copy(ctx):
    """A drag from the greeting's first letter to the end of its reply selects across both entries; Ctrl+C copies
    them as shown, joined by a line break."""
    host = ctx["host"]
    start, end = box(host, "userMessageText"), box(host, "replyMarkdown")
    view = box(host, "timelineList")
    if not (start and end and view and view[1] <= start[1] and end[1] + end[3] <= view[1] + view[3]):
        raise Failure("the greeting and its reply are not both in view: %s %s in %s" % (start, end, view))
    x1, y1 = start[0] + 2, start[1] + start[3] // 2
    x2, y2 = end[0] + end[2] - 2, end[1] + end[3] // 2
    host.activate()
    moves = []
    for step in range(1, 9):
        moves += ["mousemove", "--window", host.window, str(x1 + (x2 - x1) * step // 8),
                  str(y1 + (y2 - y1) * step // 8), "sleep", "0.05"]
    run("xdotool", "mousemove", "--window", host.window, str(x1), str(y1), "sleep", "0.1", "mousedown", "1",
        *moves, "mouseup", "1")
    run("xdotool", "key", "ctrl+c")
    expected = "Hello\n您好，请问需要核对什么？"
    wait_for("the selection on the clipboard", lambda: clipboard(host) == expected, 20, lambda: clipboard(host))
    screenshot(host, ctx["screens"], "1-selected")


def run_tool_round(ctx):
    """The round: Read, Bash and AskUserQuestion, each in a model answer of its own, then the closing text."""
    host, model = ctx["host"], ctx["model"]
    ctx["before"] = len(model.requests())
    contract = os.path.join(ctx["folder"], CONTRACT)
    model.tool("call_read", "Read", {"file_path": contract})
    model.tool("call_ls", "Bash", {"command": LISTING, "description": "列出案件文件夹"})
    model.tool("call_ask", "AskUserQuestion", QUESTION)
    model.text(CLOSING)
    send(host, "Check the penalty clause")

    # A command may wait for the user's approval; the question waits for the answer.
    def waiting():
        return "approval" if box(host, "allowButton") else "question" if box(host, "questionOption.1") else None
    while wait_for("the approval card or the question", waiting, 90, lambda: host.report_lines()[-6:]) == "approval":
        screenshot(host, ctx["screens"], "2-approval")
        click(host, "allowButton")
        wait_for("the approval card gone", lambda: not box(host, "allowButton"), 30)
    screenshot(host, ctx["screens"], "2-question")
    answer_question(host, "questionOption.1")
    wait_for("the closing reply", lambda: CLOSING in texts(host, "replyMarkdown") and idle(host), 90,
             lambda: (texts(host, "replyMarkdown"), host.report_lines()[-4:]))
    requests = model.requests()
    if len(requests) - ctx["before"] != 4:
        raise Failure("%d model requests for the round (4 expected)" % (len(requests) - ctx["before"]))
    ctx["results"] = {call: result_text(requests[-1], call) for call in ("call_read", "call_ls", "call_ask")}


def check_engine_outputs(ctx):
    """What the engine's tools gave the model: the file's lines, the folder's listing, the chosen answer."""
    results = ctx["results"]
    for line in CONTRACT_TEXT.splitlines():
        if line not in results["call_read"]:
            raise Failure("the Read result lacks %r: %r" % (line, results["call_read"][:500]))
    if CONTRACT not in results["call_ls"] or NOTES not in results["call_ls"]:
        raise Failure("the Bash result does not list the folder: %r" % results["call_ls"][:500])
    if "第二条" not in results["call_ask"]:
        raise Failure("the answer is not the question's result: %r" % results["call_ask"][:500])


def titles(host):
    return [plain(title) for title in texts(host, "toolHeaderTitle")]


def scroll_into_view(host, key):
    """Turns the mouse wheel over the timeline until the part lies wholly inside the list's visible area."""
    def inside():
        part, view = box(host, key), box(host, "timelineList")
        if part and view and view[1] <= part[1] and part[1] + part[3] <= view[1] + view[3]:
            return True
        if part and view:
            run("xdotool", "mousemove", "--window", host.window, str(view[0] + view[2] // 2),
                str(view[1] + view[3] // 2), "click", "5" if part[1] + part[3] > view[1] + view[3] else "4")
            # One notch at a time: the next look waits for the report of the moved part.
            try:
                wait_for("%s moved" % key, lambda: box(host, key) != part, 2)
            except Failure:
                pass
        return False
    wait_for("%s scrolled into view" % key, inside, 30, lambda: (box(host, key), box(host, "timelineList")))


def settled(host, key):
    """Waits until the part has kept its place for three looks in a row (rows above it measured once built may
    still move it after it scrolled into view), as a user waits for a list to stop before clicking."""
    looks = []

    def still():
        looks.append(box(host, key))
        return len(looks) >= 3 and looks[-1] is not None and looks[-1] == looks[-2] == looks[-3]
    wait_for("%s at rest" % key, still, 10, lambda: looks[-3:])


def open_calls(host, calls):
    """Opens each call's panels by its header (headers are in timeline order)."""
    for index in range(calls):
        panels_before = count(host, "toolCodePanelText") + count(host, "toolShellCommand") + \
            count(host, "toolAnswerText") + count(host, "toolAnswerFallback")
        header = "toolCallHeader" if index == 0 else "toolCallHeader.%d" % index
        scroll_into_view(host, header)
        settled(host, header)
        scroll_into_view(host, header)
        def opened():
            return count(host, "toolCodePanelText") + count(host, "toolShellCommand") + \
                count(host, "toolAnswerText") + count(host, "toolAnswerFallback") > panels_before
        click(host, header)
        try:
            wait_for("call %d opened" % (index + 1), opened, 20, lambda: host.report_lines()[-6:])
        except Failure:
            # On a loaded machine a click can land while the round still settles: the header is clicked once more.
            scroll_into_view(host, header)
            settled(host, header)
            click(host, header)
            wait_for("call %d opened" % (index + 1), opened, 30, lambda: host.report_lines()[-6:])


def step_tool_round(ctx):
    host = ctx["host"]
    run_tool_round(ctx)
    check_engine_outputs(ctx)
    screenshot(host, ctx["screens"], "2-round")
    contract = os.path.join(ctx["folder"], CONTRACT)
    shown = wait_for("three tool calls with their titles", lambda: len(titles(host)) == 3 and titles(host), 30,
                     lambda: titles(host))
    if not (shown[0].startswith("已读取") and contract in shown[0]):
        raise Failure("the Read call's title: %r" % shown[0])
    if shown[1] != "列出案件文件夹":
        raise Failure("the Bash call's title: %r" % shown[1])
    if shown[2] != "用户已回答":
        raise Failure("the question call's title: %r" % shown[2])
    open_calls(host, 3)
    screenshot(host, ctx["screens"], "2-calls-open")
    panels = texts(host, "toolCodePanelText")
    results = ctx["results"]
    # The Read view's output and the Bash view's output are the engine's results as the model got them.
    for call in ("call_read", "call_ls"):
        if not any(results[call].strip() == (panel or "").strip() for panel in panels):
            raise Failure("no panel shows the %s result %r; panels: %r" % (call, results[call][:300], panels))
    if text(host, "toolShellCommand") != LISTING:
        raise Failure("the shell card's command: %r" % text(host, "toolShellCommand"))
    status = text(host, "toolShellStatus") or ""
    if not status or last_fact(host, "item", "toolShellStatus") is None:
        raise Failure("the shell card shows no status")
    answers = texts(host, "toolAnswerText") + texts(host, "toolAnswerFallback")
    if not any("第二条" in (answer or "") for answer in answers):
        raise Failure("the question's view does not show the answer: %r" % answers)
    ctx["entries"] = count(host, "timelineEntry")
    ctx["titles"] = shown


def step_replay(ctx):
    host = ctx["host"]
    full = ctx["entries"]
    wait_for("the replay button enabled", lambda: last_fact(host, "status", "replayButton") == "enabled", 30,
             lambda: last_fact(host, "status", "replayButton"))
    click(host, "replayButton")
    wait_for("the replay's confirmation", lambda: box(host, "confirmAccept"), 30, lambda: host.report_lines()[-6:])
    screenshot(host, ctx["screens"], "3-confirm")
    start = len(host.report_lines())
    click(host, "confirmAccept")
    wait_for("the replay started", lambda: last_fact(host, "status", "sessionTitleBar") == "replaying", 30,
             lambda: last_fact(host, "status", "sessionTitleBar"))

    def midway():
        shown = count(host, "timelineEntry")
        return 0 < shown < full and shown
    wait_for("part of the conversation shown", midway, 30, lambda: count(host, "timelineEntry"))
    screenshot(host, ctx["screens"], "3-replaying")
    # Two tool calls run 2 s each and every other entry waits 350 ms: the whole replay takes seconds.
    wait_for("the replay ended", lambda: last_fact(host, "status", "sessionTitleBar") == "idle", 120,
             lambda: (last_fact(host, "status", "sessionTitleBar"), count(host, "timelineEntry")))
    screenshot(host, ctx["screens"], "3-replayed")
    counts = [int(line.split()[2]) for line in host.report_lines()[start:]
              if line.startswith("count timelineEntry ")]
    if counts != sorted(counts):
        raise Failure("the shown entries went back during the replay: %s" % counts)
    steps = sorted(set(counts))
    if len(steps) < 4 or steps[-1] != full:
        raise Failure("the replay did not draw step by step up to the %d entries: %s" % (full, counts))
    if count(host, "timelineEntry") != full or titles(host) != ctx["titles"]:
        raise Failure("after the replay: %d entries, titles %s" % (count(host, "timelineEntry"), titles(host)))
    print("timeline e2e: entries shown during the replay: %s" % steps)


STEPS = [
    ("a greeting names the working folder", step_greeting),
    ("a drag across the greeting and its reply, then Ctrl+C, copies both", step_select_and_copy),
    ("Read, Bash and a question in one round: their views show the engine's outputs", step_tool_round),
    ("the conversation replayed step by step", step_replay),
]


def conversation(suite, model, screens, results):
    return run_steps(suite, model, screens, results, "timeline", STEPS)


def main():
    return drive("timeline e2e", "dorvane-timeline-", "tool views and replay on the chat timeline", conversation)


if __name__ == "__main__":
    sys.exit(main())
